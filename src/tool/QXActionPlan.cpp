/*
 * Turns the ticked records of a result list into an action plan without touching the disk. make
 * picks the operation for the mode, finds the groups whose every member is ticked, chooses the
 * unticked member that stays for each group, and for copies and moves works out where the file
 * would go. The plan then answers the byte totals and refused links, drops whole groups on
 * request, and describe renders each step as one dry-run line.
 */
#include "tool/QXActionPlan.h"

#include <algorithm>
#include <map>

#include "core/QXLog.h"
#include "platform/ActionPaths.h"
#include "tool/QXActionModes.h"
#include "tool/QXDeleteRun.h"
#include "tool/QXDeleteThreadInterface.h"
#include "tovy/TovUtf8.h"

namespace quenrix {

namespace {

// Trailing slashes are cut, but a lone "/" is kept: "/a/b//" gives "/a/b".
std::string withoutTrailingSlash(std::string folder) {
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

std::string joined(const std::string& folder, const std::string& name) {
    // The root is special-cased so that "/" and "x" give "/x" rather than "//x".
    return folder == "/" ? "/" + name : folder + "/" + name;
}

// Where a copy or move puts the record, as far as it is known without touching the disk.
void placeStep(QXPlannedStep& step, const std::string& destination,
               const std::vector<QXTargetPtr>& targets) {
    // An empty destination leaves the folder and name empty, which describe shows as "（なし）".
    if (destination.empty()) return;
    const QXFileInfo& record = *step.record;
    if (step.mode == kModeCopy || step.mode == kModeMove) {
        step.destinationFolder = destination;
        step.destinationName = std::string(record.nativeName());
        return;
    }
    const int32_t index = record.targetIndex;
    // Without a valid, non-null target for the record's index, the keep-tree place stays unknown.
    if (index < 0 || size_t(index) >= targets.size() || !targets[size_t(index)]) return;
    std::string relative;
    if (!platform::pathBelowTarget(record.nativePath(), targets[size_t(index)]->path, &relative)) {
        return;
    }
    const size_t slash = relative.rfind('/');
    // The relative path is split at its last slash: "sub/dir/a.jpg" gives the name "a.jpg" in
    // destination/sub/dir, and "a.jpg" alone goes straight into the destination.
    step.destinationName = slash == std::string::npos ? relative : relative.substr(slash + 1);
    step.destinationFolder =
        slash == std::string::npos ? destination : joined(destination, relative.substr(0, slash));
}

std::string shown(const std::string& path) {
    return tovy::toUtf8(QXLog::escapeText(tovy::fromUtf8(path)));
}

}  // namespace

QXPlanOp QXActionPlan::opOf(int32_t mode) {
    switch (mode) {
        case kModeDelete:
            return QXPlanOp::kDelete;
        case kModeRecycle:
            return QXPlanOp::kTrash;
        case kModeCopy:
        case kModeCopyKeepTree:
            return QXPlanOp::kCopy;
        case kModeMove:
        case kModeMoveKeepTree:
            return QXPlanOp::kMove;
        case kModeHardLink:
        case kModeReflink:
        case kModeSymlink:
            return QXPlanOp::kLink;
        default:
            // Modes 3 to 7 reach this default, and so does any other value not listed above.
            return QXPlanOp::kOverwrite;
    }
}

bool QXActionPlan::undoable(int32_t mode) {
    // Only modes 2, 8, 9, 10 and 11 pass: mode 1 is below the range and modes 3 to 7 are
    // overwrites.
    return mode >= kModeRecycle && mode <= kModeMoveKeepTree && opOf(mode) != QXPlanOp::kOverwrite;
}

QXActionPlan QXActionPlan::make(const QXFileList& results, int32_t mode,
                                const std::string& destination,
                                const std::vector<QXTargetPtr>& targets) {
    QXActionPlan plan;
    plan.m_mode = mode;
    // Mode 12 and numbers outside 1 to 15 return a plan with its mode set and no steps.
    if (mode < kModeDelete || mode == kModeEmptyFolders || mode > kModeSymlink) return plan;
    const bool removes = removesFiles(mode);
    if (removes) {
        QXWholeGroups whole = findWholeTickedGroups(results);
        plan.m_wholeGroups = std::move(whole.numbers);
        plan.m_firstOfWholeGroups = std::move(whole.firstPath);
    }
    // The preferred unticked member of every group, the copy that stays.
    std::map<int32_t, QXFileInfoPtr> kept;
    if (removes) {
        // The unticked members are raw pointers, so this map turns each back into the owning
        // pointer held by the list.
        std::map<const QXFileInfo*, QXFileInfoPtr> shared;
        for (const auto& file : results) {
            if (file) shared.emplace(file.get(), file);
        }
        for (const auto& [group, members] : untickedGroupMembers(results)) {
            // The front of a group's unticked members is taken as the member that stays.
            kept.emplace(group, shared[members.front()]);
        }
    }
    const std::string folder = withoutTrailingSlash(destination);
    for (const auto& file : results) {
        // Only ticked, non-null records become steps, in list order.
        if (!file || !file->hasFlag(QXFileInfo::kCheck)) continue;
        QXPlannedStep step;
        step.record = file;
        step.mode = mode;
        step.op = opOf(mode);
        if (removes && inActionGroup(*file)) {
            auto at = kept.find(file->groupNumber);
            // Copies never get a kept member, because kept is only filled when the mode removes
            // files.
            if (at != kept.end()) step.kept = at->second;
        }
        if (needsDestination(mode)) placeStep(step, folder, targets);
        if (step.op == QXPlanOp::kLink) {
            // A link needs both the record and the kept file to be in content-made groups, the
            // record to be in an action group, and a kept file to exist; missing any one refuses
            // the step.
            step.refused = !file->hasFlag(QXFileInfo::kContentGroup) || !inActionGroup(*file) ||
                           !step.kept || !step.kept->hasFlag(QXFileInfo::kContentGroup);
        }
        plan.m_steps.push_back(std::move(step));
    }
    return plan;
}

uint64_t QXActionPlan::totalBytes() const {
    uint64_t total = 0;
    for (const auto& step : m_steps) total += step.record->size();
    return total;
}

uint64_t QXActionPlan::bytesFreed() const {
    uint64_t total = 0;
    for (const auto& step : m_steps) {
        // Moves and link replacements count as freed; only copies leave the source in place.
        if (step.op != QXPlanOp::kCopy) total += step.record->size();
    }
    return total;
}

size_t QXActionPlan::refusedCount() const {
    return size_t(std::count_if(m_steps.begin(), m_steps.end(),
                                [](const QXPlannedStep& step) { return step.refused; }));
}

std::wstring QXActionPlan::firstRefused() const {
    for (const auto& step : m_steps) {
        if (step.refused) return step.record->fullPath();
    }
    return std::wstring();
}

void QXActionPlan::leaveWholeGroups() {
    if (m_wholeGroups.empty()) return;
    std::erase_if(m_steps, [&](const QXPlannedStep& step) {
        // A step is dropped only when its record is in an action group and that group number was
        // found to be wholly ticked.
        return inActionGroup(*step.record) && m_wholeGroups.count(step.record->groupNumber) != 0;
    });
}

std::string QXActionPlan::describe(const QXPlannedStep& step) {
    std::string line;
    switch (step.op) {
        case QXPlanOp::kDelete:
            line = "削除";
            break;
        case QXPlanOp::kTrash:
            line = "ごみ箱";
            break;
        case QXPlanOp::kOverwrite:
            // The overwrite line names its mode, e.g. "上書き(モード3)".
            line = "上書き(モード" + std::to_string(step.mode) + ")";
            break;
        case QXPlanOp::kCopy:
            line = "コピー";
            break;
        case QXPlanOp::kMove:
            line = "移動";
            break;
        case QXPlanOp::kLink:
            line = step.mode == kModeHardLink  ? "ハードリンクに置き換え"
                   : step.mode == kModeReflink ? "リフリンクに置き換え"
                                               : "シンボリックリンクに置き換え";
            break;
    }
    // A copy step might read "コピー", TAB, "/a/x.jpg", TAB, "コピー先: /dst/x.jpg".
    line += "\t" + shown(step.record->nativePath());
    if (step.op == QXPlanOp::kCopy || step.op == QXPlanOp::kMove) {
        line += step.op == QXPlanOp::kCopy ? "\tコピー先: " : "\t移動先: ";
        line += step.destinationFolder.empty()
                    ? std::string("（なし）")
                    : shown(joined(step.destinationFolder, step.destinationName));
    }
    if (step.op == QXPlanOp::kLink) {
        line +=
            "\tリンク先: " + (step.kept ? shown(step.kept->nativePath()) : std::string("（なし）"));
    } else if (step.kept) {
        line += "\t残す: " + shown(step.kept->nativePath());
    }
    return line;
}

}  // namespace quenrix
