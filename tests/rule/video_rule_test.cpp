// The video rule over videos made here with ffmpeg: frame size, and the length as the
// frame count over the rate rounded up (10 s at 30 frames per second is 10, 301 frames
// are 11); a reported rate of 0 never gives a length; files that are no video fail.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "core/QXFileExtras.h"
#include "rule/QXVideoReader.h"
#include "rule/QXVideoRule.h"
#include "support/TempDir.h"
#include "view/QXColumnMetadata.h"
#include "view/QXColumns.h"

namespace quenrix {
namespace {

using Op = QXEvalRule;

// Answers that the run is never cancelled and drops whatever showFile and report are given, so a
// rule runs over every file with nothing shown.
class SilentHost : public QXRuleHost {
public:
    bool cancelled() const override { return false; }
    void showFile(const QXFileInfo&) override {}
    void report(int) override {}
};

bool haveFfmpeg() {
    // The static keeps the shell probe to one run per test process; `command -v` exits with 0 only
    // when ffmpeg is on the PATH.
    static const bool found = std::system("command -v ffmpeg >/dev/null 2>&1") == 0;
    return found;
}

// A 320x240 test picture at 30 frames per second, `frames` frames long.
bool makeVideo(const std::string& path, int frames) {
    // The lavfi testsrc source fixes the size at 320x240 and the rate at 30, so -frames:v alone
    // sets the length; -y overwrites an old file, and the extension of `path` picks the container.
    const std::string command =
        "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=320x240:rate=30 -frames:v " +
        std::to_string(frames) + " -c:v mpeg4 -q:v 10 '" + path + "' >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// Builds a fresh rule for each call, so no setting or reading carries over between checks, then
// applies it to a one-file list and returns the verdict for that file at index 0.
bool verdict(int32_t property, int32_t op, const std::wstring& value, const QXFileInfoPtr& file) {
    QXVideoRule rule;
    rule.setProperty(property);
    rule.setOperator(op);
    rule.setValue(value);
    SilentHost host;
    EXPECT_TRUE(rule.apply({file}, host));
    return rule.verdict(0);
}

TEST(VideoRule, SizeAndLengthOfRealVideos) {
    if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed; no videos to read";
    test::TempDir dir;
    // 300 frames at 30 per second is exactly 10 s, while 301 frames is 10.03 s and rounds up to
    // 11.
    ASSERT_TRUE(makeVideo(dir / "ten.mp4", 300));
    ASSERT_TRUE(makeVideo(dir / "longer.avi", 301));
    auto ten = QXFileInfo::fromPath(dir / "ten.mp4");
    auto longer = QXFileInfo::fromPath(dir / "longer.avi");
    using R = QXVideoRule;
    // Each row holds a pointer to one of the records above, so the table shares them instead of
    // copying them; the kPropertyCount row checks that a property past the last one is false.
    const struct {
        const QXFileInfoPtr* file;
        int32_t property;
        int32_t op;
        const wchar_t* value;
        bool expected;
    } cases[] = {
        {&ten, R::kWidth, Op::kEqual, L"320", true},
        {&ten, R::kHeight, Op::kEqual, L"240", true},
        {&ten, R::kHeight, Op::kContains, L"24", false},
        {&ten, R::kLength, Op::kEqual, L"10", true},
        {&ten, R::kLength, Op::kGreater, L"10", false},
        {&longer, R::kLength, Op::kEqual, L"11", true},  // 301 frames at 30 per second
        {&longer, R::kLength, Op::kGreaterOrEqual, L"11", true},
        {&longer, R::kWidth, Op::kLess, L"321", true},
        {&longer, R::kPropertyCount, Op::kEqual, L"0", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(verdict(c.property, c.op, c.value, *c.file), c.expected)
            << (*c.file)->nativeName() << ": property " << c.property << " op " << c.op << " "
            << testing::PrintToString(std::wstring(c.value));
    }
    // The rule leaves its reading in the record's extras, so after apply the holder is there to
    // inspect.
    const QXVideoHolder& video = *ten->extrasIfAny()->video;
    EXPECT_TRUE(video.ready);
    EXPECT_EQ(video.framesPerSecond, 30);
    EXPECT_EQ(video.frameCount, 300);

    // The columns' reader reads a record that no rule has looked at.
    auto fresh = QXFileInfo::fromPath(dir / "longer.avi");
    // This record is fresh, so the column code must read the video itself; kMetadataVideo asks for
    // the video fields.
    QXMetadataRead read = readColumnMetadata(fresh->nativePath(), fresh->stat(), kMetadataVideo);
    attachMetadata(*fresh, read);
    EXPECT_EQ(formatColumnText(kColVideoWidth, *fresh), L"320");
    // The length is shown as minutes:seconds, and the rounded-up 11 s becomes 0:11.
    EXPECT_EQ(formatColumnText(kColVideoLength, *fresh), L"0:11");
}

TEST(VideoRule, FilesThatAreNoVideoFail) {
    test::TempDir dir;
    auto text = QXFileInfo::fromPath(dir.createFile("clip.mp4", "not a video at all"));
    auto empty = QXFileInfo::fromPath(dir.createFile("empty.avi", ""));
    for (const auto& file : {text, empty}) {
        // Every property under every operator, even equality with "0", must be false for a file
        // that is no video.
        for (int32_t property = 0; property < QXVideoRule::kPropertyCount; ++property) {
            for (int32_t op = 0; op < QXEvalRule::kOperatorCount; ++op) {
                EXPECT_FALSE(verdict(property, op, L"0", file)) << file->nativeName();
            }
        }
        // A holder is still attached after a failed read, but it is marked not ready.
        EXPECT_FALSE(file->extrasIfAny()->video->ready);
    }
    // A file that changed places since the search (another inode under the name) is not
    // read.
    QXVideoHolder holder;
    auto moved = QXFileInfo::fromPath(dir.createFile("moved.avi", "x"));
    // Bumping the inode makes the stored stat disagree with the file now on disk, so ReadVideoFile
    // refuses it.
    moved->stat().ino += 1;
    EXPECT_FALSE(ReadVideoFile(*moved, holder));
}

TEST(VideoRule, RateZeroNeverGivesALength) {
    // The path does not exist; the holder is filled by hand, so the rule works only from these
    // values.
    auto file = std::make_shared<QXFileInfo>("/nowhere/clip.mp4", platform::FileStat{});
    auto& video = file->extras().video;
    video = std::make_unique<QXVideoHolder>();
    video->ready = true;
    video->width = 640;
    video->framesPerSecond = 0;
    video->frameCount = 300;
    // With a rate of 0, no operator and no value, not even 0 or -1, gives a length.
    for (int32_t op = 0; op < QXEvalRule::kOperatorCount; ++op) {
        for (const wchar_t* value : {L"0", L"10", L"-1"}) {
            EXPECT_FALSE(verdict(QXVideoRule::kLength, op, value, file)) << op;
        }
    }
    EXPECT_TRUE(verdict(QXVideoRule::kWidth, Op::kEqual, L"640", file));
    // With the same 300 frames, a rate of 30 gives 300 / 30 = 10.
    video->framesPerSecond = 30;
    EXPECT_TRUE(verdict(QXVideoRule::kLength, Op::kEqual, L"10", file));
    // 301 / 30 is 10.03, which rounds up to 11.
    video->frameCount = 301;
    EXPECT_TRUE(verdict(QXVideoRule::kLength, Op::kEqual, L"11", file));
}

}  // namespace
}  // namespace quenrix
