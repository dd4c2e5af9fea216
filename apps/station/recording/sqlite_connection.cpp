/*
 * Wraps SQLite's C interface in owning classes. Connection owns the database handle and a cache of
 * prepared statements keyed by their text; Statement owns one prepared handle or, after a failed
 * prepare, only the error code. Callers get statements from Connection::statement, bind values and
 * call run, which steps to the end and resets. inTransaction brackets work with BEGIN and COMMIT
 * or ROLLBACK through the same cache.
 */
#include "apps/station/recording/sqlite_connection.h"

#include <sqlite3.h>

namespace sql {

namespace {

constexpr int kBusyTimeoutMs = 5000;

} // namespace

Statement::~Statement()
{
    // Finalizing a null handle is a no-op in SQLite, so statements that failed to prepare need no
    // check.
    sqlite3_finalize(handle_);
}

Statement& Statement::bind(int index, int64_t value)
{
    if (handle_)
        sqlite3_bind_int64(handle_, index, value);
    return *this;
}

Statement& Statement::bind(int index, std::string_view text)
{
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the viewed text may go away right after the
    // bind.
    if (handle_)
        sqlite3_bind_text(handle_, index, text.data(), int(text.size()), SQLITE_TRANSIENT);
    return *this;
}

Statement& Statement::bind(int index, const Value& value)
{
    // The visitor picks the int64 or the text overload by the variant's held type.
    std::visit([this, index](const auto& v) { bind(index, v); }, value);
    return *this;
}

int Statement::run(const std::function<void(const Statement&)>& onRow)
{
    // A statement that failed to prepare answers its prepare code without stepping.
    if (!handle_)
        return code_;
    int code;
    while ((code = sqlite3_step(handle_)) == SQLITE_ROW) {
        if (onRow)
            onRow(*this);
    }
    // The reset lets the cached statement run again and ends its read; the bound values stay until
    // they are bound again.
    sqlite3_reset(handle_);
    // SQLITE_DONE means every row was stepped and maps to SQLITE_OK.
    return code == SQLITE_DONE ? SQLITE_OK : code;
}

int Statement::columnCount() const
{
    return sqlite3_column_count(handle_);
}

bool Statement::isNull(int column) const
{
    return sqlite3_column_type(handle_, column) == SQLITE_NULL;
}

int32_t Statement::integer(int column) const
{
    return sqlite3_column_int(handle_, column);
}

int64_t Statement::integer64(int column) const
{
    return sqlite3_column_int64(handle_, column);
}

std::string Statement::text(int column) const
{
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(handle_, column));
    // The text is fetched before its length, the order SQLite requires for a correct byte count
    // after a conversion.
    return bytes ? std::string(bytes, size_t(sqlite3_column_bytes(handle_, column))) : std::string();
}

Connection::~Connection()
{
    close();
}

int Connection::open(const std::string& path)
{
    close();
    // NOMUTEX turns off SQLite's own locking for this connection, so one connection must not be
    // used by two threads at once.
    const int code = sqlite3_open_v2(
        path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (code != SQLITE_OK) {
        // A failed open can still leave a handle that has to be closed.
        close();
        return code;
    }
    // Another program reading the file (a backup, a viewer) holds it for moments: a write waits
    // for it instead of failing, which would lose a recording's rows.
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    return code;
}

void Connection::close()
{
    // The cached statements are finalized before the handle closes, so sqlite3_close_v2 can
    // release it at once instead of waiting for them.
    statements_.clear();
    failed_.reset();
    sqlite3_close_v2(db_);
    db_ = nullptr;
}

int Connection::execute(const char* text)
{
    // Without a connection the answer is SQLITE_MISUSE.
    return db_ ? sqlite3_exec(db_, text, nullptr, nullptr, nullptr) : SQLITE_MISUSE;
}

Statement& Connection::statement(std::string_view text)
{
    // std::less<> lets a string_view look up the map without building a string.
    if (auto kept = statements_.find(text); kept != statements_.end())
        return *kept->second;
    sqlite3_stmt* handle = nullptr;
    const int code = db_ ? sqlite3_prepare_v3(db_, text.data(), int(text.size()), SQLITE_PREPARE_PERSISTENT,
                                              &handle, nullptr)
                         : SQLITE_MISUSE;
    // An empty or comment-only text prepares with SQLITE_OK but no handle; that case is answered
    // as SQLITE_MISUSE.
    if (code != SQLITE_OK || !handle) {
        // Not kept: a statement on a missing table prepares once the table exists.
        sqlite3_finalize(handle);
        // failed_ is replaced on the next failure and cleared by close, so a failed statement
        // returned here is valid only until then.
        failed_ = std::make_unique<Statement>(code != SQLITE_OK ? code : SQLITE_MISUSE);
        return *failed_;
    }
    return *statements_.emplace(std::string(text), std::make_unique<Statement>(handle)).first->second;
}

int64_t Connection::lastInsertId() const
{
    return db_ ? sqlite3_last_insert_rowid(db_) : 0;
}

int inTransaction(Connection& connection, const std::function<int()>& work)
{
    // BEGIN, COMMIT and ROLLBACK are prepared once and kept like any other statement.
    int code = connection.statement("BEGIN").run();
    if (code != SQLITE_OK)
        return code;
    code = work();
    if (code == SQLITE_OK)
        code = connection.statement("COMMIT").run();
    // ROLLBACK follows a failure of either work or COMMIT. Its own result is ignored, so the
    // caller sees the first failing code.
    if (code != SQLITE_OK)
        connection.statement("ROLLBACK").run();
    return code;
}

} // namespace sql
