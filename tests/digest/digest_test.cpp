#include "digest/QXDigest.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/QXFileExtras.h"
#include "core/QXFileInfo.h"
#include "core/QXLog.h"
#include "digest/QXCacheServer.h"
#include "platform/Times.h"
#include "support/TempDir.h"

namespace quenrix {
namespace {

using test::TempDir;

std::wstring messageOf(const std::wstring& line) {
    const size_t start = line.find(L"> ");
    return start == std::wstring::npos ? line : line.substr(start + 2);
}

std::vector<std::wstring> takeMessages() {
    std::vector<std::wstring> out;
    for (const std::wstring& line : QXLog::takeQueued()) out.push_back(messageOf(line));
    return out;
}

// Rewrites the file in place (same inode) and puts back the given last-write time.
void rewriteKeepingInode(const std::string& path, const std::string& data, const timespec& mtime) {
    {
        std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
        ASSERT_TRUE(f);
        f.write(data.data(), std::streamsize(data.size()));
    }
    timespec times[2] = {{0, UTIME_OMIT}, mtime};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

timespec mtimeOf(const QXFileInfo& info) {
    return {time_t(info.stat().writeNs / 1000000000), long(info.stat().writeNs % 1000000000)};
}

// What the digest record must read like: seven independent texts, the comparison a copy.
struct RecordModel {
    std::array<std::wstring, 6> texts;
    std::wstring comparison;
};

constexpr QXDigestKind kAllKinds[] = {QXDigestKind::kCrc32,  QXDigestKind::kMd5,
                                      QXDigestKind::kSha1,   QXDigestKind::kSha256,
                                      QXDigestKind::kSha512, QXDigestKind::kXxh64};

void expectReadsLike(const QXDigestRecord& record, const RecordModel& model) {
    for (QXDigestKind kind : kAllKinds) {
        SCOPED_TRACE(digestCacheTag(kind));
        const std::wstring& want = model.texts[size_t(kind)];
        EXPECT_EQ(record.text(kind), want);
        EXPECT_EQ(record.empty(kind), want.empty());
        EXPECT_EQ(record.key(kind).empty(), want.empty());
        for (QXDigestKind other : kAllKinds)
            EXPECT_EQ(record.key(kind) == record.key(other), want == model.texts[size_t(other)])
                << digestCacheTag(other);
    }
    EXPECT_EQ(record.comparison(), model.comparison);
}

bool fitsInBytes(const std::wstring& text) {
    for (wchar_t c : text)
        if (uint32_t(c) > 0xFF) return false;
    return true;
}

enum class RecordOp { kSetText, kSetAscii, kCompareBy, kSetComparison };

struct RecordStep {
    RecordOp op;
    QXDigestKind kind;
    std::wstring text;  // for kSetAscii, one byte per character
};

void applyStep(QXDigestRecord& record, RecordModel& model, const RecordStep& step) {
    switch (step.op) {
        case RecordOp::kSetText:
            record.setText(step.kind, step.text);
            model.texts[size_t(step.kind)] = step.text;
            break;
        case RecordOp::kSetAscii: {
            const std::string bytes(step.text.begin(), step.text.end());
            record.setAscii(step.kind, bytes);
            model.texts[size_t(step.kind)].assign(
                reinterpret_cast<const unsigned char*>(bytes.data()),
                reinterpret_cast<const unsigned char*>(bytes.data()) + bytes.size());
            break;
        }
        case RecordOp::kCompareBy:
            record.compareBy(step.kind);
            model.comparison = model.texts[size_t(step.kind)];
            break;
        case RecordOp::kSetComparison:
            record.setComparison(step.text);
            model.comparison = step.text;
            break;
    }
}

TEST(DigestRecord, TextsStayApartAndTheComparisonIsACopy) {
    using K = QXDigestKind;
    using Op = RecordOp;
    const std::wstring wide = L"caf\u00e9 \u5199";
    const std::wstring highUnits = {L'a', wchar_t(0x100), wchar_t(-1), wchar_t(0x10FFFF), L'\0'};
    const RecordStep steps[] = {
        {Op::kSetText, K::kSha1, L"sha1text"},
        {Op::kSetAscii, K::kCrc32, L"2639f4cb"},
        {Op::kSetText, K::kXxh64, L"83aee640db41b88c"},
        {Op::kSetText, K::kMd5, wide},                       // non-ASCII between ASCII slots
        {Op::kSetText, K::kSha1, L""},                       // emptied
        {Op::kSetText, K::kSha256, L"2639f4cb"},             // equal to another kind's text
        {Op::kSetText, K::kCrc32, L"x"},                     // shorter in place
        {Op::kSetText, K::kCrc32, std::wstring(300, L'c')},  // longer in place
        {Op::kCompareBy, K::kMd5, L""},
        {Op::kSetText, K::kMd5, L"new md5"},  // the comparison keeps the old text
        {Op::kSetText, K::kMd5, highUnits},
        {Op::kCompareBy, K::kSha1, L""},  // an empty kind
        {Op::kSetText, K::kSha1, L"sha1 again"},
        {Op::kSetComparison, K::kCrc32, L"own"},
        {Op::kSetText, K::kSha512, wide},
        {Op::kSetComparison, K::kCrc32, wide},
        {Op::kCompareBy, K::kXxh64, L""},                // drops the own text
        {Op::kSetText, K::kXxh64, L"83aee640db41b88c"},  // same text again
        {Op::kSetAscii, K::kXxh64, L"\u00e9\u00ff"},     // bytes above 0x7F
        {Op::kCompareBy, K::kXxh64, L""},
        {Op::kSetText, K::kSha256, std::wstring(1, L'\0')},
        {Op::kSetComparison, K::kCrc32, L""},
    };
    QXDigestRecord record;
    RecordModel model;
    expectReadsLike(record, model);
    int n = 0;
    for (const RecordStep& step : steps) {
        SCOPED_TRACE("step " + std::to_string(n++));
        applyStep(record, model, step);
        expectReadsLike(record, model);
    }

    // Any order of the same kinds of steps.
    const std::wstring pool[] = {L"",       L"ab",       L"2639f4cb",           wide,
                                 highUnits, L"2639F4CB", std::wstring(40, 'f'), L"abc"};
    std::mt19937 rng(20261211);
    for (int i = 0; i < 2000; ++i) {
        const RecordStep step{Op(rng() % 4), kAllKinds[rng() % 6], pool[rng() % 8]};
        if (step.op == Op::kSetAscii && !fitsInBytes(step.text)) continue;
        applyStep(record, model, step);
        SCOPED_TRACE("random step " + std::to_string(i));
        expectReadsLike(record, model);
        if (::testing::Test::HasFailure()) break;
    }
}

// A digest set on a record that holds nothing yet, while its comparison follows that very
// kind: the comparison keeps its old (empty) text.
TEST(DigestRecord, FirstDigestKeepsAComparisonThatFollowedItsKind) {
    using K = QXDigestKind;
    const RecordStep steps[] = {
        {RecordOp::kCompareBy, K::kCrc32, L""},
        {RecordOp::kSetAscii, K::kCrc32, L"00"},
    };
    QXDigestRecord record;
    RecordModel model;
    for (const RecordStep& step : steps) {
        applyStep(record, model, step);
        expectReadsLike(record, model);
    }
}

TEST(DigestRecord, KeysAreEqualExactlyForEqualTexts) {
    using K = QXDigestKind;
    // How each side sets the text: as wide text, or as bytes.
    struct Side {
        bool bytes;
        std::wstring text;
    };
    static const struct {
        Side a, b;
        bool equal;
    } cases[] = {
        {{false, L"ab"}, {false, L"ab"}, true},
        {{false, L"2639f4cb"}, {true, L"2639f4cb"}, true},
        {{false, L"\u00e9"}, {true, L"\u00e9"}, true},  // the byte 0xE9 is the character
        {{false, L"ab"}, {false, {L'a', wchar_t(L'b' + 0x100)}}, false},
        {{false, L"ab"}, {false, {L'a', wchar_t(L'b' + 0x10000)}}, false},
        {{false, {wchar_t(0x100)}}, {false, std::wstring(L"\0\x01\0\0", 4)}, false},
        {{false, L"ab"}, {false, L"abc"}, false},
        {{false, L""}, {true, L""}, true},
        {{false, L""}, {false, std::wstring(1, L'\0')}, false},
        // Hexadecimal digits, as digests are written, and texts close to them.
        {{true, L"83aee640db41b88c"}, {false, L"83aee640db41b88c"}, true},
        {{false, L"2639F4CB"}, {false, L"2639f4cb"}, false},
        {{false, L"abc"}, {true, L"abc"}, true},
        {{false, L"abc"}, {false, L"abc0"}, false},
        {{false, L"0a"}, {false, L"a"}, false},
        {{true, L"\u00fe&"}, {false, L"26"}, false},
        {{false, L"\u00fe\u00ab"}, {false, L"ab"}, false},
    };
    // A digest text put on a fresh record, then others beside it.
    for (const char* text : {"83aee640db41b88c", "2639f4cb", "ABCD", "abc", ""}) {
        SCOPED_TRACE(text);
        QXDigestRecord fresh, other;
        fresh.setAscii(K::kXxh64, text);
        other.setText(K::kMd5, L"x");
        other.setAscii(K::kXxh64, text);
        const std::wstring wide(text, text + std::strlen(text));
        EXPECT_EQ(fresh.text(K::kXxh64), wide);
        EXPECT_EQ(fresh.key(K::kXxh64), other.key(K::kXxh64));
        fresh.setText(K::kCrc32, L"2639f4cb");
        fresh.compareBy(K::kXxh64);
        EXPECT_EQ(fresh.text(K::kXxh64), wide);
        EXPECT_EQ(fresh.comparison(), wide);
        EXPECT_EQ(fresh.text(K::kCrc32), L"2639f4cb");
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.a.text) + " / " + testing::PrintToString(c.b.text));
        QXDigestRecord a, b;
        for (auto [record, side] : {std::pair{&a, &c.a}, std::pair{&b, &c.b}}) {
            record->setText(K::kSha1, L"other");  // a slot before
            if (side->bytes)
                record->setAscii(K::kSha256, std::string(side->text.begin(), side->text.end()));
            else
                record->setText(K::kSha256, side->text);
        }
        b.setText(K::kMd5, L"moved");  // b's slot elsewhere in its buffer
        EXPECT_EQ(a.key(K::kSha256) == b.key(K::kSha256), c.equal);
        EXPECT_EQ(a.text(K::kSha256) == b.text(K::kSha256), c.equal);
    }
}

const std::string kMillionA(1000000, 'a');

struct Vector {
    QXDigestKind kind;
    const std::string* data;
    const char* input;
    const char* text;
};

TEST(Digest, PublishedTestVectors) {
    const std::string empty, abc = "abc", digits = "123456789";
    const Vector cases[] = {
        {QXDigestKind::kCrc32, &empty, "empty", "00000000"},
        {QXDigestKind::kCrc32, &digits, "123456789", "2639f4cb"},
        {QXDigestKind::kXxh64, &empty, "empty", "99e9d85137db46ef"},
        {QXDigestKind::kXxh64, &digits, "123456789", "83aee640db41b88c"},
        {QXDigestKind::kMd5, &empty, "empty", "d41d8cd98f00b204e9800998ecf8427e"},
        {QXDigestKind::kMd5, &abc, "abc", "900150983cd24fb0d6963f7d28e17f72"},
        {QXDigestKind::kMd5, &kMillionA, "a*1e6", "7707d6ae4e027c70eea2a935c2296f21"},
        {QXDigestKind::kSha1, &abc, "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {QXDigestKind::kSha1, &kMillionA, "a*1e6", "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
        {QXDigestKind::kSha256, &empty, "empty",
         "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {QXDigestKind::kSha256, &abc, "abc",
         "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {QXDigestKind::kSha256, &kMillionA, "a*1e6",
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
        {QXDigestKind::kSha512, &abc, "abc",
         "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
         "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f"},
        {QXDigestKind::kSha512, &kMillionA, "a*1e6",
         "e718483d0ce769644e2e42c7bc15b4638e1f98b13b2044285632a803afa973eb"
         "de0ff244877ea60a4cb0432ce577c31beb009c5c2c49aa2e4eadb217ad8cc09b"},
    };
    TempDir dir;
    int n = 0;
    for (const Vector& c : cases) {
        const std::string path = dir.createFile("f" + std::to_string(n++), *c.data);
        SCOPED_TRACE(std::string(digestCacheTag(c.kind)) + " of " + c.input);
        const std::string text = DigestFile(c.kind, path);
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(text.size(), digestTextLength(c.kind));
        // The record path gives the same text.
        auto rec = QXFileInfo::fromPath(path);
        ASSERT_TRUE(rec);
        ASSERT_TRUE(EnsureDigest(*rec, c.kind, nullptr));
        EXPECT_EQ(DigestText(*rec, c.kind), std::wstring(c.text, c.text + text.size()));
    }
}

TEST(Digest, NonRegularAndChangedFilesGiveEmptyTextOnce) {
    TempDir dir;
    const std::string fifo = dir / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string target = dir.createFile("target", "content");
    const std::string link = dir / "link";
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    const std::string grown = dir.createFile("grown", "12345");

    auto fifoRec = QXFileInfo::fromPath(fifo);
    auto linkRec = QXFileInfo::fromPath(link);
    auto grownRec = QXFileInfo::fromPath(grown);
    ASSERT_TRUE(fifoRec && linkRec && grownRec);
    {
        std::ofstream f(grown, std::ios::app | std::ios::binary);
        f << "6";
    }
    EXPECT_EQ(DigestFile(QXDigestKind::kMd5, fifo), "");  // must not block
    EXPECT_EQ(DigestFile(QXDigestKind::kMd5, link), "");

    QXLog::clearQueue();
    for (auto* rec : {fifoRec.get(), linkRec.get(), grownRec.get()}) {
        SCOPED_TRACE(rec->nativePath());
        ASSERT_TRUE(EnsureDigest(*rec, QXDigestKind::kCrc32, nullptr));
        EXPECT_TRUE(rec->hasFlag(QXFileInfo::kCrc32Computed));
        EXPECT_EQ(DigestText(*rec, QXDigestKind::kCrc32), L"");
        // Asked again: no second read and no second log line.
        ASSERT_TRUE(EnsureDigest(*rec, QXDigestKind::kCrc32, nullptr));
    }
    const std::vector<std::wstring> expected = {fifoRec->fullPath(), linkRec->fullPath(),
                                                grownRec->fullPath()};
    EXPECT_EQ(takeMessages(), expected);
}

TEST(Digest, AStopBetweenBlocksEndsTheReadingWithNoText) {
    TempDir dir;
    const std::string path = dir.createFile("big", std::string(1 << 20, 'q'));
    const std::string whole = DigestFile(QXDigestKind::kXxh64, path);
    ASSERT_EQ(whole.size(), 16u);
    int asked = 0;
    EXPECT_EQ(DigestFile(QXDigestKind::kXxh64, path, nullptr, [&] { return ++asked > 2; }), "");
    EXPECT_EQ(asked, 3);  // the third block was never read
    EXPECT_EQ(DigestFile(QXDigestKind::kXxh64, path, nullptr, [] { return false; }), whole);
}

// A read whose bytes are not in memory is counted on its thread, and reads the same bytes
// as one from memory, also when only the file's start is in memory.
TEST(Digest, ReadsFromTheDiskAreCountedAndReadTheSameBytes) {
    TempDir dir;
    std::string data(300000, '\0');
    std::mt19937 random(29);
    for (char& c : data) c = char(random());
    const std::string path = dir.createFile("cold", data);
    auto record = QXFileInfo::fromPath(path);
    ASSERT_TRUE(record);
    uint64_t prefix = 0, tail = 0;
    ASSERT_TRUE(HashFilePrefix(*record, 4096, &prefix));
    ASSERT_TRUE(HashFileTail(*record, 4096, &tail));
    const std::string digest = DigestFile(QXDigestKind::kXxh64, path, &record->stat());
    ASSERT_EQ(digest.size(), 16u);
    if (!test::dropFromPageCache(path)) GTEST_SKIP() << "the file system keeps files in memory";

    // Each read is counted once out of memory, and not again when its bytes are in it.
    uint64_t hash = 0;
    const std::vector<std::pair<const char*, std::function<bool()>>> reads = {
        {"prefix", [&] { return HashFilePrefix(*record, 4096, &hash) && hash == prefix; }},
        {"tail", [&] { return HashFileTail(*record, 4096, &hash) && hash == tail; }},
        {"digest",
         [&] { return DigestFile(QXDigestKind::kXxh64, path, &record->stat()) == digest; }},
    };
    for (const auto& [what, read] : reads) {
        SCOPED_TRACE(what);
        ASSERT_TRUE(test::dropFromPageCache(path));
        const uint64_t before = ContentReadsFromDisk();
        EXPECT_TRUE(read());
        EXPECT_EQ(ContentReadsFromDisk() - before, 1u);
        EXPECT_TRUE(read());
        EXPECT_EQ(ContentReadsFromDisk() - before, 1u);
    }
    // Only the start in memory: the digest reads the rest from the disk.
    ASSERT_TRUE(test::dropFromPageCache(path));
    ASSERT_TRUE(HashFilePrefix(*record, 4096, &hash));
    const uint64_t before = ContentReadsFromDisk();
    EXPECT_EQ(DigestFile(QXDigestKind::kXxh64, path, &record->stat()), digest);
    EXPECT_EQ(ContentReadsFromDisk() - before, 1u);
    // Counted on the reading thread only.
    ASSERT_TRUE(test::dropFromPageCache(path));
    uint64_t other = 0;
    std::thread([&] {
        HashFilePrefix(*record, 4096, &hash);
        other = ContentReadsFromDisk();
    }).join();
    EXPECT_EQ(other, 1u);
    EXPECT_EQ(ContentReadsFromDisk() - before, 1u);
}

TEST(Digest, SecondKindKeepsTheFirst) {
    TempDir dir;
    auto rec = QXFileInfo::fromPath(dir.createFile("f", "123456789"));
    ASSERT_TRUE(rec);
    ASSERT_TRUE(EnsureDigest(*rec, QXDigestKind::kCrc32, nullptr));
    ASSERT_TRUE(EnsureDigest(*rec, QXDigestKind::kXxh64, nullptr));
    EXPECT_EQ(DigestText(*rec, QXDigestKind::kCrc32), L"2639f4cb");
    EXPECT_EQ(DigestText(*rec, QXDigestKind::kXxh64), L"83aee640db41b88c");
    EXPECT_EQ(DigestText(*rec, QXDigestKind::kMd5), L"");
    EXPECT_EQ(rec->flags() & (QXFileInfo::kCrc32Computed | QXFileInfo::kXxh64Computed |
                              QXFileInfo::kMd5Computed),
              QXFileInfo::kCrc32Computed | QXFileInfo::kXxh64Computed);
}

TEST(Digest, ADigestKeptInTheRecordReadsAndComparesAsOneInADigestRecord) {
    platform::FileStat st;
    const std::wstring text = L"83aee640db41b88c";
    QXFileInfo a("/x/a", st), b("/x/b", st), c("/x/c", st);
    ASSERT_TRUE(PutDigest(a, QXDigestKind::kXxh64, "83aee640db41b88c"));
    EXPECT_EQ(a.extrasIfAny(), nullptr);                    // kept in the record itself
    DigestRecordOf(b).setText(QXDigestKind::kXxh64, text);  // as an import sets it
    ASSERT_TRUE(PutDigest(c, QXDigestKind::kXxh64, "83aee640db41b88d"));
    EXPECT_EQ(DigestText(a, QXDigestKind::kXxh64), text);
    EXPECT_EQ(DigestText(a, QXDigestKind::kCrc32), L"");
    EXPECT_EQ(DigestComparison(a), L"");
    EXPECT_EQ(CompareByDigest(a, QXDigestKind::kXxh64), CompareByDigest(b, QXDigestKind::kXxh64));
    EXPECT_NE(CompareByDigest(a, QXDigestKind::kXxh64), CompareByDigest(c, QXDigestKind::kXxh64));
    EXPECT_EQ(DigestComparison(a), text);

    // A second kind moves the first into a digest record, with the comparison.
    ASSERT_TRUE(PutDigest(a, QXDigestKind::kCrc32, "2639f4cb"));
    ASSERT_NE(a.extrasIfAny(), nullptr);
    EXPECT_EQ(DigestText(a, QXDigestKind::kXxh64), text);
    EXPECT_EQ(DigestText(a, QXDigestKind::kCrc32), L"2639f4cb");
    EXPECT_EQ(DigestComparison(a), text);
    EXPECT_EQ(CompareByDigest(a, QXDigestKind::kXxh64), CompareByDigest(b, QXDigestKind::kXxh64));

    // An unreadable file's empty text equals nothing; a text that is no lower-case
    // hexadecimal is kept as it is, in a digest record.
    QXFileInfo d("/x/d", st), e("/x/e", st);
    ASSERT_TRUE(PutDigest(d, QXDigestKind::kCrc32, ""));
    EXPECT_TRUE(d.hasFlag(QXFileInfo::kCrc32Computed));
    EXPECT_TRUE(CompareByDigest(d, QXDigestKind::kCrc32).empty());
    EXPECT_EQ(DigestText(d, QXDigestKind::kCrc32), L"");
    ASSERT_TRUE(PutDigest(e, QXDigestKind::kCrc32, "2639F4CB"));
    EXPECT_NE(e.extrasIfAny(), nullptr);
    EXPECT_EQ(DigestText(e, QXDigestKind::kCrc32), L"2639F4CB");
}

TEST(Digest, CacheIsTakenOnlyWhileTheWholeStampMatches) {
    TempDir dir;
    QXCacheServer cache;
    ASSERT_TRUE(cache.open(dir.createDir("settings")));
    const std::string path = dir.createFile("data.bin", "123456789");
    const char* tag = digestCacheTag(QXDigestKind::kCrc32);

    auto first = QXFileInfo::fromPath(path);
    ASSERT_TRUE(first);
    ASSERT_TRUE(EnsureDigest(*first, QXDigestKind::kCrc32, &cache));
    auto row = cache.lookup(path, tag);
    ASSERT_TRUE(row.found);
    EXPECT_EQ(row.content, "2639f4cb");
    EXPECT_EQ(row.stamp, digestCacheStamp(first->stat()));

    // The file as it was: the cached text is taken without reading (a planted row shows it).
    cache.store(path, tag, "0badf00d", digestCacheStamp(first->stat()));
    auto second = QXFileInfo::fromPath(path);
    ASSERT_TRUE(EnsureDigest(*second, QXDigestKind::kCrc32, &cache));
    EXPECT_EQ(DigestText(*second, QXDigestKind::kCrc32), L"0badf00d");

    // Rewritten in place to the same size, the last-write time set back to the nanosecond
    // (as an archive extractor or a sync tool does): the change time moved, so it is a
    // different state: read again, row replaced.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    rewriteKeepingInode(path, "987654321", mtimeOf(*first));
    auto third = QXFileInfo::fromPath(path);
    EXPECT_EQ(third->stat().writeNs, first->stat().writeNs);
    ASSERT_TRUE(EnsureDigest(*third, QXDigestKind::kCrc32, &cache));
    const std::string fresh = DigestFile(QXDigestKind::kCrc32, path);
    EXPECT_NE(fresh, "2639f4cb");
    EXPECT_EQ(DigestText(*third, QXDigestKind::kCrc32), std::wstring(fresh.begin(), fresh.end()));
    EXPECT_EQ(cache.lookup(path, tag).content, fresh);

    // One nanosecond later is a different state too.
    timespec later = mtimeOf(*first);
    later.tv_nsec = (later.tv_nsec + 1) % 1000000000;
    rewriteKeepingInode(path, "123456789", later);
    auto fourth = QXFileInfo::fromPath(path);
    ASSERT_TRUE(EnsureDigest(*fourth, QXDigestKind::kCrc32, &cache));
    EXPECT_EQ(DigestText(*fourth, QXDigestKind::kCrc32), L"2639f4cb");
    rewriteKeepingInode(path, "987654321", later);
    third = QXFileInfo::fromPath(path);

    // A row in the minute-only form of earlier versions, one in their decimal form with
    // the change time, and a row with empty content, are misses.
    const std::string stamp = digestCacheStamp(third->stat());
    const platform::FileStat& st = third->stat();
    const std::string decimal = stamp.substr(0, 16) + " " + std::to_string(st.writeNs) + " " +
                                std::to_string(st.size) + " " + std::to_string(st.ino) + " " +
                                std::to_string(st.changeNs);
    struct {
        const char* what;
        std::string content, stamp;
    } misses[] = {{"minute-only stamp", "00000000", stamp.substr(0, 16)},
                  {"decimal stamp", "00000000", decimal},
                  {"empty content", "", stamp}};
    for (const auto& m : misses) {
        SCOPED_TRACE(m.what);
        cache.store(path, tag, m.content, m.stamp);
        auto rec = QXFileInfo::fromPath(path);
        ASSERT_TRUE(EnsureDigest(*rec, QXDigestKind::kCrc32, &cache));
        EXPECT_EQ(DigestText(*rec, QXDigestKind::kCrc32), std::wstring(fresh.begin(), fresh.end()));
        EXPECT_EQ(cache.lookup(path, tag).content, fresh);  // and the row is mended
    }

    // An unreadable file's empty text is not cached.
    const std::string fifo = dir / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto fifoRec = QXFileInfo::fromPath(fifo);
    ASSERT_TRUE(EnsureDigest(*fifoRec, QXDigestKind::kCrc32, &cache));
    EXPECT_FALSE(cache.lookup(fifo, tag).found);
}

TEST(Digest, CacheStampSpellsTheLocalMinuteThenTimeSizeInodeAndChangeTimeExactly) {
    const int64_t second = 1000000000;
    const int64_t times[] = {0,
                             -1,  // the last nanosecond of 1969
                             1700000000 * second + 123456789,
                             1700000000 * second + 999999999,  // the same second again
                             1700000059 * second,              // another second of the same minute
                             1700000060 * second,              // the next minute
                             // Seconds a multiple of 16 apart, taken in turns: the texts
                             // kept by second must not be mixed up.
                             1700000048 * second, 1700000000 * second, 1700000048 * second + 5,
                             4102444800 * second,                   // 2100
                             std::numeric_limits<int64_t>::min()};  // in 1677, the earliest
    std::set<std::string> stamps;
    std::set<int64_t> seen;
    for (const int64_t ns : times) {
        SCOPED_TRACE(ns);
        const bool again = !seen.insert(ns).second;
        platform::SYSTEMTIME local;
        ASSERT_TRUE(platform::fileTimeToLocalSystemTime(platform::fileTimeFromUnixNs(ns), local));
        char minute[32];
        std::snprintf(minute, sizeof minute, "%04d/%02d/%02d %02d:%02d ", local.wYear, local.wMonth,
                      local.wDay, local.wHour, local.wMinute);
        // Each field changed alone, the change time also far from the last-write time.
        const int64_t changes[] = {ns, int64_t(uint64_t(ns) + 1), int64_t(uint64_t(ns) - 1),
                                   std::numeric_limits<int64_t>::max(),
                                   std::numeric_limits<int64_t>::min()};
        for (const uint64_t size : {uint64_t(0), uint64_t(1234567), UINT64_MAX}) {
            for (const uint64_t ino : {uint64_t(89), uint64_t(90)}) {
                for (const int64_t change :
                     std::set<int64_t>(std::begin(changes), std::end(changes))) {
                    platform::FileStat st;
                    st.writeNs = ns;
                    st.size = size;
                    st.ino = ino;
                    st.changeNs = change;
                    const std::string stamp = digestCacheStamp(st);
                    EXPECT_EQ(stamp.substr(0, std::strlen(minute)), minute);
                    EXPECT_LT(stamp.size(), 80u);
                    // Nothing a statement, a path or an earlier stamp would read otherwise.
                    EXPECT_EQ(stamp.find_first_of("'\"\\/:", std::strlen(minute)),
                              std::string::npos);
                    EXPECT_TRUE(stamps.insert(stamp).second || again) << stamp;
                }
            }
        }
    }
    // The form itself, which caches written before keep.
    platform::FileStat st;
    st.writeNs = 1700000000123456789;
    st.size = 1234567;
    st.ino = 89;
    st.changeNs = st.writeNs;
    const std::string stamp = digestCacheStamp(st);
    EXPECT_EQ(stamp.substr(16), " 1UNdFuzXSqL.4jQ7.1P");
    st.changeNs = std::numeric_limits<int64_t>::max();
    EXPECT_EQ(digestCacheStamp(st).substr(16), " 1UNdFuzXSqL.4jQ7.1P.6XeOm72UZBg");
    st.changeNs = st.writeNs - 1;
    EXPECT_EQ(digestCacheStamp(st).substr(16), " 1UNdFuzXSqL.4jQ7.1P.-1");
    st.writeNs = std::numeric_limits<int64_t>::min();
    st.changeNs = st.writeNs;
    EXPECT_EQ(digestCacheStamp(st).substr(16), " -80000000000.4jQ7.1P");
}

TEST(Digest, CachedDigestsTakeWhatSingleLookupsTake) {
    TempDir dir;
    QXCacheServer cache;
    ASSERT_TRUE(cache.open(dir.createDir("settings")));
    const QXDigestKind kind = QXDigestKind::kXxh64;
    dir.createDir("a");
    dir.createDir("b");
    std::vector<std::string> paths;
    // Enough for the lookups to be shared out among threads.
    for (int i = 0; i < 700; ++i) {
        for (const char* folder : {"a", "b"})
            paths.push_back(dir.createFile(std::string(folder) + "/f" + std::to_string(i),
                                           std::string(size_t(i % 5 + 1), char('a' + i % 26))));
    }
    // Cached: all but the last; then the first is rewritten in place (stale row).
    for (size_t i = 0; i + 1 < paths.size(); ++i) {
        auto rec = QXFileInfo::fromPath(paths[i]);
        ASSERT_TRUE(EnsureDigest(*rec, kind, &cache));
    }
    // Prefix hashes of every third file, as a search stores them; one is not a number.
    for (size_t i = 0; i < paths.size(); i += 3) {
        auto rec = QXFileInfo::fromPath(paths[i]);
        StorePrefix(cache, *rec, 4096, 0x0123456789abcdefull + i);
    }
    {
        auto rec = QXFileInfo::fromPath(paths[1]);
        cache.store(paths[1], prefixCacheTag(4096), "not a hash here!",
                    digestCacheStamp(rec->stat()));
    }
    auto first = QXFileInfo::fromPath(paths[0]);
    timespec later = mtimeOf(*first);
    later.tv_sec += 1;
    rewriteKeepingInode(paths[0], "z", later);

    // From the table's rows, then from the packs written at the end of the first batch.
    for (const char* pass : {"table", "packs"}) {
        SCOPED_TRACE(pass);
        cache.beginBatch();
        // The prefix hashes come from memory in the second pass only.
        std::vector<std::string> tags{digestCacheTag(kind)};
        if (std::string(pass) == "packs") tags.push_back(prefixCacheTag(4096));
        cache.preload(tags, dir.path() + "/");
        std::vector<QXFileInfoPtr> batch, single;
        std::vector<QXFileInfo*> records;
        for (const auto& path : paths) {
            batch.push_back(QXFileInfo::fromPath(path));
            single.push_back(QXFileInfo::fromPath(path));
            records.push_back(batch.back().get());
        }
        // On the calling thread and one more, with the prefix hashes.
        std::vector<uint64_t> prefix(paths.size(), 0);
        std::vector<std::atomic<int>> prefixFound(paths.size());
        const QXPrefixLookup prefixes{4096, [&](size_t i, uint64_t hash) {
                                          prefix[i] = hash;
                                          ++prefixFound[i];
                                      }};
        CachedDigests(
            records, kind, &cache,
            [](size_t count, const std::function<void(size_t)>& task) {
                std::thread other([&] {
                    for (size_t i = 1; i < count; i += 2) task(i);
                });
                for (size_t i = 0; i < count; i += 2) task(i);
                other.join();
            },
            &prefixes);
        for (size_t i = 0; i < paths.size(); ++i) {
            SCOPED_TRACE(paths[i]);
            uint64_t prefixSingle = 0;
            const bool prefixHit = CachedPrefixOnly(*batch[i], 4096, &cache, &prefixSingle);
            EXPECT_EQ(prefixFound[i], prefixHit ? 1 : 0);
            EXPECT_EQ(prefixHit, i % 3 == 0 && i != 0);
            if (prefixHit) EXPECT_EQ(prefix[i], prefixSingle);
            const bool hit = CachedDigest(*single[i], kind, &cache);
            EXPECT_EQ(batch[i]->hasFlag(QXFileInfo::kXxh64Computed), hit);
            EXPECT_EQ(hit, i != 0 && i + 1 != paths.size());
            if (hit) {
                EXPECT_EQ(DigestText(*batch[i], kind), DigestText(*single[i], kind));
            }
        }
        cache.endBatch();
    }
}

TEST(Digest, CompareFileContentsNeedsBothToEndTogether) {
    TempDir dir;
    std::string big(3 * 1024 * 1024 + 17, 'x');
    std::string other = big;
    other.back() = 'y';
    auto a = QXFileInfo::fromPath(dir.createFile("a", big));
    auto b = QXFileInfo::fromPath(dir.createFile("b", big));
    auto c = QXFileInfo::fromPath(dir.createFile("c", other));
    auto e1 = QXFileInfo::fromPath(dir.createFile("e1", ""));
    auto e2 = QXFileInfo::fromPath(dir.createFile("e2", ""));
    ASSERT_TRUE(a && b && c && e1 && e2);
    EXPECT_TRUE(CompareFileContents(*a, *b));
    EXPECT_FALSE(CompareFileContents(*a, *c));
    EXPECT_TRUE(CompareFileContents(*e1, *e2));
    EXPECT_FALSE(CompareFileContents(*a, *e1));

    // b grows after it was recorded: no longer the recorded file.
    {
        std::ofstream f(dir / "b", std::ios::app | std::ios::binary);
        f << "more";
    }
    EXPECT_FALSE(CompareFileContents(*a, *b));
    // a vanishes.
    ASSERT_EQ(::unlink((dir / "a").c_str()), 0);
    EXPECT_FALSE(CompareFileContents(*a, *a));
}

}  // namespace
}  // namespace quenrix
