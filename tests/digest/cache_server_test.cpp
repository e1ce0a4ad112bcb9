#include "digest/QXCacheServer.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "core/QXLog.h"
#include "support/TempDir.h"
#include "tovy/TovUtf8.h"

namespace quenrix {
namespace {

using test::pathExists;
using test::TempDir;

// A second connection to the same file, as another running instance would hold.
class RawDb {
public:
    explicit RawDb(const std::string& path) { sqlite3_open(path.c_str(), &m_db); }
    ~RawDb() { sqlite3_close(m_db); }
    int exec(const char* sql) { return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr); }
    int64_t scalar(const char* sql) {
        sqlite3_stmt* st = nullptr;
        int64_t value = -1;
        if (sqlite3_prepare_v2(m_db, sql, -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW)
            value = sqlite3_column_int64(st, 0);
        sqlite3_finalize(st);
        return value;
    }

private:
    sqlite3* m_db = nullptr;
};

// The bytes of a literal, zeros included.
template <size_t N>
std::string raw(const char (&bytes)[N]) {
    return std::string(bytes, N - 1);
}

std::vector<std::wstring> takeMessages() {
    std::vector<std::wstring> out;
    for (const std::wstring& line : QXLog::takeQueued()) {
        const size_t start = line.find(L"> ");
        out.push_back(start == std::wstring::npos ? line : line.substr(start + 2));
    }
    return out;
}

TEST(CacheServer, QuotedPathIsStoredFoundAndCompacted) {
    TempDir dir;
    QXCacheServer cache;
    ASSERT_TRUE(cache.open(dir.createDir("settings")));
    EXPECT_TRUE(pathExists(dir / "settings/cache.db"));

    const std::string kept = dir.createFile("O'Neil/it's.txt", "x");
    const std::string gone = dir / "O'Neil/gone'; DROP TABLE quenrix_cache_table; --";
    for (const std::string& p : {kept, gone}) {
        cache.store(p, "md5", "a'b", "2026/01/02 03:04 5 6 7");
        cache.store(p, "crc32", "c", "s");
    }
    auto hit = cache.lookup(gone, "md5");
    EXPECT_TRUE(hit.ok && hit.found);
    EXPECT_EQ(hit.content, "a'b");
    EXPECT_EQ(hit.stamp, "2026/01/02 03:04 5 6 7");
    EXPECT_TRUE(cache.exists(kept, "crc32"));

    auto miss = cache.lookup(kept, "sha1");
    EXPECT_TRUE(miss.ok);
    EXPECT_FALSE(miss.found);
    EXPECT_EQ(miss.content, "");
    EXPECT_EQ(miss.stamp, "");

    EXPECT_EQ(cache.compact(), 2);  // both rows of the vanished path, nothing else
    EXPECT_FALSE(cache.exists(gone, "md5"));
    EXPECT_FALSE(cache.exists(gone, "crc32"));
    EXPECT_TRUE(cache.exists(kept, "md5"));
    EXPECT_TRUE(cache.exists(kept, "crc32"));
    EXPECT_EQ(cache.compact(), 0);
}

TEST(CacheServer, StoringTwiceKeepsOneRowWithTheSecondValue) {
    TempDir dir;
    QXCacheServer cache;
    ASSERT_TRUE(cache.open(dir.path()));
    cache.store("/a", "sha1", "first", "s1");
    cache.store("/a", "sha1", "second", "s2");
    cache.store("/a", "md5", "other tag", "s3");
    auto hit = cache.lookup("/a", "sha1");
    EXPECT_EQ(hit.content, "second");
    EXPECT_EQ(hit.stamp, "s2");
    RawDb raw(cache.databasePath());
    EXPECT_EQ(raw.scalar("SELECT COUNT(*) FROM quenrix_cache_table WHERE path = '/a' AND "
                         "tag = 'sha1'"),
              1);
    EXPECT_EQ(raw.scalar("SELECT COUNT(*) FROM quenrix_cache_table"), 2);
}

TEST(CacheServer, OlderFileKeepsItsRowsAndGetsTheIndex) {
    TempDir dir;
    const std::string path = dir / "cache.db";
    {
        RawDb raw(path);
        ASSERT_EQ(raw.exec(QXCacheServer::kCreateTable), SQLITE_OK);
        ASSERT_EQ(raw.exec("INSERT INTO quenrix_cache_table VALUES('/x', 'md5', "
                           "'2020/01/01 00:00', 'abc');"),
                  SQLITE_OK);
    }
    QXCacheServer cache;
    ASSERT_TRUE(cache.open(dir.path()));
    auto hit = cache.lookup("/x", "md5");
    EXPECT_TRUE(hit.found);
    EXPECT_EQ(hit.content, "abc");
    EXPECT_EQ(hit.stamp, "2020/01/01 00:00");
    RawDb raw(path);
    EXPECT_EQ(raw.scalar("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND "
                         "tbl_name = 'quenrix_cache_table'"),
              1);
}

TEST(CacheServer, LockedDatabaseFailsWithBusyAfterTheTimeOut) {
    TempDir dir;
    QXCacheServer cache;
    cache.setBusyTimeout(50);
    ASSERT_TRUE(cache.open(dir.path()));
    cache.store("/kept", "md5", "v", "s");

    RawDb other(cache.databasePath());
    ASSERT_EQ(other.exec("BEGIN EXCLUSIVE;"), SQLITE_OK);
    QXLog::clearQueue();
    cache.store("/new", "md5", "v", "s");
    auto hit = cache.lookup("/kept", "md5");
    EXPECT_FALSE(hit.ok);
    EXPECT_FALSE(hit.found);
    const std::vector<std::wstring> log = takeMessages();
    ASSERT_EQ(log.size(), 1u);  // from the store; the lookup is silent
    EXPECT_EQ(log[0].rfind(L"ERROR: CacheServer : SQLite Exception : SQLITE_BUSY[5]: ", 0), 0u)
        << tovy::toUtf8(log[0]);

    ASSERT_EQ(other.exec("COMMIT;"), SQLITE_OK);
    EXPECT_TRUE(cache.lookup("/kept", "md5").found);
    EXPECT_FALSE(cache.lookup("/new", "md5").found);
}

// The names beside the database that start with "cache.db.broken-".
std::vector<std::string> setAsideNames(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* d = ::opendir(folder.c_str())) {
        while (const dirent* e = ::readdir(d)) {
            const std::string name = e->d_name;
            if (name.starts_with("cache.db.broken-")) names.push_back(name);
        }
        ::closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(CacheServer, DamagedDatabaseIsSetAsideAndReplaced) {
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"not a database", std::string(4096, '\x5a')},
        {"damaged header", std::string("SQLite format 3\0", 16) + std::string(4080, '\xff')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string db = dir.createFile("cache.db", c.bytes);
        QXLog::clearQueue();

        QXCacheServer cache;
        ASSERT_TRUE(cache.open(dir.path()));
        const std::vector<std::wstring> log = takeMessages();
        ASSERT_EQ(log.size(), 2u);
        EXPECT_EQ(log[0].rfind(L"ERROR: CacheServer : SQLite Exception : ", 0), 0u)
            << tovy::toUtf8(log[0]);
        const std::vector<std::string> aside = setAsideNames(dir.path());
        ASSERT_EQ(aside.size(), 1u);
        // "cache.db.broken-YYYYMMDD-HHMMSS", the bytes unchanged.
        EXPECT_TRUE(std::regex_match(aside[0], std::regex("cache\\.db\\.broken-\\d{8}-\\d{6}")))
            << aside[0];
        EXPECT_EQ(test::readFile(dir / aside[0]), c.bytes);
        EXPECT_NE(log[1].find(tovy::fromUtf8(dir / aside[0])), std::wstring::npos)
            << tovy::toUtf8(log[1]);

        // The new file works, and a second damaged one in the same second is set aside
        // beside the first, never over it.
        cache.store("/a", "md5", "v", "s");
        EXPECT_TRUE(cache.lookup("/a", "md5").found);
        ASSERT_TRUE(cache.close());
        dir.createFile("cache.db", c.bytes);
        ASSERT_TRUE(cache.open(dir.path()));
        EXPECT_FALSE(cache.lookup("/a", "md5").found);
        EXPECT_EQ(setAsideNames(dir.path()).size(), 2u);
        EXPECT_EQ(test::readFile(dir / aside[0]), c.bytes);
        EXPECT_TRUE(pathExists(db));
    }
}

TEST(CacheServer, DatabaseLockedAtTheOpenIsLoggedAndLeftAlone) {
    TempDir dir;
    {
        QXCacheServer first;
        ASSERT_TRUE(first.open(dir.path()));
        first.store("/kept", "md5", "v", "s");
    }
    RawDb other(dir / "cache.db");
    ASSERT_EQ(other.exec("BEGIN EXCLUSIVE;"), SQLITE_OK);
    QXLog::clearQueue();

    QXCacheServer cache;
    cache.setBusyTimeout(50);
    EXPECT_FALSE(cache.open(dir.path()));
    const std::vector<std::wstring> log = takeMessages();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].rfind(L"ERROR: CacheServer : SQLite Exception : SQLITE_BUSY[5]: ", 0), 0u)
        << tovy::toUtf8(log[0]);
    EXPECT_TRUE(setAsideNames(dir.path()).empty());
    EXPECT_FALSE(cache.lookup("/kept", "md5").found);

