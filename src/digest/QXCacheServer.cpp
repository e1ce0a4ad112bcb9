#include "digest/QXCacheServer.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <iterator>
#include <new>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "core/QXLog.h"
#include "platform/ErrorText.h"
#include "platform/FileOps.h"
#include "tovy/TovUtf8.h"

namespace quenrix {

using tovy::support_sqlite::CppSQLite3DB;
using tovy::support_sqlite::CppSQLite3Exception;
using tovy::support_sqlite::CppSQLite3Query;
using tovy::support_sqlite::CppSQLite3Statement;

namespace {

constexpr const char* kTable = "quenrix_cache_table";
// From this many rows on, a range's packs are made on two threads.
constexpr size_t kPackRowsForTwoThreads = 16384;
// A search touches every row below its folders once; with the default page cache of
// 2 MB the index walk would read the same table pages again and again.
constexpr const char* kCacheSize = "PRAGMA cache_size = -32768;";
// Drops a tag's packs of the folders from the second value up to the end given twice
// (the third and fourth values; no end when it is empty).
constexpr const char* kDropRangePacks =
    "DELETE FROM quenrix_cache_packs WHERE tag = ? AND folder >= ? AND (? = '' OR folder < ?);";
constexpr const char* kCreateIndex =
    "CREATE INDEX IF NOT EXISTS quenrix_cache_path_tag ON quenrix_cache_table (path, tag);";

// The packed copies and the triggers that drop them when a row of the table changes.
// rtrim(path, <every character of path but '/'>) is the path up to its last '/'.
constexpr const char* kCreatePacks =
    "CREATE TABLE IF NOT EXISTS quenrix_cache_packs (folder TEXT, tag TEXT, rows BLOB, "
    "PRIMARY KEY (folder, tag));"
    "CREATE TABLE IF NOT EXISTS quenrix_cache_cover (tag TEXT, low TEXT, high TEXT);";
constexpr const char* kCreateTriggers =
    "CREATE TRIGGER IF NOT EXISTS quenrix_cache_packs_insert AFTER INSERT ON "
    "quenrix_cache_table BEGIN "
    "DELETE FROM quenrix_cache_packs WHERE tag = NEW.tag AND "
    "folder = rtrim(NEW.path, replace(NEW.path, '/', '')); "
    "DELETE FROM quenrix_cache_cover WHERE tag = NEW.tag AND NEW.path >= low AND "
    "(high IS NULL OR NEW.path < high); END;"
    "CREATE TRIGGER IF NOT EXISTS quenrix_cache_packs_update AFTER UPDATE ON "
    "quenrix_cache_table BEGIN "
    "DELETE FROM quenrix_cache_packs WHERE (tag = NEW.tag AND "
    "folder = rtrim(NEW.path, replace(NEW.path, '/', ''))) OR (tag = OLD.tag AND "
    "folder = rtrim(OLD.path, replace(OLD.path, '/', ''))); "
    "DELETE FROM quenrix_cache_cover WHERE (tag = NEW.tag AND NEW.path >= low AND "
    "(high IS NULL OR NEW.path < high)) OR (tag = OLD.tag AND OLD.path >= low AND "
    "(high IS NULL OR OLD.path < high)); END;"
    "CREATE TRIGGER IF NOT EXISTS quenrix_cache_packs_delete AFTER DELETE ON "
    "quenrix_cache_table BEGIN "
    "DELETE FROM quenrix_cache_packs WHERE tag = OLD.tag AND "
    "folder = rtrim(OLD.path, replace(OLD.path, '/', '')); "
    "DELETE FROM quenrix_cache_cover WHERE tag = OLD.tag AND OLD.path >= low AND "
    "(high IS NULL OR OLD.path < high); END;";
constexpr const char* kDropTriggers =
    "DROP TRIGGER IF EXISTS quenrix_cache_packs_insert;"
    "DROP TRIGGER IF EXISTS quenrix_cache_packs_update;"
    "DROP TRIGGER IF EXISTS quenrix_cache_packs_delete;";

// The end of the range of paths that start with `prefix`: the prefix with its last byte
// raised ("" for none, a prefix of 0xFF bytes only).
std::string upperOf(std::string_view prefix) {
    std::string upper(prefix);
    while (!upper.empty() && uint8_t(upper.back()) == 0xFF) upper.pop_back();
    if (!upper.empty()) upper.back() = char(uint8_t(upper.back()) + 1);
    return upper;
}

// Only a path that is certainly gone counts as gone: a folder we may not search
// (EACCES) or a path on a missing mount (EIO...) keeps its rows.
bool pathIsGone(const std::string& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0) return false;
    return errno == ENOENT || errno == ENOTDIR;
}

}  // namespace

QXCacheServer& QXCacheServer::instance() {
    static QXCacheServer server;
    return server;
}

QXCacheServer::~QXCacheServer() {
    close();
}

std::string QXCacheServer::databasePath() const {
    if (m_folder.empty()) return {};
    std::string path = m_folder;
    if (path.back() != '/') path += '/';
    return path + kFileName;
}

bool QXCacheServer::open(const std::string& settingsFolder) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (isOpen() && settingsFolder != m_folder) close();
    m_folder = settingsFolder;
    return open();
}

