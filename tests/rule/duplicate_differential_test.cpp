// The duplicate and same-file rules against a direct implementation: the scan over the
// records sorted by size that compares each undecided record with every later one, with
// the same safety rules (hard links take no part, unreadable and non-regular files equal
// nothing, an empty stem equals nothing, group numbers from the host). Many random sets
// of real files, every algorithm and both targets; verdicts, marks, group numbers, the
// file line and the progress must agree.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "core/QXFileExtras.h"
#include "digest/QXCacheServer.h"
#include "digest/QXDigest.h"
#include "platform/Text.h"
#include "rule/QXCheckDuplicateRule.h"
#include "rule/QXDuplicateFinder.h"
#include "rule/QXSameFileRule.h"
#include "support/TempDir.h"
#include "tovy/TovUtf8.h"

namespace quenrix {
namespace {

// Never cancels, and records every shown path and progress report so the two implementations'
// calls can be compared. store stays null unless a test attaches a cache.
class TraceHost : public QXRuleHost {
public:
    bool cancelled() const override { return false; }
    void showFile(const QXFileInfo& f) override { shown.push_back(f.nativePath()); }
    void report(int p) override { reports.push_back(p); }
    QXCacheServer* cache() const override { return store; }
    std::vector<std::string> shown;
    std::vector<int> reports;
    QXCacheServer* store = nullptr;
};

// Only these flags are compared between the two sides; any other flag either side sets is ignored.
constexpr uint32_t kMarks = QXFileInfo::kInGroup | QXFileInfo::kNewestInGroup |
                            QXFileInfo::kExamined | QXFileInfo::kDecided;

std::wstring lowerName(const QXFileInfo& f) {
    return platform::toLower(f.fileName());
}

// The stem is the lower-cased name up to its last dot. "x.tar.gz" gives "x.tar", ".bashrc" gives
// an empty stem, and "noext" stays whole.
std::wstring lowerStem(const QXFileInfo& f) {
    std::wstring name = lowerName(f);
    size_t dot = name.rfind(L'.');
    return dot == std::wstring::npos ? name : name.substr(0, dot);
}

// Non-regular files never match. An empty digest text counts as no match, so two files without
// digests are never equal.
bool digestEqual(QXFileInfo& a, QXFileInfo& b, QXDigestKind kind) {
    if (!a.stat().isRegular() || !b.stat().isRegular()) return false;
    if (!EnsureDigest(a, kind, nullptr) || !EnsureDigest(b, kind, nullptr)) return false;
    const std::wstring ta = DigestText(a, kind);
    const std::wstring tb = DigestText(b, kind);
    return !ta.empty() && ta == tb;
}

// Equality of two records under a duplicate-rule algorithm id.
bool equalBy(int32_t algorithm, QXFileInfo& a, QXFileInfo& b) {
    // The ids are 0 full contents, 1 CRC32, 2 MD5, 3 size and name, 4 SHA-1, 5 SHA-256, 6 SHA-512,
    // 7 name, 8 stem, 9 size and 10 XXH64. Names compare lower-cased, and any other id matches
    // nothing.
    switch (algorithm) {
        case 0:
            return a.stat().isRegular() && b.stat().isRegular() && CompareFileContents(a, b);
        case 1:
            return digestEqual(a, b, QXDigestKind::kCrc32);
        case 2:
            return digestEqual(a, b, QXDigestKind::kMd5);
        case 3:
            return a.size() == b.size() && lowerName(a) == lowerName(b);
        case 4:
            return digestEqual(a, b, QXDigestKind::kSha1);
        case 5:
            return digestEqual(a, b, QXDigestKind::kSha256);
        case 6:
            return digestEqual(a, b, QXDigestKind::kSha512);
        case 7:
            return lowerName(a) == lowerName(b);
        case 8:
            return !lowerStem(a).empty() && lowerStem(a) == lowerStem(b);
        case 9:
            return a.size() == b.size();
        case 10:
            return digestEqual(a, b, QXDigestKind::kXxh64);
    }
    return false;
}

// Indices ordered by size, with ties kept in list order, so sizes 5, 2, 5 give 1, 0, 2.
std::vector<size_t> stableBySize(const QXFileList& files) {
    std::vector<size_t> order(files.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return files[a]->size() < files[b]->size(); });
    return order;
}

// Inode 0 never counts, so records without an identity are never taken for links of each other.
bool sameNode(const QXFileInfo& a, const QXFileInfo& b) {
    return a.stat().ino != 0 && a.stat().dev == b.stat().dev && a.stat().ino == b.stat().ino;
}

// The duplicate rule as a pairwise scan.
std::vector<bool> slowDuplicates(const QXFileList& files, int32_t algorithm, int32_t target,
                                 TraceHost& host) {
    const size_t n = files.size();
    std::vector<bool> verdicts(n, false);
    // inputPosition is the record's index in the list, so it can be compared with the value the
    // rule leaves.
    for (size_t i = 0; i < n; ++i) files[i]->inputPosition = i;
    const std::vector<size_t> order = stableBySize(files);
    // A position is linked when its node already appeared earlier in size order, so only the first
    // of a hard-linked set takes part. If positions 2 and 5 share an inode, 5 is linked.
    std::vector<bool> linked(n, false);
    for (size_t k = 0; k < n; ++k)
        for (size_t e = 0; e < k; ++e)
            if (sameNode(*files[order[e]], *files[order[k]])) linked[k] = true;
    // For all ids but name and stem, equal records have equal sizes, so the inner scan stops at
    // the first larger record.
    const bool sizeFirst = algorithm != 7 && algorithm != 8;
    int last = -1;
    for (size_t k = 0; k < n; ++k) {
        QXFileInfo& r = *files[order[k]];
        // Records decided by an earlier rule are neither shown nor given a verdict, but they still
        // count toward progress.
        if (!r.hasFlag(QXFileInfo::kDecided)) {
            host.showFile(r);
            r.addFlags(QXFileInfo::kExamined);
            if (!linked[k]) {
                // A record grouped earlier, by a previous rule or by an earlier record here, is a
                // duplicate without a new search.
                bool duplicate = r.hasFlag(QXFileInfo::kInGroup);
                if (!duplicate) {
                    // takeGroupNumber is called below only when a match was found, so a search
                    // without matches leaves the host's count as it was.
                    const int32_t group = host.nextGroupNumber();
                    size_t lastMatch = 0;
                    for (size_t j = k + 1; j < n; ++j) {
                        QXFileInfo& s = *files[order[j]];
                        if (s.hasFlag(QXFileInfo::kDecided) || linked[j]) continue;
                        if (sizeFirst && s.size() > r.size()) break;
                        if (equalBy(algorithm, r, s)) {
                            r.addFlags(QXFileInfo::kInGroup);
                            s.addFlags(QXFileInfo::kInGroup);
                            r.groupNumber = group;
                            s.groupNumber = group;
                            lastMatch = j;
                        }
                    }
                    // lastMatch stays 0 when nothing matched; a real match can never sit at 0
                    // because j starts above k.
                    if (lastMatch) {
                        // The newest member has the greatest write time among r and the later
                        // records with its group number. On equal times the earlier one in size
                        // order keeps the mark, because only a strictly newer record replaces the
                        // choice.
                        QXFileInfo* choice = &r;
                        for (size_t j = k + 1; j <= lastMatch; ++j) {
                            QXFileInfo& s = *files[order[j]];
                            if (s.hasFlag(QXFileInfo::kInGroup) &&
                                s.groupNumber == choice->groupNumber &&
                                s.stat().writeNs > choice->stat().writeNs)
                                choice = &s;
                        }
                        choice->addFlags(QXFileInfo::kNewestInGroup);
                        host.takeGroupNumber();
                        duplicate = true;
                    }
                }
                // Target 0 marks duplicates and target 1 marks the rest. Linked and decided
                // records stay false either way.
                if (target == 0) verdicts[order[k]] = duplicate;
                if (target == 1) verdicts[order[k]] = !duplicate;
            }
        }
        // Progress is the whole percentage of records passed and is reported only when it changes,
        // so n = 3 reports 33, 66 and 100.
        int percent = int(100 * (k + 1) / n);
        if (percent != last) host.report(last = percent);
    }
    return verdicts;
}

// The same-file rule as a scan comparing each record with the reference.
std::vector<bool> slowSameFile(const QXFileList& files, int32_t algorithm, const std::string& path,
                               TraceHost& host) {
    const size_t n = files.size();
    std::vector<bool> verdicts(n, false);
    // A reference that cannot be read leaves every verdict false, with nothing shown or reported.
    auto reference = QXFileInfo::fromPath(path);
    if (!reference) return verdicts;
    // Same-file id 9 is compared as duplicate id 10, the XXH64 digest; every other id keeps its
    // meaning.
    const int32_t id = algorithm == 9 ? 10 : algorithm;
    const std::vector<size_t> order = stableBySize(files);
    int last = -1;
    for (size_t k = 0; k < n; ++k) {
        QXFileInfo& f = *files[order[k]];
        if (!f.hasFlag(QXFileInfo::kDecided)) {
            host.showFile(f);
            // Except for name and stem, only records of the reference's size are compared. A
            // record on the reference's own inode never matches.
            const bool sizeOk = id == 7 || id == 8 || f.size() == reference->size();
            if (sizeOk && !sameNode(f, *reference) && equalBy(id, *reference, f))
                verdicts[order[k]] = true;
        }
        int percent = int(100 * (k + 1) / n);
        if (percent != last) host.report(last = percent);
    }
    return verdicts;
}

// One random set of files on disk.
struct Fixture {
    test::TempDir dir;
    std::vector<std::string> paths;
    std::vector<uint32_t> presetFlags;
    // Whether the record starts in a group, as if an earlier rule had grouped it.
    std::vector<bool> presetGroup;
    std::vector<std::string> vanish;   // removed after the records were made
    std::vector<std::string> rewrite;  // rewritten (new size) after the records were made
    std::string outsideCopy;           // a file outside the list

