/*
 * Wraps the SQLite C API in three classes and one exception type. CppSQLite3DB owns the connection
 * and prepares statements. CppSQLite3Statement owns a prepared statement, binds parameters to it
 * and executes it. CppSQLite3Query walks the rows of a stepped statement, and its flag says
 * whether it finalizes that statement or only resets it. Every failure becomes a
 * CppSQLite3Exception whose text combines the code's name, the number and SQLite's message.
 * Destructors and move assignments swallow exceptions from finalizing, so cleanup never throws.
 */
#include "tovy/support_sqlite/CppSQLite3.h"

#include <sqlite3.h>

#include <cstdio>
#include <cstring>
#include <utility>

namespace tovy::support_sqlite {

namespace {

// With a connection, the message is that connection's latest error text; without one, it is
// SQLite's fixed description of the code.
[[noreturn]] void throwDb(sqlite3* db, int code) {
    throw CppSQLite3Exception(code, db ? sqlite3_errmsg(db) : sqlite3_errstr(code));
}

// Errors raised by the wrapper itself, not by SQLite, all carry kCppSqliteError.
[[noreturn]] void throwWrapper(const char* message) {
    throw CppSQLite3Exception(kCppSqliteError, message);
}

}  // namespace

CppSQLite3Exception::CppSQLite3Exception(int code, const char* message) : m_code(code) {
    const char* name = errorCodeAsString(code);
    const char* text = message ? message : "";
    // The first snprintf only measures. For example, code SQLITE_BUSY (5) with "database is
    // locked" gives n = 34 for "SQLITE_BUSY[5]: database is locked". The buffer is resized to n +
    // 1 to make room for snprintf's terminator and then trimmed back to n. If n is not positive,
    // m_message stays empty.
    int n = std::snprintf(nullptr, 0, "%s[%d]: %s", name, code, text);
    if (n > 0) {
        m_message.resize(size_t(n) + 1);
        std::snprintf(m_message.data(), m_message.size(), "%s[%d]: %s", name, code, text);
        m_message.resize(size_t(n));
    }
}

// Only the primary result codes are matched exactly; any other value, including an extended result
// code, gives "UNKNOWN_ERROR".
const char* CppSQLite3Exception::errorCodeAsString(int code) {
    switch (code) {
        case SQLITE_OK:
            return "SQLITE_OK";
        case SQLITE_ERROR:
            return "SQLITE_ERROR";
        case SQLITE_INTERNAL:
            return "SQLITE_INTERNAL";
        case SQLITE_PERM:
            return "SQLITE_PERM";
        case SQLITE_ABORT:
            return "SQLITE_ABORT";
        case SQLITE_BUSY:
            return "SQLITE_BUSY";
        case SQLITE_LOCKED:
            return "SQLITE_LOCKED";
        case SQLITE_NOMEM:
            return "SQLITE_NOMEM";
        case SQLITE_READONLY:
            return "SQLITE_READONLY";
        case SQLITE_INTERRUPT:
            return "SQLITE_INTERRUPT";
        case SQLITE_IOERR:
            return "SQLITE_IOERR";
        case SQLITE_CORRUPT:
            return "SQLITE_CORRUPT";
        case SQLITE_NOTFOUND:
            return "SQLITE_NOTFOUND";
        case SQLITE_FULL:
            return "SQLITE_FULL";
        case SQLITE_CANTOPEN:
            return "SQLITE_CANTOPEN";
        case SQLITE_PROTOCOL:
            return "SQLITE_PROTOCOL";
        case SQLITE_EMPTY:
            return "SQLITE_EMPTY";
        case SQLITE_SCHEMA:
            return "SQLITE_SCHEMA";
        case SQLITE_TOOBIG:
            return "SQLITE_TOOBIG";
        case SQLITE_CONSTRAINT:
            return "SQLITE_CONSTRAINT";
        case SQLITE_MISMATCH:
            return "SQLITE_MISMATCH";
        case SQLITE_MISUSE:
            return "SQLITE_MISUSE";
        case SQLITE_NOLFS:
            return "SQLITE_NOLFS";
        case SQLITE_AUTH:
            return "SQLITE_AUTH";
        case SQLITE_FORMAT:
            return "SQLITE_FORMAT";
        case SQLITE_RANGE:
            return "SQLITE_RANGE";
        case SQLITE_ROW:
            return "SQLITE_ROW";
        case SQLITE_DONE:
            return "SQLITE_DONE";
        case kCppSqliteError:
            return "CPPSQLITE_ERROR";
        default:
            return "UNKNOWN_ERROR";
    }
}

// --- CppSQLite3Query ---

CppSQLite3Query::CppSQLite3Query(sqlite3* db, sqlite3_stmt* stmt, bool eof, bool ownStmt)
    : m_db(db),
      m_stmt(stmt),
      m_eof(eof),
      m_cols(stmt ? sqlite3_column_count(stmt) : 0),
      m_ownStmt(ownStmt) {}

// finalize() may throw when it owns the statement, and a destructor must not, so any exception is
// dropped here.
CppSQLite3Query::~CppSQLite3Query() {
    try {
        finalize();
    } catch (...) {
    }
}

// The source's statement is set to null, so its destructor and finalize() do nothing and the
// statement is finalized or reset only once.
CppSQLite3Query::CppSQLite3Query(CppSQLite3Query&& other) noexcept
    : m_db(other.m_db),
      m_stmt(std::exchange(other.m_stmt, nullptr)),
      m_eof(other.m_eof),
      m_cols(other.m_cols),
      m_ownStmt(other.m_ownStmt) {}

CppSQLite3Query& CppSQLite3Query::operator=(CppSQLite3Query&& other) noexcept {
    if (this != &other) {
        try {
            finalize();
        } catch (...) {
        }
        m_db = other.m_db;
        m_stmt = std::exchange(other.m_stmt, nullptr);
        m_eof = other.m_eof;
        m_cols = other.m_cols;
        m_ownStmt = other.m_ownStmt;
    }
    return *this;
}

void CppSQLite3Query::checkStmt() const {
    if (!m_stmt) throwWrapper("Null Virtual Machine pointer");
}

void CppSQLite3Query::checkField(int field) const {
    checkStmt();
    // Field indexes are 0-based and must be below the statement's column count; anything else
    // throws instead of reaching SQLite.
    if (field < 0 || field >= m_cols) throwWrapper("Invalid field index requested");
}

int CppSQLite3Query::numFields() const {
    checkStmt();
    return m_cols;
}

int CppSQLite3Query::fieldIndex(std::string_view name) const {
    checkStmt();
    // Matching is exact and case-sensitive, and the first of several columns with the same name
    // wins. A name that matches nothing throws.
    for (int i = 0; i < m_cols; ++i) {
        const char* col = sqlite3_column_name(m_stmt, i);
        if (col && name == col) return i;
    }
    throwWrapper("Invalid field name requested");
}

int CppSQLite3Query::fieldDataType(int field) const {
    checkField(field);
    return sqlite3_column_type(m_stmt, field);
}

std::string CppSQLite3Query::getStringField(int field) const {
    checkField(field);
    // A NULL column and an empty string both come back empty; fieldDataType() tells them apart.
    if (sqlite3_column_type(m_stmt, field) == SQLITE_NULL) return {};
    // The text is fetched before its byte count, so the count matches the UTF-8 form the pointer
    // points to.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, field));
    const int bytes = sqlite3_column_bytes(m_stmt, field);
    return text ? std::string(text, size_t(bytes)) : std::string();
}

// The view points into SQLite's row buffer and is valid only until the next nextRow(), finalize()
// or reset of the statement.
std::string_view CppSQLite3Query::getStringView(int field) const {
    checkField(field);
    if (sqlite3_column_type(m_stmt, field) == SQLITE_NULL) return {};
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, field));
    const int bytes = sqlite3_column_bytes(m_stmt, field);
    return text ? std::string_view(text, size_t(bytes)) : std::string_view();
}

