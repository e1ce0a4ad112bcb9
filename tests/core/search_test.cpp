// The search and re-search commands as the main form runs them.
#include "core/QXSearch.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

#include "digest/QXCacheServer.h"
#include "doc/CQuenrixDoc.h"
#include "doc/QXFolderHistory.h"
#include "support/Recorders.h"
#include "support/TempDir.h"
#include "tovy/TovUtf8.h"

namespace quenrix {
namespace {

using test::RecordingSink;
using test::ScriptedPrompt;
using test::TempDir;
using test::TestRule;

// The main form, recorded. Rule check boxes come from `checks` (one per rule).
class FakeForm : public QXSearchHost {
public:
    // The form keeps a reference to the document, so the document must outlive it; the fixture
    // declares `doc` before `form`, so `doc` is built first and destroyed last.
    explicit FakeForm(CQuenrixDoc& doc) : m_doc(doc) {}
    // Ticks are copied onto the rules by index and stop at the shorter of the two lists, so rules
    // past the end of `checks` keep their enabled state. For example, three rules with `checks =
    // {true}` set only the first.
    void copyRuleChecks() override {
        for (size_t i = 0; i < m_doc.rules.size() && i < checks.size(); ++i) {
            m_doc.rules[i]->setEnabled(checks[i]);
        }
    }
    // Only the subfolder option follows a field; hidden and system files are always reported as
    // off.
    void readOptions(bool& sub, bool& hidden, bool& system) override {
        sub = subfolders;
        hidden = false;
        system = false;
    }
    int32_t readRuleOperator() override { return ruleOperator; }
    void clearResultList() override { ++cleared; }
    // The worker runs synchronously: it starts and is waited for before this returns, so results
    // are ready when the search continues. With `cancelRun`, the cancel comes before the start.
    // `runs` counts cancelled runs too.
    void runProgress(QXHandleThread& worker) override {
        worker.setProtectedFolders({});
        if (cancelRun) worker.cancel();
        worker.start();
        worker.wait();
        ++runs;
    }
    // The list handed over is kept so it can be checked, and the second argument is ignored. A
    // `fills` of zero is how the tests tell that nothing was handed to the result list.
    void fillResultList(const QXFileList& matches, bool) override {
        filled = matches;
        ++fills;
    }

