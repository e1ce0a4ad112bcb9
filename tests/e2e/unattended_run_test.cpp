// The real quenrix binary on fixture trees: the unattended run (/AutoRun with /D and /R),
// the command line around it, and the exit status scripts rely on. Every run has no
// display, a HOME of its own and a time-out after which it is killed.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "core/QXTarget.h"
#include "doc/CQuenrixDoc.h"
#include "doc/QXAppSettings.h"
#include "rule/QXCheckArchiveRule.h"
#include "rule/QXCheckDuplicateRule.h"
#include "rule/QXScriptRule.h"
#include "support/TempDir.h"
#include "tool/QXJournal.h"
#include "view/QXCsv.h"
#include "view/QXRunReport.h"

extern char** environ;

namespace quenrix {
namespace {

using namespace std::chrono_literals;
using test::pathExists;
using test::readFile;
using test::TempDir;

constexpr auto kRunTimeout = 60s;
// How long a run that opens a window is given: it is killed once it has logged what the
// test waits for and kGrace has passed, or at this time-out.
constexpr auto kWindowedRun = 30s;
constexpr auto kGrace = 2s;

struct RunResult {
    int status = -1;        // the exit status, or -1 when killed or ended by a signal
    bool timedOut = false;  // still running at the deadline (and then killed)
    std::string out;
    std::string err;
};

bool lineStartsWith(const char* entry, const char* name) {
    const size_t n = std::strlen(name);
    return std::strncmp(entry, name, n) == 0 && entry[n] == '=';
}

// One program's world: its HOME and XDG folders, the working folder of its runs.
class Sandbox {
public:
    Sandbox() {
        for (const char* sub : {"/.config", "/.local/share", "/.cache", "/.local/state"}) {
            m_home.createDir(sub + 1);
        }
    }

    // The program its runs start.
    std::string binary = QUENRIX_BINARY;

    const std::string& home() const { return m_home.path(); }
    std::string dataHome() const { return home() + "/.local/share"; }
    std::string configHome() const { return home() + "/.config"; }
    std::string userLog() const { return dataHome() + "/Talvor software/Quenrixx/Quenrix.log"; }
    // An empty settings file where a first run would make it: a window run then opens
    // its main window instead of the first-run dialog.
    void createSettings() const { m_home.createFile(".config/Talvor/Quenrix/Quenrix.ini"); }

    // The environment of a run: this process's without any display, then the sandbox's
    // HOME and XDG folders and `extra` ("NAME=value", or "NAME" to leave NAME out).
    std::vector<std::string> environment(const std::vector<std::string>& extra) const {
        static const char* const kDropped[] = {
            "DISPLAY",         "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "HOME",
            "XDG_CONFIG_HOME", "XDG_DATA_HOME",   "XDG_CACHE_HOME",  "XDG_STATE_HOME",
            "XDG_RUNTIME_DIR", "ASAN_OPTIONS"};
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            bool dropped = false;
            for (const char* name : kDropped) dropped = dropped || lineStartsWith(*e, name);
            if (!dropped) env.emplace_back(*e);
        }
        env.push_back("HOME=" + home());
        env.push_back("XDG_CONFIG_HOME=" + configHome());
        env.push_back("XDG_DATA_HOME=" + dataHome());
        env.push_back("XDG_CACHE_HOME=" + home() + "/.cache");
        env.push_back("XDG_STATE_HOME=" + home() + "/.local/state");
        env.push_back("XDG_RUNTIME_DIR=" + home());
        // Qt keeps some allocations to the end; a leak report would change the status.
        env.push_back("ASAN_OPTIONS=detect_leaks=0");
        env.push_back("OPENCV_LOG_LEVEL=ERROR");
        // An extra entry replaces the one of the same name; a bare "NAME" removes it.
        for (const std::string& e : extra) {
            const std::string name = e.substr(0, e.find('='));
            std::erase_if(env, [&](const std::string& have) {
                return lineStartsWith(have.c_str(), name.c_str());
            });
            if (e.find('=') != std::string::npos) env.push_back(e);
        }
        return env;
    }