    // Once the other instance lets go, the file opens with its rows.
    ASSERT_EQ(other.exec("COMMIT;"), SQLITE_OK);
    ASSERT_TRUE(cache.open(dir.path()));
    EXPECT_TRUE(cache.lookup("/kept", "md5").found);
}

TEST(CacheServer, BatchedStoresFromSeveralThreadsAllArrive) {
    TempDir dir;
    QXCacheServer cache;
    ASSERT_TRUE(cache.open(dir.path()));
    constexpr int kThreads = 4, kRows = 700;  // more than one commit per batch
    cache.beginBatch();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&cache, t] {
            for (int i = 0; i < kRows; ++i) {
                const std::string path = "/t" + std::to_string(t) + "/" + std::to_string(i);
                cache.store(path, "xxhash64", std::to_string(i), "s");
                if (!cache.lookup(path, "xxhash64").found) ADD_FAILURE() << path;
            }
        });
    }
    for (auto& th : threads) th.join();
    cache.endBatch();
    RawDb raw(cache.databasePath());
    EXPECT_EQ(raw.scalar("SELECT COUNT(*) FROM quenrix_cache_table"), kThreads * kRows);
}

TEST(CacheServer, ClearMakesANewEmptyFile) {
    TempDir dir;
    QXCacheServer cache;
    ASSERT_TRUE(cache.open(dir.path()));
    EXPECT_TRUE(cache.clear());  // right after the file was created
    EXPECT_TRUE(cache.isOpen());
    cache.store("/a", "md5", "v", "s");
    EXPECT_TRUE(cache.clear());
    EXPECT_TRUE(pathExists(cache.databasePath()));
    auto miss = cache.lookup("/a", "md5");
    EXPECT_TRUE(miss.ok);
    EXPECT_FALSE(miss.found);
    EXPECT_EQ(cache.compact(), 0);  // empty table

    EXPECT_TRUE(cache.close());
    EXPECT_FALSE(cache.lookup("/a", "md5").ok);
    QXLog::clearQueue();
    cache.store("/a", "md5", "v", "s");
    const std::vector<std::wstring> expected = {
        L"ERROR: CacheServer : SQLite Exception : CPPSQLITE_ERROR[1000]: Database not open"};
    EXPECT_EQ(takeMessages(), expected);
}

