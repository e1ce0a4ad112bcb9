/*
 * Matches records whose contents equal a reference file given by path, using one of the duplicate
 * rule's algorithms. apply visits records in size order. The first time it reaches a candidate, it
 * classifies the reference together with every candidate in one call to QXDuplicateFinder. It then
 * marks each candidate in the reference's class. The settings are the algorithm number and the
 * path, written in both text forms.
 */
#include "rule/QXSameFileRule.h"

#include "rule/QXCheckDuplicateRule.h"
#include "rule/QXDuplicateFinder.h"
#include "rule/QXRuleRegistry.h"
#include "rule/QXRuleText.h"
#include "tovy/TovUtf8.h"

namespace quenrix {

namespace {

// Ids 0 to 8 are the duplicate rule's; 9 is its xxHash (10).
int32_t duplicateId(int32_t algorithm) {
    // Id 9 becomes the duplicate rule's xxHash id; ids 0 to 8 pass through unchanged.
    return algorithm == QXSameFileRule::kXxHash ? QXCheckDuplicateRule::kXxHash : algorithm;
}

}  // namespace

QXSameFileRule::QXSameFileRule() : QXRule(ruleKind(ruletype::kSameFile)->priority) {}

int32_t QXSameFileRule::typeId() const {
    return ruletype::kSameFile;
}

std::wstring QXSameFileRule::kindName() const {
    return ruleKind(typeId())->kindName;
}

std::wstring QXSameFileRule::algorithmLabel(int32_t algorithm) {
    // Ids outside the range give an empty string. description() then shows the bare number
    // instead.
    if (algorithm < 0 || algorithm >= kAlgorithmCount) return std::wstring();
    return QXCheckDuplicateRule::algorithmLabel(duplicateId(algorithm));
}

std::wstring QXSameFileRule::algorithmDescription(int32_t algorithm) {
    if (algorithm < 0 || algorithm >= kAlgorithmCount) return std::wstring();
    return QXCheckDuplicateRule::algorithmDescription(duplicateId(algorithm));
}

bool QXSameFileRule::apply(const QXFileList& files, QXRuleHost& host) {
    const size_t n = files.size();
    resetVerdicts(n);
    // order holds input positions sorted by size, and verdicts stay indexed by input position.
    const std::vector<size_t> order = sortedBySize(files);
    std::shared_ptr<QXFileInfo> reference =
        m_path.empty() ? nullptr : QXFileInfo::fromPath(tovy::toUtf8(m_path));
    // An empty path, or a reference that yields no record, leaves every verdict false. It returns
    // true, so it is not treated as a cancel.
    if (!reference) return true;

    QXDuplicateFinder finder(sameFileMethod(m_algorithm), host);
    const bool sizeFirst = finder.method().sizeFirst();
    // The reference itself, under any of its names, never matches: deleting the matches
    // must leave it in place.
    auto candidate = [&](const QXFileInfo& f) {
        // With a size-first method, a 999-byte file is skipped against a 1000-byte reference
        // without being read.
        return !f.hasFlag(QXFileInfo::kDecided) && !sameInode(f, *reference) &&
               (!sizeFirst || f.size() == reference->size());
    };

    // Classes of the reference and every candidate, made when the first candidate is
    // reached, so the reference is read at most once.
    bool classified = false;
    // -1 marks a record that was not a candidate.
    std::vector<int64_t> classOf(n, -1);  // by input position
    int64_t referenceClass = -1;
    auto classifyAll = [&]() {
        // The reference sits at index 0, so classes[0] is its class and classes[j + 1] belongs to
        // positions[j].
        std::vector<QXFileInfo*> records{reference.get()};
        std::vector<size_t> positions;
        for (size_t k = 0; k < n; ++k) {
            if (!candidate(*files[order[k]])) continue;
            records.push_back(files[order[k]].get());
            positions.push_back(order[k]);
        }
        std::vector<int64_t> classes;
        // A failed classify is passed up as a cancelled pass.
        if (!finder.classify(records, classes)) return false;
        referenceClass = classes[0];
        for (size_t j = 0; j < positions.size(); ++j) classOf[positions[j]] = classes[j + 1];
        return true;
    };

    int last = -1;
    for (size_t k = 0; k < n; ++k) {
        const size_t i = order[k];
        QXFileInfo& f = *files[i];
        if (!f.hasFlag(QXFileInfo::kDecided)) {
            host.showFile(f);
            if (candidate(f)) {
                // Classification happens at most once, and only when a candidate is reached. A
                // list with no candidates never reads the reference.
                if (!classified) {
                    if (!classifyAll()) return false;
                    classified = true;
                }
                // A negative reference class matches no record.
                if (referenceClass >= 0 && classOf[i] == referenceClass) setVerdict(i, true);
            }
        }
        if (host.cancelled()) return false;
        // Progress counts visited records: with three records it reports 33, 66 and 100.
        const int percent = int(100 * (k + 1) / n);
        if (percent != last) {
            last = percent;
            host.report(percent);
        }
    }
    return true;
}

std::wstring QXSameFileRule::description() const {
    const std::wstring algorithm = algorithmDescription(m_algorithm);
    // An algorithm without a description, such as 42, gives "\"42\"[path]".
    return L"\"" + (algorithm.empty() ? std::to_wstring(m_algorithm) : algorithm) + L"\"[" +
           m_path + L"]";
}

std::shared_ptr<QXRule> QXSameFileRule::clone() const {
    auto copy = std::make_shared<QXSameFileRule>();
    copy->m_algorithm = m_algorithm;
    copy->m_path = m_path;
    copyBaseTo(*copy);
    return copy;
}

void QXSameFileRule::writeOwnPairs(QXRulePairs& out) const {
    out.emplace_back(L"algo", std::to_wstring(m_algorithm));
    out.emplace_back(L"path", quotePairText(m_path));
}

void QXSameFileRule::writeOwnLines(std::wstring& out) const {
    appendLine(out, L"algo", std::to_wstring(m_algorithm));
    appendLine(out, L"path", quoteLineText(m_path));
}

std::wstring QXSameFileRule::unknownSetting() const {
    return outsideRange(L"algo", m_algorithm, kAlgorithmCount);
}

bool QXSameFileRule::readOwnPair(const std::wstring& key, const std::wstring& value) {
    if (key == L"algo") {
        // Any integer is stored, and an out-of-range value is reported through unknownSetting.
        // This method accepts every pair and ignores unknown keys.
        m_algorithm = readInt32(value);
    } else if (key == L"path") {
        m_path = value;
    }
    return true;
}

}  // namespace quenrix
