/*
 * Exercises replaceByLink, which makes a duplicate's path reach a kept file through a hard link, a
 * symbolic link or a reflink copy, and reports kDone, kDiffers, kChanged or kFailed. Each call
 * gets FileStat snapshots of both files taken beforehand, and a file that no longer matches its
 * snapshot must not be replaced. Hooks set through setActHookForTests and setExchangeFaultForTests
 * rename files in the middle of a replacement or deny the name exchange. Every outcome is checked
 * by bytes, inode and the folder's listing, so no temporary name may remain. Mount-dependent cases
 * skip when ScratchMount cannot provide the file system.
 */
#include <fcntl.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/FileOps.h"
#include "platform/FileStat.h"
#include "support/ScratchMount.h"
#include "support/TempDir.h"

namespace platform {
namespace {

using quenrix::test::readFile;
using quenrix::test::ScratchMount;
using quenrix::test::TempDir;
namespace fs = std::filesystem;

const std::string kBytes(70000, 'q');  // more than one block, so extents are real

// A failed statPath is recorded as a test failure, but a default FileStat is still returned so the
// caller keeps running.
FileStat statOf(const std::string& path) {
    FileStat st;
    EXPECT_TRUE(statPath(path, st)) << path;
    return st;
}

// The names in `folder`, so that a test sees any temporary left behind.
std::set<std::string> namesIn(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// Writes kBytes to a new file outside a TempDir.
bool writeBytes(const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    const bool ok = std::fwrite(kBytes.data(), 1, kBytes.size(), file) == kBytes.size();
    return std::fclose(file) == 0 && ok;
}

// Both snapshots are taken just before the call, so nothing has changed since. text defaults to
// empty and is what a symbolic link will contain.
LinkResult replace(const std::string& path, const std::string& kept, LinkKind kind,
                   const std::string& text = std::string()) {
    return replaceByLink(path, statOf(path), kept, statOf(kept), kind, text);
}

// Whether the first extent of the file is marked shared with another file.
bool firstExtentShared(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    ::fsync(fd);
    // The zeroed buffer holds the fiemap header and exactly one extent record, so fm_start is 0. A
    // fm_length of all ones covers the whole file, and fm_extent_count 1 limits the reply to the
    // first extent.
    alignas(struct fiemap) char buffer[sizeof(struct fiemap) + sizeof(struct fiemap_extent)] = {};
    auto* map = reinterpret_cast<struct fiemap*>(buffer);
    map->fm_length = ~0ULL;
    map->fm_flags = FIEMAP_FLAG_SYNC;
    map->fm_extent_count = 1;
    // An ioctl failure, no mapped extent or an unshared first extent all give false, as does a
    // failed open above.
    const bool ok = ::ioctl(fd, FS_IOC_FIEMAP, map) == 0 && map->fm_mapped_extents == 1 &&
                    (map->fm_extents[0].fe_flags & FIEMAP_EXTENT_SHARED) != 0;
    ::close(fd);
    return ok;
}

// For both kinds the duplicate path must read the same 70000 bytes and resolve to the kept inode.
// A hard link raises the kept file's count to 2 and leaves a regular entry. A symbolic link stores
// the given relative text, which from dup/ reaches keep/a.bin.
TEST(LinkReplaceTest, HardAndSymbolicLinksKeepThePathAndItsBytes) {
    for (const LinkKind kind : {LinkKind::kHard, LinkKind::kSymbolic}) {
        SCOPED_TRACE(kind == LinkKind::kHard ? "hard" : "symbolic");
        TempDir dir;
        const std::string kept = dir.createFile("keep/a.bin", kBytes, 1300000000);
        const std::string dup = dir.createFile("dup/a.bin", kBytes, 1200000000);
        ASSERT_EQ(replace(dup, kept, kind, "../keep/a.bin"), LinkResult::kDone);
        EXPECT_EQ(readFile(dup), kBytes);
        struct stat viaPath {
        }, ofKept{}, entry{};
        ASSERT_EQ(::stat(dup.c_str(), &viaPath), 0);
        ASSERT_EQ(::stat(kept.c_str(), &ofKept), 0);
        ASSERT_EQ(::lstat(dup.c_str(), &entry), 0);
        EXPECT_EQ(viaPath.st_ino, ofKept.st_ino);  // the path reaches the kept file
        if (kind == LinkKind::kHard) {
            EXPECT_EQ(ofKept.st_nlink, 2u);
            EXPECT_TRUE(S_ISREG(entry.st_mode));
        } else {
            EXPECT_TRUE(S_ISLNK(entry.st_mode));
            EXPECT_EQ(fs::read_symlink(dup).string(), "../keep/a.bin");
        }
        EXPECT_EQ(namesIn(dir / "dup"), std::set<std::string>{"a.bin"});
    }
}

// Whatever stops the replacement, the path keeps the file it had and no temporary stays.
TEST(LinkReplaceTest, AnythingAmissLeavesTheFileAsItWas) {
    struct Case {
        const char* name;
        std::string dupBytes;
        ActStage swapAt;  // where another file is moved onto the path
        bool swap;
        bool noExchange;  // the file system cannot exchange two names
        LinkResult result;
    };
    // differing has the size of kBytes with only its last byte changed, so only a full content
    // comparison tells them apart.
    std::string differing = kBytes;
    differing.back() = 'x';
    const std::vector<Case> cases = {
        {"OneByteDiffers", differing, ActStage::kLinked, false, false, LinkResult::kDiffers},
        {"SwappedAfterTheLinkWasMade", kBytes, ActStage::kLinked, true, false,
         LinkResult::kChanged},
        {"SwappedRightBeforeTheExchange", kBytes, ActStage::kReplacing, true, false,
         LinkResult::kChanged},
        {"SwappedWithoutExchange", kBytes, ActStage::kLinked, true, true, LinkResult::kChanged},
    };
    // Guard clears both hooks when the test ends, even after an ASSERT returns early, so no later
    // test runs with them set.
    struct Guard {
        ~Guard() {
            setActHookForTests(nullptr);
            setExchangeFaultForTests(false);
        }
    } guard;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string kept = dir.createFile("kept", kBytes, 1300000000);
        const std::string dup = dir.createFile("dup", c.dupBytes, 1200000000);
        const FileStat before = statOf(dup);
        setExchangeFaultForTests(c.noExchange);
        // The hook is called with each stage and the path being acted on. It renames only when
        // both the stage and the path match the case.
        setActHookForTests([&](ActStage stage, const std::string& path, const std::string&) {
            if (!c.swap || stage != c.swapAt || path != dup) return;
            // An editor's save: the original goes to "moved", another file takes its name.
            ASSERT_EQ(::rename(dup.c_str(), (dir / "moved").c_str()), 0);
            dir.createFile("new", "another file", 1200000000);
            ASSERT_EQ(::rename((dir / "new").c_str(), dup.c_str()), 0);
        });
        EXPECT_EQ(replace(dup, kept, LinkKind::kHard), c.result);
        setActHookForTests(nullptr);
        // After a swap the newcomer keeps the path and the moved original keeps its bytes. So the
        // function neither replaced the newcomer nor removed the original, and left no temporary
        // among the names.
        if (c.swap) {
            EXPECT_EQ(readFile(dup), "another file");
            EXPECT_EQ(readFile(dir / "moved"), c.dupBytes);
            EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"dup", "kept", "moved"}));
        } else {
            EXPECT_EQ(statOf(dup).ino, before.ino);
            EXPECT_EQ(readFile(dup), c.dupBytes);
            EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"dup", "kept"}));
        }
        // A kept link count of 1 shows that any link made during the attempt was removed again.
        EXPECT_EQ(statOf(kept).nlink, 1u);
    }
}

