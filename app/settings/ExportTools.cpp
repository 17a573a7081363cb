#include "ExportTools.h"

#include "TransactionExportRow.h"

#include <data/Expense.h>
#include <data/ExpenseCategory.h>
#include <data/RecurringEvent.h>
#include <foundation/Bundle.h>
#include <foundation/DateFormatter.h>
#include <foundation/FileManager.h>
#include <foundation/NumberFormatter.h>
#include <foundation/StringUtils.h>
#include <foundation/UserDefaults.h>

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

// "-" and the formatted magnitude: the formatters' own minus signs differ by locale (U+2212 in
// Swedish), the exports always write "-".
std::string amountText(const ns::NumberFormatter& formatter, double value)
{
    return (value < 0 ? "-" : "") + formatter.stringFromNumber(std::fabs(value));
}

// Decimal, "." and no grouping, at most two decimals rounded half to even: 512.5, 512, 1234.57.
ns::NumberFormatter plainAmountFormatter()
{
    ns::NumberFormatter formatter(ns::NumberFormatter::Style::Decimal);
    formatter.setDecimalSeparator(".");
    formatter.setGroupingSeparator("");
    formatter.setUsesGroupingSeparator(false);
    formatter.setPaddingCharacter("");
    formatter.setMinimumFractionDigits(0);
    formatter.setMaximumFractionDigits(2);
    formatter.setRoundingMode(ns::NumberFormatter::RoundingMode::HalfEven);
    return formatter;
}

void appendRowText(std::string& out, const std::vector<std::shared_ptr<Expense>>& transactions,
    const std::function<void(std::string&, const TransactionExportRow&)>& appendRow)
{
    ns::DateFormatter dayFormatter("yyyy-MM-dd");
    for (const auto& transaction : transactions) {
        if (transaction)
            appendRow(out, TransactionExportRow::fromTransaction(*transaction, dayFormatter));
    }
}

} // namespace

std::string ExportTools::filterStringCSV(std::string_view text)
{
    return "\"" + ns::replace(text, "\"", "\"\"") + "\"";
}

std::optional<std::string> ExportTools::createCSV(const std::vector<std::shared_ptr<Expense>>& transactions)
{
    if (transactions.empty())
        return std::nullopt;
    std::string out;
    out.reserve(transactions.size() * 96);
    bool first = true;
    for (const auto& header : TransactionExportRow::headerTexts()) {
        out += first ? "" : ";";
        out += "\"" + header + "\"";
        first = false;
    }
    out += "\n";
    auto formatter = plainAmountFormatter();
    appendRowText(out, transactions, [&](std::string& text, const TransactionExportRow& row) {
        for (const std::string* field : row.textFields()) {
            text += filterStringCSV(*field);
            text += ';';
        }
        text += amountText(formatter, row.signedAmount());
        text += '\n';
    });
    return out;
}

std::string ExportTools::filterStringHTML(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += c;
        }
    }
    return out;
}

std::optional<std::string> ExportTools::createHTML(const std::vector<std::shared_ptr<Expense>>& transactions)
{
    if (transactions.empty())
        return std::nullopt;
    ns::NumberFormatter formatter(ns::NumberFormatter::Style::Currency);
    auto stored = ns::UserDefaults::standardUserDefaults().objectForKey("principalCurrency");
    if (stored.isString())
        formatter.setCurrencyCode(stored.asString());
    formatter.setPaddingCharacter("");
    formatter.setGroupingSeparator("");
    formatter.setUsesGroupingSeparator(false);
    formatter.setDecimalSeparator(".");

    const std::string style = "<style type=\"text/css\">\ntable { font-size:7pt;border-collapse:collapse;}\n"
                              "table, td, th {border:1px solid black;}</style>";
    auto headers = TransactionExportRow::headerTexts();
    std::string out;
    out.reserve(transactions.size() * 160);
    out += style + "<table width=\"1050\">\n<tr>";
    static constexpr const char* kWidths[] = { "100", "100", "100", "100", "150", "150", "200" };
    for (int i = 0; i < 7; ++i)
        out += std::string("<td width=\"") + kWidths[i] + "\">" + filterStringHTML(headers[i]) + "</td>";
    out += "<td align=\"right\" width=\"100\">" + filterStringHTML(headers[7]) + "</td></tr>\n";
    appendRowText(out, transactions, [&](std::string& text, const TransactionExportRow& row) {
        text += "<tr>";
        for (const std::string* field : row.textFields()) {
            text += "<td>";
            text += filterStringHTML(*field);
            text += "</td>";
        }
        text += "<td align=\"right\">";
        text += filterStringHTML(amountText(formatter, row.signedAmount()));
        text += "</td></tr>\n";
    });
    out += "\n</table>\n";
    return out;
}

