/*
 * Builds, caches and compares the features the similar-image rule uses to pair pictures.
 * makeImageFeatures fills a record's feature block from cached texts when their stamp matches the
 * file, else from the decoded picture, and stores freshly made values back; addMedianPattern and
 * makeStrictHistograms extend a ready block in the same cache-then-picture order.
 * encodeFeatureText and decodeFeatureText turn value arrays into cache texts and back, and
 * decoding refuses any text that is not exactly the right length. similarity defines the score,
 * and QXSimilarityTable packs ready features into pattern bit words and 16-bit histograms so that
 * matchRow can scan each record against every later one, skipping pairs that cannot reach the
 * rate.
 */
#include "rule/QXSimilarImage.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <new>

#if defined(__x86_64__) || defined(__i386__)
#include <emmintrin.h>
// Selects the SSE2 min-sum and the popcnt dispatch below; other targets use only the scalar loops.
#define QX_SIMILAR_X86 1
#endif

#include "core/QXCodecModule.h"
#include "core/QXFileExtras.h"
#include "core/QXFileInfo.h"
#include "digest/QXCacheServer.h"
#include "digest/QXDigest.h"

namespace quenrix {

namespace {

// The side of the reduction the histogram and pattern are made from.
constexpr int kFeatureSide = 120;

// The 64 characters in digit order; decodeFeatureText maps them back by the same ranges (A–Z 0–25,
// a–z 26–51, digits 52–61, '+' 62, '/' 63), so the two must stay in step.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Only emptiness is checked here; a bitmap the codec still cannot use is refused by the codec
// call's own result.
bool usableImage(const QXBitmap& image) {
    return !image.empty();
}

// Features as the pair pass can use them. Cached texts are ours, but a file may have
// been damaged: values outside what a picture gives are refused and made again.
bool plausiblePattern(const QXImageFeatures::Pattern& pattern) {
    // The packed table turns each cell into one bit, so any value other than 0 or 1 is refused.
    for (int32_t v : pattern) {
        if (v != 0 && v != 1) return false;
    }
    return true;
}
bool plausible(const QXImageFeatures::Histogram& histogram,
               const QXImageFeatures::Pattern& pattern) {
    int64_t sum = 0;
    // A bin counts at most every pixel of the 120 × 120 reduction, 14400, which also keeps the
    // bins within the table's 16-bit form; a positive sum keeps similarityOf from dividing by
    // zero.
    for (int32_t v : histogram) {
        if (v < 0 || v > kFeatureSide * kFeatureSide) return false;
        sum += v;
    }
    return sum > 0 && plausiblePattern(pattern);
}

// A cached text of `tag` valid for the file's stamp, decoded into `values`.
bool cachedValues(QXCacheServer& cache, const QXFileInfo& file, const char* tag,
                  const std::string& stamp, int32_t* values, size_t count) {
    std::string content, rowStamp;
    // A missing row and a row stored under another stamp (file changed, or another feature
    // version) are both treated as absent.
    if (!cache.find(file.nativePath(), tag, content, rowStamp)) return false;
    if (rowStamp != stamp) return false;
    return decodeFeatureText(content, values, count);
}

}  // namespace

// ---- extraction

bool computeImageFeatures(const QXBitmap& image, QXImageFeatures::Histogram& histogram,
                          QXImageFeatures::Pattern& pattern,
                          QXImageFeatures::Pattern* medianPattern) {
    return usableImage(image) &&
           CodecImageFeatures(image, histogram.data(), pattern.data(),
                              medianPattern ? medianPattern->data() : nullptr);
}

bool computeStrictHistograms(const QXBitmap& image, QXImageFeatures::StrictHistograms& colour,
                             QXImageFeatures::StrictHistograms& hue) {
    return usableImage(image) && CodecStrictHistograms(image, colour.data(), hue.data());
}

// ---- cache texts

std::string encodeFeatureText(const int32_t* values, size_t count) {
    std::string out;
    // Each value gives 32 bits and each character carries 6, rounded up: 64 values are 2048 bits,
    // (2048 + 5) / 6 = 342 characters.
    out.reserve((count * 32 + 5) / 6);
    uint32_t acc = 0;
    int bits = 0;
    for (size_t i = 0; i < count; ++i) {
        // Bytes are taken lowest first (little-endian) and shifted into the low end of acc; at
        // most 13 bits are pending, so bits shifted past 32 are never read.
        const uint32_t v = uint32_t(values[i]);
        for (int k = 0; k < 4; ++k) {
            acc = (acc << 8) | ((v >> (8 * k)) & 0xFF);
            bits += 8;
            // Emits every complete 6-bit group, oldest bits first, leaving fewer than 6 pending.
            while (bits >= 6) {
                bits -= 6;
                out.push_back(kAlphabet[(acc >> bits) & 0x3F]);
            }
        }
    }
    // The leftover 2 or 4 bits are moved to the top of one last character with zero filler: one
    // value is 32 bits, five characters hold 30 and the sixth holds 2 plus 4 zero bits.
    if (bits > 0) out.push_back(kAlphabet[(acc << (6 - bits)) & 0x3F]);
    return out;
}

bool decodeFeatureText(std::string_view text, int32_t* values, size_t count) {
    // The number of bytes the text must hold.
    const size_t want = count * 4;
    size_t got = 0;
    uint32_t acc = 0;
    int bits = 0;
    uint32_t value = 0;
    for (char c : text) {
        int d;
        if (c >= 'A' && c <= 'Z') {
            d = c - 'A';
        } else if (c >= 'a' && c <= 'z') {
            d = c - 'a' + 26;
        } else if (c >= '0' && c <= '9') {
            d = c - '0' + 52;
        } else if (c == '+') {
            d = 62;
        } else if (c == '/') {
            d = 63;
        } else {
            // Reading stops at the first character outside the alphabet, such as a line end; what
            // was read up to there must still be complete.
            break;
        }
        // Masking to 16 bits keeps the accumulator bounded; no more than 13 bits are ever pending.
        acc = ((acc << 6) | uint32_t(d)) & 0xFFFF;
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            // Surplus whole bytes are refused before anything is written past the end of `values`.
            if (got == want) return false;  // more bytes than the values hold
            const uint32_t byte = (acc >> bits) & 0xFF;
            // Rebuilds the little-endian value: byte got % 4 goes to bits 8 × (got % 4), and a
            // value is stored once its fourth byte arrives.
            value |= byte << (8 * (got % 4));
            ++got;
            if (got % 4 == 0) {
                values[got / 4 - 1] = int32_t(value);
                value = 0;
            }
        }
    }
    // What is left is the filler of the last character: fewer than 6 bits, all zero, as
    // encodeFeatureText writes them. A character more, or other filler bits, would give
    // one list of values several texts.
    return got == want && bits < 6 && (acc & ((1u << bits) - 1)) == 0;
}

