// The similar-image rule: gives every picture of the search a small feature set (a colour
// histogram and a black-and-white pattern, QXSimilarImage.h), compares every picture with
// every later one, groups the similar ones, and marks in each group the picture to keep
// (the largest; kNewestInGroup). An optional strict comparison on 8 × 8 blocks either
// rejects the pairs that fail it or keeps them grouped but protects both pictures from
// being ticked.
//
// Observable result, over the records in list order: a record A that is not decided
// matches every later record B with s(A, B) ≥ match rate; pairs join groups (a record
// already in a group brings its group along). Each group keeps exactly one picture
// whatever the order of its pairs: the first one, in list order, that is the best
// picture by QXPictureSize (most pixels, then the larger file, then the larger width +
// height, then the strictly latest last-write time), skipping pictures left uncertain
// by a failed strict test, which keep the mark themselves. The groups get the search's next group
// numbers (QXRuleHost::takeGroupNumber, never 0) in order of first appearance; their members match
// and carry kSimilarWork1 (in a similar group), which stays after the search. A picture without
// partner loses its matched mark at once.
//
// Data safety: a record with the device and inode of an earlier record (a hard link)
// takes no part; decided records are neither compared nor grouped; a group that a
// record brings from an earlier rule of the same search is merged, never split, so no
// group loses its picture to keep.
//
// Features are made on a small thread pool (one record per thread at a time; the cache
// store serialises its connection) and the pair pass scans packed features on the pool,
// row by row; both give exactly the results of a serial run.
//
// Held through std::shared_ptr; settings are changed on the user-interface thread, the
// rule pass runs on the search worker.
#pragma once

#include <cstdint>
#include <string>

#include "rule/QXRule.h"
#include "rule/QXSimilarImage.h"

namespace quenrix {

// What makes one picture of a similar group better to keep than another, compared in
// this order: more pixels (a full-size original before a reduced copy), then the larger
// file (less compressed), then the larger width + height, then the later last-write
// time. Read from the record's image size and stat.
struct QXPictureSize {
    int64_t pixels = 0;
    uint64_t bytes = 0;
    int64_t sides = 0;
    int64_t writeNs = 0;
    // Whether this picture is the better one to keep.
    bool betterThan(const QXPictureSize& other) const;
};
QXPictureSize pictureSizeOf(const QXFileInfo& file);

class QXSimilarImageRule : public QXRule {
public:
    static constexpr int32_t kReject = 0;  // "拒否"
    static constexpr int32_t kSelect = 1;  // "選択"
    // A match this good needs no strict test.
    static constexpr float kGrade2 = 0.99f;

    QXSimilarImageRule();

    int32_t typeId() const override;
    bool apply(const QXFileList& files, QXRuleHost& host) override;
    std::vector<std::string> cacheTags() const override;
    // "類似画像：ヒストグラムウェイト:%d, パターンマッチウェイト:%d, 一致率:%d"
    std::wstring description() const override;
    std::wstring kindName() const override;
    std::shared_ptr<QXRule> clone() const override;
    void writeOwnPairs(QXRulePairs& out) const override;
    void writeOwnLines(std::wstring& out) const override;
    bool readOwnPair(const std::wstring& key, const std::wstring& value) override;

    // "拒否" / "選択"; empty otherwise.
    static std::wstring strictActionLabel(int32_t action);

    int32_t histogramWeight() const { return m_histogramWeight; }
    void setHistogramWeight(int32_t v) { m_histogramWeight = v; }
    int32_t patternWeight() const { return m_patternWeight; }
    void setPatternWeight(int32_t v) { m_patternWeight = v; }
    int32_t matchRate() const { return m_matchRate; }
    void setMatchRate(int32_t v) { m_matchRate = v; }
    bool strict() const { return m_strict; }
    void setStrict(bool v) { m_strict = v; }
    int32_t strictAction() const { return m_strictAction; }
    void setStrictAction(int32_t v) { m_strictAction = v; }
    // "明るさの違いを無視する": patterns compared at each picture's median grey level
    // instead of Otsu's threshold, so a copy brightened or darkened as a whole keeps its
    // pattern. Stored as "ignoreBrightness" after the older keys, which readers that do
    // not know it skip; off unless the stored value is exactly 1.
    bool ignoreBrightness() const { return m_ignoreBrightness; }
    void setIgnoreBrightness(bool v) { m_ignoreBrightness = v; }

    // The three numbers as fractions.
    QXSimilarityWeights weights() const;

    // Where the pixels come from (LoadAnalysisImage unless a test sets another source).
    void setImageSource(QXImageSource source) { m_source = std::move(source); }

private:
    QXPatternKind patternKind() const {
        return m_ignoreBrightness ? QXPatternKind::kMedian : QXPatternKind::kOtsu;
    }
    bool makeFeatures(const QXFileList& files, const std::vector<uint8_t>& eligible,
                      QXRuleHost& host);

    int32_t m_histogramWeight = 50;
    int32_t m_patternWeight = 50;
    int32_t m_matchRate = 95;
    bool m_strict = false;
    int32_t m_strictAction = kSelect;
    bool m_ignoreBrightness = false;
    QXImageSource m_source;
};

}  // namespace quenrix