// A search reads the rows below its folders into memory once; the answers must be those
// the database gives, stores during the batch must be seen, and paths outside the prefix
// (or another tag) still go to the database. A table mostly below the prefix is read
// straight through, one mostly elsewhere through the index: both must answer alike.
TEST(CacheServer, PreloadedRowsAnswerLikeTheDatabase) {
    for (const int elsewhere : {0, 64}) {
        SCOPED_TRACE(elsewhere);
        TempDir dir;
        QXCacheServer cache;
        ASSERT_TRUE(cache.open(dir.createDir("settings")));
        cache.store("/data/a", "xxhash64", "aaaa", "s1");
        cache.store("/data/it's", "xxhash64", "bbbb", "s2");
        cache.store("/database", "xxhash64", "cccc", "s3");  // shares the bytes "/data" only
        cache.store("/data/a", "md5", "dddd", "s4");
        cache.store("/other/x", "xxhash64", "eeee", "s5");
        cache.store("/data/b", "xxh3prefix4096", "hhhh", "s8");
        for (int i = 0; i < elsewhere; ++i)
            cache.store("/zz/" + std::to_string(i), "xxhash64", "zzzz", "s9");

        cache.preload("xxhash64", "/data/");  // outside a batch: nothing happens
        cache.beginBatch();
        cache.preload(std::vector<std::string>{"xxhash64", "xxh3prefix4096"}, "/data/");
        const auto a = cache.lookup("/data/a", "xxhash64");
        EXPECT_TRUE(a.ok && a.found);
        EXPECT_EQ(a.content, "aaaa");
        EXPECT_EQ(a.stamp, "s1");
        EXPECT_EQ(cache.lookup("/data/it's", "xxhash64").content, "bbbb");
        EXPECT_EQ(cache.lookup("/data/b", "xxh3prefix4096").content, "hhhh");
        EXPECT_FALSE(cache.lookup("/data/b", "xxhash64").found);
        const auto missing = cache.lookup("/data/none", "xxhash64");
        EXPECT_TRUE(missing.ok);
        EXPECT_FALSE(missing.found);
        EXPECT_EQ(cache.lookup("/database", "xxhash64").content, "cccc");
        EXPECT_EQ(cache.lookup("/data/a", "md5").content, "dddd");
        EXPECT_EQ(cache.lookup("/other/x", "xxhash64").content, "eeee");
        std::string content = "old", stamp = "old";
        EXPECT_FALSE(cache.find("/data/none", "xxhash64", content, stamp));
        EXPECT_EQ(content + stamp, "");

        cache.store("/data/new", "xxhash64", "ffff", "s6");
        cache.store("/data/a", "xxhash64", "gggg", "s7");
        EXPECT_EQ(cache.lookup("/data/new", "xxhash64").content, "ffff");
        EXPECT_EQ(cache.lookup("/data/a", "xxhash64").stamp, "s7");
        cache.endBatch();

        // After the batch the stores are in the database itself.
        RawDb raw(cache.databasePath());
        EXPECT_EQ(raw.scalar("SELECT COUNT(*) FROM quenrix_cache_table WHERE tag = 'xxhash64'"),
                  5 + elsewhere);
        EXPECT_EQ(cache.lookup("/data/a", "xxhash64").content, "gggg");
    }
}

