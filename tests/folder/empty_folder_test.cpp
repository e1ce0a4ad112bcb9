// The empty-folder job: wildcard patterns, what the search counts as empty (ignored
// files in any case, hidden entries, links, protected folders, mount points, the pattern
// on the relative path), and what the removal does (deepest first, the files deleted
// before their folder, an unticked child or a file that arrived later keeping its
// folder), the refusal of ignore-file patterns that match ordinary files, targets that
// never lose their files, the removal into the trash, and the unattended run with its
// log lines.
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/QXLog.h"
#include "doc/QXAppSettings.h"
#include "folder/SearchEmptyFolderFlow.h"
#include "folder/SearchEmptyFolderJob.h"
#include "folder/SearchEmptyFolderRemoveThread.h"
#include "folder/SearchEmptyFolderThread.h"
#include "support/LogCapture.h"
#include "support/Recorders.h"
#include "support/TempDir.h"
#include "support/TestEnv.h"
#include "tool/QXActionModes.h"
#include "tool/QXJournal.h"
#include "tool/QXUndo.h"
#include "tovy/TovUtf8.h"

namespace Quenrix {
namespace {

using quenrix::QXLog;
using quenrix::test::pathExists;
using quenrix::test::RecordingSink;
using quenrix::test::TempDir;

// The default ignore list that jobFor hands to each job. The names are in lower case, but the
// search tests expect "Thumbs.db", "THUMBS.DB" and "desktop.INI" to be ignored too, so matching
// does not depend on case.
const std::vector<std::wstring> kDefaultIgnore{L"thumbs.db", L"desktop.ini", L"_catalog.vix",
                                               L"picasa.ini"};

using quenrix::test::LogCapture;

// Builds a fixture from a list of entries relative to the root: "a/b/" a folder,
// "a/x" a file, "a/l -> ../b" a symbolic link, "a/p |" a FIFO.
void build(const TempDir& dir, const std::vector<std::string>& entries) {
    // Entries are built in the order given, so a later entry can go inside a folder made by an
    // earlier one. Each entry is tested as a link first, then as a FIFO, then as a folder;
    // anything else becomes a file.
    for (const std::string& e : entries) {
        // Text left of " -> " is where the link goes, relative to the root. Text right of it is
        // written into the link as it stands, so "holder/lnk -> ../real" points from root/holder
        // to root/real.
        const size_t arrow = e.find(" -> ");
        if (arrow != std::string::npos) {
            const std::string at = dir / e.substr(0, arrow);
            // This gives the link's parent, up to and including the last '/': "holder/lnk" gives
            // "holder/". A name without any '/' gives an empty relative path.
            dir.createDir(e.substr(0, e.substr(0, arrow).rfind('/') + 1));
            // An ASSERT here leaves only build, not the calling test. The streamed entry names
            // which fixture line failed.
            ASSERT_EQ(::symlink(e.substr(arrow + 4).c_str(), at.c_str()), 0) << e;
        } else if (e.size() > 2 && e.compare(e.size() - 2, 2, " |") == 0) {
            const std::string rel = e.substr(0, e.size() - 2);
            dir.createDir(rel.substr(0, rel.rfind('/') + 1));
            // The FIFO is never opened. It only has to exist as a directory entry that is neither
            // a file nor a folder.
            ASSERT_EQ(::mkfifo((dir / rel).c_str(), 0644), 0) << e;
        } else if (!e.empty() && e.back() == '/') {
            // createDir also makes the missing parents, which is why "a/b/c/" alone yields the
            // three nested folders that the search tests expect.
            dir.createDir(e);
        } else {
            // Every plain entry becomes a regular file holding "x". The trash and undo tests read
            // that "x" back to show the file came back whole.
            dir.createFile(e, "x");
        }
    }
}

// Builds a job for one target. Empty patterns limit nothing: the "nothing at all" case finds the
// root. The ignore list falls back to kDefaultIgnore.
SearchEmptyFolderJob jobFor(const std::string& target, std::vector<std::wstring> patterns = {},
                            std::vector<std::wstring> ignore = kDefaultIgnore) {
    SearchEmptyFolderJob job;
    job.targets = {target};
    job.patterns = std::move(patterns);
    job.ignoreFiles = std::move(ignore);
    // No folder is protected unless a test sets its own list, so only the fixture decides what is
    // found.
    job.protectedFolders = platform::ProtectedFolders::of({});
    return job;
}

// Runs the search to its end on the worker thread and leaves the result in job.found. It returns
// true when the worker reports no error.
bool search(SearchEmptyFolderJob& job) {
    RecordingSink sink;
    SearchEmptyFolderThread worker(job, sink);
    EXPECT_TRUE(worker.start());
    worker.wait();
    // Exactly one finish notice is expected, whether the search ends normally, with an error or on
    // stop. EXPECT is used rather than ASSERT so the function still returns its value.
    EXPECT_EQ(sink.finishedCount, 1);
    return !worker.error();
}

// What one removal run reports: its error flag and its result lines, in the order they were
// produced.
struct Removal {
    bool error;
    std::vector<std::wstring> lines;
};

Removal removeFound(SearchEmptyFolderJob& job) {
    RecordingSink sink;
    SearchEmptyFolderRemoveThread worker(job, sink);
    EXPECT_TRUE(worker.start());
    worker.wait();
    EXPECT_EQ(sink.finishedCount, 1);
    // Lines already passed to the sink come first, then any the worker still holds. The stop test
    // shows a line can stay pending, so without this step the last lines would be lost.
    Removal r{worker.error(), sink.lines};
    for (auto& line : worker.takePendingLines()) r.lines.push_back(line);
    return r;
}

// The found folders as paths relative to the root ("" for the root itself).
std::set<std::string> relativeFound(const SearchEmptyFolderJob& job, const TempDir& dir) {
    // Strips the root prefix and keeps the leading '/'. With a root of "/tmp/r", "/tmp/r/a/b"
    // becomes "/a/b" and the root itself becomes "". The set ignores order, which a separate test
    // checks.
    std::set<std::string> out;
    for (const auto& entry : job.found) {
        out.insert(entry.path == dir.path() ? std::string() : entry.path.substr(dir.path().size()));
    }
    return out;
}

// A found-list entry for the existing folder `path`, as if the search had found it.
SearchEmptyFolderEntry entryFor(const std::string& path) {
    // stat follows links, so this records the folder that a path reaches. A failed stat is
    // reported, and the entry is still returned with zeroed identity.
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    SearchEmptyFolderEntry entry;
    entry.path = path;
    // Device and inode identify the folder itself, not its name. The swap test expects a
    // same-named replacement folder to be left alone.
    entry.dev = st.st_dev;
    entry.ino = st.st_ino;
    return entry;
}

// Paths are native UTF-8 strings, while result and log lines are wide strings. This converts a
// path so it can be joined to the expected line text.
std::wstring w(const std::string& native) {
    return tovy::fromUtf8(native);
}

// '*' becomes ".*", '?' becomes ".", and '.' becomes "[.]". The whole pattern is wrapped in "^…$",
// and other expression characters pass through unchanged. The empty pattern therefore matches only
// empty text.
TEST(EmptyFolderPattern, WildcardBecomesAnchoredExpression) {
    static const struct {
        const wchar_t* pattern;
        const wchar_t* expression;
    } cases[] = {
        {L"*cache*", L"^.*cache.*$"},
        {L"thumbs.db", L"^thumbs[.]db$"},
        {L"a?c", L"^a.c$"},
        {L"(x|y)+", L"^(x|y)+$"},  // other expression characters keep their meaning
        {L"", L"^$"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(wildcardToExpression(c.pattern), c.expression) << c.pattern;
    }
}

// Matching covers the whole text regardless of case, including non-ASCII letters such as "Ä"
// against "ä". The newline case shows that the anchors do not stop at a line end.
TEST(EmptyFolderPattern, MatchesWholeTextWithoutRegardToCase) {
    static const struct {
        const wchar_t* pattern;
        const wchar_t* text;
        bool matches;
    } cases[] = {
        {L"thumbs.db", L"Thumbs.db", true},
        {L"thumbs.db", L"THUMBS.DB", true},
        {L"thumbs.db", L"thumbsXdb", false},  // "." is a dot, not any character
        {L"thumbs.db", L"old thumbs.db", false},
        {L"thumbs.db", L"thumbs.db\nevil", false},
        {L"*cache*", L"/app/cache", true},
        {L"*cache*", L"/app/Cache/x", true},
        {L"*cache*", L"", false},
        {L"*.ini", L"Ä.INI", true},
        {L"ä*", L"Äpfel", true},
    };
    for (const auto& c : cases) {
        // Each case compiles a fresh pattern set, so one case's pattern cannot affect another's
        // match.
        SearchEmptyFolderPatterns p;
        ASSERT_TRUE(p.compile({c.pattern})) << c.pattern;
        EXPECT_EQ(p.matchesAny(c.text), c.matches) << c.pattern << " / " << c.text;
    }
}

// checkPatterns returns false and names the failing pattern in bad, with a non-empty reason in
// why.
TEST(EmptyFolderPattern, InvalidPatternIsNamed) {
    std::wstring bad;
    std::wstring why;
    EXPECT_FALSE(checkPatterns({L"*cache*", L"(unbalanced", L"ok"}, &bad, &why));
    EXPECT_EQ(bad, L"(unbalanced");
    EXPECT_FALSE(why.empty());
    // The reason pointer may be left out when only the verdict and the pattern are wanted.
    EXPECT_TRUE(checkPatterns({L"*cache*", L"thumbs.db"}, &bad));
}

// An ignore-file pattern decides what is deleted with its folder: one that also matches
// ordinary files is refused, whatever the list around it.
TEST(EmptyFolderPattern, IgnoreFilesMatchingOrdinaryFilesAreRefused) {
    // Each case's pattern sits between two accepted ones, so the verdict comes from that pattern
    // alone. "*|x" is refused because '|' is not escaped, so its "^.*" branch matches any name.
    static const struct {
        const wchar_t* pattern;
        IgnoreFilesCheck::Problem problem;
    } cases[] = {
        {L"*.*", IgnoreFilesCheck::kMatchesOrdinaryFiles},
        {L"*", IgnoreFilesCheck::kMatchesOrdinaryFiles},
        {L"*|x", IgnoreFilesCheck::kMatchesOrdinaryFiles},  // an alternation of "^.*" and "x$"
        {L"*.jpg", IgnoreFilesCheck::kMatchesOrdinaryFiles},
        {L"?*", IgnoreFilesCheck::kMatchesOrdinaryFiles},
        {L".*", IgnoreFilesCheck::kMatchesOrdinaryFiles},  // every hidden file
        {L"[bad", IgnoreFilesCheck::kInvalid},
        {L"thumbs.db", IgnoreFilesCheck::kNone},
        {L".DS_Store", IgnoreFilesCheck::kNone},
        {L"*.tmp", IgnoreFilesCheck::kNone},
        {L"", IgnoreFilesCheck::kNone},
    };
    for (const auto& c : cases) {
        // The check's problem field is one of kNone, kInvalid or kMatchesOrdinaryFiles, and the
        // case table expects each of them.
        const IgnoreFilesCheck check = checkIgnoreFiles({L"desktop.ini", c.pattern, L"~*.tmp"});
        EXPECT_EQ(check.problem, c.problem) << c.pattern;
        // An accepted list names no pattern, so for kNone only the verdict is compared.
        if (c.problem == IgnoreFilesCheck::kNone) continue;
        EXPECT_EQ(check.pattern, c.pattern);
        // The user-facing message has to contain the refused pattern so the user can find it in
        // their list.
        EXPECT_NE(check.message().find(c.pattern), std::wstring::npos) << c.pattern;
    }
    // The application's own default ignore list must pass its own check. Otherwise every run with
    // default settings would be refused.
    EXPECT_TRUE(checkIgnoreFiles(quenrix::QXAppSettings().ignoreFile).ok());
    // This fixes the exact message: a fixed sentence, then a newline, then the pattern.
    EXPECT_EQ(checkIgnoreFiles({L"*.*"}).message(),
              L"無視ファイルのパターンが普通のファイル（report.txt など）にも当てはまるため、"
              L"使えません\n*.*");
}

// One search scenario: a fixture as taken by build, the job's patterns and ignore list, and the
// expected found set.
struct SearchCase {
    const char* name;
    std::vector<std::string> entries;
    std::vector<std::wstring> patterns;
    std::vector<std::wstring> ignore;
    std::set<std::string> found;  // relative to the target, "" the target itself
};

// Rows worth noting: a link or a FIFO counts as content even when named like an ignored file, and
// a link is never followed. Hidden entries count like any other. An ignored file in the target
// itself keeps the target. With a pattern, only folders whose relative path matches are reported,
// so neither the root ("") nor "/app" appears.
TEST(EmptyFolderSearch, WhatCountsAsEmpty) {
    const std::vector<SearchCase> cases = {
        {"nothing at all", {}, {}, kDefaultIgnore, {""}},
        {"ignored files in any case",
         {"a/Thumbs.db", "b/THUMBS.DB", "c/desktop.INI"},
         {},
         kDefaultIgnore,
         {"/a", "/b", "/c", ""}},
        {"nested empty folders", {"a/b/c/"}, {}, kDefaultIgnore, {"/a/b/c", "/a/b", "/a", ""}},
        {"a full subfolder keeps its parent",
         {"p/full/x.txt", "p/empty/"},
         {},
         kDefaultIgnore,
         {"/p/empty"}},
        {"a file that is not ignored", {"a/thumbs.db", "a/photo.jpg"}, {}, kDefaultIgnore, {}},
        {"files and an empty ignore list", {"a/thumbs.db", "b/"}, {}, {}, {"/b"}},
        {"the pattern takes the relative path",
         {"app/cache/", "app/other/", "cache/"},
         {L"*cache*"},
         kDefaultIgnore,
         {"/app/cache", "/cache"}},
        {"hidden entries are seen",
         {".git/HEAD", ".empty/", "h/.keep"},
         {},
         kDefaultIgnore,
         {"/.empty"}},
        {"a link keeps its folder and is never entered",
         {"real/", "holder/lnk -> ../real", "far/", "via/lnk -> ../far/"},
         {},
         kDefaultIgnore,
         {"/real", "/far"}},
        {"a link named like an ignored file",
         {"a/thumbs.db -> /etc/hostname"},
         {},
         kDefaultIgnore,
         {}},
        {"a FIFO", {"a/pipe |"}, {}, kDefaultIgnore, {}},
        {"an ignored file keeps the target that holds it",
         {"Thumbs.db", "a/thumbs.db"},
         {},
         kDefaultIgnore,
         {"/a"}},
    };
    // Each case gets a fresh temporary root, so no case sees another's files.
    for (const SearchCase& c : cases) {
        TempDir dir;
        build(dir, c.entries);
        auto job = jobFor(dir.path(), c.patterns, c.ignore);
        EXPECT_TRUE(search(job)) << c.name;
        EXPECT_EQ(relativeFound(job, dir), c.found) << c.name;
    }
}

// The found list is built bottom-up: each folder comes after its empty subfolders. For this
// fixture the six entries are a/b/c, a/b, a/d, a, e and the root, with the root last at index 5.
TEST(EmptyFolderSearch, FolderComesAfterItsEmptySubfolders) {
    TempDir dir;
    build(dir, {"a/b/c/", "a/d/", "e/"});
    auto job = jobFor(dir.path());
    ASSERT_TRUE(search(job));
    ASSERT_EQ(job.found.size(), 6u);
    // After reporting a missing path, this returns 0 so the remaining comparisons still run.
    auto index = [&](const std::string& path) {
        for (size_t i = 0; i < job.found.size(); ++i)
            if (job.found[i].path == path) return i;
        ADD_FAILURE() << "not found: " << path;
        return size_t(0);
    };
    EXPECT_LT(index(dir / "a/b/c"), index(dir / "a/b"));
    EXPECT_LT(index(dir / "a/b"), index(dir / "a"));
    EXPECT_LT(index(dir / "a/d"), index(dir / "a"));
    EXPECT_EQ(index(dir.path()), 5u);
    // A fresh search ticks every entry it finds, and the removal acts on the ticked ones.
    for (const auto& entry : job.found) EXPECT_TRUE(entry.selected);
}

TEST(EmptyFolderSearch, ProtectedFolderIsNeitherEnteredNorFound) {
    TempDir dir;
    build(dir, {"keep/", "other/"});
    auto job = jobFor(dir.path());
    // A protected folder is neither entered nor reported. The expected set also leaves out the
    // root, so the protected folder counts as content of its parent.
    job.protectedFolders = platform::ProtectedFolders::of({dir / "keep"});
    ASSERT_TRUE(search(job));
    EXPECT_EQ(relativeFound(job, dir), (std::set<std::string>{"/other"}));
}

// A reference target (参照) below another target is kept whole: neither entered nor
// found, and the folders holding it are not empty.
TEST(EmptyFolderSearch, ReferenceFolderIsNeitherEnteredNorRemoved) {
    TempDir dir;
    build(dir, {"a/originals/empty/", "other/"});
    auto job = jobFor(dir.path());
    // A reference folder holds an empty subfolder, yet nothing below it is reported, and the
    // folder "a" that contains it is not reported either.
    job.referenceFolders = {dir / "a/originals"};
    ASSERT_TRUE(search(job));
    EXPECT_EQ(relativeFound(job, dir), (std::set<std::string>{"/other"}));
    // Asked to remove it all the same, the removal refuses.
    job.found.push_back(entryFor(dir / "a/originals/empty"));
    job.found.push_back(entryFor(dir / "a/originals"));
    // The result is not checked here. What matters is which folders remain: "other", found by the
    // search, goes, while the two pushed entries stay.
    removeFound(job);
    EXPECT_TRUE(pathExists(dir / "a/originals/empty"));
    EXPECT_FALSE(pathExists(dir / "other"));
}

// The target is a link to a folder. The search goes through it and reports paths under the link's
// name, but the target itself is never listed.
TEST(EmptyFolderSearch, TargetReachedThroughLinkIsSearchedButNotFound) {
    TempDir dir;
    build(dir, {"real/sub/", "link -> real"});
    auto job = jobFor(dir / "link");
    ASSERT_TRUE(search(job));
    ASSERT_EQ(job.found.size(), 1u);
    EXPECT_EQ(job.found[0].path, dir / "link/sub");
}

TEST(EmptyFolderSearch, OverlappingTargetsFindEachFolderOnce) {
    TempDir dir;
    build(dir, {"a/b/"});
    auto job = jobFor(dir.path());
    // Overlapping and repeated targets are merged. a/b, a and the root are each reported once,
    // giving three entries.
    job.targets = {dir / "a", dir.path(), dir / "a"};
    ASSERT_TRUE(search(job));
    EXPECT_EQ(job.found.size(), 3u);
}

// A pattern that does not compile ends the search with an error before anything is found, and logs
// the pattern in brackets.
TEST(EmptyFolderSearch, InvalidPatternEndsTheSearchWithAnError) {
    TempDir dir;
    build(dir, {"a/"});
    LogCapture log;
    auto job = jobFor(dir.path(), {L"*(cache"});
    EXPECT_FALSE(search(job));
    EXPECT_TRUE(job.found.empty());
    EXPECT_TRUE(log.hasPart(L"Invalid pattern. [*(cache]"));
}

TEST(EmptyFolderSearch, StopEndsTheSearch) {
    TempDir dir;
    build(dir, {"a/"});
    auto job = jobFor(dir.path());
    RecordingSink sink;
    SearchEmptyFolderThread worker(job, sink);
    // A stop given before start still takes effect. The worker runs, finishes once without error,
    // and finds nothing.
    worker.stop();
    ASSERT_TRUE(worker.start());
    worker.wait();
    EXPECT_FALSE(worker.error());
    EXPECT_EQ(sink.finishedCount, 1);
    EXPECT_TRUE(job.found.empty());  // nothing examined to its end
}

// Each catch-all ignore pattern, even next to "thumbs.db", makes the search refuse to run.
// Otherwise t/a with report.txt could be counted as empty.
TEST(EmptyFolderSearch, CatchAllIgnorePatternIsRefused) {
    for (const wchar_t* pattern : {L"*.*", L"*", L"*|x"}) {
        TempDir dir;
        build(dir, {"t/a/report.txt", "t/b/"});
        LogCapture log;
        auto job = jobFor(dir / "t", {}, {L"thumbs.db", pattern});
        EXPECT_FALSE(search(job)) << pattern;
        EXPECT_TRUE(job.found.empty()) << pattern;
        EXPECT_TRUE(log.hasPart(L"Ignore-file pattern matches ordinary files. [" +
                                std::wstring(pattern) + L"]"))
            << pattern;
    }
}

// A target, or a folder that is also a target, loses nothing: not even the files the
// ignore list names. Once it holds nothing at all it may go.
TEST(EmptyFolderRemove, TargetKeepsItsIgnoredFiles) {
    // Three targets are set: t, u/b and u. t holds an ignored file and u/b holds one too, so only
    // t/a is reported.
    TempDir dir;
    build(dir, {"t/Thumbs.db", "t/a/", "u/b/thumbs.db"});
    auto job = jobFor(dir / "t");
    job.targets.push_back(dir / "u/b");
    job.targets.push_back(dir / "u");
    ASSERT_TRUE(search(job));
    EXPECT_EQ(relativeFound(job, dir), (std::set<std::string>{"/t/a"}));

    // Even when asked to remove them, the removal deletes nothing in a target.
    job.found.push_back(entryFor(dir / "t"));
    job.found.push_back(entryFor(dir / "u/b"));
    const Removal r = removeFound(job);
    // The run reports an error for the refused targets, yet still removes t/a, which is not a
    // target.
    EXPECT_TRUE(r.error);
    EXPECT_TRUE(pathExists(dir / "t/Thumbs.db"));
    EXPECT_TRUE(pathExists(dir / "u/b/thumbs.db"));
    EXPECT_FALSE(pathExists(dir / "t/a"));

    // Emptied by the action, a target goes.
    ASSERT_EQ(::unlink((dir / "u/b/thumbs.db").c_str()), 0);
    auto again = jobFor(dir / "u/b");
    ASSERT_TRUE(search(again));
    ASSERT_EQ(again.found.size(), 1u);
    EXPECT_FALSE(removeFound(again).error);
    EXPECT_FALSE(pathExists(dir / "u/b"));
}

// The removal checks the ignore list itself. A found list set by hand with "*.*" as the ignore
// pattern is refused, and report.txt stays.
TEST(EmptyFolderRemove, RemovalRefusesACatchAllPattern) {
    TempDir dir;
    build(dir, {"t/a/report.txt", "t/keep.txt"});
    auto job = jobFor(dir / "t", {}, {L"*.*"});
    job.found = {entryFor(dir / "t/a")};
    EXPECT_TRUE(removeFound(job).error);
    EXPECT_TRUE(pathExists(dir / "t/a/report.txt"));
}

// With toTrash the folders and the ignored files in them go to the desktop's trash,
// where they can be restored from; nothing is deleted.
TEST(EmptyFolderRemove, TrashTakesTheFoldersWithTheirIgnoredFiles) {
    // Trash mode. t/keep.txt keeps t, so the three folders below it are the only ones found.
    TempDir dir;
    // Names no other test trashes, so that the trash keeps them under these names.
    build(dir, {"t/trashed-a/Thumbs.db", "t/trashed-b/trashed-c/", "t/keep.txt"});
    auto job = jobFor(dir / "t");
    job.toTrash = true;
    ASSERT_TRUE(search(job));
    // The result lines mark each removal as gone to the trash rather than deleted.
    const Removal r = removeFound(job);
    EXPECT_FALSE(r.error);
    const std::wstring removed = L"... Removed (ごみ箱)";
    // The expected order fits a descending, case-insensitive sort of the paths:
    // trashed-b/trashed-c, trashed-b, then trashed-a's file and trashed-a. Any descending order
    // puts everything below a folder before the folder.
    EXPECT_EQ(r.lines,
              (std::vector<std::wstring>{
                  w(dir / "t/trashed-b/trashed-c") + removed, w(dir / "t/trashed-b") + removed,
                  w(dir / "t/trashed-a/Thumbs.db") + removed, w(dir / "t/trashed-a") + removed}));
    EXPECT_FALSE(pathExists(dir / "t/trashed-a"));
    EXPECT_FALSE(pathExists(dir / "t/trashed-b"));
    EXPECT_TRUE(pathExists(dir / "t/keep.txt"));
    // The layout follows the freedesktop trash: contents under files/ and one .trashinfo under
    // info/ for each trashed item.
    const std::string trash = quenrix::test::testHome() + "/.local/share/Trash";
    // The ignored file has its own result line, yet it is found inside the trashed folder. It
    // travels with trashed-a instead of being trashed on its own.
    EXPECT_EQ(quenrix::test::readFile(trash + "/files/trashed-a/Thumbs.db"), "x");
    EXPECT_TRUE(pathExists(trash + "/files/trashed-c"));
    // trashed-c was trashed before its parent, so it has its own .trashinfo. Each record's Path
    // line points back under the temporary root.
    for (const char* name : {"trashed-a", "trashed-b", "trashed-c"}) {
        const std::string info = quenrix::test::readFile(trash + "/info/" + name + ".trashinfo");
        EXPECT_NE(info.find("Path=" + dir.path()), std::string::npos) << name << info;
    }
}

// Every removal writes its journal before anything goes, and an undo of that run puts
// the trashed folders back, outer ones first, with the files that went with them.
TEST(EmptyFolderRemove, JournalledSoThatUndoPutsTheFoldersBack) {
    // A trash run, followed by a look at the journal that run left behind.
    TempDir dir;
    build(dir, {"t/undo-a/Thumbs.db", "t/undo-b/undo-c/", "t/keep.txt"});
    auto job = jobFor(dir / "t");
    job.toTrash = true;
    ASSERT_TRUE(search(job));
    ASSERT_FALSE(removeFound(job).error);
    ASSERT_FALSE(pathExists(dir / "t/undo-b"));

    quenrix::QXJournalRun run;
    ASSERT_TRUE(quenrix::findJournalRun(std::string(), &run));
    EXPECT_EQ(run.mode, quenrix::kModeEmptyFolders);
    // There are three entries, all folders. The ignored file went with its folder and so gets no
    // entry of its own in trash mode.
    ASSERT_EQ(run.entries.size(), 3u);
    for (const quenrix::QXJournalEntry& entry : run.entries) {
        EXPECT_TRUE(entry.folder) << entry.path;
        EXPECT_EQ(entry.op, "trash") << entry.path;
        EXPECT_EQ(entry.state, quenrix::QXJournalEntry::kDone) << entry.path;
    }

    // Undo restores all three folders, and Thumbs.db comes back with its content. The .trashinfo
    // is gone, so the trash no longer holds the item.
    const quenrix::QXUndoResult undone = quenrix::undoRun(run.id);
    EXPECT_EQ(undone.restored.size(), 3u);
    EXPECT_TRUE(undone.failed.empty() && undone.inTheWay.empty());
    EXPECT_EQ(quenrix::test::readFile(dir / "t/undo-a/Thumbs.db"), "x");
    EXPECT_TRUE(pathExists(dir / "t/undo-b/undo-c"));
    const std::string trash = quenrix::test::testHome() + "/.local/share/Trash";
    EXPECT_FALSE(pathExists(trash + "/info/undo-a.trashinfo"));

    // A plain delete writes its lines too, the ignorable file's among them; nothing of
    // it can come back.
    auto plain = jobFor(dir / "t");
    ASSERT_TRUE(search(plain));
    ASSERT_FALSE(removeFound(plain).error);
    ASSERT_TRUE(quenrix::findJournalRun(std::string(), &run));
    ASSERT_EQ(run.entries.size(), 4u);
    EXPECT_EQ(run.entries[2].path, dir / "t/undo-a/Thumbs.db");
    EXPECT_FALSE(run.entries[2].folder);
    EXPECT_EQ(quenrix::undoRun(run.id).notUndoable, 4u);
}

// No removal without its journal: a journal folder that cannot be made leaves every
// folder where it is.
TEST(EmptyFolderRemove, JournalThatCannotBeWrittenRemovesNothing) {
    TempDir dir;
    // "state" has no trailing slash, so build makes it a regular file. A journal folder under it
    // therefore cannot be created.
    build(dir, {"t/a/", "t/keep.txt", "state"});
    const std::string saved = std::getenv("XDG_STATE_HOME");
    // The state folder is redirected to that file for this removal only, and restored afterwards.
    setenv("XDG_STATE_HOME", (dir / "state").c_str(), 1);
    auto job = jobFor(dir / "t");
    ASSERT_TRUE(search(job));
    LogCapture log;
    EXPECT_TRUE(removeFound(job).error);
    // Restored before the checks, so a failing check below still leaves the environment as it was.
    setenv("XDG_STATE_HOME", saved.c_str(), 1);
    EXPECT_TRUE(pathExists(dir / "t/a"));
    EXPECT_TRUE(log.hasPart(L"処理の記録ファイルを作成できません"));
}

// Only a run whose action deletes for good deletes the folders it empties.
TEST(EmptyFolderJob, TrashUnlessThePlainDelete) {
    // cmdAutoDel values 0 to 3. Only 1, the plain delete, turns trash mode off.
    static const struct {
        int32_t autoDel;
        bool toTrash;
    } cases[] = {{0, true}, {1, false}, {2, true}, {3, true}};
    for (const auto& c : cases) {
        quenrix::QXAppSettings settings;
        settings.cmdAutoDel = c.autoDel;
        // make builds a job from targets and settings, and only its toTrash is compared here.
        EXPECT_EQ(SearchEmptyFolderJob::make({"/x"}, settings).toTrash, c.toTrash) << c.autoDel;
    }
}

// The ignored file is in mixed case and is still recognised.
TEST(EmptyFolderRemove, IgnoredFileGoesFirstThenTheFolder) {
    TempDir dir;
    build(dir, {"t/a/ThUmBs.Db", "t/keep.txt"});
    auto job = jobFor(dir / "t");
    ASSERT_TRUE(search(job));
    ASSERT_EQ(job.found.size(), 1u);
    const Removal r = removeFound(job);
    // The file is deleted first and reported on its own line. Then the folder, now empty, is
    // removed and reported.
    EXPECT_FALSE(r.error);
    EXPECT_EQ(r.lines, (std::vector<std::wstring>{w(dir / "t/a/ThUmBs.Db") + L"... Removed",
                                                  w(dir / "t/a") + L"... Removed"}));
    EXPECT_FALSE(pathExists(dir / "t/a"));
    // Each found entry records its own outcome, read here after the run.
    EXPECT_EQ(job.found[0].result, SearchEmptyFolderEntry::kRemoved);
}

TEST(EmptyFolderRemove, DeepestFirst) {
    TempDir dir;
    // t/x.txt keeps t, so the four found folders are a, a/b, a/b/c and a/B2.
    build(dir, {"t/a/b/c/", "t/a/B2/", "t/x.txt"});
    auto job = jobFor(dir / "t");
    ASSERT_TRUE(search(job));
    ASSERT_EQ(job.found.size(), 4u);
    const Removal r = removeFound(job);
    EXPECT_FALSE(r.error);
    // "B2" comes before "b/c" because, ignoring case, '2' sorts after '/', and the order is
    // descending.
    EXPECT_EQ(r.lines, (std::vector<std::wstring>{
                           w(dir / "t/a/B2") + L"... Removed", w(dir / "t/a/b/c") + L"... Removed",
                           w(dir / "t/a/b") + L"... Removed", w(dir / "t/a") + L"... Removed"}));
    EXPECT_FALSE(pathExists(dir / "t/a"));
    EXPECT_TRUE(pathExists(dir / "t/x.txt"));
}

TEST(EmptyFolderRemove, UntickedChildMakesItsParentFail) {
    TempDir dir;
    build(dir, {"t/a/b/", "t/x.txt"});
    auto job = jobFor(dir / "t");
    ASSERT_TRUE(search(job));
    ASSERT_EQ(job.found.size(), 2u);
    // Only the child is unticked. Its parent stays ticked and will be tried.
    for (auto& entry : job.found) entry.selected = entry.path != dir / "t/a/b";
    const Removal r = removeFound(job);
    EXPECT_TRUE(r.error);
    // The first line names the unticked child that is left inside, with the same reason as a
    // subfolder that appears after the search. The second line reports that the parent could not
    // be removed.
    EXPECT_EQ(r.lines, (std::vector<std::wstring>{
                           w(dir / "t/a/b") + L"... Error (ディレクトリが残っています)",
                           w(dir / "t/a") + L"... Error (削除出来ませんでした)"}));
    EXPECT_TRUE(pathExists(dir / "t/a/b"));
    // A ticked entry that failed is marked kFailed. An unticked one is kNotTried.
    for (const auto& entry : job.found) {
        EXPECT_EQ(entry.result, entry.selected ? SearchEmptyFolderEntry::kFailed
                                               : SearchEmptyFolderEntry::kNotTried);
    }
}

// Whatever reached a found folder after the search keeps it, and nothing in it is
// deleted, the ignored file included.
TEST(EmptyFolderRemove, ChangesAfterTheSearchKeepTheFolder) {
    // Something appears in t/a after the search. The removal has to notice it, name it on the
    // first line and keep the folder.
    static const struct {
        const char* name;
        std::vector<std::string> later;  // made in t/a after the search
        const char* lineFor;             // the entry named by the error line
        const char* line;
    } cases[] = {
        {"a new file", {"t/a/download.part"}, "t/a/download.part", "ファイルが残っています"},
        {"a new folder", {"t/a/new/"}, "t/a/new", "ディレクトリが残っています"},
        {"a link", {"t/a/lnk -> /etc/hostname"}, "t/a/lnk", "ファイルが残っています"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        build(dir, {"t/a/thumbs.db", "t/keep.txt"});
        auto job = jobFor(dir / "t");
        ASSERT_TRUE(search(job)) << c.name;
        ASSERT_EQ(job.found.size(), 1u) << c.name;
        // build runs again on the same root, adding the later entry into the existing tree.
        build(dir, c.later);
        const Removal r = removeFound(job);
        EXPECT_TRUE(r.error) << c.name;
        EXPECT_EQ(r.lines,
                  (std::vector<std::wstring>{w(dir / c.lineFor) + L"... Error (" + w(c.line) + L")",
                                             w(dir / "t/a") + L"... Error (削除出来ませんでした)"}))
            << c.name;
        // The ignored file survives too, so the removal checks the folder's contents before
        // deleting anything in it.
        EXPECT_TRUE(pathExists(dir / "t/a/thumbs.db")) << c.name;
    }
}

// After the search, the ignored file is replaced by a link of the same name that points to a file
// in another temporary folder.
TEST(EmptyFolderRemove, IgnoredFileReplacedByALinkIsNotFollowed) {
    TempDir dir;
    TempDir outside;
    const std::string precious = outside.createFile("precious", "data");
    build(dir, {"t/a/thumbs.db", "t/keep.txt"});
    auto job = jobFor(dir / "t");
    ASSERT_TRUE(search(job));
    ASSERT_EQ(::unlink((dir / "t/a/thumbs.db").c_str()), 0);
    ASSERT_EQ(::symlink(precious.c_str(), (dir / "t/a/thumbs.db").c_str()), 0);
    const Removal r = removeFound(job);
    // The removal ends in error, the target file keeps its data, and the folder stays.
    EXPECT_TRUE(r.error);
    EXPECT_EQ(quenrix::test::readFile(precious), "data");
    EXPECT_TRUE(pathExists(dir / "t/a"));
}

TEST(EmptyFolderRemove, FolderReplacedAfterTheSearchIsLeftAlone) {
    TempDir dir;
    build(dir, {"t/a/", "t/keep.txt", "t/elsewhere/"});
    auto job = jobFor(dir / "t");
    ASSERT_TRUE(search(job));
    ASSERT_EQ(job.found.size(), 2u);
    // Only t/a is ticked. The swap below then gives it a different folder under the same name.
    for (auto& entry : job.found) entry.selected = entry.path == dir / "t/a";
    // The found folder is swapped for another empty folder of the same name.
    ASSERT_EQ(::rmdir((dir / "t/a").c_str()), 0);
    ASSERT_EQ(::rename((dir / "t/elsewhere").c_str(), (dir / "t/a").c_str()), 0);
    // The folder now at t/a is not the one the search recorded, so it is left in place and the run
    // reports an error.
    const Removal r = removeFound(job);
    EXPECT_TRUE(r.error);
    EXPECT_TRUE(pathExists(dir / "t/a"));
}

TEST(EmptyFolderRemove, ReadOnlyIgnoredFileFailsItsFolder) {
    TempDir dir;
    build(dir, {"t/a/thumbs.db", "t/keep.txt"});
    // The file's own mode is set to read-only; its folder keeps its write permission.
    ASSERT_EQ(::chmod((dir / "t/a/thumbs.db").c_str(), 0444), 0);
    auto job = jobFor(dir / "t");
    ASSERT_TRUE(search(job));
    const Removal r = removeFound(job);
    // The expected lines show the read-only ignored file reported as not deletable, and the folder
    // then failing.
    EXPECT_TRUE(r.error);
    EXPECT_EQ(r.lines, (std::vector<std::wstring>{
                           w(dir / "t/a/thumbs.db") + L"... Error (削除できませんでした)",
                           w(dir / "t/a") + L"... Error (削除出来ませんでした)"}));
    EXPECT_TRUE(pathExists(dir / "t/a/thumbs.db"));
}

TEST(EmptyFolderRemove, StopLeavesTheRestAndKeepsTheLines) {
    TempDir dir;
    build(dir, {"t/a/", "t/b/", "t/keep.txt"});
    auto job = jobFor(dir / "t");
    ASSERT_TRUE(search(job));
    RecordingSink sink;
    SearchEmptyFolderRemoveThread worker(job, sink);
    // A stop before start does not keep the removal from handling one folder. The search stop
    // test, by contrast, finds nothing.
    worker.stop();
    ASSERT_TRUE(worker.start());
    worker.wait();
    // The first folder (in descending order) is done; its line waits to be taken.
    EXPECT_TRUE(sink.lines.empty());
    // t/b comes first in descending order, so it is removed. Its line is held by the worker rather
    // than sent to the sink.
    EXPECT_EQ(worker.takePendingLines(),
              std::vector<std::wstring>{w(dir / "t/b") + L"... Removed"});
    EXPECT_TRUE(pathExists(dir / "t/a"));
    EXPECT_FALSE(pathExists(dir / "t/b"));
}

// A mount point below a target is neither entered nor removed (needs the right to mount).
TEST(EmptyFolderMount, MountPointIsNeitherEnteredNorRemoved) {
    TempDir dir;
    build(dir, {"t/m/", "t/e/"});
    // Mounting needs privilege, so without it the test is skipped rather than failed.
    if (::mount("none", (dir / "t/m").c_str(), "tmpfs", 0, "size=64k") != 0) {
        GTEST_SKIP() << "cannot mount here";
    }
    // The destructor unmounts on every way out of the test, failed ASSERTs included. MNT_DETACH
    // lets the unmount go ahead even if the mount is still busy.
    struct Unmount {
        std::string at;
        ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
    } unmount{dir / "t/m"};

    auto job = jobFor(dir / "t");
    ASSERT_TRUE(search(job));
    // Only t/e is reported. The mount point is not entered, and it counts as content, so t is not
    // reported either.
    EXPECT_EQ(relativeFound(job, dir), (std::set<std::string>{"/t/e"}));

    // Even when asked to, the removal leaves the mount's root alone.
    job.found = {entryFor(dir / "t/m")};
    const Removal r = removeFound(job);
    EXPECT_TRUE(r.error);
    EXPECT_TRUE(pathExists(dir / "t/m"));
}

// The unattended run searches, removes whatever it finds and logs each result line, then a closing
// summary line.
TEST(EmptyFolderUnattended, SearchesRemovesAndLogs) {
    TempDir dir;
    build(dir, {"t/a/Thumbs.db", "t/b/c/", "t/keep.txt"});
    LogCapture log;
    auto job = jobFor(dir / "t");
    // It returns true when the search and the removal both succeed.
    EXPECT_TRUE(runSearchEmptyFolderUnattended(job));
    EXPECT_FALSE(pathExists(dir / "t/a"));
    EXPECT_FALSE(pathExists(dir / "t/b"));
    EXPECT_TRUE(pathExists(dir / "t/keep.txt"));
    EXPECT_TRUE(log.has(w(dir / "t/a/Thumbs.db") + L"... Removed"));
    EXPECT_TRUE(log.has(w(dir / "t/b/c") + L"... Removed"));
    EXPECT_TRUE(log.has(L"空フォルダを全て削除しました。"));
}

// A catch-all ignore pattern stops the unattended run before anything is touched. It returns
// false, logs the refusal and writes no summary.
TEST(EmptyFolderUnattended, CatchAllPatternRemovesNothing) {
    TempDir dir;
    build(dir, {"t/a/report.txt", "t/b/", "t/notes"});
    LogCapture log;
    auto job = jobFor(dir / "t", {}, {L"*.*"});
    EXPECT_FALSE(runSearchEmptyFolderUnattended(job));
    EXPECT_TRUE(pathExists(dir / "t/a/report.txt"));
    EXPECT_TRUE(pathExists(dir / "t/b"));
    EXPECT_TRUE(pathExists(dir / "t/notes"));
    EXPECT_TRUE(log.hasPart(L"空フォルダの削除を行いません: 無視ファイルのパターン"));
    EXPECT_FALSE(log.hasPart(L"空フォルダを全て削除しました。"));
}

// Three runs share one root. Finding nothing is not an error. An ignore pattern that does not
// compile is an error. A protected folder keeps the folder around it, so that run finds nothing.
TEST(EmptyFolderUnattended, NothingFoundAndErrors) {
    TempDir dir;
    build(dir, {"t/keep.txt"});
    {
        LogCapture log;
        auto job = jobFor(dir / "t");
        EXPECT_TRUE(runSearchEmptyFolderUnattended(job));
        EXPECT_TRUE(log.has(L"空フォルダが見つかりませんでした。"));
    }
    {
        LogCapture log;
        auto job = jobFor(dir / "t", {}, {L"[bad"});
        EXPECT_FALSE(runSearchEmptyFolderUnattended(job));
        EXPECT_TRUE(log.hasPart(L"Invalid pattern. [[bad]"));
    }
    {
        // This adds a/b inside the same tree, and the run protects it, so "a" is not empty.
        build(dir, {"t/a/", "t/a/b/"});
        LogCapture log;
        auto job = jobFor(dir / "t");
        job.protectedFolders = platform::ProtectedFolders::of({dir / "t/a/b"});
        EXPECT_TRUE(runSearchEmptyFolderUnattended(job));
        EXPECT_TRUE(log.has(L"空フォルダが見つかりませんでした。"));
    }
}

}  // namespace
}  // namespace Quenrix
