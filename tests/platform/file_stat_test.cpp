/*
 * Checks how the platform layer describes files in Windows terms. attributesFor turns a name and a
 * POSIX mode into FILE_ATTRIBUTE_* bits. statPath fills a FileStat from the entry itself rather
 * than from a link's target. toFindData packs that FileStat into a WIN32_FIND_DATAW, and DirReader
 * yields each name in a folder with its FileStat. Real entries are built in a TempDir, including
 * fifos, symlinks, a read-only file and a name that is not valid UTF-8, and are compared with
 * lstat or with fixed expected bits.
 */
#include "platform/FileStat.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <map>

#include "platform/FileOps.h"
#include "platform/Times.h"
#include "support/TempDir.h"
#include "tovy/TovUtf8.h"

namespace platform {
namespace {

using quenrix::test::pathExists;
using quenrix::test::TempDir;

// "写真.jpg" in Shift_JIS: not valid UTF-8.
const char kShiftJisName[] = "\x8E\xCA\x90\x5E.jpg";

// Only the owner's write bit decides read-only, so 0466 is read-only and 0200 is not. A leading
// dot adds hidden. Fifos, sockets and character devices are system. A link gets the reparse-point
// bit alone, whatever its mode. An empty name still yields the directory bit and no hidden bit.
TEST(PlatformAttributes, FromNameAndMode) {
    struct {
        const char* name;
        uint32_t mode;
        uint32_t attributes;
    } cases[] = {
        {"file", S_IFREG | 0644, 0},
        {"file", S_IFREG | 0444, FILE_ATTRIBUTE_READONLY},
        {"file", S_IFREG | 0200, 0},  // only the owner's write bit counts
        {"file", S_IFREG | 0466, FILE_ATTRIBUTE_READONLY},
        {".file", S_IFREG | 0644, FILE_ATTRIBUTE_HIDDEN},
        {"dir", S_IFDIR | 0755, FILE_ATTRIBUTE_DIRECTORY},
        {".git", S_IFDIR | 0555,
         FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY},
        {"fifo", S_IFIFO | 0644, FILE_ATTRIBUTE_SYSTEM},
        {"sock", S_IFSOCK | 0755, FILE_ATTRIBUTE_SYSTEM},
        {"null", S_IFCHR | 0666, FILE_ATTRIBUTE_SYSTEM},
        {"link", S_IFLNK | 0777, FILE_ATTRIBUTE_REPARSE_POINT},
        {"link", S_IFLNK | 0000, FILE_ATTRIBUTE_REPARSE_POINT},  // a link is never read-only
        {"", S_IFDIR | 0755, FILE_ATTRIBUTE_DIRECTORY},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(attributesFor(c.name, c.mode), c.attributes)
            << c.name << " mode " << std::oct << c.mode;
    }
}

TEST(PlatformAttributes, OfRealEntries) {
    TempDir dir;
    std::string readOnly = dir.createFile("ro.txt", "x");
    ASSERT_EQ(chmod(readOnly.c_str(), 0444), 0);
    dir.createFile(".hidden", "x");
    dir.createDir("sub");
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
    ASSERT_EQ(symlink("sub", (dir / "link").c_str()), 0);
    dir.createFile("plain.txt", "x");

    struct {
        const char* name;
        uint32_t attributes;
    } cases[] = {
        {"ro.txt", FILE_ATTRIBUTE_READONLY},
        {".hidden", FILE_ATTRIBUTE_HIDDEN},
        {"sub", FILE_ATTRIBUTE_DIRECTORY},
        {"sub/", FILE_ATTRIBUTE_DIRECTORY},
        {"fifo", FILE_ATTRIBUTE_SYSTEM},
        {"link", FILE_ATTRIBUTE_REPARSE_POINT},
        {"plain.txt", 0},
    };
    for (const auto& c : cases) {
        FileStat st;
        // The "sub/" case shows that a trailing slash still stats the folder itself. "link" points
        // at "sub" yet carries only the reparse-point bit, because the link is described rather
        // than its target.
        ASSERT_TRUE(statPath(dir / c.name, st)) << c.name;
        EXPECT_EQ(st.attributes, c.attributes) << c.name;
    }
    FileStat st;
    ASSERT_TRUE(statPath("/dev/null", st));
    EXPECT_EQ(st.attributes, FILE_ATTRIBUTE_SYSTEM);
    EXPECT_FALSE(st.isRegular());
}

// The third createFile argument gives the file's times in seconds since the epoch, and statPath
// reports nanoseconds, so 1600000000 s is expected as 1600000000 × 10^9 ns.
TEST(PlatformStatPath, ReportsSizeTimesAndIdentity) {
    TempDir dir;
    std::string path = dir.createFile("a.bin", "hello", 1600000000);
    FileStat st;
    ASSERT_TRUE(statPath(path, st));
    EXPECT_EQ(st.size, 5u);
    EXPECT_EQ(st.writeNs, 1600000000LL * 1000000000);
    EXPECT_EQ(st.accessNs, 1600000000LL * 1000000000);
    EXPECT_NE(st.createNs, 0);
    EXPECT_TRUE(st.isRegular());
    EXPECT_FALSE(st.isDirectory());
    EXPECT_EQ(st.nlink, 1u);
    // The identity fields must equal an lstat of the same path, widened to the FileStat field
    // types.
    struct stat ref;
    ASSERT_EQ(lstat(path.c_str(), &ref), 0);
    EXPECT_EQ(st.dev, uint64_t(ref.st_dev));
    EXPECT_EQ(st.ino, uint64_t(ref.st_ino));
    EXPECT_EQ(st.mode, uint32_t(ref.st_mode));

    // A link is described itself, not its target.
    ASSERT_EQ(symlink(path.c_str(), (dir / "l").c_str()), 0);
    ASSERT_TRUE(statPath(dir / "l", st));
    EXPECT_TRUE(st.isSymlink());
    EXPECT_NE(st.ino, uint64_t(ref.st_ino));

    int err = 0;
    EXPECT_FALSE(statPath(dir / "missing", st, &err));
    EXPECT_EQ(err, ENOENT);
}

// 0x100000005 splits into high word 1 and low word 5, and findDataSize joins them back.
// Nanoseconds become 100 ns FILETIME ticks counted from kUnixEpochTicks, so 1000, 2000 and 3000 ns
// give 10, 20 and 30 ticks.
TEST(PlatformFindData, CarriesAttributesTimesSizeAndName) {
    FileStat st;
    st.size = 0x100000005ULL;
    st.createNs = 1000;
    st.accessNs = 2000;
    st.writeNs = 3000;
    st.attributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN;
    WIN32_FIND_DATAW fd = toFindData(st, L"name.txt");
    EXPECT_EQ(fd.dwFileAttributes, st.attributes);
    EXPECT_EQ(fd.nFileSizeHigh, 1u);
    EXPECT_EQ(fd.nFileSizeLow, 5u);
    EXPECT_EQ(findDataSize(fd), st.size);
    EXPECT_EQ(fileTimeTicks(fd.ftCreationTime), kUnixEpochTicks + 10);
    EXPECT_EQ(fileTimeTicks(fd.ftLastAccessTime), kUnixEpochTicks + 20);
    EXPECT_EQ(fileTimeTicks(fd.ftLastWriteTime), kUnixEpochTicks + 30);
    EXPECT_EQ(fd.cFileName, L"name.txt");
    EXPECT_TRUE(fd.cAlternateFileName.empty());
}

// Exactly four entries are expected, so "." and ".." are not listed and sub/inner.txt is not
// reached. emplace returning false catches a name given twice.
TEST(DirReaderTest, ListsEveryEntryOnceWithItsStat) {
    TempDir dir;
    dir.createFile("a.txt", "aa");
    dir.createFile(".hidden", "h");
    dir.createDir("sub");
    dir.createFile("sub/inner.txt", "not listed");
    ASSERT_EQ(symlink("sub", (dir / "link").c_str()), 0);

    std::map<std::string, FileStat> seen;
    DirReader reader(dir.path());
    ASSERT_TRUE(reader.ok());
    std::string name;
    FileStat st;
    while (reader.next(name, st)) {
        EXPECT_TRUE(seen.emplace(name, st).second) << "twice: " << name;
    }
    EXPECT_EQ(reader.error(), 0);
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen["a.txt"].size, 2u);
    EXPECT_TRUE(seen["a.txt"].isRegular());
    EXPECT_EQ(seen[".hidden"].attributes, FILE_ATTRIBUTE_HIDDEN);
    EXPECT_TRUE(seen["sub"].isDirectory());
    EXPECT_EQ(seen["link"].attributes, FILE_ATTRIBUTE_REPARSE_POINT);
}

// A folder whose entries take several reads of the kernel's entry buffer, read by two
// readers at once on one thread, each with its own buffer, and again by a third that
// takes over a buffer the first two left.
TEST(DirReaderTest, LargeFoldersReadInStepsAndSideBySide) {
    // Each big name is 120 'n's followed by its index, and file i holds i % 7 bytes, so file 9 has
    // 2 bytes. The small folder gets 40 empty files, s0 to s39.
    TempDir dir;
    const std::string longName(120, 'n');
    for (int i = 0; i < 600; ++i) {
        dir.createFile("big/" + longName + std::to_string(i), std::string(size_t(i % 7), 'x'));
        if (i < 40) dir.createFile("small/s" + std::to_string(i), "");
    }
    // check drains the reader, then requires exactly count distinct names, prefix0 to
    // prefix(count-1). Sizes are checked only when the prefix is longName.
    auto check = [&](std::map<std::string, FileStat>& seen, DirReader& reader,
                     const std::string& prefix, size_t count) {
        std::string name;
        FileStat st;
        while (reader.next(name, st)) EXPECT_TRUE(seen.emplace(name, st).second) << name;
        EXPECT_EQ(reader.error(), 0);
        ASSERT_EQ(seen.size(), count);
        for (size_t i = 0; i < count; ++i) {
            auto it = seen.find(prefix + std::to_string(i));
            ASSERT_NE(it, seen.end()) << prefix << i;
            if (prefix == longName) EXPECT_EQ(it->second.size, i % 7);
        }
    };
    {
        DirReader big(dir / "big");
        DirReader small(dir / "small");
        std::map<std::string, FileStat> bigSeen, smallSeen;
        // Interleaved: one entry of the big folder, then all of the small one.
        std::string name;
        FileStat st;
        // One big entry is taken before the small reader is drained, so the big reader sits part
        // way through its listing while the other reads. bigSeen already holds that entry, which
        // makes the final total 600.
        ASSERT_TRUE(big.next(name, st));
        bigSeen.emplace(name, st);
        check(smallSeen, small, "s", 40);
        check(bigSeen, big, longName, 600);
    }
    DirReader again(dir / "big");
    std::map<std::string, FileStat> seen;
    check(seen, again, longName, 600);
}

// A missing path gives ENOENT, and next then returns false at once. A link to a folder is refused
// with any non-zero errno. A regular file gives ENOTDIR.
TEST(DirReaderTest, FailsForMissingFolderAndLinkedFolder) {
    TempDir dir;
    dir.createDir("real");
    ASSERT_EQ(symlink("real", (dir / "link").c_str()), 0);
    DirReader missing(dir / "missing");
    EXPECT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), ENOENT);
    std::string name;
    FileStat st;
    EXPECT_FALSE(missing.next(name, st));

    DirReader linked(dir / "link");
    EXPECT_FALSE(linked.ok());
    EXPECT_NE(linked.error(), 0);

    DirReader file(dir.createFile("f"));
    EXPECT_FALSE(file.ok());
    EXPECT_EQ(file.error(), ENOTDIR);
}

