#include "TransactionExportRow.h"

#include <data/Expense.h>
#include <data/ExpenseCategory.h>
#include <data/KxAccount.h>
#include <foundation/Bundle.h>
#include <foundation/DateFormatter.h>

std::array<std::string, TransactionExportRow::kFieldCount> TransactionExportRow::headerTexts()
{
    return { ns::localized("Från konto"), ns::localized("Till konto"), ns::localized("Typ"), ns::localized("Datum"),
        ns::localized("Kategori"), ns::localized("Underkategori"), ns::localized("Beskrivning"), ns::localized("Belopp") };
}

TransactionExportRow TransactionExportRow::fromTransaction(const Expense& transaction, const ns::DateFormatter& dayFormatter)
{
    TransactionExportRow row;
    if (auto category = transaction.category()) {
        if (auto parent = category->parentCategory()) {
            row.subCategory = category->title().value_or("");
            row.category = parent->title().value_or("");
            if (category->categoryType().value_or(0) == 0) {
                row.sign = "-";
                row.type = ns::localized("Utgift");
            } else {
                row.type = ns::localized("Inkomst");
            }
        }
    }
    if (auto title = transaction.title())
        row.description = *title;
    if (auto from = transaction.fromAccount())
        row.fromAccount = from->title().value_or("");
    if (auto to = transaction.toAccount()) {
        row.toAccount = to->title().value_or("");
        row.type = ns::localized("Överföring");
    }
    if (auto date = transaction.date())
        row.date = dayFormatter.stringFromDate(*date);
    row.amount = transaction.amount().value_or(0);
    return row;
}

double TransactionExportRow::signedAmount() const
{
    double value = sign == "-" ? -amount : amount;
    return value == 0 ? 0.0 : value; // no "-0"
}

std::array<const std::string*, 7> TransactionExportRow::textFields() const
{
    return { &fromAccount, &toAccount, &type, &date, &category, &subCategory, &description };
}
