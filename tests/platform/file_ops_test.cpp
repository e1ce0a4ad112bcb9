#include "platform/FileOps.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <set>
#include <thread>
#include <vector>

#include "platform/FileStat.h"
#include "support/TempDir.h"

namespace platform {
namespace {

using quenrix::test::pathExists;
using quenrix::test::readFile;
using quenrix::test::TempDir;
namespace fs = std::filesystem;

// Lets the clock move on, so that the next change of a file gets another change time
// even where the kernel keeps it to the timer tick.
void waitForNextChangeTime() {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

struct stat lstatOf(const std::string& path) {
    struct stat st = {};
    lstat(path.c_str(), &st);
    return st;
}

// A temporary folder on another file system than TempDir's (tmpfs /dev/shm), or none.
class OtherFileSystemDir {
public:
    OtherFileSystemDir() {
        TempDir probe;
        struct stat local, shm;
        if (stat("/dev/shm", &shm) != 0 || stat(probe.path().c_str(), &local) != 0) return;
        if (shm.st_dev == local.st_dev) return;
        std::string base = "/dev/shm/quenrix-test-XXXXXX";
        if (!mkdtemp(base.data())) return;
        m_path = base;
    }
    ~OtherFileSystemDir() {
        if (m_path.empty()) return;
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(m_path, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            if (!it->is_symlink()) {
                fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
            }
        }
        fs::remove_all(m_path, ec);
    }
    bool ok() const { return !m_path.empty(); }
    std::string operator/(const std::string& rel) const { return m_path + "/" + rel; }

private:
    std::string m_path;
};

#define REQUIRE_OTHER_FILE_SYSTEM(dir)                                                  \
    if (!(dir).ok()) {                                                                  \
        GTEST_SKIP() << "/dev/shm is missing, not writable or on the same file system"; \
    }

TEST(FileOpsTest, MoveNeverReplacesAnExistingFile) {
    TempDir dir;
    std::string a = dir.createFile("a", "first");
    std::string b = dir.createFile("b", "second");
    errno = 0;
    EXPECT_FALSE(moveFile(a, b));
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(readFile(a), "first");
    EXPECT_EQ(readFile(b), "second");

    // Not even a dangling link at the target is replaced.
    ASSERT_EQ(symlink("nowhere", (dir / "l").c_str()), 0);
    EXPECT_FALSE(moveFile(a, dir / "l"));
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(readFile(a), "first");
}

TEST(FileOpsTest, MoveWithinAFileSystemRenames) {
    TempDir dir;
    std::string a = dir.createFile("a", "data", 1500000000);
    struct stat before = lstatOf(a);
    std::string moved = dir.createDir("sub") + "/moved";
    ASSERT_TRUE(moveFile(a, moved));
    EXPECT_FALSE(pathExists(a));
    EXPECT_EQ(lstatOf(moved).st_ino, before.st_ino);
    EXPECT_EQ(readFile(moved), "data");

    dir.createFile("folder/inside", "x");
    ASSERT_TRUE(moveFile(dir / "folder", dir / "folder2"));
    EXPECT_EQ(readFile(dir / "folder2/inside"), "x");

    EXPECT_FALSE(moveFile(dir / "missing", dir / "other"));
    EXPECT_EQ(errno, ENOENT);
}

TEST(FileOpsTest, CopyIsExclusiveAndKeepsModeAndTimes) {
    TempDir dir;
    std::string from = dir.createFile("from", "payload", 1400000000);
    ASSERT_EQ(chmod(from.c_str(), 0640), 0);
    std::string to = dir / "to";
    ASSERT_TRUE(copyFile(from, to));
    EXPECT_EQ(readFile(to), "payload");
    EXPECT_EQ(readFile(from), "payload");
    struct stat st = lstatOf(to);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(st.st_mtim.tv_sec, 1400000000);
    EXPECT_NE(st.st_ino, lstatOf(from).st_ino);

    // A read-only source gives a read-only copy.
    std::string ro = dir.createFile("ro", "r");
    ASSERT_EQ(chmod(ro.c_str(), 0444), 0);
    ASSERT_TRUE(copyFile(ro, dir / "ro-copy"));
    EXPECT_EQ(lstatOf(dir / "ro-copy").st_mode & 07777, 0444u);

    std::string existing = dir.createFile("existing", "keep me");
    EXPECT_FALSE(copyFile(from, existing));
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(readFile(existing), "keep me");
}

TEST(FileOpsTest, CopyOnlyReadsRegularFiles) {
    TempDir dir;
    dir.createDir("folder");
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);  // would block if opened normally
    ASSERT_EQ(symlink("folder", (dir / "link").c_str()), 0);
    struct {
        const char* name;
        int err;
    } cases[] = {{"folder", EISDIR}, {"fifo", EINVAL}, {"link", ELOOP}, {"missing", ENOENT}};
    for (const auto& c : cases) {
        std::string to = dir / (std::string(c.name) + "-copy");
        errno = 0;
        EXPECT_FALSE(copyFile(dir / c.name, to)) << c.name;
        EXPECT_EQ(errno, c.err) << c.name;
        EXPECT_FALSE(pathExists(to)) << c.name;
    }
}

TEST(FileOpsTest, DeleteRefusesReadOnlyAndNeverFollowsLinks) {
    TempDir dir;
    std::string ro = dir.createFile("ro", "x");
    ASSERT_EQ(chmod(ro.c_str(), 0444), 0);
    errno = 0;
    EXPECT_FALSE(deleteFile(ro));
    EXPECT_EQ(errno, EACCES);
    EXPECT_TRUE(pathExists(ro));

    std::string target = dir.createFile("target", "data");
    ASSERT_EQ(chmod(target.c_str(), 0444), 0);
    ASSERT_EQ(symlink("target", (dir / "link").c_str()), 0);
    EXPECT_TRUE(deleteFile(dir / "link"));  // the link goes, its read-only target stays
    EXPECT_FALSE(pathExists(dir / "link"));
    EXPECT_EQ(readFile(target), "data");

    dir.createDir("folder");
    EXPECT_FALSE(deleteFile(dir / "folder"));
    EXPECT_EQ(errno, EISDIR);
    EXPECT_TRUE(pathExists(dir / "folder"));

    std::string plain = dir.createFile("plain", "x");
    EXPECT_TRUE(deleteFile(plain));
    EXPECT_FALSE(pathExists(plain));
    EXPECT_FALSE(deleteFile(plain));
    EXPECT_EQ(errno, ENOENT);
}

TEST(FileOpsTest, MoveAcrossFileSystemsCopiesThenRemovesTheSource) {
    OtherFileSystemDir other;
    REQUIRE_OTHER_FILE_SYSTEM(other);
    TempDir dir;
    std::string data(300000, 'q');
    std::string from = dir.createFile("big.bin", data, 1300000000);
    ASSERT_EQ(chmod(from.c_str(), 0604), 0);
    std::string to = other / "big.bin";
    ASSERT_TRUE(moveFile(from, to));
    EXPECT_FALSE(pathExists(from));
    EXPECT_EQ(readFile(to), data);
    struct stat st = lstatOf(to);
    EXPECT_EQ(st.st_mode & 07777, 0604u);
    EXPECT_EQ(st.st_mtim.tv_sec, 1300000000);

    // Back again onto an existing name: refused, both kept.
    std::string back = dir.createFile("big.bin", "new file here");
    EXPECT_FALSE(moveFile(to, back));
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(readFile(back), "new file here");
    EXPECT_EQ(readFile(to), data);

    // Folders and links do not cross.
    dir.createFile("folder/x", "x");
    EXPECT_FALSE(moveFile(dir / "folder", other / "folder"));
    EXPECT_EQ(errno, EXDEV);
    EXPECT_EQ(readFile(dir / "folder/x"), "x");
    ASSERT_EQ(symlink("folder", (dir / "link").c_str()), 0);
    EXPECT_FALSE(moveFile(dir / "link", other / "link"));
    EXPECT_EQ(errno, EXDEV);
    EXPECT_TRUE(pathExists(dir / "link"));
    EXPECT_FALSE(pathExists(other / "link"));
}

TEST(FileOpsTest, RenameMovesTheEntryItselfAndNeverCopies) {
    TempDir dir;
    std::string a = dir.createFile("a", "first");
    std::string b = dir.createFile("b", "second");
    EXPECT_FALSE(renameFile(a, b));
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(readFile(a), "first");
    EXPECT_EQ(readFile(b), "second");

    ASSERT_EQ(symlink("b", (dir / "link").c_str()), 0);
    ASSERT_TRUE(renameFile(dir / "link", dir / "moved-link"));
    EXPECT_TRUE(S_ISLNK(lstatOf(dir / "moved-link").st_mode));
    EXPECT_EQ(readFile(b), "second");

    OtherFileSystemDir other;
    if (!other.ok()) return;
    EXPECT_FALSE(renameFile(a, other / "a"));
    EXPECT_EQ(errno, EXDEV);
    EXPECT_EQ(readFile(a), "first");
    EXPECT_FALSE(pathExists(other / "a"));
}

// Limits the size of files this process may write, for the scope's lifetime.
class ScopedFileSizeLimit {
public:
    explicit ScopedFileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &m_old);
        m_oldHandler = signal(SIGXFSZ, SIG_IGN);  // write then fails with EFBIG
        struct rlimit limit = m_old;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~ScopedFileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &m_old);
        signal(SIGXFSZ, m_oldHandler);
    }

