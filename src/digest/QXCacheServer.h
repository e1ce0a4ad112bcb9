// The cache store: costly per-file values (content digests, image features) kept across
// runs in the SQLite file "cache.db" of the settings folder, one row per (path, tag) with
// a validity stamp that the caller builds from the file's state and compares itself.
//
// Table quenrix_cache_table (path TEXT, tag TEXT, timestamp TEXT, content TEXT) with an
// index on (path, tag), made when first needed (see expectNewRows). Paths are the native path bytes
// and compare exactly. Values are bound to the statements, never pasted into their text.
//
// Beside it, derived copies that a search reads much faster: quenrix_cache_packs holds
// per folder and tag one blob of that folder's rows (QXCachePacks), and
// quenrix_cache_cover the path ranges of a tag whose rows are all in packs. The table
// stays the authority: triggers drop a folder's pack and every cover of the path as soon
// as a row changes, by this program or any other, and a search rewrites the packs of the
// ranges it read once its batch ends.
//
// One process-wide instance (instance()); tests may make their own. Thread-safe: one
// lock serialises every use of the connection, so several digest threads may look up
// and store at once.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "digest/QXCachePacks.h"
#include "digest/QXCacheRows.h"
#include "tovy/support_sqlite/SQLiteServer.h"

namespace quenrix {

class QXCacheServer : public tovy::support_sqlite::SQLiteServer {
public:
    static constexpr const char* kFileName = "cache.db";
    static constexpr const char* kCreateTable =
        "CREATE TABLE quenrix_cache_table (path TEXT, tag TEXT, timestamp TEXT, content TEXT);";
    // Stores inside a batch are committed together once this many are pending (each commit
    // is a disk sync, so commits must be few), or once the transaction is this old, so
    // another instance is never kept waiting for long.
    static constexpr int kBatchCommitRows = 16384;
    static constexpr int kBatchCommitMs = 2000;

    // The menu commands' texts: the question asked first and the message shown after.
    static constexpr const wchar_t* kClearQuestion = L"キャッシュを初期化します。よろしいですか？";
    static constexpr const wchar_t* kClearDone = L"キャッシュを初期化しました。";
    static constexpr const wchar_t* kCompactQuestion =
        L"キャッシュから不要なものを削除して小さくします。よろしいですか？";
    static constexpr const wchar_t* kCompactDone = L"キャッシュを小さくしました。";

    struct LookupResult {
        bool ok = false;     // the statement ran (no row found is still ok)
        bool found = false;  // a row exists for (path, tag)
        std::string content;
        std::string stamp;
    };

    static QXCacheServer& instance();

    QXCacheServer() = default;
    ~QXCacheServer() override;

    // Opens "cache.db" in settingsFolder (creating the file and its table when missing).
    // The folder is remembered for open() and clear(). A file that cannot be used is
    // logged ("ERROR: CacheServer : SQLite Exception : %s"); when it is not a database,
    // is damaged or cannot be read, it is set aside as "cache.db.broken-YYYYMMDD-HHMMSS"
    // with its journal and a new one is made. Otherwise (locked by another instance past
    // the busy time-out, a full disk) the store stays closed.
    bool open(const std::string& settingsFolder);
    bool open() override;
    bool close() override;
    void createTables() override;

    // The path of the database file ("" before a folder was given).
    std::string databasePath() const;

