/*
 * Turns a list of transactions into the text of a CSV, HTML or Excel XML document. Each create
 * method gives null for an empty list, writes the column headings, then lets appendRows read one
 * transaction at a time and hand the row to a lambda that appends it to the output. Row texts pass
 * through the escaping of their format, amounts through appendAmount. No state is kept between
 * calls. The createExcel that takes only transactions loads the bundled template and leaves the
 * rest to its overload.
 */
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
#include <utility>

namespace {

// "-" and the formatted magnitude: the formatters' own minus signs differ by locale (U+2212 in
// Swedish), the exports always write "-".
void appendAmount(std::string& out, const ns::NumberFormatter& formatter, double value)
{
    // For -512.5 the sign is written here and the formatter gets 512.5, so it never sees a
    // negative number. Zero gets no sign.
    if (value < 0)
        out += '-';
    out += formatter.stringFromNumber(std::fabs(value));
}

// Decimal, "." and no grouping, at most two decimals rounded half to even: 512.5, 512, 1234.57.
ns::NumberFormatter plainAmountFormatter()
{
    ns::NumberFormatter formatter(ns::NumberFormatter::Style::Decimal);
    // The separators are fixed here because the locale's own could be a comma or a space, which
    // would change how the exported number is read.
    formatter.setDecimalSeparator(".");
    formatter.setGroupingSeparator("");
    formatter.setUsesGroupingSeparator(false);
    formatter.setPaddingCharacter("");
    formatter.setMinimumFractionDigits(0);
    formatter.setMaximumFractionDigits(2);
    // Half to even matters only for exact ties: 0.125 gives 0.12 and 0.375 gives 0.38.
    formatter.setRoundingMode(ns::NumberFormatter::RoundingMode::HalfEven);
    return formatter;
}

template<typename AppendRow>
void appendRows(std::string& out, const std::vector<std::shared_ptr<Expense>>& transactions, AppendRow&& appendRow)
{
    // One reader serves the whole list, and each row is written out before the next is read. Null
    // entries are skipped, so a list of nothing but nulls still gives a document with headings and
    // no rows.
    TransactionExportRow::Reader reader;
    for (const auto& transaction : transactions) {
        if (transaction)
            appendRow(out, reader.read(*transaction));
    }
}

// The escaping writers append to the output as they go: a hundred thousand rows of seven
// fields make no string of their own.

// Between double quotes, inner double quotes doubled.
void appendCSVField(std::string& out, std::string_view text)
{
    out += '"';
    // Each round copies up to and including the next quote, then adds a second one. For a"b the
    // first round writes a"" and the last writes b, which gives "a""b" with the outer quotes. A
    // text that ends in a quote leaves an empty rest, which substr allows.
    for (std::size_t start = 0;;) {
        std::size_t quote = text.find('"', start);
        if (quote == std::string_view::npos) {
            out.append(text.substr(start));
            break;
        }
        out.append(text.substr(start, quote + 1 - start));
        out += '"';
        start = quote + 1;
    }
    out += '"';
}

// The characters the entity table replaces, in the order the table lists them.
template<std::size_t N>
void appendEscaped(std::string& out, std::string_view text, const std::pair<char, std::string_view> (&entities)[N])
{
    // Marks the end of the input already written; unchanged stretches are copied in one piece. For
    // a&b the match at index 1 writes a and the entity, sets this to 2, and the final append
    // writes b. Only the input is scanned, so the ampersand of an entity just written is not
    // escaped again.
    std::size_t copied = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        for (const auto& [character, entity] : entities) {
            if (text[i] == character) {
                out.append(text.substr(copied, i - copied));
                out.append(entity);
                copied = i + 1;
                break;
            }
        }
    }
    out.append(text.substr(copied));
}

constexpr std::pair<char, std::string_view> kXMLEntities[]
    = { { '&', "&amp;" }, { '"', "&quot;" }, { '\'', "&apos;" }, { '<', "&lt;" }, { '>', "&gt;" } };