// Thousands of lookups shared out among threads answer as single lookups do: from the
// rows read into memory, from the packs, and from the table for paths memory does not
// cover; each path once.
TEST(CacheServer, LookupsOnSeveralThreadsAnswerAsSingleOnes) {
    TempDir dir;
    QXCacheServer cache;
    ASSERT_TRUE(cache.open(dir.createDir("settings")));
    std::vector<std::string> paths;
    cache.beginBatch();
    for (int f = 0; f < 60; ++f) {
        for (int n = 0; n < 40; ++n) {
            const std::string path = "/data/f" + std::to_string(f) + "/n" + std::to_string(n);
            if ((f + n) % 7 != 0) cache.store(path, "xxhash64", "c" + path, "s" + path);
            paths.push_back(path);
            if (n % 9 == 0) paths.push_back("/else/" + std::to_string(f) + "/" + std::to_string(n));
        }
        cache.store("/else/" + std::to_string(f) + "/0", "xxhash64", "e", "s");
    }
    cache.endBatch();
    // Runs the tasks on three threads.
    const QXCacheServer::ParallelFor threads = [](size_t count,
                                                  const std::function<void(size_t)>& task) {
        std::atomic<size_t> next{0};
        auto work = [&] {
            for (size_t i; (i = next++) < count;) task(i);
        };
        std::thread a(work), b(work);
        work();
        a.join();
        b.join();
    };
    for (const char* from : {"table", "packs"}) {
        SCOPED_TRACE(from);
        cache.beginBatch();
        cache.preload(std::vector<std::string>{"xxhash64"}, "/data/");
        std::vector<std::string> answers(paths.size(), "(none)");
        std::vector<std::atomic<int>> times(paths.size());
        cache.findEach(
            {"xxhash64"}, paths.size(), [&](size_t i) { return std::string_view(paths[i]); },
            [&](size_t i, size_t, std::string_view c, std::string_view s) {
                ++times[i];
                answers[i] = std::string(c) + "|" + std::string(s);
            },
            threads);
        for (size_t i = 0; i < paths.size(); ++i) {
            const auto r = cache.lookup(paths[i], "xxhash64");
            ASSERT_EQ(answers[i], r.found ? r.content + "|" + r.stamp : "(none)") << paths[i];
            ASSERT_EQ(times[i], r.found ? 1 : 0) << paths[i];
        }
        cache.endBatch();
    }
}