    // Never throws; a failure reads as not ok and not found, and is not logged.
    LookupResult lookup(std::string_view path, std::string_view tag);
    // The same into the caller's strings, whose storage is reused (the searches look up
    // tens of thousands of rows and keep one pair of strings per thread): true when a row
    // was found; on false both are emptied.
    bool find(std::string_view path, std::string_view tag, std::string& content,
              std::string& stamp);
    // The rows of many paths, of several tags (at most 8) in one pass: calls answer(i, t,
    // content, stamp) for each i below count whose path pathOf(i) has a row of tags[t],
    // under the store's lock (the views hold during the call only). The same answers as
    // find, but paths of one folder that come one after another are looked up in their
    // folder's pack without hashing each path again.
    // With `parallel` (which runs task(i) for every i below count, on several threads
    // where it can), the lookups that memory answers run through it: pathOf and answer are
    // then called from several threads at once, never twice for one i and tag. The calling
    // thread holds the lock throughout, so nothing changes the rows meanwhile; paths that
    // memory does not cover are asked of the table on it afterwards.
    using ParallelFor = std::function<void(size_t count, const std::function<void(size_t)>& task)>;
    using TagAnswer =
        std::function<void(size_t i, size_t t, std::string_view content, std::string_view stamp)>;
    void findEach(const std::vector<std::string_view>& tags, size_t count,
                  const std::function<std::string_view(size_t)>& pathOf, const TagAnswer& answer,
                  const ParallelFor& parallel = nullptr);
    // True when a row exists; a failure is logged and reads as false.
    bool exists(std::string_view path, std::string_view tag);
    // Inserts or replaces the row of (path, tag). A failure is logged and ignored.
    void store(std::string_view path, std::string_view tag, std::string_view content,
               std::string_view stamp);

    // A row for storeMany; the views stay valid during the call.
    struct Row {
        std::string_view path;
        std::string_view tag;
        std::string_view content;
        std::string_view stamp;
    };
    // Stores rowAt(0) .. rowAt(count - 1) as store does each, under one hold of the lock:
    // the many new values of a search. Given in path order, they fill the table's index
    // page after page. A failure is logged and ends the storing (the rows stored before
    // it stay in the batch).
    void storeMany(size_t count, const std::function<Row(size_t)>& rowAt);

    // Inside a batch, before about `count` rows are stored that the table cannot hold yet
    // (a first search with the cache below folders it holds nothing of): when they are at
    // least as many as the table's rows, the table's index is set aside, instead of being
    // written row by row in the order the rows come. The packs written at the batch's end
    // answer the next searches of those folders; the index is made in one sort only when
    // a lookup the packs do not answer, a store that may replace a row, or compact()
    // needs it, in this run or a later one. Meanwhile the table stays whole and is
    // committed every kBatchCommitMs (the row count does not matter then); another
    // connection that looks rows up reads through the table. True when the rows may be
    // stored in any order now (the index is set aside, or the file has none).
    bool expectNewRows(size_t count);

    // Between beginBatch and the matching endBatch (they nest, also across threads),
    // stores are gathered into transactions committed every kBatchCommitRows rows or
    // kBatchCommitMs milliseconds and at the last endBatch. Lookups see the pending rows.
    void beginBatch();
    void endBatch();
    // Inside a batch: reads every row of `tag` whose path starts with `pathPrefix` into
    // memory, so that until the batch ends the lookups of such paths are answered from
    // memory (a search looks up tens of thousands of paths below its targets). Stores keep
    // the memory copy current. Outside a batch it does nothing.
    void preload(std::string_view tag, std::string_view pathPrefix);
    // The same for several tags in one pass.
    void preload(const std::vector<std::string>& tags, std::string_view pathPrefix);

    // Closes the store, deletes the database file and opens a new, empty one. When the
    // file cannot be deleted the old one is opened again; false then.
    bool clear();
    // Deletes the rows of every path where no file or folder exists any more, looking at
    // each distinct path once. Returns the number of rows deleted, -1 on a failure (logged;
    // the rows found until then are still deleted).
    int64_t compact();

private:
    void logException(const std::string& message);
    // Renames the database file (and its journal) to a dated name beside it, never over
    // another file; that name, or empty when it could not be moved (logged).
    static std::string setAside(const std::string& path);
    // find, also telling whether the lookup ran (no row found still ran); ran is false
    // and the strings empty on a failure.
    bool findRow(std::string_view path, std::string_view tag, std::string& content,
                 std::string& stamp, bool& ran);
    // Starts the batch's transaction when a batch is open and none runs yet.
    void openBatchTransactionLocked();
    // Inside the batch's transaction the table's triggers are dropped at its first store
    // and made again before it commits (or packs are written), with what they would have
    // done row by row done once for each folder touched: a fill of tens of thousands of
    // rows would otherwise run two deletes for each. Other connections never see the
    // table without its triggers.
    struct Preloaded;
    // range: the preloaded range of the path and tag, or null.
    void suspendTriggersLocked(std::string_view path, std::string_view tag, const Preloaded* range);
    // One store, under the lock; throws CppSQLite3Exception. Within storeMany a row
    // known to be new may be left in m_deferred, to be inserted with others.
    void storeLocked(std::string_view path, std::string_view tag, std::string_view content,
                     std::string_view stamp);
    // Inserts one row; throws CppSQLite3Exception.
    void insertLocked(std::string_view path, std::string_view tag, std::string_view content,
                      std::string_view stamp);
    // Inserts the rows of m_deferred and empties it (also when that throws
    // CppSQLite3Exception).
    void flushInsertsLocked();
    void resumeTriggersLocked();
    void commitLocked();
    // Makes the index when the file has none.
    void restoreIndexLocked();
    // Sets m_indexAbsent from the file's schema. Throws CppSQLite3Exception.
    void readIndexStateLocked();
    void finalizeStatements();