std::optional<std::string> ExportTools::createExcel(const std::vector<std::shared_ptr<Expense>>& transactions)
{
    if (transactions.empty())
        return std::nullopt;
    std::optional<std::string> templateText;
    if (auto path = ns::Bundle::mainBundle().pathForResource("xl_template", "xml")) {
        if (auto contents = ns::FileManager::defaultManager().contentsAtPath(*path))
            templateText = std::string(contents->begin(), contents->end());
    }
    return createExcel(transactions, templateText);
}

std::optional<std::string> ExportTools::createExcel(const std::vector<std::shared_ptr<Expense>>& transactions,
    const std::optional<std::string>& templateText)
{
    if (transactions.empty() || !templateText)
        return std::nullopt;
    auto formatter = plainAmountFormatter();
    std::string rows;
    rows.reserve(transactions.size() * 600);
    auto stringCell = [](std::string& text, const std::string& value) {
        text += "    <Cell><Data ss:Type=\"String\">";
        text += ExportTools::filterStringXML(value);
        text += "</Data><NamedCell ss:Name=\"_FilterDatabase\"/></Cell>\n";
    };
    appendRowText(rows, transactions, [&](std::string& text, const TransactionExportRow& row) {
        text += "   <Row ss:AutoFitHeight=\"0\">\n";
        stringCell(text, row.fromAccount);
        stringCell(text, row.toAccount);
        stringCell(text, row.type);
        text += "    <Cell ss:StyleID=\"s62\"><Data ss:Type=\"DateTime\">";
        text += ExportTools::filterStringXML(row.date);
        text += "T00:00:00.000</Data><NamedCell ss:Name=\"_FilterDatabase\"/></Cell>\n";
        stringCell(text, row.category);
        stringCell(text, row.subCategory);
        stringCell(text, row.description);
        text += "    <Cell><Data ss:Type=\"Number\">";
        text += amountText(formatter, row.signedAmount());
        text += "</Data><NamedCell ss:Name=\"_FilterDatabase\"/></Cell>\n";
        text += "   </Row>";
    });

    std::string text = *templateText;

    // In this order, each over the whole text; the rows come last so that nothing in a
    // transaction's texts is ever taken for a placeholder.
    auto headers = TransactionExportRow::headerTexts();
    const std::pair<const char*, std::string> replacements[] = {
        { "{APPNAME}", ns::localized("Ulvenka") },
        { "{COLUMN-FROMACCOUNT}", headers[0] },
        { "{COLUMN-TOACCOUNT}", headers[1] },
        { "{COLUMN-TYPE}", headers[2] },
        { "{COLUMN-DATE}", headers[3] },
        { "{COLUMN-CATEGORY}", headers[4] },
        { "{COLUMN-SUBCATEGORY}", headers[5] },
        { "{COLUMN-DESCRIPTION}", headers[6] },
        { "{COLUMN-AMOUNT}", headers[7] },
    };
    for (const auto& [placeholder, value] : replacements)
        text = ns::replace(text, placeholder, filterStringXML(value), ns::CompareOptions::CaseInsensitive);
    return ns::replace(text, "{ROWS}", rows, ns::CompareOptions::CaseInsensitive);
}

std::string ExportTools::filterStringXML(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += c;
        }
    }
    return out;
}