// The reader must return the invalid name byte for byte. fromUtf8 must then carry the bad bytes as
// escaped characters, so that toUtf8 rebuilds the exact path on disk.
TEST(DirReaderTest, ReachesALegacyEncodedNameThroughWideText) {
    TempDir dir;
    std::string original = dir.createFile(kShiftJisName, "jpeg bytes");

    DirReader reader(dir.path());
    ASSERT_TRUE(reader.ok());
    std::string name;
    FileStat st;
    ASSERT_TRUE(reader.next(name, st));
    EXPECT_EQ(name, kShiftJisName);
    EXPECT_EQ(st.size, 10u);
    EXPECT_FALSE(reader.next(name, st));

    std::wstring wide = tovy::fromUtf8(dir.path() + "/" + name);
    std::wstring wideName = tovy::fromUtf8(name);
    // The ASCII tail converts normally, while the first byte becomes an escaped character.
    EXPECT_EQ(wideName.substr(wideName.size() - 4), L".jpg");
    EXPECT_TRUE(tovy::isEscapedByte(wideName[0]));
    std::string back = tovy::toUtf8(wide);
    EXPECT_EQ(back, original);

    FileStat again;
    ASSERT_TRUE(statPath(back, again));
    EXPECT_EQ(again.ino, st.ino);
    EXPECT_TRUE(deleteFile(back));
    EXPECT_FALSE(pathExists(original));
}

}  // namespace
}  // namespace platform