std::string_view CppSQLite3Query::getBlobView(int field) const {
    checkField(field);
    if (sqlite3_column_type(m_stmt, field) == SQLITE_NULL) return {};
    const auto* bytes = static_cast<const char*>(sqlite3_column_blob(m_stmt, field));
    const int size = sqlite3_column_bytes(m_stmt, field);
    return bytes ? std::string_view(bytes, size_t(size)) : std::string_view();
}

int64_t CppSQLite3Query::getInt64Field(int field) const {
    checkField(field);
    // Non-integer values are converted by SQLite, and NULL becomes 0.
    return sqlite3_column_int64(m_stmt, field);
}

bool CppSQLite3Query::eof() const {
    checkStmt();
    return m_eof;
}

// Advances one row. SQLITE_DONE sets eof without throwing; any other code except SQLITE_ROW sets
// eof and then throws, so a loop on eof() ends after an error is caught.
void CppSQLite3Query::nextRow() {
    checkStmt();
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_DONE) {
        m_eof = true;
    } else if (rc != SQLITE_ROW) {
        m_eof = true;
        throwDb(m_db, rc);
    }
}

void CppSQLite3Query::finalize() {
    if (!m_stmt) return;
    // m_stmt is cleared before finalizing, so a throwing finalize still leaves the query empty.
    sqlite3_stmt* stmt = std::exchange(m_stmt, nullptr);
    if (m_ownStmt) {
        const int rc = sqlite3_finalize(stmt);
        if (rc != SQLITE_OK) throwDb(m_db, rc);
    } else {
        // A borrowed statement, one that came from CppSQLite3Statement::execQuery, is reset and
        // has its bindings cleared, ready to be bound and run again by its owner.
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);
    }
}

