// 実行 as the main form starts it: the question of the delete modes, the question about
// groups ticked whole, the destination of the copy and move modes, mode 12, unknown
// modes, and the records whose action succeeded leaving the result list and the
// all-files list.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "core/QXFileInfo.h"
#include "core/QXLog.h"
#include "core/QXSearch.h"
#include "doc/CQuenrixDoc.h"
#include "doc/QXAppSettings.h"
#include "platform/FileStat.h"
#include "support/Recorders.h"
#include "support/TempDir.h"
#include "tool/QXActionModes.h"
#include "tool/QXDeleteRun.h"
#include "tool/QXJournal.h"
#include "tovy/TovUtf8.h"

namespace quenrix {
namespace {

using test::pathExists;
using test::readFile;
using test::TempDir;

// The confirmation's last words for the modes whose files cannot come back.
constexpr const wchar_t* kNoWayBack = L"\n\nこの処理をしたファイルは、元に戻すことができません。";

// The form's side, run without windows: the worker runs to its end at once.
class FakeHost : public QXDeleteRunHost {
public:
    // Stands in for the folder dialog: an empty destination acts as a cancelled chooser, and
    // chooserCalls counts how often the run asked.
    bool chooseDestination(std::string& folder) override {
        ++chooserCalls;
        if (destination.empty()) return false;
        folder = destination;
        return true;
    }
    // Runs the worker to its end on the calling thread and records the mode it was shown with;
    // shownMode staying 0 is how the tests tell that a run never reached the worker.
    bool runProgress(QXDeleteThreadInterface& worker, int32_t mode) override {
        shownMode = mode;
        if (!worker.start()) return false;
        worker.wait();
        workerError = worker.error();
        return true;
    }
    // Mode 12's outcome depends only on emptyFolderResult; emptyFolderRuns counts how often the
    // flow was entered.
    bool runEmptyFolders() override {
        ++emptyFolderRuns;
        return emptyFolderResult;
    }
    void resultsChanged() override { ++refreshes; }

    std::string destination;
    int chooserCalls = 0;
    int32_t shownMode = 0;
    bool workerError = false;
    int emptyFolderRuns = 0;
    bool emptyFolderResult = true;
    int refreshes = 0;
};

// a.txt, b.txt and c.txt hold their own names, 5 bytes each; with a and c ticked the confirmation
// reads 2 files, 10 bytes. unmatched.txt sits only in allFiles, so a run must leave it alone.
struct Fixture {
    TempDir dir;
    CQuenrixDoc doc;
    QXSearchState state;
    FakeHost host;
    test::ScriptedPrompt prompt;
    test::RecordingSink sink;
    // Declared after the objects it refers to, so they are constructed before it and destroyed
    // after it.
    QXDeleteRun run{doc, state, host, prompt, sink};

    Fixture() {
        // cmdAutoDel is process-wide; it is reset here and in the destructor so a test that sets
        // it cannot carry unattended runs into the next test.
        QXAppSettings::instance().cmdAutoDel = 0;
        // a and c ticked, b not; the all-files list holds one more record.
        for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
            QXFileInfoPtr file = QXFileInfo::fromPath(dir.createFile(name, name));
            if (std::string(name) != "b.txt") file->addFlags(QXFileInfo::kCheck);
            doc.results.push_back(file);
            state.allFiles.push_back(file);
        }
        state.allFiles.push_back(QXFileInfo::fromPath(dir.createFile("unmatched.txt")));
        // Discards log lines queued while building the fixture, so takeQueued sees only the run's
        // own messages.
        QXLog::clearQueue();
    }
    ~Fixture() { QXAppSettings::instance().cmdAutoDel = 0; }

