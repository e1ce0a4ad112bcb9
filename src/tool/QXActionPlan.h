// What an action run is going to do, as plain values, before anything on disk changes:
// one step a ticked record, in list order, with its operation, the member of its group
// that stays where one matters, and the destination of a copy or move. The whole-group
// question, the confirmation's counts and bytes and the dry run all read the plan; the
// workers then carry the steps out, checking each file again right before it is touched.
//
// A plain value; make it and read it on one thread at a time.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "core/QXFileInfo.h"
#include "core/QXTarget.h"

namespace quenrix {

enum class QXPlanOp {
    kDelete,     // mode 1
    kTrash,      // mode 2
    kOverwrite,  // modes 3 to 7: overwritten, then deleted
    kCopy,       // modes 8 and 10
    kMove,       // modes 9 and 11
    kLink,       // modes 13 to 15: replaced by a link to the kept file
};

struct QXPlannedStep {
    QXFileInfoPtr record;
    QXPlanOp op = QXPlanOp::kDelete;
    int32_t mode = 0;
    // The unticked member of the record's duplicate or similar-image group that stays
    // where it is (one under a reference target first, else the first in the list); null
    // when the record is in no group, when the whole group is ticked, or for a copy
    // (nothing goes away). For a link it is the file linked to.
    QXFileInfoPtr kept;
    // A link replacement that must not be made: the record's group was not made by content
    // (by name or size, similar pictures, no group at all) or has no file to keep.
    bool refused = false;
    // Copy and move: the folder the file goes into (keep-tree folders included, as they
    // would be made) and its name there before a taken name is numbered. Empty when the
    // destination is not known yet, or (keep tree) the record lies below no target.
    std::string destinationFolder;
    std::string destinationName;
};

class QXActionPlan {
public:
    // The steps of `mode` (1 to 11) over the ticked records of `results`. `destination`
    // is the folder of modes 8 to 11 (may be empty while it is not chosen yet), `targets`
    // the search targets for the keep-tree modes. Mode 12 and unknown modes plan nothing.
    static QXActionPlan make(const QXFileList& results, int32_t mode,
                             const std::string& destination = std::string(),
                             const std::vector<QXTargetPtr>& targets = {});

    int32_t mode() const { return m_mode; }
    const std::vector<QXPlannedStep>& steps() const { return m_steps; }
    bool empty() const { return m_steps.empty(); }
    size_t fileCount() const { return m_steps.size(); }
    // The bytes of every planned file.
    uint64_t totalBytes() const;
    // The bytes the run would free: those of the files taken away (not of copies).
    uint64_t bytesFreed() const;

    // The duplicate and similar-image groups whose every member is ticked (acting on
    // them would leave no copy), and the path of the first of their records.
    const std::set<int32_t>& wholeGroups() const { return m_wholeGroups; }
    const std::wstring& firstOfWholeGroups() const { return m_firstOfWholeGroups; }
    // Drops the steps of the whole groups (the run leaves them alone).
    void leaveWholeGroups();

    // The link replacements refused (QXPlannedStep::refused), and the first one's path.
    size_t refusedCount() const;
    std::wstring firstRefused() const;

    // Whether the mode's files can come back afterwards (trash, move, copy); the delete,
    // overwrite and link modes cannot.
    static bool undoable(int32_t mode);
    static QXPlanOp opOf(int32_t mode);

    // One line of the dry run for a step (UTF-8, no line break): the operation in
    // Japanese, TAB, the path, then for a copy or move TAB and the destination, for a
    // link TAB "リンク先: " and the kept file, and where a group member stays otherwise
    // TAB "残す: " and its path. Paths are written as the log
    // writes them (control characters and bytes that are not UTF-8 escaped).
    static std::string describe(const QXPlannedStep& step);

private:
    int32_t m_mode = 0;
    std::vector<QXPlannedStep> m_steps;
    std::set<int32_t> m_wholeGroups;
    std::wstring m_firstOfWholeGroups;
};

}  // namespace quenrix