// ---- records

std::string featureCacheStamp(const platform::FileStat& st) {
    // Because the suffix is part of the stamp, rows written under any other suffix fail
    // cachedValues' stamp comparison and are remade.
    return digestCacheStamp(st) + " f2";
}

QXImageFeatures* featuresOf(const QXFileInfo& file) {
    const QXFileExtras* extras = file.extrasIfAny();
    // No extras means no feature record, and null is returned.
    return extras ? extras->features.get() : nullptr;
}

namespace {

// Gives ready features their median pattern: from the cache, else from the picture (then
// stored in the cache). Left without one when the picture cannot be read.
void addMedianPattern(QXFileInfo& file, QXImageFeatures& features, QXCacheServer* cache,
                      const QXImageSource& source) {
    // Features that are not ready (no readable picture) or already have a median pattern are left
    // alone.
    if (!features.ready || features.medianPattern) return;
    auto median = std::make_unique<QXImageFeatures::Pattern>();
    std::string stamp;
    if (cache) {
        stamp = featureCacheStamp(file.stat());
        // Only the 0-or-1 check applies here; the histogram is not read again.
        if (cachedValues(*cache, file, featuretag::kMedianPattern, stamp, median->data(),
                         median->size()) &&
            plausiblePattern(*median)) {
            features.medianPattern = std::move(median);
            return;
        }
    }
    // Out of memory while decoding or computing leaves the features without a median pattern;
    // other exceptions pass on to the caller.
    try {
        // The picture is decoded again; the Otsu histogram and pattern made alongside are thrown
        // away and only the median pattern is kept.
        const QXBitmap image = source ? source(file) : QXBitmap();
        QXImageFeatures::Histogram histogram;
        QXImageFeatures::Pattern pattern;
        if (!computeImageFeatures(image, histogram, pattern, median.get())) return;
    } catch (const std::bad_alloc&) {
        return;
    }
    // stamp was set above whenever cache is non-null, so the row is stored under the file's
    // current stamp.
    if (cache) {
        cache->store(file.nativePath(), featuretag::kMedianPattern,
                     encodeFeatureText(median->data(), median->size()), stamp);
    }
    features.medianPattern = std::move(median);
}

}  // namespace

