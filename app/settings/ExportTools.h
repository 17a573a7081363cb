#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class Expense;
class ExpenseCategory;
class RecurringEvent;

// The export writers: a list of transactions (and, for the XML backup, the category tree and
// the recurring transactions) turned into the text of one export format. Class methods only;
// each call makes its own formatters and string and keeps nothing, so the writers run on the
// export's background thread over the managed objects of that thread's context.
//
// ExportTools.cpp holds the transaction-row writers (CSV, HTML, spreadsheet), ExportToolsBackup.cpp
// the XML backup document.
//
// Every writer escapes what its format needs, so no title can break the file: CSV doubles the
// double quotes of every quoted field, HTML writes &, < and > as entities, the spreadsheet and
// the XML backup pass every text through filterStringXML. An expense's sign applies to the
// stored amount, so a stored negative amount never gets two signs.
class ExportTools {
public:
    ExportTools() = delete;

    // Semicolon-separated, a header line and one line per transaction, LF after every line;
    // amounts with at most two decimals, "." and no grouping. nullopt for no transactions.
    [[nodiscard]] static std::optional<std::string> createCSV(const std::vector<std::shared_ptr<Expense>>& transactions);
    // The text between double quotes, its inner double quotes doubled.
    [[nodiscard]] static std::string filterStringCSV(std::string_view text);

    // A style element and a bordered table, amounts in the principal currency. nullopt for no
    // transactions.
    [[nodiscard]] static std::optional<std::string> createHTML(const std::vector<std::shared_ptr<Expense>>& transactions);

    // The bundle's "xl_template" filled with the column titles and the rows (XML Spreadsheet
    // 2003). nullopt for no transactions or when the template cannot be read.
    [[nodiscard]] static std::optional<std::string> createExcel(const std::vector<std::shared_ptr<Expense>>& transactions);
    // The same over a template text (nullopt: the template could not be read). Placeholders
    // match in any letter case.
    [[nodiscard]] static std::optional<std::string> createExcel(const std::vector<std::shared_ptr<Expense>>& transactions,
        const std::optional<std::string>& templateText);

    // The XML backup document: categories (ids n x 100, sub-categories n x 100 + k), recurring
    // transactions (ids from 1) and transactions, cross-referenced by those ids. Never fails;
    // a null list writes an empty section.
    [[nodiscard]] static std::string createKxXML(const std::vector<std::shared_ptr<Expense>>* transactions,
        const std::vector<std::shared_ptr<ExpenseCategory>>* categories, const std::vector<std::shared_ptr<RecurringEvent>>* recurring);
    // &, ", ', < and > as their XML entities (the ampersand first).
    [[nodiscard]] static std::string filterStringXML(std::string_view text);
    // The same, appended to `out`.
    static void appendXML(std::string& out, std::string_view text);
    // &, < and > as their HTML entities.
    [[nodiscard]] static std::string filterStringHTML(std::string_view text);
};
