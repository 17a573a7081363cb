/*
 * Drives the export screen inside the fixture's window, and calls its static parts directly for
 * the default period, the report text and the mail. The fixture sets the overview's period to May
 * 2013 before the screen exists, so the transactions made by each test fall in or out of a known
 * range. A selected format starts an export in the background, and the tests run the main loop
 * until a composer is presented or an alert shows. Since store, screen and alerts outlive a single
 * call, each test settles the event loop after an input before it reads the result.
 */
#include "SettingsTest.h"

#include <settings/ExportViewController.h>

#include <data/CommonTools.h>
#include <foundation/FileManager.h>
#include <foundation/StringUtils.h>
#include <foundation/Thread.h>
#include <messageui/MailComposeViewController.h>
#include <uikit/ActionSheet.h>
#include <uikit/ActivityIndicatorView.h>
#include <uikit/DatePicker.h>
#include <uikit/Label.h>
#include <uikit/NavigationController.h>
#include <uikit/TextField.h>

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using settings_test::answer;
using settings_test::endOfDay;
using settings_test::local;
using settings_test::topAlert;

// Holds the screen together with the accounts and categories that the tests hang their
// transactions on. The tests may change the delegate's dates later, but the screen has already
// taken its range by then.
class ExportScreenTest : public settings_test::SettingsTest {
protected:
    void SetUp() override
    {
        // The base fixture goes first, because the account and category helpers, the delegate and
        // the window used below come from it.
        SettingsTest::SetUp();
        konto = account("Konto");
        spar = account("Spar");
        nojen = category("Nöjen", 0);
        // Utemat is made with nojen as its parent, which is why the CSV test finds "Nöjen" in the
        // category column and "Utemat" in the subcategory column.
        utemat = category("Utemat", 0, nojen);
        transfer = category("Överföring", 2);
        // The period is set before the screen is created, since the first test expects the screen
        // to open on 1 to 31 May 2013. The end is 23:59:59, so the last day counts in full.
        delegate->setStartDate(local(2013, 5, 1));
        delegate->setEndDate(endOfDay(2013, 5, 31));
        screen = ExportViewController::create();
        navigation = ui::NavigationController::create(screen);
        ui::ViewController::setRootViewController(*window, navigation);
        ui::EventInjector::settle();
    }

    void TearDown() override
    {
        // Alerts go first, then any export still running is waited for, and only then is a
        // composer dismissed. An export that finished after the dismissal could present a new
        // composer on a screen that is about to be released.
        settings_test::dismissAlerts();
        EXPECT_TRUE(support::waitForBackgroundWork());
        if (navigation->presentedViewController())
            navigation->dismissViewControllerAnimated(false);
        ui::EventInjector::settle();
        // Both references are dropped before the base fixture takes down what the screen was built
        // on.
        navigation.reset();
        screen.reset();
        SettingsTest::TearDown();
    }

    // Reads a row of section 0, the dates, as title and value joined by a space. A row without a
    // cell gives "(no row)", so a comparison fails with readable text instead of following a null
    // pointer.
    std::string dateRow(int row)
    {
        auto cell = screen->myTableView()->cellForRowAtIndexPath(ui::IndexPath(0, static_cast<std::size_t>(row)));
        return cell ? cell->textLabel()->text() + " " + cell->detailTextLabel()->text() : "(no row)";
    }

    // Taps a format row and waits for the export to end in a composer or an alert.
    ui::MailComposeViewController* exportAs(int format)
    {
        // Section 1 lists the formats in the order of their numbers, so the format doubles as the
        // row index.
        screen->tableViewDidSelectRowAtIndexPath(*screen->myTableView(), ui::IndexPath(1, static_cast<std::size_t>(format)));
        // The export has only been started here and the main loop has not run since, so the
        // indicator must already be turning. It must have stopped once the outcome is on screen.
        EXPECT_TRUE(screen->activityView()->isAnimating());
        EXPECT_TRUE(support::runMainLoopUntil([&] { return navigation->presentedViewController() || topAlert(); }));
        ui::EventInjector::settle();
        EXPECT_FALSE(screen->activityView()->isAnimating());
        // The cast gives null when the export ended in an alert, because nothing is presented
        // then. The pointer owns nothing: it is good only while the navigation controller presents
        // the composer.
        return dynamic_cast<ui::MailComposeViewController*>(navigation->presentedViewController());
    }

