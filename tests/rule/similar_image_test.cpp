// The similar-image rule: its features from pictures drawn by the test, the feature
// texts and the cache, the pair pass with its groups, the picture to keep and the strict
// comparison, hard links, group numbers beside other set-level rules, and a search over a
// folder of photos with resized and re-encoded copies.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/PictureFixtures.h"
#include "core/QXFileExtras.h"
#include "core/QXHandleThread.h"
#include "core/QXTarget.h"
#include "digest/QXCacheServer.h"
#include "digest/QXDigest.h"
#include "modules/cvcodecs/CvPictures.h"
#include "rule/QXCheckDuplicateRule.h"
#include "rule/QXRuleRegistry.h"
#include "rule/QXSimilarImage.h"
#include "rule/QXSimilarImageRule.h"
#include "support/Recorders.h"
#include "support/TempDir.h"

namespace quenrix {
namespace {

using Features = QXImageFeatures;

// Test double for the rule's host: every progress percentage goes into reports, each showFile call
// bumps shown, cache() hands out store, and cancelled() turns true once reports holds cancelAfter
// entries. Group numbers come from the QXRuleHost base, which the tests call directly.
class Host : public QXRuleHost {
public:
    bool cancelled() const override {
        // With the default −1 the host never cancels; with cancelAfter = 5 it reads as cancelled
        // from the fifth report on, so the rule sees the request at its next check after that
        // report.
        return cancelAfter >= 0 && int(reports.size()) >= cancelAfter;
    }
    // FeaturesOnThePool expects one call per record, 40 for its 40 pictures.
    void showFile(const QXFileInfo&) override { ++shown; }
    // Kept in arrival order so a test can read both the first and the last percentage.
    void report(int p) override { reports.push_back(p); }
    QXCacheServer* cache() const override { return store; }
    int cancelAfter = -1;
    size_t shown = 0;
    std::vector<int> reports;
    // Null means the rule runs with no cache at all; the cache tests point it at an opened
    // QXCacheServer.
    QXCacheServer* store = nullptr;
};

// Resizes by the same factor on both axes with area averaging, the output size coming from the
// factors because cv::Size() is empty: 1024×768 at 800/1024 gives 800×600.
cv::Mat scaled(const cv::Mat& image, double factor) {
    cv::Mat out;
    cv::resize(image, out, cv::Size(), factor, factor, cv::INTER_AREA);
    return out;
}

// Records with made-up directory entries (distinct inodes unless a test links them) and
// the pictures a test source hands out for them.
struct Fixture {
    // Records in the order added; the rule's verdict(i) refers to the same positions.
    QXFileList files;
    // Keyed by nativePath, which add builds as "/pictures/" + name; adding a name again replaces
    // its picture.
    std::map<std::string, cv::Mat> pictures;
    // Counts every call of the source, hits and misses alike, so a test can tell features taken
    // from a cache or from the record apart from features made by decoding.
    int loads = 0;