// --- CppSQLite3Statement ---

CppSQLite3Statement::CppSQLite3Statement(sqlite3* db, sqlite3_stmt* stmt)
    : m_db(db), m_stmt(stmt) {}

CppSQLite3Statement::~CppSQLite3Statement() {
    try {
        finalize();
    } catch (...) {
    }
}

CppSQLite3Statement::CppSQLite3Statement(CppSQLite3Statement&& other) noexcept
    : m_db(other.m_db), m_stmt(std::exchange(other.m_stmt, nullptr)) {}

CppSQLite3Statement& CppSQLite3Statement::operator=(CppSQLite3Statement&& other) noexcept {
    if (this != &other) {
        try {
            finalize();
        } catch (...) {
        }
        m_db = other.m_db;
        m_stmt = std::exchange(other.m_stmt, nullptr);
    }
    return *this;
}

void CppSQLite3Statement::checkStmt() const {
    if (!m_stmt) throwWrapper("Null Virtual Machine pointer");
}

namespace {

// SQLite parameter numbers start at 1. With SQLITE_TRANSIENT, SQLite copies the text at once. With
// SQLITE_STATIC, the caller's buffer must stay valid until the statement is reset or rebound.
void bindText(sqlite3* db, sqlite3_stmt* stmt, int param, std::string_view text,
              sqlite3_destructor_type keep) {
    // An empty view may carry a null pointer, which SQLite would bind as NULL.
    const int rc = sqlite3_bind_text64(stmt, param, text.empty() ? "" : text.data(), text.size(),
                                       keep, SQLITE_UTF8);
    if (rc != SQLITE_OK) throwDb(db, rc);
}

}  // namespace

void CppSQLite3Statement::bind(int param, std::string_view text) {
    checkStmt();
    bindText(m_db, m_stmt, param, text, SQLITE_TRANSIENT);
}

// The text is not copied, so `text` must outlive the execution. execDML() and the query's
// finalize() both clear the binding again through reset.
void CppSQLite3Statement::bindInPlace(int param, std::string_view text) {
    checkStmt();
    bindText(m_db, m_stmt, param, text, SQLITE_STATIC);
}

void CppSQLite3Statement::bindBlob(int param, std::string_view bytes) {
    checkStmt();
    const int rc = sqlite3_bind_blob64(m_stmt, param, bytes.empty() ? "" : bytes.data(),
                                       bytes.size(), SQLITE_TRANSIENT);
    if (rc != SQLITE_OK) throwDb(m_db, rc);
}

void CppSQLite3Statement::bindNull(int param) {
    checkStmt();
    const int rc = sqlite3_bind_null(m_stmt, param);
    if (rc != SQLITE_OK) throwDb(m_db, rc);
}

void CppSQLite3Statement::bind(int param, int64_t value) {
    checkStmt();
    const int rc = sqlite3_bind_int64(m_stmt, param, value);
    if (rc != SQLITE_OK) throwDb(m_db, rc);
}

int CppSQLite3Statement::execDML() {
    checkStmt();
    const int rc = sqlite3_step(m_stmt);
    // A statement that returns a row still counts as done here. The change count is read before
    // reset(); reset() also clears every binding, so each execution must bind its parameters
    // again.
    if (rc == SQLITE_DONE || rc == SQLITE_ROW) {
        const int changes = sqlite3_changes(m_db);
        reset();
        return changes;
    }
    // The message belongs to the connection until the next call; take it first.
    CppSQLite3Exception error(sqlite3_errcode(m_db), sqlite3_errmsg(m_db));
    // Resetting before the throw lets the statement be run again after the error is caught.
    reset();
    throw error;
}

CppSQLite3Query CppSQLite3Statement::execQuery() {
    checkStmt();
    const int rc = sqlite3_step(m_stmt);
    // The query borrows m_stmt (ownStmt false), so this statement must outlive the query. When the
    // query ends, it resets the statement instead of finalizing it.
    if (rc == SQLITE_DONE) return CppSQLite3Query(m_db, m_stmt, true, false);
    if (rc == SQLITE_ROW) return CppSQLite3Query(m_db, m_stmt, false, false);
    CppSQLite3Exception error(sqlite3_errcode(m_db), sqlite3_errmsg(m_db));
    reset();
    throw error;
}