private:
    struct rlimit m_old;
    void (*m_oldHandler)(int);
};

TEST(FileOpsTest, MoveAcrossFileSystemsFailingMidCopyKeepsTheSource) {
    OtherFileSystemDir other;
    REQUIRE_OTHER_FILE_SYSTEM(other);
    TempDir dir;
    std::string data(64 * 1024, 'z');
    std::string from = dir.createFile("src/file.bin", data);

    {
        // The copy breaks off half-way.
        ScopedFileSizeLimit limit(4096);
        errno = 0;
        EXPECT_FALSE(moveFile(from, other / "file.bin"));
        EXPECT_EQ(errno, EFBIG);
    }
    EXPECT_EQ(readFile(from), data);
    EXPECT_FALSE(pathExists(other / "file.bin"));
}

TEST(FileOpsTest, MoveAcrossFileSystemsRefusedByPermissionsKeepsTheSource) {
    OtherFileSystemDir other;
    REQUIRE_OTHER_FILE_SYSTEM(other);
    if (geteuid() == 0) GTEST_SKIP() << "permission checks do not apply to root";
    TempDir dir;
    std::string data(64 * 1024, 'z');
    std::string from = dir.createFile("src/file.bin", data);

    // The target folder is not writable.
    std::string closed = other / "closed";
    ASSERT_EQ(mkdir(closed.c_str(), 0555), 0);
    EXPECT_FALSE(moveFile(from, closed + "/file.bin"));
    EXPECT_EQ(errno, EACCES);
    EXPECT_EQ(readFile(from), data);
    EXPECT_FALSE(pathExists(closed + "/file.bin"));

    // The source cannot be removed once copied: the copy goes again.
    ASSERT_EQ(chmod((dir / "src").c_str(), 0555), 0);
    EXPECT_FALSE(moveFile(from, other / "file.bin"));
    EXPECT_EQ(errno, EACCES);
    EXPECT_EQ(readFile(from), data);
    EXPECT_FALSE(pathExists(other / "file.bin"));
}

