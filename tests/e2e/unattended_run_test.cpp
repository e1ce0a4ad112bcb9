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
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "core/QXTarget.h"
#include "doc/CQuenrixDoc.h"
#include "doc/QXAppSettings.h"
#include "rule/QXCheckDuplicateRule.h"
#include "support/TempDir.h"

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

    const std::string& home() const { return m_home.path(); }
    std::string dataHome() const { return home() + "/.local/share"; }
    std::string configHome() const { return home() + "/.config"; }
    std::string userLog() const { return dataHome() + "/Talvor software/Quenrixx/Quenrix.log"; }
    // An empty settings file where a first run would make it: a window run then opens
    // its main window instead of the first-run dialog.
    void createSettings() const { m_home.createFile(".config/Talvor/Quenrix/Quenrix.ini"); }

    // The environment of a run: this process's without any display, then the sandbox's
    // HOME and XDG folders and `extra` ("NAME=value").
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
        for (const std::string& e : extra) env.push_back(e);
        return env;
    }

    // Runs quenrix with `args` in `cwd`; kills it (its whole process group) when it is
    // still running after `timeout`, or kGrace after `until` first returned true.
    RunResult run(const std::vector<std::string>& args, const std::string& cwd,
                  std::chrono::milliseconds timeout = kRunTimeout,
                  const std::vector<std::string>& extraEnv = {},
                  const std::function<bool()>& until = {}) const {
        const std::string outPath = home() + "/run.out";
        const std::string errPath = home() + "/run.err";
        std::vector<std::string> argStore{QUENRIX_BINARY};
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
                deadline = std::min(deadline, std::chrono::steady_clock::now() + kGrace);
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
// included.
void writeDuplicateDocument(const std::string& path, const std::vector<std::string>& targets,
                            int32_t ruleTarget = QXCheckDuplicateRule::kDuplicates,
                            int32_t algorithm = QXCheckDuplicateRule::kExact) {
    CQuenrixDoc doc;
    for (const std::string& folder : targets) {
        QXTargetPtr target = QXTarget::fromPath(folder);
        ASSERT_TRUE(target) << folder;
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
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        jobs.createFile("job.qnrx", c.bytes);
        ::unlink(log.c_str());
        const RunResult r = sandbox.run({"/AutoRun", "/D0", "/R", "job.qnrx"}, jobs.path());
        EXPECT_EQ(r.status, 2) << describe(r);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << describe(r);
        EXPECT_NE(r.err.find("job.qnrx"), std::string::npos) << describe(r);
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

}  // namespace
}  // namespace quenrix
