/*
 * Checks where the platform layer finds the home, configuration, data and desktop folders and the
 * program's own folders, and how environment variables and files steer them. ScopedEnv changes one
 * variable and restores the earlier value, or its absence, at scope end, so each block's changes
 * are gone before the next. The desktop comes from user-dirs.dirs in the configuration folder.
 * installedFolder takes the install-relative folder only when it exists as a folder.
 */
#include "platform/SpecialFolders.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>

#include "support/TempDir.h"
#include "support/TestEnv.h"

namespace platform {
namespace {

using quenrix::test::TempDir;
using quenrix::test::testHome;

// Sets or clears one environment variable for the scope's lifetime.
class ScopedEnv {
public:
    // The earlier value is saved before it is overwritten, and an empty optional unsets the
    // variable.
    ScopedEnv(const char* name, std::optional<std::string> value) : m_name(name) {
        if (const char* old = getenv(name)) m_old = old;
        if (value) {
            setenv(name, value->c_str(), 1);
        } else {
            unsetenv(name);
        }
    }
    ~ScopedEnv() {
        if (m_old) {
            setenv(m_name, m_old->c_str(), 1);
        } else {
            unsetenv(m_name);
        }
    }

private:
    // Only the pointer is kept, so name must outlive the object; the tests pass literals.
    const char* m_name;
    std::optional<std::string> m_old;
};

TEST(PlatformSpecialFolders, FollowTheEnvironment) {
    EXPECT_EQ(homeFolder(), testHome());
    EXPECT_EQ(configFolder(), testHome() + "/.config");
    EXPECT_EQ(dataFolder(), testHome() + "/.local/share");
    EXPECT_EQ(desktopFolder(), testHome() + "/Desktop");

    TempDir dir;
    {
        ScopedEnv config("XDG_CONFIG_HOME", std::nullopt);
        ScopedEnv data("XDG_DATA_HOME", "relative/is/ignored");
        // A HOME with a trailing slash yields the folder without it. An unset XDG_CONFIG_HOME and
        // a relative XDG_DATA_HOME both fall back under the new home.
        ScopedEnv home("HOME", dir.path() + "/");
        EXPECT_EQ(homeFolder(), dir.path());
        EXPECT_EQ(configFolder(), dir / ".config");
        EXPECT_EQ(dataFolder(), dir / ".local/share");
    }
    {
        ScopedEnv data("XDG_DATA_HOME", dir / "data");
        EXPECT_EQ(dataFolder(), dir / "data");
    }
    EXPECT_EQ(dataFolder(), testHome() + "/.local/share");
}

TEST(PlatformSpecialFolders, DesktopFromUserDirs) {
    TempDir dir;
    ScopedEnv config("XDG_CONFIG_HOME", dir.path());
    // A quoted absolute path or one starting with $HOME is taken, with a trailing slash dropped
    // and \" unescaped. A relative value, a missing closing quote, a longer key name or an empty
    // file all fall back to Desktop under home.
    struct {
        const char* contents;
        std::string desktop;
    } cases[] = {
        {"XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n", testHome() + "/Schreibtisch"},
        {"# comment\nXDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n  XDG_DESKTOP_DIR=\"/srv/desk/\"\n",
         "/srv/desk"},
        {"XDG_DESKTOP_DIR=\"$HOME/My \\\"Desk\\\"\"\n", testHome() + "/My \"Desk\""},
        {"XDG_DESKTOP_DIR=\"$HOME\"\n", testHome()},
        {"XDG_DESKTOP_DIR=\"relative\"\n", testHome() + "/Desktop"},
        {"XDG_DESKTOP_DIR=\"$HOME/unterminated\n", testHome() + "/Desktop"},
        {"XDG_DESKTOP_DIRECTORY=\"/x\"\n", testHome() + "/Desktop"},
        {"", testHome() + "/Desktop"},
    };
    for (const auto& c : cases) {
        // The temporary ofstream is flushed and closed at the end of the statement, before
        // desktopFolder reads the file.
        std::ofstream(dir / "user-dirs.dirs", std::ios::trunc) << c.contents;
        EXPECT_EQ(desktopFolder(), c.desktop) << c.contents;
    }
}

TEST(PlatformSpecialFolders, ExecutableAndLogonName) {
    std::string folder = executableFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.front(), '/');
    EXPECT_EQ(access(folder.c_str(), X_OK), 0) << folder;
    EXPECT_FALSE(logonName().empty());
}

// The installed layout is taken only when it is there: a build folder keeps everything
// beside the executable, and a file of the name is not a folder.
TEST(PlatformSpecialFolders, InstalledFolderRelativeToTheExecutable) {
    TempDir dir;
    const std::string bin = dir.createDir("usr/bin");
    dir.createDir("usr/lib/quenrix");
    dir.createDir("usr/share");
    dir.createFile("usr/share/quenrix", "not a folder");
    EXPECT_EQ(installedFolder(bin, "../lib/quenrix"), bin + "/../lib/quenrix");
    EXPECT_EQ(installedFolder(bin, "../share/quenrix"), bin);
    EXPECT_EQ(installedFolder(bin, "../lib/missing"), bin);
    EXPECT_EQ(installedFolder(bin, ""), bin);
    EXPECT_EQ(installedFolder("", "../lib/quenrix"), "");
    // In the build folder nothing is installed beside the program.
    EXPECT_EQ(programModuleFolder(), executableFolder());
    EXPECT_EQ(programDataFolder(), executableFolder());
}

}  // namespace
}  // namespace platform