// kept is rewritten after the snapshot with the same size and the same write time but other bytes.
// The duplicate must keep its inode anyway.
TEST(LinkReplaceTest, AFileChangedSinceTheSearchIsNotReplaced) {
    TempDir dir;
    const std::string kept = dir.createFile("kept", kBytes, 1300000000);
    const std::string dup = dir.createFile("dup", kBytes, 1200000000);
    const FileStat dupSeen = statOf(dup), keptSeen = statOf(kept);
    // The kept file rewritten with other bytes and its old write time.
    dir.createFile("kept", std::string(kBytes.size(), 'z'), 1300000000);
    EXPECT_EQ(replaceByLink(dup, dupSeen, kept, keptSeen, LinkKind::kHard), LinkResult::kChanged);
    EXPECT_EQ(statOf(dup).ino, dupSeen.ino);
    // One inode is never linked to itself.
    ASSERT_EQ(::unlink(kept.c_str()), 0);
    ASSERT_EQ(::link(dup.c_str(), kept.c_str()), 0);
    EXPECT_EQ(replace(dup, kept, LinkKind::kHard), LinkResult::kFailed);
    EXPECT_EQ(errno, EEXIST);
}

// Needs a scratch XFS mount with reflink support and skips where one cannot be made. dup is given
// mode 0640, owner 1234:5678 and its own times, all of which the replacement must carry over.
TEST(LinkReplaceTest, ReflinkSharesExtentsAndKeepsTheReplacedFilesModeAndTimes) {
    ScratchMount xfs(ScratchMount::kReflinkXfs);
    if (!xfs.ok()) GTEST_SKIP() << xfs.skipReason();
    const std::string kept = xfs / "kept.bin";
    const std::string dup = xfs / "dup.bin";
    for (const std::string& path : {kept, dup}) ASSERT_TRUE(writeBytes(path));
    ASSERT_EQ(::chmod(dup.c_str(), 0640), 0);
    ASSERT_EQ(::chown(dup.c_str(), 1234, 5678), 0);
    // times[0] is the access time and times[1] the write time, as utimensat takes them. The 7 ns
    // of the write time is checked exactly later.
    const struct timespec times[2] = {{1100000000, 5}, {1200000000, 7}};
    ASSERT_EQ(::utimensat(AT_FDCWD, dup.c_str(), times, 0), 0);
    const FileStat before = statOf(dup);

    ASSERT_EQ(replace(dup, kept, LinkKind::kReflink), LinkResult::kDone);
    struct stat after {
    }, ofKept{};
    ASSERT_EQ(::stat(dup.c_str(), &after), 0);  // before a read moves the access time
    EXPECT_EQ(readFile(dup), kBytes);
    ASSERT_EQ(::stat(kept.c_str(), &ofKept), 0);
    // The new inode differs from both kept and the old dup, so the result is a copy rather than a
    // hard link.
    EXPECT_NE(after.st_ino, ofKept.st_ino);
    EXPECT_NE(after.st_ino, before.ino);
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_EQ(after.st_uid, 1234u);
    EXPECT_EQ(after.st_gid, 5678u);
    EXPECT_EQ(after.st_mtim.tv_sec, 1200000000);
    EXPECT_EQ(after.st_mtim.tv_nsec, 7);
    EXPECT_EQ(after.st_atim.tv_sec, 1100000000);
    // Both files report a shared first extent, so the data was cloned rather than written again.
    EXPECT_TRUE(firstExtentShared(dup));
    EXPECT_TRUE(firstExtentShared(kept));
    EXPECT_EQ(namesIn(xfs.path()), (std::set<std::string>{"dup.bin", "kept.bin"}));
}