    std::vector<std::string> names(const QXFileList& files) const {
        std::vector<std::string> out;
        for (const auto& f : files) out.emplace_back(f->nativeName());
        return out;
    }
};

// Whether a line of the log holds exactly this message (after its time stamp).
bool logged(const std::vector<std::wstring>& log, const std::wstring& text) {
    // A line matches when it ends in "> " followed by the text; the size check keeps the compare
    // offset from wrapping below zero on short lines.
    return std::any_of(log.begin(), log.end(), [&](const std::wstring& line) {
        return line.size() >= text.size() + 2 &&
               line.compare(line.size() - text.size() - 2, std::wstring::npos, L"> " + text) == 0;
    });
}

// With no scripted answers the prompt says Yes to the YesNo confirmation; only the ticked a and c
// go, so b stays in results and b plus unmatched stay in allFiles.
TEST(RunDelete, DeleteAsksAndDoneRecordsLeaveBothLists) {
    Fixture f;
    EXPECT_TRUE(f.run.RunDelete(kModeDelete));
    ASSERT_EQ(f.prompt.boxes.size(), 1u);
    EXPECT_EQ(f.prompt.boxes[0].text,
              L"チェックされた 2 個のファイル（合計 10 バイト）を「削除」してもよろしいですか？" +
                  std::wstring(kNoWayBack));
    EXPECT_EQ(f.prompt.boxes[0].caption, L"INFORMATION");
    EXPECT_EQ(f.prompt.boxes[0].buttons, QXButtons::YesNo);
    EXPECT_EQ(f.host.shownMode, kModeDelete);
    EXPECT_FALSE(pathExists(f.dir / "a.txt"));
    EXPECT_TRUE(pathExists(f.dir / "b.txt"));
    EXPECT_EQ(f.names(f.doc.results), (std::vector<std::string>{"b.txt"}));
    EXPECT_EQ(f.names(f.state.allFiles), (std::vector<std::string>{"b.txt", "unmatched.txt"}));
    EXPECT_EQ(f.host.refreshes, 1);
    const auto log = QXLog::takeQueued();
    EXPECT_TRUE(logged(log, L"処理を開始します"));
    EXPECT_TRUE(logged(log, L"Delete mode: Normal"));
    EXPECT_TRUE(logged(log, L"処理完了"));
}

// A No to the first box ends the run before the worker: nothing is deleted and nothing is logged.
TEST(RunDelete, AnswerNoStartsNothing) {
    Fixture f;
    f.prompt.answers.push_back(QXAnswer::No);
    EXPECT_FALSE(f.run.RunDelete(kModeDoD));
    EXPECT_EQ(f.prompt.boxes[0].text,
              L"チェックされた 2 個のファイル（合計 10 バイト）を「DoD 5220.22-M "
              L"準拠で処理して削除」してもよろしいですか？" +
                  std::wstring(kNoWayBack));
    EXPECT_EQ(f.host.shownMode, 0);
    EXPECT_TRUE(pathExists(f.dir / "a.txt"));
    EXPECT_EQ(f.doc.results.size(), 3u);
    EXPECT_TRUE(QXLog::takeQueued().empty());
}

// With cmdAutoDel set to the run's mode, the run shows no box at all.
TEST(RunDelete, AutoDelAsksNothing) {
    Fixture f;
    QXAppSettings::instance().cmdAutoDel = kModeRecycle;
    EXPECT_TRUE(f.run.RunDelete(kModeRecycle));
    EXPECT_TRUE(f.prompt.boxes.empty());
    EXPECT_FALSE(pathExists(f.dir / "a.txt"));
    // The per-file lines went to the log only.
    for (const auto& line : f.sink.lines) EXPECT_EQ(line.find(L"を削除"), std::wstring::npos);
}

// Only checks that the recycle confirmation omits the kNoWayBack sentence, found through its 元に戻す.
TEST(RunDelete, TrashConfirmationPromisesNothingLost) {
    Fixture f;
    EXPECT_TRUE(f.run.RunDelete(kModeRecycle));
    ASSERT_EQ(f.prompt.boxes.size(), 1u);
    EXPECT_EQ(f.prompt.boxes[0].text.find(L"元に戻す"), std::wstring::npos);
}

// Every run that acts writes its journal; without one it touches nothing.
TEST(RunDelete, JournalOfTheRunOrNoRun) {
    {
        // Unattended, so no prompt; the last journal run is expected to list a.txt first and mark
        // its entries done.
        Fixture f;
        QXAppSettings::instance().cmdAutoDel = kModeDelete;
        EXPECT_TRUE(f.run.RunDelete(kModeDelete));
        const std::vector<QXJournalRun> runs = listJournalRuns();
        ASSERT_FALSE(runs.empty());
        const QXJournalRun& run = runs.back();
        EXPECT_EQ(run.mode, kModeDelete);
        ASSERT_EQ(run.entries.size(), 2u);
        EXPECT_EQ(run.entries[0].path, f.dir / "a.txt");
        EXPECT_EQ(run.entries[1].state, QXJournalEntry::kDone);
    }
    Fixture f;
    // XDG_STATE_HOME must be set at this point, since its value is copied into a std::string; it
    // is restored after the run.
    const std::string saved = std::getenv("XDG_STATE_HOME");
    // A file where the journal folder's parent should be: the folder cannot be made.
    ::setenv("XDG_STATE_HOME", f.dir.createFile("not-a-folder").c_str(), 1);
    // Yes answers the confirmation; Ok answers the error box that follows when the journal folder
    // cannot be made.
    f.prompt.answers = {QXAnswer::Yes, QXAnswer::Ok};
    EXPECT_FALSE(f.run.RunDelete(kModeDelete));
    ::setenv("XDG_STATE_HOME", saved.c_str(), 1);
    EXPECT_TRUE(pathExists(f.dir / "a.txt"));
    EXPECT_TRUE(pathExists(f.dir / "c.txt"));
    // The worker never ran, so both ticked files are still there.
    EXPECT_EQ(f.host.shownMode, 0);
    ASSERT_EQ(f.prompt.boxes.size(), 2u);
    EXPECT_EQ(f.prompt.boxes[1].text.find(L"処理の記録ファイルを作成できないため"), 0u)
        << tovy::toUtf8(f.prompt.boxes[1].text);
    EXPECT_EQ(f.prompt.boxes[1].icon, QXIcon::Error);
}

// Copy asks for its destination through the host and shows no confirmation box; the copies keep
// the originals' contents.
TEST(RunDelete, CopyAsksForTheDestinationAndNamesIt) {
    Fixture f;
    f.host.destination = f.dir.createDir("dest");
    const size_t allFilesBefore = f.state.allFiles.size();
    EXPECT_TRUE(f.run.RunDelete(kModeCopy));
    EXPECT_TRUE(f.prompt.boxes.empty());
    EXPECT_EQ(readFile(f.dir / "dest/a.txt"), "a.txt");
    EXPECT_EQ(readFile(f.dir / "dest/c.txt"), "c.txt");
    EXPECT_TRUE(pathExists(f.dir / "a.txt"));
    // The copied files are still there: their rows stay, unticked and not marked done.
    EXPECT_EQ(f.names(f.doc.results), (std::vector<std::string>{"a.txt", "b.txt", "c.txt"}));
    for (const auto& file : f.doc.results) {
        EXPECT_FALSE(file->hasFlag(QXFileInfo::kCheck | QXFileInfo::kDone)) << file->fullPath();
    }
    EXPECT_EQ(f.state.allFiles.size(), allFilesBefore);
    EXPECT_TRUE(logged(QXLog::takeQueued(),
                       L"Delete mode: Copy to [" + tovy::fromUtf8(f.host.destination) + L"]"));
}

// No destination is set, so the chooser reports a cancel: one call, no worker, no log lines.
TEST(RunDelete, CancelledChooserStartsNothing) {
    Fixture f;
    EXPECT_FALSE(f.run.RunDelete(kModeMoveKeepTree));
    EXPECT_EQ(f.host.chooserCalls, 1);
    EXPECT_EQ(f.host.shownMode, 0);
    EXPECT_EQ(f.doc.results.size(), 3u);
    EXPECT_TRUE(QXLog::takeQueued().empty());
}

// Mode 12 skips the confirmation and the worker and returns whatever the host's empty-folder flow
// returns; the result list is untouched either way.
TEST(RunDelete, ModeTwelveRunsTheEmptyFolderFlow) {
    Fixture f;
    f.host.emptyFolderResult = false;
    EXPECT_FALSE(f.run.RunDelete(kModeEmptyFolders));
    f.host.emptyFolderResult = true;
    EXPECT_TRUE(f.run.RunDelete(kModeEmptyFolders));
    EXPECT_EQ(f.host.emptyFolderRuns, 2);
    EXPECT_EQ(f.host.shownMode, 0);
    EXPECT_TRUE(f.prompt.boxes.empty());
    EXPECT_EQ(f.doc.results.size(), 3u);
}

TEST(RunDelete, UnknownModeIsLoggedAndRefused) {
    // 0, 16 and -1 are each refused with the same two log lines, the second naming the mode.
    for (int32_t mode : {0, 16, -1}) {
        Fixture f;
        EXPECT_FALSE(f.run.RunDelete(mode)) << mode;
        const auto log = QXLog::takeQueued();
        EXPECT_TRUE(logged(log, L"処理モードが指定されていません")) << mode;
        EXPECT_TRUE(logged(log,
                           L"RunDelete : Could not create thread. illegal delete algorithm "
                           L"(mode=" +
                               std::to_wstring(mode) + L")"));
        EXPECT_EQ(f.host.shownMode, 0);
    }
}

// Group 1 is whole because numbered-but-outside.txt lacks kInGroup and does not count; group 2
// fails on the unticked q; group 3 counts through kSimilarWork1. firstPath is the first qualifying
// record in list order, /g1/x.
TEST(RunDelete, WholeTickedGroupsAreFoundByTheirFlags) {
    QXFileList files;
    auto add = [&](int32_t group, uint32_t flags, const char* path) {
        auto file = std::make_shared<QXFileInfo>();
        file->setNativePath(path);
        file->groupNumber = group;
        file->addFlags(flags);
        files.push_back(file);
    };
    const uint32_t ticked = QXFileInfo::kCheck;
    add(0, ticked, "/outside.txt");  // no group: its number says nothing
    add(1, 0, "/numbered-but-outside.txt");
    add(1, QXFileInfo::kInGroup | ticked, "/g1/x");
    add(2, QXFileInfo::kInGroup | ticked, "/g2/p");
    add(1, QXFileInfo::kInGroup | ticked, "/g1/y");
    add(2, QXFileInfo::kInGroup, "/g2/q");
    add(3, QXFileInfo::kSimilarWork1 | ticked, "/g3/s");
    add(3, QXFileInfo::kSimilarWork1 | ticked, "/g3/t");
    const QXWholeGroups whole = findWholeTickedGroups(files);
    EXPECT_EQ(whole.numbers, (std::set<int32_t>{1, 3}));
    EXPECT_EQ(whole.firstPath, L"/g1/x");
    // outside.txt and an unticked q together form no whole group.
    EXPECT_TRUE(findWholeTickedGroups({files[0], files[5]}).numbers.empty());
}

// a.txt and c.txt, both ticked, are group 7; d.txt, ticked, is in no group.
void tickWholeGroup(Fixture& f) {
    // b is skipped, keeping no group flag; d adds 2 bytes outside any group.
    for (const auto& file : f.doc.results) {
        if (file->nativeName() == "b.txt") continue;
        file->addFlags(QXFileInfo::kInGroup);
        file->groupNumber = 7;
    }
    QXFileInfoPtr d = QXFileInfo::fromPath(f.dir.createFile("d.txt", "dd"));
    d->addFlags(QXFileInfo::kCheck);
    f.doc.results.push_back(d);
    f.state.allFiles.push_back(d);
}

// The log text expected when whole groups are skipped; the count 1 is group 7.
const wchar_t kLeftAlone[] =
    L"全てのファイルがチェックされたグループが 1 "
    L"個あるため、それらのグループのファイルは処理しません";

TEST(RunDelete, WholeTickedGroupIsAskedAboutAndLeftAloneByDefault) {
    Fixture f;
    tickWholeGroup(f);
    // The unscripted prompt answers the YesNoDefaultNo question with No, keeping the group, then
    // Yes to the confirmation, which now counts only d: 1 file, 2 bytes.
    EXPECT_TRUE(f.run.RunDelete(kModeDelete));  // the question's default, then はい
    ASSERT_EQ(f.prompt.boxes.size(), 2u);
    const auto& question = f.prompt.boxes[0];
    EXPECT_EQ(question.text.rfind(L"1 個のグループで、全てのファイルがチェックされています。\n"
                                  L"最初のファイル: " +
                                      tovy::fromUtf8(f.dir / "a.txt") + L"\n",
                                  0),
              0u)
        << question.text;
    EXPECT_EQ(question.caption, L"確認");
    EXPECT_EQ(question.buttons, QXButtons::YesNoDefaultNo);
    // The confirmation names what is left to act on.
    EXPECT_EQ(f.prompt.boxes[1].text,
              L"チェックされた 1 個のファイル（合計 2 バイト）を「削除」してもよろしいですか？" +
                  std::wstring(kNoWayBack));
    EXPECT_TRUE(pathExists(f.dir / "a.txt"));
    EXPECT_TRUE(pathExists(f.dir / "c.txt"));
    EXPECT_FALSE(pathExists(f.dir / "d.txt"));
    // The group's files stay in the list, still ticked.
    EXPECT_EQ(f.names(f.doc.results), (std::vector<std::string>{"a.txt", "b.txt", "c.txt"}));
    EXPECT_TRUE(f.doc.results[0]->hasFlag(QXFileInfo::kCheck));
    const auto log = QXLog::takeQueued();
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::wstring& line) {
        return line.find(kLeftAlone) != std::wstring::npos;
    }));
}