bool QXCacheServer::open() {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    const std::string path = databasePath();
    if (path.empty()) return false;
    if (openFile(path)) return true;
    logException(openError());
    // Only a file that is not a database, is damaged or cannot be read is replaced: kept
    // for whoever wants to look at it, and a new one made in its place. Anything else
    // (another instance holding it past the busy time-out, a full disk, no memory) says
    // nothing about the file; this run goes without the cache.
    const int code = openErrorCode() & 0xFF;
    if (code != SQLITE_NOTADB && code != SQLITE_CORRUPT && code != SQLITE_CANTOPEN &&
        code != SQLITE_PERM && code != SQLITE_FORMAT) {
        return false;
    }
    const std::string aside = setAside(path);
    if (aside.empty()) return false;
    QXLog::Write(L"CacheServer : The database could not be used and was set aside as %s",
                 tovy::fromUtf8(aside).c_str());
    if (openFile(path)) return true;
    logException(openError());
    return false;
}

std::string QXCacheServer::setAside(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return {};
    const time_t now = std::time(nullptr);
    struct tm local = {};
    localtime_r(&now, &local);
    char date[32];
    std::strftime(date, sizeof(date), ".broken-%Y%m%d-%H%M%S", &local);
    // Never over an earlier one: a second failure within the second gets a number.
    for (int n = 1; n < 100; ++n) {
        const std::string aside = path + date + (n == 1 ? "" : "-" + std::to_string(n));
        if (!platform::renameFile(path, aside)) {
            if (errno == EEXIST) continue;
            QXLog::Write(L"CacheServer : The database could not be set aside: %s",
                         platform::errorText(errno).c_str());
            return {};
        }
        // Its journal goes with it: played back into the new file it would damage that.
        for (const char* suffix : {"-journal", "-wal", "-shm"}) {
            platform::renameFile(path + suffix, aside + suffix);
        }
        return aside;
    }
    return {};
}

bool QXCacheServer::close() {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_preloaded.clear();
    if (!isOpen()) return true;
    commitLocked();
    finalizeStatements();
    return SQLiteServer::close();
}

void QXCacheServer::createTables() {
    // Runs inside openFile, under the lock of open(); exceptions go back to openFile.
    // A new table gets no index yet: the rows of a first search go in faster without it,
    // and it is made when a lookup or a store needs it.
    if (!db()->tableExists(kTable)) db()->execDML(kCreateTable);
    readIndexStateLocked();
    db()->execDML(kCreatePacks);
    db()->execDML(kCreateTriggers);
    db()->execDML(kCacheSize);
}

void QXCacheServer::readIndexStateLocked() {
    m_indexAbsent = db()->execScalar(
                        "SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND "
                        "name = 'quenrix_cache_path_tag';") == 0;
}

void QXCacheServer::finalizeStatements() {
    try {
        m_lookupStmt.reset();
        m_updateStmt.reset();
        m_insertStmt.reset();
        m_insertManyStmt.reset();
    } catch (...) {
    }
}

void QXCacheServer::logException(const std::string& message) {
    QXLog::Write(L"ERROR: CacheServer : SQLite Exception : %s", tovy::fromUtf8(message).c_str());
}

QXCacheServer::Preloaded* QXCacheServer::preloadedFor(std::string_view path, std::string_view tag) {
    for (Preloaded& p : m_preloaded) {
        if (p.tag == tag && path.substr(0, p.prefix.size()) == p.prefix) return &p;
    }
    return nullptr;
}

void QXCacheServer::preload(std::string_view tag, std::string_view pathPrefix) {
    preload(std::vector<std::string>{std::string(tag)}, pathPrefix);
}