    // Runs quenrix with `args` in `cwd`; kills it (its whole process group) when it is
    // still running after `timeout`, or kGrace after `until` first returned true.
    RunResult run(const std::vector<std::string>& args, const std::string& cwd,
                  std::chrono::milliseconds timeout = kRunTimeout,
                  const std::vector<std::string>& extraEnv = {},
                  const std::function<bool()>& until = {},
                  std::chrono::milliseconds grace = kGrace) const {
        const std::string outPath = home() + "/run.out";
        const std::string errPath = home() + "/run.err";
        std::vector<std::string> argStore{binary};
        argStore.insert(argStore.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : argStore) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> envStore = environment(extraEnv);
        std::vector<char*> envp;
        for (std::string& e : envStore) envp.push_back(e.data());
        envp.push_back(nullptr);

        const pid_t pid = ::fork();
        if (pid == 0) {
            ::setpgid(0, 0);
            const int in = ::open("/dev/null", O_RDONLY);
            const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (in < 0 || out < 0 || err < 0 || ::chdir(cwd.c_str()) != 0) ::_exit(126);
            ::dup2(in, 0);
            ::dup2(out, 1);
            ::dup2(err, 2);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        RunResult result;
        if (pid < 0) return result;
        ::setpgid(pid, pid);
        auto deadline = std::chrono::steady_clock::now() + timeout;
        bool reached = false;
        int wstatus = 0;
        while (true) {
            const pid_t done = ::waitpid(pid, &wstatus, WNOHANG);
            if (done == pid) break;
            if (until && !reached && until()) {
                reached = true;
                deadline = std::min(deadline, std::chrono::steady_clock::now() + grace);
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                result.timedOut = true;
                ::kill(-pid, SIGKILL);
                ::waitpid(pid, &wstatus, 0);
                break;
            }
            std::this_thread::sleep_for(20ms);
        }
        if (!result.timedOut && WIFEXITED(wstatus)) result.status = WEXITSTATUS(wstatus);
        result.out = readFile(outPath);
        result.err = readFile(errPath);
        return result;
    }

private:
    TempDir m_home;
};

// What a run printed, for failure messages.
std::string describe(const RunResult& r) {
    return "status " + std::to_string(r.status) + (r.timedOut ? " (killed at the time-out)" : "") +
           "\nstdout:\n" + r.out + "\nstderr:\n" + r.err;
}

// Saves a document over `targets` with one duplicate rule (by content), subfolders
// included; the targets in `references` are marked 参照.
void writeDuplicateDocument(const std::string& path, const std::vector<std::string>& targets,
                            int32_t ruleTarget = QXCheckDuplicateRule::kDuplicates,
                            int32_t algorithm = QXCheckDuplicateRule::kExact,
                            const std::vector<std::string>& references = {}) {
    CQuenrixDoc doc;
    for (const std::string& folder : targets) {
        QXTargetPtr target = QXTarget::fromPath(folder);
        ASSERT_TRUE(target) << folder;
        target->reference =
            std::find(references.begin(), references.end(), folder) != references.end();
        doc.targets.push_back(target);
    }
    doc.includeSubfolders = true;
    auto rule = std::make_shared<QXCheckDuplicateRule>();
    rule->setAlgorithm(algorithm);
    rule->setTarget(ruleTarget);
    doc.rules.push_back(rule);
    ASSERT_TRUE(doc.onSaveDocument(path)) << path;
}

size_t countOf(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// Whether the sandbox's home trash holds an entry that came from `path`.
bool trashedFrom(const Sandbox& sandbox, const std::string& path) {
    const std::string info = sandbox.dataHome() + "/Trash/info";
    DIR* dir = ::opendir(info.c_str());
    if (!dir) return false;
    bool found = false;
    while (dirent* entry = ::readdir(dir)) {
        const std::string text = readFile(info + "/" + entry->d_name);
        found = found || text.find("\nPath=" + path + "\n") != std::string::npos;
    }
    ::closedir(dir);
    return found;
}

bool haveTrashList() {
    return std::system("command -v trash-list > /dev/null 2>&1") == 0;
}

// A tree with one duplicate group of three (the newest in "b") and one single file;
// folders "a" and "c" hold nothing else, so they are empty once their copies are gone.
class UnattendedRunTest : public testing::Test {
protected:
    UnattendedRunTest() {
        const int64_t now = static_cast<int64_t>(::time(nullptr));
        older = tree.createFile("a/photo.jpg", "same bytes", now - 3000);
        newest = tree.createFile("b/photo copy.jpg", "same bytes", now - 1000);
        middle = tree.createFile("c/photo (2).jpg", "same bytes", now - 2000);
        single = tree.createFile("notes.txt", "other bytes", now - 500);
        document = jobs / "job.qnrx";
        log = jobs / "job.log";
    }

    Sandbox sandbox;
    TempDir tree;
    TempDir jobs;
    std::string older, newest, middle, single;
    std::string document, log;
};

TEST_F(UnattendedRunTest, DeleteRemovesTheTickedCopiesAndKeepsTheNewest) {
    writeDuplicateDocument(document, {tree.path()});
    const RunResult r = sandbox.run({"/AutoRun", "/D0", "job.qnrx"}, jobs.path());
    ASSERT_EQ(r.status, 0) << describe(r);

    EXPECT_FALSE(pathExists(older));
    EXPECT_FALSE(pathExists(middle));
    EXPECT_TRUE(pathExists(newest));
    EXPECT_TRUE(pathExists(single));
    // Without /R the folders stay, emptied.
    EXPECT_TRUE(pathExists(tree / "a"));

    // From the moment the document is open the run logs into the document's own log
    // file, to its last line; the start-up lines are in the user's log.
    const std::string text = readFile(log);
    EXPECT_NE(text.find("検索処理を開始します"), std::string::npos) << text;
    EXPECT_NE(text.find("終了します"), std::string::npos) << text;
    const std::string start = readFile(sandbox.userLog());
    EXPECT_NE(start.find("AutoRun enabled."), std::string::npos) << start;
    EXPECT_EQ(start.find("検索処理を開始します"), std::string::npos) << start;
    EXPECT_EQ(countOf(text, "を削除しました"), 2u) << text;
    // A first run without a display takes the configuration folder without asking.
    EXPECT_TRUE(pathExists(sandbox.configHome() + "/Talvor/Quenrix/Quenrix.ini"));
}

// The files the dynamic loader opened during a run with LD_DEBUG=files into `trace`.
std::string loaderTrace(const Sandbox& sandbox) {
    std::string opened;
    for (const auto& entry : std::filesystem::directory_iterator(sandbox.home())) {
        if (entry.path().filename().string().starts_with("ld.")) opened += readFile(entry.path());
    }
    return opened;
}

TEST_F(UnattendedRunTest, ARunWithoutPicturesMapsNoPictureLibrary) {
    // The dynamic loader names every file it opens, the modules loaded later included. A
    // duplicate search maps no picture library, no OpenCV, no script engine, and neither
    // the tag nor the archive modules.
    writeDuplicateDocument(document, {tree.path()});
    const RunResult r =
        sandbox.run({"/AutoRun", "/D0", "job.qnrx"}, jobs.path(), kRunTimeout,
                    {"LD_DEBUG=files", "LD_DEBUG_OUTPUT=" + sandbox.home() + "/ld"});
    ASSERT_EQ(r.status, 0) << describe(r);
    const std::string opened = loaderTrace(sandbox);
    ASSERT_NE(opened.find("libsqlite3"), std::string::npos) << "no loader trace";
    // Nor, without a display, the window module, any Qt library or ICU.
    for (const char* library :
         {"libheif", "libjxl", "libraw", "heifcodec", "jxlcodec", "rawcodec", "libopencv_",
          "cvcodecs", "liblapack", "libQt6", "libicu", "quenrixwindow", "scripthost", "libtagutils",
          "libtag.so", "libarchive", "UNZIP32"}) {
        EXPECT_EQ(opened.find(library), std::string::npos) << library;
    }
}

TEST_F(UnattendedRunTest, ARuleLoadsTheModuleItNeeds) {
    // The script engine and the archive modules are loaded when their rules first run.
    CQuenrixDoc doc;
    doc.targets.push_back(QXTarget::fromPath(tree.path()));
    doc.includeSubfolders = true;
    doc.rules.push_back(std::make_shared<QXCheckArchiveRule>());
    doc.rules.push_back(std::make_shared<QXScriptRule>());
    ASSERT_TRUE(doc.onSaveDocument(jobs / "rules.qnrx"));
    const RunResult r =
        sandbox.run({"/AutoRun", "/D0", "--dry-run", "rules.qnrx"}, jobs.path(), kRunTimeout,
                    {"LD_DEBUG=files", "LD_DEBUG_OUTPUT=" + sandbox.home() + "/ld"});
    ASSERT_EQ(r.status, 0) << describe(r);
    const std::string opened = loaderTrace(sandbox);
    for (const char* library : {"libscripthost.so", "libQt6Qml", "UNZIP32.so"}) {
        EXPECT_NE(opened.find(library), std::string::npos) << library;
    }
    for (const std::string& path : {older, middle, newest, single}) EXPECT_TRUE(pathExists(path));
}

TEST_F(UnattendedRunTest, RecycleMovesTheCopiesToTheTrash) {
    writeDuplicateDocument(document, {tree.path()});
    const RunResult r = sandbox.run({"/AutoRun", "/D1", document}, jobs.path());
    ASSERT_EQ(r.status, 0) << describe(r);
    EXPECT_FALSE(pathExists(older));
    EXPECT_FALSE(pathExists(middle));
    EXPECT_TRUE(pathExists(newest));
    EXPECT_TRUE(pathExists(single));

    if (!haveTrashList()) GTEST_SKIP() << "trash-list is not installed";
    const std::string listing = sandbox.home() + "/trash.txt";
    const std::string command = "env HOME='" + sandbox.home() + "' XDG_DATA_HOME='" +
                                sandbox.dataHome() + "' trash-list > '" + listing + "' 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << readFile(listing);
    const std::string trashed = readFile(listing);
    EXPECT_NE(trashed.find(older), std::string::npos) << trashed;
    EXPECT_NE(trashed.find(middle), std::string::npos) << trashed;
    EXPECT_EQ(trashed.find(newest), std::string::npos) << trashed;
}

// The journal files of the sandbox's runs, oldest first.
std::vector<std::string> journalFiles(const Sandbox& sandbox) {
    const std::string folder = sandbox.home() + "/.local/state/quenrix/journal";
    std::vector<std::string> files;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name.ends_with(".jsonl")) files.push_back(folder + "/" + name);
        }
        ::closedir(dir);
    }
    std::sort(files.begin(), files.end());
    return files;
}