TEST(FileOpsTest, TempFileNamesAreNewFilesThatReplaceNothing) {
    TempDir dir;
    const std::regex pattern("___[0-9A-F]{4}\\.TMP");
    std::set<std::string> names;
    for (int i = 0; i < 8; ++i) {
        std::string path = createTempFileName(dir.path());
        ASSERT_FALSE(path.empty());
        ASSERT_EQ(path.rfind(dir.path() + "/", 0), 0u) << path;
        std::string name = path.substr(dir.path().size() + 1);
        EXPECT_TRUE(std::regex_match(name, pattern)) << name;
        EXPECT_TRUE(names.insert(name).second) << name;
        struct stat st = lstatOf(path);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_size, 0);
    }

    // Every name but one taken (by links, which O_EXCL never follows): that one is chosen
    // and nothing else is touched; then no name is left.
    TempDir full;
    std::string keep = full.createFile("keep", "keep");
    char name[16];
    for (unsigned i = 0; i < 0x10000; ++i) {
        if (i == 0xBEEF) continue;
        snprintf(name, sizeof name, "___%04X.TMP", i);
        ASSERT_EQ(symlink("keep", (full / name).c_str()), 0) << name;
    }
    EXPECT_EQ(createTempFileName(full.path() + "/"), full / "___BEEF.TMP");
    EXPECT_TRUE(createTempFileName(full.path()).empty());
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(readFile(keep), "keep");
    EXPECT_TRUE(S_ISLNK(lstatOf(full / "___0000.TMP").st_mode));

    EXPECT_TRUE(createTempFileName(dir / "missing").empty());
    EXPECT_EQ(errno, ENOENT);
}

