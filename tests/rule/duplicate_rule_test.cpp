// The duplicate rule on small sets of real files: groups, the newest mark, both targets,
// name and size algorithms, hard links, progress, cancelling, the comparison text and
// digests taken from the cache.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <new>
#include <string>
#include <vector>

#include "core/QXFileExtras.h"
#include "digest/QXCacheServer.h"
#include "digest/QXDigest.h"
#include "rule/QXCheckDuplicateRule.h"
#include "rule/QXDuplicateFinder.h"
#include "rule/QXRuleRegistry.h"
#include "support/TempDir.h"

namespace quenrix {
namespace {

class Host : public QXRuleHost {
public:
    bool cancelled() const override { return cancelAfter >= 0 && int(shown) >= cancelAfter; }
    void showFile(const QXFileInfo&) override { ++shown; }
    void report(int p) override { reports.push_back(p); }
    QXCacheServer* cache() const override { return store; }
    int cancelAfter = -1;
    std::atomic<size_t> shown{0};  // read by the reading threads through cancelled()
    std::vector<int> reports;
    QXCacheServer* store = nullptr;
};

struct FileSpec {
    const char* rel;
    std::string data;
    int64_t mtime;
};

QXFileList makeRecords(const test::TempDir& dir, const std::vector<FileSpec>& specs) {
    QXFileList list;
    for (const auto& s : specs)
        list.push_back(QXFileInfo::fromPath(dir.createFile(s.rel, s.data, s.mtime)));
    return list;
}

// One character per record: '1' where the predicate holds.
template <class F>
std::string pattern(const QXFileList& files, F&& f) {
    std::string out;
    for (const auto& r : files) out += f(*r) ? '1' : '0';
    return out;
}

// A task that throws on a helper thread ends the run, and the exception reaches the
// caller instead of ending the program; the pool then runs the next batch as usual.
TEST(WorkerPool, ThrowingTaskReachesTheCallerAndThePoolGoesOn) {
    QXWorkerPool pool(2);
    std::atomic<int> ran{0};
    EXPECT_THROW(pool.run(64,
                          [&](size_t i) {
                              if (i == 5) throw std::bad_alloc();
                              ++ran;
                          }),
                 std::bad_alloc);
    EXPECT_LT(ran.load(), 64);
    ran = 0;
    pool.run(64, [&](size_t) { ++ran; });
    EXPECT_EQ(ran.load(), 64);
}

TEST(DuplicateRule, EdgeCaseTable) {
    struct {
        const char* name;
        int32_t algorithm;
        int32_t target;
        std::vector<FileSpec> files;
        const char* verdicts;
        const char* newest;
    } cases[] = {
        {"three equal files, the newest is marked",
         QXCheckDuplicateRule::kXxHash,
         0,
         {{"a/x", "same", 1000}, {"b/x", "same", 2000}, {"c/x", "same", 3000}},
         "111",
         "001"},
        {"exact content likewise",
         QXCheckDuplicateRule::kExact,
         0,
         {{"a/x", "same", 3000}, {"b/x", "same", 2000}, {"c/x", "same", 1000}},
         "111",
         "100"},
        {"equal times: the first in size order keeps the mark",
         QXCheckDuplicateRule::kMd5,
         0,
         {{"big", "longer text", 1000}, {"a/y", "ab", 2000}, {"b/y", "ab", 2000}},
         "011",
         "010"},
        {"same size, other content: no group",
         QXCheckDuplicateRule::kMd5,
         1,
         {{"a", "abcd", 1000}, {"b", "abce", 1000}, {"c", "abcf", 1000}},
         "111",
         "000"},
        {"same size, other content, exact",
         QXCheckDuplicateRule::kExact,
         0,
         {{"a", "abcd", 1000}, {"b", "abce", 1000}},
         "00",
         "00"},
        {"a single file of its size",
         QXCheckDuplicateRule::kSha256,
         0,
         {{"a", "x", 1000}, {"b", "yy", 1000}, {"c", "yy", 2000}},
         "011",
         "001"},
        {"a single file of its size, target 1",
         QXCheckDuplicateRule::kSha1,
         1,
         {{"a", "x", 1000}, {"b", "yy", 1000}, {"c", "yy", 2000}},
         "100",
         "001"},
        {"stems ignore case and extension",
         QXCheckDuplicateRule::kStem,
         0,
         {{"a/photo.JPG", "1", 1000}, {"b/PHOTO.png", "22", 2000}, {"c/photo", "333", 500}},
         "111",
         "010"},
        {"empty stems equal nothing",
         QXCheckDuplicateRule::kStem,
         0,
         {{"a/.bashrc", "1", 1000}, {"b/.profile", "1", 1000}},
         "00",
         "00"},
        {"names group different sizes",
         QXCheckDuplicateRule::kName,
         0,
         {{"a/Read.me", "1", 1000}, {"b/READ.ME", "12345", 2000}, {"c/other", "1", 3000}},
         "110",
         "010"},
        {"name and size needs both",
         QXCheckDuplicateRule::kNameAndSize,
         0,
         {{"a/n", "12", 1000}, {"b/N", "34", 2000}, {"c/n", "345", 3000}},
         "110",
         "010"},
        {"size alone",
         QXCheckDuplicateRule::kSize,
         0,
         {{"a", "12", 1000}, {"b", "34", 2000}, {"c", "345", 3000}},
         "110",
         "010"},
        {"files beyond the prefix differing only at the end",
         QXCheckDuplicateRule::kCrc32,
         0,
         {{"a", std::string(9000, 'z') + "1", 1000},
          {"b", std::string(9000, 'z') + "2", 1000},
          {"c", std::string(9000, 'z') + "1", 2000}},
         "101",
         "001"},
        {"large files, exact",
         QXCheckDuplicateRule::kExact,
         0,
         {{"a", std::string(3 << 20, 'z') + "1", 1000},
          {"b", std::string(3 << 20, 'z') + "2", 1000},
          {"c", std::string(3 << 20, 'z') + "1", 2000}},
         "101",
         "001"},
        {"an algorithm the dialog never offers matches nothing",
         11,
         0,
         {{"a", "same", 1000}, {"b", "same", 1000}},
         "00",
         "00"},
    };
    for (const auto& c : cases) {
        test::TempDir dir;
        QXFileList files = makeRecords(dir, c.files);
        QXCheckDuplicateRule rule;
        rule.setAlgorithm(c.algorithm);
        rule.setTarget(c.target);
        Host host;
        ASSERT_TRUE(rule.apply(files, host)) << c.name;
        EXPECT_EQ(pattern(files, [&](QXFileInfo& f) { return rule.verdict(f.inputPosition); }),
                  c.verdicts)
            << c.name;
        EXPECT_EQ(
            pattern(files, [](QXFileInfo& f) { return f.hasFlag(QXFileInfo::kNewestInGroup); }),
            c.newest)
            << c.name;
        EXPECT_EQ(pattern(files, [](QXFileInfo& f) { return f.hasFlag(QXFileInfo::kExamined); }),
                  std::string(files.size(), '1'))
            << c.name;
        // Members of one group share its number.
        for (const auto& a : files)
            for (const auto& b : files)
                if (a->hasFlag(QXFileInfo::kInGroup) && b->hasFlag(QXFileInfo::kInGroup))
                    EXPECT_EQ(a->groupNumber, b->groupNumber) << c.name;
    }
}

TEST(DuplicateRule, GroupNumbersContinueAcrossRulesAndDecidedRecordsAreLeftAlone) {
    test::TempDir dir;
    QXFileList files = makeRecords(dir, {{"a", "11", 1000},
                                         {"b", "11", 1000},
                                         {"c", "2", 1000},
                                         {"d", "2", 1000},
                                         {"e", "2", 1000}});
    files[4]->addFlags(QXFileInfo::kDecided);
    Host host;
    host.takeGroupNumber();  // an earlier rule of the search formed group 0
    QXCheckDuplicateRule rule;
    ASSERT_TRUE(rule.apply(files, host));
    // Sorted by size: c, d first (group 1), then a, b (group 2); e takes no part.
    EXPECT_EQ(files[2]->groupNumber, 1);
    EXPECT_EQ(files[3]->groupNumber, 1);
    EXPECT_EQ(files[0]->groupNumber, 2);
    EXPECT_EQ(files[1]->groupNumber, 2);
    EXPECT_EQ(files[4]->flags(), QXFileInfo::kDecided);
    EXPECT_FALSE(rule.verdict(4));
    EXPECT_EQ(host.nextGroupNumber(), 3);
    for (size_t i = 0; i < files.size(); ++i) EXPECT_EQ(files[i]->inputPosition, i);
}

TEST(DuplicateRule, HardLinksTakeNoPartUnderEitherTarget) {
    test::TempDir dir;
    const std::string a = dir.createFile("a", "data", 1000);
    ASSERT_EQ(::link(a.c_str(), (dir / "link").c_str()), 0);
    dir.createFile("copy", "data", 2000);
    for (int32_t target : {0, 1}) {
        QXFileList files{QXFileInfo::fromPath(a), QXFileInfo::fromPath(dir / "link"),
                         QXFileInfo::fromPath(dir / "copy")};
        QXCheckDuplicateRule rule;
        rule.setAlgorithm(QXCheckDuplicateRule::kExact);
        rule.setTarget(target);
        Host host;
        ASSERT_TRUE(rule.apply(files, host));
        EXPECT_EQ(rule.verdict(1), false) << target;
        EXPECT_FALSE(files[1]->hasFlag(QXFileInfo::kInGroup));
        EXPECT_EQ(rule.verdict(0), target == 0);
        EXPECT_EQ(rule.verdict(2), target == 0);
    }
}

// Many files of one size, several of them links of one file: each file takes part once,
// whichever of its names comes first in the list.
TEST(DuplicateRule, HardLinksAmongManyFilesOfOneSize) {
    test::TempDir dir;
    QXFileList files;
    std::vector<std::string> paths;
    for (int i = 0; i < 10; ++i)
        paths.push_back(dir.createFile("f" + std::to_string(i), "data" + std::to_string(i)));
    for (auto [name, of] : {std::pair{"l0", 3}, std::pair{"l1", 7}, std::pair{"l2", 3}}) {
        ASSERT_EQ(::link(paths[size_t(of)].c_str(), (dir / name).c_str()), 0);
        paths.push_back(dir / name);
    }
    paths.push_back(dir.createFile("c3", "data3"));
    for (const auto& p : paths) files.push_back(QXFileInfo::fromPath(p));
    QXCheckDuplicateRule rule;
    rule.setAlgorithm(QXCheckDuplicateRule::kXxHash);
    rule.setTarget(QXCheckDuplicateRule::kDuplicates);
    Host host;
    ASSERT_TRUE(rule.apply(files, host));
    std::string verdicts;
    for (size_t i = 0; i < files.size(); ++i) verdicts += rule.verdict(i) ? '1' : '0';
    EXPECT_EQ(verdicts, "00010000000001");
    for (size_t i : {10, 11, 12}) EXPECT_FALSE(files[i]->hasFlag(QXFileInfo::kInGroup)) << i;
    EXPECT_EQ(files[3]->groupNumber, files[13]->groupNumber);
}

// With more files of one size than may stay open, the exact method opens the rest again
// for every chunk; the groups must be the same as with every file open. Contents span
// several chunks and differ only in their last byte, so every chunk is compared.
// By content and by digest (whose read-ahead keeps a set's files open between its reads).
TEST(DuplicateRule, ContentMethodsGroupAlikeWithFewFilesOpen) {
    test::TempDir dir;
    const std::string body(4096 + 65536 + 1000, 'q');  // three chunk steps
    std::vector<FileSpec> specs;
    std::string expected;
    for (int i = 0; i < 40; ++i) {
        std::string data = body;
        data.back() = char('a' + i % 8);  // eight groups of five, in turn
        specs.push_back({nullptr, data, 1000 + i});
        expected += '1';
    }
    std::vector<std::string> names;
    for (int i = 0; i < 40; ++i) names.push_back("f" + std::to_string(i));
    for (int i = 0; i < 40; ++i) specs[i].rel = names[i].c_str();
    std::string unique = body;
    unique.back() = 'z';
    specs.push_back({"lone", unique, 5000});
    expected += '0';

    std::vector<std::vector<int32_t>> groupsByLimit;
    for (const int32_t algorithm : {QXCheckDuplicateRule::kExact, QXCheckDuplicateRule::kXxHash})
        for (rlim_t limit : {rlim_t(0), rlim_t(48)}) {
            SCOPED_TRACE(limit);
            SCOPED_TRACE(algorithm);
            QXFileList files = makeRecords(dir, specs);
            struct rlimit saved;
            ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
            if (limit) {
                struct rlimit low = saved;
                low.rlim_cur = limit;  // a budget of 12 open files
                ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
            }
            QXCheckDuplicateRule rule;
            rule.setAlgorithm(algorithm);
            Host host;
            const bool applied = rule.apply(files, host);
            ::setrlimit(RLIMIT_NOFILE, &saved);
            ASSERT_TRUE(applied);
            EXPECT_EQ(pattern(files,
                              [&](const QXFileInfo& r) { return r.hasFlag(QXFileInfo::kInGroup); }),
                      expected);
            std::vector<int32_t> groups;
            for (const auto& f : files)
                groups.push_back(f->hasFlag(QXFileInfo::kInGroup) ? f->groupNumber : -1);
            for (int i = 0; i < 40; ++i) EXPECT_EQ(groups[i], groups[i % 8]) << i;
            groupsByLimit.push_back(groups);
        }
    for (const auto& groups : groupsByLimit) EXPECT_EQ(groups, groupsByLimit[0]);
}

TEST(DuplicateRule, UnreadableFilesAreNeverGrouped) {
    test::TempDir dir;
    for (int32_t algorithm : {QXCheckDuplicateRule::kExact, QXCheckDuplicateRule::kXxHash}) {
        QXFileList files = makeRecords(dir, {{"a", "same", 1000}, {"b", "same", 1000}});
        ::unlink((dir / "a").c_str());
        ::unlink((dir / "b").c_str());
        QXCheckDuplicateRule rule;
        rule.setAlgorithm(algorithm);
        Host host;
        ASSERT_TRUE(rule.apply(files, host));
        EXPECT_FALSE(rule.verdict(0)) << algorithm;
        EXPECT_FALSE(rule.verdict(1)) << algorithm;
    }
}

TEST(DuplicateRule, OneRecordReportsFullProgressAndCancelStops) {
    test::TempDir dir;
    QXFileList one = makeRecords(dir, {{"a", "x", 1000}});
    QXCheckDuplicateRule rule;
    Host host;
    ASSERT_TRUE(rule.apply(one, host));
    EXPECT_FALSE(rule.verdict(0));
    EXPECT_EQ(host.reports, std::vector<int>{100});

    QXFileList files = makeRecords(dir, {{"b", "1", 1000}, {"c", "22", 1000}, {"d", "333", 1000}});
    rule.setTarget(QXCheckDuplicateRule::kUnique);
    Host cancelling;
    cancelling.cancelAfter = 1;
    EXPECT_FALSE(rule.apply(files, cancelling));
    EXPECT_EQ(cancelling.shown, 1u);
    EXPECT_TRUE(rule.verdict(0));
    EXPECT_FALSE(rule.verdict(1));
    EXPECT_FALSE(rule.verdict(2));
}

TEST(DuplicateRule, CancellingWhileManySetsAreReadAheadStopsAndStoresWhatWasPut) {
    // Forty sizes of three files each, two alike: the sets are read ahead on other
    // threads while the pass goes through them (the exact method classifies them there),
    // and a cancel in the middle ends both.
    test::TempDir dir;
    std::vector<FileSpec> specs;
    for (int size = 0; size < 40; ++size) {
        const std::string body(size_t(5000 + size), char('a' + size % 26));
        std::string other = body;
        other[0] = '#';
        for (int copy = 0; copy < 3; ++copy)
            specs.push_back({nullptr, copy == 2 ? other : body, 1000 + copy});
    }
    std::vector<std::string> names;
    for (size_t i = 0; i < specs.size(); ++i) names.push_back("f" + std::to_string(i));
    for (size_t i = 0; i < specs.size(); ++i) specs[i].rel = names[i].c_str();
    QXCacheServer cache;
    ASSERT_TRUE(cache.open(dir.createDir("settings")));
    QXFileList files = makeRecords(dir, specs);

    QXCheckDuplicateRule rule;
    rule.setAlgorithm(QXCheckDuplicateRule::kXxHash);
    Host host;
    host.store = &cache;
    host.cancelAfter = 30;
    EXPECT_FALSE(rule.apply(files, host));
    EXPECT_EQ(host.shown, 30u);
    // What the pass had put on records before it stopped is in the cache.
    size_t cached = 0;
    for (const auto& f : files) {
        if (!f->hasFlag(QXFileInfo::kXxh64Computed)) continue;
        EXPECT_TRUE(cache.exists(f->nativePath(), digestCacheTag(QXDigestKind::kXxh64)));
        ++cached;
    }
    EXPECT_EQ(cached, 20u);

    // The whole pass, without the cancel, by digest (half of them from the cache) and by
    // comparing the contents: twenty of each forty files form groups of two. The exact
    // method is also cancelled halfway first.
    for (const int32_t algorithm : {QXCheckDuplicateRule::kXxHash, QXCheckDuplicateRule::kExact}) {
        SCOPED_TRACE(algorithm);
        rule.setAlgorithm(algorithm);
        if (algorithm == QXCheckDuplicateRule::kExact) {
            Host stopping;
            stopping.cancelAfter = 60;
            QXFileList some = makeRecords(dir, specs);
            EXPECT_FALSE(rule.apply(some, stopping));
            EXPECT_EQ(stopping.shown, 60u);
        }
        Host whole;
        whole.store = &cache;
        QXFileList again = makeRecords(dir, specs);
        ASSERT_TRUE(rule.apply(again, whole));
        size_t grouped = 0;
        for (size_t i = 0; i < again.size(); ++i) {
            EXPECT_EQ(rule.verdict(i), i % 3 != 2) << i;
            grouped += again[i]->hasFlag(QXFileInfo::kInGroup);
        }
        EXPECT_EQ(grouped, 80u);
        EXPECT_EQ(whole.nextGroupNumber(), 40);
    }
}

// A first search with the cache that reads thousands of files makes their cache rows on
// a thread of its own while its pass goes on, and stores them there too when the cache
// holds fewer rows than are coming (else when the pass ends, all in path order): every
// digest made is in the cache when the search ends, and the next search groups the same
// files from the cache alone, the files gone meanwhile.
TEST(DuplicateRule, ManyDigestsAreStoredWhileThePassGoesOn) {
    test::TempDir dir;
    const int count = 3000;
    for (const bool crowded : {false, true}) {
        SCOPED_TRACE(crowded);
        const std::string top = crowded ? "crowded/" : "empty/";
        QXCacheServer cache;
        ASSERT_TRUE(cache.open(dir.createDir(top + "settings")));
        if (crowded) {
            // More rows of other folders than the search will store.
            std::vector<std::string> others;
            for (int i = 0; i < count + 1000; ++i) others.push_back("/other/" + std::to_string(i));
            cache.beginBatch();
            cache.storeMany(others.size(), [&](size_t i) {
                return QXCacheServer::Row{others[i], "xxhash64", "0000000000000000", "s"};
            });
            cache.endBatch();
        }
        std::vector<FileSpec> specs;
        std::vector<std::string> names;
        for (int i = 0; i < count; ++i) {
            names.push_back(top + "d" + std::to_string(i % 20) + "/f" + std::to_string(i));
            const size_t size = size_t(1 + i % 40);
            // One file in three holds its size's common bytes; the others bytes of their own.
            std::string data = i % 3 == 0 ? std::string(size, 'c') : std::to_string(i) + "-";
            data.resize(size, char('a' + i % 26));
            if (i % 3 != 0) data[0] = char(i % 251);
            specs.push_back({nullptr, data, 1000 + i});
        }
        for (int i = 0; i < count; ++i) specs[size_t(i)].rel = names[size_t(i)].c_str();
        QXFileList files = makeRecords(dir, specs);
        QXCheckDuplicateRule rule;
        rule.setAlgorithm(QXCheckDuplicateRule::kXxHash);
        Host host;
        host.store = &cache;
        ASSERT_TRUE(rule.apply(files, host));
        std::string first;
        size_t made = 0;
        for (size_t i = 0; i < files.size(); ++i) {
            first += rule.verdict(i) ? '1' : '0';
            if (!files[i]->hasFlag(QXFileInfo::kXxh64Computed)) continue;
            ++made;
            EXPECT_TRUE(cache.exists(files[i]->nativePath(), digestCacheTag(QXDigestKind::kXxh64)))
                << i;
        }
        EXPECT_GT(made, size_t(count) * 2 / 3);
        EXPECT_EQ(std::count(first.begin(), first.end(), '1'), count / 3);

        QXFileList again;
        for (const auto& f : files) {
            again.push_back(std::make_shared<QXFileInfo>(f->nativePath(), f->stat()));
            ::unlink(f->nativePath().c_str());
        }
        Host second;
        second.store = &cache;
        ASSERT_TRUE(rule.apply(again, second));
        std::string next;
        for (size_t i = 0; i < again.size(); ++i) next += rule.verdict(i) ? '1' : '0';
        EXPECT_EQ(next, first);
    }
}

TEST(DuplicateRule, DigestsGoToTheComparisonTextAndComeFromTheCache) {
    test::TempDir dir;
    QXCacheServer cache;
    ASSERT_TRUE(cache.open(dir.createDir("settings")));
    QXFileList files = makeRecords(dir, {{"a", "same", 1000}, {"b", "same", 2000}});
    QXCheckDuplicateRule rule;
    rule.setAlgorithm(QXCheckDuplicateRule::kMd5);
    Host host;
    host.store = &cache;
    ASSERT_TRUE(rule.apply(files, host));
    EXPECT_TRUE(rule.verdict(0) && rule.verdict(1));
    const QXDigestRecord& d = *files[0]->extras().digests;
    EXPECT_EQ(d.comparison(), d.text(QXDigestKind::kMd5));
    EXPECT_EQ(d.text(QXDigestKind::kMd5).size(), 32u);

    // The second search takes both digests from the cache without reading: a file made
    // unreadable since still counts as its cached digest says.
    ::chmod((dir / "b").c_str(), 0);
    if (::access((dir / "b").c_str(), R_OK) == 0) ::unlink((dir / "b").c_str());
    QXFileList again = files;
    // Fresh records with the same state.
    again[0] = std::make_shared<QXFileInfo>(files[0]->nativePath(), files[0]->stat());
    again[1] = std::make_shared<QXFileInfo>(files[1]->nativePath(), files[1]->stat());
    Host second;
    second.store = &cache;
    ASSERT_TRUE(rule.apply(again, second));
    EXPECT_TRUE(rule.verdict(0) && rule.verdict(1));
    EXPECT_TRUE(again[1]->hasFlag(QXFileInfo::kMd5Computed));
}

// Files of one size that share their first bytes are told apart by their last ones before
// any is read in full: one apart only at its end never gets a digest, one apart only in
// its middle does, and only true copies are grouped. A search whose set has digests from
// the cache reads the rest in full, with the same groups.
TEST(DuplicateRule, FilesApartAtTheirEndsAreNeverReadInFull) {
    test::TempDir dir;
    const std::string half(4500, 'r');
    QXFileList files = makeRecords(dir, {{"a", half + half + "1", 1000},
                                         {"b", half + half + "1", 2000},
                                         {"c", half + half + "2", 1000},
                                         {"d", half + "m" + half.substr(1) + "1", 1000}});
    QXCacheServer cache;
    ASSERT_TRUE(cache.open(dir.createDir("settings")));
    QXCheckDuplicateRule rule;
    rule.setAlgorithm(QXCheckDuplicateRule::kXxHash);
    for (int search = 0; search < 2; ++search) {
        Host host;
        host.store = &cache;
        if (search == 1) {
            for (auto& f : files) f = std::make_shared<QXFileInfo>(f->nativePath(), f->stat());
        }
        ASSERT_TRUE(rule.apply(files, host));
        EXPECT_EQ(pattern(files, [&](QXFileInfo& f) { return rule.verdict(f.inputPosition); }),
                  "1100")
            << search;
        EXPECT_EQ(
            pattern(files, [](QXFileInfo& f) { return f.hasFlag(QXFileInfo::kXxh64Computed); }),
            search == 0 ? "1101" : "1111")
            << search;
    }
}

// Files out of the page cache are read by more threads once the reads are seen waiting
// for the disk, some taking the sets of large files first; the groups are those of files
// in memory, by digest and by content.
TEST(DuplicateRule, FilesReadFromTheDiskGroupAsFromMemory) {
    test::TempDir dir;
    std::vector<std::string> bodies, names;
    std::string expected;
    for (int size = 0; size < 48; ++size) {
        // The last sets of files of a MiB and more, which some threads take first.
        const size_t length = size_t((size < 45 ? 9000 : 1 << 20) + 97 * size);
        std::string body(length, char('a' + size % 26));
        for (size_t i = 0; i < body.size(); i += 61) body[i] = char(i * 7 + size);
        std::string end = body, middle = body;
        end.back() = '#';               // told apart by its tail
        middle[body.size() / 2] = '#';  // only by reading all of it
        for (const std::string* content : {&body, &end, &body, &middle}) bodies.push_back(*content);
        expected += "1010";
    }
    std::vector<FileSpec> specs;
    for (size_t i = 0; i < bodies.size(); ++i)
        names.push_back("d" + std::to_string(i % 8) + "/f" + std::to_string(i));
    for (size_t i = 0; i < bodies.size(); ++i) specs.push_back({names[i].c_str(), bodies[i], 1000});
    const QXFileList made = makeRecords(dir, specs);
    // Also where few files may be open: the threads that join keep them within the limit.
    for (const rlim_t limit : {rlim_t(0), rlim_t(48)})
        for (const int32_t algorithm :
             {QXCheckDuplicateRule::kXxHash, QXCheckDuplicateRule::kExact}) {
            SCOPED_TRACE(algorithm);
            SCOPED_TRACE(limit);
            QXFileList files;
            for (const auto& f : made) {
                if (!test::dropFromPageCache(f->nativePath()))
                    GTEST_SKIP() << "the file system keeps files in memory";
                files.push_back(std::make_shared<QXFileInfo>(f->nativePath(), f->stat()));
            }
            QXCheckDuplicateRule rule;
            rule.setAlgorithm(algorithm);
            Host host;
            struct rlimit saved;
            ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
            if (limit) {
                struct rlimit low = saved;
                low.rlim_cur = limit;
                ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
            }
            const bool applied = rule.apply(files, host);
            ::setrlimit(RLIMIT_NOFILE, &saved);
            ASSERT_TRUE(applied);
            EXPECT_EQ(pattern(files, [&](QXFileInfo& f) { return rule.verdict(f.inputPosition); }),
                      expected);
            EXPECT_EQ(host.nextGroupNumber(), 48);
        }
}

TEST(DuplicateRule, SettingsLabelsAndRegistry) {
    QXRulePtr made = createRule(ruletype::kDuplicate);
    auto* rule = dynamic_cast<QXCheckDuplicateRule*>(made.get());
    ASSERT_TRUE(rule);
    EXPECT_EQ(rule->algorithm(), QXCheckDuplicateRule::kXxHash);
    EXPECT_EQ(rule->target(), QXCheckDuplicateRule::kDuplicates);
    EXPECT_EQ(rule->kindName(), L"重複");
    EXPECT_EQ(rule->description(), L"\"xxHash\"[重複したもの]");
    rule->setAlgorithm(5);
    rule->setTarget(1);
    EXPECT_EQ(rule->description(), L"\"SHA2-256\"[重複しないもの]");
    rule->setAlgorithm(3);
    EXPECT_EQ(rule->description(), L"\"ファイル名とファイルサイズが一致\"[重複しないもの]");
    EXPECT_EQ(QXCheckDuplicateRule::algorithmLabel(8), L"ファイル名（拡張子なし）");
    EXPECT_EQ(QXCheckDuplicateRule::algorithmLabel(11), L"");
    EXPECT_EQ(QXCheckDuplicateRule::targetLabel(2), L"");
    auto copy = std::dynamic_pointer_cast<QXCheckDuplicateRule>(rule->clone());
    EXPECT_EQ(copy->algorithm(), 3);
    EXPECT_EQ(copy->target(), 1);
    ASSERT_TRUE(copy->read({{L"algo", L"x"}, {L"func", L"1"}}));
    EXPECT_EQ(copy->algorithm(), 0);
}

}  // namespace
}  // namespace quenrix
