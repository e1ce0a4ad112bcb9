// What the rule benchmarks share: a rule host that neither cancels nor reports, and the
// seconds since a moment. Single-threaded use.
#pragma once

#include <chrono>

#include "rule/QXRule.h"

namespace quenrix::bench {

class QuietHost : public QXRuleHost {
public:
    bool cancelled() const override { return false; }
    void showFile(const QXFileInfo&) override {}
    void report(int) override {}
};

inline double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace quenrix::bench