TEST_F(UnattendedRunTest, RemoveEmptyFoldersAfterTheAction) {
    writeDuplicateDocument(document, {tree.path()});
    // The document is named by its absolute path, which starts with "/" like the flags.
    const RunResult r = sandbox.run({"/AutoRun", "/D1", "/R", document}, sandbox.home());
    ASSERT_EQ(r.status, 0) << describe(r);
    EXPECT_FALSE(pathExists(tree / "a"));
    EXPECT_FALSE(pathExists(tree / "c"));
    EXPECT_TRUE(pathExists(newest));
    EXPECT_TRUE(pathExists(single));
    const std::string text = readFile(log);
    EXPECT_NE(text.find("空フォルダを全て削除しました。"), std::string::npos) << text;
    EXPECT_NE(text.find("終了します"), std::string::npos) << text;
    // The action trashed the copies, so the folders they left went to the trash too.
    EXPECT_TRUE(trashedFrom(sandbox, tree / "a"));
    EXPECT_TRUE(trashedFrom(sandbox, tree / "c"));

    // The removal joined the action's journal: one undo puts back the folders and the
    // files in them.
    ASSERT_EQ(journalFiles(sandbox).size(), 1u);
    const RunResult undo = sandbox.run({"--undo"}, sandbox.home());
    EXPECT_EQ(undo.status, 0) << describe(undo);
    EXPECT_EQ(readFile(older), "same bytes");
    EXPECT_EQ(readFile(middle), "same bytes");
    EXPECT_NE(undo.out.find("4 個のファイルを元に戻しました。"), std::string::npos) << undo.out;
}

// The document's ignore-file list holds "*.*", which every file matches: the removal is
// refused before it starts, the tree keeps everything the action left, the run fails,
// and the list never reaches the application settings.
TEST_F(UnattendedRunTest, CatchAllIgnorePatternRemovesNothing) {
    QXAppSettings& settings = QXAppSettings::instance();
    const std::vector<std::wstring> saved = settings.ignoreFile;
    settings.ignoreFile = {L"thumbs.db", L"*.*"};
    writeDuplicateDocument(document, {tree.path()});
    settings.ignoreFile = saved;

    const RunResult r = sandbox.run({"/AutoRun", "/D1", "/R", "job.qnrx"}, jobs.path());
    EXPECT_EQ(r.status, 1) << describe(r);
    EXPECT_FALSE(pathExists(older));
    EXPECT_TRUE(pathExists(newest));
    EXPECT_TRUE(pathExists(single));
    EXPECT_TRUE(pathExists(tree / "a"));
    EXPECT_TRUE(pathExists(tree / "c"));
    const std::string text = readFile(log);
    EXPECT_NE(text.find("空フォルダの削除を行いません"), std::string::npos) << text;
    EXPECT_EQ(text.find("空フォルダを全て削除しました。"), std::string::npos) << text;
    EXPECT_NE(text.find("終了します"), std::string::npos) << text;

    const std::string ini = readFile(sandbox.configHome() + "/Talvor/Quenrix/Quenrix.ini");
    EXPECT_NE(ini.find("IgnoreFile_1=thumbs.db"), std::string::npos) << ini;
    EXPECT_EQ(ini.find("*.*"), std::string::npos) << ini;

    // A later job over the same tree with the settings' lists finds the emptied folders.
    const std::string plain = jobs / "plain.qnrx";
    writeDuplicateDocument(plain, {tree.path()});
    std::string body = readFile(plain);
    body.erase(body.find("SearchEmptyFolder {"));
    jobs.createFile("plain.qnrx", body);
    const RunResult later = sandbox.run({"/AutoRun", "/D1", "/R", "plain.qnrx"}, jobs.path());
    EXPECT_EQ(later.status, 0) << describe(later);
    EXPECT_FALSE(pathExists(tree / "a"));
    EXPECT_TRUE(pathExists(single));
    EXPECT_TRUE(pathExists(newest));
}

// A document whose only rule is of a kind this program does not know: the run acts on
// nothing, fails, and says why on the terminal as in its log.
TEST_F(UnattendedRunTest, UnknownRuleKindIsNamedAndNothingIsDone) {
    jobs.createFile("odd.qnrx", "qnrx0101txt 03  \r\nTarget { Path = \"" + tree.path() +
                                    "\"; OptSubDir = yes; }\r\nRules { RuleOpe = 0; Rule "
                                    "\"similar\" { type = similar_image; enable = 1; } }\r\n");
    const RunResult r = sandbox.run({"/AutoRun", "/D0", "odd.qnrx"}, jobs.path());
    // The document is refused before anything is searched.
    EXPECT_EQ(r.status, 2) << describe(r);
    for (const std::string& path : {older, middle, newest, single}) EXPECT_TRUE(pathExists(path));
    EXPECT_NE(r.err.find("quenrix: 設定ファイルに分からない条件があります (Rule \"similar\")"),
              std::string::npos)
        << describe(r);
    const std::string text = readFile(jobs / "odd.log");
    EXPECT_NE(text.find("Unknown rule type. [similar]"), std::string::npos) << text;
}

TEST_F(UnattendedRunTest, FileThatCannotBeDeletedFailsTheRun) {
    writeDuplicateDocument(document, {tree.path()});
    // A read-only file is refused by the delete, for any user.
    ASSERT_EQ(::chmod(older.c_str(), 0444), 0);
    const RunResult r = sandbox.run({"/AutoRun", "/D0", "/R", "job.qnrx"}, jobs.path());
    EXPECT_EQ(r.status, 1) << describe(r);
    EXPECT_TRUE(pathExists(older));
    EXPECT_FALSE(pathExists(middle));
    EXPECT_TRUE(pathExists(newest));
    // The other steps still ran: the emptied folder went, the one still holding a file
    // stayed; and the run closed itself.
    EXPECT_FALSE(pathExists(tree / "c"));
    EXPECT_TRUE(pathExists(tree / "a"));
    const std::string text = readFile(log);
    EXPECT_NE(text.find("を削除することが出来ませんでした"), std::string::npos) << text;
    EXPECT_NE(text.find("エラーが発生しました"), std::string::npos) << text;
    EXPECT_NE(text.find("終了します"), std::string::npos) << text;
}

// A copy rewritten in place to other bytes of the same size, its last-write time set back
// (as a sync tool or an archive extractor does), between a search that filled the digest
// cache and a run that deletes from the cache: it is no copy any more and must never go.
TEST_F(UnattendedRunTest, FileRewrittenSinceTheCachedSearchIsNeverDeleted) {
    writeDuplicateDocument(document, {tree.path()}, QXCheckDuplicateRule::kDuplicates,
                           QXCheckDuplicateRule::kMd5);
    const RunResult first = sandbox.run({"/AutoRun", "/Cache", "job.qnrx"}, jobs.path());
    ASSERT_EQ(first.status, 0) << describe(first);

    struct stat before;
    ASSERT_EQ(::stat(older.c_str(), &before), 0);
    std::this_thread::sleep_for(20ms);
    tree.createFile("a/photo.jpg", "SAME BYTES");  // in place: the same inode and size
    const struct timespec times[2] = {{0, UTIME_OMIT}, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, older.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);

    const RunResult r = sandbox.run({"/AutoRun", "/Cache", "/D0", "job.qnrx"}, jobs.path());
    ASSERT_EQ(r.status, 0) << describe(r);
    EXPECT_EQ(readFile(older), "SAME BYTES");
    EXPECT_FALSE(pathExists(middle));  // still a copy of the newest
    EXPECT_TRUE(pathExists(newest));
    EXPECT_TRUE(pathExists(single));
    const std::string text = readFile(log);
    EXPECT_EQ(countOf(text, "を削除しました"), 1u) << text;
}