const QXImageFeatures::Pattern* patternOf(const QXImageFeatures& f, QXPatternKind kind) {
    // For kOtsu the result is never null; for kMedian it is null until a median pattern has been
    // made.
    return kind == QXPatternKind::kMedian ? f.medianPattern.get() : &f.pattern;
}

void makeImageFeatures(QXFileInfo& file, QXCacheServer* cache, const QXImageSource& source,
                       QXPatternKind kind) {
    QXFileExtras& extras = file.extras();
    const bool median = kind == QXPatternKind::kMedian;
    // An existing record, ready or not, is never rebuilt, so a picture that failed once is not
    // decoded again for this record.
    if (extras.features) {
        if (median) addMedianPattern(file, *extras.features, cache, source);
        return;
    }
    auto features = std::make_shared<QXImageFeatures>();
    // The record is attached before any work, so each early return below leaves a record that is
    // not ready.
    extras.features = features;
    std::string stamp;
    if (cache) {
        stamp = featureCacheStamp(file.stat());
        QXImageFeatures::Histogram histogram;
        QXImageFeatures::Pattern pattern;
        // Both texts must decode and pass plausible() together; when either fails, both are made
        // again from the picture.
        if (cachedValues(*cache, file, featuretag::kHistogram, stamp, histogram.data(),
                         histogram.size()) &&
            cachedValues(*cache, file, featuretag::kPattern, stamp, pattern.data(),
                         pattern.size()) &&
            plausible(histogram, pattern)) {
            features->histogram = histogram;
            features->pattern = pattern;
            features->ready = true;
            // The median pattern is a separate cache row and may be missing even when the other
            // two are present.
            if (median) addMedianPattern(file, *features, cache, source);
            return;
        }
    }
    // The median pattern comes from the same codec call as the other two, so the picture is
    // decoded only once.
    auto medianPattern = median ? std::make_unique<QXImageFeatures::Pattern>() : nullptr;
    QXBitmap image;
    try {
        image = source ? source(file) : QXBitmap();
        if (!usableImage(image)) return;
        // The record takes the decoded size only when it does not know one yet; a size it already
        // has is kept.
        if (!file.hasFlag(QXFileInfo::kImageSize)) {
            file.imageWidth = image.width;
            file.imageHeight = image.height;
            file.addFlags(QXFileInfo::kImageSize);
        }
        if (!computeImageFeatures(image, features->histogram, features->pattern,
                                  medianPattern.get())) {
            return;
        }
    } catch (const std::bad_alloc&) {
        return;
    }
    // ready is set only after both arrays are filled; medianPattern is null for kOtsu.
    features->ready = true;
    features->medianPattern = std::move(medianPattern);
    // All rows are stored under one stamp, so a later read finds them valid together.
    if (cache) {
        cache->store(file.nativePath(), featuretag::kHistogram,
                     encodeFeatureText(features->histogram.data(), features->histogram.size()),
                     stamp);
        cache->store(file.nativePath(), featuretag::kPattern,
                     encodeFeatureText(features->pattern.data(), features->pattern.size()), stamp);
        if (const QXImageFeatures::Pattern* m = features->medianPattern.get()) {
            cache->store(file.nativePath(), featuretag::kMedianPattern,
                         encodeFeatureText(m->data(), m->size()), stamp);
        }
    }
}

