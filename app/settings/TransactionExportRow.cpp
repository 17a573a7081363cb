/*
 * Flattens a transaction, its category and its two accounts into plain texts plus a signed number.
 * Reader::read fills the same member row on each call, so a field is cleared or assigned each time
 * and nothing stays from the transaction before. headerTexts and textFields keep one order by
 * position; the last title, the amount, has its value from signedAmount instead.
 */
#include "TransactionExportRow.h"

#include <data/Expense.h>
#include <data/ExpenseCategory.h>
#include <data/KxAccount.h>
#include <foundation/Bundle.h>

std::array<std::string, TransactionExportRow::kFieldCount> TransactionExportRow::headerTexts()
{
    return { ns::localized("Från konto"), ns::localized("Till konto"), ns::localized("Typ"), ns::localized("Datum"),
        ns::localized("Kategori"), ns::localized("Underkategori"), ns::localized("Beskrivning"), ns::localized("Belopp") };
}

TransactionExportRow::Reader::Reader()
    : m_days("yyyy-MM-dd")
    , m_expenseType(ns::localized("Utgift"))
    , m_incomeType(ns::localized("Inkomst"))
    , m_transferType(ns::localized("Överföring"))
{ }

namespace {

void assignOrClear(std::string& field, const std::optional<std::string>& value)
{
    if (value)
        field = *value;
    else
        field.clear();
}

} // namespace

const TransactionExportRow& TransactionExportRow::Reader::read(const Expense& transaction)
{
    auto& row = m_row;
    row.type.clear();
    row.category.clear();
    row.subCategory.clear();
    row.negated = false;
    // A category without a parent counts as none: type and both category texts stay empty and the
    // amount keeps its stored sign.
    if (auto category = transaction.category()) {
        if (auto parent = category->parentCategory()) {
            assignOrClear(row.subCategory, category->title());
            assignOrClear(row.category, parent->title());
            // A category with no stored type is taken as an expense.
            row.negated = category->categoryType().value_or(CategoryType::Expense) == CategoryType::Expense;
            row.type = row.negated ? m_expenseType : m_incomeType;
        }
    }
    assignOrClear(row.description, transaction.title());
    row.fromAccount.clear();
    if (auto from = transaction.fromAccount())
        assignOrClear(row.fromAccount, from->title());
    row.toAccount.clear();
    if (auto to = transaction.toAccount()) {
        assignOrClear(row.toAccount, to->title());
        // Set after the category step, so a to-account wins over expense or income; the category
        // texts and the sign stay.
        row.type = m_transferType;
    }
    row.date.clear();
    if (auto date = transaction.date()) {
        double seconds = date->timeIntervalSinceReferenceDate();
        // An empty m_formattedDate never equals a number, so the first dated row is formatted.
        if (m_formattedDate != seconds) {
            m_formattedDay = m_days.stringFromDate(*date);
            m_formattedDate = seconds;
        }
        row.date = m_formattedDay;
    }
    row.amount = transaction.amount().value_or(0);
    return row;
}

double TransactionExportRow::signedAmount() const
{
    // An expense with a missing amount gives -0.0 here, which equals 0 and so leaves as plain 0.0.
    double value = negated ? -amount : amount;
    return value == 0 ? 0.0 : value; // no "-0"
}

std::array<const std::string*, 7> TransactionExportRow::textFields() const
{
    // The pointers lead into this row: they must not outlive it, and after the reader's next call
    // they show that row's texts.
    return { &fromAccount, &toAccount, &type, &date, &category, &subCategory, &description };
}
