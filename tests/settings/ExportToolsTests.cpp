/*
 * Pins the text that ExportTools writes in its four formats: CSV, an HTML fragment, a spreadsheet
 * filled from a template, and the XML backup. The first three are for reading and share the rules
 * for type, category names and the sign of an amount, whereas the backup keeps amounts as stored
 * and links categories, rules and transactions by number. The fixture's ledger supplies the
 * accounts and categories, and each test adds its own transactions. Most checks compare whole
 * documents, so a change in white space or order fails as well. Two tests also feed the result to
 * an XML parser.
 */
#include "SettingsTest.h"

#include <settings/ExportTools.h>

#include <data/CommonTools.h>

#include <foundation/StringUtils.h>
#include <foundation/XMLParser.h>
#include <foundation/XMLParserDelegate.h>

#include <gtest/gtest.h>

namespace {

using settings_test::local;

// The test's own small ledger: two accounts, an expense and an income category with one
// sub-category each, and the transfer category.
class ExportToolsTest : public settings_test::SettingsTest {
protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        konto = account("Konto");
        spar = account("Spar");
        // The number is the category's type: 0 is exported as an expense, 1 as an income and 2 as
        // a transfer. The last argument, where given, is the parent.
        nojen = category("Nöjen", 0);
        utemat = category("Utemat", 0, nojen);
        inkomster = category("Inkomster", 1);
        lon = category("Lön", 1, inkomster);
        transfer = category("Överföring", 2);
    }

    // The line the CSV writes for a single transaction (the header line dropped).
    std::string csvLine(const std::shared_ptr<Expense>& expense)
    {
        auto csv = ExportTools::createCSV({ expense });
        EXPECT_TRUE(csv);
        auto lines = ns::split(csv.value_or(""), "\n");
        // Header, row and the empty piece after the final line feed make three parts. Any other
        // number is returned as text, so the comparison fails with the count in its message.
        return lines.size() == 3 ? lines[1] : "(" + std::to_string(lines.size()) + " lines)";
    }

    std::shared_ptr<KxAccount> konto, spar;
    std::shared_ptr<ExpenseCategory> nojen, utemat, inkomster, lon, transfer;
};

// Overrides nothing: only the parser's verdict matters, not the elements it reports.
class WellFormedCheck : public ns::XMLParserDelegate { };

// Tells whether the parser reaches the end without an error; the meaning of the elements is not
// checked.
bool isWellFormed(const std::string& text)
{
    WellFormedCheck check;
    auto parser = ns::XMLParser::create(std::string_view(text));
    parser->setDelegate(&check);
    return parser->parse();
}

