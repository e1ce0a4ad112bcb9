// The search-settings document: saving and opening it again keeps targets (backslashes,
// Japanese, double quotes), options, ignored folders, every rule kind with its groups and
// the empty-folder lists; the exact line layout; what a damaged, foreign or old
// (Shift_JIS) file gives; the refusal of values holding line breaks.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/QXLog.h"
#include "doc/CQuenrixDoc.h"
#include "doc/QXAppSettings.h"
#include "rule/QXFileExtRule.h"
#include "rule/QXFileSizeRule.h"
#include "rule/QXFileTimeRule.h"
#include "rule/QXFilenameRule.h"
#include "rule/QXRuleRegistry.h"
#include "support/TempDir.h"
#include "tovy/TovUtf8.h"

namespace quenrix {
namespace {

// The view's side of the protocol: records the calls; a save stores the form's values.
struct RecordingView : QXDocumentView {
    // Holds the document so that storeIntoDocument can write the form's operator into it; each
    // callback appends its name to calls, so tests compare the exact sequence of notifications.
    explicit RecordingView(CQuenrixDoc& d) : doc(d) {}
    void storeIntoDocument() override {
        calls += "store;";
        // A negative storeOperator means the form has nothing to store, and the document keeps its
        // operator.
        if (storeOperator >= 0) doc.ruleOperator = storeOperator;
    }
    void showReadOptions() override { calls += "show;"; }
    void documentEmptied() override { calls += "emptied;"; }
    void documentReplaced() override { calls += "replaced;"; }

    CQuenrixDoc& doc;
    std::string calls;
    int32_t storeOperator = -1;
};

// Writes raw bytes in binary mode so that CRLF line ends and encoded text reach the disk
// unchanged.
void writeText(const std::string& path, const std::string& text) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

// Returns QXLog's queued lines. The fixture clears the queue in SetUp, so tests count only lines
// logged by their own calls.
std::vector<std::wstring> logLines() {
    return QXLog::takeQueued();
}

bool has(const std::vector<std::wstring>& lines, const std::wstring& part) {
    for (const auto& line : lines) {
        if (line.find(part) != std::wstring::npos) return true;
    }
    return false;
}

// Builds a target from an existing folder. EXPECT_TRUE rather than ASSERT lets the test go on and
// report the failing path.
QXTargetPtr targetAt(const std::string& path) {
    auto target = QXTarget::fromPath(path);
    EXPECT_TRUE(target) << path;
    return target;
}

// Everything a document holds that a file keeps, as text; groups as the index of their
// first member and the group type, since group numbers are identities.
std::wstring describe(const CQuenrixDoc& doc) {
    std::wstring out;
    for (const auto& t : doc.targets) out += L"target " + tovy::fromUtf8(t->path) + L"\n";
    out += L"options " + std::to_wstring(doc.includeSubfolders) +
           std::to_wstring(doc.includeHidden) + std::to_wstring(doc.includeSystem) + L"\n";
    for (const auto& i : doc.ignoreList) out += L"ignore " + i + L"\n";
    out += L"operator " + std::to_wstring(doc.ruleOperator) + L"\n";
    for (size_t i = 0; i < doc.rules.size(); ++i) {
        const QXRule& rule = *doc.rules[i];
        QXRulePairs pairs;
        rule.writePairs(pairs);
        out += L"rule";
        for (const auto& [k, v] : pairs) {
            if (k != L"group") out += L" " + k + L"=" + v;
        }
        // For rules grouped at indexes 0 and 2, both print group@0, while an ungrouped rule keeps
        // first at -1 and prints group@-1.
        long first = -1;
        for (size_t j = 0; j < doc.rules.size() && rule.group(); ++j) {
            if (doc.rules[j]->group() == rule.group()) {
                first = long(j);
                break;
            }
        }
        out += L" group@" + std::to_wstring(first) + L"\n";
    }
    return out;
}

// A file's text with each "group = n" line cut to its key: the numbers are identities of
// group objects, and a file read back gets new ones.
std::string withoutGroupNumbers(std::string text) {
    // "\tgroup = " is 9 characters, so erasing from at + 9 up to the next ';' turns "\tgroup =
    // 42;" into "\tgroup = ;". The search then resumes at at + 1, past the shortened line.
    for (size_t at = text.find("\tgroup = "); at != std::string::npos;
         at = text.find("\tgroup = ", at + 1)) {
        const size_t end = text.find(';', at);
        if (end == std::string::npos) break;
        text.erase(at + 9, end - at - 9);
    }
    return text;
}

class Document : public ::testing::Test {
protected:
    // Documents read and write the singleton settings' empty-folder lists, so SetUp saves them and
    // TearDown puts them back to keep tests apart. The log queue is cleared so that each test sees
    // only its own messages.
    void SetUp() override {
        QXAppSettings& s = QXAppSettings::instance();
        m_patterns = s.patternMatch;
        m_ignoreFiles = s.ignoreFile;
        QXLog::clearQueue();
    }
    void TearDown() override {
        QXAppSettings& s = QXAppSettings::instance();
        s.patternMatch = m_patterns;
        s.ignoreFile = m_ignoreFiles;
    }

