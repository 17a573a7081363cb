#pragma once

// Plain sqlite3 beside the store, for the benchmarks' hand-written sides and for making large
// stores from smaller ones. Header only: the programs that include it link sqlite3.

#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace bench {

// A connection set up as the store sets up its own: WAL, synchronous FULL, foreign keys.
inline sqlite3* openHandWritten(const std::string& path)
{
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK)
        std::abort();
    sqlite3_exec(db, "PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL; PRAGMA foreign_keys = ON", nullptr, nullptr, nullptr);
    return db;
}

inline void exec(sqlite3* db, const std::string& sql)
{
    char* message = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        std::fprintf(stderr, "%s\n%s\n", message ? message : "?", sql.c_str());
        std::abort();
    }
}

inline std::int64_t queryInteger(sqlite3* db, const std::string& sql)
{
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK || sqlite3_step(statement) != SQLITE_ROW)
        std::abort();
    auto value = sqlite3_column_int64(statement, 0);
    sqlite3_finalize(statement);
    return value;
}

inline void removeStoreFiles(const std::string& path)
{
    for (const char* suffix : { "", "-wal", "-shm", "-journal" })
        std::filesystem::remove(path + suffix);
}

// Makes ten of every transaction of a store: nine copies of its rows under new keys (the
// running totals' triggers count them in), in one transaction, then fresh statistics.
inline void multiplyTransactions(const std::string& path)
{
    auto* db = openHandWritten(path);
    exec(db, "BEGIN; CREATE TEMP TABLE batch AS SELECT * FROM Expense");
    const auto span = queryInteger(db, "SELECT MAX(Z_PK) FROM Expense");
    for (int copy = 1; copy < 10; ++copy) {
        exec(db, "UPDATE batch SET Z_PK = Z_PK + " + std::to_string(span) + ";INSERT INTO Expense SELECT * FROM batch");
    }
    exec(db, "UPDATE Z_PRIMARYKEY SET Z_MAX = (SELECT MAX(Z_PK) FROM Expense) WHERE Z_ENT = 'Expense'; COMMIT; ANALYZE");
    sqlite3_close(db);
}

} // namespace bench