    explicit Fixture(std::mt19937& rng) {
        const char* names[] = {"a.txt",     "A.TXT",     "b.txt", ".bashrc",  ".profile",
                               "photo.JPG", "PHOTO.png", "noext", "x.tar.gz", "X.tar.bz2"};
        const std::string big(6000, 'q');
        const std::string huge(4500, 'r');
        // The large ones: the same first 4 KiB and the same size, or the same size and
        // different first 4 KiB; beyond 8 KiB also the same start and end with another
        // middle, and the same start with another end.
        const std::string contents[] = {"",
                                        "aaaa",
                                        "aaab",
                                        "bbbb",
                                        "hello world",
                                        big,
                                        big + "1",
                                        big + "2",
                                        "Z" + big + "1",
                                        "Y" + big + "2",
                                        huge + huge + "1",
                                        huge + huge + "2",
                                        huge + "m" + huge.substr(1) + "1"};
        constexpr size_t kContents = std::size(contents);
        auto pick = [&](size_t n) { return size_t(rng() % n); };
        // Makes 2 to 13 attempts across folders d0 to d3 with names drawn from the list. r below
        // 8, with an earlier path present, makes a hard link; below 11 a fifo; otherwise a regular
        // file with one of the contents and a write time of 1000, 2000 or 3000 s.
        const int count = 2 + int(rng() % 12);
        for (int i = 0; i < count; ++i) {
            const std::string rel =
                "d" + std::to_string(i % 4) + "/" + std::to_string(i) + "/" + names[pick(10)];
            const int r = int(rng() % 100);
            if (r < 8 && !paths.empty()) {
                // A hard link of an earlier file.
                const std::string full = dir / rel;
                dir.createDir("d" + std::to_string(i % 4) + "/" + std::to_string(i));
                // A failed link or mkfifo skips the attempt before any flags are pushed, so paths
                // and presetFlags stay the same length.
                if (::link(paths[pick(paths.size())].c_str(), full.c_str()) != 0) continue;
                paths.push_back(full);
            } else if (r < 11) {
                // Each fifo gets its own folder d<i>, so the fixed name fifo.txt never collides.
                const std::string full = dir.createDir("d" + std::to_string(i)) + "/fifo.txt";
                if (::mkfifo(full.c_str(), 0600) != 0) continue;
                paths.push_back(full);
            } else {
                paths.push_back(
                    dir.createFile(rel, contents[pick(kContents)], 1000 + 1000 * pick(3)));
            }
            // f below 12 marks the record decided and 12 to 19 grouped. From 85 to 89 the file is
            // rewritten later, and from 90 up it is removed later.
            const int f = int(rng() % 100);
            presetFlags.push_back(f < 12 ? QXFileInfo::kDecided : 0);
            presetGroup.push_back(f >= 12 && f < 20);
            if (f >= 90) vanish.push_back(paths.back());
            if (f >= 85 && f < 90) rewrite.push_back(paths.back());
        }
        outsideCopy = dir.createFile("outside/" + std::string(names[pick(10)]),
                                     contents[pick(kContents)], 5000);
    }

