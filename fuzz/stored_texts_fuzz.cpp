// Feeds arbitrary bytes to the readers of the texts the cache store keeps for a file: the
// picture feature texts (decodeFeatureText) and the digest texts, which a search puts on
// the file's digest record (QXDigestRecord; an import puts any text there). None may
// crash or hang, and both must keep their promises:
// - a feature text accepted (up to its first character outside the alphabet) is the text
//   its values encode to, so every stored text has one reading;
// - a digest record gives back every text exactly as it was set, the comparison text
//   follows its kind or keeps its own text, and two texts are equal exactly when their
//   keys are.
//
// Input: the first byte's low bits choose the count of feature values (that of the
// histogram, the pattern, the strict histograms, or a small one), and the whole input is
// one feature text; then it is read as steps on one digest record, each a byte (the
// operation and the kind), a length byte and that many bytes of text.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "digest/QXDigest.h"
#include "rule/QXSimilarImage.h"
#include "tovy/TovUtf8.h"

namespace {

using quenrix::QXDigestKind;
using quenrix::QXDigestRecord;

void fail(const char* what) {
    std::fprintf(stderr, "stored_texts_fuzz: %s\n", what);
    std::abort();
}

bool inAlphabet(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '/';
}

void checkFeatureText(std::string_view text, size_t count) {
    std::vector<int32_t> values(count);
    if (!quenrix::decodeFeatureText(text, values.data(), count)) return;
    size_t prefix = 0;
    while (prefix < text.size() && inAlphabet(text[prefix])) ++prefix;
    const std::string again = quenrix::encodeFeatureText(values.data(), count);
    if (again != text.substr(0, prefix)) fail("a feature text the encoder does not write");
    std::vector<int32_t> reread(count);
    if (!quenrix::decodeFeatureText(again, reread.data(), count) || reread != values)
        fail("feature values do not read back");
}

constexpr size_t kKinds = 6;

std::wstring bytesAsText(std::string_view bytes) {
    std::wstring text;
    for (char c : bytes) text.push_back(wchar_t(uint8_t(c)));
    return text;
}

void checkRecord(std::string_view steps) {
    QXDigestRecord record;
    std::wstring texts[kKinds];
    std::optional<size_t> follows;  // the kind the comparison follows, or its own text
    std::wstring own;
    size_t at = 0;
    while (at + 2 <= steps.size()) {
        const uint8_t op = uint8_t(steps[at]);
        const size_t length = uint8_t(steps[at + 1]);
        at += 2;
        const std::string_view bytes = steps.substr(at, length);
        at += bytes.size();
        const size_t kind = (op >> 2) % kKinds;
        const auto k = QXDigestKind(kind);
        // Replacing the text a comparison follows leaves the comparison its old text.
        const auto keepComparison = [&] {
            if (follows == kind) {
                own = texts[kind];
                follows.reset();
            }
        };
        switch (op & 3) {
            case 0:
                keepComparison();
                record.setAscii(k, bytes);
                texts[kind] = bytesAsText(bytes);
                break;
            case 1: {
                keepComparison();
                const std::wstring text = tovy::fromUtf8(bytes);
                record.setText(k, text);
                texts[kind] = text;
                break;
            }
            case 2:
                record.compareBy(k);
                follows = kind;
                own.clear();
                break;
            default: {
                const std::wstring text = tovy::fromUtf8(bytes);
                record.setComparison(text);
                follows.reset();
                own = text;
                break;
            }
        }
        for (size_t a = 0; a < kKinds; ++a) {
            if (record.text(QXDigestKind(a)) != texts[a]) fail("a digest text changed");
            if (record.empty(QXDigestKind(a)) != texts[a].empty()) fail("empty() is wrong");
            for (size_t b = 0; b < a; ++b) {
                const bool sameKey = record.key(QXDigestKind(a)) == record.key(QXDigestKind(b));
                if (sameKey != (texts[a] == texts[b])) fail("keys and texts disagree");
            }
        }
        if (record.comparison() != (follows ? texts[*follows] : own))
            fail("the comparison text changed");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    if (size == 0) return 0;
    static const size_t kCounts[] = {quenrix::QXImageFeatures::kHistogramBins,
                                     quenrix::QXImageFeatures::kPatternCells,
                                     quenrix::QXImageFeatures::kStrictValues, 1};
    const size_t count = kCounts[data[0] & 3] + ((data[0] & 3) == 3 ? (data[0] >> 2) % 4 : 0);
    checkFeatureText(input.substr(1), count);
    checkRecord(input.substr(1));
    return 0;
}