void QXCacheServer::preload(const std::vector<std::string>& tags, std::string_view pathPrefix) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (m_batchDepth == 0 || !db()) return;
    // The paths that start with the prefix are those from the prefix up to (not
    // including) the prefix with its last byte raised. A prefix of 0xFF bytes only has
    // no upper bound.
    const std::string upper = upperOf(pathPrefix);
    std::vector<Preloaded> loaded;
    for (const std::string& tag : tags) {
        // Already covered by a wider preload of this batch.
        if (preloadedFor(pathPrefix, tag)) continue;
        loaded.emplace_back();
        loaded.back().tag = tag;
        loaded.back().prefix = pathPrefix;
        loaded.back().upper = upper;
    }
    if (loaded.empty()) return;
    try {
        openBatchTransactionLocked();
        if (m_dataVersion < 0) m_dataVersion = db()->execScalar("PRAGMA data_version;");
        std::vector<Preloaded*> fromTable;
        for (Preloaded& p : loaded) {
            if (!loadPacksLocked(p)) {
                p.packs.reset();
                p.fromTable = true;
                fromTable.push_back(&p);
            }
        }
        auto keep = [&](std::string_view path, std::string_view tag, std::string_view content,
                        std::string_view stamp) {
            for (Preloaded* p : fromTable) {
                if (p->tag != tag) continue;
                p->rows.set(path, content, stamp);
                return;
            }
        };
        const char* range = upper.empty() ? " WHERE path >= ?" : " WHERE path >= ? AND path < ?";
        auto bindRange = [&](CppSQLite3Statement& stmt) {
            stmt.bind(1, pathPrefix);
            if (!upper.empty()) stmt.bind(2, std::string_view(upper));
            return upper.empty() ? 2 : 3;
        };
        if (!fromTable.empty()) {
            // Counting the range reads the index alone. When most of the table lies in
            // it, the table is read straight through: fetching each row of the range from
            // its own table page costs several times that walk. Without the index, any
            // range is one walk through the table.
            int64_t inRange = 0, tableRows = 0;
            if (!m_indexAbsent) {
                CppSQLite3Statement count = db()->compileStatement(
                    std::string("SELECT COUNT(*) FROM quenrix_cache_table") + range + ";");
                bindRange(count);
                {
                    CppSQLite3Query q = count.execQuery();
                    if (!q.eof()) inRange = q.getInt64Field(0);
                }
                tableRows = db()->execScalar("SELECT MAX(rowid) FROM quenrix_cache_table;");
            }
            if (m_indexAbsent || inRange * 4 >= tableRows) {
                CppSQLite3Query q =
                    db()->execQuery("SELECT path,tag,content,timestamp FROM quenrix_cache_table;");
                for (; !q.eof(); q.nextRow()) {
                    const std::string_view path = q.getStringView(0);
                    if (path.substr(0, pathPrefix.size()) == pathPrefix)
                        keep(path, q.getStringView(1), q.getStringView(2), q.getStringView(3));
                }
            } else {
                for (Preloaded* p : fromTable) {
                    CppSQLite3Statement stmt = db()->compileStatement(
                        std::string("SELECT path,tag,content,timestamp FROM quenrix_cache_table") +
                        range + " AND tag = ?;");
                    stmt.bind(bindRange(stmt), std::string_view(p->tag));
                    CppSQLite3Query q = stmt.execQuery();
                    for (; !q.eof(); q.nextRow())
                        keep(q.getStringView(0), q.getStringView(1), q.getStringView(2),
                             q.getStringView(3));
                }
            }
        }
        for (Preloaded& p : loaded) m_preloaded.push_back(std::move(p));
    } catch (const CppSQLite3Exception& e) {
        // The lookups simply go to the database one by one then.
        logException(e.errorMessage());
    } catch (const std::bad_alloc&) {
    }
}

bool QXCacheServer::loadPacksLocked(Preloaded& p) {
    // Covered: some cover of the tag spans the whole range [prefix, upper).
    CppSQLite3Statement cover = db()->compileStatement(
        "SELECT COUNT(*) FROM quenrix_cache_cover WHERE tag = ? AND low <= ? AND "
        "(high IS NULL OR (? <> '' AND high >= ?));");
    cover.bind(1, std::string_view(p.tag));
    cover.bind(2, std::string_view(p.prefix));
    cover.bind(3, std::string_view(p.upper));
    cover.bind(4, std::string_view(p.upper));
    {
        CppSQLite3Query q = cover.execQuery();
        if (q.eof() || q.getInt64Field(0) == 0) return false;
    }
    p.packs = std::make_unique<QXCachePacks>();
    CppSQLite3Statement stmt = db()->compileStatement(
        p.upper.empty()
            ? "SELECT folder,rows FROM quenrix_cache_packs WHERE tag = ? AND folder >= ?;"
            : "SELECT folder,rows FROM quenrix_cache_packs WHERE tag = ? AND folder >= ? AND "
              "folder < ?;");
    stmt.bind(1, std::string_view(p.tag));
    stmt.bind(2, std::string_view(p.prefix));
    if (!p.upper.empty()) stmt.bind(3, std::string_view(p.upper));
    // Each page of the packs is read once: a small page cache serves, and its pages are
    // reused instead of the whole range's coming to fresh memory.
    db()->execDML("PRAGMA cache_size = -512;");
    struct CacheSize {
        CppSQLite3DB* db;
        ~CacheSize() {
            try {
                db->execDML(kCacheSize);
            } catch (const CppSQLite3Exception&) {
            }
        }
    } restore{db()};
    CppSQLite3Query q = stmt.execQuery();
    for (; !q.eof(); q.nextRow()) {
        if (!p.packs->add(std::string(q.getStringView(0)), q.getBlobView(1))) return false;
    }
    return true;
}

namespace {

// The order that puts rows of the same folder next to each other, the folders in order
// and each folder's rows in the order they had: rows[order[0]], rows[order[1]]...; empty
// when the rows are in that order already. Each row's folder is hashed once, or compared
// with the row's before it, instead of being compared over and over in a sort of all
// rows: a fill stores rows in the order its files were read, over every folder.
template <class Row>
std::vector<uint32_t> folderOrder(const std::vector<Row>& rows) {
    if (std::is_sorted(rows.begin(), rows.end(),
                       [](const Row& a, const Row& b) { return a.folder < b.folder; }))
        return {};
    std::unordered_map<std::string_view, uint32_t> ids;
    std::vector<std::string_view> folders;
    std::vector<uint32_t> idOf(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        if (i > 0 && rows[i].folder == rows[i - 1].folder) {
            idOf[i] = idOf[i - 1];
            continue;
        }
        const auto [at, added] = ids.try_emplace(rows[i].folder, uint32_t(folders.size()));
        if (added) folders.push_back(rows[i].folder);
        idOf[i] = at->second;
    }
    std::vector<uint32_t> byName(folders.size());
    for (uint32_t id = 0; id < byName.size(); ++id) byName[id] = id;
    std::sort(byName.begin(), byName.end(),
              [&](uint32_t a, uint32_t b) { return folders[a] < folders[b]; });
    // Where each folder's rows go, in folder order.
    std::vector<uint32_t> at(folders.size(), 0);
    for (uint32_t id : idOf) ++at[id];
    uint32_t next = 0;
    for (uint32_t id : byName) {
        const uint32_t count = at[id];
        at[id] = next;
        next += count;
    }
    std::vector<uint32_t> order(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) order[at[idOf[i]]++] = uint32_t(i);
    return order;
}

}  // namespace