TEST(CachePacks, BlobsRoundTripAndMalformedOnesAreRefused) {
    // Names and stamps that share starts or not, contents that are digests or not.
    std::vector<QXCachePacks::Entry> rows = {
        {"b.txt", "bbbb", "2026/12/13 21:11 1UNd.4.1P"},
        {"a'.txt", "", "s1"},
        {std::string_view("n\0ul", 4), "c", ""},
        {"b.txu", "0123456789abcdef", "2026/12/13 21:11 1UNe.5.1Q"},
        {"b", "ABCD", "2026/12/13 21:11 1UNe.5.1Q"},
        {"b.txt2", "abc", "2026/12/13 21:11 1UNe.5"}};
    const std::vector<QXCachePacks::Entry> given = rows;
    const std::string blob = QXCachePacks::encode(rows);
    std::vector<QXCachePacks::Entry> back;
    std::string text;
    ASSERT_TRUE(QXCachePacks::decode(blob, back, text));
    ASSERT_EQ(back.size(), given.size());
    std::vector<std::string> sorted, read;
    for (const auto& e : given)
        sorted.push_back(std::string(e.name) + "|" + std::string(e.content) + "|" +
                         std::string(e.stamp));
    std::sort(sorted.begin(), sorted.end());
    for (const auto& e : back)
        read.push_back(std::string(e.name) + "|" + std::string(e.content) + "|" +
                       std::string(e.stamp));
    std::sort(read.begin(), read.end());
    EXPECT_EQ(read, sorted);
    EXPECT_TRUE(std::is_sorted(back.begin(), back.end(),
                               [](const auto& a, const auto& b) { return a.name < b.name; }));
    EXPECT_LT(blob.size(), text.size());
    // The hash index of a pack finds what its binary search finds, pointed at a second
    // pack after the first.
    QXCachePacks packs;
    std::vector<QXCachePacks::Entry> many;
    std::vector<std::string> texts;  // name, content, stamp of each row
    for (int i = 0; i < 300; ++i) {
        const std::string name = "f" + std::to_string(i * 7);
        texts.insert(texts.end(), {name, name + "c", name + "s"});
    }
    for (size_t i = 0; i < texts.size(); i += 3)
        many.push_back({texts[i], texts[i + 1], texts[i + 2]});
    ASSERT_TRUE(packs.add("/a/", blob));
    ASSERT_TRUE(packs.add("/b/", QXCachePacks::encode(many)));
    QXCachePacks::Index index;
    for (const char* folder : {"/a/", "/b/"}) {
        const QXCachePacks::Pack* pack = packs.pack(folder);
        ASSERT_NE(pack, nullptr);
        index.point(*pack);
        for (int i = -1; i < 2200; ++i) {
            const std::string name = i < 0 ? std::string("n\0ul", 4) : "f" + std::to_string(i);
            std::string_view c1, s1, c2, s2;
            const bool found = QXCachePacks::find(*pack, name, c1, s1);
            ASSERT_EQ(index.find(name, c2, s2), found) << folder << name;
            if (found)
                EXPECT_EQ(std::string(c1) + "|" + std::string(s1),
                          std::string(c2) + "|" + std::string(s2));
        }
    }

    const struct {
        const char* what;
        std::string blob;
    } bad[] = {
        {"no magic", std::string("QXP3")},
        {"empty", std::string()},
        {"length past the end", std::string("QXP1\x05"
                                            "ab",
                                            7)},
        {"field missing", std::string("QXP1\x01"
                                      "a\x00",
                                      7)},
        {"length too long", std::string("QXP1\xff\xff\xff\xff\xff\x01", 10)},
        {"names out of order", std::string("QXP1\x01"
                                           "b\x00\x00\x01"
                                           "a\x00\x00",
                                           12)},
        {"name repeated", std::string("QXP1\x01"
                                      "a\x00\x00\x01"
                                      "a\x00\x00",
                                      12)},
        // Stored form: per row name (shared, length, bytes), content, stamp (shared,
        // length, bytes).
        {"shared start not the longest", raw("QXP2\x00\x02"
                                             "ab\x00\x00\x01s"
                                             "\x01\x02"
                                             "bx\x00\x01\x00")},
        {"shared start of the first row", raw("QXP2\x01\x01"
                                              "a\x00\x00\x00")},
        {"shared start past the row before", raw("QXP2\x00\x01"
                                                 "a\x00\x00\x00\x02\x01"
                                                 "b\x00\x00\x00")},
        {"digits not packed", raw("QXP2\x00\x01"
                                  "a\x04"
                                  "ab\x00\x00")},
        {"packed digits of odd length", raw("QXP2\x00\x01"
                                            "a\x07\xab\x01\x00\x00")},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(QXCachePacks::decode(c.blob, back, text));
        QXCachePacks packs;
        EXPECT_FALSE(packs.add("/d/", c.blob));
        EXPECT_EQ(packs.folders(), 0u);
    }
    // Any bytes after a good start: refused or read, never past the end.
    uint32_t seed = 7;
    for (int i = 0; i < 2000; ++i) {
        std::string noise = blob;
        for (int k = 0; k < 3; ++k) {
            seed = seed * 1664525u + 1013904223u;
            noise[4 + seed % (noise.size() - 4)] = char(seed >> 24);
        }
        noise.resize(4 + seed % (noise.size() - 3));
        if (QXCachePacks::decode(noise, back, text)) {
            for (const auto& e : back) {
                EXPECT_GE(e.name.data(), text.data());
                EXPECT_LE(e.stamp.data() + e.stamp.size(), text.data() + text.size());
            }
            // What decodes is what its rows encode to.
            std::vector<QXCachePacks::Entry> again = back;
            EXPECT_EQ(QXCachePacks::encode(again), noise);
        }
    }
}

