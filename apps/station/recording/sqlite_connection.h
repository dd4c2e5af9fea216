#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

struct sqlite3;
struct sqlite3_stmt;

// A small owner of SQLite connections and statements. Values always travel as bound parameters,
// never inside a statement's text.
namespace sql {

using Value = std::variant<int64_t, std::string>;

// One prepared statement. A statement that failed to prepare keeps SQLite's code and answers it
// from run(), so callers handle both failures in one place.
class Statement {
public:
    explicit Statement(int prepareCode) : code_(prepareCode) {}
    explicit Statement(sqlite3_stmt* handle) : handle_(handle) {}
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Values bind from index 1, in order. Integers, texts (bytes as they are) and nothing else.
    Statement& bind(int index, int64_t value);
    Statement& bind(int index, std::string_view text);
    Statement& bind(int index, const std::string& text) { return bind(index, std::string_view(text)); }
    Statement& bind(int index, const Value& value);
    template <class... Values> Statement& bindAll(const Values&... values)
    {
        int index = 0;
        (bind(++index, values), ...);
        return *this;
    }

    // Steps to the end, handing each row to onRow, then resets the statement so it holds no lock.
    // 0 (SQLITE_OK) when every step succeeded, else SQLite's code of the failing step.
    int run(const std::function<void(const Statement&)>& onRow = {});

    int columnCount() const;
    bool isNull(int column) const;
    // The column as a number (a text column is converted as SQLite converts it); NULL reads 0.
    int32_t integer(int column) const;
    int64_t integer64(int column) const;
    // The column's bytes; NULL reads empty.
    std::string text(int column) const;

private:
    sqlite3_stmt* handle_ = nullptr;
    int code_ = 0;
};

// One connection. Statements prepared through statement() are kept until the connection closes.
class Connection {
public:
    Connection() = default;
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Opens (creating a missing file) for reading and writing; SQLite's result code.
    int open(const std::string& path);
    void close();
    bool isOpen() const { return db_ != nullptr; }

    // Runs statement texts without values or rows (PRAGMA, CREATE, BEGIN ...).
    int execute(const char* text);
    // The kept statement of this text (prepared on first use), or one that answers its error.
    Statement& statement(std::string_view text);
    int64_t lastInsertId() const;

private:
    sqlite3* db_ = nullptr;
    std::map<std::string, std::unique_ptr<Statement>, std::less<>> statements_;
    std::unique_ptr<Statement> failed_;
};

// Runs work in a transaction, committed when work answers 0 (SQLITE_OK) and rolled back otherwise.
// The first failing code of BEGIN, work or COMMIT; 0 on success.
int inTransaction(Connection& connection, const std::function<int()>& work);

} // namespace sql