std::vector<QXCacheServer::PackBlob> QXCacheServer::packBlobsOf(const Preloaded& p) {
    // The rows by folder: the stored ones first, so they win over the packs'.
    struct Row {
        std::string_view folder;
        QXCachePacks::Entry entry;
    };
    std::vector<Row> rows;
    rows.reserve(p.rows.size());
    p.rows.forEach([&](std::string_view path, std::string_view content, std::string_view stamp) {
        const std::string_view folder = QXCachePacks::folderOf(path);
        rows.push_back({folder, {path.substr(folder.size()), content, stamp}});
    });
    if (rows.size() >= UINT32_MAX) throw std::bad_alloc();
    const std::vector<uint32_t> order = folderOrder(rows);
    auto rowAt = [&](size_t k) -> const Row& { return rows[order.empty() ? k : order[k]]; };
    // The packs of the folders whose rows are rowAt(begin) .. rowAt(end - 1).
    auto packsOf = [&](size_t begin, size_t end, std::vector<PackBlob>& out) {
        std::vector<QXCachePacks::Entry> entries;
        for (size_t i = begin; i < end;) {
            const std::string_view folder = rowAt(i).folder;
            size_t last = i;
            entries.clear();
            while (last < end && rowAt(last).folder == folder)
                entries.push_back(rowAt(last++).entry);
            if (p.packs) {
                const size_t stored = entries.size();
                for (const QXCachePacks::Entry& e : p.packs->rowsOf(folder)) {
                    const bool again =
                        std::any_of(entries.begin(), entries.begin() + stored,
                                    [&](const QXCachePacks::Entry& s) { return s.name == e.name; });
                    if (!again) entries.push_back(e);
                }
            }
            out.push_back({folder, QXCachePacks::encode(entries)});
            i = last;
        }
    };
    // The rows of a first search over many files are encoded while nothing else runs:
    // the second half of the folders goes to another thread.
    std::vector<PackBlob> out, second;
    size_t half = rows.size() >= kPackRowsForTwoThreads ? rows.size() / 2 : rows.size();
    while (half < rows.size() && rowAt(half).folder == rowAt(half - 1).folder) ++half;
    std::thread helper;
    bool helperFailed = false;
    if (half < rows.size()) {
        try {
            helper = std::thread([&] {
                try {
                    packsOf(half, rows.size(), second);
                } catch (const std::bad_alloc&) {
                    helperFailed = true;
                }
            });
        } catch (const std::system_error&) {
            half = rows.size();  // all on this thread
        }
    }
    struct Join {
        std::thread& thread;
        ~Join() {
            if (thread.joinable()) thread.join();
        }
    } join{helper};
    packsOf(0, half, out);
    if (helper.joinable()) helper.join();
    if (helperFailed) throw std::bad_alloc();
    out.insert(out.end(), std::make_move_iterator(second.begin()),
               std::make_move_iterator(second.end()));
    return out;
}

void QXCacheServer::writePacksLocked() {
    if (!db()) return;
    try {
        resumeTriggersLocked();
    } catch (const CppSQLite3Exception& e) {
        logException(e.errorMessage());
        return;  // the commit tries again, or rolls the batch back
    }
    bool any = false;
    for (const Preloaded& p : m_preloaded) any = any || p.fromTable || p.changed;
    if (!any) return;
    try {
        // Rows another connection committed since the ranges were read may be missing
        // from memory: then the packs stay dropped and the next search reads the table.
        if (db()->execScalar("PRAGMA data_version;") != m_dataVersion) return;
        openBatchTransactionLocked();
        CppSQLite3Statement put = db()->compileStatement(
            "INSERT OR REPLACE INTO quenrix_cache_packs (folder, tag, rows) VALUES(?, ?, ?);");
        CppSQLite3Statement drop = db()->compileStatement(kDropRangePacks);
        CppSQLite3Statement dropCovers = db()->compileStatement(
            "DELETE FROM quenrix_cache_cover WHERE tag = ? AND low >= ? AND "
            "(? = '' OR (high IS NOT NULL AND high <= ?));");
        CppSQLite3Statement addCover = db()->compileStatement(
            "INSERT INTO quenrix_cache_cover (tag, low, high) VALUES(?, ?, ?);");
        for (size_t r = 0; r < m_preloaded.size(); ++r) {
            const Preloaded& p = m_preloaded[r];
            if (!p.fromTable && !p.changed) continue;
            const std::vector<PackBlob> packs = packBlobsOf(p);
            if (p.fromTable) {
                drop.bind(1, std::string_view(p.tag));
                drop.bind(2, std::string_view(p.prefix));
                drop.bind(3, std::string_view(p.upper));
                drop.bind(4, std::string_view(p.upper));
                drop.execDML();
            }
            for (const PackBlob& pack : packs) {
                put.bind(1, pack.folder);
                put.bind(2, std::string_view(p.tag));
                put.bindBlob(3, pack.blob);
                put.execDML();
            }
            dropCovers.bind(1, std::string_view(p.tag));
            dropCovers.bind(2, std::string_view(p.prefix));
            dropCovers.bind(3, std::string_view(p.upper));
            dropCovers.bind(4, std::string_view(p.upper));
            dropCovers.execDML();
            addCover.bind(1, std::string_view(p.tag));
            addCover.bind(2, std::string_view(p.prefix));
            if (p.upper.empty())
                addCover.bindNull(3);
            else
                addCover.bind(3, std::string_view(p.upper));
            addCover.execDML();
        }
    } catch (const CppSQLite3Exception& e) {
        logException(e.errorMessage());
    } catch (const std::bad_alloc&) {
    }
}