// The packed copies a search reads instead of the table answer exactly like it, and a
// row changed by anyone (this program or another) is never answered from an old pack.
TEST(CacheServer, PacksAnswerLikeTheTableAndNeverOutliveAChange) {
    TempDir dir;
    QXCacheServer cache;
    ASSERT_TRUE(cache.open(dir.createDir("settings")));
    cache.store("/data/a", "xxhash64", "aaaa", "s1");
    cache.store("/data/it's", "xxhash64", "bbbb", "s2");
    cache.store("/data/sub/b", "xxhash64", "cccc", "s3");
    cache.store("/elsewhere/c", "xxhash64", "dddd", "s4");
    RawDb raw(cache.databasePath());
    auto covers = [&] { return raw.scalar("SELECT COUNT(*) FROM quenrix_cache_cover"); };
    auto search = [&](const std::function<void()>& inBatch) {
        cache.beginBatch();
        cache.preload(std::vector<std::string>{"xxhash64"}, "/data/");
        inBatch();
        cache.endBatch();
    };
    auto content = [&](const char* path) {
        const auto r = cache.lookup(path, "xxhash64");
        EXPECT_TRUE(r.ok) << path;
        return r.found ? r.content : std::string("(none)");
    };

    // findEach answers as a lookup of each path does, whatever order the folders come in.
    auto eachAgrees = [&] {
        const std::vector<std::string_view> paths = {
            "/data/a",        "/data/sub/b", "/data/it's", "/data/none", "/elsewhere/c",
            "/data/sub/none", "/data/new",   "/data/a",    "/dat",       "/data/sub/"};
        std::vector<std::string> answers(paths.size(), "(none)");
        cache.findEach(
            {"xxhash64"}, paths.size(), [&](size_t i) { return paths[i]; },
            [&](size_t i, size_t, std::string_view c, std::string_view s) {
                answers[i] = std::string(c) + "|" + std::string(s);
            });
        for (size_t i = 0; i < paths.size(); ++i) {
            const auto r = cache.lookup(paths[i], "xxhash64");
            EXPECT_EQ(answers[i], r.found ? r.content + "|" + r.stamp : "(none)") << paths[i];
        }
    };
    search(eachAgrees);  // reads the table and packs what it read
    EXPECT_EQ(raw.scalar("SELECT COUNT(*) FROM quenrix_cache_packs"), 2);  // /data/, /data/sub/
    EXPECT_EQ(covers(), 1);
    // A batch sets the table's triggers aside while it stores, and does their work once a
    // folder: the pack of the folder stored into and the cover reaching into it go all
    // the same, and the triggers are back for everyone afterwards.
    cache.beginBatch();
    cache.store("/data/sub/b", "xxhash64", "cccc", "s3");
    cache.endBatch();
    EXPECT_EQ(raw.scalar("SELECT COUNT(*) FROM quenrix_cache_packs"), 1);  // /data/ stays
    EXPECT_EQ(covers(), 0);
    EXPECT_EQ(raw.scalar("SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger'"), 3);
    search(eachAgrees);
    EXPECT_EQ(covers(), 1);
    search([&] {
        eachAgrees();
        EXPECT_EQ(content("/data/a"), "aaaa");
        EXPECT_EQ(cache.lookup("/data/it's", "xxhash64").stamp, "s2");
        EXPECT_EQ(content("/data/sub/b"), "cccc");
        EXPECT_EQ(content("/data/none"), "(none)");
        EXPECT_EQ(content("/elsewhere/c"), "dddd");
        // Stores during a search over the packs: its folder's pack is rewritten.
        cache.store("/data/a", "xxhash64", "a2", "s5");
        cache.store("/data/new", "xxhash64", "eeee", "s6");
        EXPECT_EQ(content("/data/a"), "a2");
        eachAgrees();
    });
    EXPECT_EQ(covers(), 1);
    search([&] {
        EXPECT_EQ(content("/data/a"), "a2");
        EXPECT_EQ(content("/data/new"), "eeee");
        EXPECT_EQ(content("/data/it's"), "bbbb");
    });

    const struct {
        const char* sql;
        const char* path;
        const char* expected;
    } changes[] = {
        {"UPDATE quenrix_cache_table SET content = 'a3' WHERE path = '/data/a'", "/data/a", "a3"},
        {"DELETE FROM quenrix_cache_table WHERE path = '/data/sub/b'", "/data/sub/b", "(none)"},
        {"INSERT INTO quenrix_cache_table VALUES ('/data/sub/c', 'xxhash64', 's7', 'ffff')",
         "/data/sub/c", "ffff"},
        {"UPDATE quenrix_cache_table SET path = '/data/moved' WHERE path = '/data/new'",
         "/data/new", "(none)"},
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.sql);
        ASSERT_EQ(raw.exec(c.sql), SQLITE_OK);
        EXPECT_EQ(covers(), 0);
        search([&] { EXPECT_EQ(content(c.path), c.expected); });
        EXPECT_EQ(covers(), 1);
        search([&] { EXPECT_EQ(content(c.path), c.expected); });
    }
    search([&] { EXPECT_EQ(content("/data/moved"), "eeee"); });

    // A pack that is not ours: the search reads the table instead.
    ASSERT_EQ(raw.exec("UPDATE quenrix_cache_packs SET rows = x'00ff' WHERE folder = '/data/'"),
              SQLITE_OK);
    search([&] { EXPECT_EQ(content("/data/a"), "a3"); });

    // Another program writing between the search's commits: nothing is packed then. A
    // store made once the transaction is kBatchCommitMs old commits it, so the other
    // connection can write right after.
    search([&] {
        cache.store("/data/bulk/1", "xxhash64", "9999", "s");
        std::this_thread::sleep_for(std::chrono::milliseconds(QXCacheServer::kBatchCommitMs + 100));
        cache.store("/data/bulk/2", "xxhash64", "9999", "s");
        EXPECT_EQ(raw.exec("INSERT INTO quenrix_cache_table VALUES "
                           "('/data/bulk/other', 'xxhash64', 's', '8888')"),
                  SQLITE_OK);
    });
    EXPECT_EQ(covers(), 0);
    search([&] { EXPECT_EQ(content("/data/bulk/other"), "8888"); });
}