TEST(FileOpsTest, StillSameFileNoticesRewritesAndReplacements) {
    TempDir dir;
    std::string path = dir.createFile("f", "12345", 1200000000);
    FileStat recorded;
    ASSERT_TRUE(statPath(path, recorded));
    EXPECT_TRUE(stillSameFile(path, recorded));

    // Rewritten in place to other bytes of the same size, the write time set back: only
    // the change time tells.
    waitForNextChangeTime();
    dir.createFile("f", "54321", 1200000000);
    EXPECT_FALSE(stillSameFile(path, recorded));

    dir.createFile("f", "123456", 1200000000);  // rewritten in place, other size
    EXPECT_FALSE(stillSameFile(path, recorded));

    dir.createFile("f", "12345", 1200000001);  // same size, other write time
    EXPECT_FALSE(stillSameFile(path, recorded));

    // Another file with the same size and time put in its place.
    dir.createFile("g", "abcde", 1200000000);
    ASSERT_EQ(rename((dir / "g").c_str(), path.c_str()), 0);
    EXPECT_FALSE(stillSameFile(path, recorded));

    EXPECT_FALSE(stillSameFile(dir / "missing", recorded));
}

// The names in `folder`, sorted.
std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Clears the act hook when a test ends, however it ends.
struct ActHookGuard {
    ~ActHookGuard() { setActHookForTests(nullptr); }
};

// actOnSameFile on "f" (content "found", checked at the start), with other writers
// stepping in through the hook: whatever happens, the act only ever sees the checked
// file, nothing is replaced, and every file ends up under its name or under the aside
// name the report gives.
struct ActCase {
    const char* name;
    // Runs at the stage the hook is called with; may swap files around.
    void (*atChecked)(const TempDir& dir);
    void (*atAside)(const TempDir& dir);
    bool actSucceeds;
    ActResult result;
    const char* atPath;              // the content under "f" afterwards, or nullptr for none
    const char* underAside;          // the content left under the aside name, or nullptr for none
    std::vector<std::string> names;  // the folder's names afterwards, the aside name as "*"
};

// Another file with the same size and write time moved onto the path (an editor's save,
// a sync client); the original goes to "moved".
void swapIn(const TempDir& dir) {
    ASSERT_EQ(::rename((dir / "f").c_str(), (dir / "moved").c_str()), 0);
    dir.createFile("new", "other", 1200000000);
    ASSERT_EQ(::rename((dir / "new").c_str(), (dir / "f").c_str()), 0);
}

void createAtPath(const TempDir& dir) {
    dir.createFile("f", "third");
}

TEST(FileOpsTest, ActOnSameFileActsOnlyOnTheCheckedFile) {
    const std::vector<ActCase> cases = {
        {"Unchanged", nullptr, nullptr, true, ActResult::kDone, nullptr, nullptr, {}},
        {"ActFails", nullptr, nullptr, false, ActResult::kFailed, "found", nullptr, {"f"}},
        {"SwappedBetweenCheckAndAct",
         swapIn,
         nullptr,
         true,
         ActResult::kChanged,
         "other",
         nullptr,
         {"f", "moved"}},
        {"SwappedAndPathRetaken",
         swapIn,
         createAtPath,
         true,
         ActResult::kNotRestored,
         "third",
         "other",
         {"*", "f", "moved"}},
        {"ActFailsAndPathRetaken",
         nullptr,
         createAtPath,
         false,
         ActResult::kNotRestored,
         "third",
         "found",
         {"*", "f"}},
    };
    ActHookGuard guard;
    for (const ActCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.createFile("f", "found", 1200000000);
        FileStat recorded;
        ASSERT_TRUE(statPath(path, recorded));
        setActHookForTests([&](ActStage stage, const std::string& p, const std::string& aside) {
            EXPECT_EQ(p, path);
            EXPECT_EQ(aside.empty(), stage == ActStage::kChecked);
            if (stage == ActStage::kChecked && c.atChecked) c.atChecked(dir);
            if (stage == ActStage::kAside && c.atAside) c.atAside(dir);
        });
        std::vector<std::string> actedOn;
        ActReport report;
        const ActResult result = actOnSameFile(
            path, recorded,
            [&](const std::string& aside) {
                actedOn.push_back(readFile(aside));
                if (!c.actSucceeds) {
                    errno = EIO;
                    return false;
                }
                return ::unlink(aside.c_str()) == 0;
            },
            &report);
        EXPECT_EQ(result, c.result);
        if (result == ActResult::kFailed) EXPECT_EQ(errno, EIO);
        // The act runs on the checked file or not at all.
        for (const std::string& content : actedOn) EXPECT_EQ(content, "found");
        EXPECT_EQ(pathExists(path), c.atPath != nullptr);
        if (c.atPath) EXPECT_EQ(readFile(path), c.atPath);
        if (c.underAside) EXPECT_EQ(readFile(report.aside), c.underAside);
        if (!report.aside.empty()) {
            EXPECT_EQ(fs::path(report.aside).parent_path(), fs::path(dir.path()));
            EXPECT_TRUE(std::regex_match(fs::path(report.aside).filename().string(),
                                         std::regex("___QX[0-9A-F]{8}\\.TMP")));
        }
        std::vector<std::string> names = namesIn(dir.path());
        for (std::string& n : names) {
            if (!report.aside.empty() && n == fs::path(report.aside).filename()) n = "*";
        }
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, c.names);
        if (c.atChecked == swapIn) EXPECT_EQ(readFile(dir / "moved"), "found");
    }
}