    // The device is always 1 and the inode is the new position plus one unless ino is given, so
    // records stay distinct while two records given the same nonzero ino look like two names of
    // one file. The time goes in as seconds and is stored in nanoseconds: 1000 becomes 1 000 000
    // 000 000. Each record starts kMatched, so tests can watch the rule clear it.
    QXFileInfoPtr add(const std::string& name, const cv::Mat& picture, int64_t writeSeconds = 1000,
                      uint64_t ino = 0) {
        platform::FileStat st;
        st.dev = 1;
        st.ino = ino ? ino : files.size() + 1;
        st.writeNs = writeSeconds * 1000000000LL;
        st.attributes = 0x80;
        auto record = std::make_shared<QXFileInfo>("/pictures/" + name, st);
        record->addFlags(QXFileInfo::kMatched);
        files.push_back(record);
        // Stored under the record's own path, so the source below finds it by the same key.
        pictures[record->nativePath()] = picture;
        return record;
    }
    // The lambda captures this, so the fixture must stay at one address for as long as a rule made
    // from it may load pictures.
    QXImageSource source() {
        return [this](QXFileInfo& f) {
            ++loads;
            auto it = pictures.find(f.nativePath());
            // A path never added gives a default QXBitmap; a stored empty matrix still goes
            // through BitmapOfMat, as the text.txt record does.
            return it == pictures.end() ? QXBitmap() : BitmapOfMat(it->second);
        };
    }
};

// Weights and rate are in hundredths, as the plain pass shows by dividing them by 100; the
// defaults 50, 50 and 95 match the rule's own description, and every rule made here decodes
// through the fixture.
std::shared_ptr<QXSimilarImageRule> makeRule(Fixture& fx, int hw = 50, int pw = 50, int rate = 95) {
    auto rule = std::make_shared<QXSimilarImageRule>();
    rule->setHistogramWeight(hw);
    rule->setPatternWeight(pw);
    rule->setMatchRate(rate);
    rule->setImageSource(fx.source());
    return rule;
}

// One character per record in list order, '1' where f holds: three records with only the middle
// one flagged give "010".
template <class F>
std::string pattern(const QXFileList& files, F&& f) {
    std::string out;
    for (const auto& r : files) out += f(*r) ? '1' : '0';
    return out;
}
// Reads verdict(0) to verdict(n−1); n is the record count of the list the rule was applied to.
std::string verdicts(const QXRule& rule, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += rule.verdict(i) ? '1' : '0';
    return out;
}
// Marks the one picture each group keeps.
std::string newest(const QXFileList& files) {
    return pattern(files,
                   [](const QXFileInfo& f) { return f.hasFlag(QXFileInfo::kNewestInGroup); });
}
// Group numbers in list order, 0 for a record in no group.
std::vector<int32_t> groups(const QXFileList& files) {
    std::vector<int32_t> out;
    for (const auto& f : files) out.push_back(f->groupNumber);
    return out;
}

// ---- features and texts

TEST(SimilarImageFeatures, FeatureTextsRoundTripAndRefuseOtherLengths) {
    // Fixed spellings pin the encoder: one value takes six characters, two take eleven.
    const int32_t one[] = {1};
    EXPECT_EQ(encodeFeatureText(one, 1), "AQAAAA");
    const int32_t mixed[] = {-1, 0x12345678};
    EXPECT_EQ(encodeFeatureText(mixed, 2), "/////3hWNBI");

    // A fixed seed, so the random values and thus the texts repeat from run to run.
    std::mt19937 rng(7);
    struct {
        size_t count;
        size_t chars;
    } sizes[] = {{64, 342}, {225, 1200}, {4096, 21846}};
    for (const auto& c : sizes) {
        std::vector<int32_t> values(c.count), back(c.count);
        for (auto& v : values) v = int32_t(rng());
        const std::string text = encodeFeatureText(values.data(), values.size());
        EXPECT_EQ(text.size(), c.chars) << c.count;
        ASSERT_TRUE(decodeFeatureText(text, back.data(), back.size())) << c.count;
        EXPECT_EQ(values, back) << c.count;
        // Decoding stops at the first character outside the alphabet.
        EXPECT_TRUE(decodeFeatureText(text + "=garbage", back.data(), back.size()));
        // Two characters short leaves too few bits for every value, so decoding fails.
        EXPECT_FALSE(decodeFeatureText(text.substr(0, text.size() - 2), back.data(), back.size()));
        // Six more characters of the alphabet run past the expected length, unlike the "=garbage"
        // suffix above, where decoding stops before reading any of it.
        EXPECT_FALSE(decodeFeatureText(text + "AAAAAA", back.data(), back.size()));
        std::string broken = text;
        // A newline mid-text stops decoding early with values still unfilled, so the text is
        // refused.
        broken[text.size() / 2] = '\n';
        EXPECT_FALSE(decodeFeatureText(broken, back.data(), back.size()));
    }
    int32_t v;
    // An empty text cannot fill even one value.
    EXPECT_FALSE(decodeFeatureText("", &v, 1));

    // Only the encoder's own spelling is read: not with a character that adds no whole
    // byte (three values fill 16 characters exactly), nor with filler bits set.
    const int32_t three[] = {1, 2, 3};
    int32_t back[3];
    const std::string text = encodeFeatureText(three, 3);
    ASSERT_EQ(text.size(), 16u);
    EXPECT_TRUE(decodeFeatureText(text, back, 3));
    EXPECT_FALSE(decodeFeatureText(text + "A", back, 3));
    EXPECT_FALSE(decodeFeatureText("AQAAAB", &v, 1));  // "AQAAAA" with a filler bit
    EXPECT_TRUE(decodeFeatureText("AQAAAA", &v, 1));
}

// The cases follow the HSV hue formula truncated to whole degrees: for (10, 200, 100) green is
// largest, the spread is 190, and 120 + 60·(100 − 10)/190 = 148.4 gives 148; grey has no spread
// and gives 0.
TEST(SimilarImageFeatures, HueInWholeDegrees) {
    struct {
        int r, g, b, hue;
    } cases[] = {
        {128, 128, 128, 0},   {255, 0, 0, 0},     {255, 255, 0, 60},
        {0, 255, 0, 120},     {0, 255, 255, 180}, {0, 0, 255, 240},
        {255, 0, 255, 300},   {255, 0, 1, 0},  // 60·(0 − 1)/255 truncates toward zero
        {200, 100, 150, 330},                  // −30 wrapped
        {10, 200, 100, 148},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(hueDegrees(c.r, c.g, c.b), c.hue) << c.r << "," << c.g << "," << c.b;
    }
}

// The total of 14400 at every side shows the picture is counted at 120×120 whatever its size, and
// the pattern is a 15×15 grid of 8-pixel cells there: 64 white columns fill cells 0 to 7 of each
// row, hence 1 for cx < 8.
TEST(SimilarImageFeatures, HistogramAndPatternOfDrawnPictures) {
    // Left half white, right half black, at two sizes: the same features.
    for (int side : {120, 240, 480}) {
        cv::Mat image(side, side, CV_8UC3, cv::Scalar(0, 0, 0));
        // side·64/120 keeps the white part at 64/120 of the width: 64, 128 and 256 columns.
        image(cv::Rect(0, 0, side * 64 / 120, side)).setTo(cv::Scalar(255, 255, 255));
        Features::Histogram h;
        Features::Pattern p;
        ASSERT_TRUE(computeImageFeatures(image, h, p)) << side;
        // White lands in bin 3·16 + 3·4 + 3 = 63 and black in bin 0, together all 14400 pixels.
        EXPECT_EQ(h[0] + h[63], 14400) << side;
        EXPECT_EQ(h[63], 64 * 120) << side;
        for (size_t cy = 0; cy < 15; ++cy) {
            for (size_t cx = 0; cx < 15; ++cx) EXPECT_EQ(p[cy * 15 + cx], cx < 8 ? 1 : 0) << side;
        }
    }
    // One colour: one bin (b/64·16 + g/64·4 + r/64).
    cv::Mat solid(50, 70, CV_8UC3, cv::Scalar(200, 100, 20));  // B, G, R
    Features::Histogram h;
    Features::Pattern p;
    ASSERT_TRUE(computeImageFeatures(solid, h, p));
    EXPECT_EQ(h[3 * 16 + 1 * 4 + 0], 14400);

    // The strict histograms hold 64 blocks of 64 bins each, colour bins numbered as in the global
    // histogram and hue bins 6 degrees wide.
    Features::StrictHistograms colour, hue;
    ASSERT_TRUE(computeStrictHistograms(solid, colour, hue));
    // hueDegrees takes R, G, B, so the scalar's channels go in reversed.
    const int solidHue = hueDegrees(20, 100, 200);
    for (size_t block = 0; block < 64; ++block) {
        // Every block of the one-colour picture counts all its 256 pixels in bin 52, 64·256 =
        // 16384 pixels in all.
        EXPECT_EQ(colour[block * 64 + 52], 256);
        EXPECT_EQ(hue[block * 64 + size_t(solidHue / 6)], 256);
    }
    // Nothing for what is no 8-bit colour picture.
    EXPECT_FALSE(computeImageFeatures(cv::Mat(), h, p));
    EXPECT_FALSE(computeImageFeatures(cv::Mat(10, 10, CV_8UC1, cv::Scalar(3)), h, p));
    EXPECT_FALSE(computeStrictHistograms(cv::Mat(), colour, hue));
}

// a has everything in bin 0 and b splits 14400 between bins 0 and 1, so the summed bin minima are
// 7200 and H = 7200/14400 = 0.5; the patterns differ in one cell, P = 224/225.
TEST(SimilarImageFeatures, SimilarityAndItsWeights) {
    Features a, b;
    a.histogram.fill(0);
    a.histogram[0] = 14400;
    b.histogram.fill(0);
    b.histogram[0] = 7200;
    b.histogram[1] = 7200;
    b.pattern[0] = 1;  // 224 of 225 cells equal
    // s = H·hw + P·pw, and the third field, 0 here, plays no part in the expected values: at 0.5
    // and 0.5 that is 0.25 + 0.4978 = 0.7478.
    struct {
        float hw, pw;
        float want;
    } cases[] = {
        {0.5f, 0.5f, 0.5f * 0.5f + 224.0f / 225.0f * 0.5f},
        {1.0f, 1.0f, 0.5f + 224.0f / 225.0f},
        {0.0f, 0.0f, 0.0f},
        {1.0f, 0.0f, 0.5f},
    };
    for (const auto& c : cases) {
        EXPECT_FLOAT_EQ(similarity(a, b, {c.hw, c.pw, 0}), c.want) << c.hw << " " << c.pw;
    }
    // Identical features give H = P = 1, so s is the sum of the weights: 2 at full weights.
    EXPECT_EQ(similarity(a, a, {1.0f, 1.0f, 0}), 2.0f);  // s can reach 2
    EXPECT_EQ(similarity(a, a, {0.5f, 0.5f, 0}), 1.0f);
    // H is taken against A's sum.
    EXPECT_FLOAT_EQ(similarity(b, a, {1.0f, 0.0f, 0}), 0.5f);
}

// ---- rule text, defaults

TEST(SimilarImageRule, DefaultsTextsAndClone) {
    // The registry builds the rule from its type constant; strict comparison starts off and its
    // action at kSelect.
    auto rule = std::dynamic_pointer_cast<QXSimilarImageRule>(createRule(ruletype::kSimilarImage));
    ASSERT_TRUE(rule);
    EXPECT_EQ(rule->typeId(), 16);
    EXPECT_EQ(rule->priority(), 12);
    EXPECT_EQ(rule->kindName(), L"類似画像");
    EXPECT_EQ(rule->description(),
              L"類似画像：ヒストグラムウェイト:50, パターンマッチウェイト:50, 一致率:95");
    EXPECT_FALSE(rule->strict());
    EXPECT_EQ(rule->strictAction(), QXSimilarImageRule::kSelect);

    // A negative weight is kept as given and written back as "-5".
    rule->setHistogramWeight(70);
    rule->setPatternWeight(-5);
    rule->setMatchRate(88);
    rule->setStrict(true);
    rule->setStrictAction(0);
    // writePairs gives the rule's own keys first, then enable, group and group_type.
    QXRulePairs pairs;
    rule->writePairs(pairs);
    const QXRulePairs want = {
        {L"type", L"similar_image"}, {L"histWeight", L"70"}, {L"patternWeight", L"-5"},
        {L"matchRate", L"88"},       {L"strict", L"1"},      {L"strictAction", L"0"},
        {L"ignoreBrightness", L"0"}, {L"enable", L"1"},      {L"group", L"0"},
        {L"group_type", L"0"}};
    EXPECT_EQ(pairs, want);
    // Each key=value line ends in CRLF.
    std::wstring lines;
    rule->writeLines(lines);
    EXPECT_EQ(lines,
              L"type=similar_image\r\nhistWeight=70\r\npatternWeight=-5\r\nmatchRate=88\r\n"
              L"strict=1\r\nstrictAction=0\r\nignoreBrightness=0\r\ntype=similar_image\r\n"
              L"enable=1\r\ngroup=0\r\ngroup_type=0\r\n");

    // Reading the pairs back restores every setting, so the description matches.
    auto back = std::make_shared<QXSimilarImageRule>();
    ASSERT_TRUE(back->read(pairs));
    EXPECT_EQ(back->description(), rule->description());
    EXPECT_TRUE(back->strict());
    EXPECT_EQ(back->strictAction(), 0);

    // "strict" is on only for exactly 1.
    for (const wchar_t* value : {L"2", L"yes", L"", L"-1"}) {
        auto r = std::make_shared<QXSimilarImageRule>();
        r->setStrict(true);
        // Only the strict key is given; any value but "1" turns strict off even though it was on
        // before.
        ASSERT_TRUE(r->read({{L"strict", value}}));
        EXPECT_FALSE(r->strict()) << value;
    }

    // clone carries strict and its action along.
    auto copy = std::dynamic_pointer_cast<QXSimilarImageRule>(rule->clone());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->description(), rule->description());
    EXPECT_EQ(copy->strict(), true);
    EXPECT_EQ(copy->strictAction(), 0);
    // Two cache tags while brightness is not ignored.
    EXPECT_EQ(rule->cacheTags(),
              (std::vector<std::string>{"image_feature_hist", "image_feature_pattern"}));