// A first search's many new rows: the table's index is set aside while they are stored
// and made again when the batch ends. Killed in the middle, the fill leaves the rows of
// its commits, readable, and the index back at the next open; a whole fill leaves every
// row, one per path, in the table and in packs that answer like it.
TEST(CacheServer, AFillOfNewRowsGoesInWithoutTheIndexUntilALookupOrAStoreNeedsIt) {
    TempDir dir;
    const std::string settings = dir.createDir("settings");
    // Enough for the packs of a range to be made on two threads.
    const int count = 20000;
    // Scattered over fifty folders, in no order, as a search reads them.
    auto rowsBelow = [&](const std::string& top) {
        std::vector<std::string> paths;
        for (int i = 0; i < count; ++i) {
            const int n = int((int64_t(i) * 7919) % count);
            paths.push_back(top + "f" + std::to_string(n % 50) + "/n" + std::to_string(n));
        }
        return paths;
    };
    // Each row's content is its name.
    auto fill = [](QXCacheServer& cache, const std::vector<std::string>& paths) {
        cache.storeMany(paths.size(), [&](size_t i) {
            const std::string_view path = paths[i];
            return QXCacheServer::Row{path, "xxhash64", path.substr(path.rfind('/')), "s"};
        });
    };
    const std::string index =
        "SELECT COUNT(*) FROM sqlite_master WHERE name = 'quenrix_cache_path_tag'";
    {
        QXCacheServer cache;
        ASSERT_TRUE(cache.open(settings));
        cache.store("/else/x", "xxhash64", "x", "s");
    }
    const std::vector<std::string> killed = rowsBelow("/data/");
    EXPECT_EXIT(
        {
            QXCacheServer cache;
            cache.open(settings);
            cache.beginBatch();
            cache.preload(std::vector<std::string>{"xxhash64"}, "/data/");
            cache.expectNewRows(killed.size());
            // Half, then a commit once the transaction is old enough, then the rest.
            fill(cache, std::vector<std::string>(killed.begin(), killed.begin() + count / 2));
            std::this_thread::sleep_for(
                std::chrono::milliseconds(QXCacheServer::kBatchCommitMs + 100));
            fill(cache, std::vector<std::string>(killed.begin() + count / 2, killed.end()));
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    int64_t kept = 0;
    {
        RawDb raw(settings + "/cache.db");
        EXPECT_EQ(raw.scalar(index.c_str()), 0);
        kept = raw.scalar(
            "SELECT COUNT(*) FROM quenrix_cache_table WHERE path >= '/data/' AND path < '/data0'");
        // The first half and the row whose store committed it, at the least.
        EXPECT_GE(kept, count / 2 + 1);
        EXPECT_LT(kept, count);
    }
    QXCacheServer cache;
    ASSERT_TRUE(cache.open(settings));
    RawDb raw(cache.databasePath());
    EXPECT_EQ(raw.scalar(index.c_str()), 0);
    EXPECT_EQ(cache.lookup("/else/x", "xxhash64").content, "x");
    EXPECT_EQ(raw.scalar(index.c_str()), 1);
    int64_t found = 0;
    for (const std::string& path : killed) {
        const auto r = cache.lookup(path, "xxhash64");
        if (!r.found) continue;
        ++found;
        ASSERT_EQ(r.content, path.substr(path.rfind('/'))) << path;
    }
    EXPECT_EQ(found, kept);

    // Another range, in full: the index stays away, and the packs answer the next search
    // without it. A path stored again then needs it, and keeps its second row.
    const std::vector<std::string> paths = rowsBelow("/more/");
    cache.beginBatch();
    cache.preload(std::vector<std::string>{"xxhash64"}, "/more/");
    EXPECT_TRUE(cache.expectNewRows(paths.size()));
    fill(cache, paths);
    cache.endBatch();
    EXPECT_EQ(raw.scalar(index.c_str()), 0);
    EXPECT_EQ(raw.scalar("SELECT COUNT(*) FROM quenrix_cache_table WHERE path >= '/more/'"), count);
    EXPECT_EQ(raw.scalar("SELECT COUNT(*) FROM quenrix_cache_packs WHERE folder >= '/more/'"), 50);
    EXPECT_EQ(raw.scalar("SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger'"), 3);
    std::vector<std::string> answers(paths.size());
    auto findAll = [&] {
        cache.beginBatch();
        cache.preload(std::vector<std::string>{"xxhash64"}, "/more/");
        cache.findEach(
            {"xxhash64"}, paths.size(), [&](size_t i) { return std::string_view(paths[i]); },
            [&](size_t i, size_t, std::string_view c, std::string_view) { answers[i] = c; });
    };
    findAll();
    EXPECT_EQ(answers[5], paths[5].substr(paths[5].rfind('/')));
    EXPECT_EQ(raw.scalar(index.c_str()), 0);
    cache.store(paths[5], "xxhash64", "again", "s2");
    cache.endBatch();
    EXPECT_EQ(raw.scalar(index.c_str()), 1);
    EXPECT_EQ(raw.scalar("SELECT COUNT(*) FROM quenrix_cache_table WHERE path >= '/more/'"), count);
    findAll();
    cache.endBatch();
    for (size_t i = 0; i < paths.size(); ++i) {
        const std::string expected = i == 5 ? "again" : paths[i].substr(paths[i].rfind('/'));
        ASSERT_EQ(answers[i], expected) << paths[i];
        if (i % 997 == 0) EXPECT_EQ(cache.lookup(paths[i], "xxhash64").content, expected);
    }
}

}  // namespace
}  // namespace quenrix
