/*
 * Checks the file record type. A record made from a real absolute path carries that file's stat
 * data, while records made during enumeration share their folder's entry and keep their own names.
 * Flags combine and clear bit by bit. Paths order by their bytes whichever way a record stores
 * them, and a target is made only from an existing folder. The tests build records in both ways,
 * from a whole path with a stat or from a folder entry plus an added name, and then compare the
 * two forms.
 */
#include "core/QXFileInfo.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "core/QXTarget.h"
#include "platform/Times.h"
#include "support/TempDir.h"

namespace quenrix {
namespace {

using test::TempDir;

TEST(FileInfo, MadeFromAnExistingPathOnly) {
    TempDir dir;
    std::string file = dir.createFile("a b.txt", "hello", 1500000000);
    auto rec = QXFileInfo::fromPath(file);
    ASSERT_TRUE(rec);
    // A record made from a path, unlike one from enumeration, carries no flags and target index 0.
    EXPECT_EQ(rec->flags(), 0u);
    EXPECT_EQ(rec->targetIndex, 0);
    EXPECT_EQ(rec->fileName(), L"a b.txt");
    EXPECT_EQ(rec->size(), 5u);
    platform::WIN32_FIND_DATAW fd = rec->findData();
    EXPECT_EQ(fd.cFileName, L"a b.txt");
    EXPECT_EQ(platform::findDataSize(fd), 5u);
    // Write time in ticks: the epoch offset plus 1500000000 s × 10^7 ticks per second.
    EXPECT_EQ(platform::fileTimeTicks(fd.ftLastWriteTime),
              platform::kUnixEpochTicks + 1500000000ULL * 10000000ULL);
    EXPECT_EQ(rec->extrasIfAny(), nullptr);

    // Missing, relative and empty paths all give no record.
    EXPECT_FALSE(QXFileInfo::fromPath(dir / "missing"));
    EXPECT_FALSE(QXFileInfo::fromPath("relative.txt"));
    EXPECT_FALSE(QXFileInfo::fromPath(""));
}

TEST(FileInfo, IdentifiersDifferAndFlagsCombine) {
    platform::FileStat st;
    QXFileInfo a("/x/a", st), b("/x/b", st);
    EXPECT_NE(a.id(), b.id());
    a.addFlags(QXFileInfo::kCheck | QXFileInfo::kInGroup);
    // Clearing one flag leaves the other set.
    a.clearFlags(QXFileInfo::kCheck);
    EXPECT_EQ(a.flags(), QXFileInfo::kInGroup);
    EXPECT_EQ(std::string(a.nativeName()), "a");
    a.setNativePath("/y/z/c.txt");
    EXPECT_EQ(a.fileName(), L"c.txt");
}

TEST(FileInfo, RecordsOfOneFolderShareItsPathAndKeepTheirNames) {
    platform::FileStat st;
    // The second argument is the room for names: the 7 bytes of one.txt and the 2 of x2 fill all
    // 9, so any further name overflows.
    QXFolderRef folder = QXFolderEntry::make("/data/f\xe9/", 9);
    const std::string_view one = folder->addName("one.txt");
    const std::string_view two = folder->addName("x2");
    EXPECT_THROW(folder->addName("!"), std::length_error);  // past the room made
    QXFileInfoPtr a = QXFileInfo::fromEnumeration(folder, one, st, 3);
    QXFileInfoPtr b = QXFileInfo::fromEnumeration(folder, two, st, 3);
    folder = QXFolderRef();  // the records keep the entry
    EXPECT_EQ(a->nativePath(), "/data/f\xe9/one.txt");
    EXPECT_EQ(b->nativePath(), "/data/f\xe9/x2");
    EXPECT_EQ(a->nativeFolder(), "/data/f\xe9/");
    EXPECT_EQ(b->nativeName(), "x2");
    // Both records hold the very same folder entry.
    EXPECT_EQ(a->folderEntry().get(), b->folderEntry().get());
    EXPECT_EQ(a->flags(), QXFileInfo::kMatched);
    EXPECT_EQ(b->targetIndex, 3);
    std::string out = "<";
    b->appendNativePath(out);
    EXPECT_EQ(out, "</data/f\xe9/x2");

    // A path set alone splits at its last "/" and reads back as it was.
    for (const char* path : {"/a/b/c.txt", "/top", "plain", "", "/dir/", "a//b"}) {
        // a shares its folder entry with b, yet setting a's path gives a its own path and leaves
        // b's unchanged.
        a->setNativePath(path);
        EXPECT_EQ(a->nativePath(), path);
        const std::string_view name = a->nativeName();
        EXPECT_EQ(name.find('/'), std::string_view::npos) << path;
        EXPECT_EQ(std::string(a->nativeFolder()) + std::string(name), path);
    }
    EXPECT_EQ(b->nativePath(), "/data/f\xe9/x2");  // untouched by its neighbour's change
    QXFileInfo empty;
    EXPECT_EQ(empty.nativePath(), "");
    EXPECT_EQ(empty.nativeName(), "");
}

TEST(FileInfo, PathsCompareAsTheirBytesWhereverTheNameBegins) {
    // Every pair of records, of single paths and of one shared entry.
    const std::vector<std::string> paths = {
        "",           "/",     "/a",    "/a/",   "/a/b",    "/a/b/c",
        "/a/b-c/d",   "/a/b.", "/a/b/", "/a/bc", "/a/bc/d", "/a\x7f/x",
        "/a\xc3\xa9", "/ab",   "/b/a",  "rel",   "rel/x",
    };
    platform::FileStat st;
    std::vector<QXFileInfoPtr> records;
    for (const std::string& path : paths) records.push_back(std::make_shared<QXFileInfo>(path, st));
    // And records of one shared entry.
    QXFolderRef folder = QXFolderEntry::make("/a/", 3);
    // These two share one entry, so paths stored as folder plus name must order against single
    // paths as their bytes do.
    records.push_back(QXFileInfo::fromEnumeration(folder, folder->addName("b"), st, 0));
    records.push_back(QXFileInfo::fromEnumeration(folder, folder->addName("bc"), st, 0));
    for (const auto& x : records) {
        for (const auto& y : records) {
            const int want = x->nativePath().compare(y->nativePath());
            const int got = compareNativePaths(*x, *y);
            // Only the sign is compared, since compareNativePaths need not return the same
            // magnitude as std::string::compare.
            EXPECT_EQ(want < 0, got < 0) << x->nativePath() << " / " << y->nativePath();
            EXPECT_EQ(want == 0, got == 0) << x->nativePath() << " / " << y->nativePath();
        }
    }
}

TEST(Target, ParsesExistingFoldersOnly) {
    TempDir dir;
    dir.createDir("sub");
    auto target = QXTarget::fromPath(dir / "sub");
    ASSERT_TRUE(target);
    EXPECT_EQ(target->path, dir / "sub");
    // The stored size must agree with the id list's own byte count.
    EXPECT_EQ(target->itemIdListSize, target->itemIdList.byteSize());
    EXPECT_GT(target->itemIdListSize, 2);
    EXPECT_FALSE(QXTarget::fromPath(dir / "nothing"));
}

}  // namespace
}  // namespace quenrix
