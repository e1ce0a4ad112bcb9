/*
 * Formats the run's counts as one "label: value" line each. A dry run replaces the acted, failed
 * and freed lines with a single line for the bytes that could be freed.
 */
#include "app/QXRunSummary.h"

#include "tovy/TovUtf8.h"
#include "view/QXColumns.h"

namespace quenrix {

namespace {

std::string line(const char* label, uint64_t count) {
    return std::string(label) + ": " + std::to_string(count) + "\n";
}

// "1234567 バイト (1.17 MB)"
std::string bytesLine(const char* label, uint64_t bytes) {
    return std::string(label) + ": " + std::to_string(bytes) + " バイト (" +
           tovy::toUtf8(formatByteSize(bytes)) + ")\n";
}

}  // namespace

std::string QXRunSummary::text() const {
    std::string out;
    out += line("ファイル", listed);
    out += line("一致", matches);
    out += line("グループ", groups);
    out += line("チェック", ticked);
    // A dry run acted on nothing, so it returns after the four counts and the wouldFree line. The
    // acted, failed and freed lines are never printed for it.
    if (dryRun) {
        out += "処理: なし (--dry-run)\n";
        out += bytesLine("削減できる容量", wouldFree);
        return out;
    }
    out += line("処理", acted);
    out += line("失敗", failed);
    out += bytesLine("削減した容量", freed);
    return out;
}

void QXRunSummary::print(FILE* out) const {
    std::fputs(text().c_str(), out);
    // Flushed right away so the summary is not held back in the stream's buffer.
    std::fflush(out);
}

}  // namespace quenrix
