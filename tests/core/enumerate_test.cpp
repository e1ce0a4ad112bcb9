// The enumeration of a search: which entries become records, which folders are entered,
// and what the log says about it.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "core/QXHandleThread.h"
#include "core/QXLog.h"
#include "support/LogCapture.h"
#include "support/Recorders.h"
#include "support/TempDir.h"
#include "tovy/TovUtf8.h"

namespace quenrix {
namespace {

using test::RecordingSink;
using test::ScriptedPrompt;
using test::TempDir;

using test::LogCapture;

// Switches that a test sets by designated initializer; the defaults search subfolders, leave
// hidden and system entries out and ignore nothing.
struct Options {
    bool subfolders = true;
    bool hidden = false;
    bool system = false;
    std::vector<std::wstring> ignore;
};

// Each test gets a fresh temporary folder, a sink that records status lines, rule lines and the
// finished count, and a prompt that records its boxes instead of waiting; every enumerate() call
// within a test reuses the same sink and prompt.
class EnumerateTest : public testing::Test {
protected:
    // Runs the enumeration over the targets; returns the record paths relative to the
    // temporary folder, sorted.
    std::vector<std::string> enumerate(const std::vector<std::string>& targets,
                                       const Options& o = {}, bool* ok = nullptr,
                                       const std::vector<std::string>& protectedDirs = {}) {
        // A target that fails to parse is reported as a test failure and left out, not pushed as
        // null, so the walk still runs over the rest.
        QXSearchParams params;
        for (const auto& t : targets) {
            auto target = QXTarget::fromPath(t);
            EXPECT_TRUE(target) << t;
            if (target) params.targets.push_back(target);
        }
        params.includeSubfolders = o.subfolders;
        params.includeHidden = o.hidden;
        params.includeSystem = o.system;
        params.ignoreList = o.ignore;
        QXHandleThread worker(std::move(params), sink, &prompt);
        // Every call sets the protected folders before buildFileList, even when the list is empty.
        worker.setProtectedFolders(platform::ProtectedFolders::of(protectedDirs));
        bool built = worker.buildFileList();
        if (ok) *ok = built;
        std::vector<std::string> paths;
        // Every record from the build must carry exactly the matched flag; cutting off the
        // temporary folder's length turns dir/t/a.txt into /t/a.txt.
        for (const auto& f : worker.fileList()) {
            EXPECT_EQ(f->flags(), QXFileInfo::kMatched);
            paths.push_back(f->nativePath().substr(dir.path().size()));
        }
        // Sorting hides the order the walk produced, so tests that use this helper check which
        // records appear, not their order.
        std::sort(paths.begin(), paths.end());
        return paths;
    }

