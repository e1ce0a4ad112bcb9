// The plan of an action run: which ticked records become which steps for each kind of
// mode, the group member that stays, the destination of copies and moves, the groups
// ticked whole, the byte counts and the dry run's line.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/QXFileInfo.h"
#include "core/QXTarget.h"
#include "support/TempDir.h"
#include "tool/QXActionModes.h"
#include "tool/QXActionPlan.h"

namespace quenrix {
namespace {

using test::TempDir;

// Group 1: a (ticked), b (stays), c (ticked); group 2: d and e, both ticked; f ticked,
// in no group; g in no group, not ticked.
struct PlanFixture {
    TempDir dir;
    QXFileList results;
    std::vector<QXTargetPtr> targets;

    PlanFixture() {
        const struct {
            const char* name;
            const char* data;
            bool ticked;
            int32_t group;
        } files[] = {
            {"sub/a.txt", "1", true, 1}, {"b.txt", "1", false, 1}, {"c.txt", "1", true, 1},
            {"d.txt", "22", true, 2},    {"e.txt", "22", true, 2}, {"f.txt", "333", true, 0},
            {"g.txt", "4444", false, 0},
        };
        for (const auto& f : files) {
            QXFileInfoPtr file = QXFileInfo::fromPath(dir.createFile(f.name, f.data));
            if (f.ticked) file->addFlags(QXFileInfo::kCheck);
            if (f.group != 0) file->addFlags(QXFileInfo::kInGroup);
            file->groupNumber = f.group;
            results.push_back(file);
        }
        auto target = std::make_shared<QXTarget>();
        target->path = dir.path();
        targets.push_back(target);
    }
    std::string name(const QXFileInfoPtr& file) const {
        return file ? file->nativePath().substr(dir.path().size() + 1) : std::string("-");
    }
};

TEST(ActionPlan, StepsOfEachKindOfMode) {
    const struct {
        int32_t mode;
        QXPlanOp op;
        bool removes;
        const char* firstLine;  // the dry run's line of sub/a.txt, below the folder
    } cases[] = {
        {kModeDelete, QXPlanOp::kDelete, true, "削除\tsub/a.txt\t残す: b.txt"},
        {kModeRecycle, QXPlanOp::kTrash, true, "ごみ箱\tsub/a.txt\t残す: b.txt"},
        {kModeFillRandom, QXPlanOp::kOverwrite, true, "上書き(モード5)\tsub/a.txt\t残す: b.txt"},
        {kModeCopy, QXPlanOp::kCopy, false, "コピー\tsub/a.txt\tコピー先: /dst/a.txt"},
        {kModeMove, QXPlanOp::kMove, true, "移動\tsub/a.txt\t移動先: /dst/a.txt\t残す: b.txt"},
        {kModeMoveKeepTree, QXPlanOp::kMove, true,
         "移動\tsub/a.txt\t移動先: /dst/sub/a.txt\t残す: b.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        PlanFixture f;
        QXActionPlan plan = QXActionPlan::make(f.results, c.mode, "/dst/", f.targets);
        ASSERT_EQ(plan.fileCount(), 5u);
        std::vector<std::string> names;
        for (const auto& step : plan.steps()) {
            EXPECT_EQ(step.op, c.op);
            names.push_back(f.name(step.record));
        }
        EXPECT_EQ(names,
                  (std::vector<std::string>{"sub/a.txt", "c.txt", "d.txt", "e.txt", "f.txt"}));
        // The member that stays, where one matters: only for modes that take files away.
        EXPECT_EQ(f.name(plan.steps()[1].kept), c.removes ? "b.txt" : "-");
        EXPECT_EQ(plan.steps()[2].kept, nullptr);  // its group is ticked whole
        EXPECT_EQ(plan.steps()[4].kept, nullptr);  // in no group
        EXPECT_EQ(plan.totalBytes(), 1u + 1 + 2 + 2 + 3);
        EXPECT_EQ(plan.bytesFreed(), c.removes ? 9u : 0u);
        std::string line = QXActionPlan::describe(plan.steps()[0]);
        for (size_t at; (at = line.find(f.dir.path() + "/")) != std::string::npos;) {
            line.erase(at, f.dir.path().size() + 1);
        }
        EXPECT_EQ(line, c.firstLine);

        // Only the modes that take files away ask about groups ticked whole.
        EXPECT_EQ(plan.wholeGroups().size(), c.removes ? 1u : 0u);
        plan.leaveWholeGroups();
        EXPECT_EQ(plan.fileCount(), c.removes ? 3u : 5u);
        if (c.removes) EXPECT_EQ(plan.firstOfWholeGroups(), f.results[3]->fullPath());
    }
}

TEST(ActionPlan, NothingPlannedWithoutTicksOrAnActionMode) {
    PlanFixture f;
    EXPECT_TRUE(QXActionPlan::make(f.results, kModeEmptyFolders).empty());
    EXPECT_TRUE(QXActionPlan::make(f.results, 0).empty());
    for (auto& file : f.results) file->clearFlags(QXFileInfo::kCheck);
    EXPECT_TRUE(QXActionPlan::make(f.results, kModeDelete).empty());
    // A copy or move whose destination is not chosen yet still counts its files.
    PlanFixture g;
    const QXActionPlan plan = QXActionPlan::make(g.results, kModeMove);
    EXPECT_EQ(plan.fileCount(), 5u);
    EXPECT_TRUE(plan.steps()[0].destinationFolder.empty());
}

TEST(ActionPlan, UndoableModes) {
    for (int32_t mode = 1; mode <= kModeMoveKeepTree; ++mode) {
        SCOPED_TRACE(mode);
        const bool expected = mode == kModeRecycle || mode >= kModeCopy;
        EXPECT_EQ(QXActionPlan::undoable(mode), expected);
    }
}

}  // namespace
}  // namespace quenrix
