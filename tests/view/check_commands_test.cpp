// The tick logic of the result list: fill ticks, status line, extension list and the
// check commands, folder priority included.
#include "view/QXCheckCommands.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quenrix {
namespace {

// Short flag names keep the record tables narrow. kS is the similar-image mark, which the
// keep-by-date and folder-priority cases treat like group membership.
constexpr uint32_t kC = QXFileInfo::kCheck;
constexpr uint32_t kG = QXFileInfo::kInGroup;
constexpr uint32_t kN = QXFileInfo::kNewestInGroup;
constexpr uint32_t kS = QXFileInfo::kSimilarWork1;

// One record of a table: path, group number, starting flags, last-write time in seconds and size
// in bytes. The defaults give an ungrouped, unticked record of group 0.
struct Rec {
    const char* path;
    int32_t group = 0;
    uint32_t flags = 0;
    int64_t writeSeconds = 0;  // since 1970
    uint64_t size = 0;
};

QXFileList makeList(const std::vector<Rec>& recs) {
    QXFileList files;
    for (const Rec& r : recs) {
        platform::FileStat st;
        st.size = r.size;
        // The seconds are scaled to nanoseconds, and all three times get the same value, so the
        // order is the same whichever time a command compares.
        st.writeNs = r.writeSeconds * 1000000000LL;
        st.createNs = st.writeNs;
        st.accessNs = st.writeNs;
        auto file = std::make_shared<QXFileInfo>(r.path, st);
        file->groupNumber = r.group;
        // setFlags replaces the whole set, so kC in a Rec is the record's starting tick.
        file->setFlags(r.flags);
        files.push_back(file);
    }
    return files;
}

// One character per row: "1" ticked, "0" not.
std::string ticks(const QXFileList& files) {
    std::string out;
    for (const auto& file : files) out += file->hasFlag(QXFileInfo::kCheck) ? '1' : '0';
    return out;
}

TEST(CheckCommandsTest, FillTicksDuplicateSearch) {
    // Groups of three and two: every file but the newest of each is ticked. A stale tick
    // on a newest record is cleared.
    QXFileList files = makeList({
        {"/d/a1", 0, kG, 1, 10},
        {"/d/a2", 0, kG | kN | kC, 3, 20},
        {"/d/a3", 0, kG, 2, 30},
        {"/d/b1", 1, kG | kN, 5, 40},
        {"/d/b2", 1, kG, 4, 50},
    });
    // The ticks follow the kN mark. In group 0, a2 is kept and its stale tick cleared, while a1
    // and a3 are ticked; in group 1, b1 is kept and b2 ticked, giving "10101" and a ticked size of
    // 10 + 30 + 50 = 90.
    applyFillTicks(files, false);
    EXPECT_EQ(ticks(files), "10101");
    const QXTickCount count = countTicks(files);
    EXPECT_EQ(count.count, 3u);
    EXPECT_EQ(count.size, 10u + 30u + 50u);
}

TEST(CheckCommandsTest, FillTicksPlainSearchAndImport) {
    // A plain search: no marks, group 0; every match is ticked.
    QXFileList plain = makeList({{"/p/a"}, {"/p/b"}, {"/p/c", 0, kN}});
    applyFillTicks(plain, false);
    EXPECT_EQ(ticks(plain), "111");

    // Imported records keep the ticks the file recorded, whatever their marks.
    QXFileList imported = makeList({{"/i/a", 0, kG | kN | kC}, {"/i/b", 0, 0}, {"/i/c", 2, kC}});
    // With the import flag, applyFillTicks leaves each kC as recorded: /i/a stays ticked despite
    // its kN, and /i/b stays unticked.
    applyFillTicks(imported, true);
    EXPECT_EQ(ticks(imported), "101");
}

// The 削減できる容量 part appears only when rows is above zero, whatever showTotalSize says. The sizes
// are divided by 1024 and cut to two decimals: 3345 bytes is 3.2666 KB, shown as 3.26 KB, and
// 5000000000 bytes is 4.6566 GB, shown as 4.65 GB. 総ｻｲｽﾞ shows the exact byte count with thousands
// separators.
TEST(CheckCommandsTest, StatusLine) {
    static const struct {
        uint64_t enumerated;
        size_t rows;
        QXTickCount ticks;
        bool showTotalSize;
        const wchar_t* text;
    } cases[] = {
        {5, 0, {0, 0}, false, L"総数: 5  一致: 0  選択: 0"},
        {5, 0, {0, 0}, true, L"総数: 5  一致: 0  選択: 0  総ｻｲｽﾞ: 0"},
        {1200,
         7,
         {2, 3345},
         true,
         L"総数: 1200  一致: 7  選択: 2  削減できる容量: 3.26 KB  総ｻｲｽﾞ: 3,345"},
        {1200, 7, {2, 3345}, false, L"総数: 1200  一致: 7  選択: 2  削減できる容量: 3.26 KB"},
        {4, 2, {0, 0}, false, L"総数: 4  一致: 2  選択: 0  削減できる容量: 0 B"},
        {10,
         3,
         {3, 5000000000ULL},
         true,
         L"総数: 10  一致: 3  選択: 3  削減できる容量: 4.65 GB  総ｻｲｽﾞ: 5,000,000,000"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatStatusLine(c.enumerated, c.rows, c.ticks, c.showTotalSize), c.text);
    }
}

TEST(CheckCommandsTest, StatusLineFromTicks) {
    QXFileList files =
        makeList({{"/s/a", 0, kC, 0, 1000}, {"/s/b", 0, 0, 0, 7}, {"/s/c", 0, kC, 0, 2345}});
    // countTicks sums only the ticked records, 1000 + 2345 = 3345, and skips the unticked 7 bytes.
    EXPECT_EQ(formatStatusLine(9, files.size(), countTicks(files), true),
              L"総数: 9  一致: 3  選択: 2  削減できる容量: 3.26 KB  総ｻｲｽﾞ: 3,345");
}

TEST(CheckCommandsTest, ExtensionListAndCheckByExtension) {
    QXFileList files = makeList({
        {"/e/a.JPG"},
        {"/e/b.jpg"},
        {"/e/c.png"},
        {"/e/noext"},
        {"/e/trailing."},
        {"/e/x.tar.gz"},
        {"/e.dir/plain"},       // a "." in the folder is no extension
        {"/e/with space.a b"},  // an extension ends at a space: none here
        {"/e/写真.ＪＰＧ"},
    });
    // The list is sorted with duplicates removed. ASCII and full-width letters are both
    // lowercased, so a.JPG and b.jpg give one "jpg" and ＪＰＧ becomes ｊｐｇ. x.tar.gz gives only "gz",
    // and a trailing dot gives nothing.
    const std::vector<std::wstring> expected = {L"gz", L"jpg", L"png", L"ｊｐｇ"};
    EXPECT_EQ(extensionList(files), expected);

    // Matching ignores case. Checking only sets ticks on matching records and unchecking only
    // clears them; the other records keep their ticks.
    checkByExtension(files, L"jpg", true);
    EXPECT_EQ(ticks(files), "110000000");
    checkByExtension(files, L"ｊｐｇ", true);
    EXPECT_EQ(ticks(files), "110000001");
    checkByExtension(files, L"JPG", false);
    EXPECT_EQ(ticks(files), "000000001");
    // The empty text is not the extension of the names without one.
    checkByExtension(files, L"", true);
    EXPECT_EQ(ticks(files), "000000001");
}

TEST(CheckCommandsTest, CheckAllNoneAndRows) {
    QXFileList files = makeList({{"/r/a"}, {"/r/b", 0, kC}, {"/r/c"}, {"/r/d", 0, kC}});
    // Indexes past the end, such as 99 here and 4 below, are ignored, and the order of the indexes
    // makes no difference.
    checkRows(files, {0, 1, 99}, true);
    EXPECT_EQ(ticks(files), "1101");
    checkRows(files, {3, 2, 4}, false);
    EXPECT_EQ(ticks(files), "1100");
    checkAll(files);
    EXPECT_EQ(ticks(files), "1111");
    uncheckAll(files);
    EXPECT_EQ(ticks(files), "0000");
}

// The records of one table case for keepByDate: group number, flags with the starting
// tick, last-write time; newest and oldest give the expected ticks after each command.
struct KeepCase {
    const char* name;
    std::vector<Rec> recs;
    const char* newest;
    const char* oldest;
};

// The first case traced: group 0 has times 1, 3 and 2, so keeping the newest keeps b and ticks a
// and c ("101"); group 1 has times 5 and 4, so it keeps d and ticks e ("01"). Keeping the oldest
// instead gives "011" and "10".
TEST(CheckCommandsTest, KeepNewestAndOldest) {
    const KeepCase cases[] = {
        {"groups of three and two",
         {{"/k/a", 0, kG, 1},
          {"/k/b", 0, kG, 3},
          {"/k/c", 0, kG, 2},
          {"/k/d", 1, kG, 5},
          {"/k/e", 1, kG, 4}},
         "10101",
         "01110"},
        {"ungrouped records of group 0 keep their ticks, newer or not",
         {{"/k/a", 0, kG, 2},
          {"/k/b", 0, kG, 1},
          {"/k/x", 0, 0, 9},
          {"/k/y", 0, kC, 9},
          {"/k/z", 0, kC, 0}},
         "01011",
         "10011"},
        {"a group split in the list is still one group",
         {{"/k/a", 3, kG, 5}, {"/k/b", 4, kG, 1}, {"/k/c", 3, kG, 7}, {"/k/d", 4, kG, 2}},
         "1100",
         "0011"},
        {"similar-image mark counts as a group",
         {{"/k/a", 2, kS, 1}, {"/k/b", 2, kS, 2}, {"/k/c", 2, kC, 0}},
         "101",
         "011"},
        {"equal times keep the first met",
         {{"/k/a", 1, kG | kC, 4}, {"/k/b", 1, kG, 4}, {"/k/c", 1, kG | kC, 4}},
         "011",
         "011"},
        {"a single record group is kept", {{"/k/a", 5, kG | kC, 1}}, "0", "0"},
    };
    // Each command starts from a fresh list built from the same records, so no tick from one run
    // reaches the other.
    for (const KeepCase& c : cases) {
        for (bool newest : {true, false}) {
            QXFileList files = makeList(c.recs);
            keepByDate(files, newest);
            EXPECT_EQ(ticks(files), newest ? c.newest : c.oldest)
                << c.name << (newest ? " (newest)" : " (oldest)");
        }
    }
}

TEST(CheckCommandsTest, UncheckAllThenKeepOldest) {
    QXFileList files = makeList({{"/u/a", 0, kG, 3},
                                 {"/u/b", 0, kG, 1},
                                 {"/u/c", 0, kG, 2},
                                 {"/u/d", 1, kG, 8},
                                 {"/u/e", 1, kG, 9}});
    // runCheckCommand returns true for a known command. After the untick, keeping the oldest keeps
    // b (time 1) and d (time 8) and ticks the rest, giving "10101".
    EXPECT_TRUE(runCheckCommand(files, kCheckCommandUncheckAll, {}, {}));
    EXPECT_TRUE(runCheckCommand(files, kCheckCommandKeepOldest, {}, {}));
    EXPECT_EQ(ticks(files), "10101");
}

// Without subfolders, only direct children of the folder match. With subfolders, the folder text
// may appear anywhere in the path, so /data2 counts under /data and /backup/keep under /keep.
// Matching is case-sensitive, a trailing slash makes no difference, and an empty folder never
// matches.
TEST(CheckCommandsTest, LiesInFolder) {
    static const struct {
        const char* path;
        const wchar_t* folder;
        bool subfolders;
        bool lies;
    } cases[] = {
        {"/keep/a.txt", L"/keep", false, true},
        {"/keep/a.txt", L"/keep/", false, true},
        {"/keep/sub/a.txt", L"/keep", false, false},
        {"/keep/sub/a.txt", L"/keep", true, true},
        {"/data2/a.txt", L"/data", true, true},  // text containment
        {"/data2/a.txt", L"/data", false, false},
        {"/backup/keep/a.txt", L"/keep", true, true},
        {"/backup/keep/a.txt", L"/keep", false, false},
        // The folder's text twice in the path: the file is still two levels down.
        {"/x/y/x/f.txt", L"/x", false, false},
        {"/Keep/a.txt", L"/keep", true, false},  // case-sensitive
        {"/a.txt", L"/", false, true},
        {"/r/a.txt", L"/", false, false},
        {"/r/a.txt", L"/", true, true},
        {"/r/a.txt", L"", true, false},
        {"/写真/a.jpg", L"/写真", false, true},
    };
    for (const auto& c : cases) {
        QXFileList one = makeList({{c.path}});
        EXPECT_EQ(liesInFolder(*one.front(), {c.folder, c.subfolders}), c.lies)
            << c.path << " in " << (c.subfolders ? "subfolders of " : "") << c.folder;
    }
}

// Going by the case names, action 0 prefers deleting the files in the folders and action 1 prefers
// keeping them. otherwise 0 keeps the newest of the rest and otherwise 1 keeps the oldest.
struct PriorityCase {
    const char* name;
    std::vector<QXPriorityFolder> folders;
    int32_t action;
    int32_t otherwise;
    std::vector<Rec> recs;
    const char* expected;
};

TEST(CheckCommandsTest, FolderPriority) {
    const std::vector<Rec> keepPair = {{"/keep/a.txt", 0, kG, 1}, {"/other/b.txt", 0, kG, 2}};
    // In the first two cases only /keep/a.txt lies in the folder: preferring deletion ticks it
    // ("10"), while preferring to keep it ticks the other file ("01").
    const PriorityCase cases[] = {
        {"delete preferred: the file in the folder", {{L"/keep", false}}, 0, 0, keepPair, "10"},
        {"keep preferred: the file in the folder", {{L"/keep", false}}, 1, 0, keepPair, "01"},
        {"delete preferred: a subfolder does not count without Subfolder",
         {{L"/keep", false}},
         0,
         0,
         {{"/keep/sub/a.txt", 0, kG, 1}, {"/other/b.txt", 0, kG, 2}},
         "10"},  // no folder matched: keep the newest
        {"delete preferred: containment with Subfolder",
         {{L"/data", true}},
         0,
         0,
         {{"/data2/a.txt", 0, kG, 1}, {"/other/b.txt", 0, kG, 0}},
         "10"},
        {"keep preferred: containment with Subfolder",
         {{L"/data", true}},
         1,
         0,
         {{"/other/b.txt", 0, kG, 1}, {"/data2/x/a.txt", 0, kG, 0}},
         "10"},
        {"delete preferred: every record in a folder keeps the lowest folder's",
         {{L"/p1", false}, {L"/p2", false}, {L"/p3", false}},
         0,
         0,
         {{"/p3/c", 4, kG, 9}, {"/p1/a", 4, kG, 1}, {"/p2/b", 4, kG, 5}},
         "011"},
        {"delete preferred: one tick per folder, the rest by date",
         {{L"/p1", false}},
         0,
         0,
         {{"/p1/a", 1, kG, 1}, {"/p1/b", 1, kG, 5}, {"/o/c", 1, kG, 3}, {"/o/d", 1, kG, 2}},
         "1011"},
        {"delete preferred: rest by date, delete the newer",
         {{L"/p1", false}},
         0,
         1,
         {{"/p1/a", 1, kG, 1}, {"/p1/b", 1, kG, 5}, {"/o/c", 1, kG, 3}, {"/o/d", 1, kG, 2}},
         "1110"},
        {"delete preferred: a record two folders hold is counted once",
         {{L"/a", true}, {L"/a/x", false}, {L"/b", false}},
         0,
         0,
         {{"/a/x/f", 2, kG, 1}, {"/b/g", 2, kG, 2}},
         "10"},
        {"keep preferred: the highest folder holding one wins",
         {{L"/p1", false}, {L"/p2", false}},
         1,
         0,
         {{"/p2/a", 1, kG, 9}, {"/p1/b", 1, kG, 1}, {"/p1/c", 1, kG, 2}},
         "101"},
        {"keep preferred: no folder holds any, keep the newest",
         {{L"/none", true}},
         1,
         0,
         {{"/o/a", 1, kG, 1}, {"/o/b", 1, kG, 3}, {"/o/c", 1, kG, 2}},
         "101"},
        {"keep preferred: no folder holds any, keep the oldest",
         {{L"/none", true}},
         1,
         1,
         {{"/o/a", 1, kG, 2}, {"/o/b", 1, kG, 3}, {"/o/c", 1, kG, 1}},
         "110"},
        {"no folders at all", {}, 0, 0, {{"/o/a", 1, kG, 2}, {"/o/b", 1, kG, 3}}, "10"},
        {"records outside the groups keep their ticks",
         {{L"/keep", false}},
         0,
         0,
         {{"/keep/a", 0, kG, 1}, {"/keep/x", 0, kC, 0}, {"/o/y", 0, 0, 5}, {"/o/b", 0, kG, 2}},
         "1100"},
        {"groups by number, not by runs, the similar mark included",
         {{L"/keep", false}},
         1,
         0,
         {{"/o/a", 0, kG, 1}, {"/o/s", 7, kS, 1}, {"/keep/b", 0, kG, 0}, {"/keep/t", 7, kS, 0}},
         "1100"},
    };
    // Each case starts from a fresh list, so no tick or mark carries over from the case before.
    for (const PriorityCase& c : cases) {
        QXFileList files = makeList(c.recs);
        applyFolderPriority(files, {c.folders, c.action, c.otherwise});
        EXPECT_EQ(ticks(files), c.expected) << c.name;
    }
}

TEST(CheckCommandsTest, FolderPriorityResetsOnlyGroupMarks) {
    const uint32_t d = QXFileInfo::kDone, m = QXFileInfo::kMatched, i = QXFileInfo::kImageSize;
    QXFileList files = makeList({
        {"/keep/a", 0, kG | kN | d | m | i, 1},
        {"/o/b", 0, kG | kC, 2},
        {"/o/c", 0, kN | d | m, 3},  // outside any group: untouched
    });
    // Within the group, kN, kDone and kMatched are cleared while kImageSize stays, and the ticks
    // are set afresh: /keep/a gets one and the stale tick on /o/b is cleared. /o/c is outside any
    // group and keeps every flag.
    applyFolderPriority(files, {{{L"/keep", false}}, 0, 0});
    EXPECT_EQ(files[0]->flags(), kG | i | kC);
    EXPECT_EQ(files[1]->flags(), kG);
    EXPECT_EQ(files[2]->flags(), kN | d | m);
}

// Each id runs on a fresh list; if the command changes nothing, the ticks stay at "0110".
// Selection index 42 lies past the end and is ignored. Id base + i checks exts[i] and base + 2 + i
// unchecks it, so base + 4 falls beyond both halves and, like the other unknown ids, returns false
// with the ticks unchanged.
TEST(CheckCommandsTest, MenuCommands) {
    const std::vector<std::wstring> exts = {L"jpg", L"txt"};
    static const struct {
        int id;
        bool known;
        const char* expected;
    } cases[] = {
        {kCheckCommandCheckAll, true, "1111"},
        {kCheckCommandUncheckAll, true, "0000"},
        {kCheckCommandCheckSelected, true, "1110"},  // rows 0 and 2 selected
        {kCheckCommandUncheckSelected, true, "0100"},
        {kCheckCommandKeepNewest, true, "1010"},
        {kCheckCommandKeepOldest, true, "0110"},
        {kCheckCommandFolderPriority, false, "0110"},  // needs the dialog
        {8, false, "0110"},
        {kCheckByExtensionBase + 0, true, "1110"},  // check jpg
        {kCheckByExtensionBase + 1, true, "0111"},  // check txt
        {kCheckByExtensionBase + 2, true, "0010"},  // uncheck jpg
        {kCheckByExtensionBase + 3, true, "0100"},  // uncheck txt
        {kCheckByExtensionBase + 4, false, "0110"},
        {-1, false, "0110"},
    };
    for (const auto& c : cases) {
        QXFileList files = makeList({
            {"/m/a.jpg", 0, kG, 1},
            {"/m/b.JPG", 0, kG | kC, 2},
            {"/m/c.txt", 0, kC},
            {"/m/d.txt", 0, 0},
        });
        // The return value says whether the id was known; folder priority returns false because it
        // needs its dialog.
        EXPECT_EQ(runCheckCommand(files, c.id, {0, 2, 42}, exts), c.known) << "id " << c.id;
        EXPECT_EQ(ticks(files), c.expected) << "id " << c.id;
    }
}

// A file under a reference target (kR) is never ticked by any command, and a group that
// holds one keeps it and ticks every other member, the newest included.
TEST(CheckCommandsTest, ReferenceFilesAreNeverTickedAndAreKept) {
    // /r/orig.jpg and /r/lone.jpg carry kR and stay unticked under every command. Both copies are
    // ticked, including copy2, which holds kN. Only the fill, check-all and check-by-extension
    // commands reach /c/other.jpg, and check-selected leaves it out because it is row 4.
    constexpr uint32_t kR = QXFileInfo::kReference;
    const std::vector<std::wstring> exts = {L"jpg"};
    static const struct {
        int id;  // -1: the fill ticks after a search
        const char* expected;
    } cases[] = {
        {-1, "01101"},
        {kCheckCommandCheckAll, "01101"},
        {kCheckCommandCheckSelected, "01100"},  // rows 0, 1 and 2 selected
        {kCheckCommandKeepNewest, "01100"},
        {kCheckCommandKeepOldest, "01100"},
        {kCheckByExtensionBase + 0, "01101"},  // check jpg
    };
    for (const auto& c : cases) {
        QXFileList files = makeList({
            {"/r/orig.jpg", 0, kG | kR, 1},
            {"/c/copy1.jpg", 0, kG, 2},
            {"/c/copy2.jpg", 0, kG | kN, 3},
            {"/r/lone.jpg", 0, kR},
            {"/c/other.jpg", 0, 0},
        });
        // An id of -1 stands for the fill ticks applied after a search rather than for a menu
        // command.
        if (c.id < 0) {
            applyFillTicks(files, false);
        } else {
            runCheckCommand(files, c.id, {0, 1, 2}, exts);
        }
        EXPECT_EQ(ticks(files), c.expected) << "id " << c.id;
    }
}

}  // namespace
}  // namespace quenrix
