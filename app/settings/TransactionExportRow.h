#pragma once

#include <foundation/DateFormatter.h>

#include <array>
#include <optional>
#include <string>

class Expense;

// The eight fields that the CSV, HTML and spreadsheet exports write for one transaction, in
// their column order, derived by one set of rules: the accounts' titles, the type (expense or
// income by the category's type when the category has a parent, transfer when there is a
// to-account), the day, the parent and own category titles, the description and the amount with
// the row's sign applied. Plain texts; each writer quotes or escapes them its own way.
// Built on the thread that owns the transaction.
class TransactionExportRow {
public:
    static constexpr int kFieldCount = 8;

    // The localised column titles, in field order.
    [[nodiscard]] static std::array<std::string, kFieldCount> headerTexts();

    // Reads the rows of one export, one after the other (below).
    class Reader;

    std::string fromAccount;
    std::string toAccount;
    std::string type;
    std::string date;
    std::string category;
    std::string subCategory;
    std::string description;
    // True for an expense: the amount is written with a "-".
    bool negated { false };
    // The stored amount (0 when missing).
    double amount { 0 };

    // The amount as the row shows it: the stored amount with the sign applied, so an expense of
    // 85.5 is -85.5 and an expense stored as -12.5 is 12.5 (a sign is never written twice).
    [[nodiscard]] double signedAmount() const;
    // The first seven fields in order (the amount is formatted by each writer).
    [[nodiscard]] std::array<const std::string*, 7> textFields() const;
};

// Reads the rows of one export, one after the other. An export may hold a hundred thousand
// rows, many of them on one day: the reader makes its day formatter and localises the type
// texts once, formats a day again only when the date changes (the rows come sorted by date),
// and fills one row whose texts keep their buffers from row to row.
class TransactionExportRow::Reader {
public:
    Reader();
    // The row of the transaction; valid until the next call.
    [[nodiscard]] const TransactionExportRow& read(const Expense& transaction);

private:
    ns::DateFormatter m_days;
    std::string m_expenseType;
    std::string m_incomeType;
    std::string m_transferType;
    std::optional<double> m_formattedDate;
    std::string m_formattedDay;
    TransactionExportRow m_row;
};