    std::shared_ptr<ExportViewController> screen;
    std::shared_ptr<ui::NavigationController> navigation;
    std::shared_ptr<KxAccount> konto, spar;
    std::shared_ptr<ExpenseCategory> nojen, utemat, transfer;
};

TEST_F(ExportScreenTest, TheRangeStartsAsTheOverviewsPeriodAndTheSheetSetsWholeDays)
{
    EXPECT_EQ(dateRow(0), "Från datum: 1 maj 2013");
    EXPECT_EQ(dateRow(1), "Till datum: 31 maj 2013");

    // Row 0 of the date section opens the sheet for the start date, and row 1 further down opens
    // the same sheet for the end date.
    screen->tableViewDidSelectRowAtIndexPath(*screen->myTableView(), ui::IndexPath(0, 0));
    ui::EventInjector::settle();
    ASSERT_TRUE(screen->dateViewPopup()->isVisible());
    // Each date limits the other: the start may not pass the current end and has no lower limit,
    // while the end may not precede the start and has no upper limit. This keeps the range from
    // being turned around.
    EXPECT_EQ(screen->datePickerView()->maximumDate(), screen->toDate());
    EXPECT_EQ(screen->datePickerView()->minimumDate(), std::nullopt);
    // A time in the middle of the day shows that the start is cut to midnight: 26 May 15:30 is
    // stored as 26 May 00:00.
    screen->datePickerView()->setDate(local(2013, 5, 26, 15, 30));
    EXPECT_TRUE(screen->closeDatePicker());
    ui::EventInjector::settle();
    EXPECT_EQ(screen->fromDate(), local(2013, 5, 26));
    EXPECT_EQ(dateRow(0), "Från datum: 26 maj 2013");

    screen->tableViewDidSelectRowAtIndexPath(*screen->myTableView(), ui::IndexPath(0, 1));
    ui::EventInjector::settle();
    EXPECT_EQ(screen->datePickerView()->minimumDate(), screen->fromDate());
    EXPECT_EQ(screen->datePickerView()->maximumDate(), std::nullopt);
    screen->datePickerView()->setDate(local(2013, 5, 28, 8));
    EXPECT_TRUE(screen->cancelDatePicker());
    ui::EventInjector::settle();
    EXPECT_EQ(screen->toDate(), endOfDay(2013, 5, 31)) << "Avbryt keeps the date";

    // The same choice as the cancelled one, this time confirmed. 28 May 08:00 becomes 28 May
    // 23:59:59, so an end date takes in its whole day.
    screen->tableViewDidSelectRowAtIndexPath(*screen->myTableView(), ui::IndexPath(0, 1));
    ui::EventInjector::settle();
    screen->datePickerView()->setDate(local(2013, 5, 28, 8));
    EXPECT_TRUE(screen->closeDatePicker());
    ui::EventInjector::settle();
    EXPECT_EQ(screen->toDate(), endOfDay(2013, 5, 28));
}