    struct Preloaded {
        std::string tag;
        std::string prefix;
        std::string upper;  // the end of the prefix's range, "" for none
        // The rows read from the table (fromTable), or the rows stored during the batch
        // over the packs read instead.
        QXCacheRows rows;
        std::unique_ptr<QXCachePacks> packs;
        bool fromTable = false;
        bool changed = false;
    };
    // Reads the packs of a covered range into p; false when the range is not covered or
    // a pack is malformed.
    bool loadPacksLocked(Preloaded& p);
    // One folder's pack: the folder views into the range's rows.
    struct PackBlob {
        std::string_view folder;
        std::string blob;
    };
    // The packs of a range read from the table or changed since: its rows in memory by
    // folder, with those of its packs not stored again. Reads p only, so it may run on
    // another thread while the caller holds the lock; many rows are encoded on two threads.
    // Throws std::bad_alloc.
    static std::vector<PackBlob> packBlobsOf(const Preloaded& p);
    // At the end of a batch: writes the packs and the cover of every range read from the
    // table or changed since, unless another connection wrote meanwhile.
    void writePacksLocked();
    Preloaded* preloadedFor(std::string_view path, std::string_view tag);
    // findEach's lookups of the paths begin .. end-1, under the lock. Paths without rows in
    // memory are asked of the table, or, when toTable is given, only marked there; then
    // nothing but memory is read, so several threads may run it at once.
    // toTable holds one bit per tag.
    void findRangeLocked(const std::vector<std::string_view>& tags, size_t begin, size_t end,
                         const std::function<std::string_view(size_t)>& pathOf,
                         const TagAnswer& answer, std::vector<uint8_t>* toTable);

    std::recursive_mutex m_lock;
    std::vector<Preloaded> m_preloaded;
    std::string m_folder;
    int64_t m_dataVersion = -1;    // PRAGMA data_version when the first range was read
    bool m_memoryCurrent = false;  // the ranges read hold every row of the table now
    bool m_triggersSuspended = false;
    // The file has no (path, tag) index: set aside by a first search, or a new file.
    bool m_indexAbsent = false;
    // Of each row stored meanwhile: tag, '\0', folder; or, in a range read from the
    // table, kWholeRange, tag, '\0', the range's prefix.
    std::set<std::string> m_touched;
    static constexpr char kWholeRange = '\x01';
    std::string m_lastTouched;  // the last key put into m_touched
    int m_batchDepth = 0;
    bool m_inTransaction = false;
    int m_pendingRows = 0;
    std::chrono::steady_clock::time_point m_transactionStart;
    std::optional<tovy::support_sqlite::CppSQLite3Statement> m_lookupStmt;
    std::optional<tovy::support_sqlite::CppSQLite3Statement> m_updateStmt;
    std::optional<tovy::support_sqlite::CppSQLite3Statement> m_insertStmt;
    // Inserts kInsertRows rows in one statement: a fill's new rows cost half as much so.
    static constexpr size_t kInsertRows = 32;
    std::optional<tovy::support_sqlite::CppSQLite3Statement> m_insertManyStmt;
    // Within storeMany: new rows, viewing into the caller's texts, not inserted yet.
    bool m_deferInserts = false;
    std::vector<Row> m_deferred;
};

}  // namespace quenrix
