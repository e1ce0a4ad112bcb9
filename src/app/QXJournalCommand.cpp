#include "app/QXJournalCommand.h"

#include <cstdio>

namespace quenrix {

int runJournalCommand(const QuenrixCommandLineInfo& info) {
    std::fputs("quenrix: --undo と --list-runs はまだ使えません。\n", stderr);
    return 2;
}

}  // namespace quenrix