QXCacheServer::LookupResult QXCacheServer::lookup(std::string_view path, std::string_view tag) {
    LookupResult result;
    result.found = findRow(path, tag, result.content, result.stamp, result.ok);
    return result;
}

bool QXCacheServer::find(std::string_view path, std::string_view tag, std::string& content,
                         std::string& stamp) {
    bool ran = false;
    return findRow(path, tag, content, stamp, ran);
}

bool QXCacheServer::findRow(std::string_view path, std::string_view tag, std::string& content,
                            std::string& stamp, bool& ran) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    content.clear();
    stamp.clear();
    ran = false;
    try {
        if (const Preloaded* p = preloadedFor(path, tag)) {
            ran = true;
            std::string_view c, s;
            if (!p->rows.get(path, c, s) && !(p->packs && p->packs->get(path, c, s))) return false;
            content.assign(c);
            stamp.assign(s);
            return true;
        }
        if (!db())
            throw CppSQLite3Exception(tovy::support_sqlite::kCppSqliteError, "Database not open");
        // Inside a batch the lookups share the open transaction: outside one every
        // statement takes and drops the file locks, which costs more than the lookup.
        openBatchTransactionLocked();
        restoreIndexLocked();
        if (!m_lookupStmt)
            m_lookupStmt = db()->compileStatement(
                "SELECT content,timestamp FROM quenrix_cache_table WHERE path = ? AND tag = ?;");
        m_lookupStmt->bind(1, path);
        m_lookupStmt->bind(2, tag);
        bool found = false;
        {
            CppSQLite3Query q = m_lookupStmt->execQuery();
            if (!q.eof()) {
                found = true;
                stamp.assign(q.getStringField(q.fieldIndex("timestamp")));
                content.assign(q.getStringField(q.fieldIndex("content")));
            }
        }
        ran = true;
        // A long run of lookups must not keep other instances from writing.
        if (m_inTransaction && std::chrono::steady_clock::now() - m_transactionStart >=
                                   std::chrono::milliseconds(kBatchCommitMs))
            commitLocked();
        return found;
    } catch (const CppSQLite3Exception&) {
    } catch (const std::bad_alloc&) {
    }
    content.clear();
    stamp.clear();
    ran = false;
    return false;
}

void QXCacheServer::findEach(const std::vector<std::string_view>& tags, size_t count,
                             const std::function<std::string_view(size_t)>& pathOf,
                             const TagAnswer& answer, const ParallelFor& parallel) {
    if (tags.empty() || tags.size() > 8) return;
    // Runs of consecutive paths, so each thread mostly stays in one folder's pack.
    constexpr size_t kRun = 1024;
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (!parallel || count <= kRun) {
        findRangeLocked(tags, 0, count, pathOf, answer, nullptr);
        return;
    }
    std::vector<uint8_t> toTable(count, 0);
    parallel((count + kRun - 1) / kRun, [&](size_t run) {
        // A run that runs out of memory leaves the rest of its paths unanswered, as
        // without rows.
        try {
            findRangeLocked(tags, run * kRun, std::min(count, (run + 1) * kRun), pathOf, answer,
                            &toTable);
        } catch (const std::bad_alloc&) {
        }
    });
    std::string content, stamp;
    for (size_t i = 0; i < count; ++i) {
        for (size_t t = 0; t < tags.size(); ++t) {
            if ((toTable[i] >> t & 1) && find(pathOf(i), tags[t], content, stamp))
                answer(i, t, content, stamp);
        }
    }
}