    // Records of every path, with the preset marks; earlier group marks take their
    // numbers from the host as an earlier rule would have.
    QXFileList records(QXRuleHost& host) const {
        // Paths whose record cannot be made are dropped. The preset marks still line up because
        // they are indexed by path, not by list position.
        QXFileList list;
        for (size_t i = 0; i < paths.size(); ++i) {
            auto rec = QXFileInfo::fromPath(paths[i]);
            if (!rec) continue;
            rec->setFlags(presetFlags[i]);
            if (presetGroup[i]) {
                rec->addFlags(QXFileInfo::kInGroup);
                rec->groupNumber = host.takeGroupNumber();
            }
            list.push_back(rec);
        }
        return list;
    }

    // Runs after records are made, so the records hold stats the disk no longer matches. A path on
    // both lists is only removed. Each rewrite appends one byte, and only to regular files, since
    // opening a fifo for writing would block without a reader.
    void disturb() const {
        for (const auto& p : vanish) ::unlink(p.c_str());
        for (const auto& p : rewrite) {
            if (std::find(vanish.begin(), vanish.end(), p) != vanish.end()) continue;
            struct stat st;
            if (::lstat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
            int fd = ::open(p.c_str(), O_WRONLY | O_APPEND);
            if (fd >= 0) {
                (void)!::write(fd, "+", 1);
                ::close(fd);
            }
        }
    }
};

// Both lists come from one fixture in the same order, so records are compared index by index on
// marks, group numbers and input positions.
void expectSameRecords(const QXFileList& slow, const QXFileList& fast, const std::string& what) {
    ASSERT_EQ(slow.size(), fast.size()) << what;
    for (size_t i = 0; i < slow.size(); ++i) {
        EXPECT_EQ(slow[i]->flags() & kMarks, fast[i]->flags() & kMarks)
            << what << " " << slow[i]->nativePath();
        EXPECT_EQ(slow[i]->groupNumber, fast[i]->groupNumber)
            << what << " " << slow[i]->nativePath();
        EXPECT_EQ(slow[i]->inputPosition, fast[i]->inputPosition) << what;
    }
}

// For each algorithm a second rule, with a random algorithm and the opposite target, runs on the
// marks the first left. That exercises records already decided, grouped and examined by a prior
// rule.
TEST(DuplicateDifferential, RandomSetsAgreeWithThePairwiseScan) {
    std::mt19937 rng(20240305);
    for (int round = 0; round < 30; ++round) {
        Fixture fx(rng);
        for (int32_t algorithm = 0; algorithm < QXCheckDuplicateRule::kAlgorithmCount;
             ++algorithm) {
            const int32_t target = int32_t(rng() % 2);
            const int32_t second = int32_t(rng() % QXCheckDuplicateRule::kAlgorithmCount);
            TraceHost slowHost, fastHost;
            QXFileList slow = fx.records(slowHost);
            QXFileList fast = fx.records(fastHost);
            // disturb runs once per algorithm, after the records are made. Each later iteration's
            // fresh records see the earlier changes as current, and the new disturb makes them
            // stale again.
            fx.disturb();
            const std::string what = "round " + std::to_string(round) + " algo " +
                                     std::to_string(algorithm) + " then " + std::to_string(second);

            // Two duplicate rules in a row, the second seeing the first one's marks.
            std::vector<bool> expected1 = slowDuplicates(slow, algorithm, target, slowHost);
            std::vector<bool> expected2 = slowDuplicates(slow, second, 1 - target, slowHost);
            QXCheckDuplicateRule first, next;
            first.setAlgorithm(algorithm);
            first.setTarget(target);
            next.setAlgorithm(second);
            next.setTarget(1 - target);
            ASSERT_TRUE(first.apply(fast, fastHost));
            EXPECT_EQ(first.verdicts(), expected1) << what;
            ASSERT_TRUE(next.apply(fast, fastHost));
            EXPECT_EQ(next.verdicts(), expected2) << what;

            expectSameRecords(slow, fast, what);
            EXPECT_EQ(fastHost.nextGroupNumber(), slowHost.nextGroupNumber()) << what;
            EXPECT_EQ(fastHost.shown, slowHost.shown) << what;
            EXPECT_EQ(fastHost.reports, slowHost.reports) << what;
            // Stops at the first set that fails, so one mismatch does not flood the output.
            if (HasFailure()) return;
        }
    }
}

TEST(DuplicateDifferential, CachedSearchesAgreeWithTheUncachedOne) {
    // The first search fills the cache, the second reads its rows from the table, the
    // third from the packs the second wrote.
    std::mt19937 rng(4242);
    for (int round = 0; round < 12; ++round) {
        Fixture fx(rng);
        // Disturbed once before any records are made, so every pass sees the same files.
        fx.disturb();
        test::TempDir settings;
        QXCacheServer cache;
        ASSERT_TRUE(cache.open(settings.path()));
        for (const int32_t algorithm : {1, 2, 4, 5, 6, 10}) {
            const int32_t target = int32_t(rng() % 2);
            TraceHost plainHost;
            QXFileList plain = fx.records(plainHost);
            QXCheckDuplicateRule rule;
            rule.setAlgorithm(algorithm);
            rule.setTarget(target);
            ASSERT_TRUE(rule.apply(plain, plainHost));
            // The uncached run is the reference; every cached pass must give the same verdicts,
            // marks, shown paths and reports.
            const std::vector<bool> expected = rule.verdicts();
            for (int pass = 0; pass < 3; ++pass) {
                const std::string what = "round " + std::to_string(round) + " algo " +
                                         std::to_string(algorithm) + " pass " +
                                         std::to_string(pass);
                TraceHost host;
                host.store = &cache;
                QXFileList cached = fx.records(host);
                ASSERT_TRUE(rule.apply(cached, host));
                EXPECT_EQ(rule.verdicts(), expected) << what;
                expectSameRecords(plain, cached, what);
                EXPECT_EQ(host.shown, plainHost.shown) << what;
                EXPECT_EQ(host.reports, plainHost.reports) << what;
                if (HasFailure()) return;
            }
        }
    }
}

TEST(DuplicateDifferential, SameFileAgreesWithTheDirectComparison) {
    std::mt19937 rng(77);
    for (int round = 0; round < 25; ++round) {
        Fixture fx(rng);
        for (int32_t algorithm = 0; algorithm < QXSameFileRule::kAlgorithmCount; ++algorithm) {
            // The reference: one of the listed files, a file outside the list, or none.
            const int r = int(rng() % 10);
            // Six in ten rounds pick a listed path, three pick the outside file, and one picks a
            // name that does not exist.
            std::string reference = r < 6   ? fx.paths[rng() % fx.paths.size()]
                                    : r < 9 ? fx.outsideCopy
                                            : fx.dir / "missing";
            TraceHost slowHost, fastHost;
            QXFileList slow = fx.records(slowHost);
            QXFileList fast = fx.records(fastHost);
            fx.disturb();
            const std::string what = "round " + std::to_string(round) + " algo " +
                                     std::to_string(algorithm) + " ref " + reference;

            std::vector<bool> expected = slowSameFile(slow, algorithm, reference, slowHost);
            QXSameFileRule rule;
            rule.setAlgorithm(algorithm);
            rule.setPath(tovy::fromUtf8(reference));
            ASSERT_TRUE(rule.apply(fast, fastHost));
            EXPECT_EQ(rule.verdicts(), expected) << what;
            EXPECT_EQ(fastHost.shown, slowHost.shown) << what;
            EXPECT_EQ(fastHost.reports, slowHost.reports) << what;
            if (HasFailure()) return;
        }
    }
}

// The size sort under the rules: keys spread over all 64 bits or over a few, with many
// ties, sort as a stable comparison sort sorts them.
TEST(DuplicateDifferential, SizeSortAgreesWithAStableSort) {
    std::mt19937_64 rng(20261213);
    for (int round = 0; round < 40; ++round) {
        const size_t n = size_t(rng() % 3000);
        const unsigned shift = unsigned(rng() % 64);
        const uint64_t spread = 1 + rng() % 50;
        std::vector<std::pair<uint64_t, size_t>> items(n);
        for (size_t i = 0; i < n; ++i) {
            // Every fourth round spreads keys over all 64 bits. The others use at most spread
            // distinct values shifted left, which makes many ties, and n may be 0. Comparing the
            // pairs, index included, checks that ties keep their input order.
            const uint64_t key = round % 4 == 0 ? rng() : (rng() % spread) << shift;
            items[i] = {key, i};
        }
        auto want = items;
        std::stable_sort(want.begin(), want.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        stableSortByKey(items, [](const auto& item) { return item.first; });
        ASSERT_EQ(items, want) << "round " << round;
    }
}

}  // namespace
}  // namespace quenrix