TEST_F(ExportToolsTest, TheCSVRowFollowsTheTransactionsShape)
{
    auto may14 = local(2013, 5, 14, 12);
    // Quotes in the account name show that the first fields are escaped like the description. The
    // field ends in three quotes: two for the doubled one after Visa and one that closes it.
    auto kort = account("Kort \"Visa\"");
    struct Case {
        const char* name;
        std::shared_ptr<Expense> expense;
        const char* line;
    };
    // An expense is written with its stored sign turned: 85.5 becomes -85.5, and -12.5 becomes
    // 12.5. Incomes and transfers keep the stored sign. A row whose category is missing or has no
    // parent gets neither type nor category names, and its amount is left alone, as with the 7
    // filed under the top-level category. The date is the local day, so 23:59 on the 26th is still
    // the 26th.
    const Case cases[] = {
        { "an expense filed under a sub-category", transaction("Lunch", 85.5, utemat, may14, konto),
            "\"Konto\";\"\";\"Utgift\";\"2013-05-14\";\"Nöjen\";\"Utemat\";\"Lunch\";-85.5" },
        { "an income has no sign", transaction("Lön", 25000, lon, local(2013, 5, 25), konto),
            "\"Konto\";\"\";\"Inkomst\";\"2013-05-25\";\"Inkomster\";\"Lön\";\"Lön\";25000" },
        { "a transfer has no categories and no sign", transaction("Sparande", 1000, transfer, local(2013, 5, 26, 23, 59), konto, spar),
            "\"Konto\";\"Spar\";\"Överföring\";\"2013-05-26\";\"\";\"\";\"Sparande\";1000" },
        { "nothing but an amount and a day", transaction(std::nullopt, 10, nullptr, may14),
            "\"\";\"\";\"\";\"2013-05-14\";\"\";\"\";\"\";10" },
        { "a top-level category gives no type", transaction("x", 7, nojen, may14, konto),
            "\"Konto\";\"\";\"\";\"2013-05-14\";\"\";\"\";\"x\";7" },
        { "double quotes are doubled in every field", transaction("Sa \"hej\"", 1, utemat, may14, kort),
            "\"Kort \"\"Visa\"\"\";\"\";\"Utgift\";\"2013-05-14\";\"Nöjen\";\"Utemat\";\"Sa \"\"hej\"\"\";-1" },
        { "a stored negative expense gets one sign", transaction("Retur", -12.5, utemat, may14, konto),
            "\"Konto\";\"\";\"Utgift\";\"2013-05-14\";\"Nöjen\";\"Utemat\";\"Retur\";12.5" },
        { "a stored negative income keeps its minus", transaction("Återbetalt", -10, lon, may14, konto),
            "\"Konto\";\"\";\"Inkomst\";\"2013-05-14\";\"Inkomster\";\"Lön\";\"Återbetalt\";-10" },
        { "at most two decimals, half to even", transaction("a", 0.125, lon, may14),
            "\"\";\"\";\"Inkomst\";\"2013-05-14\";\"Inkomster\";\"Lön\";\"a\";0.12" },
        { "rounding up past two decimals", transaction("b", 1234.567, lon, may14),
            "\"\";\"\";\"Inkomst\";\"2013-05-14\";\"Inkomster\";\"Lön\";\"b\";1234.57" },
        { "no grouping", transaction("c", 1000000, utemat, may14),
            "\"\";\"\";\"Utgift\";\"2013-05-14\";\"Nöjen\";\"Utemat\";\"c\";-1000000" },
        { "a zero expense is not negative zero", transaction("d", 0, utemat, may14),
            "\"\";\"\";\"Utgift\";\"2013-05-14\";\"Nöjen\";\"Utemat\";\"d\";0" },
    };
    // The rounding cases need care when the number code changes: 0.125 is exact in binary and thus
    // a true tie, which goes to the even 0.12, while 1234.567 lies above the middle and becomes
    // 1234.57. Zeros at the end are dropped, so 25000 has no decimals, and turning the sign of 0
    // must not yield "-0".
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(csvLine(c.expense), c.line);
    }

    // A sub-category without a type of its own still counts as an expense under an expense parent:
    // the row says "Utgift" and 3 becomes -3.
    auto subless = category("Utan typ", 0, nojen);
    subless->setCategoryType(std::nullopt);
    EXPECT_EQ(csvLine(transaction("e", 3, subless, may14)), "\"\";\"\";\"Utgift\";\"2013-05-14\";\"Nöjen\";\"Utan typ\";\"e\";-3");
}

TEST_F(ExportToolsTest, TheCSVHasAHeaderAndEndsEveryLineWithALineFeed)
{
    // No transactions means no document at all, not a lone header.
    EXPECT_EQ(ExportTools::createCSV({}), std::nullopt);
    auto csv = ExportTools::createCSV({ transaction("a", 1, lon, local(2013, 5, 1)), transaction("b", 2, lon, local(2013, 5, 2)) });
    ASSERT_TRUE(csv);
    EXPECT_EQ(*csv,
        "\"Från konto\";\"Till konto\";\"Typ\";\"Datum\";\"Kategori\";\"Underkategori\";\"Beskrivning\";\"Belopp\"\n"
        "\"\";\"\";\"Inkomst\";\"2013-05-01\";\"Inkomster\";\"Lön\";\"a\";1\n"
        "\"\";\"\";\"Inkomst\";\"2013-05-02\";\"Inkomster\";\"Lön\";\"b\";2\n");
    // Adds the enclosing quotes as well as doubling the inner one, so callers must not wrap the
    // result again.
    EXPECT_EQ(ExportTools::filterStringCSV("a\"b"), "\"a\"\"b\"");
}