    // 明るさの違いを無視する: stored after the older keys, on only for exactly 1, named
    // in the description, and its pattern looked up with the others.
    ASSERT_TRUE(back->read({{L"ignoreBrightness", L"1"}}));
    EXPECT_TRUE(back->ignoreBrightness());
    EXPECT_EQ(back->description(),
              L"類似画像：ヒストグラムウェイト:70, パターンマッチウェイト:-5, 一致率:88, "
              L"明るさの違いを無視");
    EXPECT_TRUE(std::dynamic_pointer_cast<QXSimilarImageRule>(back->clone())->ignoreBrightness());
    EXPECT_EQ(back->cacheTags(),
              (std::vector<std::string>{"image_feature_hist", "image_feature_pattern",
                                        "image_feature_pattern_median"}));
    // Any value but "1" turns it off again.
    ASSERT_TRUE(back->read({{L"ignoreBrightness", L"yes"}}));
    EXPECT_FALSE(back->ignoreBrightness());
}

// ---- the pass

TEST(SimilarImageRule, ThreeSimilarPicturesKeepTheLargest) {
    Fixture fx;
    // One drawn scene at 1024×768 with copies at 800×600 and 640×480, plus an unrelated scene.
    const cv::Mat photo = test::drawScene(502, 1024, 768);
    fx.add("a.png", scaled(photo, 800.0 / 1024));
    fx.add("b.png", photo);
    fx.add("c.png", scaled(photo, 640.0 / 1024));
    fx.add("other.png", test::drawScene(99));
    auto rule = makeRule(fx);
    Host host;
    ASSERT_TRUE(rule->apply(fx.files, host));
    EXPECT_EQ(verdicts(*rule, 4), "1110");
    EXPECT_EQ(newest(fx.files), "0100");
    EXPECT_EQ(groups(fx.files), (std::vector<int32_t>{1, 1, 1, 0}));
    // The rule records pixel sizes on the records; 768·800/1024 = 600.
    EXPECT_EQ(fx.files[1]->imageWidth, 1024);
    EXPECT_EQ(fx.files[0]->imageHeight, 600);
    // The picture without partner loses its matched mark; the partners keep theirs.
    EXPECT_EQ(
        pattern(fx.files, [](const QXFileInfo& f) { return f.hasFlag(QXFileInfo::kMatched); }),
        "1110");
    EXPECT_EQ(
        pattern(fx.files, [](const QXFileInfo& f) { return f.hasFlag(QXFileInfo::kSimilarWork1); }),
        "1110");
    EXPECT_EQ(host.reports.back(), 100);
    // Four records and two passes make eight steps; the first gives 100·1/8 = 12.5, truncated to
    // 12.
    EXPECT_EQ(host.reports.front(), 12);  // 100·1/8
}

TEST(SimilarImageRule, EqualSizesKeepTheStrictlyNewer) {
    Fixture fx;
    const cv::Mat photo = test::drawScene(3);
    // Same pixels, so the time decides, and only a strictly later time replaces the choice: b at
    // 3000 stays ahead of c at 3000 that comes after it.
    fx.add("a.png", photo, 2000);
    fx.add("b.png", photo, 3000);
    fx.add("c.png", photo, 3000);
    auto rule = makeRule(fx);
    Host host;
    ASSERT_TRUE(rule->apply(fx.files, host));
    EXPECT_EQ(verdicts(*rule, 3), "111");
    EXPECT_EQ(newest(fx.files), "010");
}

// A group similar as a whole keeps exactly one picture, the best, in whatever order its
// pairs are found (a later member's own scan once marked a second one).
TEST(SimilarImageRule, AGroupKeepsOnePictureWhateverTheOrderOfItsPairs) {
    // Each case puts the latest write time at another position while pixels and file sizes stay
    // equal, so the kept picture follows the time alone.
    const cv::Mat photo = test::drawScene(4);
    const struct {
        int64_t times[3];
        const char* kept;
    } cases[] = {
        {{3000, 2000, 1000}, "100"},
        {{2000, 3000, 1000}, "010"},
        {{1000, 2000, 3000}, "001"},
    };
    for (const auto& c : cases) {
        Fixture fx;
        for (int i = 0; i < 3; ++i) fx.add("p" + std::to_string(i) + ".png", photo, c.times[i]);
        auto rule = makeRule(fx);
        Host host;
        ASSERT_TRUE(rule->apply(fx.files, host));
        EXPECT_EQ(verdicts(*rule, 3), "111") << c.kept;
        EXPECT_EQ(newest(fx.files), c.kept);
    }
}

// The picture kept is the best one: most pixels, then the larger file; only then the
// later time. A reduced, more compressed copy made later never wins over its original.
TEST(SimilarImageRule, KeepsMostPixelsThenTheLargerFile) {
    const cv::Mat photo = test::drawScene(7, 800, 600);
    const struct {
        const char* name;
        cv::Mat first, second;
        uint64_t firstBytes, secondBytes;
        const char* kept;
    } cases[] = {
        {"original first, smaller copy later", photo, scaled(photo, 0.5), 90000, 20000, "10"},
        {"smaller copy first, original later", scaled(photo, 0.5), photo, 20000, 90000, "01"},
        {"more pixels beat a larger file", photo, scaled(photo, 0.5), 20000, 90000, "10"},
        {"equal pixels: the larger file, though older", photo, photo, 90000, 40000, "10"},
    };
    for (const auto& c : cases) {
        Fixture fx;
        // stat() is written through, so each case sets its own file size.
        fx.add("a.png", c.first, 1000)->stat().size = c.firstBytes;
        fx.add("b.png", c.second, 2000)->stat().size = c.secondBytes;
        auto rule = makeRule(fx);
        Host host;
        ASSERT_TRUE(rule->apply(fx.files, host)) << c.name;
        EXPECT_EQ(verdicts(*rule, 2), "11") << c.name;
        EXPECT_EQ(newest(fx.files), c.kept) << c.name;
    }
}

TEST(SimilarImageRule, WeightsAndRatesTable) {
    struct {
        const char* name;
        int hw, pw, rate;
        const char* verdicts;
    } cases[] = {
        {"defaults group only the copies", 50, 50, 95, "1100"},
        {"both weights 0 reach no positive rate", 0, 0, 95, "0000"},
        {"rate 0 matches every pair with features", 0, 0, 0, "1110"},
        {"weights 100 + 100 reach 2", 100, 100, 200, "1100"},
        {"nothing reaches above 2", 100, 100, 201, "0000"},
    };
    // Copies a and b reach 2 at full weights, exactly the rate 200, so s ≥ rate lets them through
    // while 201 does not; weights of 0 give s = 0, which only a rate of 0 reaches, and then c
    // pairs with them too. text.txt never has features and never groups.
    for (const auto& c : cases) {
        Fixture fx;
        const cv::Mat photo = test::drawScene(5);
        fx.add("a.png", photo);
        fx.add("b.png", photo);
        fx.add("c.png", test::drawScene(6));
        fx.add("text.txt", cv::Mat());  // no decoder reads it
        auto rule = makeRule(fx, c.hw, c.pw, c.rate);
        Host host;
        ASSERT_TRUE(rule->apply(fx.files, host)) << c.name;
        EXPECT_EQ(verdicts(*rule, 4), c.verdicts) << c.name;
        // The record without features loses its matched mark whatever the settings.
        EXPECT_FALSE(fx.files[3]->hasFlag(QXFileInfo::kMatched)) << c.name;
    }
}

TEST(SimilarImageRule, HardLinksAndDecidedRecordsAreNeverGrouped) {
    Fixture fx;
    const cv::Mat photo = test::drawScene(8);
    // a and its link share device 1 and inode 50.
    fx.add("a.png", photo, 1000, 50);
    fx.add("link-of-a.png", photo, 1000, 50);  // same device and inode
    fx.add("decided.png", photo);
    // A decided record is left out of the pass altogether.
    fx.files[2]->addFlags(QXFileInfo::kDecided);
    auto rule = makeRule(fx);
    Host host;
    ASSERT_TRUE(rule->apply(fx.files, host));
    // a is left without a partner, since its only equal picture is a second name of itself.
    EXPECT_EQ(verdicts(*rule, 3), "000");
    EXPECT_EQ(groups(fx.files), (std::vector<int32_t>{0, 0, 0}));
    EXPECT_EQ(fx.loads, 1);  // neither the link nor the decided record was decoded

    // A copy with its own inode is grouped with a; the link and the decided record still stay out.
    fx.add("copy.png", photo);
    Host again;
    auto second = makeRule(fx);
    ASSERT_TRUE(second->apply(fx.files, again));
    EXPECT_EQ(verdicts(*second, 4), "1001");
    EXPECT_EQ(groups(fx.files), (std::vector<int32_t>{1, 0, 0, 1}));
}

// A grade-1 pair whose blocks differ: two halves of two colours, with one block of each
// half swapped, so that the global histogram stays and the pattern differs a little.
std::pair<cv::Mat, cv::Mat> blockSwappedPair() {
    const cv::Scalar red(32, 32, 224), cyan(224, 224, 96);  // far apart in grey as well
    cv::Mat a(256, 256, CV_8UC3, red);
    a(cv::Rect(128, 0, 128, 256)).setTo(cyan);
    // b starts as a copy of a; the two swapped 32×32 blocks trade equal areas of the two colours,
    // so every colour count, and with it H = 1, stays the same.
    cv::Mat b = a.clone();
    b(cv::Rect(0, 0, 32, 32)).setTo(cyan);
    b(cv::Rect(224, 224, 32, 32)).setTo(red);
    return {a, b};
}

TEST(SimilarImageRule, StrictComparisonRejectsOrSelects) {
    // With H = 1, s = 0.5 + 0.5·P at these weights, so 0.95 ≤ s < 0.99 means 0.90 ≤ P < 0.98: a
    // few pattern cells differ.
    const auto [a, b] = blockSwappedPair();
    {
        Features fa, fb;
        ASSERT_TRUE(computeImageFeatures(a, fa.histogram, fa.pattern));
        ASSERT_TRUE(computeImageFeatures(b, fb.histogram, fb.pattern));
        const float s = similarity(fa, fb, {0.5f, 0.5f, 0.95f});
        ASSERT_GE(s, 0.95f);
        ASSERT_LT(s, 0.99f);  // grade 1
    }
    struct {
        const char* name;
        bool strict;
        int32_t action;
        const char* verdicts;
        const char* newest;
    } cases[] = {
        {"not strict: one picture kept", false, 1, "11", "10"},
        {"strict, 拒否: the pair is rejected", true, 0, "00", "00"},
        {"strict, 選択: grouped, both protected", true, 1, "11", "11"},
    };
    // Not strict: equal pixels, sizes and times, so the first in the list is kept; strict with
    // action 0 drops the pair, with action 1 groups it and marks both as kept.
    for (const auto& c : cases) {
        Fixture fx;
        fx.add("a.png", a);
        fx.add("b.png", b);
        auto rule = makeRule(fx);
        rule->setStrict(c.strict);
        rule->setStrictAction(c.action);
        Host host;
        ASSERT_TRUE(rule->apply(fx.files, host)) << c.name;
        EXPECT_EQ(verdicts(*rule, 2), c.verdicts) << c.name;
        EXPECT_EQ(newest(fx.files), c.newest) << c.name;
        // The uncertain mark is transient, the strict histograms are released.
        for (const auto& f : fx.files) {
            EXPECT_FALSE(f->hasFlag(QXFileInfo::kSimilarWork2)) << c.name;
            EXPECT_FALSE(featuresOf(*f)->hasStrict()) << c.name;
        }
    }
    // Two copies match each other even with strict on (grade 2: no strict test).
    Fixture fx;
    fx.add("a.png", a);
    fx.add("a-copy.png", a);
    auto rule = makeRule(fx);
    rule->setStrict(true);
    // Action 0 rejects only pairs that reach the strict comparison, which identical copies skip.
    rule->setStrictAction(0);
    Host host;
    ASSERT_TRUE(rule->apply(fx.files, host));
    EXPECT_EQ(verdicts(*rule, 2), "11");
    EXPECT_EQ(fx.loads, 2);  // decoded once each, never for strict histograms
}

TEST(SimilarImageRule, GroupNumbersBesideOtherSetLevelRules) {
    Fixture fx;
    const cv::Mat p1 = test::drawScene(11), p2 = test::drawScene(12);
    fx.add("a1.png", p1);
    fx.add("b1.png", p2);
    fx.add("a2.png", p1);
    fx.add("b2.png", p2);
    fx.add("lonely.png", test::drawScene(13));
    Host host;
    // A duplicate rule ran before and took numbers 0 and 1 (on other records).
    host.takeGroupNumber();
    host.takeGroupNumber();
    auto rule = makeRule(fx);
    // Groups are numbered in list order of their first member: a1 opens 2, b1 opens 3; lonely
    // stays 0.
    ASSERT_TRUE(rule->apply(fx.files, host));
    EXPECT_EQ(groups(fx.files), (std::vector<int32_t>{2, 3, 2, 3, 0}));
    // The rule took two numbers, so the host's next one is 4.
    EXPECT_EQ(host.nextGroupNumber(), 4);

    // From a fresh search the groups never take 0, which means "no group".
    Fixture fy;
    fy.add("a.png", p1);
    fy.add("b.png", p1);
    Host fresh;
    ASSERT_TRUE(makeRule(fy)->apply(fy.files, fresh));
    EXPECT_EQ(groups(fy.files), (std::vector<int32_t>{1, 1}));
    // The one group took 1, so the next number taken is 2.
    EXPECT_EQ(fresh.takeGroupNumber(), 2);
}

TEST(SimilarImageRule, SecondRuleMergesGroupsInsteadOfSweepingRecordsIn) {
    Fixture fx;
    const cv::Mat p = test::drawScene(21);
    fx.add("a.png", p);
    fx.add("b.png", p);
    fx.add("c.png", test::drawScene(22));
    fx.add("d.png", test::drawScene(23));
    Host host;
    auto first = makeRule(fx);
    ASSERT_TRUE(first->apply(fx.files, host));
    // First rule: a and b are copies and take number 1; c and d pair with nothing.
    EXPECT_EQ(groups(fx.files), (std::vector<int32_t>{1, 1, 0, 0}));
    // A second rule of the same search that finds c like a: the group of a and b takes c
    // in under a new number; d, outside every group, is left alone.
    fx.pictures["/pictures/c.png"] = p;
    // The record keeps the features made by the first rule; dropping c's makes the second rule
    // load the new picture instead of reusing the old features.
    fx.files[2]->extras().features.reset();
    auto second = makeRule(fx);
    ASSERT_TRUE(second->apply(fx.files, host));
    // a, b and c are grouped; d stays out.
    EXPECT_EQ(verdicts(*second, 4), "1110");
    const auto g = groups(fx.files);
    EXPECT_NE(g[0], 0);
    EXPECT_EQ(g[1], g[0]);
    EXPECT_EQ(g[2], g[0]);
    EXPECT_EQ(g[3], 0);
    EXPECT_NE(g[0], 1);  // a new number of the search
}

TEST(SimilarImageRule, CancellingEndsWithFalseVerdicts) {
    // Four records: the feature pass reports 12, 25, 37, 50, the pair pass 62 ... 100.
    for (int after : {1, 5, 7}) {
        Fixture fx;
        const cv::Mat p = test::drawScene(31);
        for (int i = 0; i < 4; ++i) fx.add("p" + std::to_string(i) + ".png", p);
        auto rule = makeRule(fx);
        Host host;
        host.cancelAfter = after;
        EXPECT_FALSE(rule->apply(fx.files, host)) << after;
        EXPECT_EQ(verdicts(*rule, 4), "0000") << after;
        // The transient mark is cleared on a cancelled run too.
        for (const auto& f : fx.files) EXPECT_FALSE(f->hasFlag(QXFileInfo::kSimilarWork2));
    }
}

TEST(SimilarImageRule, FeaturesOnThePoolEqualASerialRun) {
    Fixture fx;
    // Forty scenes of widths 200 to 239 at height 150.
    for (uint32_t i = 0; i < 40; ++i)
        fx.add("p" + std::to_string(i) + ".png", test::drawScene(100 + i, 200 + int(i), 150));
    // Made by the codec module on the pool, the median pattern too; computed here on the
    // matrices directly.
    auto rule = makeRule(fx);
    // Ignoring brightness makes the pool produce the median pattern as well.
    rule->setIgnoreBrightness(true);
    Host host;
    ASSERT_TRUE(rule->apply(fx.files, host));
    for (const auto& f : fx.files) {
        Features serial;
        QXImageFeatures::Pattern serialMedian;
        // The serial features come straight from the matrix, without the bitmap the source hands
        // the rule.
        ASSERT_TRUE(computeImageFeatures(fx.pictures[f->nativePath()], serial.histogram,
                                         serial.pattern, &serialMedian));
        const Features* made = featuresOf(*f);
        ASSERT_TRUE(made && made->ready);
        EXPECT_EQ(made->histogram, serial.histogram) << f->nativePath();
        EXPECT_EQ(made->pattern, serial.pattern) << f->nativePath();
        ASSERT_TRUE(made->medianPattern) << f->nativePath();
        EXPECT_EQ(*made->medianPattern, serialMedian) << f->nativePath();
    }
    // showFile is called once per record.
    EXPECT_EQ(host.shown, 40u);
}

// Three grey bands whose two gaps are nearly equal: Otsu's threshold can fall in either,
// and brightening the picture (a gamma curve, which keeps the order of the levels) moves
// it from the upper gap to the lower one. The median level stays between the same bands.
TEST(SimilarImageRule, IgnoringBrightnessKeepsThePatternOfABrightenedCopy) {
    // Bands of 40 rows each at grey 40, 110 and 200.
    cv::Mat bands(120, 120, CV_8UC3);
    bands.rowRange(0, 40).setTo(cv::Scalar::all(40));
    bands.rowRange(40, 80).setTo(cv::Scalar::all(110));
    bands.rowRange(80, 120).setTo(cv::Scalar::all(200));
    // A square-root curve: 40, 110 and 200 become 101, 167 and 226 after saturate_cast rounds, so
    // the gaps of 70 and 90 turn into 66 and 59.
    cv::Mat curve(1, 256, CV_8U);
    for (int v = 0; v < 256; ++v) {
        curve.at<uint8_t>(v) = cv::saturate_cast<uint8_t>(255.0 * std::sqrt(v / 255.0));
    }
    cv::Mat brighter;
    cv::LUT(bands, curve, brighter);

    Features::Histogram h;
    Features::Pattern otsu[2], median[2];
    ASSERT_TRUE(computeImageFeatures(bands, h, otsu[0], &median[0]));
    ASSERT_TRUE(computeImageFeatures(brighter, h, otsu[1], &median[1]));
    // The Otsu patterns differ because the threshold changes gaps.
    EXPECT_NE(otsu[0], otsu[1]);
    EXPECT_EQ(median[0], median[1]);
    // The lower two bands below the median, the upper one above.
    EXPECT_EQ(std::count(median[0].begin(), median[0].end(), 1), 75);

    test::TempDir dir;
    QXCacheServer cache;
    ASSERT_TRUE(cache.open(dir.path()));
    // Runs the rule over the two band pictures and an unrelated scene with the pattern alone,
    // weight 100 against rate 90, and returns the verdicts; loads, when given, receives the decode
    // count.
    auto run = [&](bool ignore, QXCacheServer* store, int* loads = nullptr) {
        Fixture fx;
        fx.add("bands.png", bands);
        fx.add("brighter.png", brighter);
        fx.add("other.png", test::drawScene(7, 120, 120));
        auto rule = makeRule(fx, 0, 100, 90);  // the pattern alone
        rule->setIgnoreBrightness(ignore);
        Host host;
        host.store = store;
        EXPECT_TRUE(rule->apply(fx.files, host));
        if (loads) *loads = fx.loads;
        return verdicts(*rule, 3);
    };
    // With Otsu patterns the two band pictures stay apart.
    EXPECT_EQ(run(false, nullptr), "000");
    int loads = -1;
    // First run with the cache: all three pictures are decoded; the second run takes everything
    // from the cache.
    EXPECT_EQ(run(true, &cache, &loads), "110");
    EXPECT_EQ(loads, 3);
    // The median pattern has a cache text of its own beside the Otsu pattern's.
    const auto row = cache.lookup("/pictures/bands.png", featuretag::kMedianPattern);
    ASSERT_TRUE(row.found);
    EXPECT_EQ(row.content, encodeFeatureText(median[0].data(), median[0].size()));
    EXPECT_EQ(run(true, &cache, &loads), "110");
    EXPECT_EQ(loads, 0);
    // Features cached without it: only the median pattern is made, from the picture.
    cache.store("/pictures/bands.png", featuretag::kMedianPattern, "", row.stamp);
    EXPECT_EQ(run(true, &cache, &loads), "110");
    EXPECT_EQ(loads, 1);
}

TEST(SimilarImageRule, FeatureTextsInTheCache) {
    test::TempDir dir;
    QXCacheServer cache;
    ASSERT_TRUE(cache.open(dir.path()));
    const auto [a, b] = blockSwappedPair();

    // Applies a default rule with the cache and the given strict setting and returns its verdicts.
    auto run = [&](Fixture& fx, bool strict) {
        auto rule = makeRule(fx);
        rule->setStrict(strict);
        Host host;
        host.store = &cache;
        EXPECT_TRUE(rule->apply(fx.files, host));
        return verdicts(*rule, fx.files.size());
    };
    // Builds fresh records for the block-swapped pair, so each run starts with no features on its
    // records.
    auto fixture = [&] {
        Fixture fx;
        fx.add("a.png", a);
        fx.add("b.png", b);
        return fx;
    };

    Fixture first = fixture();
    // The pair is grade 1, so with strict on the rule loads each picture a second time for the
    // strict histograms.
    EXPECT_EQ(run(first, true), "11");
    EXPECT_EQ(first.loads, 4);  // features, then strict histograms, of each
    // The stamp comes from the file's stat; every row written for a carries it.
    const std::string stamp = featureCacheStamp(first.files[0]->stat());
    for (const char* tag : {featuretag::kHistogram, featuretag::kPattern, featuretag::kStrictColour,
                            featuretag::kStrictHue}) {
        const auto row = cache.lookup("/pictures/a.png", tag);
        EXPECT_TRUE(row.found) << tag;
        EXPECT_EQ(row.stamp, stamp) << tag;
    }
    // The histogram text is the encoded histogram of the first run's features.
    EXPECT_EQ(cache.lookup("/pictures/a.png", featuretag::kHistogram).content,
              encodeFeatureText(featuresOf(*first.files[0])->histogram.data(), 64));

    // New records: everything comes from the cache, nothing is decoded.
    Fixture second = fixture();
    EXPECT_EQ(run(second, true), "11");
    EXPECT_EQ(second.loads, 0);
    // The cached histogram of b equals the one made by decoding.
    EXPECT_EQ(featuresOf(*second.files[1])->histogram, featuresOf(*first.files[1])->histogram);

    // Histogram and pattern alone are enough when no strict comparison runs.
    cache.store("/pictures/a.png", featuretag::kStrictHue, "", stamp);
    Fixture third = fixture();
    EXPECT_EQ(run(third, false), "11");
    EXPECT_EQ(third.loads, 0);

    // A text of the wrong length, damaged values or another stamp: made again.
    cache.store("/pictures/a.png", featuretag::kPattern, "AAAA", stamp);
    std::vector<int32_t> bad(64, 0);
    // A negative bin count is refused although the text has the right length.
    bad[0] = -5;
    cache.store("/pictures/b.png", featuretag::kHistogram, encodeFeatureText(bad.data(), 64),
                stamp);
    Fixture fourth = fixture();
    EXPECT_EQ(run(fourth, false), "11");
    // Each picture is decoded once again: a for its pattern, b for its histogram.
    EXPECT_EQ(fourth.loads, 2);
    Fixture fifth = fixture();
    // One hour later, 3600·10⁹ ns, so the stamps differ and both pictures are decoded.
    for (auto& f : fifth.files) f->stat().writeNs += 3600LL * 1000000000LL;
    EXPECT_EQ(run(fifth, false), "11");
    EXPECT_EQ(fifth.loads, 2);

    // Features an earlier version stored under the digests' stamp were decoded otherwise.
    for (const auto& f : fifth.files) {
        const std::string& path = f->nativePath();
        for (const char* tag : {featuretag::kHistogram, featuretag::kPattern}) {
            // The same content is stored again under the digests' stamp, over the rows just
            // written for this shifted stat.
            cache.store(path, tag, cache.lookup(path, tag).content, digestCacheStamp(f->stat()));
        }
    }
    Fixture sixth = fixture();
    for (auto& f : sixth.files) f->stat().writeNs += 3600LL * 1000000000LL;
    // Rows under the digest stamp are not taken as feature rows, so both pictures are decoded
    // again.
    EXPECT_EQ(run(sixth, false), "11");
    EXPECT_EQ(sixth.loads, 2);
}

// ---- differential: the rule against the plain pass over the integer arrays

struct Plain {
    // One entry per record, in list order.
    std::vector<int32_t> group;
    std::vector<bool> verdict, newest, matched;
};

// The pass written out directly: every pair, the sums over the int arrays, the joining
// rules, the numbering, the one picture each group keeps (no strict test).
Plain plainPass(const std::vector<Features>& f, const std::vector<bool>& ready,
                const std::vector<bool>& decided, const std::vector<int64_t>& size,
                const std::vector<int64_t>& written, float hw, float pw, float rate) {
    // During the scan labels are negative, handed out from −1 downwards, and 0 means no group;
    // matched starts true for every record.
    const size_t n = f.size();
    Plain out{std::vector<int32_t>(n, 0), std::vector<bool>(n, false), std::vector<bool>(n, false),
              std::vector<bool>(n, true)};
    std::vector<int32_t>& g = out.group;
    // next is the label a new group would take; it moves down only after an a that found a
    // partner.
    int32_t next = -1;
    for (size_t a = 0; a < n; ++a) {
        // A decided record takes part neither as a nor as b.
        if (decided[a]) continue;
        long last = -1;
        for (size_t b = a + 1; b < n; ++b) {
            // Without ready features on both sides the pair is skipped.
            if (decided[b] || !ready[a] || !ready[b]) continue;
            // Raw pointers: the loop runs unoptimised in the debug build.
            const int32_t* ha = f[a].histogram.data();
            const int32_t* hb = f[b].histogram.data();
            const int32_t* pa = f[a].pattern.data();
            const int32_t* pb = f[b].pattern.data();
            int64_t minSum = 0, sumA = 0;
            for (int i = 0; i < 64; ++i) {
                minSum += ha[i] < hb[i] ? ha[i] : hb[i];
                sumA += ha[i];
            }
            int equal = 0;
            for (int i = 0; i < 225; ++i) equal += pa[i] == pb[i];
            // H divides by a's sum only; a histogram summing to 0 gives NaN.
            const float h = float(minSum) / float(sumA);
            const float p = float(equal) / 225.0f;
            const float s = h * hw + p * pw;
            // Written as !(s >= rate) so that a NaN similarity fails too.
            if (!(s >= rate)) continue;
            // b joins a's group; or a joins b's; or both open a group under label next; or, both
            // grouped, every member of b's group takes a's label, which changes nothing when they
            // share one.
            if (g[a] < 0 && g[b] == 0) {
                g[b] = g[a];
            } else if (g[a] == 0 && g[b] < 0) {
                g[a] = g[b];
            } else if (g[a] == 0 && g[b] == 0) {
                g[a] = g[b] = next;
            } else {
                const int32_t from = g[b];
                for (auto& x : g) {
                    if (x == from) x = g[a];
                }
            }
            last = long(b);
        }
        // After a found a partner next moves on, so a later fresh pair cannot land on a's label;
        // an a with no partner and no group loses its matched mark.
        if (last >= 0) {
            --next;
        } else if (g[a] == 0) {
            out.matched[a] = false;
        }
    }
    // Labels become 1, 2, ... in order of first appearance: if record 0 carries −3 and record 2
    // carries −1, −3 becomes 1 and −1 becomes 2.
    std::map<int32_t, int32_t> numbers;
    for (size_t i = 0; i < n; ++i) {
        if (g[i] >= 0) continue;
        if (!numbers.count(g[i])) numbers[g[i]] = int32_t(numbers.size()) + 1;
        g[i] = numbers[g[i]];
        // Every grouped record gets a true verdict.
        out.verdict[i] = true;
    }
    // Each group keeps its best picture, the first in list order among equals.
    std::map<int32_t, size_t> choice;
    for (size_t i = 0; i < n; ++i) {
        if (g[i] == 0) continue;
        // A group's first member is the default choice; a later one replaces it only when larger,
        // or equal in size and strictly later.
        auto [it, fresh] = choice.try_emplace(g[i], i);
        const size_t c = it->second;
        if (!fresh && (size[i] > size[c] || (size[i] == size[c] && written[i] > written[c])))
            it->second = i;
    }
    for (const auto& [group, i] : choice) out.newest[i] = true;
    return out;
}

TEST(SimilarImageRule, PackedPassGivesThePlainGroups) {
    struct {
        int hw, pw, rate;
        bool wide;  // a value outside the packed range sends the table the plain way
    } cases[] = {
        {50, 50, 95, false},   {70, 30, 90, false}, {100, 100, 190, false}, {0, 100, 97, false},
        {-20, 120, 80, false}, {50, 50, 0, false},  {50, 50, 95, true},     {30, 80, 99, true},
    };
    for (uint32_t seed = 1; seed <= 2; ++seed) {
        for (const auto& c : cases) {
            // The seed differs per seed and case, so each case gets its own records.
            std::mt19937 rng(seed * 1000 + uint32_t(c.hw + c.rate));
            const size_t n = 200;
            std::vector<Features> protos(12);
            // Twelve prototypes with 14400 counts each, about five draws in six falling into bins
            // 0 to 7 so prototypes overlap; patterns are random bits.
            for (auto& p : protos) {
                p.histogram.fill(0);
                for (int k = 0; k < 14400; ++k)
                    ++p.histogram[rng() % 6 == 0 ? rng() % 64 : rng() % 8];
                for (auto& cell : p.pattern) cell = int32_t(rng() % 2);
            }
            std::vector<Features> f(n);
            std::vector<bool> ready(n), decided(n);
            std::vector<int64_t> size(n), written(n);
            Fixture fx;
            for (size_t i = 0; i < n; ++i) {
                // Histograms and patterns are drawn separately, at least a third of the patterns
                // from prototype 0, so near pairs form across prototypes.
                f[i].histogram = protos[rng() % protos.size()].histogram;
                f[i].pattern = protos[rng() % 3 == 0 ? 0 : rng() % protos.size()].pattern;
                // Up to 299 moves of one count between bins keep the sum at 14400; an empty source
                // bin skips its move.
                for (int k = int(rng() % 300); k > 0; --k) {
                    const size_t from = rng() % 64, to = rng() % 64;
                    if (f[i].histogram[from] > 0) --f[i].histogram[from], ++f[i].histogram[to];
                }
                // Up to 13 pattern cells are flipped.
                for (int k = int(rng() % 14); k > 0; --k) f[i].pattern[rng() % 225] ^= 1;
                // About 1 record in 20 has no ready features and 1 in 25 is decided.
                ready[i] = rng() % 20 != 0;
                decided[i] = rng() % 25 == 0;
                // Sizes 0 to 300 and times 0 to 2 in few steps, so ties in both occur.
                size[i] = int64_t(rng() % 4) * 100;
                written[i] = int64_t(rng() % 3);
                // An empty picture: the features below are set on the record directly, and the
                // zero loads check shows the rule took them instead of decoding.
                auto record = fx.add("r" + std::to_string(i), cv::Mat(), written[i]);
                record->imageWidth = int32_t(size[i]);
                record->imageHeight = 0;
                record->addFlags(QXFileInfo::kImageSize);
                if (decided[i]) record->addFlags(QXFileInfo::kDecided);
                auto made = std::make_shared<Features>();
                made->histogram = f[i].histogram;
                made->pattern = f[i].pattern;
                made->ready = ready[i];
                record->extras().features = made;
            }
            // 40000 more in one bin goes past the values the packed table holds.
            if (c.wide) {
                f[5].histogram[0] += 40000;
                featuresOf(*fx.files[5])->histogram[0] += 40000;
            }
            auto rule = makeRule(fx, c.hw, c.pw, c.rate);
            Host host;
            ASSERT_TRUE(rule->apply(fx.files, host));
            // The plain pass takes weights and rate as fractions, the rule's hundredths divided by
            // 100.
            const Plain want = plainPass(f, ready, decided, size, written, float(c.hw) / 100.0f,
                                         float(c.pw) / 100.0f, float(c.rate) / 100.0f);
            const std::string label = "seed " + std::to_string(seed) + " weights " +
                                      std::to_string(c.hw) + "/" + std::to_string(c.pw) + "/" +
                                      std::to_string(c.rate) + (c.wide ? " wide" : "");
            size_t grouped = 0;
            for (size_t i = 0; i < n; ++i) {
                const QXFileInfo& r = *fx.files[i];
                ASSERT_EQ(r.groupNumber, want.group[i]) << label << " record " << i;
                ASSERT_EQ(rule->verdict(i), want.verdict[i]) << label << " record " << i;
                // The kept mark is compared only for grouped records.
                if (want.verdict[i]) {
                    ++grouped;
                    ASSERT_EQ(r.hasFlag(QXFileInfo::kNewestInGroup), want.newest[i])
                        << label << " record " << i;
                }
                // matched is compared only for records not decided.
                if (!decided[i]) {
                    ASSERT_EQ(r.hasFlag(QXFileInfo::kMatched), want.matched[i])
                        << label << " record " << i;
                }
            }
            // Each case must form at least one group, so the comparison is not empty.
            EXPECT_GT(grouped, 0u) << label;
            EXPECT_EQ(fx.loads, 0) << label;
        }
    }
}

// ---- a search over a folder of photos

TEST(SimilarImageSearch, GroupsEachPhotoWithItsCopiesAndNeverAHardLink) {
    test::TempDir dir;
    const int photos = 4;
    std::map<std::string, int> photoOf;
    for (int i = 0; i < photos; ++i) {
        // Each photo is a drawn scene at 640×480, written as a PNG original, a half-size JPEG at
        // quality 70 in a subfolder and a full-size JPEG at quality 60.
        const cv::Mat photo = test::drawScene(500 + uint32_t(i), 640, 480);
        const std::string base = "photo" + std::to_string(i);
        dir.createDir("originals");
        dir.createDir("copies/small");
        const std::string original = dir / ("originals/" + base + ".png");
        ASSERT_TRUE(cv::imwrite(original, photo));
        photoOf[original] = i;
        const std::string half = dir / ("copies/small/" + base + "_half.jpg");
        ASSERT_TRUE(cv::imwrite(half, scaled(photo, 0.5), {cv::IMWRITE_JPEG_QUALITY, 70}));
        photoOf[half] = i;
        const std::string reencoded = dir / ("copies/" + base + "_q60.jpg");
        ASSERT_TRUE(cv::imwrite(reencoded, photo, {cv::IMWRITE_JPEG_QUALITY, 60}));
        photoOf[reencoded] = i;
    }
    // The hard link belongs to photo 0 as well.
    const std::string link = dir / "originals/photo0_link.png";
    photoOf[link] = 0;
    // ::link makes a second directory entry for the same inode.
    ASSERT_EQ(::link((dir / "originals/photo0.png").c_str(), link.c_str()), 0);
    // A file no decoder reads, which must stay out of every group.
    dir.createFile("notes.txt", "not a picture");

    // One target with subfolders and one similar-image rule at its defaults.
    QXSearchParams params;
    params.targets.push_back(QXTarget::fromPath(dir.path()));
    params.includeSubfolders = true;
    params.rules.push_back(std::make_shared<QXSimilarImageRule>());
    test::RecordingSink sink;
    QXHandleThread worker(std::move(params), sink, nullptr);
    worker.setProtectedFolders({});
    ASSERT_TRUE(worker.search());

    std::map<int, std::set<int32_t>> numbersOfPhoto;
    std::map<int, int> kept;
    size_t matched = 0;
    // Every matched file must be one of the pictures written, and each photo's files share one
    // nonzero number.
    for (const auto& f : worker.matchList()) {
        ++matched;
        ASSERT_TRUE(photoOf.count(f->nativePath())) << f->nativePath();
        const int photo = photoOf[f->nativePath()];
        numbersOfPhoto[photo].insert(f->groupNumber);
        if (f->hasFlag(QXFileInfo::kNewestInGroup)) {
            ++kept[photo];
            // Both the original and the quality-60 copy are 640 wide, so either may be the kept
            // one.
            EXPECT_EQ(f->imageWidth, 640) << f->nativePath();  // the largest is kept
        }
    }
    // Three per photo: the link is not among the matched files.
    EXPECT_EQ(matched, size_t(photos * 3));
    std::set<int32_t> all;
    for (int i = 0; i < photos; ++i) {
        ASSERT_EQ(numbersOfPhoto[i].size(), 1u) << "photo " << i;
        EXPECT_GT(*numbersOfPhoto[i].begin(), 0);
        all.insert(*numbersOfPhoto[i].begin());
        EXPECT_GE(kept[i], 1) << "photo " << i;
    }
    EXPECT_EQ(all.size(), size_t(photos));
    // One of the two names of photo0.png takes part, the other never does.
    int grouped = 0;
    // fileList holds both names of photo0.png, but only one of them carries a group number.
    for (const auto& f : worker.fileList()) {
        if (f->nativePath() == link || f->nativePath() == dir / "originals/photo0.png")
            grouped += f->groupNumber != 0;
    }
    EXPECT_EQ(grouped, 1);
}

}  // namespace
}  // namespace quenrix