TEST(RunDelete, WholeTickedGroupGoesWhenTheUserSaysYes) {
    Fixture f;
    tickWholeGroup(f);
    // Yes to the group question keeps a, c and d in the plan: 5 + 5 + 2 = 12 bytes over 3 files.
    f.prompt.answers = {QXAnswer::Yes, QXAnswer::Yes};
    EXPECT_TRUE(f.run.RunDelete(kModeDelete));
    ASSERT_EQ(f.prompt.boxes.size(), 2u);
    EXPECT_EQ(f.prompt.boxes[1].text,
              L"チェックされた 3 個のファイル（合計 12 バイト）を「削除」してもよろしいですか？" +
                  std::wstring(kNoWayBack));
    EXPECT_FALSE(pathExists(f.dir / "a.txt"));
    EXPECT_FALSE(pathExists(f.dir / "c.txt"));
    EXPECT_EQ(f.names(f.doc.results), (std::vector<std::string>{"b.txt"}));
}

// Nobody can answer in an unattended run: the question's default holds, and the files
// left ticked tell the run it did not do everything.
TEST(RunDelete, UnattendedRunLeavesWholeTickedGroupsAlone) {
    // No box appears: the group question's default applies, and the skip is logged together with
    // the group's first path.
    Fixture f;
    tickWholeGroup(f);
    QXAppSettings::instance().cmdAutoDel = kModeRecycle;
    EXPECT_TRUE(f.run.RunDelete(kModeRecycle));
    EXPECT_TRUE(f.prompt.boxes.empty());
    EXPECT_TRUE(pathExists(f.dir / "a.txt"));
    EXPECT_TRUE(pathExists(f.dir / "c.txt"));
    EXPECT_FALSE(pathExists(f.dir / "d.txt"));
    const auto log = QXLog::takeQueued();
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [&](const std::wstring& line) {
        return line.find(kLeftAlone) != std::wstring::npos &&
               line.find(tovy::fromUtf8(f.dir / "a.txt")) != std::wstring::npos;
    }));
}