// Quotes stay as they are, because the HTML writer puts these texts between tags and not inside
// attribute values.
constexpr std::pair<char, std::string_view> kHTMLEntities[] = { { '&', "&amp;" }, { '<', "&lt;" }, { '>', "&gt;" } };

void appendHTML(std::string& out, std::string_view text) { appendEscaped(out, text, kHTMLEntities); }

} // namespace

void ExportTools::appendXML(std::string& out, std::string_view text) { appendEscaped(out, text, kXMLEntities); }

// The result already includes the outer quotes, so a caller must not add its own.
std::string ExportTools::filterStringCSV(std::string_view text)
{
    std::string out;
    appendCSVField(out, text);
    return out;
}

std::optional<std::string> ExportTools::createCSV(const std::vector<std::shared_ptr<Expense>>& transactions)
{
    if (transactions.empty())
        return std::nullopt;
    std::string out;
    // An estimate that saves reallocations; longer rows just make the string grow.
    out.reserve(transactions.size() * 100);
    bool first = true;
    for (const auto& header : TransactionExportRow::headerTexts()) {
        out += first ? "\"" : ";\"";
        out += header;
        out += '"';
        first = false;
    }
    out += '\n';
    auto formatter = plainAmountFormatter();
    appendRows(out, transactions, [&](std::string& text, const TransactionExportRow& row) {
        // Every text field is followed by a semicolon and the amount closes the line, so a row
        // ends like "Food";-512.5 with the amount unquoted.
        for (const std::string* field : row.textFields()) {
            appendCSVField(text, *field);
            text += ';';
        }
        appendAmount(text, formatter, row.signedAmount());
        text += '\n';
    });
    return out;
}

std::string ExportTools::filterStringHTML(std::string_view text)
{
    std::string out;
    appendHTML(out, text);
    return out;
}