TEST_F(UnattendedRunTest, MissingTargetStopsTheRunBeforeAnyAction) {
    // Files with no copy in the backup folder match: with the backup folder gone, every
    // file would be a "non-duplicate".
    const std::string backup = tree.createDir("backup");
    tree.createFile("backup/photo.jpg", "same bytes");
    writeDuplicateDocument(document, {tree / "a", backup}, QXCheckDuplicateRule::kUnique);
    ASSERT_EQ(std::system(("rm -rf '" + backup + "'").c_str()), 0);

    const RunResult r = sandbox.run({"/AutoRun", "/D0", "/R", "job.qnrx"}, jobs.path());
    EXPECT_EQ(r.status, 1) << describe(r);
    EXPECT_TRUE(pathExists(older));
    EXPECT_TRUE(pathExists(tree / "a"));
    const std::string text = readFile(log);
    EXPECT_NE(text.find(backup), std::string::npos) << text;
    EXPECT_EQ(text.find("処理を開始します"), std::string::npos) << text;
    EXPECT_NE(text.find("終了します"), std::string::npos) << text;
}

TEST_F(UnattendedRunTest, RunsThatAreNotUnattendedChangeNothing) {
    writeDuplicateDocument(document, {tree.path()});
    sandbox.createSettings();
    // Each would open a window: they run on the offscreen platform and are killed after
    // a few seconds, still waiting for the user.
    const struct {
        const char* name;
        std::vector<std::string> args;
    } cases[] = {
        {"delete mode without /AutoRun", {"/D1", "/R", "job.qnrx"}},
        {"lower-case /autorun", {"/autorun", "/D0", "job.qnrx"}},
        {"lower-case -autorun", {"-autorun", "-D0", "job.qnrx"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ::unlink(sandbox.userLog().c_str());
        // The switch lines are written just before the window is made.
        const RunResult r =
            sandbox.run(c.args, jobs.path(), kWindowedRun, {"QT_QPA_PLATFORM=offscreen"}, [&] {
                return readFile(sandbox.userLog()).find("AutoDel enabled.") != std::string::npos;
            });
        EXPECT_TRUE(r.timedOut) << describe(r);
        EXPECT_TRUE(pathExists(older));
        EXPECT_TRUE(pathExists(middle));
        EXPECT_TRUE(pathExists(newest));
        EXPECT_TRUE(pathExists(tree / "a"));
        EXPECT_FALSE(pathExists(log));
    }
}

TEST_F(UnattendedRunTest, WithoutADisplayOnlyTheUnattendedRunStarts) {
    writeDuplicateDocument(document, {tree.path()});
    const RunResult r = sandbox.run({"/autorun", "/D0", "job.qnrx"}, jobs.path(), 20s);
    EXPECT_EQ(r.status, 2) << describe(r);
    EXPECT_NE(r.err.find("/AutoRun"), std::string::npos) << describe(r);
    EXPECT_TRUE(pathExists(older));
}

TEST_F(UnattendedRunTest, TwoFoldersBecomeTwoTargets) {
    // A window run: the folders become targets of the new document.
    sandbox.createSettings();
    const RunResult r = sandbox.run(
        {tree / "a", tree / "c"}, jobs.path(), kWindowedRun, {"QT_QPA_PLATFORM=offscreen"},
        [&] { return countOf(readFile(sandbox.userLog()), "Add Target.") >= 2; });
    EXPECT_TRUE(r.timedOut) << describe(r);
    const std::string text = readFile(sandbox.userLog());
    EXPECT_EQ(countOf(text, "Add Target."), 2u) << text;
    EXPECT_EQ(text.find("設定ファイルを開けませんでした"), std::string::npos) << text;

    // In the unattended run folders are not added: the new document has no target, the
    // search is refused, and the run fails without touching anything.
    const RunResult unattended =
        sandbox.run({"/AutoRun", "/D0", tree / "a", tree / "c"}, jobs.path());
    EXPECT_EQ(unattended.status, 1) << describe(unattended);
    EXPECT_TRUE(pathExists(older));
    EXPECT_TRUE(pathExists(middle));
    const std::string after = readFile(sandbox.userLog());
    EXPECT_NE(after.find("有効な対象がありません"), std::string::npos) << after;
    EXPECT_NE(after.find("終了します"), std::string::npos) << after;
}

// A window run given a folder that is gone says so and starts without it, the folder
// beside it a target; it is not taken for a settings file that cannot be opened.
TEST_F(UnattendedRunTest, MissingFolderArgumentIsNamedAndLeftOut) {
    sandbox.createSettings();
    const std::string gone = tree / "gone";
    const RunResult r = sandbox.run(
        {gone, tree / "a"}, jobs.path(), kWindowedRun, {"QT_QPA_PLATFORM=offscreen"}, [&] {
            return readFile(sandbox.userLog()).find("指定されたフォルダが存在しません") !=
                   std::string::npos;
        });
    EXPECT_TRUE(r.timedOut) << describe(r);
    EXPECT_NE(r.err.find("指定されたフォルダが存在しません: " + gone), std::string::npos)
        << describe(r);
    const std::string text = readFile(sandbox.userLog());
    EXPECT_EQ(countOf(text, "Add Target."), 1u) << text;
    EXPECT_EQ(text.find("設定ファイルを開けませんでした"), std::string::npos) << text;
}

TEST_F(UnattendedRunTest, HostileNamesStayOnOneLogLine) {
    // Older copies whose names would forge a line, clear the terminal, or are not UTF-8.
    const int64_t now = static_cast<int64_t>(::time(nullptr));
    const std::string forged =
        tree.createFile("a/fake\r\nDec 13 00:00:00> \x1b[2J/etc/passwd", "same bytes", now - 4000);
    const std::string bytes = tree.createFile("c/\xff\xfe.jpg", "same bytes", now - 5000);
    writeDuplicateDocument(document, {tree.path()});
    const RunResult r = sandbox.run({"/AutoRun", "/D0", "job.qnrx"}, jobs.path());
    ASSERT_EQ(r.status, 0) << describe(r);
    // The actions used the exact bytes.
    EXPECT_FALSE(pathExists(forged));
    EXPECT_FALSE(pathExists(bytes));
    EXPECT_TRUE(pathExists(newest));

    const std::string text = readFile(log);
    EXPECT_NE(text.find("/a/fake\\r\\nDec 13 00:00:00> \\x1b[2J/etc/passwd を削除しました\r\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("/c/\\xff\\xfe.jpg を削除しました\r\n"), std::string::npos) << text;
    // Every line is a whole line: it starts with a time stamp and holds no control
    // character and no byte that is not UTF-8.
    const std::regex whole("[A-Z][a-z]{2} \\d\\d \\d\\d:\\d\\d:\\d\\d> [^\\x00-\\x1f\\x7f]*");
    size_t start = 0;
    for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
        const std::string line = text.substr(start, end - start);
        EXPECT_TRUE(std::regex_match(line, whole)) << line;
    }
    EXPECT_EQ(start, text.size()) << text;
    EXPECT_EQ(text.find('\xff'), std::string::npos) << text;
}

TEST_F(UnattendedRunTest, DocumentsThatCannotBeUsedEndWithStatusTwo) {
    // "Path = ".../t<LF>sub";": cut at the break it would name the folder t, which holds a
    // duplicate group of its own.
    const int64_t now = static_cast<int64_t>(::time(nullptr));
    const std::string inT = tree.createFile("t/copy.jpg", "t bytes", now - 3000);
    tree.createFile("t/original.jpg", "t bytes", now - 100);
    tree.createDir("t\nsub");
    writeDuplicateDocument(document, {tree / "t"});
    std::string broken = readFile(document);
    const std::string quoted = "\"" + tree / "t" + "\"";
    ASSERT_NE(broken.find(quoted), std::string::npos) << broken;
    broken.replace(broken.find(quoted), quoted.size(), "\"" + tree / "t\nsub" + "\"");

    CQuenrixDoc empty;
    // A document over the tree with one rule of these settings.
    const auto withRules = [&](const std::string& settings, const std::string& key = "duplicate") {
        return "qnrx0101txt 03  \r\nTarget { Path = \"" + tree.path() +
               "\"; OptSubDir = yes; }\r\nRules { RuleOpe = 0; Rule \"" + key + "\" { " + settings +
               " enable = 1; } }\r\n";
    };
    const struct {
        const char* name;
        std::string bytes;
        const char* message;
        const char* detail;  // a further log line, or null
    } cases[] = {
        {"line break in a quoted Path", broken, "設定ファイルを開けませんでした",
         "A quoted value holds a line break"},
        {"garbage",
         std::string("\x7f"
                     "ELF\x02\x01\x01\0garbage\0\0\xff\xfe",
                     19),
         "設定ファイルとして読めませんでした", nullptr},
        {"later version", "qnrx0201txt 03  \r\nTarget {\r\n}\r\n",
         "設定ファイルとして読めませんでした", nullptr},
        {"no target", "qnrx0101txt 03  \r\n\r\nTarget {\r\n\tOptSubDir = yes;\r\n}\r\n",
         "設定ファイルに有効な対象がありません", nullptr},
        // Rules that would change what matches were they left out or run as read: with
        // "func = 1" every file of the tree would be a match.
        {"algorithm of a later version", withRules("type = duplicate; algo = 13; func = 1;"),
         "設定ファイルに分からない条件があります (Rule \"duplicate\" algo = 13)", nullptr},
        {"target of a later version", withRules("type = duplicate; algo = 10; func = 2;"),
         "func = 2", nullptr},
        {"same-file algorithm",
         withRules("type = same_file; algo = -1; path = \"/x\";", "same_file"), "algo = -1",
         nullptr},
        {"unknown rule type", withRules("type = future; enable = 1;", "future"),
         "設定ファイルに分からない条件があります (Rule \"future\")", "Unknown rule type"},
        // What the document names reaches the terminal with its controls made visible.
        {"unknown rule type with a control", withRules("type = x;", "a\x1b[2Jb"),
         "(Rule \"a\\x1b[2Jb\")", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        jobs.createFile("job.qnrx", c.bytes);
        ::unlink(log.c_str());
        const RunResult r = sandbox.run({"/AutoRun", "/D0", "/R", "job.qnrx"}, jobs.path());
        EXPECT_EQ(r.status, 2) << describe(r);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << describe(r);
        EXPECT_NE(r.err.find("job.qnrx"), std::string::npos) << describe(r);
        EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << describe(r);
        const std::string text = readFile(log);
        EXPECT_NE(text.find(c.message), std::string::npos) << text;
        if (c.detail) EXPECT_NE(text.find(c.detail), std::string::npos) << text;
        EXPECT_EQ(text.find("検索処理を開始します"), std::string::npos) << text;
        EXPECT_TRUE(pathExists(inT));
        EXPECT_TRUE(pathExists(older));
        EXPECT_TRUE(pathExists(middle));
        EXPECT_TRUE(pathExists(tree / "t\nsub"));
    }
}

TEST_F(UnattendedRunTest, DocumentThatIsNotARegularFileIsRefusedAtOnce) {
    // A FIFO would wait for a writer forever; a device would be read without end.
    ASSERT_EQ(::mkfifo(document.c_str(), 0600), 0);
    const auto start = std::chrono::steady_clock::now();
    const RunResult r = sandbox.run({"/AutoRun", "/D0", "job.qnrx"}, jobs.path(), 30s);
    EXPECT_FALSE(r.timedOut) << describe(r);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
    EXPECT_EQ(r.status, 2) << describe(r);
    EXPECT_NE(r.err.find("設定ファイルを開けませんでした"), std::string::npos) << describe(r);
    EXPECT_NE(readFile(log).find("Not a regular file"), std::string::npos) << readFile(log);

    const std::string deviceDocument = jobs / "device.qnrx";
    ASSERT_EQ(::symlink("/dev/zero", deviceDocument.c_str()), 0);
    const RunResult device = sandbox.run({"/AutoRun", "/D0", "device.qnrx"}, jobs.path(), 30s);
    EXPECT_FALSE(device.timedOut) << describe(device);
    EXPECT_EQ(device.status, 2) << describe(device);
    EXPECT_TRUE(pathExists(older));
}

TEST_F(UnattendedRunTest, LogThatCannotBeOpenedStopsTheRunBeforeActing) {
    writeDuplicateDocument(document, {tree.path()});
    // A folder stands where the log file would be: it cannot be opened, also by root.
    jobs.createDir("job.log");
    const RunResult r = sandbox.run({"/AutoRun", "/D0", "/R", "job.qnrx"}, jobs.path());
    EXPECT_EQ(r.status, 1) << describe(r);
    EXPECT_NE(r.err.find("ログファイルを開けません"), std::string::npos) << describe(r);
    EXPECT_NE(r.err.find("job.log"), std::string::npos) << describe(r);
    EXPECT_TRUE(pathExists(older));
    EXPECT_TRUE(pathExists(middle));
    EXPECT_TRUE(pathExists(tree / "a"));
}

TEST_F(UnattendedRunTest, FullLogGoesOnAndFailsTheRun) {
    writeDuplicateDocument(document, {tree.path()});
    // /dev/full opens, and every write to it fails as on a full disk.
    ASSERT_EQ(::symlink("/dev/full", log.c_str()), 0);
    const RunResult r = sandbox.run({"/AutoRun", "/D0", "job.qnrx"}, jobs.path());
    EXPECT_EQ(r.status, 1) << describe(r);
    EXPECT_NE(r.err.find("ログファイルに書き込めませんでした"), std::string::npos) << describe(r);
    // The run itself went on.
    EXPECT_FALSE(pathExists(older));
    EXPECT_FALSE(pathExists(middle));
    EXPECT_TRUE(pathExists(newest));
}

TEST_F(UnattendedRunTest, MissingDocumentEndsWithStatusTwo) {
    const RunResult r = sandbox.run({"/AutoRun", "/D0", "gone.qnrx"}, jobs.path());
    EXPECT_EQ(r.status, 2) << describe(r);
    EXPECT_NE(r.err.find("gone.qnrx"), std::string::npos) << describe(r);
}

// ---- the long options ----

// Lines of text split at LF.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

// Two more older copies whose names a report must carry: a line break and bytes that are
// not UTF-8. Without an action mode the run only searches, ticks and reports.
TEST_F(UnattendedRunTest, ReportsHoldEveryMatchWithItsTicksAndExactPaths) {
    const int64_t now = static_cast<int64_t>(::time(nullptr));
    const std::string broken = tree.createFile("a/line\nbreak.jpg", "same bytes", now - 4000);
    const std::string bytes = tree.createFile("c/\xff\xfe.jpg", "same bytes", now - 5000);
    writeDuplicateDocument(document, {tree.path()});
    const std::vector<std::string> matches = {older, newest, middle, broken, bytes};

    const RunResult json =
        sandbox.run({"/AutoRun", "--report=r.json", "--format=json", "job.qnrx"}, jobs.path());
    ASSERT_EQ(json.status, 0) << describe(json);
    const std::vector<std::string> objects = linesOf(readFile(jobs / "r.json"));
    ASSERT_EQ(objects.size(), matches.size()) << readFile(jobs / "r.json");
    for (const std::string& path : matches) {
        SCOPED_TRACE(path);
        // The one object naming the file, by its exact bytes where they are not UTF-8.
        const std::string bytesField = "\"path_bytes\":\"" + base64Encode(path) + "\"";
        std::string jsonPath = path;
        for (size_t at = 0; (at = jsonPath.find('\n', at)) != std::string::npos; at += 2)
            jsonPath.replace(at, 1, "\\n");
        const std::string pathField = "\"path\":\"" + jsonPath + "\"}";
        const auto names = [&](const std::string& line) {
            return path == bytes ? line.find(bytesField) != std::string::npos
                                 : line.ends_with(pathField);
        };
        ASSERT_EQ(std::count_if(objects.begin(), objects.end(), names), 1);
        const std::string& line = *std::find_if(objects.begin(), objects.end(), names);
        EXPECT_NE(line.find(path == newest ? "\"ticked\":false" : "\"ticked\":true"),
                  std::string::npos)
            << line;
        EXPECT_NE(line.find("\"size\":10,"), std::string::npos) << line;
        EXPECT_NE(line.find("\"group\":0,"), std::string::npos) << line;
    }

    // The CSV report, read back by the window's import: the same files, bytes and ticks.
    const RunResult csv = sandbox.run({"/AutoRun", "--report=r.csv", "job.qnrx"}, jobs.path());
    ASSERT_EQ(csv.status, 0) << describe(csv);
    const QXCsvImportResult read = importCsv(jobs / "r.csv", QXCsvEncoding::kUtf8);
    ASSERT_EQ(read.status, QXCsvImportResult::kOk);
    EXPECT_TRUE(read.duplicateSearch);
    std::vector<std::string> paths;
    for (const QXFileInfoPtr& file : read.records) {
        paths.push_back(file->nativePath());
        EXPECT_EQ(file->hasFlag(QXFileInfo::kCheck), file->nativePath() != newest)
            << file->nativePath();
    }
    std::vector<std::string> expected = matches;
    std::sort(paths.begin(), paths.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(paths, expected);
    // Nothing was acted on.
    for (const std::string& path : matches) EXPECT_TRUE(pathExists(path)) << path;
}

TEST_F(UnattendedRunTest, SummaryCountsTheRun) {
    writeDuplicateDocument(document, {tree.path()});
    const RunResult r = sandbox.run({"/AutoRun", "/D0", "job.qnrx"}, jobs.path());
    ASSERT_EQ(r.status, 0) << describe(r);
    EXPECT_EQ(r.out,
              "ファイル: 4\n一致: 3\nグループ: 1\nチェック: 2\n処理: 2\n失敗: 0\n"
              "削減した容量: 20 バイト (20 B)\n");
    // No progress line where standard error is no terminal.
    EXPECT_EQ(r.err.find('\r'), std::string::npos) << r.err;
    EXPECT_FALSE(pathExists(older));

    // A ticked file that cannot be deleted counts as failed; --report=- puts the report
    // on standard output and the summary on standard error.
    // A read-only file is refused by the delete, for any user.
    TempDir locked;
    const int64_t now = static_cast<int64_t>(::time(nullptr));
    const std::string a = locked.createFile("d/x.bin", "12345", now - 2000);
    const std::string b = locked.createFile("e/x.bin", "12345", now - 1000);
    ASSERT_EQ(::chmod(a.c_str(), 0444), 0);
    writeDuplicateDocument(document, {locked.path()});
    const RunResult failed =
        sandbox.run({"/AutoRun", "/D0", "--report=-", "job.qnrx"}, jobs.path());
    EXPECT_EQ(failed.status, 1) << describe(failed);
    EXPECT_TRUE(failed.out.starts_with("\"FileName\",") || failed.out.starts_with("FileName,"))
        << failed.out;
    EXPECT_NE(failed.err.find("チェック: 1\n処理: 0\n失敗: 1\n削減した容量: 0 バイト"),
              std::string::npos)
        << failed.err;
    EXPECT_TRUE(pathExists(a) && pathExists(b));

    // --quiet: nothing on standard output.
    const RunResult quiet = sandbox.run({"/AutoRun", "--quiet", "job.qnrx"}, jobs.path());
    EXPECT_EQ(quiet.status, 0) << describe(quiet);
    EXPECT_EQ(quiet.out, "");
}

TEST_F(UnattendedRunTest, BadLongOptionsStopBeforeAnythingIsDone) {
    writeDuplicateDocument(document, {tree.path()});
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"/AutoRun", "/D0", "--bogus", "job.qnrx"}, "不明なオプションです: --bogus"},
        {{"/AutoRun", "/D0", "--format=xml", "job.qnrx"}, "--format には csv か json"},
        {{"/AutoRun", "/D0", "--", "job.qnrx"}, "不明なオプションです: --"},
        {{"/D0", "--dry-run", "job.qnrx"}, "--dry-run は /AutoRun と一緒のときだけ使えます"},
        {{"/AutoRun", "/D0", "--report=no/such/folder/r.csv", "job.qnrx"},
         "報告のファイルを開けません: no/such/folder/r.csv"},
        {{"/AutoRun", "/D0", "--report=job.qnrx", "job.qnrx"}, "報告のファイルが設定ファイル"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const RunResult r = sandbox.run(c.args, jobs.path());
        EXPECT_EQ(r.status, 2) << describe(r);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(pathExists(older));
        EXPECT_TRUE(pathExists(middle));
        EXPECT_GT(readFile(document).size(), 0u);
    }
}

TEST_F(UnattendedRunTest, DryRunActsOnNothing) {
    writeDuplicateDocument(document, {tree.path()});
    const RunResult r = sandbox.run(
        {"/AutoRun", "/D0", "/R", "--dry-run", "--report=plan.csv", "job.qnrx"}, jobs.path());
    ASSERT_EQ(r.status, 0) << describe(r);
    EXPECT_TRUE(pathExists(older));
    EXPECT_TRUE(pathExists(middle));
    EXPECT_TRUE(pathExists(tree / "a"));
    EXPECT_NE(r.out.find("チェック: 2\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("削減できる容量: "), std::string::npos) << r.out;
    EXPECT_EQ(countOf(readFile(jobs / "plan.csv"), "\r\n"), 4u);  // the header and 3 matches
    EXPECT_NE(readFile(log).find("--dry-run"), std::string::npos);

    // Without a mode there is nothing to plan, and the run says so.
    const RunResult none = sandbox.run({"/AutoRun", "--dry-run", "job.qnrx"}, jobs.path());
    EXPECT_EQ(none.status, 0) << describe(none);
    EXPECT_NE(none.err.find("計画するものはありません"), std::string::npos) << none.err;
}

TEST_F(UnattendedRunTest, VersionAndHelpNeedNoDisplay) {
    const RunResult version = sandbox.run({"--version"}, jobs.path());
    EXPECT_EQ(version.status, 0) << describe(version);
    EXPECT_TRUE(std::regex_match(version.out, std::regex("quenrix \\d+\\.\\d+\\.\\d+\n")))
        << version.out;
    const RunResult help = sandbox.run({"--help"}, jobs.path());
    EXPECT_EQ(help.status, 0) << describe(help);
    EXPECT_NE(help.out.find("--dry-run --report=plan.csv"), std::string::npos) << help.out;
}

// The executable alone, without its modules: a run without a display needs nothing beside
// it, while one that needs a window says that its module is missing and does nothing.
TEST_F(UnattendedRunTest, WithoutTheWindowModuleOnlyTheRunWithoutADisplayWorks) {
    writeDuplicateDocument(document, {tree.path()});
    TempDir alone;
    sandbox.binary = alone / "quenrix";
    std::filesystem::copy_file(QUENRIX_BINARY, sandbox.binary);

    const RunResult window = sandbox.run({"/AutoRun", "/D0", "job.qnrx"}, jobs.path(), kRunTimeout,
                                         {"QT_QPA_PLATFORM=offscreen"});
    EXPECT_EQ(window.status, 2) << describe(window);
    EXPECT_NE(window.err.find("libquenrixwindow.so"), std::string::npos) << window.err;
    EXPECT_TRUE(pathExists(older));

    const RunResult r = sandbox.run({"/AutoRun", "/D0", "job.qnrx"}, jobs.path());
    EXPECT_EQ(r.status, 0) << describe(r);
    EXPECT_FALSE(pathExists(older));
    EXPECT_TRUE(pathExists(newest));
}

// Qt warns when XDG_RUNTIME_DIR is not set and when the offscreen platform cannot do
// what a window asks; an unattended run sends that to its log, not to the terminal. The
// run without a display has no Qt at all, and prints nothing either.
TEST_F(UnattendedRunTest, QtWarningsStayOffTheTerminal) {
    writeDuplicateDocument(document, {tree.path()});
    for (const char* platform : {"QT_QPA_PLATFORM=offscreen", "QT_QPA_PLATFORM"}) {
        SCOPED_TRACE(platform);
        const RunResult r = sandbox.run({"/AutoRun", "/D0", "job.qnrx"}, jobs.path(), kRunTimeout,
                                        {"XDG_RUNTIME_DIR", platform});
        ASSERT_EQ(r.status, 0) << describe(r);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out.find("Qt"), std::string::npos) << r.out;
        const std::string logs = readFile(sandbox.userLog()) + readFile(log);
        EXPECT_EQ(logs.find("Qt: ") != std::string::npos, std::strchr(platform, '=') != nullptr)
            << logs;
        ::unlink(log.c_str());
        ::unlink(sandbox.userLog().c_str());
    }
}

// ---- plan, journal and undo ----

TEST_F(UnattendedRunTest, DryRunChangesNothingAndNamesWhatTheRealRunDeletes) {
    writeDuplicateDocument(document, {tree.path()});
    const RunResult plan =
        sandbox.run({"/AutoRun", "/D0", "/R", "--dry-run", "job.qnrx"}, jobs.path());
    ASSERT_EQ(plan.status, 0) << describe(plan);
    for (const std::string& path : {older, middle, newest, single}) EXPECT_TRUE(pathExists(path));
    EXPECT_TRUE(pathExists(tree / "a"));
    EXPECT_TRUE(journalFiles(sandbox).empty());
    std::vector<std::string> planned;
    for (const std::string& line : linesOf(plan.out)) {
        if (!line.starts_with("削除\t")) continue;
        const size_t kept = line.find("\t残す: ");
        ASSERT_NE(kept, std::string::npos) << line;
        EXPECT_EQ(line.substr(kept + std::strlen("\t残す: ")), newest) << line;
        planned.push_back(line.substr(std::strlen("削除\t"), kept - std::strlen("削除\t")));
    }
    std::sort(planned.begin(), planned.end());
    EXPECT_EQ(planned, (std::vector<std::string>{older, middle})) << plan.out;
    EXPECT_NE(readFile(log).find("試し実行"), std::string::npos) << readFile(log);

    const RunResult real = sandbox.run({"/AutoRun", "/D0", "job.qnrx"}, jobs.path());
    ASSERT_EQ(real.status, 0) << describe(real);
    for (const std::string& path : {older, middle, newest, single}) {
        const bool wasPlanned = std::find(planned.begin(), planned.end(), path) != planned.end();
        EXPECT_EQ(pathExists(path), !wasPlanned) << path;
    }

    // A file the delete would refuse is named as such, not planned.
    ASSERT_EQ(::chmod(newest.c_str(), 0444), 0);
    tree.createFile("b/another copy.jpg", "same bytes");  // the newest now: it stays
    const RunResult refused =
        sandbox.run({"/AutoRun", "/D0", "--dry-run", "job.qnrx"}, jobs.path());
    EXPECT_EQ(refused.status, 0) << describe(refused);
    EXPECT_NE(refused.err.find("読み取り専用のため削除できないファイル: " + newest),
              std::string::npos)
        << describe(refused);
    EXPECT_EQ(refused.out.find(newest), std::string::npos) << refused.out;

    // Without a mode the dry run plans nothing and says so.
    const RunResult none = sandbox.run({"/AutoRun", "--dry-run", "job.qnrx"}, jobs.path());
    EXPECT_EQ(none.status, 0) << describe(none);
    EXPECT_NE(none.err.find("計画するものはありません"), std::string::npos) << describe(none);
}

TEST_F(UnattendedRunTest, UndoPutsTrashedFilesBackAndNeverReplaces) {
    writeDuplicateDocument(document, {tree.path()});
    const RunResult r = sandbox.run({"/AutoRun", "/D1", "job.qnrx"}, jobs.path());
    ASSERT_EQ(r.status, 0) << describe(r);
    ASSERT_FALSE(pathExists(older));
    ASSERT_FALSE(pathExists(middle));
    ASSERT_EQ(journalFiles(sandbox).size(), 1u);

    // A file took one of the names meanwhile: it stays, the other file comes back.
    tree.createFile("a/photo.jpg", "a new photo");
    const RunResult first = sandbox.run({"--undo"}, jobs.path());
    EXPECT_EQ(first.status, 1) << describe(first);
    EXPECT_EQ(readFile(older), "a new photo");
    EXPECT_EQ(readFile(middle), "same bytes");
    EXPECT_NE(first.out.find("元に戻しました: " + middle), std::string::npos) << first.out;
    EXPECT_NE(first.out.find("戻しませんでした: " + older), std::string::npos) << first.out;

    ASSERT_EQ(::unlink(older.c_str()), 0);
    const RunResult second = sandbox.run({"--undo"}, jobs.path());
    EXPECT_EQ(second.status, 0) << describe(second);
    EXPECT_EQ(readFile(older), "same bytes");
    EXPECT_NE(second.out.find("1 個のファイルを元に戻しました。"), std::string::npos) << second.out;

    const RunResult list = sandbox.run({"--list-runs"}, jobs.path());
    EXPECT_EQ(list.status, 0) << describe(list);
    ASSERT_EQ(linesOf(list.out).size(), 1u) << list.out;
    EXPECT_NE(list.out.find("完了 2"), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("元に戻した 2"), std::string::npos) << list.out;

    const RunResult missing = sandbox.run({"--undo=20000101-000000-000"}, jobs.path());
    EXPECT_EQ(missing.status, 2) << describe(missing);
    EXPECT_NE(missing.err.find("見つかりません"), std::string::npos) << describe(missing);
}

// No action without its journal: a journal folder that cannot be made stops the run after
// the search, before any file is touched.
TEST_F(UnattendedRunTest, JournalFolderThatCannotBeMadeStopsTheAction) {
    writeDuplicateDocument(document, {tree.path()});
    const std::string blocker = sandbox.home() + "/state-is-a-file";
    ASSERT_EQ(::close(::open(blocker.c_str(), O_WRONLY | O_CREAT, 0600)), 0);
    const RunResult r = sandbox.run({"/AutoRun", "/D0", "job.qnrx"}, jobs.path(), kRunTimeout,
                                    {"XDG_STATE_HOME=" + blocker});
    EXPECT_EQ(r.status, 1) << describe(r);
    for (const std::string& path : {older, middle, newest, single}) EXPECT_TRUE(pathExists(path));
    EXPECT_NE(r.err.find("処理の記録のフォルダを作成できないため、処理を行いません"),
              std::string::npos)
        << describe(r);
    EXPECT_EQ(readFile(log).find("を削除しました"), std::string::npos) << readFile(log);
}

// A run killed mid-way leaves a journal that tells which files went: every file with its
// outcome "done" is gone, every file the journal does not name is still there, and at
// most the one in hand has an intent without an outcome.
TEST_F(UnattendedRunTest, JournalOfAKilledRunSaysWhatWasDone) {
    constexpr int kFiles = 1500;
    for (int i = 0; i < kFiles; ++i) {
        tree.createFile("many/copy" + std::to_string(i) + ".dat", "the same content");
    }
    writeDuplicateDocument(document, {tree / "many"});
    const RunResult r = sandbox.run(
        {"/AutoRun", "/D0", "job.qnrx"}, jobs.path(), kRunTimeout, {},
        [&] {
            const std::vector<std::string> files = journalFiles(sandbox);
            return !files.empty() && countOf(readFile(files[0]), "\"done\"") >= 20;
        },
        std::chrono::milliseconds(0));
    ASSERT_TRUE(r.timedOut) << "the run ended before it was killed: " << describe(r);

    const std::vector<std::string> files = journalFiles(sandbox);
    ASSERT_EQ(files.size(), 1u);
    QXJournalRun run;
    ASSERT_TRUE(readJournal(files[0], &run));
    EXPECT_EQ(run.mode, 1);
    size_t done = 0, unknown = 0;
    std::vector<std::string> named;
    for (const QXJournalEntry& entry : run.entries) {
        named.push_back(entry.path);
        if (entry.state == QXJournalEntry::kDone) {
            ++done;
            EXPECT_FALSE(pathExists(entry.path)) << entry.path;
        } else if (entry.state == QXJournalEntry::kIntent) {
            ++unknown;
        }
    }
    EXPECT_GE(done, 20u);
    EXPECT_LT(done, size_t(kFiles - 1));
    EXPECT_LE(unknown, 1u);
    for (int i = 0; i < kFiles; ++i) {
        const std::string path = tree / ("many/copy" + std::to_string(i) + ".dat");
        if (std::find(named.begin(), named.end(), path) == named.end()) {
            EXPECT_TRUE(pathExists(path)) << path;
        }
    }
    const RunResult list = sandbox.run({"--list-runs"}, jobs.path());
    EXPECT_NE(list.out.find("完了 " + std::to_string(done)), std::string::npos) << list.out;
}

// /D7 with a reference folder: every copy in the tree becomes a hard link to the file
// of the reference folder, which nothing touches (its empty folder survives /R); the dry
// run names the link of each; undo says links stay; a group by name is refused.
TEST_F(UnattendedRunTest, HardLinksToTheReferenceFolderWhichIsNeverTouched) {
    TempDir originals;
    const std::string original = originals.createFile("photo.jpg", "same bytes", 1000000000);
    originals.createDir("empty");
    writeDuplicateDocument(document, {tree.path(), originals.path()},
                           QXCheckDuplicateRule::kDuplicates, QXCheckDuplicateRule::kExact,
                           {originals.path()});
    struct stat before {};
    ASSERT_EQ(::stat(original.c_str(), &before), 0);

    const RunResult plan = sandbox.run({"/AutoRun", "/D7", "--dry-run", "job.qnrx"}, jobs.path());
    ASSERT_EQ(plan.status, 0) << describe(plan);
    for (const std::string& copy : {older, middle, newest}) {
        EXPECT_NE(plan.out.find("ハードリンクに置き換え\t" + copy + "\tリンク先: " + original),
                  std::string::npos)
            << plan.out;
    }
    EXPECT_EQ(plan.out.find("\t" + original + "\t"), std::string::npos) << plan.out;

    const RunResult r = sandbox.run({"/AutoRun", "/D7", "/R", "job.qnrx"}, jobs.path());
    ASSERT_EQ(r.status, 0) << describe(r);
    struct stat after {};
    ASSERT_EQ(::stat(original.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_nlink, 4u);
    for (const std::string& copy : {older, middle, newest}) {
        struct stat st {};
        ASSERT_EQ(::lstat(copy.c_str(), &st), 0) << copy;
        EXPECT_EQ(st.st_ino, before.st_ino) << copy;
        EXPECT_EQ(readFile(copy), "same bytes");
    }
    EXPECT_EQ(readFile(single), "other bytes");
    EXPECT_TRUE(pathExists(originals / "empty"));
    EXPECT_EQ(countOf(readFile(log), "をハードリンクに置き換えました"), 3u) << readFile(log);

    const RunResult undo = sandbox.run({"--undo"}, jobs.path());
    EXPECT_NE(undo.out.find("3 個のファイルはリンクに置き換えたもので、元に戻すことはできません"),
              std::string::npos)
        << describe(undo);

    // Groups by name are no proof of content: each file is refused and stays.
    TempDir named;
    const std::string a = named.createFile("x/same.txt", "first");
    const std::string b = named.createFile("y/same.txt", "second");
    writeDuplicateDocument(document, {named.path()}, QXCheckDuplicateRule::kDuplicates,
                           QXCheckDuplicateRule::kName);
    const RunResult refused = sandbox.run({"/AutoRun", "/D7", "job.qnrx"}, jobs.path());
    EXPECT_EQ(refused.status, 1) << describe(refused);
    EXPECT_EQ(readFile(a), "first");
    EXPECT_EQ(readFile(b), "second");
    EXPECT_NE(readFile(log).find("内容で比較した重複のグループのファイルではない"),
              std::string::npos)
        << readFile(log);
}

}  // namespace
}  // namespace quenrix