TEST_F(ExportToolsTest, TheHTMLFragmentEscapesMarkupAndSignsTheWholeAmount)
{
    EXPECT_EQ(ExportTools::createHTML({}), std::nullopt);
    // The amount carries the sign of the chosen currency, so the test must fix it before the first
    // document is written.
    CommonTools::setCurrencyCode("SEK");
    auto html = ExportTools::createHTML({ transaction("Fish & <chips>", 85.5, utemat, local(2013, 5, 14), konto),
        transaction("Sparande", 1234567.891, transfer, local(2013, 5, 26), konto, spar) });
    ASSERT_TRUE(html);
    // Unlike the CSV, the table always has two decimals: 85.5 turns into -85.50 and 1234567.891
    // into 1234567.89, with a point and no grouping. The space before the currency sign is a
    // no-break one. The markup is compared exactly, including the empty line before the end of the
    // table.
    EXPECT_EQ(*html,
        "<style type=\"text/css\">\ntable { font-size:7pt;border-collapse:collapse;}\ntable, td, th {border:1px solid black;}</style>"
        "<table width=\"1050\">\n<tr><td width=\"100\">Från konto</td><td width=\"100\">Till konto</td><td width=\"100\">Typ</td>"
        "<td width=\"100\">Datum</td><td width=\"150\">Kategori</td><td width=\"150\">Underkategori</td>"
        "<td width=\"200\">Beskrivning</td><td align=\"right\" width=\"100\">Belopp</td></tr>\n"
        "<tr><td>Konto</td><td></td><td>Utgift</td><td>2013-05-14</td><td>Nöjen</td><td>Utemat</td>"
        "<td>Fish &amp; &lt;chips&gt;</td><td align=\"right\">-85.50\u00A0kr</td></tr>\n"
        "<tr><td>Konto</td><td>Spar</td><td>Överföring</td><td>2013-05-26</td><td></td><td></td>"
        "<td>Sparande</td><td align=\"right\">1234567.89\u00A0kr</td></tr>\n"
        "\n</table>\n");

    // Changed between two calls in the same run, so a sign remembered from the first document
    // would show up here.
    CommonTools::setCurrencyCode("EUR");
    auto euro = ExportTools::createHTML({ transaction("Lunch", 85.5, utemat, local(2013, 5, 14), konto) });
    EXPECT_TRUE(euro && ns::contains(*euro, "<td align=\"right\">-85.50\u00A0€</td>")) << euro.value_or("");
}