TEST(FileOpsTest, ActOnSameFileRefusesAChangedFileAndTakesLinksAsThemselves) {
    TempDir dir;
    int acts = 0;
    auto remove = [&](const std::string& aside) {
        ++acts;
        return ::unlink(aside.c_str()) == 0;
    };

    // Rewritten in place to the same size, its write time set back.
    const std::string path = dir.createFile("f", "found", 1200000000);
    FileStat recorded;
    ASSERT_TRUE(statPath(path, recorded));
    waitForNextChangeTime();
    dir.createFile("f", "other", 1200000000);
    ActReport report;
    EXPECT_EQ(actOnSameFile(path, recorded, remove, &report), ActResult::kChanged);
    EXPECT_EQ(readFile(path), "other");
    EXPECT_TRUE(report.aside.empty());
    EXPECT_EQ(actOnSameFile(dir / "missing", recorded, remove), ActResult::kChanged);
    EXPECT_EQ(acts, 0);

    // A symbolic link goes as the link; what it points to stays.
    const std::string target = dir.createFile("target", "kept");
    const std::string link = dir / "link";
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    FileStat linkStat;
    ASSERT_TRUE(statPath(link, linkStat));
    EXPECT_EQ(actOnSameFile(link, linkStat, remove), ActResult::kDone);
    EXPECT_FALSE(pathExists(link));
    EXPECT_EQ(readFile(target), "kept");

    // The change time our own steps leave on a file that keeps another name.
    const std::string other = dir / "other-name";
    ASSERT_EQ(::link(target.c_str(), other.c_str()), 0);
    FileStat linked;
    ASSERT_TRUE(statPath(target, linked));
    EXPECT_EQ(actOnSameFile(target, linked, remove, &report), ActResult::kDone);
    FileStat left;
    ASSERT_TRUE(statPath(other, left));
    EXPECT_NE(report.changeNs, 0);
    EXPECT_EQ(report.changeNs, left.changeNs);
    EXPECT_EQ(actOnSameFile(other, left, remove, &report), ActResult::kDone);
    EXPECT_EQ(report.changeNs, 0);  // its last name is gone
    EXPECT_EQ(acts, 3);
}

TEST(FileOpsTest, FoldersAndSync) {
    TempDir dir;
    std::string folder = dir / "new";
    EXPECT_TRUE(createFolder(folder));
    EXPECT_FALSE(createFolder(folder));
    EXPECT_EQ(errno, EEXIST);
    dir.createFile("new/x");
    EXPECT_FALSE(removeFolder(folder));
    EXPECT_EQ(errno, ENOTEMPTY);
    ASSERT_EQ(unlink((folder + "/x").c_str()), 0);
    EXPECT_TRUE(removeFolder(folder));
    EXPECT_FALSE(pathExists(folder));

    EXPECT_TRUE(syncFile(dir.createFile("s", "data")));
    EXPECT_FALSE(syncFile(dir / "missing"));
}

}  // namespace
}  // namespace platform
