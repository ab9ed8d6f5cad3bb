/*
 * Reads and changes a SQLite database file directly. Query opens it read-only and returns each row
 * as text. Exec runs statements and may create the file, and WriteLock holds an exclusive
 * transaction from construction to destruction. Each call opens and closes its own connection, so
 * no connection state carries between calls.
 */
#pragma once

#include <sqlite3.h>

#include <stdexcept>
#include <string>
#include <vector>

// Direct access to a database file, past the code under test.
namespace db_rows {

using Rows = std::vector<std::vector<std::string>>;

// Every row of a query, each value as text ("" for NULL).
inline Rows Query(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    // sqlite3_open_v2 can hand back a handle even when it fails, so it is closed before the throw.
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close_v2(db);
        throw std::runtime_error("cannot open " + path);
    }
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
        const std::string message = sqlite3_errmsg(db);
        sqlite3_close_v2(db);
        throw std::runtime_error(message);
    }
    Rows rows;
    // The loop stops at the first result that is not a row, so an error part-way through returns
    // the rows read so far without throwing.
    while (sqlite3_step(statement) == SQLITE_ROW) {
        std::vector<std::string> row;
        for (int i = 0; i < sqlite3_column_count(statement); ++i) {
            const auto* text = sqlite3_column_text(statement, i);
            // sqlite3_column_text gives null for SQL NULL, which becomes "".
            row.emplace_back(text != nullptr ? reinterpret_cast<const char*>(text) : "");
        }
        rows.push_back(std::move(row));
    }
    sqlite3_finalize(statement);
    sqlite3_close_v2(db);
    return rows;
}

inline void Exec(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    char* error = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    // The message is allocated by SQLite, so it is copied before sqlite3_free releases it.
    const std::string message = error != nullptr ? error : "";
    sqlite3_free(error);
    sqlite3_close_v2(db);
    if (rc != SQLITE_OK) {
        throw std::runtime_error(message);
    }
}

// Holds a write lock on a database until destroyed, as another process would.
class WriteLock {
public:
    explicit WriteLock(const std::string& path) {
        sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READWRITE, nullptr);
        // BEGIN EXCLUSIVE fails while another connection holds a conflicting lock.
        if (sqlite3_exec(m_db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) != SQLITE_OK) {
            throw std::runtime_error("cannot lock " + path);
        }
    }
    ~WriteLock() {
        // The rollback ends the transaction without writing anything.
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close_v2(m_db);
    }
    WriteLock(const WriteLock&) = delete;
    WriteLock& operator=(const WriteLock&) = delete;

private:
    sqlite3* m_db = nullptr;
};

} // namespace db_rows