bool makeStrictHistograms(QXFileInfo& file, QXCacheServer* cache, const QXImageSource& source) {
    QXImageFeatures* features = featuresOf(file);
    // Strict histograms are made only for ready features; a record without them fails at once,
    // without decoding.
    if (!features || !features->ready) return false;
    if (features->hasStrict()) return true;
    try {
        auto colour = std::make_unique<QXImageFeatures::StrictHistograms>();
        auto hue = std::make_unique<QXImageFeatures::StrictHistograms>();
        std::string stamp;
        if (cache) {
            stamp = featureCacheStamp(file.stat());
            // Both strict texts must decode to the exact length; unlike the other features they
            // get no range check.
            if (cachedValues(*cache, file, featuretag::kStrictColour, stamp, colour->data(),
                             colour->size()) &&
                cachedValues(*cache, file, featuretag::kStrictHue, stamp, hue->data(),
                             hue->size())) {
                features->strictColour = std::move(colour);
                features->strictHue = std::move(hue);
                return true;
            }
        }
        // Decoding happens only after the cache missed or is off.
        const QXBitmap image = source ? source(file) : QXBitmap();
        if (!computeStrictHistograms(image, *colour, *hue)) return false;
        if (cache) {
            cache->store(file.nativePath(), featuretag::kStrictColour,
                         encodeFeatureText(colour->data(), colour->size()), stamp);
            cache->store(file.nativePath(), featuretag::kStrictHue,
                         encodeFeatureText(hue->data(), hue->size()), stamp);
        }
        features->strictColour = std::move(colour);
        features->strictHue = std::move(hue);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// ---- comparison

// Kept out of line so that every caller, the packed pass included, rounds exactly alike
// (no contraction into fused multiply-adds in code built for other instruction sets).
__attribute__((noinline)) float similarityOf(int64_t minSum, int64_t sumA, int equalCells,
                                             const QXSimilarityWeights& w) {
    // h is the share of A's histogram mass that B also has, so it depends on the order of a and b
    // when their sums differ. Example: minSum 7000 of sumA 14000 gives 0.5; 200 equal cells give p
    // ≈ 0.889; weights 0.5 and 0.5 then give 0.25 + 0.444 ≈ 0.694, below the default rate 0.95.
    const float h = float(minSum) / float(sumA);
    const float p = float(equalCells) / float(QXImageFeatures::kPatternCells);
    // Each product is rounded on its own before the sum; matchRow's bound repeats these exact
    // steps.
    const float hw = h * w.histogram;
    const float pw = p * w.pattern;
    return hw + pw;
}

float similarity(const QXImageFeatures& a, const QXImageFeatures& b,
                 const QXSimilarityWeights& weights, QXPatternKind kind) {
    // With kMedian both pointers are dereferenced as they come, so both records must already have
    // median patterns.
    const QXImageFeatures::Pattern& pa = *patternOf(a, kind);
    const QXImageFeatures::Pattern& pb = *patternOf(b, kind);
    int64_t minSum = 0, sumA = 0;
    for (size_t i = 0; i < QXImageFeatures::kHistogramBins; ++i) {
        minSum += std::min(a.histogram[i], b.histogram[i]);
        sumA += a.histogram[i];
    }
    int equal = 0;
    // Counts cells holding equal values; the packed pass gets the same number as 225 minus the
    // differing bits.
    for (size_t i = 0; i < QXImageFeatures::kPatternCells; ++i) equal += pa[i] == pb[i];
    return similarityOf(minSum, sumA, equal, weights);
}

bool strictMatch(const QXImageFeatures& a, const QXImageFeatures& b) {
    if (!a.hasStrict() || !b.hasStrict()) return false;
    auto passes = [](const QXImageFeatures::StrictHistograms& x,
                     const QXImageFeatures::StrictHistograms& y) {
        for (size_t block = 0; block < QXImageFeatures::kStrictBlocks; ++block) {
            int64_t minSum = 0, sum = 0;
            for (size_t i = 0; i < QXImageFeatures::kHistogramBins; ++i) {
                const size_t k = block * QXImageFeatures::kHistogramBins + i;
                minSum += std::min(x[k], y[k]);
                sum += x[k];
            }
            // The negated test fails a block whose counts sum to zero (0 / 0 gives NaN) as well as
            // any ratio of 0.5 or less; a single failing block among the 64 rejects the pair.
            if (!(float(minSum) / float(sum) > 0.5f)) return false;
        }
        return true;
    };
    // Hue is compared only when every colour block passed.
    return passes(*a.strictColour, *b.strictColour) && passes(*a.strictHue, *b.strictHue);
}

// ---- packed table

// Which numbers of equal cells can still reach the rate: H is at most 1, so s is at most
// what the best histogram term gives, and rounding keeps that order.
struct QXSimilarityTable::Bounds {
    // Index e, from 0 to 225, tells whether e equal cells could still reach the rate even with a
    // perfect histogram term.
    std::array<bool, QXImageFeatures::kPatternCells + 1> reachable{};
};

QXSimilarityTable::QXSimilarityTable(const std::vector<const QXImageFeatures*>& features,
                                     QXPatternKind kind)
    : m_slotOf(features.size(), UINT32_MAX), m_kind(kind) {
    for (size_t i = 0; i < features.size(); ++i) {
        const QXImageFeatures* f = features[i];
        // Records without usable features get no slot; slots follow input order, which is what
        // keeps matchRow's output in increasing index order.
        if (!f || !f->ready || !patternOf(*f, kind)) continue;
        m_slotOf[i] = uint32_t(m_indexOf.size());
        m_indexOf.push_back(uint32_t(i));
        m_features.push_back(f);
        // One record with a bin beyond 16 bits or a cell other than 0 or 1 switches the whole
        // table to the wide form.
        for (int32_t v : f->histogram) m_narrow = m_narrow && v >= 0 && v <= INT16_MAX;
        for (int32_t v : *patternOf(*f, kind)) m_narrow = m_narrow && (v == 0 || v == 1);
    }
    // The wide form keeps only m_features; the packed vectors stay empty.
    if (!m_narrow) return;
    const size_t slots = m_indexOf.size();
    // Four words give 256 bits; the top 31 stay zero in every slot, so the XOR in the scan never
    // counts them.
    m_bits.assign(slots * kWords, 0);
    m_histograms.assign(slots * QXImageFeatures::kHistogramBins, 0);
    m_sums.assign(slots, 0);
    for (size_t s = 0; s < slots; ++s) {
        const QXImageFeatures& f = *m_features[s];
        const QXImageFeatures::Pattern& pattern = *patternOf(f, kind);
        for (size_t c = 0; c < QXImageFeatures::kPatternCells; ++c) {
            // Cell c goes to word c / 64, bit c % 64: cell 200 is bit 8 of word 3.
            if (pattern[c]) m_bits[s * kWords + c / 64] |= uint64_t(1) << (c % 64);
        }
        // 64 bins of at most 32767 sum to at most 2097088, which fits in 32 bits.
        int32_t sum = 0;
        for (size_t i = 0; i < QXImageFeatures::kHistogramBins; ++i) {
            m_histograms[s * QXImageFeatures::kHistogramBins + i] = int16_t(f.histogram[i]);
            sum += f.histogram[i];
        }
        m_sums[s] = sum;
    }
}

namespace {

// Σ min(a[i], b[i]) over 64 non-negative 16-bit counts.
inline int32_t minSum64(const int16_t* a, const int16_t* b) {
#ifdef QX_SIMILAR_X86
    // The signed 16-bit minimum is right because narrow counts are never negative; the
    // multiply-add by ones sums neighbouring pairs into four 32-bit lanes.
    const __m128i ones = _mm_set1_epi16(1);
    __m128i acc = _mm_setzero_si128();
    for (int k = 0; k < 64; k += 8) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + k));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + k));
        acc = _mm_add_epi32(acc, _mm_madd_epi16(_mm_min_epi16(x, y), ones));
    }
    // Two shuffles fold the four lanes into lane 0: first the halves are swapped and added, then
    // the neighbours.
    acc = _mm_add_epi32(acc, _mm_shuffle_epi32(acc, _MM_SHUFFLE(1, 0, 3, 2)));
    acc = _mm_add_epi32(acc, _mm_shuffle_epi32(acc, _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm_cvtsi128_si32(acc);
#else
    int32_t sum = 0;
    // The same sum without SSE2.
    for (int k = 0; k < 64; ++k) sum += std::min(a[k], b[k]);
    return sum;
#endif
}

#ifdef QX_SIMILAR_X86
// Built for the popcnt instruction and reached only after havePopcnt has confirmed the processor
// supports it.
__attribute__((target("popcnt"))) inline int differingBitsPopcnt(const uint64_t* x,
                                                                 const uint64_t* y) {
    return __builtin_popcountll(x[0] ^ y[0]) + __builtin_popcountll(x[1] ^ y[1]) +
           __builtin_popcountll(x[2] ^ y[2]) + __builtin_popcountll(x[3] ^ y[3]);
}
#endif

// The same count without the target attribute, so it runs on any processor.
inline int differingBitsPlain(const uint64_t* x, const uint64_t* y) {
    return __builtin_popcountll(x[0] ^ y[0]) + __builtin_popcountll(x[1] ^ y[1]) +
           __builtin_popcountll(x[2] ^ y[2]) + __builtin_popcountll(x[3] ^ y[3]);
}

bool havePopcnt() {
#ifdef QX_SIMILAR_X86
    // The processor is asked once, on the first call, and the answer is kept.
    static const bool have = __builtin_cpu_supports("popcnt");
    return have;
#else
    return false;
#endif
}

// The scan of one row; built twice, with and without the population-count instruction.
template <class Differ>
inline void scanRow(size_t slot, size_t slots, const uint64_t* bits, const int16_t* histograms,
                    const int32_t* sums, const uint32_t* indexOf, const bool* reachable,
                    const QXSimilarityWeights& weights, std::vector<QXPairMatch>& out,
                    Differ differ) {
    constexpr int cells = int(QXImageFeatures::kPatternCells);
    // The strides 4 and 64 are kWords and kHistogramBins.
    const uint64_t* mine = bits + slot * 4;
    const int16_t* myHistogram = histograms + slot * 64;
    const int64_t mySum = sums[slot];
    // Only later slots are scanned, so each pair is met once, in the row of its lower slot.
    for (size_t other = slot + 1; other < slots; ++other) {
        const int equal = cells - differ(mine, bits + other * 4);
        // The cheap bit count comes first: when even a perfect histogram term cannot lift this
        // many equal cells to the rate, the min-sum is skipped, since h is at most 1.
        if (!reachable[equal]) continue;
        const int32_t minSum = minSum64(myHistogram, histograms + other * 64);
        // The same out-of-line function as similarity(), so packed and plain results are
        // identical.
        const float s = similarityOf(minSum, mySum, equal, weights);
        if (s >= weights.rate) out.push_back({indexOf[other], s});
    }
}

#ifdef QX_SIMILAR_X86
// The target attribute lets scanRow, inlined here, use the popcnt instruction.
__attribute__((target("popcnt"))) void scanRowPopcnt(size_t slot, size_t slots,
                                                     const uint64_t* bits,
                                                     const int16_t* histograms, const int32_t* sums,
                                                     const uint32_t* indexOf, const bool* reachable,
                                                     const QXSimilarityWeights& weights,
                                                     std::vector<QXPairMatch>& out) {
    scanRow(slot, slots, bits, histograms, sums, indexOf, reachable, weights, out,
            [](const uint64_t* x, const uint64_t* y) { return differingBitsPopcnt(x, y); });
}
#endif

void scanRowPlain(size_t slot, size_t slots, const uint64_t* bits, const int16_t* histograms,
                  const int32_t* sums, const uint32_t* indexOf, const bool* reachable,
                  const QXSimilarityWeights& weights, std::vector<QXPairMatch>& out) {
    scanRow(slot, slots, bits, histograms, sums, indexOf, reachable, weights, out,
            [](const uint64_t* x, const uint64_t* y) { return differingBitsPlain(x, y); });
}

}  // namespace

