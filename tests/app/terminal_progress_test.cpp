// The progress line of an unattended run on a terminal: its text for each stage, the time
// left, and what reaches the terminal (throttled, cleared at the end).
#include "app/QXTerminalProgress.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace quenrix {
namespace {

// pass and passes default to zero, which the cases use for a line with no pass shown.
QXProgressCounts counts(QXProgressCounts::Stage stage, uint64_t files, uint64_t filesTotal,
                        uint64_t bytes, uint64_t bytesTotal, int pass = 0, int passes = 0) {
    QXProgressCounts c;
    c.stage = stage;
    c.files = files;
    c.filesTotal = filesTotal;
    c.bytes = bytes;
    c.bytesTotal = bytesTotal;
    c.pass = pass;
    c.passes = passes;
    return c;
}

TEST(TerminalProgress, LineForEachStage) {
    constexpr auto kListing = QXProgressCounts::kListing;
    constexpr auto kReading = QXProgressCounts::kReading;
    // The time left is scaled from elapsed time. For 1 MB of 4 MB in 10 s, 3 MB remain at 0.1 MB
    // per second, which gives 0:30. For 100 of 10000 bytes in 40 s, the result is 3960 s, or
    // 1:06:00. With no byte totals, files are used: 1 of 4 in 5 s leaves 15 s. At 0.5 s, or when
    // all is done, no estimate is shown.
    const struct {
        const char* name;
        QXProgressCounts counts;
        double elapsed;
        std::string line;
    } cases[] = {
        {"listing has no totals and no time left", counts(kListing, 1234, 0, 1536, 0), 30,
         "ファイル一覧: 1234 ファイル, 1.50 KB"},
        {"reading, too early to guess", counts(kReading, 1, 100, 1024, 2048 * 1024), 0.5,
         "読み込み: 1/100 ファイル, 1.00 KB/2.00 MB"},
        {"reading, the time left from the bytes",
         counts(kReading, 10, 100, 1024 * 1024, 4 * 1024 * 1024), 10,
         "読み込み: 10/100 ファイル, 1.00 MB/4.00 MB, 残り 0:30"},
        {"hours", counts(kReading, 1, 2, 100, 10000), 40,
         "読み込み: 1/2 ファイル, 100 B/9.76 KB, 残り 1:06:00"},
        {"by files when there are no bytes", counts(kReading, 1, 4, 0, 0), 5,
         "読み込み: 1/4 ファイル, 0 B, 残り 0:15"},
        {"the pass of several", counts(kReading, 0, 3, 0, 30, 2, 3), 0,
         "読み込み [2/3]: 0/3 ファイル, 0 B/30 B"},
        {"all done: no time left", counts(kReading, 3, 3, 30, 30, 1, 1), 9,
         "読み込み: 3/3 ファイル, 30 B/30 B"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(QXTerminalProgress::formatLine(c.counts, c.elapsed), c.line) << c.name;
    }
}

TEST(TerminalProgress, RewritesOneLineAtMostTenTimesASecondAndClearsIt) {
    char* buffer = nullptr;
    size_t size = 0;
    // The memory stream collects everything written, so the test can inspect the exact terminal
    // output.
    FILE* out = ::open_memstream(&buffer, &size);
    ASSERT_NE(out, nullptr);
    {
        QXTerminalProgress progress(out);
        // A thousand quick updates at the same stage must be throttled down to about one visible
        // line.
        for (uint64_t i = 1; i <= 1000; ++i) {
            progress.setCounts(counts(QXProgressCounts::kListing, i, 0, i, 0));
        }
        // A new stage shows at once.
        progress.setCounts(counts(QXProgressCounts::kReading, 0, 1000, 0, 1000, 1, 1));
        progress.finished();
    }
    std::fflush(out);
    const std::string text(buffer, size);
    std::fclose(out);
    std::free(buffer);

    // The line is rewritten in place with carriage returns, never by starting a new line.
    EXPECT_EQ(text.find('\n'), std::string::npos);
    size_t writes = 0;
    for (size_t at = text.find('\r'); at != std::string::npos; at = text.find('\r', at + 1))
        ++writes;
    // The first listing line, the reading line, the clearing; a slow machine may add one.
    EXPECT_GE(writes, 3u);
    EXPECT_LE(writes, 4u);
    EXPECT_NE(text.find("ファイル一覧: 1 ファイル"), std::string::npos);
    EXPECT_NE(text.find("読み込み: 0/1000 ファイル"), std::string::npos);
    // The output ends with a carriage return and the ANSI erase-to-end-of-line sequence, which
    // clears the progress line.
    EXPECT_TRUE(text.ends_with("\r\033[K")) << text;
}

}  // namespace
}  // namespace quenrix