TEST_F(ExportScreenTest, WithoutAnOverviewPeriodTheRangeIsTheAccountingMonthOfToday)
{
    // The fixture has set both dates, so they must be cleared for the fallback period to apply.
    delegate->setStartDate(std::nullopt);
    delegate->setEndDate(std::nullopt);
    struct Case {
        const char* name;
        int firstDay;
        ns::Date today;
        ns::Date from;
        ns::Date to;
    };
    // Today is 14 May in each case. With first day 20 the month has not yet turned, so it runs
    // from 20 April to 19 May; with first day 10 it has, so it runs from 10 May to 9 June. The end
    // is the last second of the day before the next first day.
    const Case cases[] = {
        { "a calendar month", 1, local(2013, 5, 14, 10), local(2013, 5, 1), endOfDay(2013, 5, 31) },
        { "an accounting month that began last month", 20, local(2013, 5, 14, 10), local(2013, 4, 20), endOfDay(2013, 5, 19) },
        { "an accounting month that began this month", 10, local(2013, 5, 14, 10), local(2013, 5, 10), endOfDay(2013, 6, 9) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The first day is not an argument of currentPeriod, so it has to be in the preferences
        // before the call.
        ns::UserDefaults::standardUserDefaults().setInteger("firstDayOfMonth", c.firstDay);
        auto [from, to] = ExportViewController::currentPeriod(c.today);
        EXPECT_EQ(from, c.from);
        EXPECT_EQ(to, c.to);
    }
}

TEST_F(ExportScreenTest, EachFormatComposesItsMail)
{
    // The text mixes letters that Windows-1252 has, å and ö, with 中, which it lacks, so an
    // attachment's bytes reveal which encoding was used.
    ExportViewController::Report report { std::string("\"Från\";Lön 中\n"), 0 };
    struct Case {
        int format;
        const char* body;
        bool html;
        // Null marks the format whose report is the mail's body itself and has no attachment.
        const char* fileName;
        const char* mimeType;
        std::vector<std::uint8_t> bytes;
    };
    // In UTF-8 å is C3 A5, ö is C3 B6 and 中 is E4 B8 AD, giving 17 bytes. In Windows-1252 å and ö
    // take one byte each and 中 turns into "?", giving 13.
    std::vector<std::uint8_t> utf8 { '"', 'F', 'r', 0xC3, 0xA5, 'n', '"', ';', 'L', 0xC3, 0xB6, 'n', ' ', 0xE4, 0xB8, 0xAD, '\n' };
    // The CSV holds what Windows-1252 can and "?" for the rest; it is always attached.
    std::vector<std::uint8_t> cp1252 { '"', 'F', 'r', 0xE5, 'n', '"', ';', 'L', 0xF6, 'n', ' ', '?', '\n' };
    // The day passed to makeComposer, 14 May 2013, ends up in the file names as 20130514. Formats
    // 0 and 1 carry the same bytes and type and differ only in the body's sentence and the file
    // extension.
    const Case cases[] = {
        { 0, "Bifogad fil är en Excel 2007 XML fil", false, "excel_xml_export_20130514.xml", "application/vnd.ms-excel", utf8 },
        { 1, "Bifogad fil är en Excel 2008 (Mac) XML fil", false, "excel_xml_export_20130514.xls", "application/vnd.ms-excel", utf8 },
        { 2, "Bifogad fil är en CSV fil", false, "csv_export_20130514.csv", "text/csv", cp1252 },
        { 3, "\"Från\";Lön 中\n", true, nullptr, nullptr, {} },
        { 4, "Bifogad fil är en XML fil", false, "xml_backup_20130514.xml", "application/xml", utf8 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        report.format = c.format;
        auto composer = ExportViewController::makeComposer(report, local(2013, 5, 14, 23, 30));
        ASSERT_TRUE(composer);
        auto message = composer->message();
        EXPECT_EQ(message.subject, "Export från Ulvenka");
        EXPECT_TRUE(message.to.empty());
        EXPECT_EQ(message.body, c.body);
        EXPECT_EQ(message.bodyIsHTML, c.html);
        if (!c.fileName) {
            EXPECT_TRUE(message.attachments.empty());
            continue;
        }
        // This has to be an ASSERT, since the checks after it index the first attachment.
        ASSERT_EQ(message.attachments.size(), 1u);
        EXPECT_EQ(message.attachments[0].fileName, c.fileName);
        EXPECT_EQ(message.attachments[0].mimeType, c.mimeType);
        EXPECT_EQ(message.attachments[0].data, c.bytes);
    }
    // A report without text yields no composer at all, rather than a mail with an empty
    // attachment.
    EXPECT_FALSE(ExportViewController::makeComposer({ std::nullopt, 0 }, local(2013, 5, 14)));
}

TEST_F(ExportScreenTest, TheRangeIncludesBothEndsAndAnEmptyRangeSaysSoForEveryFormat)
{
    // The transactions sit exactly on the edges: the first instant of May, its last second, and
    // the first instant of June, one second later. Only the third may be left out.
    transaction("Först", 1, utemat, local(2013, 5, 1), konto);
    transaction("Sist", 2, utemat, endOfDay(2013, 5, 31), konto);
    transaction("Efter", 3, utemat, local(2013, 6, 1), konto);
    auto csv = ExportViewController::generateReport(ExportViewController::kCSV, local(2013, 5, 1), endOfDay(2013, 5, 31));
    // Both the report and its text are optional, so both are checked before the text is read.
    ASSERT_TRUE(csv && csv->text);
    EXPECT_TRUE(ns::contains(*csv->text, "\"Först\"") && ns::contains(*csv->text, "\"Sist\""));
    EXPECT_FALSE(ns::contains(*csv->text, "Efter"));

    // On an export thread's own context, as the screen runs it: the backup still numbers the
    // transaction's category.
    std::optional<ExportViewController::Report> backup;
    // The join returns only after the thread has ended, so backup, captured by reference, is fully
    // written before it is read.
    ns::Thread::spawn("export", [&] {
        backup = ExportViewController::generateReport(ExportViewController::kXMLBackup, local(2013, 5, 1), endOfDay(2013, 5, 31));
    }).join();
    ASSERT_TRUE(backup && backup->text);
    EXPECT_TRUE(ns::contains(*backup->text, "<Title>Först</Title>\n\t\t<Amount>1.00</Amount>\n\t\t<CategoryID>101</CategoryID>"))
        << *backup->text;

    for (int format = 0; format < ExportViewController::kFormatCount; ++format) {
        SCOPED_TRACE(format);
        // No transaction is dated in May 2014, and a range without any gives no report instead of
        // an empty one. The call after it uses the filled range, so there only the stop callback
        // can be the cause of the missing report.
        EXPECT_FALSE(ExportViewController::generateReport(format, local(2014, 5, 1), local(2014, 5, 31)));
        // Told to stop (the application quits), it writes nothing.
        EXPECT_FALSE(ExportViewController::generateReport(format, local(2013, 5, 1), endOfDay(2013, 5, 31), [] { return true; }));
    }
}

TEST_F(ExportScreenTest, ATapOnAFormatEndsInTheComposerOrTheEmptyRangeAlert)
{
    transaction("Lunch", 85.5, utemat, local(2013, 5, 14, 12), konto);
    auto* composer = exportAs(ExportViewController::kCSV);
    ASSERT_TRUE(composer);
    auto message = composer->message();
    ASSERT_EQ(message.attachments.size(), 1u);
    // The bytes are compared unconverted, hence E5 for å and F6 for ö in the expected text. Each
    // hex escape ends by itself because the letter after it, n or j, is not a hex digit.
    std::string csv(message.attachments[0].data.begin(), message.attachments[0].data.end());
    EXPECT_EQ(csv,
        "\"Fr\xE5n konto\";\"Till konto\";\"Typ\";\"Datum\";\"Kategori\";\"Underkategori\";\"Beskrivning\";\"Belopp\"\n"
        "\"Konto\";\"\";\"Utgift\";\"2013-05-14\";\"N\xF6jen\";\"Utemat\";\"Lunch\";-85.5\n");

    // A failed send says so; every result dismisses the composer.
    screen->mailComposeControllerDidFinishWithResult(*composer, ui::MailComposeResult::Failed, std::nullopt);
    ui::EventInjector::settle();
    EXPECT_FALSE(navigation->presentedViewController());
    ASSERT_TRUE(topAlert());
    EXPECT_EQ(topAlert()->title(), "E-post");
    settings_test::dismissAlerts();

    // Moving the start to 20 May leaves the lunch of 14 May outside the range, so the next export
    // finds nothing.
    screen->tableViewDidSelectRowAtIndexPath(*screen->myTableView(), ui::IndexPath(0, 0));
    ui::EventInjector::settle();
    screen->datePickerView()->setDate(local(2013, 5, 20));
    (void)screen->closeDatePicker();
    ui::EventInjector::settle();
    // Null here means the export ended without a composer, which the alert checked next explains
    // to the user.
    EXPECT_FALSE(exportAs(ExportViewController::kHTML));
    ASSERT_TRUE(topAlert());
    EXPECT_EQ(topAlert()->title(), "Inga transaktioner");
    EXPECT_EQ(topAlert()->message(), "Det finns inga transaktioner att exportera.");
}

// An address that is not one mailbox (two typed without a comma, or plain words) sends nothing,
// and the composer stays with what was typed: the alert over it names the field and what was
// typed there, and after "OK" the keyboard is back in that field to mend it.
TEST_F(ExportScreenTest, ARefusedAddressKeepsTheComposerWithTheAlertOverIt)
{
    transaction("Lunch", 85.5, utemat, local(2013, 5, 14, 12), konto);
    auto* composer = exportAs(ExportViewController::kCSV);
    ASSERT_TRUE(composer);
    // No field has been focused by the test, yet this text is later found in the recipient field:
    // the composer opens with the keyboard there.
    ui::EventInjector::type("bo@example.se");
    composer->bccField()->becomeFirstResponder();
    ui::EventInjector::type("fel adress");
    ui::EventInjector::key(ui::Key::Send);
    ui::EventInjector::settle();
    ASSERT_EQ(navigation->presentedViewController(), composer) << "the composer stays";
    ASSERT_TRUE(topAlert());
    EXPECT_EQ(topAlert()->message(), "Ogiltig e-postadress i fältet \"Dold kopia\": \"fel adress\"");
    std::error_code error;
    EXPECT_TRUE(std::filesystem::is_empty(ui::MailComposeViewController::outboxDirectory(), error));

    // Return goes to the alert while it is up and presses its "OK"; it does not reach the composer
    // beneath.
    ui::EventInjector::key(ui::Key::Return);
    ui::EventInjector::settle();
    EXPECT_FALSE(topAlert());
    ASSERT_EQ(navigation->presentedViewController(), composer);
    EXPECT_EQ(composer->toField()->text(), "bo@example.se");
    EXPECT_EQ(composer->bccField()->text(), "fel adress");
    EXPECT_TRUE(composer->bccField()->isFirstResponder());

    // Mended, it goes.
    ui::EventInjector::key(ui::Key::SelectAll);
    // The whole wrong address is selected at this point, so typing replaces it instead of adding
    // to it.
    ui::EventInjector::type("dold@example.se");
    ui::EventInjector::key(ui::Key::Send);
    ui::EventInjector::settle();
    EXPECT_FALSE(navigation->presentedViewController());
    EXPECT_FALSE(topAlert());
    EXPECT_FALSE(std::filesystem::is_empty(ui::MailComposeViewController::outboxDirectory(), error));
}

} // namespace

// A mail that a full disk kept from being written was never sent: the alert names the disk. One
// the mail program had when it was ended may have gone: the alert says so and where its copy is.
// Any other failure stays the sending error.
TEST_F(ExportScreenTest, AMailThatAFullDiskKeptFromBeingWrittenNamesTheDisk)
{
    const std::string outbox = (home / "Documents/Outbox").string();
    // Wraps a cause in the general "send failed" error. The outer error is then the same for the
    // disk, quota, permission and program cases, so a differing alert can only come from the error
    // underneath.
    auto failed = [](std::shared_ptr<const ns::Error> underneath) {
        return ns::Error(ui::kMailComposeErrorDomain, ui::kMailComposeErrorSendFailed, {}, std::move(underneath));
    };
    struct Case {
        const char* name;
        ns::Error error;
        std::string said;
    };
    // ENOSPC and EDQUOT both count as a full disk, while EACCES from the same write, or no cause
    // at all, keeps the general text. The last case is told apart by its own error code and needs
    // no cause underneath.
    const Case cases[] = {
        { "a full disk",
            failed(std::make_shared<const ns::Error>(
                ns::FileManager::fileError(ns::FileManager::Operation::Write, outbox + "/a.eml", ENOSPC, "Could not write"))),
            "Disken där mappen \"" + outbox + "\" ligger är full. Exporten kunde inte skickas; frigör utrymme och försök igen." },
        { "a spent quota",
            failed(std::make_shared<const ns::Error>(
                ns::FileManager::fileError(ns::FileManager::Operation::Write, outbox + "/a.eml", EDQUOT, "Could not write"))),
            "Disken där mappen \"" + outbox + "\" ligger är full. Exporten kunde inte skickas; frigör utrymme och försök igen." },
        { "a folder that may not be written",
            failed(std::make_shared<const ns::Error>(
                ns::FileManager::fileError(ns::FileManager::Operation::Write, outbox + "/a.eml", EACCES, "Could not write"))),
            "Fel vid sändning av export" },
        { "the mail program failing", failed(nullptr), "Fel vid sändning av export" },
        { "the mail program ended by a signal once it had the mail",
            ns::Error(ui::kMailComposeErrorDomain, ui::kMailComposeErrorMayHaveBeenSent, {}, nullptr),
            "Exporten lämnades till e-postprogrammet, som avbröts, och kan ha skickats; den skickas inte igen. Meddelandet finns kvar i "
                + outbox + "." },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case's alert must go, or it would satisfy the check for a new one even if
        // none was shown.
        settings_test::dismissAlerts();
        // This composer is never presented; it only fills the handler's argument, so the alert
        // depends on the result and the error alone.
        auto composer = ui::MailComposeViewController::create();
        screen->mailComposeControllerDidFinishWithResult(*composer, ui::MailComposeResult::Failed, c.error);
        ASSERT_TRUE(topAlert());
        EXPECT_EQ(topAlert()->message(), c.said);
    }
}
