// The journal of action runs and undo from it: the line of intent is on the disk before
// the file is touched, the outcome says where the file went, paths of any bytes come back
// exactly, and undo puts trashed and moved files back byte for byte without ever
// replacing a file that took the name meanwhile.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/QXFileInfo.h"
#include "core/QXLog.h"
#include "core/QXTarget.h"
#include "platform/FileOps.h"
#include "platform/Trash.h"
#include "support/Recorders.h"
#include "support/TempDir.h"
#include "tool/QXActionModes.h"
#include "tool/QXDeleteRun.h"
#include "tool/QXDeleteThreadInterface.h"
#include "tool/QXJournal.h"
#include "tool/QXUndo.h"

namespace quenrix {
namespace {

using test::pathExists;
using test::readFile;
using test::TempDir;

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        out.push_back(text.substr(start, end - start));
    }
    return out;
}

std::map<std::string, std::string> fieldsOf(const std::string& line) {
    std::map<std::string, std::string> f;
    EXPECT_TRUE(parseJournalLine(line, &f)) << line;
    return f;
}

// Runs the worker of `mode` over `records` with a journal, as 実行 does; returns the run.
std::string runWithJournal(int32_t mode, const QXFileList& records,
                           const std::string& destination = {}) {
    test::RecordingSink sink;
    QXJournal journal;
    EXPECT_TRUE(journal.open(mode, destination));
    auto worker = createDeleteThread(mode, sink, true, destination, {});
    worker->setRecords(records);
    worker->setJournal(&journal);
    EXPECT_TRUE(worker->start());
    worker->wait();
    return journal.runId();
}

QXFileList ticked(const std::vector<std::string>& paths) {
    QXFileList out;
    for (const auto& path : paths) {
        QXFileInfoPtr file = QXFileInfo::fromPath(path);
        file->addFlags(QXFileInfo::kCheck);
        out.push_back(file);
    }
    return out;
}

TEST(Journal, PathsOfAnyBytesComeBackExactly) {
    const std::string paths[] = {
        "/plain/a.txt",
        "/日本語/写真.jpg",
        std::string("/sjis/\x83\x65\x83\x58\x83\x67.txt"),
        "/line\nbreak\t\"quoted\"\\back",
        std::string("/ctl\x01\x7f/\xff\xfe"),
        "/emoji/\xF0\x9F\x98\x80",
    };
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        const std::string json = QXJournal::jsonString(path);
        EXPECT_EQ(json.find('\n'), std::string::npos);
        std::map<std::string, std::string> f;
        ASSERT_TRUE(parseJournalLine("{\"path\":" + json + ",\"n\":-12}", &f)) << json;
        EXPECT_EQ(f["path"], path);
        EXPECT_EQ(f["n"], "-12");
    }
    EXPECT_EQ(QXJournal::jsonString(std::string("a\xff")), "\"a\\udcff\"");
}

TEST(Journal, ForeignLinesAreRefused) {
    const char* bad[] = {
        "",
        "{",
        "{\"a\":}",
        "{\"a\":1,}",
        "{\"a\":\"x}",
        "{\"a\":\"\\q\"}",
        "[1]",
        "{\"a\":1} x",
        "{\"a\":\"\\ud800\"}",
        "{\"a\":\"\\u0000\"}",
        "{a:1}",
    };
    std::map<std::string, std::string> f;
    for (const char* line : bad) EXPECT_FALSE(parseJournalLine(line, &f)) << line;
    // Arbitrary bytes never crash the reader.
    std::mt19937 random(25);
    for (int i = 0; i < 2000; ++i) {
        std::string line = "{\"k\":\"";
        const int n = int(random() % 40);
        for (int j = 0; j < n; ++j) line += static_cast<char>(random() % 256);
        parseJournalLine(line, &f);
        parseJournalLine(line.substr(6), &f);
    }
}

// At the moment the file is taken aside, the journal on disk already holds its intent.
TEST(Journal, IntentIsOnDiskBeforeTheFileIsTouched) {
    TempDir dir;
    const std::string a = dir.createFile("a.txt", "aaa");
    const std::string b = dir.createFile("b\nname.txt", "bb");
    const QXFileList records = ticked({a, b});
    std::vector<std::string> seen;  // the journal's last line at each act
    std::string journalPath;
    struct Reset {
        ~Reset() { platform::setActHookForTests(nullptr); }
    } reset;
    platform::setActHookForTests(
        [&](platform::ActStage stage, const std::string& path, const std::string&) {
            if (stage != platform::ActStage::kChecked) return;
            ASSERT_TRUE(pathExists(path));
            const std::vector<std::string> now = lines(readFile(journalPath));
            ASSERT_FALSE(now.empty());
            seen.push_back(now.back());
        });
    QXJournal journal;
    ASSERT_TRUE(journal.open(kModeRecycle));
    journalPath = journal.path();
    EXPECT_EQ(journalPath.rfind(QXJournal::folder() + "/", 0), 0u);
    test::RecordingSink sink;
    auto worker = createDeleteThread(kModeRecycle, sink, true, {}, {});
    worker->setRecords(records);
    worker->setJournal(&journal);
    ASSERT_TRUE(worker->start());
    worker->wait();

    ASSERT_EQ(seen.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        auto f = fieldsOf(seen[i]);
        EXPECT_EQ(f["event"], "intent");
        EXPECT_EQ(f["op"], "trash");
        EXPECT_EQ(f["path"], records[i]->nativePath());
        EXPECT_EQ(f["ino"], std::to_string(records[i]->stat().ino));
        EXPECT_EQ(f["size"], std::to_string(records[i]->size()));
    }
    QXJournalRun run;
    ASSERT_TRUE(readJournal(journalPath, &run));
    EXPECT_EQ(run.mode, kModeRecycle);
    ASSERT_EQ(run.entries.size(), 2u);
    for (const QXJournalEntry& entry : run.entries) {
        EXPECT_EQ(entry.state, QXJournalEntry::kDone);
        EXPECT_EQ(entry.to.rfind(platform::homeTrashFolder() + "/files/", 0), 0u) << entry.to;
        EXPECT_TRUE(pathExists(platform::homeTrashFolder() + "/info/" + entry.trashInfo));
    }
    EXPECT_EQ(readFile(run.entries[1].to), "bb");
}