TEST_F(ExportToolsTest, TheSpreadsheetFillsPlaceholdersInAnyCaseAndNeverInsideTheRows)
{
    // The first description looks like a placeholder on purpose; it has to come out as typed, with
    // only the markup characters escaped.
    auto rows = std::vector { transaction("{APPNAME} & <b>", 512.5, utemat, local(2013, 5, 14), konto),
        transaction("Lön", 100, lon, local(2013, 5, 25), konto) };
    // Either lack alone, no transactions or no template, gives no document.
    EXPECT_EQ(ExportTools::createExcel({}, std::string("{ROWS}")), std::nullopt);
    EXPECT_EQ(ExportTools::createExcel(rows, std::nullopt), std::nullopt);

    // Mixes upper and lower case and names the rows twice, since each occurrence has to be filled,
    // not just the first.
    auto filled = ExportTools::createExcel(rows, std::string("{appname}|{Column-Type}|{COLUMN-amount}\n{ROWS}\n{rows}"));
    ASSERT_TRUE(filled);
    // One row follows the next without a line feed between them, and the last one ends without one
    // too; the line feeds around the rows come from the template. Dates are written as midnight of
    // the day, and amounts as bare numbers with the CSV's sign rule, so 512.5 becomes -512.5.
    const std::string rowsText
        = "   <Row ss:AutoFitHeight=\"0\">\n"
          "    <Cell><Data ss:Type=\"String\">Konto</Data><NamedCell ss:Name=\"_FilterDatabase\"/></Cell>\n"
          "    <Cell><Data ss:Type=\"String\"></Data><NamedCell ss:Name=\"_FilterDatabase\"/></Cell>\n"
          "    <Cell><Data ss:Type=\"String\">Utgift</Data><NamedCell ss:Name=\"_FilterDatabase\"/></Cell>\n"
          "    <Cell ss:StyleID=\"s62\"><Data ss:Type=\"DateTime\">2013-05-14T00:00:00.000</Data><NamedCell "
          "ss:Name=\"_FilterDatabase\"/></Cell>\n"
          "    <Cell><Data ss:Type=\"String\">Nöjen</Data><NamedCell ss:Name=\"_FilterDatabase\"/></Cell>\n"
          "    <Cell><Data ss:Type=\"String\">Utemat</Data><NamedCell ss:Name=\"_FilterDatabase\"/></Cell>\n"
          "    <Cell><Data ss:Type=\"String\">{APPNAME} &amp; &lt;b&gt;</Data><NamedCell ss:Name=\"_FilterDatabase\"/></Cell>\n"
          "    <Cell><Data ss:Type=\"Number\">-512.5</Data><NamedCell ss:Name=\"_FilterDatabase\"/></Cell>\n"
          "   </Row>   <Row ss:AutoFitHeight=\"0\">\n"
          "    <Cell><Data ss:Type=\"String\">Konto</Data><NamedCell ss:Name=\"_FilterDatabase\"/></Cell>\n"
          "    <Cell><Data ss:Type=\"String\"></Data><NamedCell ss:Name=\"_FilterDatabase\"/></Cell>\n"
          "    <Cell><Data ss:Type=\"String\">Inkomst</Data><NamedCell ss:Name=\"_FilterDatabase\"/></Cell>\n"
          "    <Cell ss:StyleID=\"s62\"><Data ss:Type=\"DateTime\">2013-05-25T00:00:00.000</Data><NamedCell "
          "ss:Name=\"_FilterDatabase\"/></Cell>\n"
          "    <Cell><Data ss:Type=\"String\">Inkomster</Data><NamedCell ss:Name=\"_FilterDatabase\"/></Cell>\n"
          "    <Cell><Data ss:Type=\"String\">Lön</Data><NamedCell ss:Name=\"_FilterDatabase\"/></Cell>\n"
          "    <Cell><Data ss:Type=\"String\">Lön</Data><NamedCell ss:Name=\"_FilterDatabase\"/></Cell>\n"
          "    <Cell><Data ss:Type=\"Number\">100</Data><NamedCell ss:Name=\"_FilterDatabase\"/></Cell>\n"
          "   </Row>";
    EXPECT_EQ(*filled, "Ulvenka|Typ|Belopp\n" + rowsText + "\n" + rowsText);
    // A template without the placeholder gets no rows; one holding a control character is
    // filled all the same.
    EXPECT_EQ(ExportTools::createExcel(rows, std::string("{APPNAME}")), "Ulvenka");
    // The hex escape ends before the brace, which is no hex digit, so the control character stands
    // directly beside the placeholder.
    EXPECT_EQ(ExportTools::createExcel(rows, std::string("\x1F{rows}\x1F")), "\x1F" + rowsText + "\x1F");
}

TEST_F(ExportToolsTest, TheBundledSpreadsheetIsWellFormedWhateverTheTextsHold)
{
    // Called without a template, which makes it use the bundled one. The description holds the
    // five characters that XML reserves.
    auto filled = ExportTools::createExcel({ transaction("Fish & <chips> \"x\" 'y'", 85.5, utemat, local(2013, 5, 14), konto),
        transaction("Sparande", 1000, transfer, local(2013, 5, 26), konto, spar) });
    ASSERT_TRUE(filled);
    EXPECT_TRUE(isWellFormed(*filled));
    // The date cells refer to this style and every cell to the filter name below, so the template
    // has to define both.
    EXPECT_TRUE(ns::contains(*filled, "ss:ID=\"s62\""));
    EXPECT_TRUE(ns::contains(*filled, "ss:Name=\"_FilterDatabase\" ss:RefersTo"));
    // Neither description contains a brace, so any found here would be a placeholder left
    // unfilled.
    EXPECT_FALSE(ns::contains(*filled, "{"));
}