    // One tick per rule, in the order of `doc.rules`.
    std::vector<bool> checks;
    bool subfolders = true;
    // The tests use 1 to make the top-priority matching rule alone decide a file, and 0 to run
    // every enabled rule.
    int32_t ruleOperator = 0;
    bool cancelRun = false;
    int cleared = 0, runs = 0, fills = 0;
    QXFileList filled;

private:
    CQuenrixDoc& m_doc;
};

class SearchTest : public testing::Test {
protected:
    // Gives the file names of the last list handed to the form, in the order the search sorted
    // them.
    std::vector<std::wstring> filledNames() const {
        std::vector<std::wstring> names;
        for (const auto& f : form.filled) names.push_back(f->fileName());
        return names;
    }
    TempDir dir;
    CQuenrixDoc doc;
    QXSearchState state;
    FakeForm form{doc};
    ScriptedPrompt prompt;
    RecordingSink sink;
    QXFolderHistory history;
    // Members are built in declaration order, so `search` is built last, from the already-built
    // document, state, form, prompt, sink and history.
    QXSearch search{doc, state, form, prompt, sink, history};
};

// Each refusal shows one warning and never starts a run. A rule that exists but is unticked gets
// the same message as having no rules at all.
TEST_F(SearchTest, RefusesWithoutTargetsRulesOrEnabledRules) {
    EXPECT_FALSE(search.search());
    doc.targets.push_back(QXTarget::fromPath(dir.path()));
    EXPECT_FALSE(search.search());
    doc.rules.push_back(std::make_shared<TestRule>());
    form.checks = {false};
    EXPECT_FALSE(search.search());
    ASSERT_EQ(prompt.boxes.size(), 3u);
    const wchar_t* texts[] = {L"有効な対象がありません", L"有効なルールがありません",
                              L"有効なルールがありません"};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(prompt.boxes[i].text, texts[i]);
        EXPECT_EQ(prompt.boxes[i].caption, L"警告");
        EXPECT_EQ(prompt.boxes[i].icon, QXIcon::Warning);
    }
    EXPECT_EQ(form.runs, 0);
}

// Trace: `c.txt` has group -1, so it sorts first; `A.txt` comes before `b.txt` because case is
// ignored. `skip.bin` is recorded, giving 4 in total, but it does not match.
TEST_F(SearchTest, SortsMatchesAndEntersTheTargetHistory) {
    dir.createFile("t/b.txt");
    dir.createFile("t/A.txt");
    dir.createFile("t/sub/c.txt");
    dir.createFile("t/skip.bin");
    doc.targets = {QXTarget::fromPath(dir / "t")};
    auto rule = std::make_shared<TestRule>();
    rule->predicate = [](QXFileInfo& f) {
        if (f.fileName() == L"c.txt") f.groupNumber = -1;  // sorts before group 0
        return f.fileName().ends_with(L".txt");
    };
    doc.rules = {rule};
    form.checks = {true};
    // `/older` goes in first, so a successful search must put the target in front of it.
    history.enter("/older");
    ASSERT_TRUE(search.search());
    EXPECT_EQ(filledNames(), (std::vector<std::wstring>{L"c.txt", L"A.txt", L"b.txt"}));
    EXPECT_EQ(state.totalCount, 4u);
    EXPECT_EQ(state.allFiles.size(), 4u);
    EXPECT_EQ(history.entries(), (std::vector<std::string>{dir / "t", "/older"}));
    // Copied from the form's subfolder option, whose default is true.
    EXPECT_TRUE(doc.includeSubfolders);
}

TEST_F(SearchTest, RulesRunByPriorityAndDisabledRulesAreNotGroupMembers) {
    dir.createFile("t/a.txt");
    doc.targets = {QXTarget::fromPath(dir / "t")};
    std::vector<std::wstring> order;
    auto low = std::make_shared<TestRule>(std::set<std::wstring>{L"a.txt"}, 10, L"low");
    auto high = std::make_shared<TestRule>(std::set<std::wstring>{L"a.txt"}, 60, L"high");
    auto off = std::make_shared<TestRule>(std::set<std::wstring>{}, 60, L"off");
    low->onRecord = [&](QXFileInfo&) { order.push_back(L"low"); };
    high->onRecord = [&](QXFileInfo&) { order.push_back(L"high"); };
    // {low, off} form an AND group; off is unticked, so the group is low alone.
    groupRules({low, off}, QXRuleGroup::kAnd);
    doc.rules = {low, high, off};
    form.checks = {true, true, false};
    // With operator 1, only `high` (priority 60) records `a.txt`; `low` (priority 10) is never
    // asked.
    form.ruleOperator = 1;
    ASSERT_TRUE(search.search());
    EXPECT_EQ(order, (std::vector<std::wstring>{L"high"}));  // OR: high decides the file
    form.ruleOperator = 0;
    order.clear();
    // With operator 0, every enabled rule runs in order of falling priority: `high` first, then
    // `low`.
    ASSERT_TRUE(search.search());
    EXPECT_EQ(order, (std::vector<std::wstring>{L"high", L"low"}));
    EXPECT_EQ(filledNames(), (std::vector<std::wstring>{L"a.txt"}));
    // The search does not turn the unticked rule back on.
    EXPECT_FALSE(off->enabled());
}

// The cancelled run fails, hands nothing over, leaves no records and enters no history, but the
// progress sink is still finished exactly once.
TEST_F(SearchTest, CancelledSearchHandsNothingOverAndKeepsTheHistory) {
    dir.createFile("t/a.txt");
    doc.targets = {QXTarget::fromPath(dir / "t")};
    doc.rules = {std::make_shared<TestRule>(std::set<std::wstring>{L"a.txt"})};
    form.checks = {true};
    form.cancelRun = true;
    EXPECT_FALSE(search.search());
    EXPECT_EQ(form.fills, 0);
    EXPECT_TRUE(state.allFiles.empty());
    EXPECT_TRUE(history.entries().empty());
    EXPECT_EQ(sink.finishedCount, 1);
}

// A step that throws (memory ran out, a decoder failed) ends the search as failed, never
// the program: the progress ends, the user is told, nothing is handed over, and the cache
// rows stored before the failure are committed.
TEST_F(SearchTest, ThrowingStepEndsTheSearchAsFailed) {
    dir.createFile("t/a.txt");
    dir.createFile("t/b.txt");
    doc.targets = {QXTarget::fromPath(dir / "t")};
    const std::function<void()> throws[] = {[] { throw std::bad_alloc(); },
                                            [] { throw std::runtime_error("decoder"); }};
    // Each kind of exception gets a fresh search against a cache server opened on the same
    // settings folder.
    for (const auto& thrower : throws) {
        QXCacheServer cache;
        ASSERT_TRUE(cache.open(dir.createDir("settings")));
        search.setCache(&cache);
        auto rule = std::make_shared<TestRule>();
        // The row is stored before the throw, so it is written inside the search that fails.
        rule->onRecord = [&](QXFileInfo&) {
            cache.store("/probe", "md5", "stored", "stamp");
            thrower();
        };
        doc.rules = {rule};
        form.checks = {true};
        prompt.boxes.clear();
        const int finished = sink.finishedCount;

        EXPECT_FALSE(search.search());
        EXPECT_EQ(sink.finishedCount, finished + 1);
        EXPECT_EQ(form.fills, 0);
        ASSERT_EQ(prompt.boxes.size(), 1u);
        EXPECT_EQ(prompt.boxes[0].icon, QXIcon::Error);
        // The cache is detached before the local server is destroyed at the end of this loop pass.
        search.setCache(nullptr);

        // A second server opened on the same folder sees the row only if the failed search
        // committed it.
        QXCacheServer other;
        ASSERT_TRUE(other.open(dir / "settings"));
        EXPECT_EQ(other.lookup("/probe", "md5").content, "stored");
    }
}

// A target that is gone ends the search with a message that names it, not with the
// message of a search that found nothing.
TEST_F(SearchTest, MissingTargetIsNamed) {
    dir.createFile("t/a.txt");
    // The folder is created so the target is built from an existing path, then removed below, so
    // it is gone only when the search runs.
    doc.targets = {QXTarget::fromPath(dir / "t"), QXTarget::fromPath(dir.createDir("t/gone"))};
    ASSERT_EQ(::rmdir((dir / "t/gone").c_str()), 0);
    doc.rules = {std::make_shared<TestRule>(std::set<std::wstring>{L"a.txt"})};
    form.checks = {true};
    EXPECT_FALSE(search.search());
    EXPECT_EQ(form.fills, 0);
    ASSERT_EQ(prompt.boxes.size(), 1u);
    EXPECT_EQ(prompt.boxes[0].text,
              L"対象のフォルダが存在しません。\n" + tovy::fromUtf8(dir / "t/gone"));
    EXPECT_EQ(prompt.boxes[0].caption, L"警告");
    EXPECT_EQ(prompt.boxes[0].icon, QXIcon::Warning);
}

TEST_F(SearchTest, ReSearchReusesTheRecordsWithoutReadingTheDisk) {
    std::string a = dir.createFile("t/a.txt");
    dir.createFile("t/b.txt");
    doc.targets = {QXTarget::fromPath(dir / "t")};
    auto rule = std::make_shared<TestRule>(std::set<std::wstring>{L"a.txt"});
    doc.rules = {rule};
    form.checks = {true};

    // With no earlier search there are no records, so it fails without a run and without a
    // message.
    EXPECT_FALSE(search.reSearch());  // no all-files list yet: nothing, no message
    EXPECT_EQ(form.runs, 0);
    EXPECT_TRUE(prompt.boxes.empty());

    ASSERT_TRUE(search.search());
    // Copying the list of shared records lets the same records be compared and inspected after the
    // re-search.
    QXFileList before = state.allFiles;
    history.clear();
    ::unlink(a.c_str());
    dir.createFile("t/new.txt");
    // `new.txt` now matches but was never recorded, so its absence from the result shows that the
    // disk was not read again.
    rule->matching = {L"b.txt", L"new.txt"};
    // Group marks of the last search, the similar-image rule's included, are gone: the
    // result list ticks by them.
    for (const auto& f : before) {
        // Marks and a group number are set so that clearing them by the re-search can be seen.
        f->addFlags(QXFileInfo::kInGroup | QXFileInfo::kSimilarWork1 | QXFileInfo::kSimilarWork2);
        f->groupNumber = 5;
    }
    ASSERT_TRUE(search.reSearch());
    EXPECT_EQ(filledNames(), (std::vector<std::wstring>{L"b.txt"}));
    EXPECT_EQ(state.allFiles, before);  // the same records, none added
    for (const auto& f : before) {
        EXPECT_FALSE(f->hasFlag(QXFileInfo::kInGroup | QXFileInfo::kSimilarWork1 |
                                QXFileInfo::kSimilarWork2));
        EXPECT_EQ(f->groupNumber, 0);
    }
    EXPECT_TRUE(history.entries().empty());

    // With the records emptied, the re-search fails again.
    state.allFiles.clear();
    EXPECT_FALSE(search.reSearch());
}

// Trace: group 0 comes before group 1. Within group 0, names compare without case, giving
// `B2.txt`, `C.txt`, `éa`, `Émile` ("éa" before "Émile" because 'a' < 'm' once case is folded). In
// group 1, `/z/a.txt` comes before `/a/b.txt`, so the file name decides, not the folder.
TEST(SearchSort, GroupFirstThenNameWithoutCase) {
    platform::FileStat st;
    auto make = [&](const char* path, int group) {
        auto f = std::make_shared<QXFileInfo>(path, st);
        f->groupNumber = group;
        return f;
    };
    QXFileList list = {make("/a/b.txt", 1),  make("/z/a.txt", 1), make("/a/C.txt", 0),
                       make("/a/B2.txt", 0), make("/a/Émile", 0), make("/a/éa", 0)};
    QXSearch::sortMatches(list);
    std::vector<std::string> paths;
    for (auto& f : list) paths.push_back(f->nativePath());
    EXPECT_EQ(paths, (std::vector<std::string>{"/a/B2.txt", "/a/C.txt", "/a/éa", "/a/Émile",
                                               "/z/a.txt", "/a/b.txt"}));
}

TEST(FolderHistory, EntersAtFrontAndLoadsInOrderWithoutRepeats) {
    QXFolderHistory h;
    // Twelve entries are capped at `kLimit`, with the newest first.
    for (int i = 0; i < 12; ++i) h.enter("/d" + std::to_string(i));
    EXPECT_EQ(h.entries().size(), QXFolderHistory::kLimit);
    EXPECT_EQ(h.entries().front(), "/d11");
    // Entering an existing path moves it to the front without growing the list.
    h.enter("/d5");
    EXPECT_EQ(h.entries().front(), "/d5");
    EXPECT_EQ(h.entries().size(), QXFolderHistory::kLimit);

    QXFolderHistory loaded;
    // A repeated path ends up at the place of its last occurrence and the empty path is dropped,
    // giving `/b`, `/a`.
    for (const char* p : {"/a", "/b", "/a", ""}) loaded.loadAppend(p);
    EXPECT_EQ(loaded.entries(), (std::vector<std::string>{"/b", "/a"}));
}

}  // namespace
}  // namespace quenrix