void QXCacheServer::findRangeLocked(const std::vector<std::string_view>& tags, size_t begin,
                                    size_t end,
                                    const std::function<std::string_view(size_t)>& pathOf,
                                    const TagAnswer& answer, std::vector<uint8_t>* toTable) {
    // Per tag: the preloaded range of the last path, and the pack of its folder. Once a
    // sixteenth of a pack's names is asked for, they are hashed into an index.
    struct Place {
        const Preloaded* range = nullptr;
        const QXCachePacks::Pack* pack = nullptr;
        bool packLooked = false;
        size_t lookups = 0;  // in this pack
        QXCachePacks::Index index;
    };
    Place places[8];
    auto pointIndex = [](Place& at) {
        try {
            at.index.point(*at.pack);
            return true;
        } catch (const std::bad_alloc&) {
            return false;  // the binary search of the pack is left
        }
    };
    std::string content, stamp;
    std::string_view folder;
    for (size_t i = begin; i < end; ++i) {
        const std::string_view path = pathOf(i);
        const std::string_view dir = QXCachePacks::folderOf(path);
        const bool newFolder = dir != folder;
        folder = dir;
        for (size_t t = 0; t < tags.size(); ++t) {
            Place& at = places[t];
            if (!at.range || path.substr(0, at.range->prefix.size()) != at.range->prefix) {
                at.range = preloadedFor(path, tags[t]);
                at.packLooked = false;
            }
            if (newFolder) at.packLooked = false;
            const Preloaded* p = at.range;
            if (!p) {
                if (toTable) {
                    (*toTable)[i] |= uint8_t(1u << t);
                } else if (find(path, tags[t], content, stamp)) {
                    answer(i, t, content, stamp);
                }
                continue;
            }
            std::string_view c, s;
            if (p->rows.size() > 0 && p->rows.get(path, c, s)) {
                answer(i, t, c, s);
                continue;
            }
            if (!p->packs) continue;
            if (!at.packLooked) {
                at.pack = p->packs->pack(dir);
                at.packLooked = true;
                at.lookups = 0;
            }
            if (!at.pack) continue;
            const std::string_view name = path.substr(dir.size());
            bool found;
            if (at.index.pack() == at.pack) {
                found = at.index.find(name, c, s);
            } else if (++at.lookups * 16 > at.pack->rows.size() && pointIndex(at)) {
                found = at.index.find(name, c, s);
            } else {
                found = QXCachePacks::find(*at.pack, name, c, s);
            }
            if (found) answer(i, t, c, s);
        }
    }
}

bool QXCacheServer::exists(std::string_view path, std::string_view tag) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    try {
        if (!db())
            throw CppSQLite3Exception(tovy::support_sqlite::kCppSqliteError, "Database not open");
        restoreIndexLocked();
        CppSQLite3Statement st = db()->compileStatement(
            "SELECT COUNT(*) FROM quenrix_cache_table WHERE path = ? AND tag = ?;");
        st.bind(1, path);
        st.bind(2, tag);
        CppSQLite3Query q = st.execQuery();
        return !q.eof() && q.getInt64Field(0) > 0;
    } catch (const CppSQLite3Exception& e) {
        logException(e.errorMessage());
        return false;
    }
}

void QXCacheServer::store(std::string_view path, std::string_view tag, std::string_view content,
                          std::string_view stamp) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    try {
        storeLocked(path, tag, content, stamp);
    } catch (const CppSQLite3Exception& e) {
        logException(e.errorMessage());
    }
}

void QXCacheServer::storeMany(size_t count, const std::function<Row(size_t)>& rowAt) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // The caller's rows stay where they are until this returns: new ones are inserted
    // kInsertRows at a time.
    m_deferInserts = true;
    try {
        for (size_t i = 0; i < count; ++i) {
            const Row row = rowAt(i);
            storeLocked(row.path, row.tag, row.content, row.stamp);
        }
        flushInsertsLocked();
    } catch (const CppSQLite3Exception& e) {
        logException(e.errorMessage());
        // Rows kept in memory may have missed the table: nothing is answered from memory
        // or packed from it any more in this batch.
        m_deferred.clear();
        m_preloaded.clear();
    }
    m_deferInserts = false;
}

void QXCacheServer::insertLocked(std::string_view path, std::string_view tag,
                                 std::string_view content, std::string_view stamp) {
    if (!m_insertStmt)
        m_insertStmt = db()->compileStatement(
            "INSERT INTO quenrix_cache_table (path, tag, content, timestamp) "
            "VALUES(?, ?, ?, ?);");
    m_insertStmt->bindInPlace(1, path);
    m_insertStmt->bindInPlace(2, tag);
    m_insertStmt->bindInPlace(3, content);
    m_insertStmt->bindInPlace(4, stamp);
    m_insertStmt->execDML();
}

void QXCacheServer::flushInsertsLocked() {
    if (m_deferred.empty()) return;
    struct Clear {
        std::vector<Row>& rows;
        ~Clear() { rows.clear(); }
    } clear{m_deferred};
    size_t i = 0;
    if (m_deferred.size() == kInsertRows) {
        if (!m_insertManyStmt) {
            std::string sql =
                "INSERT INTO quenrix_cache_table (path, tag, content, timestamp) VALUES(?, ?, ?, "
                "?)";
            for (size_t k = 1; k < kInsertRows; ++k) sql += ",(?, ?, ?, ?)";
            m_insertManyStmt = db()->compileStatement(sql + ";");
        }
        for (size_t k = 0; k < kInsertRows; ++k) {
            const Row& row = m_deferred[k];
            const int at = int(k * 4);
            m_insertManyStmt->bindInPlace(at + 1, row.path);
            m_insertManyStmt->bindInPlace(at + 2, row.tag);
            m_insertManyStmt->bindInPlace(at + 3, row.content);
            m_insertManyStmt->bindInPlace(at + 4, row.stamp);
        }
        m_insertManyStmt->execDML();
        i = kInsertRows;
    }
    for (; i < m_deferred.size(); ++i) {
        const Row& row = m_deferred[i];
        insertLocked(row.path, row.tag, row.content, row.stamp);
    }
}

