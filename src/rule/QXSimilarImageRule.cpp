/*
 * Groups similar pictures among the records of a search. apply leaves out hard links and decided
 * records, and makeFeatures builds any missing feature records in batches on a worker pool. apply
 * then scans the similarity table in batches of 64 rows and joins each kept pair, in list order,
 * under negative working labels. A second pass uses a small union-find to merge labels that share
 * a group from an earlier rule, numbers the merged classes in order of first appearance, and picks
 * one picture to keep per group by QXPictureSize. Progress runs 0–50 while features are made and
 * 50–100 through the pairs.
 */
#include "rule/QXSimilarImageRule.h"

#include <algorithm>
#include <exception>
#include <unordered_map>
#include <unordered_set>

#include "core/QXImageLoader.h"
#include "rule/QXDuplicateFinder.h"
#include "rule/QXRuleRegistry.h"
#include "rule/QXRuleText.h"

namespace quenrix {

namespace {

// Indexed by the action value, kReject (0) or kSelect (1); strictActionLabel checks the range
// before reading.
const wchar_t* const kStrictActionLabels[] = {L"拒否", L"選択"};

// Records whose features are made together on the pool before their paths are shown.
constexpr size_t kFeatureBatch = 8;
// Rows of the pair pass scanned together on the pool before they are grouped in order.
constexpr size_t kRowBatch = 64;

// Device and inode of one file on disk; two records with the same pair are hard links to one file.
struct DevIno {
    uint64_t dev, ino;
    bool operator==(const DevIno& o) const { return dev == o.dev && ino == o.ino; }
};
struct DevInoHash {
    // Inode and device are mixed into one key before hashing; pairs that collide are told apart by
    // operator==.
    size_t operator()(const DevIno& k) const { return std::hash<uint64_t>()(k.ino * 31 + k.dev); }
};

// Reports 100·done/total when it changes.
class Progress {
public:
    Progress(QXRuleHost& host, size_t total) : m_host(host), m_total(total) {}
    void at(int base, size_t done) {
        // Example: with 10 records the total is 20, so makeFeatures after 5 records reports 0 +
        // 100·5/20 = 25, and apply after its last record reports 50 + 100·10/20 = 100; repeated
        // values are not reported again.
        const int percent = base + int(100 * done / m_total);
        if (percent != m_last) {
            m_last = percent;
            m_host.report(percent);
        }
    }

private:
    QXRuleHost& m_host;
    size_t m_total;
    // Starts at -1 so the first call always reports, even 0.
    int m_last = -1;
};

// The group number of a group this rule forms: the search's next, never 0 (which the
// result list reads as no group).
int32_t takeNonZero(QXRuleHost& host) {
    int32_t number = host.takeGroupNumber();
    // A zero would read as no group, so one more number is taken.
    if (number == 0) number = host.takeGroupNumber();
    return number;
}

// A small union-find over group nodes.
class Classes {
public:
    size_t add() {
        // A new node is its own root.
        m_parent.push_back(m_parent.size());
        return m_parent.size() - 1;
    }
    size_t find(size_t x) {
        while (m_parent[x] != x) x = m_parent[x] = m_parent[m_parent[x]];
        return x;
    }
    void unite(size_t a, size_t b) {
        a = find(a);
        b = find(b);
        // The smaller index always becomes the root, so a class's root is its lowest node whatever
        // order unite is called in.
        if (a != b) m_parent[std::max(a, b)] = std::min(a, b);
    }

private:
    std::vector<size_t> m_parent;
};

}  // namespace

bool QXPictureSize::betterThan(const QXPictureSize& other) const {
    // Compared field by field with strict greater-than, so all four equal gives false and the
    // picture already chosen stays; a 1920×1080 and a 1080×1920 picture both have 2,073,600
    // pixels, so the larger file decides.
    if (pixels != other.pixels) return pixels > other.pixels;
    if (bytes != other.bytes) return bytes > other.bytes;
    if (sides != other.sides) return sides > other.sides;
    return writeNs > other.writeNs;
}

QXPictureSize pictureSizeOf(const QXFileInfo& file) {
    const int64_t w = file.imageWidth, h = file.imageHeight;
    // Width and height are multiplied as 64-bit values.
    return {w * h, file.size(), w + h, file.stat().writeNs};
}

// Priority comes from the rule kind table; pixels come from LoadAnalysisImage until setImageSource
// replaces the source.
QXSimilarImageRule::QXSimilarImageRule()
    : QXRule(ruleKind(ruletype::kSimilarImage)->priority),
      m_source([](QXFileInfo& file) { return LoadAnalysisImage(file); }) {}

int32_t QXSimilarImageRule::typeId() const {
    return ruletype::kSimilarImage;
}

std::wstring QXSimilarImageRule::kindName() const {
    return ruleKind(typeId())->kindName;
}

std::wstring QXSimilarImageRule::strictActionLabel(int32_t action) {
    // The guard keeps the index inside the two-entry label table.
    if (action < kReject || action > kSelect) return std::wstring();
    return kStrictActionLabels[action];
}

QXSimilarityWeights QXSimilarImageRule::weights() const {
    // The percentage settings become fractions, e.g. 50, 50, 95 give 0.5, 0.5, 0.95.
    return {float(m_histogramWeight) / 100.0f, float(m_patternWeight) / 100.0f,
            float(m_matchRate) / 100.0f};
}

std::vector<std::string> QXSimilarImageRule::cacheTags() const {
    // The strict histograms are looked up only for the few pairs that need them; held in
    // memory for every picture they would cost 44 KB each.
    if (m_ignoreBrightness) {
        // The median pattern is needed only when patternKind is kMedian.
        return {featuretag::kHistogram, featuretag::kPattern, featuretag::kMedianPattern};
    }
    return {featuretag::kHistogram, featuretag::kPattern};
}

bool QXSimilarImageRule::makeFeatures(const QXFileList& files, const std::vector<uint8_t>& eligible,
                                      QXRuleHost& host) {
    const size_t n = files.size();
    QXCacheServer* cache = host.cache();
    QXWorkerPool pool(QXWorkerPool::defaultThreads());
    Progress progress(host, 2 * n);
    std::vector<size_t> batch;
    size_t i = 0;
    // Each window i..end holds at most kFeatureBatch records needing work; complete or ineligible
    // records ride along without counting, so a window can span more than eight records.
    while (i < n) {
        batch.clear();
        size_t end = i;
        while (end < n && batch.size() < kFeatureBatch) {
            const QXImageFeatures* f = eligible[end] ? featuresOf(*files[end]) : nullptr;
            // A record that is missing, or ready but lacking the pattern kind now in use, is made;
            // one that exists but is not ready is left as it is.
            const bool lacking = !f || (f->ready && !patternOf(*f, patternKind()));
            if (eligible[end] && lacking) batch.push_back(end);
            ++end;
        }
        for (size_t k = i; k < end; ++k) {
            // Undecided records of the window are shown before their features are made.
            if (!files[k]->hasFlag(QXFileInfo::kDecided)) host.showFile(*files[k]);
        }
        // Each record is made by one thread alone and depends on nothing but its file,
        // so the order of the threads does not show in the results.
        std::exception_ptr failure;
        std::mutex failureLock;
        // Only the first exception is kept, under the lock; it is rethrown after run returns, once
        // no worker still uses these locals.
        pool.run(batch.size(), [&](size_t j) {
            try {
                makeImageFeatures(*files[batch[j]], cache, m_source, patternKind());
            } catch (...) {
                std::lock_guard<std::mutex> l(failureLock);
                if (!failure) failure = std::current_exception();
            }
        });
        if (failure) std::rethrow_exception(failure);
        // With base 0 and a total of 2n, this stage ends at 50.
        for (size_t k = i; k < end; ++k) progress.at(0, k + 1);
        // Cancellation is checked once per window, so a started batch always finishes.
        if (host.cancelled()) return false;
        i = end;
    }
    return true;
}

bool QXSimilarImageRule::apply(const QXFileList& files, QXRuleHost& host) {
    const size_t n = files.size();
    // Verdicts are sized to the list even when it is empty.
    resetVerdicts(n);
    if (n == 0) return true;
    const QXSimilarityWeights w = weights();
    auto clearUncertain = [&] {
        // kSimilarWork2 is working state of this pass only; this is called on cancel and at the
        // end.
        for (const auto& f : files) f->clearFlags(QXFileInfo::kSimilarWork2);
    };

    // Undecided records take part, except a hard link of an earlier record: one file is
    // never grouped with itself.
    std::vector<uint8_t> eligible(n, 0);
    {
        std::unordered_set<DevIno, DevInoHash> seen;
        for (size_t i = 0; i < n; ++i) {
            const platform::FileStat& st = files[i]->stat();
            // An inode of 0 is never counted as a link. insert also runs for decided records, so a
            // link to a decided earlier record is left out too.
            const bool linked = st.ino != 0 && !seen.insert({st.dev, st.ino}).second;
            eligible[i] = !linked && !files[i]->hasFlag(QXFileInfo::kDecided);
        }
    }
    // Groups that earlier rules of this search formed.
    std::vector<uint8_t> earlier(n, 0);
    for (size_t i = 0; i < n; ++i) {
        // Either the group flag or a group number counts as an earlier group.
        earlier[i] = files[i]->hasFlag(QXFileInfo::kInGroup) || files[i]->groupNumber != 0;
    }

    // makeFeatures returns false only on cancellation.
    if (!makeFeatures(files, eligible, host)) return false;

    std::vector<const QXImageFeatures*> features(n, nullptr);
    for (size_t i = 0; i < n; ++i) {
        if (!eligible[i]) continue;
        const QXImageFeatures* f = featuresOf(*files[i]);
        // Only eligible, ready features enter the table; the other slots stay null.
        if (f && f->ready) features[i] = f;
    }
    const QXSimilarityTable table(features, patternKind());

    // Working groups: 0 = none, new ones -1, -2, ...; the members of each are kept so that
    // joining two groups touches only the joining side.
    std::vector<int32_t> label(n, 0);
    // Slot 0 is a placeholder so that label -k indexes members[k]; the first fresh label is -1.
    std::vector<std::vector<uint32_t>> members(1);
    auto give = [&](size_t record, int32_t l) {
        label[record] = l;
        members[size_t(-l)].push_back(uint32_t(record));
    };
    auto dimensions = [&](QXFileInfo& f) -> QXPictureSize {
        // The image size is loaded only on first need, and only for pictures that are grouped.
        if (!f.hasFlag(QXFileInfo::kImageSize)) EnsureImageSize(f);
        return pictureSizeOf(f);
    };

    QXWorkerPool pool(QXWorkerPool::defaultThreads());
    Progress progress(host, 2 * n);
    progress.at(0, n);
    // The buffers are reused for every batch: row r holds the matches of record start + r, and
    // each worker writes only its own row.
    std::vector<std::vector<QXPairMatch>> rows(kRowBatch);
    for (size_t start = 0; start < n; start += kRowBatch) {
        const size_t end = std::min(n, start + kRowBatch);
        std::exception_ptr failure;
        std::mutex failureLock;
        // Every row depends on the features alone; the groups are joined below, in order.
        pool.run(end - start, [&](size_t r) {
            rows[r].clear();
            try {
                table.matchRow(start + r, w, rows[r]);
            } catch (...) {
                std::lock_guard<std::mutex> l(failureLock);
                if (!failure) failure = std::current_exception();
            }
        });
        if (failure) std::rethrow_exception(failure);

        for (size_t a = start; a < end; ++a) {
            QXFileInfo& fa = *files[a];
            // Decided records are neither compared nor grouped.
            if (!fa.hasFlag(QXFileInfo::kDecided)) {
                size_t lastMatch = a;
                for (const QXPairMatch& match : rows[a - start]) {
                    const size_t b = match.index;
                    QXFileInfo& fb = *files[b];
                    // Only pairs below kGrade2 (0.99) take the strict test; the strict histograms
                    // are made on demand rather than cached for every picture.
                    if (m_strict && match.similarity < kGrade2) {
                        const bool passed = makeStrictHistograms(fa, host.cache(), m_source) &&
                                            makeStrictHistograms(fb, host.cache(), m_source) &&
                                            strictMatch(*featuresOf(fa), *featuresOf(fb));
                        if (passed) {
                            // A confirmed pair lifts an uncertain mark that an earlier failed pair
                            // may have set.
                            fa.clearFlags(QXFileInfo::kSimilarWork2);
                            fb.clearFlags(QXFileInfo::kSimilarWork2);
                        } else if (m_strictAction == kReject) {
                            // A rejected pair is neither grouped nor flagged, and lastMatch stays
                            // where it was.
                            continue;
                        } else {
                            // A picture already in a similar group through a kept pair gets no
                            // uncertain mark.
                            if (!fa.hasFlag(QXFileInfo::kSimilarWork1))
                                fa.addFlags(QXFileInfo::kSimilarWork2);
                            if (!fb.hasFlag(QXFileInfo::kSimilarWork1))
                                fb.addFlags(QXFileInfo::kSimilarWork2);
                        }
                    }
                    const int32_t la = label[a], lb = label[b];
                    // A's label spreads to B, or B's to A; two unlabelled records get a fresh
                    // label together; two different labels merge; an equal label needs nothing.
                    if (la != 0 && lb == 0) {
                        give(b, la);
                    } else if (la == 0 && lb != 0) {
                        give(a, lb);
                    } else if (la == 0 && lb == 0) {
                        // Example: with members holding slots 0, 1 and 2, the fresh label is -3
                        // and slot 3 is appended.
                        const int32_t fresh = -int32_t(members.size());
                        members.emplace_back();
                        give(a, fresh);
                        give(b, fresh);
                    } else if (la != lb) {
                        // B's whole group joins A's.
                        auto& from = members[size_t(-lb)];
                        auto& to = members[size_t(-la)];
                        for (uint32_t m : from) label[m] = la;
                        to.insert(to.end(), from.begin(), from.end());
                        // The swap frees B's storage; its label is never given again, since every
                        // member was relabelled.
                        std::vector<uint32_t>().swap(from);
                    }
                    fa.addFlags(QXFileInfo::kSimilarWork1);
                    fb.addFlags(QXFileInfo::kSimilarWork1);
                    lastMatch = b;
                }
                // lastMatch moves past a only when a pair was kept.
                if (lastMatch > a) {
                    // The picture to keep among A and its group up to A's last match.
                    const int32_t group = label[a];
                    QXFileInfo* choice = &fa;
                    QXPictureSize choiceSize = dimensions(fa);
                    // This interim marking covers only the stretch up to the last match; the pass
                    // after the loop recomputes it over whole groups.
                    for (size_t j = a; j <= lastMatch; ++j) {
                        if (label[j] != group) continue;
                        QXFileInfo& m = *files[j];
                        if (m.hasFlag(QXFileInfo::kSimilarWork2)) {
                            // Uncertain pictures carry the keep mark themselves, so they are not
                            // ticked.
                            m.addFlags(QXFileInfo::kNewestInGroup);
                            continue;
                        }
                        m.clearFlags(QXFileInfo::kNewestInGroup);
                        if (j == a) continue;
                        const QXPictureSize size = dimensions(m);
                        if (size.betterThan(choiceSize)) {
                            choice = &m;
                            choiceSize = size;
                        }
                    }
                    choice->addFlags(QXFileInfo::kNewestInGroup);
                } else if (label[a] == 0 && !earlier[a]) {
                    // A picture without a partner loses its matched mark unless it belongs to an
                    // earlier group.
                    fa.clearFlags(QXFileInfo::kMatched);
                }
                // A's strict histograms are no longer needed once its row is done; B's stay until
                // its own row.
                if (QXImageFeatures* f = featuresOf(fa)) f->releaseStrict();
            }
            if (host.cancelled()) {
                // The uncertain mark is cleared before leaving, so it never outlives the pass.
                clearUncertain();
                return false;
            }
            progress.at(50, a + 1);
        }
    }

    // Numbers in order of first appearance. A group that a member brings from an earlier
    // rule of this search is merged into the new one, so it never loses its picture to
    // keep to another group.
    Classes classes;
    // SIZE_MAX means the label has no node yet; nodes are made lazily.
    std::vector<size_t> nodeOfLabel(members.size(), SIZE_MAX);
    std::unordered_map<int32_t, size_t> nodeOfEarlier;
    auto labelNode = [&](int32_t l) {
        size_t& node = nodeOfLabel[size_t(-l)];
        if (node == SIZE_MAX) node = classes.add();
        return node;
    };
    auto earlierNode = [&](int32_t number) {
        auto it = nodeOfEarlier.find(number);
        if (it != nodeOfEarlier.end()) return it->second;
        const size_t node = classes.add();
        nodeOfEarlier.emplace(number, node);
        return node;
    };
    for (size_t i = 0; i < n; ++i) {
        if (label[i] == 0) continue;
        const size_t node = labelNode(label[i]);
        // Example: records 3 and 7 under labels -1 and -2, both from earlier group 12, are each
        // united with group 12's node, so they form one class and get one number.
        if (earlier[i]) classes.unite(node, earlierNode(files[i]->groupNumber));
    }
    std::vector<uint8_t> formed;  // per root: holds a group of this rule
    for (size_t i = 0; i < n; ++i) {
        if (label[i] == 0) continue;
        const size_t root = classes.find(labelNode(label[i]));
        // formed grows to cover the largest root seen.
        if (formed.size() <= root) formed.resize(root + 1, 0);
        formed[root] = 1;
    }
    std::vector<int32_t> numberOf;
    for (size_t i = 0; i < n; ++i) {
        size_t node;
        if (label[i] != 0) {
            node = labelNode(label[i]);
        } else if (earlier[i] && nodeOfEarlier.count(files[i]->groupNumber)) {
            node = nodeOfEarlier[files[i]->groupNumber];
        } else {
            continue;
        }
        const size_t root = classes.find(node);
        if (root >= formed.size() || !formed[root]) continue;
        if (numberOf.size() <= root) numberOf.resize(root + 1, 0);
        // A 0 in numberOf means no number has been taken yet; takeNonZero keeps real numbers
        // distinct from that.
        if (numberOf[root] == 0) numberOf[root] = takeNonZero(host);
        files[i]->groupNumber = numberOf[root];
        files[i]->clearFlags(QXFileInfo::kContentGroup);
        // A verdict is set only for records this rule grouped.
        if (label[i] != 0) setVerdict(i, true);
    }
    // Each group keeps exactly one picture, the best of its members (the first in list
    // order among equals), whatever order its pairs were found in; a picture left
    // uncertain by a failed strict test keeps its own mark besides.
    std::unordered_map<int32_t, std::pair<QXFileInfo*, QXPictureSize>> best;
    for (size_t i = 0; i < n; ++i) {
        QXFileInfo& f = *files[i];
        // Only records labelled here compete; uncertain ones and those without a number are
        // skipped.
        if (label[i] == 0 || f.groupNumber == 0 || f.hasFlag(QXFileInfo::kSimilarWork2)) continue;
        f.clearFlags(QXFileInfo::kNewestInGroup);
        const QXPictureSize size = dimensions(f);
        auto [it, fresh] = best.try_emplace(f.groupNumber, &f, size);
        // Strict betterThan keeps the first record in list order among equals.
        if (!fresh && size.betterThan(it->second.second)) it->second = {&f, size};
    }
    for (auto& entry : best) entry.second.first->addFlags(QXFileInfo::kNewestInGroup);
    clearUncertain();
    return true;
}

// Built from the two weights, the match rate and the brightness setting; the strict settings do
// not appear.
std::wstring QXSimilarImageRule::description() const {
    return L"類似画像：ヒストグラムウェイト:" + std::to_wstring(m_histogramWeight) +
           L", パターンマッチウェイト:" + std::to_wstring(m_patternWeight) + L", 一致率:" +
           std::to_wstring(m_matchRate) + (m_ignoreBrightness ? L", 明るさの違いを無視" : L"");
}

std::shared_ptr<QXRule> QXSimilarImageRule::clone() const {
    // Copies every setting and the image source; copyBaseTo copies the base rule's fields.
    auto copy = std::make_shared<QXSimilarImageRule>();
    copy->m_histogramWeight = m_histogramWeight;
    copy->m_patternWeight = m_patternWeight;
    copy->m_matchRate = m_matchRate;
    copy->m_strict = m_strict;
    copy->m_strictAction = m_strictAction;
    copy->m_ignoreBrightness = m_ignoreBrightness;
    copy->m_source = m_source;
    copyBaseTo(*copy);
    return copy;
}

void QXSimilarImageRule::writeOwnPairs(QXRulePairs& out) const {
    // The same six keys, in the same order as writeOwnLines, with booleans as "1"/"0" as
    // readOwnPair expects.
    out.emplace_back(L"histWeight", std::to_wstring(m_histogramWeight));
    out.emplace_back(L"patternWeight", std::to_wstring(m_patternWeight));
    out.emplace_back(L"matchRate", std::to_wstring(m_matchRate));
    out.emplace_back(L"strict", m_strict ? L"1" : L"0");
    out.emplace_back(L"strictAction", std::to_wstring(m_strictAction));
    out.emplace_back(L"ignoreBrightness", m_ignoreBrightness ? L"1" : L"0");
}

void QXSimilarImageRule::writeOwnLines(std::wstring& out) const {
    appendLine(out, L"histWeight", std::to_wstring(m_histogramWeight));
    appendLine(out, L"patternWeight", std::to_wstring(m_patternWeight));
    appendLine(out, L"matchRate", std::to_wstring(m_matchRate));
    appendLine(out, L"strict", m_strict ? L"1" : L"0");
    appendLine(out, L"strictAction", std::to_wstring(m_strictAction));
    appendLine(out, L"ignoreBrightness", m_ignoreBrightness ? L"1" : L"0");
}

bool QXSimilarImageRule::readOwnPair(const std::wstring& key, const std::wstring& value) {
    // Unknown keys are ignored and still reported as accepted; a boolean is on only when its value
    // reads exactly 1.
    if (key == L"histWeight") {
        m_histogramWeight = readInt32(value);
    } else if (key == L"patternWeight") {
        m_patternWeight = readInt32(value);
    } else if (key == L"matchRate") {
        m_matchRate = readInt32(value);
    } else if (key == L"strict") {
        m_strict = readInt32(value) == 1;
    } else if (key == L"strictAction") {
        m_strictAction = readInt32(value);
    } else if (key == L"ignoreBrightness") {
        m_ignoreBrightness = readInt32(value) == 1;
    }
    return true;
}

}  // namespace quenrix
