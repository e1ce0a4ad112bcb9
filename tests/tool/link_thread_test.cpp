// The link modes' worker on a small tree: the ticked duplicates of a group made by content
// become links to the kept file and still read the same bytes; groups by name, a byte
// difference, a reference file and a file system without shared extents are refused
// record by record, each with its log line, while the run goes on.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "core/QXFileInfo.h"
#include "core/QXLog.h"
#include "core/QXTarget.h"
#include "support/Recorders.h"
#include "support/ScratchMount.h"
#include "support/TempDir.h"
#include "tool/QXActionModes.h"
#include "tool/QXActionPlan.h"
#include "tool/QXDeleteLinkThread.h"
#include "tool/QXDeleteRun.h"
#include "tool/QXJournal.h"
#include "tool/QXUndo.h"
#include "tovy/TovUtf8.h"

namespace quenrix {
namespace {

using test::readFile;
using test::TempDir;
namespace fs = std::filesystem;

const std::string kBytes(40000, 'd');

QXFileInfoPtr member(const std::string& path, int32_t group, bool ticked, uint32_t flags) {
    QXFileInfoPtr file = QXFileInfo::fromPath(path);
    if (!file) ADD_FAILURE() << "no record for " << path;
    file->addFlags(QXFileInfo::kInGroup | flags | (ticked ? QXFileInfo::kCheck : 0));
    file->groupNumber = group;
    return file;
}

std::wstring wide(const std::string& s) {
    return tovy::fromUtf8(s);
}

bool logged(const std::vector<std::wstring>& lines, const std::wstring& text) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::wstring& l) { return l.find(text) != std::wstring::npos; });
}

ino_t inodeOf(const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_ino;
}

struct Tree {
    QXFileList records;
    std::string kept, dupA, dupB, byName, differs, reference;
};

// Group 1 by content: kept/x (unticked), a/x and b/x (ticked), and ref/x under a reference
// target, listed last but preferred as the file to keep. Group 2 by name: n/x ticked.
// Group 3 by content whose bytes differ in fact: d/x ticked, d/y kept.
Tree makeTree(const std::string& root) {
    auto write = [&](const std::string& rel, const std::string& bytes) {
        const std::string path = root + "/" + rel;
        fs::create_directories(fs::path(path).parent_path());
        FILE* file = std::fopen(path.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
        return path;
    };
    Tree t;
    t.kept = write("kept/x", kBytes);
    t.dupA = write("a/x", kBytes);
    t.dupB = write("b/x", kBytes);
    t.reference = write("ref/x", kBytes);
    t.byName = write("n/x", "other bytes");
    t.differs = write("d/x", std::string(kBytes.size(), 'e'));
    const std::string differsKept = write("d/y", kBytes);
    const std::string byNameKept = write("n/y", "other bytes");
    const uint32_t content = QXFileInfo::kContentGroup;
    t.records = {member(t.kept, 1, false, content),
                 member(t.dupA, 1, true, content),
                 member(t.dupB, 1, true, content),
                 member(t.byName, 2, true, 0),
                 member(byNameKept, 2, false, 0),
                 member(t.differs, 3, true, content),
                 member(differsKept, 3, false, content),
                 member(t.reference, 1, false, content | QXFileInfo::kReference)};
    return t;
}

// Whether the file system of `folder` clones files (btrfs, XFS with reflinks).
bool canShareExtents(const std::string& folder) {
    const std::string from = folder + "/probe-from", to = folder + "/probe-to";
    const int in = ::open(from.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    const int out = ::open(to.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    const bool ok =
        in >= 0 && out >= 0 && ::write(in, "x", 1) == 1 && ::ioctl(out, FICLONE, in) == 0;
    if (in >= 0) ::close(in);
    if (out >= 0) ::close(out);
    ::unlink(from.c_str());
    ::unlink(to.c_str());
    return ok;
}

struct LinkRun {
    test::RecordingSink sink;
    std::vector<std::wstring> log;
    bool error = false;

    void go(int32_t mode, const QXFileList& records, std::vector<QXTargetPtr> targets = {},
            QXJournal* journal = nullptr) {
        QXLog::clearQueue();
        auto worker = createDeleteThread(mode, sink, true, std::string(), std::move(targets));
        ASSERT_TRUE(worker);
        worker->setRecords(records);
        worker->setJournal(journal);
        ASSERT_TRUE(worker->start());
        worker->wait();
        error = worker->error();
        log = QXLog::takeQueued();
    }
};

// What every mode leaves of the refused records: untouched, still ticked, each with its
// own line.
void expectRefusalsLeftAlone(const Tree& t, const LinkRun& run, const ino_t byName,
                             const ino_t differs) {
    EXPECT_EQ(inodeOf(t.byName), byName);
    EXPECT_EQ(inodeOf(t.differs), differs);
    EXPECT_EQ(readFile(t.byName), "other bytes");
    EXPECT_FALSE(t.records[3]->hasFlag(QXFileInfo::kDone));
    EXPECT_FALSE(t.records[5]->hasFlag(QXFileInfo::kDone));
    EXPECT_TRUE(logged(run.log, L"内容で比較した重複のグループのファイルではない"));
    EXPECT_TRUE(logged(run.log, L"残すファイルと内容が一致しない"));
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(t.reference)));
}

TEST(LinkThread, HardAndSymbolicLinksReachTheReferenceFileAndRefuseTheRest) {
    for (const int32_t mode : {kModeHardLink, kModeSymlink}) {
        SCOPED_TRACE(mode);
        TempDir dir;
        Tree t = makeTree(dir.path());
        const ino_t byName = inodeOf(t.byName), differs = inodeOf(t.differs);
        auto target = QXTarget::fromPath(dir.path());
        LinkRun run;
        run.go(mode, t.records, {target});
        for (const std::string& dup : {t.dupA, t.dupB}) {
            EXPECT_EQ(readFile(dup), kBytes);
            // The file kept is the one under the reference target.
            EXPECT_EQ(inodeOf(dup), inodeOf(t.reference));
        }
        EXPECT_TRUE(t.records[1]->hasFlag(QXFileInfo::kDone));
        EXPECT_TRUE(t.records[2]->hasFlag(QXFileInfo::kDone));
        if (mode == kModeSymlink) {
            // Both under one target: a relative link.
            EXPECT_EQ(fs::read_symlink(t.dupA).string(), "../ref/x");
        } else {
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(t.dupA)));
        }
        EXPECT_TRUE(
            logged(run.log, wide(t.dupA) + L" を" + actionMode(mode)->question + L"ました"));
        expectRefusalsLeftAlone(t, run, byName, differs);
        EXPECT_FALSE(run.error);
    }
}