template <bool kPopcnt>
void QXSimilarityTable::matchNarrow(size_t slot, const QXSimilarityWeights& weights,
                                    const Bounds& bounds, std::vector<QXPairMatch>& out) const {
#ifdef QX_SIMILAR_X86
    // Without x86 code the popcnt branch is absent; havePopcnt returns false there in any case.
    if constexpr (kPopcnt) {
        scanRowPopcnt(slot, m_indexOf.size(), m_bits.data(), m_histograms.data(), m_sums.data(),
                      m_indexOf.data(), bounds.reachable.data(), weights, out);
        return;
    }
#endif
    scanRowPlain(slot, m_indexOf.size(), m_bits.data(), m_histograms.data(), m_sums.data(),
                 m_indexOf.data(), bounds.reachable.data(), weights, out);
}

void QXSimilarityTable::matchWide(size_t slot, const QXSimilarityWeights& weights,
                                  std::vector<QXPairMatch>& out) const {
    // The wide form scores every later record through similarity(), with no pruning.
    const QXImageFeatures& mine = *m_features[slot];
    for (size_t other = slot + 1; other < m_features.size(); ++other) {
        const float s = similarity(mine, *m_features[other], weights, m_kind);
        if (s >= weights.rate) out.push_back({m_indexOf[other], s});
    }
}