// A line cut by a crash, and an intent without its outcome, are read as such.
TEST(Journal, RunCutShortIsReadAsFarAsItWent) {
    QXJournal journal;
    ASSERT_TRUE(journal.open(kModeDelete));
    platform::FileStat st;
    st.size = 3;
    const uint64_t first = journal.intent("/x/one", st);
    ASSERT_TRUE(journal.outcome(first, true));
    journal.intent("/x/two", st);
    journal.close();
    const std::string path = journal.path();
    FILE* out = std::fopen(path.c_str(), "a");
    std::fputs("{\"seq\":2,\"event\":\"do", out);
    std::fclose(out);

    QXJournalRun run;
    ASSERT_TRUE(readJournal(path, &run));
    ASSERT_EQ(run.entries.size(), 2u);
    EXPECT_EQ(run.entries[0].state, QXJournalEntry::kDone);
    EXPECT_EQ(run.entries[1].state, QXJournalEntry::kIntent);
    EXPECT_EQ(run.entries[1].path, "/x/two");
    const std::wstring line = describeRun(run);
    EXPECT_NE(line.find(L"完了 1"), std::wstring::npos) << line;
    EXPECT_NE(line.find(L"不明 1"), std::wstring::npos) << line;
}

struct UndoCase {
    const char* name;
    int32_t mode;
};

class Undo : public ::testing::TestWithParam<UndoCase> {};

// Undo of a trash run and of a move run: every file comes back byte for byte, except the
// one whose name another file took meanwhile, which is left where the run put it.
TEST_P(Undo, PutsFilesBackAndNeverReplaces) {
    TempDir dir, dest;
    std::string binary(300000, '\0');
    for (size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<char>(i * 7 + i / 251);
    const std::string a = dir.createFile("photos/a.jpg", binary, 1200000000);
    const std::string b = dir.createFile(std::string("photos/\xff b.txt"), "bee");
    const std::string c = dir.createFile("c.txt", "sea");
    const std::string runId = runWithJournal(GetParam().mode, ticked({a, b, c}), dest.path());
    ASSERT_FALSE(pathExists(a));
    ASSERT_FALSE(pathExists(c));
    // Another file took c's name; the folder of a and b went away.
    dir.createFile("c.txt", "newcomer");
    ASSERT_EQ(std::system(("rm -rf '" + dir / "photos" + "'").c_str()), 0);

    const QXUndoResult result = undoRun(runId);
    ASSERT_TRUE(result.found);
    EXPECT_EQ(result.restored, (std::vector<std::string>{a, b}));
    EXPECT_EQ(result.inTheWay, (std::vector<std::string>{c}));
    EXPECT_TRUE(result.failed.empty());
    EXPECT_EQ(readFile(a), binary);
    EXPECT_EQ(readFile(b), "bee");
    EXPECT_EQ(readFile(c), "newcomer");
    struct stat st {};
    ASSERT_EQ(::stat(a.c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 1200000000);

    QXJournalRun run;
    ASSERT_TRUE(findJournalRun(runId, &run));
    EXPECT_EQ(run.restoredCount(), 2u);
    // c is still where the run put it, and a second undo touches nothing put back.
    const QXJournalEntry& third = run.entries[2];
    EXPECT_EQ(readFile(third.to), "sea");
    if (GetParam().mode == kModeRecycle) {
        EXPECT_FALSE(pathExists(platform::homeTrashFolder() + "/info/" + run.entries[0].trashInfo));
        EXPECT_TRUE(pathExists(platform::homeTrashFolder() + "/info/" + third.trashInfo));
    }
    ASSERT_EQ(::unlink(c.c_str()), 0);
    const QXUndoResult again = undoRun(runId);
    EXPECT_EQ(again.restored, (std::vector<std::string>{c}));
    EXPECT_EQ(again.alreadyRestored, 2u);
    EXPECT_EQ(readFile(c), "sea");
    const std::wstring text = describeUndo(again);
    EXPECT_NE(text.find(L"1 個のファイルを元に戻しました。"), std::wstring::npos);
}

INSTANTIATE_TEST_SUITE_P(Modes, Undo,
                         ::testing::Values(UndoCase{"Trash", kModeRecycle},
                                           UndoCase{"Move", kModeMove}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(UndoRun, DeletedFilesAndMissingRunsCannotComeBack) {
    TempDir dir;
    const std::string runId = runWithJournal(kModeDelete, ticked({dir.createFile("x", "x")}));
    const QXUndoResult result = undoRun(runId);
    EXPECT_TRUE(result.found);
    EXPECT_TRUE(result.restored.empty());
    EXPECT_EQ(result.notUndoable, 1u);
    EXPECT_FALSE(pathExists(dir / "x"));

    EXPECT_FALSE(undoRun("19990101-000000-000").found);
    EXPECT_FALSE(undoRun("../../etc/passwd").found);
    // Empty: the last run, the one just made.
    EXPECT_EQ(undoRun("").runId, runId);
}

}  // namespace
}  // namespace quenrix
