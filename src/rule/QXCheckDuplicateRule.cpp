#include "rule/QXCheckDuplicateRule.h"

#include <algorithm>
#include <vector>

#include "core/QXFileExtras.h"
#include "digest/QXDigest.h"

#include "rule/QXDuplicateFinder.h"
#include "rule/QXRuleRegistry.h"
#include "rule/QXRuleText.h"

namespace quenrix {

namespace {

const wchar_t* const kAlgorithmLabels[] = {
    L"完全一致", L"CRC32",   L"MD5",        L"ファイル名とファイルサイズ", L"SHA-1",
    L"SHA-256",  L"SHA-512", L"ファイル名", L"ファイル名（拡張子なし）",   L"ファイルサイズ",
    L"xxHash",
};
const wchar_t* const kAlgorithmDescriptions[] = {
    L"完全一致",
    L"CRC32",
    L"MD5",
    L"ファイル名とファイルサイズが一致",
    L"SHA1",
    L"SHA2-256",
    L"SHA2-512",
    L"ファイル名が一致",
    L"ファイル名が一致（拡張子なし）",
    L"ファイルサイズが一致",
    L"xxHash",
};
const wchar_t* const kTargetLabels[] = {L"重複したもの", L"重複しないもの"};

// What the rule reads of a record, at the record's sorted position. Small, as a search
// makes one for every file.
struct Item {
    QXFileInfo* record = nullptr;
    uint32_t input = 0;          // the position in the list given (as the record's inputPosition)
    bool sizeStart : 1 = false;  // the first of its size
    bool regular : 1 = false;
    bool linked : 1 = false;  // a hard link of a record sorted before it
    // The record's marks as the rule found them; until the pass reaches a set, its
    // records still carry these.
    bool decided : 1 = false;
    bool inGroup : 1 = false;
};
static_assert(sizeof(Item) == 16, "an item per file of a search");

// A record's file and its position: sorted, the hard links of one file follow the first
// of them.
struct FileId {
    uint64_t dev, ino;
    size_t k;
    bool operator<(const FileId& o) const {
        return dev != o.dev ? dev < o.dev : ino != o.ino ? ino < o.ino : k < o.k;
    }
};

// An item's file key and its position, sorted by both. The key is equal for records of
// one file (device and inode; 0 when the inode is not known); equal keys of two files are
// told apart by their records.
struct KeyAt {
    uint64_t key;
    size_t k;
    bool operator<(const KeyAt& o) const { return key != o.key ? key < o.key : k < o.k; }
};

uint64_t fileKeyOf(const platform::FileStat& st) {
    return st.ino == 0 ? 0 : (st.ino * 0x9E3779B97F4A7C15ull) ^ st.dev ^ 1;
}

// Marks as linked every item that shares its file with an earlier one of those in keys
// (the items of one size that have a file key).
void markLinks(std::vector<Item>& items, std::vector<KeyAt>& keys) {
    if (keys.size() < 2) return;
    std::sort(keys.begin(), keys.end());
    // Among the items of one key, each is compared with the earlier ones.
    for (size_t from = 0; from < keys.size();) {
        size_t to = from + 1;
        while (to < keys.size() && keys[to].key == keys[from].key) ++to;
        for (size_t b = from + 1; b < to; ++b) {
            Item& later = items[keys[b].k];
            for (size_t a = from; a < b && !later.linked; ++a)
                later.linked = sameInode(*items[keys[a].k].record, *later.record);
        }
        from = to;
    }
}

}  // namespace

QXCheckDuplicateRule::QXCheckDuplicateRule() : QXRule(ruleKind(ruletype::kDuplicate)->priority) {}

int32_t QXCheckDuplicateRule::typeId() const {
    return ruletype::kDuplicate;
}

std::wstring QXCheckDuplicateRule::kindName() const {
    return ruleKind(typeId())->kindName;
}

std::wstring QXCheckDuplicateRule::algorithmLabel(int32_t algorithm) {
    if (algorithm < 0 || algorithm >= kAlgorithmCount) return std::wstring();
    return kAlgorithmLabels[algorithm];
}

std::wstring QXCheckDuplicateRule::algorithmDescription(int32_t algorithm) {
    if (algorithm < 0 || algorithm >= kAlgorithmCount) return std::wstring();
    return kAlgorithmDescriptions[algorithm];
}

std::wstring QXCheckDuplicateRule::targetLabel(int32_t target) {
    if (target < kDuplicates || target > kUnique) return std::wstring();
    return kTargetLabels[target];
}

std::vector<std::string> QXCheckDuplicateRule::cacheTags() const {
    return cacheTagsOf(duplicateMethod(m_algorithm));
}

bool QXCheckDuplicateRule::apply(const QXFileList& files, QXRuleHost& host) {
    const size_t n = files.size();
    resetVerdicts(n);
    const bool sizeFirst = duplicateMethod(m_algorithm).sizeFirst();
    // The passes below visit the records by size, equal sizes in input order; what they
    // read of each is gathered here first, in that order. The order is found from the
    // sizes alone, read in one walk over the records in the order they lie in memory, so
    // that no second copy of the items is made to sort them.
    std::vector<Item> items(n);
    std::vector<uint32_t> order(n);
    {
        std::vector<uint64_t> sizes(n);
        for (size_t i = 0; i < n; ++i) {
            files[i]->inputPosition = uint32_t(i);
            sizes[i] = files[i]->size();
            order[i] = uint32_t(i);
        }
        stableSortByKey(order, [&](uint32_t i) { return sizes[i]; });
    }
    // A hard link of an earlier record is the same file: it takes no part, so that no file
    // is ever grouped with itself. Links share their size, so when only records of one
    // size are compared the links are looked for among them, the first in input order
    // taking part.
    std::vector<KeyAt> keys;
    uint64_t runSize = 0;
    for (size_t k = 0; k < n; ++k) {
        // The records lie scattered in this order: each is asked for ahead of its turn.
        if (k + 32 < n) __builtin_prefetch(&files[order[k + 32]]);
        if (k + 16 < n) files[order[k + 16]]->prefetch();
        QXFileInfo& r = *files[order[k]];
        const platform::FileStat& st = r.stat();
        Item& item = items[k];
        item.record = &r;
        item.input = order[k];
        item.sizeStart = k == 0 || st.size != runSize;
        runSize = st.size;
        if (sizeFirst) {
            if (item.sizeStart) {
                markLinks(items, keys);
                keys.clear();
            }
            if (const uint64_t key = fileKeyOf(st)) keys.push_back({key, k});
        }
        item.regular = st.isRegular();
        item.decided = r.hasFlag(QXFileInfo::kDecided);
        item.inGroup = r.hasFlag(QXFileInfo::kInGroup);
    }
    if (sizeFirst) markLinks(items, keys);
    std::vector<KeyAt>().swap(keys);
    std::vector<uint32_t>().swap(order);
    // The sorted position of each input position, made where a step needs it.
    std::vector<uint32_t> sortedAt;
    auto makeSortedAt = [&] {
        sortedAt.resize(n);
        for (size_t k = 0; k < n; ++k) sortedAt[items[k].input] = uint32_t(k);
    };
    if (!sizeFirst) {
        // Compared across sizes, a hard link of an earlier record in input order takes
        // no part.
        makeSortedAt();
        std::vector<FileId> ids;
        for (size_t i = 0; i < n; ++i)
            if (files[i]->stat().ino != 0)
                ids.push_back({files[i]->stat().dev, files[i]->stat().ino, i});
        std::sort(ids.begin(), ids.end());
        for (size_t j = 1; j < ids.size(); ++j) {
            if (ids[j].dev == ids[j - 1].dev && ids[j].ino == ids[j - 1].ino)
                items[sortedAt[ids[j].k]].linked = true;
        }
    }
    auto at = [&](size_t k) -> QXFileInfo& { return *items[k].record; };
    auto eligible = [&](size_t k) { return !items[k].linked && !items[k].decided; };

    QXDuplicateFinder finder(duplicateMethod(m_algorithm), host);
    // Groups of equal bytes (or digests); those by name or size are no proof of content.
    const bool byContent = m_algorithm != kName && m_algorithm != kStem && m_algorithm != kSize &&
                           m_algorithm != kNameAndSize;
    QXCacheWindow cacheWindow(finder.method(), files, host.cache());
    // What the read-ahead put on the records goes to the cache before its batch ends,
    // also when the pass is cancelled.
    struct StoreRead {
        QXDuplicateFinder& finder;
        ~StoreRead() { finder.storeRead(); }
    } storeRead{finder};
    const bool readsContents = finder.method().key == QXMatchMethod::kDigest ||
                               finder.method().key == QXMatchMethod::kExact;
    if (sizeFirst && readsContents) {
        // The sets the pass below will classify, each as it will be given: the eligible
        // records of one size from the first of them without a group mark.
        std::vector<std::vector<QXFileInfo*>> sets;
        // Where the cache is asked below: beside them, the sorted positions of their
        // members, set after set.
        const bool lookUp = host.cache() && finder.method().key == QXMatchMethod::kDigest;
        std::vector<size_t> setFrom;
        std::vector<uint32_t> setPositions;
        for (size_t k = 0; k < n;) {
            size_t end = k + 1;
            while (end < n && !items[end].sizeStart) ++end;
            size_t from = k;
            while (from < end && (!eligible(from) || items[from].inGroup)) ++from;
            size_t count = 0;
            for (size_t j = from; j < end; ++j) count += eligible(j);
            if (count >= 2) {
                sets.emplace_back();
                sets.back().reserve(count);
                setFrom.push_back(setPositions.size());
                for (size_t j = from; j < end; ++j) {
                    if (!eligible(j)) continue;
                    sets.back().push_back(&at(j));
                    if (lookUp) setPositions.push_back(uint32_t(j));
                }
            }
            k = end;
        }
        setFrom.push_back(setPositions.size());
        finder.expectRecords(n);
        if (lookUp) {
            makeSortedAt();
            // The cached digests of every regular record the sets compare, looked up in
            // the order the files were listed, folder by folder. What each sorted
            // position is asked for is marked first.
            enum : uint8_t { kAskDigest = 1, kHasDigest = 2, kAskPrefix = 4 };
            std::vector<uint8_t> ask(n, 0);
            for (size_t j : setPositions)
                if (items[j].regular) ask[j] = kAskDigest;
            std::vector<QXFileInfo*> asked;
            for (size_t i = 0; i < n; ++i)
                if (ask[sortedAt[i]] & kAskDigest) asked.push_back(files[i].get());
            // A set with a file whose digest is not cached compares the prefix hashes of
            // all its files first: those are looked up in the same pass, for every record
            // asked, and taken below for the records of such sets.
            std::vector<uint64_t> prefixHash(asked.size(), 0);
            std::vector<uint8_t> prefixHit(asked.size(), 0);
            const QXPrefixLookup prefixes{QXDuplicateFinder::kPrefixBytes,
                                          [&](size_t j, uint64_t hash) {
                                              prefixHash[j] = hash;
                                              prefixHit[j] = 1;
                                          }};
            // Looked up, and put on the records, on the finder's threads as well.
            const QXParallelFor onPool = [&](size_t count,
                                             const std::function<void(size_t)>& task) {
                finder.runOnPool(count, task);
            };
            CachedDigests(asked, finder.method().digest, host.cache(), onPool, &prefixes);
            const uint32_t made = digestComputedFlag(finder.method().digest);
            for (QXFileInfo* r : asked) {
                finder.digestAsked(*r);
                if (r->hasFlag(made)) ask[sortedAt[r->inputPosition]] |= kHasDigest;
            }
            for (size_t s = 0; s + 1 < setFrom.size(); ++s) {
                if (at(setPositions[setFrom[s]]).size() <= QXDuplicateFinder::kPrefixBytes)
                    continue;
                size_t regular = 0;
                bool missing = false;
                for (size_t m = setFrom[s]; m < setFrom[s + 1]; ++m) {
                    const uint8_t a = ask[setPositions[m]];
                    regular += (a & kAskDigest) != 0;
                    missing = missing || ((a & kAskDigest) && !(a & kHasDigest));
                }
                if (regular < 2 || !missing) continue;
                for (size_t m = setFrom[s]; m < setFrom[s + 1]; ++m) {
                    uint8_t& a = ask[setPositions[m]];
                    if (a & kAskDigest) a |= kAskPrefix;
                }
            }
            for (size_t j = 0; j < asked.size(); ++j) {
                const QXFileInfo& r = *asked[j];
                if (!(ask[sortedAt[r.inputPosition]] & kAskPrefix)) continue;
                finder.prefixAsked(r);
                if (prefixHit[j]) finder.prefixFound(r, prefixHash[j]);
            }
        }
        // The files the sets must read are read ahead of the pass, on threads of their
        // own.
        finder.readAhead(std::move(sets));
    }

    // The current set's classes: for each sorted position from setBegin its class within
    // the set (-1 for none) and its place in it; the members of class c are
    // members[classStart[c]] .. members[classStart[c + 1] - 1], in sorted order.
    std::vector<int64_t> classOf;
    std::vector<size_t> indexInClass;
    std::vector<size_t> members, classStart, next;
    std::vector<size_t> positions;
    std::vector<QXFileInfo*> records;
    std::vector<int64_t> classes;
    size_t setBegin = 0, setEnd = 0;

    // The records come in size order, scattered over memory: each is asked for ahead of
    // its turn, and so are its extras and digests once the one before them has arrived.
    auto fetchAhead = [&](size_t k) {
        if (k + 24 < n) items[k + 24].record->prefetch();
        if (k + 16 < n) {
            if (const QXFileExtras* e = items[k + 16].record->extrasIfAny()) __builtin_prefetch(e);
        }
        if (k + 8 < n) {
            if (const QXFileExtras* e = items[k + 8].record->extrasIfAny())
                if (e->digests) __builtin_prefetch(e->digests.get());
        }
    };

    int last = -1;
    for (size_t k = 0; k < n; ++k) {
        fetchAhead(k);
        QXFileInfo& r = at(k);
        if (!items[k].decided) {
            host.showFile(r);
            r.addFlags(QXFileInfo::kExamined);
            if (k >= setEnd) {
                // The first record of a new set of candidates (one size, or all of them
                // for the name methods): sort the set into classes.
                size_t end = k + 1;
                if (sizeFirst) {
                    while (end < n && !items[end].sizeStart) ++end;
                } else {
                    end = n;
                }
                setBegin = k;
                setEnd = end;
                classOf.assign(end - k, -1);
                indexInClass.assign(end - k, 0);
                // Records ahead of the first one without a group mark can only count as
                // duplicates by that mark; they join no group of this pass.
                size_t from = k;
                while (from < end && (!eligible(from) || items[from].inGroup)) ++from;
                positions.clear();
                records.clear();
                for (size_t j = from; j < end; ++j) {
                    if (!eligible(j)) continue;
                    positions.push_back(j);
                    records.push_back(&at(j));
                }
                if (records.size() >= 2) {
                    if (!finder.classify(records, classes)) return false;
                    int64_t top = -1;
                    for (int64_t c : classes) top = std::max(top, c);
                    // Counted into place, so each class keeps the sorted order.
                    classStart.assign(size_t(top + 2), 0);
                    for (int64_t c : classes)
                        if (c >= 0) ++classStart[size_t(c) + 1];
                    for (size_t c = 1; c < classStart.size(); ++c)
                        classStart[c] += classStart[c - 1];
                    members.resize(classStart.back());
                    next.assign(classStart.begin(), classStart.end() - 1);
                    for (size_t j = 0; j < positions.size(); ++j) {
                        const int64_t c = classes[j];
                        if (c < 0) continue;
                        const size_t pos = positions[j];
                        classOf[pos - setBegin] = c;
                        indexInClass[pos - setBegin] = next[size_t(c)] - classStart[size_t(c)];
                        members[next[size_t(c)]++] = pos;
                    }
                }
            }
            if (!items[k].linked) {
                bool duplicate = r.hasFlag(QXFileInfo::kInGroup);
                if (!duplicate && classOf[k - setBegin] >= 0) {
                    const size_t c = size_t(classOf[k - setBegin]);
                    const size_t first = classStart[c], count = classStart[c + 1] - first;
                    const size_t mine = indexInClass[k - setBegin];
                    if (mine + 1 < count) {
                        // r is the first member of its class without a group mark (an
                        // earlier one would have taken r into its group): r's group is r
                        // and every later member.
                        const int32_t group = host.takeGroupNumber();
                        QXFileInfo* newest = &r;
                        for (size_t j = mine; j < count; ++j) {
                            QXFileInfo& m = at(members[first + j]);
                            m.addFlags(QXFileInfo::kInGroup);
                            m.groupNumber = group;
                            if (byContent) {
                                m.addFlags(QXFileInfo::kContentGroup);
                            } else {
                                m.clearFlags(QXFileInfo::kContentGroup);
                            }
                            if (m.stat().writeNs > newest->stat().writeNs) newest = &m;
                        }
                        newest->addFlags(QXFileInfo::kNewestInGroup);
                        duplicate = true;
                    }
                }
                if (m_target == kDuplicates) {
                    setVerdict(items[k].input, duplicate);
                } else if (m_target == kUnique) {
                    setVerdict(items[k].input, !duplicate);
                }
            }
        }
        if (host.cancelled()) return false;
        const int percent = int(100 * (k + 1) / n);
        if (percent != last) {
            last = percent;
            host.report(percent);
        }
    }
    return true;
}

std::wstring QXCheckDuplicateRule::description() const {
    const std::wstring algorithm = algorithmDescription(m_algorithm);
    const std::wstring target = targetLabel(m_target);
    return L"\"" + (algorithm.empty() ? std::to_wstring(m_algorithm) : algorithm) + L"\"[" +
           (target.empty() ? std::to_wstring(m_target) : target) + L"]";
}

std::shared_ptr<QXRule> QXCheckDuplicateRule::clone() const {
    auto copy = std::make_shared<QXCheckDuplicateRule>();
    copy->m_algorithm = m_algorithm;
    copy->m_target = m_target;
    copyBaseTo(*copy);
    return copy;
}

void QXCheckDuplicateRule::writeOwnPairs(QXRulePairs& out) const {
    out.emplace_back(L"algo", std::to_wstring(m_algorithm));
    out.emplace_back(L"func", std::to_wstring(m_target));
}

void QXCheckDuplicateRule::writeOwnLines(std::wstring& out) const {
    appendLine(out, L"algo", std::to_wstring(m_algorithm));
    appendLine(out, L"func", std::to_wstring(m_target));
}

std::wstring QXCheckDuplicateRule::unknownSetting() const {
    std::wstring unknown = outsideRange(L"algo", m_algorithm, kAlgorithmCount);
    return unknown.empty() ? outsideRange(L"func", m_target, kUnique + 1) : unknown;
}

bool QXCheckDuplicateRule::readOwnPair(const std::wstring& key, const std::wstring& value) {
    if (key == L"algo") {
        m_algorithm = readInt32(value);
    } else if (key == L"func") {
        m_target = readInt32(value);
    }
    return true;
}

}  // namespace quenrix
