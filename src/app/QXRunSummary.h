// The counts an unattended run prints when it ends (unless --quiet): one Japanese label
// and number a line, stable enough for a script to pick out ("一致: 12"). Filled by
// QXAutoRun on the user-interface thread.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace quenrix {

struct QXRunSummary {
    uint64_t listed = 0;     // every file the search listed
    uint64_t matches = 0;    // rows of the result list
    uint64_t groups = 0;     // distinct duplicate and similar-image groups among them
    uint64_t ticked = 0;     // ticked before the action
    uint64_t acted = 0;      // records the action succeeded on
    uint64_t failed = 0;     // ticked but not acted on, for a mode that removes files
    uint64_t freed = 0;      // bytes of the acted-on records, for a mode that removes files
    bool dryRun = false;     // --dry-run: nothing was acted on
    uint64_t wouldFree = 0;  // in a dry run, the bytes the action would free

    // The lines, each ending with a line break (UTF-8).
    std::string text() const;
    void print(FILE* out) const;
};

}  // namespace quenrix