    // A document file with the current header and the given body.
    std::string file(const std::string& body, const char* header = "qnrx0101txt 03  ") {
        // Each call gets a fresh numbered file name, so one test can write several documents; the
        // header is followed by CRLF as in a saved file.
        std::string path = dir / ("doc" + std::to_string(++m_files) + ".qnrx");
        writeText(path, std::string(header) + "\r\n" + body);
        return path;
    }

    test::TempDir dir;

private:
    std::vector<std::wstring> m_patterns, m_ignoreFiles;
    int m_files = 0;
};

TEST_F(Document, EverythingSavedOpensAgainUnchanged) {
    CQuenrixDoc doc;
    // The target names hold backslashes, Japanese, double quotes and blanks, and targetAt needs
    // the folders to exist.
    for (const char* name : {"C:\\data\\photos", "写真 2024", "say \"hi\"", "plain"})
        doc.targets.push_back(targetAt(dir.createDir(name)));
    // The ignore list includes an empty entry, which must come back as an entry of its own.
    doc.ignoreList = {L"*\\cache", L"一時", L"\"q\"", L""};
    doc.includeSubfolders = true;
    doc.includeSystem = true;

    // Every kind that can be made, several with settings other than their defaults;
    // the text settings hold backslashes, double quotes and Japanese.
    for (int32_t id = 0; id < ruletype::kCount; ++id) {
        // createRule can return null for an id that cannot be made, and those ids are skipped.
        QXRulePtr rule = createRule(id);
        if (!rule) continue;
        if (auto r = std::dynamic_pointer_cast<QXFilenameRule>(rule)) {
            const wchar_t* patterns[] = {L"\"quoted\"", L"*\\\"x\\*.jpg", L"^a\"b\\d+\\\\$"};
            // Filename kinds with ids up to kFilenameRegexp take the pattern at their own id, and
            // later filename kinds take a Japanese one.
            r->setPattern(id <= ruletype::kFilenameRegexp ? patterns[id] : L"名前");
            r->setIgnoreCase(true);
            r->setFunction(1);
        } else if (auto r = std::dynamic_pointer_cast<QXFileSizeRule>(rule)) {
            r->setSize(123456789012ull);
            r->setUnit(2);
        } else if (auto r = std::dynamic_pointer_cast<QXFileExtRule>(rule)) {
            r->setExtensions(L"jpg,\\x\\,\"画像\"");
        } else if (auto r = std::dynamic_pointer_cast<QXFileTimeRule>(rule)) {
            platform::SYSTEMTIME t;
            t.wYear = 2021;
            t.wMonth = 3;
            t.wDay = 4;
            t.wHour = 5;
            r->setReferenceTime(t);
            r->setAmount(7);
        }
        doc.rules.push_back(rule);
    }
    ASSERT_GE(doc.rules.size(), 6u);
    // Rule 1 is disabled. Rules 0 and 2 form an OR group with rule 1 between them, and rules 3 to
    // 5 an AND group, so non-adjacent members and both group types must survive.
    doc.rules[1]->setEnabled(false);
    groupRules({doc.rules[0], doc.rules[2]}, QXRuleGroup::kOr);
    groupRules({doc.rules[3], doc.rules[4], doc.rules[5]}, QXRuleGroup::kAnd);

    QXAppSettings& settings = QXAppSettings::instance();
    settings.patternMatch = {L"~*", L"a\\b", L"\"x\""};
    settings.ignoreFile = {L"thumbs.db", L"C:\\x\\", L"説明.txt"};

    RecordingView view(doc);
    view.storeOperator = CQuenrixDoc::kRuleOr;  // the form's selector: any rule
    doc.setView(&view);
    const std::string path = dir / "all.qnrx";
    // Saving first asks the view to store its form, which sets ruleOperator to kRuleOr, so the
    // file holds the operator the form showed.
    ASSERT_TRUE(doc.onSaveDocument(path));
    EXPECT_EQ(view.calls, "store;");
    EXPECT_TRUE(doc.refusedValue().empty());
    // want is taken after the save, so it already holds the operator the view stored.
    const std::wstring want = describe(doc);

    // Clearing the settings lists shows that the open puts them back from the file.
    settings.patternMatch.clear();
    settings.ignoreFile.clear();
    CQuenrixDoc back;
    RecordingView backView(back);
    back.setView(&backView);
    ASSERT_TRUE(back.onOpenDocument(path));
    // Opening tells the view to show the read options and then that the document was replaced.
    EXPECT_EQ(backView.calls, "show;replaced;");
    EXPECT_EQ(describe(back), want);
    EXPECT_EQ(back.ruleOperator, CQuenrixDoc::kRuleOr);
    EXPECT_EQ(back.settingsFilePath(), path);
    EXPECT_EQ(back.targets[1]->path, dir / "写真 2024");
    EXPECT_FALSE(back.targets[0]->itemIdList.empty());
    EXPECT_EQ(settings.patternMatch, (std::vector<std::wstring>{L"~*", L"a\\b", L"\"x\""}));
    EXPECT_EQ(settings.ignoreFile,
              (std::vector<std::wstring>{L"thumbs.db", L"C:\\x\\", L"説明.txt"}));
    EXPECT_TRUE(logLines().empty());

    // Saving what was read gives the same file.
    back.setView(nullptr);
    ASSERT_TRUE(back.onSaveDocument(dir / "again.qnrx"));
    // Group numbers are blanked on both sides because the reopened document made new group
    // objects.
    EXPECT_EQ(withoutGroupNumbers(test::readFile(dir / "again.qnrx")),
              withoutGroupNumbers(test::readFile(path)));
}

// 参照 targets are kept under a key of their own after the paths, which a reader that
// does not know it skips; a document without it has no reference target.
TEST_F(Document, ReferenceTargetsComeBackUnderTheirOwnKey) {
    CQuenrixDoc doc;
    for (const char* name : {"originals", "copies", "more originals"})
        doc.targets.push_back(targetAt(dir.createDir(name)));
    doc.targets[0]->reference = true;
    doc.targets[2]->reference = true;
    const std::string path = dir / "ref.qnrx";
    ASSERT_TRUE(doc.onSaveDocument(path));
    const std::string text = test::readFile(path);
    EXPECT_NE(text.find("Reference = "), std::string::npos) << text;
    // The first Reference line must come after the last Path line.
    EXPECT_LT(text.rfind("Path = "), text.find("Reference = ")) << text;

    CQuenrixDoc back;
    ASSERT_TRUE(back.onOpenDocument(path));
    ASSERT_EQ(back.targets.size(), 3u);
    EXPECT_TRUE(back.targets[0]->reference);
    EXPECT_FALSE(back.targets[1]->reference);
    EXPECT_TRUE(back.targets[2]->reference);

    // Without the key (a document of an earlier version): no reference target.
    std::string older;
    // Copies the file line by line, each with its '\n', and leaves out every line holding
    // "Reference = "; a last line without '\n' ends at the text size.
    for (size_t at = 0; at < text.size();) {
        const size_t end = std::min(text.find('\n', at), text.size());
        const std::string line = text.substr(at, end - at + 1);
        if (line.find("Reference = ") == std::string::npos) older += line;
        at = end + 1;
    }
    test::TempDir other;
    const std::string olderPath = other.createFile("older.qnrx", older);
    CQuenrixDoc plain;
    ASSERT_TRUE(plain.onOpenDocument(olderPath));
    ASSERT_EQ(plain.targets.size(), 3u);
    // With the key gone, the three paths still load and none of them is a reference.
    for (const auto& target : plain.targets) EXPECT_FALSE(target->reference);
}

// The save must match the stored golden file byte for byte. The target path mixes a drive-like
// part, backslashes, blanks and double quotes, and the rule holds a backslash and a quote, so both
// escaping and line layout are pinned.
TEST_F(Document, LayoutIsExactlyTheFixedOne) {
    CQuenrixDoc doc;
    auto target = std::make_shared<QXTarget>();
    target->path = "/srv/C:\\photos \"x\"";
    doc.targets.push_back(target);
    doc.ignoreList = {L"*\\tmp"};
    doc.includeHidden = true;
    doc.ruleOperator = CQuenrixDoc::kRuleOr;
    auto rule = std::dynamic_pointer_cast<QXFilenameRule>(createRule(ruletype::kFilename));
    rule->setPattern(L"a\\b\"c");
    rule->setIgnoreCase(true);
    doc.rules.push_back(rule);
    // The empty-folder lists come from the settings singleton and are written into the document.
    QXAppSettings::instance().patternMatch = {L"~*"};
    QXAppSettings::instance().ignoreFile = {L"thumbs.db", L"a\\b"};

    ASSERT_TRUE(doc.onSaveDocument(dir / "golden.qnrx"));
    const std::string golden = test::readFile(QUENRIX_DOC_TEST_DATA "/golden_document.qnrx");
    ASSERT_FALSE(golden.empty());
    EXPECT_EQ(test::readFile(dir / "golden.qnrx"), golden);
}

// Even with no targets, rules or list items, the file holds the header, the Target block with its
// three options as no, Rules with RuleOpe 0 and both empty SearchEmptyFolder lists, all with CRLF
// line ends.
TEST_F(Document, EmptyDocumentStillWritesEverySection) {
    QXAppSettings::instance().patternMatch.clear();
    QXAppSettings::instance().ignoreFile.clear();
    CQuenrixDoc doc;
    ASSERT_TRUE(doc.onSaveDocument(dir / "empty.qnrx"));
    EXPECT_EQ(test::readFile(dir / "empty.qnrx"),
              "qnrx0101txt 03  \r\n\r\nTarget {\r\n\tOptSubDir = no;\r\n"
              "\tOptIncludeHidden = no;\r\n\tOptIncludeSystem = no;\r\n}\r\n\r\n\r\n"
              "Rules {\r\n\tRuleOpe = 0;\r\n}\r\n\r\n\r\nSearchEmptyFolder {\r\n\r\n"
              "\tPatternMatchList {\r\n\t}\r\n\r\n\tIgnoreFileList {\r\n\t}\r\n}\r\n\r\n");

    CQuenrixDoc back;
    // The stray target shows that opening replaces the document's content rather than adding to
    // it.
    back.targets.push_back(std::make_shared<QXTarget>());
    ASSERT_TRUE(back.onOpenDocument(dir / "empty.qnrx"));
    EXPECT_EQ(describe(back), describe(CQuenrixDoc()));
}

// An unattended run takes the document's empty-folder lists for itself: the application
// settings, saved at its end, keep theirs. An interactive open makes them the settings'.
TEST_F(Document, UnattendedOpenLeavesTheEmptyFolderListsOfTheSettings) {
    const std::string path = file(
        "SearchEmptyFolder {\r\n"
        "  PatternMatchList {\r\n    Item = \"*cache*\";\r\n  }\r\n"
        "  IgnoreFileList {\r\n    Item = \"thumbs.db\";\r\n    Item = \"*.*\";\r\n  }\r\n"
        "}\r\n");
    QXAppSettings& settings = QXAppSettings::instance();
    const std::vector<std::wstring> before{L"desktop.ini"};
    settings.patternMatch.clear();
    settings.ignoreFile = before;
    const std::vector<std::wstring> patterns{L"*cache*"};
    const std::vector<std::wstring> ignoreFiles{L"thumbs.db", L"*.*"};

    // cmdAutoRun is reset before the assertion, so a failed open cannot leave it set for later
    // tests.
    settings.cmdAutoRun = 1;
    CQuenrixDoc doc;
    const bool opened = doc.onOpenDocument(path);
    settings.cmdAutoRun = 0;
    ASSERT_TRUE(opened);
    EXPECT_TRUE(settings.patternMatch.empty());
    EXPECT_EQ(settings.ignoreFile, before);
    // The document keeps its own copy of the file's lists for the unattended run.
    ASSERT_TRUE(doc.emptyFolderLists);
    EXPECT_EQ(doc.emptyFolderLists->patterns, patterns);
    EXPECT_EQ(doc.emptyFolderLists->ignoreFiles, ignoreFiles);

    CQuenrixDoc interactive;
    ASSERT_TRUE(interactive.onOpenDocument(path));
    EXPECT_EQ(settings.patternMatch, patterns);
    EXPECT_EQ(settings.ignoreFile, ignoreFiles);
    // A new document drops the lists it took from the file.
    interactive.onNewDocument();
    EXPECT_FALSE(interactive.emptyFolderLists);
}

// A hand-edited file: damaged rules are dropped and the rest loads; group numbers beyond
// 32 bits; missing folders; option words other than "yes"; a rule operator no selector
// entry has; unknown sections and keys.
TEST_F(Document, HandEditedFileLoadsWhatCanBeUsed) {
    const std::string here = dir.createDir("here");
    const std::string path = file(
        "Target {\r\n"
        "  Path = \"" +
        dir.path() +
        "/gone\";\r\n"
        "  Path = \"" +
        here +
        "\";\r\n"
        "  Path = ;\r\n"
        "  OptSubDir = Yes;\r\n"
        "  OptIncludeHidden = yes;\r\n"
        "  Unknown = 1;\r\n"
        "}\r\n"
        "Other { Rules { RuleOpe = 1; } x = 1; }\r\n"
        "Rules {\r\n"
        "  RuleOpe = 7;\r\n"
        "  Rule \"no_such_kind\" { type = no_such_kind; enable = 1; }\r\n"
        "  Rule \"filename_regexp\" { filename = \"(\"; }\r\n"
        "  Rule \"filename\" { }\r\n"
        "  Notes { n = 1; }\r\n"
        "  Rule \"filename\" { filename = a; group = 4294967297; group_type = 1; }\r\n"
        "  Rule \"file_ext\" { ext = ; group = 5; }\r\n"
        "  Rule \"file_size\" { size = 10; group = 4294967297; group_type = 0; }\r\n"
        "  Rule \"filename_wildcard\" { filename = *.jpg, *.png; enable = 0; }\r\n"
        "}\r\n");
    QXAppSettings::instance().ignoreFile = {L"kept"};

    CQuenrixDoc doc;
    ASSERT_TRUE(doc.onOpenDocument(path));
    // Of the three Path lines only the existing folder is kept. The missing folder is dropped, and
    // the empty value is logged as illegal syntax.
    ASSERT_EQ(doc.targets.size(), 1u);
    EXPECT_EQ(doc.targets[0]->path, here);
    // OptSubDir = Yes leaves the option off, while OptIncludeHidden = yes turns its option on.
    EXPECT_FALSE(doc.includeSubfolders);
    EXPECT_TRUE(doc.includeHidden);
    // RuleOpe = 7 matches no selector entry and loads as kRuleAnd. The RuleOpe = 1 inside the
    // unknown Other section is not read, or the operator would be kRuleOr.
    EXPECT_EQ(doc.ruleOperator, CQuenrixDoc::kRuleAnd);
    // Without a SearchEmptyFolder section the application's lists stay.
    EXPECT_EQ(QXAppSettings::instance().ignoreFile, std::vector<std::wstring>{L"kept"});

    // The unknown kind, the regexp with pattern "(" and the filename rule with no settings are
    // dropped and the Notes block is skipped, leaving four rules in file order.
    ASSERT_EQ(doc.rules.size(), 4u);
    EXPECT_EQ(doc.rules[0]->typeId(), ruletype::kFilename);
    EXPECT_EQ(doc.rules[1]->typeId(), ruletype::kFileExt);
    EXPECT_EQ(doc.rules[2]->typeId(), ruletype::kFileSize);
    EXPECT_EQ(doc.rules[3]->typeId(), ruletype::kFilenameWildcard);
    ASSERT_TRUE(doc.rules[0]->group());
    // Both rules with group 4294967297 share one group, so the number is not cut to 32 bits. The
    // group's type is kOr from its first member, although the later member says 0.
    EXPECT_EQ(doc.rules[0]->group(), doc.rules[2]->group());
    EXPECT_EQ(doc.rules[0]->group()->type, QXRuleGroup::kOr);
    ASSERT_TRUE(doc.rules[1]->group());
    EXPECT_NE(doc.rules[1]->group(), doc.rules[0]->group());
    EXPECT_EQ(std::dynamic_pointer_cast<QXFileExtRule>(doc.rules[1])->extensions(), L"");
    auto wildcard = std::dynamic_pointer_cast<QXFilenameRule>(doc.rules[3]);
    // The unquoted list "*.jpg, *.png" loads as "*.jpg,*.png,", with each item followed by a
    // comma.
    EXPECT_EQ(wildcard->pattern(), L"*.jpg,*.png,");
    EXPECT_FALSE(wildcard->enabled());

    // Each dropped part leaves its own message in the log.
    const auto log = logLines();
    EXPECT_TRUE(has(log, L"QXSettingReader : endSection : Out of memory."));
    EXPECT_TRUE(has(log, L"QXSettingReader : endSection : Failed to load rule."));
    EXPECT_TRUE(has(log, L"QXSettingReader : receive_target : Illegal syntax"));
}

// Each header is a later version, a binary marker, another signature, the 01 field after txt, or a
// cut-short header. Each open succeeds but gives an empty document, tells the view only replaced,
// logs nothing and records no file path.
TEST_F(Document, ForeignOrLaterHeaderGivesAnEmptyDocument) {
    const char* headers[] = {"qnrx0102txt 03  ", "qnrx0200txt 03  ", "qnrx0101bin 03  ",
                             "qnrz0101txt 03  ", "qnrx0101txt 01  ", "qnrx01"};
    const std::string body =
        "Rules {\r\n\tRuleOpe = 1;\r\n\tRule \"file_size\" { size = 1; }\r\n}\r\n";
    for (const char* header : headers) {
        const std::string path = file(body, header);
        CQuenrixDoc doc;
        RecordingView view(doc);
        doc.setView(&view);
        // A target and kRuleOr are set first, so the emptying is visible in the comparison.
        doc.targets.push_back(std::make_shared<QXTarget>());
        doc.ruleOperator = CQuenrixDoc::kRuleOr;
        ASSERT_TRUE(doc.onOpenDocument(path)) << header;
        EXPECT_EQ(describe(doc), describe(CQuenrixDoc())) << header;
        EXPECT_EQ(view.calls, "replaced;") << header;
        EXPECT_TRUE(doc.settingsFilePath().empty()) << header;
    }
    EXPECT_TRUE(logLines().empty());

    // Version 1.00 is read.
    CQuenrixDoc doc;
    // Version 1.00 with the same body loads its rule, and RuleOpe = 1 as kRuleOr.
    ASSERT_TRUE(doc.onOpenDocument(file(body, "qnrx0100txt 03  ")));
    EXPECT_EQ(doc.rules.size(), 1u);
    EXPECT_EQ(doc.ruleOperator, CQuenrixDoc::kRuleOr);
}

// Opening a folder returns true and opening a missing file returns false; in both cases targets
// and rules stay and no file path is recorded.
TEST_F(Document, FolderOrMissingPathLeavesTheDocumentAlone) {
    CQuenrixDoc doc;
    doc.targets.push_back(targetAt(dir.createDir("t")));
    doc.rules.push_back(createRule(ruletype::kFileSize));
    const std::wstring before = describe(doc);
    EXPECT_TRUE(doc.onOpenDocument(dir.path()));
    EXPECT_FALSE(doc.onOpenDocument(dir / "missing.qnrx"));
    EXPECT_EQ(describe(doc), before);
    EXPECT_TRUE(doc.settingsFilePath().empty());
}

TEST_F(Document, FilesThatAreNotDocumentsAreRefusedAtOnce) {
    // A FIFO would wait for a writer, a device would be read without end; the previous
    // content stays.
    const std::string fifo = dir / "fifo.qnrx";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string device = dir / "device.qnrx";
    // The link has a .qnrx name but leads to a device, so the check must look past the name before
    // reading.
    ASSERT_EQ(::symlink("/dev/zero", device.c_str()), 0);
    for (const std::string& path : {fifo, device, std::string("/dev/null")}) {
        CQuenrixDoc doc;
        doc.rules.push_back(createRule(ruletype::kFileSize));
        const std::wstring before = describe(doc);
        EXPECT_FALSE(doc.onOpenDocument(path)) << path;
        EXPECT_EQ(describe(doc), before) << path;
        EXPECT_TRUE(doc.settingsFilePath().empty()) << path;
    }
    // Each refused file logs exactly one line, and the FIFO's line names its path.
    const std::vector<std::wstring> lines = logLines();
    EXPECT_EQ(lines.size(), 3u);
    EXPECT_TRUE(has(lines, L"> OnOpenDocument : Not a regular file. (" + tovy::fromUtf8(fifo)));
}

TEST_F(Document, LineBreakInAQuotedPathRefusesTheWholeFile) {
    // Cut at the break the value would name the folder t: nothing of the file is taken.
    const std::string t = dir.createDir("t");
    dir.createDir("t\nsub");
    const std::string path = file("Target {\r\n\tPath = \"" + t + "\";\r\n\tPath = \"" + t +
                                  "\nsub\";\r\n\tOptSubDir = yes;\r\n}\r\n");
    CQuenrixDoc doc;
    // The refusal is all or nothing: the valid first Path and OptSubDir are not taken either, and
    // a single log line explains it.
    EXPECT_FALSE(doc.onOpenDocument(path));
    EXPECT_TRUE(doc.targets.empty());
    EXPECT_FALSE(doc.includeSubfolders);
    EXPECT_TRUE(doc.settingsFilePath().empty());
    const std::vector<std::wstring> lines = logLines();
    EXPECT_EQ(lines.size(), 1u);
    EXPECT_TRUE(has(lines, L"> OnOpenDocument : A quoted value holds a line break."));
}

// onNewDocument clears targets, ignore list, rules, results and options, and tells the view
// emptied and then replaced, in that order.
TEST_F(Document, NewDocumentEmptiesEverything) {
    CQuenrixDoc doc;
    RecordingView view(doc);
    doc.setView(&view);
    doc.targets.push_back(std::make_shared<QXTarget>());
    doc.ignoreList = {L"x"};
    doc.rules.push_back(createRule(ruletype::kFileSize));
    doc.results.push_back(nullptr);
    doc.includeHidden = true;
    ASSERT_TRUE(doc.onNewDocument());
    EXPECT_EQ(describe(doc), describe(CQuenrixDoc()));
    EXPECT_TRUE(doc.results.empty());
    EXPECT_EQ(view.calls, "emptied;replaced;");
}

// A value holding a line break cannot be written as one line: nothing is written and the
// user is told which value it was.
TEST_F(Document, LineBreakRefusesTheSaveAndKeepsTheOldFile) {
    // Each case puts a line break into one value (a target folder, the ignore list, a rule pattern
    // or the settings pattern list) and gives the text expected in the message, where the break
    // shows as ⏎. "a\r\nb" shows a single mark for the CR LF pair.
    struct Case {
        const char* what;
        void (*spoil)(CQuenrixDoc&, const test::TempDir&);
        std::wstring shown;
    };
    const Case cases[] = {
        {"target",
         [](CQuenrixDoc& d, const test::TempDir& dir) {
             d.targets.push_back(QXTarget::fromPath(dir.createDir("two\nlines")));
         },
         L"two⏎lines"},
        {"ignore", [](CQuenrixDoc& d, const test::TempDir&) { d.ignoreList.push_back(L"a\r\nb"); },
         L"a⏎b"},
        {"rule",
         [](CQuenrixDoc& d, const test::TempDir&) {
             auto r = std::dynamic_pointer_cast<QXFilenameRule>(createRule(ruletype::kFilename));
             r->setPattern(L"x\ry");
             d.rules.push_back(r);
         },
         L"x⏎y"},
        {"pattern",
         [](CQuenrixDoc&, const test::TempDir&) {
             QXAppSettings::instance().patternMatch = {L"p\nq"};
         },
         L"p⏎q"},
    };
    // Every failing save targets the same old file, so its unchanged content shows that nothing
    // was written.
    const std::string path = dir.createFile("old.qnrx", "previous contents");
    for (const Case& c : cases) {
        // The pattern list is cleared before each case so that the pattern case does not spoil the
        // others.
        QXAppSettings::instance().patternMatch.clear();
        CQuenrixDoc doc;
        doc.targets.push_back(targetAt(dir.createDir("fine")));
        c.spoil(doc, dir);
        EXPECT_FALSE(doc.onSaveDocument(path)) << c.what;
        EXPECT_EQ(test::readFile(path), "previous contents") << c.what;
        // refusedValue must hold both the fixed wording the test looks for and the offending
        // value.
        EXPECT_NE(doc.refusedValue().find(L"改行"), std::wstring::npos) << c.what;
        EXPECT_NE(doc.refusedValue().find(c.shown), std::wstring::npos) << c.what;
        EXPECT_FALSE(logLines().empty()) << c.what;

        // The message is about the last save only.
        QXAppSettings::instance().patternMatch.clear();
        // A fresh document with clean settings must save without trouble and clear the previous
        // message.
        doc = CQuenrixDoc();
        EXPECT_TRUE(doc.onSaveDocument(dir / "other.qnrx")) << c.what;
        EXPECT_TRUE(doc.refusedValue().empty()) << c.what;
    }
}

// Old documents: Shift_JIS text, values without escapes, so a backslash stands as
// written (and a rule undoes its own escapes).
TEST_F(Document, ShiftJisDocumentIsDecoded) {
    const std::string folder = dir.createDir("写真");
    // "写真" and "表" (whose second byte is a backslash) in code page 932.
    const std::string sjisPhoto = "\x8e\xca\x90\x5e";
    const std::string sjisTable = "\x95\x5c";
    // The 00 field after txt marks the file as old text. The ignore value holds C:, one backslash
    // and the table character, and the filename value holds a, two backslashes, b and the table
    // character.
    const std::string path = file(
        "Target {\r\n"
        "\tPath = \"" +
            dir.path() + "/" + sjisPhoto +
            "\";\r\n"
            "\tIgnore = \"C:\\" +
            sjisTable +
            "\";\r\n"
            "}\r\n"
            "Rules {\r\n"
            "\tRule \"filename\" {\r\n"
            "\t\tfilename = \"a\\\\b" +
            sjisTable +
            "\";\r\n"
            "\t}\r\n"
            "}\r\n"
            "SearchEmptyFolder {\r\n"
            "\tPatternMatchList { Item = \"C:\\temp\"; }\r\n"
            "\tIgnoreFileList { Item = \"" +
            sjisPhoto +
            ".txt\"; }\r\n"
            "}\r\n",
        "qnrx0101txt 00  ");
    CQuenrixDoc doc;
    ASSERT_TRUE(doc.onOpenDocument(path));
    ASSERT_EQ(doc.targets.size(), 1u);
    EXPECT_EQ(doc.targets[0]->path, folder);
    // In this format a backslash is literal, and the table character's second byte is not taken as
    // one, so the ignore entry decodes whole.
    EXPECT_EQ(doc.ignoreList, std::vector<std::wstring>{L"C:\\表"});
    ASSERT_EQ(doc.rules.size(), 1u);
    // The rule undoes its own escapes, turning its two backslashes into one.
    EXPECT_EQ(std::dynamic_pointer_cast<QXFilenameRule>(doc.rules[0])->pattern(), L"a\\b表");
    // The file's empty-folder lists replace the settings' lists, with the backslash kept as
    // written.
    EXPECT_EQ(QXAppSettings::instance().patternMatch, std::vector<std::wstring>{L"C:\\temp"});
    EXPECT_EQ(QXAppSettings::instance().ignoreFile, std::vector<std::wstring>{L"写真.txt"});
}

// Runs 200 rounds of bytes drawn from document syntax, keywords and one non-ASCII byte through a
// linear congruential generator. The only requirement is that reading never crashes and that a
// refused file leaves the document empty.
TEST_F(Document, ArbitraryBytesNeverBreakTheReader) {
    std::string bytes;
    uint32_t seed = 12345;
    for (int round = 0; round < 200; ++round) {
        bytes.clear();
        // The length comes from the seed before this round's updates, so it ranges from 0 to 299.
        const size_t n = seed % 300;
        for (size_t i = 0; i < n; ++i) {
            seed = seed * 1103515245u + 12345u;
            const char alphabet[] = "{}=;,\"\\/ \t\r\nRuleTargetPathItem\x95";
            bytes.push_back(alphabet[(seed >> 16) % (sizeof(alphabet) - 1)]);
        }
        // Odd rounds read as old files and even rounds as current ones, so both text forms are
        // exercised.
        const char* header = round % 2 ? "qnrx0101txt 00  " : "qnrx0101txt 03  ";
        CQuenrixDoc doc;
        // Read, or refused for quoted text that reaches a line end; a refused file leaves
        // the document empty.
        if (!doc.onOpenDocument(file(bytes, header))) {
            EXPECT_TRUE(doc.targets.empty() && doc.rules.empty() && doc.ignoreList.empty())
                << round;
        }
    }
    // Messages from the damaged input are dropped so that they do not reach later tests.
    QXLog::clearQueue();
}

}  // namespace
}  // namespace quenrix