void CppSQLite3Statement::reset() {
    if (!m_stmt) return;
    // sqlite3_reset's return only repeats the last step's error, which the callers have already
    // reported, so it is not checked.
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
}

void CppSQLite3Statement::finalize() {
    if (!m_stmt) return;
    // The handle is cleared before the call, so even a failed finalize leaves the statement empty.
    const int rc = sqlite3_finalize(std::exchange(m_stmt, nullptr));
    if (rc != SQLITE_OK) throwDb(m_db, rc);
}

// --- CppSQLite3DB ---

CppSQLite3DB::~CppSQLite3DB() {
    // close_v2 does not fail while statements are still open, and does not throw, which suits a
    // destructor.
    if (m_db) sqlite3_close_v2(m_db);
}

void CppSQLite3DB::open(const std::string& path) {
    // An already open connection is closed first; if that close fails, open throws and the old
    // connection stays.
    if (m_db) close();
    sqlite3* db = nullptr;
    const int rc =
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite can hand back a connection even when opening fails. The error text is taken from
        // it and it is closed before the throw.
        CppSQLite3Exception error(rc, db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
        sqlite3_close(db);
        throw error;
    }
    m_db = db;
    // The stored timeout is applied to the new connection, so a timeout set before open() still
    // takes effect.
    setBusyTimeout(m_busyTimeoutMs);
}

void CppSQLite3DB::close() {
    if (!m_db) return;
    const int rc = sqlite3_close(m_db);
    // When close fails, m_db is kept, so the connection can still be used or closed again.
    if (rc != SQLITE_OK) throwDb(m_db, rc);
    m_db = nullptr;
}

void CppSQLite3DB::setBusyTimeout(int ms) {
    // The value is kept even without a connection so that the next open() applies it.
    m_busyTimeoutMs = ms;
    if (m_db) sqlite3_busy_timeout(m_db, ms);
}

void CppSQLite3DB::checkDB() const {
    if (!m_db) throwWrapper("Database not open");
}

sqlite3_stmt* CppSQLite3DB::compile(const std::string& sql) {
    checkDB();
    sqlite3_stmt* stmt = nullptr;
    // The byte length is passed, so SQLite stops at the string's size. The returned statement is
    // null when the text holds no statement.
    const int rc = sqlite3_prepare_v2(m_db, sql.c_str(), int(sql.size()), &stmt, nullptr);
    if (rc != SQLITE_OK) throwDb(m_db, rc);
    return stmt;
}

int CppSQLite3DB::execDML(const std::string& sql) {
    checkDB();
    char* message = nullptr;
    // sqlite3_exec runs every statement in the text, one after another, and stops at the first
    // error.
    const int rc = sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        // SQLite's own message is copied into the exception and then released with sqlite3_free.
        CppSQLite3Exception error(rc, message ? message : sqlite3_errmsg(m_db));
        sqlite3_free(message);
        throw error;
    }
    // The count covers only the last statement that changed rows.
    return sqlite3_changes(m_db);
}

CppSQLite3Query CppSQLite3DB::execQuery(const std::string& sql) {
    sqlite3_stmt* stmt = compile(sql);
    if (!stmt) throwWrapper("Null Virtual Machine pointer");  // only a comment or blanks
    const int rc = sqlite3_step(stmt);
    if (rc == SQLITE_DONE) return CppSQLite3Query(m_db, stmt, true, true);
    if (rc == SQLITE_ROW) return CppSQLite3Query(m_db, stmt, false, true);
    CppSQLite3Exception error(sqlite3_errcode(m_db), sqlite3_errmsg(m_db));
    // No query owns the statement yet, so it is finalized here before the throw.
    sqlite3_finalize(stmt);
    throw error;
}

// Returns column 0 of the first row as an integer, converted by SQLite. A statement that yields no
// row or no column throws.
int64_t CppSQLite3DB::execScalar(const std::string& sql) {
    CppSQLite3Query q = execQuery(sql);
    if (q.eof() || q.numFields() < 1) throwWrapper("Invalid scalar query");
    return q.getInt64Field(0);
}

CppSQLite3Statement CppSQLite3DB::compileStatement(const std::string& sql) {
    sqlite3_stmt* stmt = compile(sql);
    if (!stmt) throwWrapper("Null Virtual Machine pointer");
    return CppSQLite3Statement(m_db, stmt);
}

bool CppSQLite3DB::tableExists(const std::string& table) {
    CppSQLite3Statement st =
        compileStatement("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = ?;");
    st.bind(1, std::string_view(table));
    CppSQLite3Query q = st.execQuery();
    return !q.eof() && q.getInt64Field(0) > 0;
}

}  // namespace tovy::support_sqlite