// The writers keep a reader, a day and buffers from row to row: a list must be written as its
// rows one by one would be, whatever the order of days and the shape of the row before.
TEST_F(ExportToolsTest, NoRowCarriesAnythingOverFromTheRowBefore)
{
    CommonTools::setCurrencyCode("SEK");
    auto noon = local(2013, 5, 14, 12);
    // The order sets traps for anything kept between rows: a transfer after a row with categories,
    // a row without texts or accounts after one with both accounts, two times on the same day,
    // then a step forward to the 15th and back to the 13th. The final row has a top-level
    // category, so its type must not come from the row before.
    std::vector rows { transaction("Lunch & \"mat\"", 85.5, utemat, noon, konto),
        transaction("Sparande", 1000, transfer, noon, konto, spar), transaction(std::nullopt, 3, nullptr, local(2013, 5, 14, 18)),
        transaction("Lön", 25000, lon, local(2013, 5, 15), konto), transaction("Retur", -12.5, utemat, local(2013, 5, 13, 23, 59)),
        transaction("x", 7, nojen, local(2013, 5, 13, 23, 59), spar) };
    std::vector<std::string> csvRows, htmlRows, sheetRows, backupRows;
    // Cuts out what lies between the first occurrence of one mark and the last of the other. An
    // empty end mark is found at the very end of the text, so the rest is taken. If a mark is
    // missing, the six single results join to six "(missing)" against one from the whole list, and
    // the comparison fails.
    auto between = [](const std::string& text, std::string_view from, std::string_view to) {
        auto start = text.find(from);
        auto end = text.rfind(to);
        return start == std::string::npos || end == std::string::npos ? std::string("(missing)")
                                                                      : text.substr(start + from.size(), end - start - from.size());
    };
    for (const auto& row : rows) {
        // A list of one has no row before it, so its output is the yardstick for that row in the
        // full list.
        std::vector one { row };
        csvRows.push_back(between(ExportTools::createCSV(one).value_or(""), "\"Belopp\"\n", ""));
        htmlRows.push_back(between(ExportTools::createHTML(one).value_or(""), "Belopp</td></tr>\n", "\n</table>"));
        // The template is nothing but the placeholder, so the result is the bare row and needs no
        // cutting.
        sheetRows.push_back(ExportTools::createExcel(one, std::string("{ROWS}")).value_or(""));
        backupRows.push_back(between(ExportTools::createKxXML(&one, nullptr, nullptr), "<Transactions>\n", "</Transactions>"));
    }
    EXPECT_EQ(between(ExportTools::createCSV(rows).value_or(""), "\"Belopp\"\n", ""), ns::join(csvRows, ""));
    EXPECT_EQ(between(ExportTools::createHTML(rows).value_or(""), "Belopp</td></tr>\n", "\n</table>"), ns::join(htmlRows, ""));
    EXPECT_EQ(ExportTools::createExcel(rows, std::string("{ROWS}")), ns::join(sheetRows, ""));
    EXPECT_EQ(between(ExportTools::createKxXML(&rows, nullptr, nullptr), "<Transactions>\n", "</Transactions>"), ns::join(backupRows, ""));
    // The comparisons above only show that both ways agree; this pins the barest row to its
    // literal text.
    EXPECT_TRUE(ns::contains(csvRows[2], "\"\";\"\";\"\";\"2013-05-14\";\"\";\"\";\"\";3")) << csvRows[2];
}

TEST_F(ExportToolsTest, BackupAmountsAreWrittenAsTheCLocalesTwoDecimals)
{
    // Chosen for the edges of a hand-written formatter. 0.125 and 0.375 are exact ties and go to
    // the even digit, 0.12 and 0.38, while 2.675 is stored slightly below its decimal value and
    // gives 2.67. -0.001 keeps its minus as -0.00. At 1e15 a quarter still fits into a double,
    // above 2^52 only whole numbers remain, and 1e20 is too large for a 64-bit integer.
    const double amounts[] = { 7, 512.5, 0.125, 0.375, 2.675, 1.005, 0.995, 999.995, -12.345, -0.001, 1e-9, 123456789.125, 1e15 + 0.25,
        4503599627370497.0, 1e20 };
    std::vector<std::shared_ptr<Expense>> rows;
    for (double amount : amounts)
        rows.push_back(transaction("a", amount, utemat, local(2013, 5, 14)));
    auto document = ExportTools::createKxXML(&rows, nullptr, nullptr);
    std::size_t at = 0;
    for (const auto& row : rows) {
        // The stored amount is expected as it is: the category is an expense, yet the backup does
        // not turn the sign.
        auto expected = "<Amount>" + ns::format("%.2f", row->amount().value_or(0)) + "</Amount>";
        SCOPED_TRACE(expected);
        auto found = document.find("<Amount>", at);
        ASSERT_NE(found, std::string::npos);
        // The closing tag is part of the comparison, so surplus digits would be noticed too.
        EXPECT_EQ(document.substr(found, expected.size()), expected);
        // Moves past this amount, which ties the nth element to the nth transaction.
        at = found + 1;
    }
}

