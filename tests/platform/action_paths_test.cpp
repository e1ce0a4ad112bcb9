/*
 * These tests check the helpers that choose where a file is placed. freeNameIn picks the first
 * name with "(n)" before the last extension that names nothing in a folder, and copyToFreeName and
 * moveToFreeName place a file there without replacing anything. pathBelowTarget cuts a target
 * folder off the front of a path, and createSubfolders makes the remaining folders. keepTreeFolder
 * combines both to rebuild a file's folders below a destination. relativeLinkText builds the text
 * of a relative link from one file to another.
 */
#include "platform/ActionPaths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/TempDir.h"

namespace platform {
namespace {

using quenrix::test::pathExists;
using quenrix::test::readFile;
using quenrix::test::TempDir;

// Numbers are tried upward from 1, so a gap is filled first: with a(2).txt taken, a(1).txt is
// chosen. The number goes before the last dot, even a leading one. A trailing dot is dropped.
// Names are compared byte for byte, so A.TXT leaves a.txt free.
TEST(ActionPathsTest, FreeNameIsTheFirstNumberedNameThatNamesNothing) {
    struct Entry {
        const char* name;
        // The kind defaults to a plain file, so most cases give only a name.
        enum { kFile, kFolder, kDanglingLink } kind = kFile;
    };
    static const struct {
        std::vector<Entry> existing;
        const char* name;
        const char* expected;
    } cases[] = {
        {{}, "new.txt", "new.txt"},
        {{{"a.txt"}, {"a(1).txt"}}, "a.txt", "a(2).txt"},
        {{{"a.txt"}, {"a(2).txt"}}, "a.txt", "a(1).txt"},
        {{{"README"}}, "README", "README(1)"},
        {{{"archive.tar.gz"}}, "archive.tar.gz", "archive.tar(1).gz"},
        {{{".profile"}}, ".profile", "(1).profile"},
        {{{"name."}}, "name.", "name(1)"},
        {{{"photos.d", Entry::kFolder}}, "photos.d", "photos(1).d"},
        {{{"l.txt", Entry::kDanglingLink}}, "l.txt", "l(1).txt"},
        {{{"\xff\xfe.bin"}}, "\xff\xfe.bin", "\xff\xfe(1).bin"},
        {{{"A.TXT"}}, "a.txt", "a.txt"},  // names differ by case here
    };
    for (const auto& c : cases) {
        TempDir dir;
        for (const Entry& e : c.existing) {
            if (e.kind == Entry::kFile) dir.createFile(e.name, "x");
            if (e.kind == Entry::kFolder) dir.createDir(e.name);
            if (e.kind == Entry::kDanglingLink) {
                // The link points to nothing, so only the entry itself takes the name. A check
                // that followed the link would wrongly call the name free.
                ASSERT_EQ(symlink("nowhere", (dir / e.name).c_str()), 0);
            }
        }
        EXPECT_EQ(freeNameIn(dir.path(), c.name), dir / c.expected) << c.name;
        // A trailing slash on the folder must not change the result, for example by doubling the
        // separator.
        EXPECT_EQ(freeNameIn(dir.path() + "/", c.name), dir / c.expected) << c.name;
    }
}

TEST(ActionPathsTest, FreeNameFailsWhenTheNumberedNameCannotBeChecked) {
    TempDir dir;
    std::string longName(250, 'n');
    // 250 + 4 = 254 bytes, and adding "(1)" gives 257, past the usual 255-byte limit on a single
    // name.
    longName += ".txt";  // 254 bytes: "(1)" makes it too long for a name
    dir.createFile(longName, "x");
    // Cleared so that the ENAMETOOLONG seen below can only come from freeNameIn.
    errno = 0;
    EXPECT_EQ(freeNameIn(dir.path(), longName), "");
    EXPECT_EQ(errno, ENAMETOOLONG);

    // The "folder" is a file: nothing below it can be checked, nothing is free.
    std::string file = dir.createFile("plain", "x");
    // A file used as the folder makes every check fail with ENOTDIR, and the empty result means no
    // name was found.
    EXPECT_EQ(freeNameIn(file, "a"), "");
    EXPECT_EQ(errno, ENOTDIR);
}

// The copy leaves the source in place, and the move removes it. The move gets a(2).txt because the
// copy has just taken a(1).txt.
TEST(ActionPathsTest, CopyAndMoveTakeTheFreeNameAndReplaceNothing) {
    TempDir dir;
    std::string source = dir.createFile("in/a.txt", "new");
    std::string folder = dir.createDir("out");
    dir.createFile("out/a.txt", "old");

    std::string placed;
    ASSERT_TRUE(copyToFreeName(source, folder, "a.txt", &placed));
    EXPECT_EQ(placed, dir / "out/a(1).txt");
    EXPECT_EQ(readFile(placed), "new");
    EXPECT_EQ(readFile(source), "new");
    EXPECT_EQ(readFile(dir / "out/a.txt"), "old");

    ASSERT_TRUE(moveToFreeName(source, folder, "a.txt", &placed));
    EXPECT_EQ(placed, dir / "out/a(2).txt");
    EXPECT_EQ(readFile(placed), "new");
    EXPECT_FALSE(pathExists(source));
    EXPECT_EQ(readFile(dir / "out/a.txt"), "old");
    EXPECT_EQ(readFile(dir / "out/a(1).txt"), "new");

    // The earlier move took the source away, so a second move fails with ENOENT and places
    // nothing.
    EXPECT_FALSE(moveToFreeName(source, folder, "a.txt", &placed));
    EXPECT_EQ(errno, ENOENT);
}

// Whole path components are compared, not text, and case matters, so /databackup is not below
// /data. Empty and "." components are skipped. Any ".." makes the path fail, as do the target
// itself, a relative file path, and an empty or relative target.
TEST(ActionPathsTest, KeepTreeRemovesTheTargetOnlyAsALeadingFolder) {
    static const struct {
        const char* file;
        const char* target;
        const char* relative;  // nullptr: the file has no place below the target
    } cases[] = {
        {"/photos/2019/a.jpg", "/photos", "2019/a.jpg"},
        {"/photos/a.jpg", "/photos", "a.jpg"},
        {"/photos/a.jpg", "/photos/", "a.jpg"},
        {"/photos/a.jpg", "/photos//", "a.jpg"},
        {"/photos/2019/photos/a.jpg", "/photos", "2019/photos/a.jpg"},
        {"/data/x", "/data", "x"},
        {"/databackup/x", "/data", nullptr},
        {"/Photos/a.jpg", "/photos", nullptr},
        {"/a/photos/b.jpg", "/photos", nullptr},
        {"/x/y/z.txt", "/", "x/y/z.txt"},
        {"/z.txt", "/", "z.txt"},
        {"/photos", "/photos", nullptr},
        {"/photos/", "/photos", nullptr},
        {"/photos//2019/./a.jpg", "/photos", "2019/a.jpg"},
        {"/photos/../etc/passwd", "/photos", nullptr},
        {"/photos/2019/../../a", "/photos", nullptr},
        {"/photos/..a/b..", "/photos", "..a/b.."},
        {"/../a", "/", nullptr},
        {"relative/a", "/", nullptr},
        {"/a/b", "", nullptr},
        {"/a/b", "a", nullptr},
    };
    for (const auto& c : cases) {
        std::string label = std::string(c.file) + " under " + c.target;
        // This value must survive every failing case, which shows that a failure never writes to
        // the output.
        std::string relative = "unchanged";
        errno = 0;
        EXPECT_EQ(pathBelowTarget(c.file, c.target, &relative), c.relative != nullptr) << label;
        if (c.relative) {
            EXPECT_EQ(relative, c.relative) << label;
        } else {
            EXPECT_EQ(errno, EINVAL) << label;
            EXPECT_EQ(relative, "unchanged") << label;
        }
    }
}

// Folders that already exist count as success, and a link to a folder is followed. A file or a
// dangling link in the way fails with ENOTDIR, and the failing path names the entry that blocked.
TEST(ActionPathsTest, SubfoldersAreMadeOneLevelAtATime) {
    TempDir dir;
    std::string base = dir.createDir("dest");
    EXPECT_TRUE(createSubfolders(base, "2019/summer"));
    struct stat st;
    EXPECT_EQ(stat((dir / "dest/2019/summer").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_TRUE(createSubfolders(base, "2019/summer"));  // all there already
    EXPECT_TRUE(createSubfolders(base, ""));

    // A link to a folder is a folder.
    dir.createDir("elsewhere");
    ASSERT_EQ(symlink("../elsewhere", (dir / "dest/linked").c_str()), 0);
    EXPECT_TRUE(createSubfolders(base, "linked/inner"));
    EXPECT_TRUE(pathExists(dir / "elsewhere/inner"));

    std::string failed;
    dir.createFile("dest/2019/file", "keep");
    errno = 0;
    EXPECT_FALSE(createSubfolders(base, "2019/file/deeper", &failed));
    EXPECT_EQ(errno, ENOTDIR);
    EXPECT_EQ(failed, dir / "dest/2019/file");
    EXPECT_EQ(readFile(dir / "dest/2019/file"), "keep");

    ASSERT_EQ(symlink("nowhere", (dir / "dest/dangling").c_str()), 0);
    EXPECT_FALSE(createSubfolders(base, "dangling/x", &failed));
    EXPECT_EQ(errno, ENOTDIR);
    EXPECT_EQ(failed, dir / "dest/dangling");

    // The ".." climbs out of dest. Because not even dest/a is made, the whole relative path must
    // be checked before any folder is created.
    EXPECT_FALSE(createSubfolders(base, "a/../../escape"));
    EXPECT_EQ(errno, EINVAL);
    EXPECT_FALSE(pathExists(dir / "dest/a"));
    EXPECT_FALSE(pathExists(dir / "escape"));
}

// The folder returned is the destination plus the file's folders below the target, and those
// folders are created. The name is the file's own name, which a later move may number:
// backup/a.jpg already exists, so the move takes a(1).jpg.
TEST(ActionPathsTest, KeepTreeMoveBuildsTheTreeBelowTheDestination) {
    TempDir dir;
    std::string target = dir.createDir("photos");
    std::string destination = dir.createDir("backup");
    dir.createFile("backup/a.jpg", "already there");
    static const struct {
        const char* file;
        const char* folder;  // below the TempDir
        const char* placed;
    } cases[] = {
        {"photos/2019/summer/a.jpg", "backup/2019/summer", "backup/2019/summer/a.jpg"},
        {"photos/2019/b.jpg", "backup/2019", "backup/2019/b.jpg"},
        {"photos/a.jpg", "backup", "backup/a(1).jpg"},
    };
    for (const auto& c : cases) {
        std::string file = dir.createFile(c.file, c.file);
        for (std::string into : {destination, destination + "/"}) {
            std::string folder, name, placed;
            ASSERT_TRUE(keepTreeFolder(into, file, target, &folder, &name)) << c.file;
            EXPECT_EQ(folder, dir / c.folder) << c.file << " into " << into;
            // With a trailing slash only the folder is compared. Each file is moved once, on the
            // pass without the slash.
            if (into.back() == '/') continue;
            ASSERT_TRUE(moveToFreeName(file, folder, name, &placed)) << c.file;
            EXPECT_EQ(placed, dir / c.placed);
            EXPECT_EQ(readFile(placed), c.file);
            EXPECT_FALSE(pathExists(file));
        }
    }
    EXPECT_EQ(readFile(dir / "backup/a.jpg"), "already there");

    // No place below the target: nothing is made.
    std::string outside = dir.createFile("photosets/x/c.jpg", "c");
    std::string folder, name, failed;
    errno = 0;
    // photosets starts with the same text as photos but is not below it. It fails with EINVAL
    // before any folder is made.
    EXPECT_FALSE(keepTreeFolder(destination, outside, target, &folder, &name, &failed));
    EXPECT_EQ(errno, EINVAL);
    EXPECT_FALSE(pathExists(dir / "backup/x"));
    // Cutting off the target as text would have left "sets".
    EXPECT_FALSE(pathExists(dir / "backup/sets"));

    // A file where a folder of the tree belongs.
    dir.createFile("backup/2020", "a file");
    std::string blocked = dir.createFile("photos/2020/d.jpg", "d");
    EXPECT_FALSE(keepTreeFolder(destination, blocked, target, &folder, &name, &failed));
    EXPECT_EQ(errno, ENOTDIR);
    EXPECT_EQ(failed, dir / "backup/2020");
    EXPECT_EQ(readFile(blocked), "d");
}

// One ".." is added for each of the link's folders that the kept file does not share. For example,
// a/b/c/dup and a/kept share only "a", which leaves b and c to climb out of, giving ../../kept.
TEST(ActionPathsTest, RelativeLinkTextClimbsOnlyOutOfTheFoldersNotShared) {
    const struct {
        const char* link;
        const char* kept;
        const char* text;
    } cases[] = {
        {"dup", "kept", "kept"},
        {"a/dup", "b/kept", "../b/kept"},
        {"a/b/c/dup", "a/kept", "../../kept"},
        {"dup", "a/b/kept", "a/b/kept"},
        {"a/b/dup", "a/c/kept", "../c/kept"},
        {"ab/dup", "a/kept", "../a/kept"},  // components, not text, are compared
        {"a/x", "a/x/y", "x/y"},            // a file named like a folder of the other
    };
    for (const auto& c : cases) EXPECT_EQ(relativeLinkText(c.link, c.kept), c.text) << c.link;
}

}  // namespace
}  // namespace platform
