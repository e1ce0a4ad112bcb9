/*
 * Turns search counts into one line of text and writes it over itself on the given stream. The
 * stage, the pass and the time of the last write are kept under one lock. setCounts restarts the
 * stage clock when the stage or pass changes, and otherwise drops updates that come too soon;
 * finished wipes the line.
 */
#include "app/QXTerminalProgress.h"

#include <cmath>

#include "tovy/TovUtf8.h"
#include "view/QXColumns.h"

namespace quenrix {

namespace {

constexpr auto kInterval = std::chrono::milliseconds(100);
// The time left is guessed once this share is done and this many seconds have passed.
constexpr double kEstimateFrom = 0.01;
constexpr double kEstimateAfter = 1.0;

std::string bytesText(uint64_t bytes) {
    return tovy::toUtf8(formatByteSize(bytes));
}

}  // namespace

std::string QXTerminalProgress::formatLine(const QXProgressCounts& counts, double elapsedSeconds) {
    const bool reading = counts.stage == QXProgressCounts::kReading;
    std::string line = reading ? "読み込み" : "ファイル一覧";
    if (reading && counts.passes > 1) {
        line += " [" + std::to_string(counts.pass) + "/" + std::to_string(counts.passes) + "]";
    }
    line += ": " + std::to_string(counts.files);
    if (counts.filesTotal > 0) line += "/" + std::to_string(counts.filesTotal);
    line += " ファイル, " + bytesText(counts.bytes);
    if (counts.bytesTotal > 0) line += "/" + bytesText(counts.bytesTotal);

    // Bytes give the share done when their total is known, else files. For example, 500 of 2000
    // bytes after 10 s is 0.25, leaving 10 × 0.75 / 0.25 = 30 s.
    double done = 0;
    if (counts.bytesTotal > 0) {
        done = double(counts.bytes) / double(counts.bytesTotal);
    } else if (counts.filesTotal > 0) {
        done = double(counts.files) / double(counts.filesTotal);
    }
    // The 1% floor keeps the division away from zero; at 1 or more there is nothing left to guess.
    if (done >= kEstimateFrom && done < 1 && elapsedSeconds >= kEstimateAfter) {
        const double left = elapsedSeconds * (1 - done) / done;
        line += ", 残り " + tovy::toUtf8(formatDuration(int64_t(std::ceil(left))));
    }
    return line;
}

void QXTerminalProgress::setCounts(const QXProgressCounts& counts) {
    std::lock_guard<std::mutex> hold(m_lock);
    const Clock::time_point now = Clock::now();
    const bool newStage = counts.stage != m_stage || counts.pass != m_pass;
    if (newStage) {
        m_stage = counts.stage;
        m_pass = counts.pass;
        m_stageStart = now;
    } else if (m_shown && now - m_lastWrite < kInterval) {
        return;
    }
    m_lastWrite = now;
    // Time counts from the stage start, so each pass gets its own estimate.
    const double elapsed = std::chrono::duration<double>(now - m_stageStart).count();
    // "\033[K" clears what a longer line before left behind.
    std::fprintf(m_out, "\r%s\033[K", formatLine(counts, elapsed).c_str());
    std::fflush(m_out);
    m_shown = true;
}

void QXTerminalProgress::finished() {
    std::lock_guard<std::mutex> hold(m_lock);
    // With no line shown nothing is written, so the destructor's call after an explicit finished
    // clears nothing twice.
    if (!m_shown) return;
    std::fputs("\r\033[K", m_out);
    std::fflush(m_out);
    m_shown = false;
}

}  // namespace quenrix
