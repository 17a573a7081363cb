#pragma once

#include <array>
#include <string>

class Expense;
namespace ns {
class DateFormatter;
}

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

    // `dayFormatter` writes the date (the writers use "yyyy-MM-dd").
    [[nodiscard]] static TransactionExportRow fromTransaction(const Expense& transaction, const ns::DateFormatter& dayFormatter);

    std::string fromAccount;
    std::string toAccount;
    std::string type;
    std::string date;
    std::string category;
    std::string subCategory;
    std::string description;
    // "-" for an expense, else empty.
    std::string sign;
    // The stored amount (0 when missing).
    double amount { 0 };

    // The amount as the row shows it: the stored amount with the sign applied, so an expense of
    // 85.5 is -85.5 and an expense stored as -12.5 is 12.5 (a sign is never written twice).
    [[nodiscard]] double signedAmount() const;
    // The first seven fields in order (the amount is formatted by each writer).
    [[nodiscard]] std::array<const std::string*, 7> textFields() const;
};