// Links that the file systems cannot make fail with their own errno and change nothing.
TEST(LinkReplaceTest, LinksTheFileSystemsCannotMakeFailCleanly) {
    // dup always lives on the tmpfs mount. kept sits on the TempDir's file system in the
    // cross-file-system cases and beside dup otherwise. A set of errno values is accepted because
    // a refused clone may surface as EXDEV, EOPNOTSUPP or EINVAL.
    ScratchMount other(ScratchMount::kTmpfs);
    if (!other.ok()) GTEST_SKIP() << other.skipReason();
    TempDir dir;
    struct Case {
        const char* name;
        LinkKind kind;
        bool keptElsewhere;
        std::set<int> errors;
    };
    const std::vector<Case> cases = {
        {"HardAcrossFileSystems", LinkKind::kHard, true, {EXDEV}},
        {"ReflinkAcrossFileSystems", LinkKind::kReflink, true, {EXDEV, EOPNOTSUPP, EINVAL}},
        // tmpfs keeps no shared extents.
        {"ReflinkWithoutSharedExtents", LinkKind::kReflink, false, {EOPNOTSUPP, EINVAL, EXDEV}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string keptFolder = c.keptElsewhere ? dir.path() : other.path();
        const std::string kept = keptFolder + "/kept";
        const std::string dup = other / "dup";
        for (const std::string& path : {kept, dup}) ASSERT_TRUE(writeBytes(path));
        const FileStat before = statOf(dup);
        EXPECT_EQ(replace(dup, kept, c.kind), LinkResult::kFailed);
        EXPECT_EQ(c.errors.count(errno), 1u) << errno;
        EXPECT_EQ(statOf(dup).ino, before.ino);
        // Only the tmpfs mount is listed, so kept appears there only when it was created there.
        const std::set<std::string> names =
            c.keptElsewhere ? std::set<std::string>{"dup"} : std::set<std::string>{"dup", "kept"};
        EXPECT_EQ(namesIn(other.path()), names);
        ::unlink(kept.c_str());
        ::unlink(dup.c_str());
    }
}

// A kept file at the file system's link limit (65,000 on ext4) takes no more hard links.
TEST(LinkReplaceTest, KeptFileAtItsLinkLimitFailsWithEmlink) {
    TempDir dir;
    const std::string kept = dir.createFile("kept", kBytes);
    const std::string dup = dir.createFile("dup", kBytes);
    dir.createDir("links");
    int err = 0;
    // Links to kept are added until one fails. err keeps the first errno, which also ends the
    // loop.
    for (int i = 0; i < 70000 && err == 0; ++i) {
        if (::link(kept.c_str(), (dir / ("links/" + std::to_string(i))).c_str()) != 0) err = errno;
    }
    // Stopping for any other reason, or never stopping, means this file system has no such limit
    // below 70,000, so the test is skipped.
    if (err != EMLINK) {
        GTEST_SKIP() << "the temporary folder's file system shows no link limit below 70,000";
    }
    const FileStat before = statOf(dup);
    EXPECT_EQ(replace(dup, kept, LinkKind::kHard), LinkResult::kFailed);
    EXPECT_EQ(errno, EMLINK);
    EXPECT_EQ(statOf(dup).ino, before.ino);
    EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"dup", "kept", "links"}));
}

}  // namespace
}  // namespace platform