void QXCacheServer::storeLocked(std::string_view path, std::string_view tag,
                                std::string_view content, std::string_view stamp) {
    if (!db())
        throw CppSQLite3Exception(tovy::support_sqlite::kCppSqliteError, "Database not open");
    openBatchTransactionLocked();
    // A path of a range read from the table in this transaction's view that has no
    // row there now has none in the table either: it is inserted without asking.
    Preloaded* range = preloadedFor(path, tag);
    suspendTriggersLocked(path, tag, range);
    std::string_view c, s;
    const uint64_t hash = range ? QXCacheRows::hashOf(path) : 0;
    const bool absent =
        m_memoryCurrent && range && range->fromTable && !range->rows.get(path, hash, c, s);
    // A row that may be in the table is looked for through the index, with the new rows
    // before it in the table.
    if (!absent) {
        flushInsertsLocked();
        restoreIndexLocked();
    }
    if (!absent && !m_updateStmt)
        m_updateStmt = db()->compileStatement(
            "UPDATE quenrix_cache_table SET content = ?, timestamp = ? "
            "WHERE path = ? AND tag = ?;");
    // The texts stay where they are until the statements have run.
    if (!absent) {
        m_updateStmt->bindInPlace(1, content);
        m_updateStmt->bindInPlace(2, stamp);
        m_updateStmt->bindInPlace(3, path);
        m_updateStmt->bindInPlace(4, tag);
    }
    // The lock makes the update-or-insert one step for this program, so a key is
    // never inserted twice.
    if (absent && m_deferInserts) {
        m_deferred.push_back({path, tag, content, stamp});
        if (m_deferred.size() == kInsertRows) flushInsertsLocked();
    } else if (absent || m_updateStmt->execDML() == 0) {
        insertLocked(path, tag, content, stamp);
    }
    if (Preloaded* p = range) {
        try {
            p->rows.set(path, hash, content, stamp);
            p->changed = true;
        } catch (const std::bad_alloc&) {
            // Without its copy in memory the lookups go to the database again.
            m_preloaded.erase(m_preloaded.begin() + (p - m_preloaded.data()));
        }
    }
    // With the index set aside the new rows only add pages, which the journal does not
    // keep: they are committed by time alone, each commit being a few disk syncs.
    if (m_inTransaction && ((++m_pendingRows >= kBatchCommitRows && !m_indexAbsent) ||
                            std::chrono::steady_clock::now() - m_transactionStart >=
                                std::chrono::milliseconds(kBatchCommitMs)))
        commitLocked();
}

void QXCacheServer::beginBatch() {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    ++m_batchDepth;
}

void QXCacheServer::endBatch() {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (m_batchDepth == 0) return;
    if (--m_batchDepth == 0) {
        writePacksLocked();
        commitLocked();
        m_preloaded.clear();
        m_dataVersion = -1;
    }
}

void QXCacheServer::openBatchTransactionLocked() {
    if (m_batchDepth == 0 || m_inTransaction) return;
    db()->execDML("BEGIN;");
    m_inTransaction = true;
    m_transactionStart = std::chrono::steady_clock::now();
    // Reading takes the shared lock, so nobody else commits until this transaction ends:
    // the ranges in memory are the table's as long as nobody committed since they were read.
    const int64_t version = db()->execScalar("PRAGMA data_version;");
    if (m_dataVersion < 0) m_dataVersion = version;
    m_memoryCurrent = version == m_dataVersion;
}

void QXCacheServer::suspendTriggersLocked(std::string_view path, std::string_view tag,
                                          const Preloaded* range) {
    if (!m_inTransaction) return;
    if (!m_triggersSuspended) {
        db()->execDML(kDropTriggers);
        m_triggersSuspended = true;
    }
    // In a range read from the table, the batch's end writes every pack of the range
    // again: the whole range is touched, in one key for all its folders. Elsewhere, the
    // folder. Rows mostly come folder by folder or range by range: a key already put in
    // needs no new one.
    const bool whole = range && range->fromTable;
    const std::string_view folder =
        whole ? std::string_view(range->prefix) : QXCachePacks::folderOf(path);
    const std::string_view last = m_lastTouched;
    const size_t lead = whole ? 1 : 0;
    if (last.size() == lead + tag.size() + 1 + folder.size() &&
        (!whole || last[0] == kWholeRange) && last.substr(lead, tag.size()) == tag &&
        last[lead + tag.size()] == '\0' && last.substr(lead + tag.size() + 1) == folder)
        return;
    m_lastTouched.clear();
    if (whole) m_lastTouched += kWholeRange;
    m_lastTouched += tag;
    m_lastTouched += '\0';
    m_lastTouched += folder;
    m_touched.insert(m_lastTouched);
}