// A copy takes nothing away: no question. A move does.
TEST(RunDelete, OnlyModesThatTakeFilesAwayAsk) {
    // Copy shows no box; move shows only the group question, whose default keeps a.txt out of
    // dest, while d.txt, outside any group, arrives either way.
    for (int32_t mode : {kModeCopy, kModeMove}) {
        Fixture f;
        tickWholeGroup(f);
        f.host.destination = f.dir.createDir("dest");
        EXPECT_TRUE(f.run.RunDelete(mode)) << mode;
        EXPECT_EQ(f.prompt.boxes.size(), mode == kModeMove ? 1u : 0u) << mode;
        EXPECT_EQ(pathExists(f.dir / "dest/a.txt"), mode != kModeMove) << mode;
        EXPECT_TRUE(pathExists(f.dir / "dest/d.txt")) << mode;
    }
}

TEST(RunDelete, FailedRecordsStayTicked) {
    Fixture f;
    // Read-only as the search saw it (a later chmod would count as a change of the file).
    ::chmod((f.dir / "a.txt").c_str(), 0444);
    ASSERT_TRUE(platform::statPath(f.dir / "a.txt", f.doc.results[0]->stat()));
    EXPECT_TRUE(f.run.RunDelete(kModeDelete));
    // The failure shows up as the worker's error flag, not as a failed run: RunDelete still
    // returns true, and only c.txt leaves the list.
    EXPECT_TRUE(f.host.workerError);
    EXPECT_EQ(f.names(f.doc.results), (std::vector<std::string>{"a.txt", "b.txt"}));
    EXPECT_TRUE(f.doc.results[0]->hasFlag(QXFileInfo::kCheck));
}

}  // namespace
}  // namespace quenrix