void QXSimilarityTable::matchRow(size_t a, const QXSimilarityWeights& weights,
                                 std::vector<QXPairMatch>& out) const {
    // An index out of range or without a slot adds nothing.
    if (a >= m_slotOf.size() || m_slotOf[a] == UINT32_MAX) return;
    const size_t slot = m_slotOf[a];
    if (!m_narrow) return matchWide(slot, weights, out);
    // The same bound for every row; cheap enough to make per row.
    Bounds bounds;
    // A negative histogram weight contributes at best 0, since h is never negative. Example:
    // weights 0.5 and 0.5 with rate 0.95: 203 equal cells give 0.5 + 0.451 = 0.951 and are
    // reachable, 202 give 0.949 and are not.
    const float bestHistogram = weights.histogram > 0 ? weights.histogram : 0.0f;
    for (int equal = 0; equal <= int(QXImageFeatures::kPatternCells); ++equal) {
        // The same float steps as similarityOf, so a pair that would pass there is never pruned
        // here.
        const float p = float(equal) / float(QXImageFeatures::kPatternCells);
        const float pw = p * weights.pattern;
        const float best = bestHistogram + pw;
        bounds.reachable[size_t(equal)] = best >= weights.rate;
    }
    // Both instantiations give the same matches; the check only picks the faster bit count.
    if (havePopcnt()) {
        matchNarrow<true>(slot, weights, bounds, out);
    } else {
        matchNarrow<false>(slot, weights, bounds, out);
    }
}

}  // namespace quenrix