void QXCacheServer::resumeTriggersLocked() {
    if (!m_triggersSuspended) return;
    // What the triggers would have done row by row, once a folder (or range): its packs
    // go, and so does every cover that reaches into it.
    CppSQLite3Statement dropPack =
        db()->compileStatement("DELETE FROM quenrix_cache_packs WHERE tag = ? AND folder = ?;");
    CppSQLite3Statement dropPacks = db()->compileStatement(kDropRangePacks);
    CppSQLite3Statement dropCover = db()->compileStatement(
        "DELETE FROM quenrix_cache_cover WHERE tag = ? AND (? = '' OR low < ?) AND "
        "(high IS NULL OR high > ?);");
    for (const std::string& key : m_touched) {
        const bool whole = !key.empty() && key[0] == kWholeRange;
        const size_t split = key.find('\0');
        const std::string_view tag = std::string_view(key).substr(whole ? 1 : 0, split - whole);
        const std::string_view folder = std::string_view(key).substr(split + 1);
        const std::string upper = upperOf(folder);
        if (whole) {
            dropPacks.bind(1, tag);
            dropPacks.bind(2, folder);
            dropPacks.bind(3, std::string_view(upper));
            dropPacks.bind(4, std::string_view(upper));
            dropPacks.execDML();
        } else {
            dropPack.bind(1, tag);
            dropPack.bind(2, folder);
            dropPack.execDML();
        }
        dropCover.bind(1, tag);
        dropCover.bind(2, std::string_view(upper));
        dropCover.bind(3, std::string_view(upper));
        dropCover.bind(4, folder);
        dropCover.execDML();
    }
    dropPack.finalize();
    dropPacks.finalize();
    dropCover.finalize();
    db()->execDML(kCreateTriggers);
    m_touched.clear();
    m_lastTouched.clear();
    m_triggersSuspended = false;
}

bool QXCacheServer::expectNewRows(size_t count) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (m_batchDepth == 0 || !db()) return false;
    try {
        openBatchTransactionLocked();
        if (!m_memoryCurrent) return false;
        // Only rows of ranges read from the table into memory, and empty there, are
        // known to be new without the index.
        for (const Preloaded& p : m_preloaded)
            if (!p.fromTable || p.rows.size() > 0) return false;
        if (m_preloaded.empty()) return false;
        if (!m_indexAbsent) {
            const int64_t tableRows =
                db()->execScalar("SELECT MAX(rowid) FROM quenrix_cache_table;");
            if (int64_t(count) < tableRows) return false;
            db()->execDML("DROP INDEX IF EXISTS quenrix_cache_path_tag;");
            m_indexAbsent = true;
        }
        return true;
    } catch (const CppSQLite3Exception& e) {
        logException(e.errorMessage());
    }
    return false;
}

void QXCacheServer::restoreIndexLocked() {
    if (!m_indexAbsent) return;
    db()->execDML(kCreateIndex);
    m_indexAbsent = false;
}

void QXCacheServer::commitLocked() {
    if (!m_inTransaction) return;
    m_pendingRows = 0;
    try {
        flushInsertsLocked();
        resumeTriggersLocked();
        m_inTransaction = false;
        db()->execDML("COMMIT;");
    } catch (const CppSQLite3Exception& e) {
        m_inTransaction = false;
        // The rollback brings the triggers back with everything else, and the index
        // when it was set aside in this transaction.
        m_touched.clear();
        m_lastTouched.clear();
        m_triggersSuspended = false;
        logException(e.errorMessage());
        // Leave no transaction open: it would hold the file locked for the other
        // programs. The rows of this batch are lost, which a cache can afford.
        try {
            db()->execDML("ROLLBACK;");
            readIndexStateLocked();
        } catch (const CppSQLite3Exception&) {
        }
    }
}

bool QXCacheServer::clear() {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    const std::string path = databasePath();
    if (path.empty()) return false;
    // A connection that will not close keeps its file; deleting it under the connection
    // would leave the store writing into a file nobody can find.
    if (!close()) return false;
    bool removed = ::unlink(path.c_str()) == 0 || errno == ENOENT;
    // A journal left behind would be played back into the new file.
    if (removed) ::unlink((path + "-journal").c_str());
    open();
    return removed;
}

int64_t QXCacheServer::compact() {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    std::vector<std::string> gone;
    bool failed = false;
    try {
        if (!db())
            throw CppSQLite3Exception(tovy::support_sqlite::kCppSqliteError, "Database not open");
        commitLocked();
        CppSQLite3Query q = db()->execQuery("SELECT DISTINCT path FROM quenrix_cache_table;");
        for (; !q.eof(); q.nextRow()) {
            std::string path = q.getStringField(0);
            if (pathIsGone(path)) gone.push_back(std::move(path));
        }
    } catch (const CppSQLite3Exception& e) {
        logException(e.errorMessage());
        failed = true;
    }
    int64_t deleted = 0;
    if (gone.empty()) return failed ? -1 : 0;
    try {
        db()->execDML("BEGIN;");
        m_inTransaction = true;
        restoreIndexLocked();
        CppSQLite3Statement st =
            db()->compileStatement("DELETE FROM quenrix_cache_table WHERE path = ?;");
        for (const std::string& path : gone) {
            st.bind(1, std::string_view(path));
            deleted += st.execDML();
        }
        st.finalize();
        commitLocked();
    } catch (const CppSQLite3Exception& e) {
        logException(e.errorMessage());
        commitLocked();
        failed = true;
    }
    return failed ? -1 : deleted;
}

}  // namespace quenrix
