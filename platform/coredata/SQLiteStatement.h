#pragma once

// Private to the store: a prepared statement that finalizes itself, and the schema's naming.

#include <coredata/EntityDescription.h>
#include <foundation/Value.h>

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace cd {

// A transaction that rolls back unless committed.
class SQLiteTransaction {
public:
    explicit SQLiteTransaction(sqlite3* db)
        : m_db(db)
    {
        m_status = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    }
    ~SQLiteTransaction()
    {
        if (m_status == SQLITE_OK && !m_done)
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    [[nodiscard]] bool began() const { return m_status == SQLITE_OK; }
    int commit()
    {
        int status = sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr);
        if (status == SQLITE_OK)
            m_done = true;
        return status;
    }

private:
    sqlite3* m_db;
    int m_status;
    bool m_done { false };
};

class SQLiteStatement {
public:
    SQLiteStatement(sqlite3* db, std::string_view sql)
    {
        m_prepareStatus = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &m_statement, nullptr);
    }
    // Borrows a statement that someone else keeps prepared. At the end of the use
    // it is reset, so that it holds no read transaction open, and its bindings are cleared; it is
    // never finalized here.
    // `borrowed` counts the statements out on loan while this one is.
    struct Borrowed { };
    SQLiteStatement(Borrowed, sqlite3_stmt* statement, int& borrowed)
        : m_statement(statement)
        , m_borrowed(&borrowed)
    {
        ++borrowed;
    }
    ~SQLiteStatement()
    {
        if (!m_borrowed) {
            sqlite3_finalize(m_statement);
            return;
        }
        sqlite3_reset(m_statement);
        sqlite3_clear_bindings(m_statement);
        --*m_borrowed;
    }
    SQLiteStatement(const SQLiteStatement&) = delete;
    SQLiteStatement& operator=(const SQLiteStatement&) = delete;

    [[nodiscard]] bool ok() const { return m_prepareStatus == SQLITE_OK && m_statement; }

    // `copy` false: the caller keeps the text or bytes alive until the statement has run.
    void bind(int index, const ns::Value& value, bool copy = true)
    {
        auto lifetime = copy ? SQLITE_TRANSIENT : SQLITE_STATIC;
        switch (value.type()) {
        case ns::Value::Type::Null:
            sqlite3_bind_null(m_statement, index);
            break;
        case ns::Value::Type::Bool:
            sqlite3_bind_int64(m_statement, index, value.asBool() ? 1 : 0);
            break;
        case ns::Value::Type::Integer:
            sqlite3_bind_int64(m_statement, index, value.asInteger());
            break;
        case ns::Value::Type::Real:
            sqlite3_bind_double(m_statement, index, value.asReal());
            break;
        case ns::Value::Type::Date:
            sqlite3_bind_double(m_statement, index, value.asDate().timeIntervalSinceReferenceDate());
            break;
        case ns::Value::Type::String: {
            const auto& text = value.asString();
            sqlite3_bind_text(m_statement, index, text.data(), static_cast<int>(text.size()), lifetime);
            break;
        }
        case ns::Value::Type::Data: {
            const auto& data = value.asData();
            sqlite3_bind_blob(m_statement, index, data.data(), static_cast<int>(data.size()), lifetime);
            break;
        }
        default:
            sqlite3_bind_null(m_statement, index);
            break;
        }
    }
    void bindInt64(int index, std::int64_t value) { sqlite3_bind_int64(m_statement, index, value); }
    void bindNull(int index) { sqlite3_bind_null(m_statement, index); }
    void bindText(int index, std::string_view text)
    {
        sqlite3_bind_text(m_statement, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    }

    // SQLITE_ROW, SQLITE_DONE or an error code.
    int step() { return sqlite3_step(m_statement); }
    void reset()
    {
        sqlite3_reset(m_statement);
        sqlite3_clear_bindings(m_statement);
    }

    // Columns are read through the row's value objects rather than sqlite3_column_*, which look
    // the column up and check the connection for a failed allocation at every call: a large fetch
    // makes a dozen such calls a row. The value objects are unprotected (no connection mutex is
    // taken), which is safe because a connection is only ever used by one thread at a time (under
    // the coordinator's mutex, or a connection of one's own).
    [[nodiscard]] bool isNull(int column) const { return sqlite3_value_type(stored(column)) == SQLITE_NULL; }
    [[nodiscard]] std::int64_t int64(int column) const { return static_cast<std::int64_t>(sqlite3_value_int64(stored(column))); }
    [[nodiscard]] double real(int column) const { return sqlite3_value_double(stored(column)); }
    [[nodiscard]] std::string text(int column) const { return textOf(stored(column)); }

    // A column read as the attribute type says (booleans and dates come back as such). A value
    // of another storage class than the type's (possible in a file written by others) is
    // returned as stored, so that validation can reject it rather than guess.
    [[nodiscard]] ns::Value value(int column, AttributeType type) const
    {
        sqlite3_value* value = stored(column);
        switch (sqlite3_value_type(value)) {
        case SQLITE_NULL:
            return {};
        case SQLITE_INTEGER: {
            auto number = static_cast<std::int64_t>(sqlite3_value_int64(value));
            switch (type) {
            case AttributeType::Boolean:
                return ns::Value(number != 0);
            case AttributeType::Double:
                return ns::Value(static_cast<double>(number));
            case AttributeType::Date:
                return ns::Value(ns::Date(static_cast<double>(number)));
            default:
                return ns::Value(number);
            }
        }
        case SQLITE_FLOAT: {
            double number = sqlite3_value_double(value);
            if (type == AttributeType::Date)
                return ns::Value(ns::Date(number));
            return ns::Value(number);
        }
        case SQLITE_TEXT:
            return ns::Value(textOf(value));
        case SQLITE_BLOB: {
            const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_value_blob(value));
            auto size = static_cast<std::size_t>(sqlite3_value_bytes(value));
            return ns::Value(ns::Value::Bytes(bytes, bytes + size));
        }
        default:
            return {};
        }
    }

private:
    [[nodiscard]] sqlite3_value* stored(int column) const { return sqlite3_column_value(m_statement, column); }
    [[nodiscard]] static std::string textOf(sqlite3_value* value)
    {
        const auto* bytes = sqlite3_value_text(value);
        return bytes ? std::string(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(sqlite3_value_bytes(value)))
                     : std::string();
    }

    sqlite3_stmt* m_statement { nullptr };
    int m_prepareStatus { SQLITE_OK };
    int* m_borrowed { nullptr };
};

// Identifiers are always quoted: entity and property names are the model's own.
inline std::string quoteIdentifier(std::string_view name)
{
    std::string out = "\"";
    for (char c : name) {
        if (c == '"')
            out += '"';
        out += c;
    }
    return out + "\"";
}

inline const char* columnType(AttributeType type)
{
    switch (type) {
    case AttributeType::Integer:
    case AttributeType::Boolean:
        return "INTEGER";
    case AttributeType::Double:
    case AttributeType::Date:
        return "REAL";
    case AttributeType::String:
        return "TEXT";
    case AttributeType::Binary:
        return "BLOB";
    }
    return "";
}

} // namespace cd