    TempDir dir;
    RecordingSink sink;
    ScriptedPrompt prompt;
};

using Paths = std::vector<std::string>;

// Runs `check` as an ordinary user: directly, or when the tests run as root (who reads
// every folder) in a child process that has given up root. Returns check's result.
template <class Check>
int asUnprivilegedUser(const TempDir& dir, Check check) {
    // As root, permission bits deny nothing, so the check runs in a forked child that drops to an
    // unprivileged group and user; only its exit code comes back, which is why the checks return
    // numbers instead of relying on EXPECT inside the lambda.
    if (geteuid() != 0) return check();
    // The folder is opened to everyone so the unprivileged child can reach it; the helper's own
    // codes 20 and 30 to 32 stay apart from the checks' 10 to 13, so a failure shows which step
    // broke.
    if (chmod(dir.path().c_str(), 0777) != 0) return 30;
    pid_t pid = fork();
    if (pid < 0) return 31;
    if (pid == 0) {
        // The group is dropped before the user, because once the user id is given up the process
        // may no longer change its group.
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(20);
        // _exit runs no destructors or atexit handlers, so the child does none of the cleanup that
        // belongs to the parent.
        _exit(check());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by a signal yields 32, never 0, so the test fails.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 32;
}

TEST_F(EnumerateTest, WalksSubfoldersDepthFirstWithOptions) {
    // Three levels: a file in the target, one in sub, one in sub/deeper.
    dir.createFile("t/a.txt", "1");
    dir.createFile("t/sub/b.txt", "22");
    dir.createFile("t/sub/deeper/c.txt");
    EXPECT_EQ(enumerate({dir / "t"}), (Paths{"/t/a.txt", "/t/sub/b.txt", "/t/sub/deeper/c.txt"}));
    // Without subfolders only the target's direct files become records.
    EXPECT_EQ(enumerate({dir / "t"}, {.subfolders = false}), (Paths{"/t/a.txt"}));
}

TEST_F(EnumerateTest, RecordCarriesItsStatAndTargetIndex) {
    // The third argument sets the modification time in seconds.
    std::string file = dir.createFile("t/a.txt", "12345", 1600000000);
    dir.createFile("u/b.txt");
    QXSearchParams params;
    params.targets = {QXTarget::fromPath(dir / "t"), QXTarget::fromPath(dir / "u")};
    // A null prompt is accepted; this build shows no box.
    QXHandleThread worker(std::move(params), sink, nullptr);
    worker.setProtectedFolders({});
    ASSERT_TRUE(worker.buildFileList());
    ASSERT_EQ(worker.fileList().size(), 2u);
    const QXFileInfo& a = *worker.fileList()[0];
    EXPECT_EQ(a.nativePath(), file);
    EXPECT_EQ(a.fileName(), L"a.txt");
    EXPECT_EQ(a.size(), 5u);
    // The write time is kept in nanoseconds: 1600000000 s × 10^9.
    EXPECT_EQ(a.stat().writeNs, 1600000000LL * 1000000000LL);
    // targetIndex is the target's position in params.targets: 0 for t, 1 for u.
    EXPECT_EQ(a.targetIndex, 0);
    EXPECT_EQ(worker.fileList()[1]->targetIndex, 1);
}

TEST_F(EnumerateTest, HiddenAndSystemEntriesFollowTheOptions) {
    dir.createFile("t/.hidden.txt");
    dir.createFile("t/sub/.h2");
    dir.createFile("t/.git/config");
    dir.createFile("t/sub/.cache/data.bin");
    dir.createFile("t/plain.txt");
    // A FIFO is neither file nor folder; it is recorded only when system entries are included.
    ASSERT_EQ(mkfifo((dir / "t/sub/pipe").c_str(), 0600), 0);
    // By default every dot-name, file or folder, at any depth, is left out along with the FIFO.
    EXPECT_EQ(enumerate({dir / "t"}), (Paths{"/t/plain.txt"}));
    EXPECT_EQ(enumerate({dir / "t"}, {.hidden = true}),
              (Paths{"/t/.git/config", "/t/.hidden.txt", "/t/plain.txt", "/t/sub/.cache/data.bin",
                     "/t/sub/.h2"}));
    // Turning on system entries adds the FIFO but none of the dot-names, so the two options act
    // independently.
    EXPECT_EQ(enumerate({dir / "t"}, {.system = true}), (Paths{"/t/plain.txt", "/t/sub/pipe"}));
}

TEST_F(EnumerateTest, SymbolicLinksAreNeverFollowedNorRecorded) {
    dir.createFile("t/real/a.txt");
    dir.createFile("elsewhere/secret.txt");
    ASSERT_EQ(symlink((dir / "t/real").c_str(), (dir / "t/linkdir").c_str()), 0);
    ASSERT_EQ(symlink((dir / "t/real/a.txt").c_str(), (dir / "t/linkfile").c_str()), 0);
    // This link leads outside the target; were it followed, elsewhere/secret.txt would appear.
    ASSERT_EQ(symlink((dir / "elsewhere").c_str(), (dir / "t/real/out").c_str()), 0);
    // Even with hidden and system entries included, none of the three links becomes a record or is
    // entered.
    EXPECT_EQ(enumerate({dir / "t"}, {.hidden = true, .system = true}), (Paths{"/t/real/a.txt"}));
}

TEST_F(EnumerateTest, RepeatedAndOverlappingTargetsNeverYieldTwoRecords) {
    dir.createFile("t/a.txt");
    dir.createFile("t/sub/b.txt");
    const Paths once = {"/t/a.txt", "/t/sub/b.txt"};
    // Duplicates, a parent with its child in either order, and spellings with a trailing slash or
    // ".." each give every file once.
    EXPECT_EQ(enumerate({dir / "t", dir / "t"}), once);
    EXPECT_EQ(enumerate({dir / "t", dir / "t/sub"}), once);
    EXPECT_EQ(enumerate({dir / "t/sub", dir / "t"}), once);
    EXPECT_EQ(enumerate({dir / "t/", dir / "t/sub/../"}), once);
    // A linked target names the same folder.
    ASSERT_EQ(symlink((dir / "t").c_str(), (dir / "alias").c_str()), 0);
    bool ok = false;
    // Through the link the second target names the same folder, so nothing is added and the build
    // still succeeds.
    EXPECT_EQ(enumerate({dir / "t", dir / "alias"}, {}, &ok), once);
    EXPECT_TRUE(ok);
    // A linked target given alone is searched, and its records keep the link's spelling of the
    // path.
    EXPECT_EQ(enumerate({dir / "alias"}, {}, &ok), (Paths{"/alias/a.txt", "/alias/sub/b.txt"}));
    EXPECT_TRUE(ok);
}

TEST_F(EnumerateTest, IgnoreListAppliesToTheTargetsDirectSubfoldersOnly) {
    dir.createFile("t/Skip/a.txt");
    dir.createFile("t/keep/skip/b.txt");
    dir.createFile("t/keep/c.txt");
    dir.createFile("t/Skip2/d.txt");
    // Patterns match the lower-cased full path without regard to case.
    Options o{.ignore = {L"*/SKIP*"}};
    EXPECT_EQ(enumerate({dir / "t"}, o), (Paths{"/t/keep/c.txt", "/t/keep/skip/b.txt"}));
    // The entry holds two patterns split by ';'; the space after it does not stop *skip2 from
    // matching, so only Skip2 is left out.
    Options alternatives{.ignore = {L"*/nothing; *skip2"}};
    EXPECT_EQ(enumerate({dir / "t"}, alternatives),
              (Paths{"/t/Skip/a.txt", "/t/keep/c.txt", "/t/keep/skip/b.txt"}));
}

TEST_F(EnumerateTest, ProtectedFoldersAreNotEnteredButAProtectedTargetIsSearched) {
    dir.createFile("t/a.txt");
    dir.createFile("t/sys/inside.txt");
    dir.createFile("t/deep/sys2/x.txt");
    LogCapture log(dir);
    // The second path ends in '/' yet still matches t/deep/sys2.
    const std::vector<std::string> prot = {dir / "t/sys", dir / "t/deep/sys2/"};
    bool ok = false;
    EXPECT_EQ(enumerate({dir / "t"}, {}, &ok, prot), (Paths{"/t/a.txt"}));
    EXPECT_TRUE(ok);
    auto messages = log.messages();
    // One such line per protected folder passed over: two here.
    EXPECT_EQ(std::count(messages.begin(), messages.end(), L"Safe."), 2);
    // A protected folder given as the target itself is searched.
    EXPECT_EQ(enumerate({dir / "t/sys"}, {}, &ok, prot), (Paths{"/t/sys/inside.txt"}));
}

TEST_F(EnumerateTest, LogsTheWalkWithIndentedEnumLines) {
    dir.createFile("t/sub/deeper/c.txt");
    LogCapture log(dir);
    enumerate({dir / "t"});
    std::wstring t = tovy::fromUtf8(dir / "t");
    // Entering a folder logs ENUM with two more spaces of indent per level; on leaving, '*' takes
    // the place of the first indent space; the target path opens and closes the walk.
    std::vector<std::wstring> expected = {
        L"ファイルリストを構築します...",
        t,
        L"ENUM: '" + t + L"/sub'",
        L"ENUM:   '" + t + L"/sub/deeper'",
        L"ENUM:*  '" + t + L"/sub/deeper'",
        L"ENUM:*'" + t + L"/sub'",
        t,
        L"ファイルリストを作成しました。",
    };
    auto messages = log.messages();
    // Blank log lines are dropped so only content is compared.
    messages.erase(std::remove(messages.begin(), messages.end(), L""), messages.end());
    EXPECT_EQ(messages, expected);
    // The sink gets one status line for the build and one rule line naming the target.
    EXPECT_EQ(sink.statusLines, (std::vector<std::wstring>{L"ファイルリストを構築しています"}));
    EXPECT_EQ(sink.ruleLines, (std::vector<std::wstring>{t}));
}

TEST_F(EnumerateTest, NameInLegacyEncodingIsFoundAndReachedByItsBytes) {
    const std::string sjis = "\x8E\xCA\x90\x5E.jpg";  // 写真.jpg in Shift_JIS
    std::string file = dir.createFile("t/" + sjis, "data");
    auto paths = enumerate({dir / "t"});
    ASSERT_EQ(paths, (Paths{"/t/" + sjis}));

    QXSearchParams params;
    params.targets = {QXTarget::fromPath(dir / "t")};
    QXHandleThread worker(std::move(params), sink, nullptr);
    worker.setProtectedFolders({});
    ASSERT_TRUE(worker.buildFileList());
    const QXFileInfo& rec = *worker.fileList().at(0);
    std::wstring shown = rec.fileName();
    ASSERT_FALSE(shown.empty());
    EXPECT_TRUE(tovy::isEscapedByte(shown[0]));  // 0x8E is no UTF-8 lead byte
    EXPECT_TRUE(shown.ends_with(L".jpg"));
    // fullPath turns the escaped character back into its original byte, so the path matches the
    // file on disk and fromPath can stat it.
    EXPECT_EQ(tovy::toUtf8(rec.fullPath()), file);
    EXPECT_TRUE(QXFileInfo::fromPath(tovy::toUtf8(rec.fullPath())));
}

TEST_F(EnumerateTest, DeniedTargetListingFailsTheWholeBuild) {
    dir.createFile("t/a.txt");
    dir.createFile("denied/b.txt");
    std::string denied = dir / "denied";
    // Mode 0 denies listing, which only holds for an unprivileged user, hence asUnprivilegedUser
    // below.
    ASSERT_EQ(chmod(denied.c_str(), 0), 0);
    auto attempt = [&]() -> int {
        LogCapture log(dir);
        bool ok = true;
        auto paths = enumerate({dir / "t", denied}, {}, &ok);
        // Although t/a.txt is still recorded, a target that cannot be listed makes buildFileList
        // return false.
        if (ok) return 10;
        if (paths != Paths{"/t/a.txt"}) return 11;
        if (!log.has(L"ファイルの列挙に失敗しました。")) return 12;
        if (!log.has(L"file[tool\\QXToolHandleThread] line[448] HRESULT[80070005]")) return 13;
        return 0;
    };
    EXPECT_EQ(asUnprivilegedUser(dir, attempt), 0);
}

TEST_F(EnumerateTest, UnreadableSubfolderIsSkippedWithItsErrorLine) {
    dir.createFile("t/a.txt");
    dir.createFile("t/closed/b.txt");
    ASSERT_EQ(chmod((dir / "t/closed").c_str(), 0), 0);
    EXPECT_EQ(asUnprivilegedUser(dir,
                                 [&]() -> int {
                                     LogCapture log(dir);
                                     bool ok = false;
                                     // A closed subfolder, unlike a closed target, is passed over:
                                     // its sibling is recorded and the build still succeeds.
                                     if (enumerate({dir / "t"}, {}, &ok) != Paths{"/t/a.txt"})
                                         return 10;
                                     if (!ok) return 11;
                                     if (!log.has(L"Permission denied "
                                                  L"(tool\\QXToolHandleThread,266)"))
                                         return 12;
                                     return 0;
                                 }),
              0);
}

// A target that can be listed but not searched (read without execute permission): its
// entries cannot be examined, and each says so with the target-level line.
TEST_F(EnumerateTest, UnexaminableTargetEntryIsLoggedAndLeftOut) {
    dir.createFile("t/a.txt");
    ASSERT_EQ(chmod((dir / "t").c_str(), 0444), 0);
    EXPECT_EQ(asUnprivilegedUser(dir,
                                 [&]() -> int {
                                     LogCapture log(dir);
                                     bool ok = false;
                                     // The file's name can be read but the file cannot be
                                     // examined, so it gets no record while the build still
                                     // succeeds.
                                     if (!enumerate({dir / "t"}, {}, &ok).empty()) return 10;
                                     if (!ok) return 11;
                                     if (!log.has(L"Permission denied "
                                                  L"(tool\\QXToolHandleThread,546)"))
                                         return 12;
                                     return 0;
                                 }),
              0);
    // Execute permission is given back so that the folder's contents can be deleted again when the
    // test ends.
    chmod((dir / "t").c_str(), 0755);
}

// A worker whose record allocation fails for one name.
class StarvedWorker : public QXHandleThread {
public:
    using QXHandleThread::QXHandleThread;

protected:
    QXFileInfoPtr newRecord(const QXFolderRef& folder, std::string_view name,
                            const platform::FileStat& st) override {
        // A null record is what the worker gets back for this name; every other name goes through
        // the base class.
        if (name == "starved.txt") return nullptr;
        return QXHandleThread::newRecord(folder, name, st);
    }
};

TEST_F(EnumerateTest, OutOfMemoryForOneRecordSkipsItAndGoesOn) {
    dir.createFile("t/starved.txt");
    dir.createFile("t/sub/starved.txt");
    dir.createFile("t/sub/ok.txt");
    LogCapture log(dir);
    QXSearchParams params;
    params.targets = {QXTarget::fromPath(dir / "t")};
    params.includeSubfolders = true;
    StarvedWorker worker(std::move(params), sink, &prompt);
    worker.setProtectedFolders({});
    ASSERT_TRUE(worker.buildFileList());
    // Both starved.txt files are skipped and only sub/ok.txt is recorded, while the build still
    // succeeds.
    ASSERT_EQ(worker.fileList().size(), 1u);
    EXPECT_EQ(worker.fileList()[0]->fileName(), L"ok.txt");
    auto messages = log.messages();
    // Each skipped record writes one out-of-memory line, so two.
    EXPECT_EQ(std::count(messages.begin(), messages.end(),
                         L"QXHandleThread : EnumFiles : Out of memory."),
              2);
    // Only the walk below the target shows the box.
    ASSERT_EQ(prompt.boxes.size(), 1u);
    // The box names the folder being walked, t/sub, not the target.
    EXPECT_EQ(prompt.boxes[0].text, L"Quenrix Error : QXHandleThread.EnumFiles(" +
                                        tovy::fromUtf8(dir / "t/sub") + L") : Out of memory.");
}

TEST_F(EnumerateTest, CancelStopsTheBuildAndTheRunLogsIt) {
    for (int i = 0; i < 600; ++i) dir.createFile("t/f" + std::to_string(i));
    dir.createFile("u/x.txt");
    LogCapture log(dir);
    QXSearchParams params;
    params.targets = {QXTarget::fromPath(dir / "t"), QXTarget::fromPath(dir / "u")};
    // A rule is given so that a completed run would log its rule step; that line's absence shows
    // the run stopped first.
    params.rules = {std::make_shared<test::TestRule>()};
    QXHandleThread worker(std::move(params), sink, nullptr);
    worker.setProtectedFolders({});
    // Cancelling before start means the run sees the request from the outset; with 600 files in t
    // the list cannot be complete.
    worker.cancel();
    ASSERT_TRUE(worker.start());
    worker.wait();
    EXPECT_TRUE(worker.matchList().empty());
    EXPECT_LT(worker.fileList().size(), 600u);
    auto messages = log.messages();
    ASSERT_GE(messages.size(), 3u);
    EXPECT_EQ(messages.front(), L"検索を開始します");
    EXPECT_TRUE(log.has(L"中断しました。"));
    EXPECT_FALSE(log.has(L"ルールを適用しました"));
    // Even a cancelled run logs its closing line and reports finished to the sink exactly once.
    EXPECT_EQ(messages.back(), L"検索を終了します");
    EXPECT_EQ(sink.finishedCount, 1);
}

}  // namespace
}  // namespace quenrix