TEST_F(ExportToolsTest, AnEmptyBackupIsTheFrame)
{
    std::vector<std::shared_ptr<Expense>> none;
    // An empty list and a null one both leave their element in place, just without content.
    EXPECT_EQ(ExportTools::createKxXML(&none, nullptr, nullptr),
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Tallivo>\n<Backup version=\"1\">\n<Categories></Categories>\n"
        "<Recurrings>\n</Recurrings>\n<Transactions>\n</Transactions>\n</Backup>\n</Tallivo>\n");
}

TEST_F(ExportToolsTest, TheBackupCrossReferencesCategoriesRulesAndTransactions)
{
    // Two sub-categories with the same display order are numbered by title, for their elements
    // and for every reference alike.
    auto second = category("B & <c>", 0, nojen, 0);
    // Created after its sibling but sorted before it, so the numbers cannot come from the order of
    // creation. Its own type, income, differs from the parent's and is the one written.
    auto first = category("A 'x'", 1, nojen, 0);
    utemat->setDisplayOrder(1);
    // Given as frequency 3, period type 256 and position 1, this appears in the document as 2, 1
    // and 6; the schedule test below covers the conversion.
    auto weekly = rule("Hyra \"mars\"", 7, first, 3, 256, 1, local(2013, 1, 6));
    auto generated = transaction("Hyra", 7, first, local(2013, 5, 12), konto, nullptr, weekly);
    // Only top-level categories are listed, and their children are reached through them. The
    // transfer category is left out, so its transaction ends up with an empty CategoryID.
    std::vector categories { nojen, inkomster };
    std::vector recurring { weekly };
    std::vector transactions { generated, transaction(std::nullopt, 512.5, utemat, local(2013, 5, 14), konto),
        transaction("Lön", -25000, lon, local(2013, 5, 25), konto),
        transaction("Sparande", 1000, transfer, local(2013, 5, 26), konto, spar), transaction("Utan", 3, nullptr, local(2013, 5, 27)) };
    // The top-level categories get 100 and 200, and their children count on from there: 101 for "A
    // 'x'", 102 for "B & <c>", then 103 for Utemat, whose display order is higher. References use
    // the same numbers, so the 512.50 filed under Utemat says 103. Rules are numbered from 1 by
    // their place in the list. A missing title, end date or reference leaves an empty element
    // rather than none, and accounts are not written.
    EXPECT_EQ(ExportTools::createKxXML(&transactions, &categories, &recurring),
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Tallivo>\n<Backup version=\"1\">\n<Categories>"
        "<Category type=\"Expense\" id=\"100\">\n<Title>Nöjen</Title>\n"
        "\t<Category type=\"Income\" id=\"101\" parentID=\"100\">\n\t<Title>A &apos;x&apos;</Title>\n\t</Category>\n"
        "\t<Category type=\"Expense\" id=\"102\" parentID=\"100\">\n\t<Title>B &amp; &lt;c&gt;</Title>\n\t</Category>\n"
        "\t<Category type=\"Expense\" id=\"103\" parentID=\"100\">\n\t<Title>Utemat</Title>\n\t</Category>\n"
        "</Category>\n"
        "<Category type=\"Income\" id=\"200\">\n<Title>Inkomster</Title>\n"
        "\t<Category type=\"Income\" id=\"201\" parentID=\"200\">\n\t<Title>Lön</Title>\n\t</Category>\n"
        "</Category>\n"
        "</Categories>\n<Recurrings>\n"
        "\t<Recurring id=\"1\">\n\t\t<Title>Hyra &quot;mars&quot;</Title>\n\t\t<Amount>7.00</Amount>\n\t\t<CategoryID>101</CategoryID>\n"
        "\t\t<StartDate>2013-01-06T00:00:00.000</StartDate>\n\t\t<EndDate></EndDate>\n\t\t<Frequency>2</Frequency>\n"
        "\t\t<Period>1</Period>\n\t\t<Position>6</Position>\n\t\t<LastExecution></LastExecution>\n\t</Recurring>\n"
        "</Recurrings>\n<Transactions>\n"
        "\t<Transaction>\n\t\t<Title>Hyra</Title>\n\t\t<Amount>7.00</Amount>\n\t\t<CategoryID>101</CategoryID>\n"
        "\t\t<Date>2013-05-12T00:00:00.000</Date>\n\t\t<RecurringID>1</RecurringID>\n\t</Transaction>\n"
        "\t<Transaction>\n\t\t<Title></Title>\n\t\t<Amount>512.50</Amount>\n\t\t<CategoryID>103</CategoryID>\n"
        "\t\t<Date>2013-05-14T00:00:00.000</Date>\n\t\t<RecurringID></RecurringID>\n\t</Transaction>\n"
        "\t<Transaction>\n\t\t<Title>Lön</Title>\n\t\t<Amount>-25000.00</Amount>\n\t\t<CategoryID>201</CategoryID>\n"
        "\t\t<Date>2013-05-25T00:00:00.000</Date>\n\t\t<RecurringID></RecurringID>\n\t</Transaction>\n"
        "\t<Transaction>\n\t\t<Title>Sparande</Title>\n\t\t<Amount>1000.00</Amount>\n\t\t<CategoryID></CategoryID>\n"
        "\t\t<Date>2013-05-26T00:00:00.000</Date>\n\t\t<RecurringID></RecurringID>\n\t</Transaction>\n"
        "\t<Transaction>\n\t\t<Title>Utan</Title>\n\t\t<Amount>3.00</Amount>\n\t\t<CategoryID></CategoryID>\n"
        "\t\t<Date>2013-05-27T00:00:00.000</Date>\n\t\t<RecurringID></RecurringID>\n\t</Transaction>\n"
        "</Transactions>\n</Backup>\n</Tallivo>\n");
    auto document = ExportTools::createKxXML(&transactions, &categories, &recurring);
    EXPECT_TRUE(isWellFormed(document));
    // Without a recurring list no transaction names a rule.
    EXPECT_FALSE(ns::contains(ExportTools::createKxXML(&transactions, &categories, nullptr), "<RecurringID>1"));
}