std::optional<std::string> ExportTools::createHTML(const std::vector<std::shared_ptr<Expense>>& transactions)
{
    if (transactions.empty())
        return std::nullopt;
    ns::NumberFormatter formatter(ns::NumberFormatter::Style::Currency);
    auto stored = ns::UserDefaults::standardUserDefaults().objectForKey("principalCurrency");
    // Without a stored string the formatter keeps the currency it was created with.
    if (stored.isString())
        formatter.setCurrencyCode(stored.asString());
    formatter.setPaddingCharacter("");
    formatter.setGroupingSeparator("");
    formatter.setUsesGroupingSeparator(false);
    formatter.setDecimalSeparator(".");

    auto headers = TransactionExportRow::headerTexts();
    std::string out;
    out.reserve(transactions.size() * 170);
    out += "<style type=\"text/css\">\ntable { font-size:7pt;border-collapse:collapse;}\n"
           "table, td, th {border:1px solid black;}</style><table width=\"1050\">\n<tr>";
    static constexpr const char* kWidths[] = { "100", "100", "100", "100", "150", "150", "200" };
    // The first seven headings are text columns. The eighth, the amount, is written after the loop
    // because it is aligned to the right, as its cells are.
    for (int i = 0; i < 7; ++i) {
        out += "<td width=\"";
        out += kWidths[i];
        out += "\">";
        appendHTML(out, headers[static_cast<std::size_t>(i)]);
        out += "</td>";
    }
    out += "<td align=\"right\" width=\"100\">";
    appendHTML(out, headers[7]);
    out += "</td></tr>\n";
    // Kept outside the lambda so that its memory is reused from row to row. The amount needs this
    // stop because its text, currency sign included, still has to be escaped.
    std::string amount;
    appendRows(out, transactions, [&](std::string& text, const TransactionExportRow& row) {
        text += "<tr>";
        for (const std::string* field : row.textFields()) {
            text += "<td>";
            appendHTML(text, *field);
            text += "</td>";
        }
        text += "<td align=\"right\">";
        amount.clear();
        appendAmount(amount, formatter, row.signedAmount());
        appendHTML(text, amount);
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
    // A template that is not found or cannot be read leaves templateText empty, and the overload
    // then returns null.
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

    // In this order, each over the whole text; the rows come last so that nothing in a
    // transaction's texts is ever taken for a placeholder.
    auto headers = TransactionExportRow::headerTexts();
    // The keys are matched without regard to case, and the values are escaped for XML before they
    // go in, since a localized heading may hold an ampersand.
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
    std::string text = *templateText;
    for (const auto& [placeholder, value] : replacements)
        text = ns::replace(text, placeholder, filterStringXML(value), ns::CompareOptions::CaseInsensitive);

    // The rows are written once, straight into the document where the first "{ROWS}" stood, and
    // copied to any further place: the places are found by the placeholder's own matching rules,
    // with a control character standing in for it (XML allows none, so a template holding one
    // is filled the plain way).
    constexpr std::string_view kRowsMark = "\x1F";
    const bool markable = text.find(kRowsMark) == std::string::npos;
    std::vector<std::string> parts;
    if (markable) {
        parts = ns::split(ns::replace(text, "{ROWS}", kRowsMark, ns::CompareOptions::CaseInsensitive), kRowsMark);
        // One part means the template has no place for rows, so it is returned with only its
        // headings filled.
        if (parts.size() < 2)
            return text;
    }
    std::string out;
    std::string rows;
    constexpr std::size_t kRowBytes = 820;
    if (markable) {
        std::size_t partsSize = 0;
        for (const auto& part : parts)
            partsSize += part.size();
        // There is one place for rows fewer than there are parts. With 3 parts and 100 rows this
        // reserves 2 times 82000 bytes besides the template text.
        out.reserve(partsSize + transactions.size() * kRowBytes * (parts.size() - 1));
        out += parts[0];
    } else {
        rows.reserve(transactions.size() * kRowBytes);
    }
    // The row writer below is the same for both ways: it appends straight to the document, or to a
    // separate string that replaces the placeholder at the end.
    std::string& rowsOut = markable ? out : rows;
    const std::size_t rowsStart = rowsOut.size();

    auto formatter = plainAmountFormatter();
    auto stringCell = [](std::string& cells, const std::string& value) {
        cells += "    <Cell><Data ss:Type=\"String\">";
        ExportTools::appendXML(cells, value);
        cells += "</Data><NamedCell ss:Name=\"_FilterDatabase\"/></Cell>\n";
    };
    appendRows(rowsOut, transactions, [&](std::string& cells, const TransactionExportRow& row) {
        cells += "   <Row ss:AutoFitHeight=\"0\">\n";
        stringCell(cells, row.fromAccount);
        stringCell(cells, row.toAccount);
        stringCell(cells, row.type);
        // The template has to define the style this cell refers to. The row's date gets a midnight
        // time appended, as the DateTime type wants both parts.
        cells += "    <Cell ss:StyleID=\"s62\"><Data ss:Type=\"DateTime\">";
        ExportTools::appendXML(cells, row.date);
        cells += "T00:00:00.000</Data><NamedCell ss:Name=\"_FilterDatabase\"/></Cell>\n";
        stringCell(cells, row.category);
        stringCell(cells, row.subCategory);
        stringCell(cells, row.description);
        cells += "    <Cell><Data ss:Type=\"Number\">";
        appendAmount(cells, formatter, row.signedAmount());
        cells += "</Data><NamedCell ss:Name=\"_FilterDatabase\"/></Cell>\n";
        cells += "   </Row>";
    });
    if (!markable)
        return ns::replace(text, "{ROWS}", rows, ns::CompareOptions::CaseInsensitive);

    // Measured before any further part is appended; from then on the end of the output is no
    // longer the end of the rows.
    const std::size_t rowsLength = out.size() - rowsStart;
    for (std::size_t i = 1; i < parts.size(); ++i) {
        // The rows for the first place are already in the output. With parts A, B, C and rows R it
        // grows from AR to ARB, then ARBR and ARBRC. The copy takes its source from the same
        // string, which std::string allows.
        if (i > 1)
            out.append(out, rowsStart, rowsLength);
        out.append(parts[i]);
    }
    return out;
}

std::string ExportTools::filterStringXML(std::string_view text)
{
    std::string out;
    // Escaping never shortens a text, so the input's size is the least the result needs.
    out.reserve(text.size());
    appendXML(out, text);
    return out;
}