TEST(LinkThread, ReflinksWhereExtentsCanBeSharedAndFailCleanlyElsewhere) {
    test::ScratchMount xfs(test::ScratchMount::kReflinkXfs);
    TempDir dir;
    // Reflinks on the XFS image when there is one; on the temporary folder's file system
    // (no shared extents on ext4 or tmpfs) every replacement fails with its error line.
    const std::string root = xfs.ok() ? xfs.path() : dir.path();
    const bool shares = xfs.ok() || canShareExtents(dir.path());
    Tree t = makeTree(root);
    const ino_t byName = inodeOf(t.byName), differs = inodeOf(t.differs);
    const ino_t dupA = inodeOf(t.dupA);
    LinkRun run;
    run.go(kModeReflink, t.records);
    EXPECT_EQ(readFile(t.dupA), kBytes);
    EXPECT_NE(inodeOf(t.dupA), inodeOf(t.reference));
    expectRefusalsLeftAlone(t, run, byName, differs);
    if (shares) {
        EXPECT_NE(inodeOf(t.dupA), dupA);  // a new inode sharing the kept file's extents
        EXPECT_TRUE(t.records[1]->hasFlag(QXFileInfo::kDone));
        EXPECT_FALSE(run.error);
    } else {
        EXPECT_EQ(inodeOf(t.dupA), dupA);
        EXPECT_FALSE(t.records[1]->hasFlag(QXFileInfo::kDone));
        EXPECT_TRUE(logged(run.log, L"リンクに置き換えられませんでした: " + wide(t.dupA)));
        EXPECT_TRUE(run.error);
        std::cout << "[ NOTE ] reflinks shared on no image: " << xfs.skipReason() << "\n";
    }
}

TEST(LinkThread, JournalRecordsTheLinksAndUndoSaysTheyStay) {
    TempDir dir;
    Tree t = makeTree(dir.path());
    QXJournal journal;
    ASSERT_TRUE(journal.open(kModeHardLink));
    LinkRun run;
    run.go(kModeHardLink, t.records, {}, &journal);
    journal.close();
    QXJournalRun read;
    ASSERT_TRUE(readJournal(journal.path(), &read));
    EXPECT_EQ(read.op, "hardlink");
    EXPECT_EQ(read.count(QXJournalEntry::kDone), 2u);
    for (const QXJournalEntry& entry : read.entries) {
        if (entry.state == QXJournalEntry::kDone) EXPECT_EQ(entry.to, t.reference);
    }
    const QXUndoResult undo = undoRun(read.id.empty() ? std::string() : read.id);
    EXPECT_EQ(undo.links, 2u);
    EXPECT_TRUE(undo.restored.empty());
    EXPECT_NE(describeUndo(undo).find(
                  L"2 個のファイルはリンクに置き換えたもので、元に戻すことはできません"),
              std::wstring::npos);
    EXPECT_EQ(inodeOf(t.dupA), inodeOf(t.reference));
}

// A symbolic link is relative only inside one target, and only while the option asks.
TEST(LinkThread, SymbolicLinkTextIsRelativeInsideOneTarget) {
    test::RecordingSink sink;
    auto photos = std::make_shared<QXTarget>();
    photos->path = "/data/photos";
    auto backup = std::make_shared<QXTarget>();
    backup->path = "/backup";
    const QXDeleteLinkThread relative(sink, true, kModeSymlink, {photos, backup}, true);
    EXPECT_EQ(relative.linkText("/data/photos/2019/a.jpg", "/data/photos/keep/a.jpg"),
              "../keep/a.jpg");
    EXPECT_EQ(relative.linkText("/backup/a.jpg", "/data/photos/a.jpg"), "/data/photos/a.jpg");
    const QXDeleteLinkThread absolute(sink, true, kModeSymlink, {photos}, false);
    EXPECT_EQ(absolute.linkText("/data/photos/2019/a.jpg", "/data/photos/keep/a.jpg"),
              "/data/photos/keep/a.jpg");
}

TEST(LinkThread, PlanRefusesGroupsNotMadeByContentAndNamesTheLinkTarget) {
    TempDir dir;
    Tree t = makeTree(dir.path());
    const QXActionPlan plan = QXActionPlan::make(t.records, kModeHardLink);
    EXPECT_EQ(plan.refusedCount(), 1u);
    EXPECT_EQ(plan.firstRefused(), wide(t.byName));
    ASSERT_FALSE(plan.steps().empty());
    EXPECT_EQ(QXActionPlan::describe(plan.steps().front()),
              "ハードリンクに置き換え\t" + t.dupA + "\tリンク先: " + t.reference);
    EXPECT_FALSE(QXActionPlan::undoable(kModeHardLink));
}

}  // namespace
}  // namespace quenrix