TEST_F(ExportToolsTest, TheScheduleOfARuleIsWrittenAsPeriodAndPosition)
{
    struct Case {
        const char* name;
        int frequency;
        int periodType;
        int position;
        const char* schedule;
    };
    // Frequency is written less one. Period types 16 and 256 become 0 and 1, and both 8 and 4
    // become 2. Weekdays are given with Sunday as 1 but written with Monday as 0, which is
    // (position + 5) % 7: Sunday gives 6, and Wednesday, 4, gives 9 % 7 = 2. Monthly and yearly
    // positions are just less one, so 31 becomes 30, while the daily 0 stays 0.
    const Case cases[] = {
        { "daily", 1, 16, 0, "<Frequency>0</Frequency>\n\t\t<Period>0</Period>\n\t\t<Position>0</Position>" },
        { "weekly on Sunday", 1, 256, 1, "<Frequency>0</Frequency>\n\t\t<Period>1</Period>\n\t\t<Position>6</Position>" },
        { "weekly on Wednesday", 2, 256, 4, "<Frequency>1</Frequency>\n\t\t<Period>1</Period>\n\t\t<Position>2</Position>" },
        { "monthly on the 31st", 1, 8, 31, "<Frequency>0</Frequency>\n\t\t<Period>2</Period>\n\t\t<Position>30</Position>" },
        { "yearly, as written", 1, 4, 14, "<Frequency>0</Frequency>\n\t\t<Period>2</Period>\n\t\t<Position>13</Position>" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The rule does have a category, but numbers are given out while going through the
        // category list, which is null in the call below.
        std::vector recurring { rule(c.name, 1, utemat, c.frequency, c.periodType, c.position, local(2013, 1, 1)) };
        auto document = ExportTools::createKxXML(nullptr, nullptr, &recurring);
        EXPECT_TRUE(ns::contains(document, c.schedule)) << document;
        EXPECT_TRUE(ns::contains(document, "<CategoryID></CategoryID>")) << "no categories list, no number";
    }
}

} // namespace
