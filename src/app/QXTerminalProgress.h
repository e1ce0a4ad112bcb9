// The search's progress as one line on a terminal: the standard error of an unattended
// run, when it is a terminal. The stage (ファイル一覧 while listing, 読み込み while the
// rules read the files), the files and bytes done of the total, and the time left once
// it can be estimated; rewritten in place (carriage return) ten times a second at most,
// and cleared when the search ends. Only the counts are shown; the other calls of the
// sink are ignored.
//
// Any thread: the calls are serialised by a lock.
#pragma once

#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>

#include "core/QXProgressSink.h"

namespace quenrix {

class QXTerminalProgress : public QXProgressSink {
public:
    explicit QXTerminalProgress(FILE* out) : m_out(out) {}
    ~QXTerminalProgress() override { finished(); }

    void setStatusLine(const std::wstring&) override {}
    void setRuleLine(const std::wstring&) override {}
    void setFileLine(const std::wstring&) override {}
    void setOverall(int, const std::wstring&) override {}
    void setTask(int, const std::wstring&) override {}
    void setCounts(const QXProgressCounts& counts) override;
    // Clears the line.
    void finished() override;

    // The line for counts `elapsedSeconds` into their stage (UTF-8, without carriage
    // return or line break), e.g. "読み込み: 120/1234 ファイル, 1.50 MB/2.00 GB, 残り 1:05".
    static std::string formatLine(const QXProgressCounts& counts, double elapsedSeconds);

private:
    using Clock = std::chrono::steady_clock;

    std::mutex m_lock;
    FILE* m_out;
    bool m_shown = false;
    QXProgressCounts::Stage m_stage = QXProgressCounts::kListing;
    int m_pass = -1;
    Clock::time_point m_stageStart{};
    Clock::time_point m_lastWrite{};
};

}  // namespace quenrix
