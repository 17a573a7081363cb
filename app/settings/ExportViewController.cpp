/*
 * Shows a screen with two date rows and a row per export format, and turns the transactions of the
 * chosen range into a mail ready to send. The range starts as the current period and changes
 * through one date picker sheet shared by both date rows. A tap on a format copies the range and
 * starts a background task, which fetches the rows in a context of its own and has ExportTools
 * write the text. The finished report comes back to the screen, which wraps it in a mail composer
 * or shows an alert. A format is known throughout by its row index, and a count of running exports
 * decides when the activity indicator stops.
 */
#include "ExportViewController.h"

#include "ConfigurationCell.h"
#include "ExportTools.h"

#include <coredata/ManagedObjectContext.h>
#include <data/CommonTools.h>
#include <data/DataAccess.h>
#include <data/Expense.h>
#include <data/ExpenseCategory.h>
#include <data/KxAccount.h>
#include <data/RecurringEvent.h>
#include <data/ZerozaviVarIzizirer.h>
#include <foundation/BackgroundTask.h>
#include <foundation/Bundle.h>
#include <foundation/Calendar.h>
#include <foundation/DateComponents.h>
#include <foundation/DateFormatter.h>
#include <foundation/Log.h>
#include <foundation/RunLoop.h>
#include <foundation/StringEncoding.h>
#include <foundation/StringUtils.h>
#include <shell/ConfigurationSectionHeader.h>
#include <shell/ScreenTable.h>
#include <uikit/ActivityIndicatorView.h>
#include <uikit/AlertView.h>
#include <uikit/BarButtonItem.h>
#include <uikit/DatePicker.h>
#include <uikit/Label.h>
#include <uikit/NavigationItem.h>
#include <uikit/Screen.h>
#include <uikit/Toolbar.h>

namespace {

// Per format: the mail body, the attachment's name pattern and MIME type (empty: no attachment).
struct FormatInfo {
    // Title and body are keys for ns::localized and are looked up at use, so the table itself can
    // stay constexpr.
    const char* rowTitle;
    const char* body;
    // The %@ is replaced by the day of composing as eight digits: year, month, day.
    const char* fileName;
    const char* mimeType;
};

// The order is part of the contract. The row tapped in the format section is passed on as the
// format number, compared with kExcel2007, kCSV and the others in generateReport, and used as the
// index here in makeComposer. A new entry therefore needs the matching constant, the new count and
// a case in generateReport.
constexpr FormatInfo kFormats[ExportViewController::kFormatCount] = {
    { "Exportera till Excel 2007", "Bifogad fil är en Excel 2007 XML fil", "excel_xml_export_%@.xml", "application/vnd.ms-excel" },
    { "Exportera till Excel 2008 (Mac)", "Bifogad fil är en Excel 2008 (Mac) XML fil", "excel_xml_export_%@.xls",
        "application/vnd.ms-excel" },
    { "Exportera till CSV", "Bifogad fil är en CSV fil", "csv_export_%@.csv", "text/csv" },
    { "Exportera till HTML", "", "", "" },
    { "Exportera till XML", "Bifogad fil är en XML fil", "xml_backup_%@.xml", "application/xml" },
};

// Keeps only the year, month and day of the date and sets the given time, so whatever time the
// picker's date carries is dropped. Empty when the calendar can make no date of the parts.
std::optional<ns::Date> dayAt(ns::Date date, int hour, int minute, int second)
{
    auto calendar = ns::Calendar::gregorian();
    auto day = calendar.components(ns::CalendarUnit::Year | ns::CalendarUnit::Month | ns::CalendarUnit::Day, date);
    day.setHour(hour);
    day.setMinute(minute);
    day.setSecond(second);
    return calendar.dateFromComponents(day);
}

} // namespace

// The screen must be owned by a shared_ptr, because initPickers and sendExport call
// sharedFromThis.
std::shared_ptr<ExportViewController> ExportViewController::create() { return std::make_shared<ExportViewController>(); }

// The table was created with plain this pointers to the screen, so it is detached before the
// screen's memory goes.
ExportViewController::~ExportViewController() { ScreenTable::detach(m_myTableView.get()); }

// Both ends belong to the period: the end is its last second, not the first moment of the next
// one.
std::pair<ns::Date, ns::Date> ExportViewController::currentPeriod(ns::Date now)
{
    if (auto delegate = ZerozaviVarIzizirer::sharedDelegate()) {
        // The delegate's range counts only when both ends are set; with just one of them the
        // period preference decides.
        if (auto start = delegate->startDate(), end = delegate->endDate(); start && end)
            return { *start, *end };
    }
    auto calendar = ns::Calendar::gregorian();
    switch (CommonTools::getPeriodPreference()) {
    case 0: {
        // Seven calendar days on, less one second: a week that starts Monday 00:00:00 ends Sunday
        // 23:59:59. Adding days through the calendar keeps that true in a week when the clocks
        // change, where 7 x 86400 seconds would be an hour off; the plain seconds serve only if
        // the calendar gives no date.
        auto week = calendar.rangeOfUnit(ns::CalendarUnit::WeekOfYear, now);
        ns::Date start = week ? week->start : calendar.startOfDayForDate(now);
        ns::Date end = calendar.dateByAddingUnit(ns::CalendarUnit::Day, 7, start).value_or(start.addingTimeInterval(7 * 86400.0));
        return { start, end.addingTimeInterval(-1) };
    }
    case 2: {
        auto year = calendar.rangeOfUnit(ns::CalendarUnit::Year, now);
        ns::Date start = year ? year->start : calendar.startOfDayForDate(now);
        return { start, CommonTools::endOfThisYear(now) };
    }
    default: {
        // The accounting month that holds today: it began this calendar month, or the one
        // before when its first day is still to come.
        ns::Date start = CommonTools::fromDateWhenMonthBegins(0, now);
        // With months that begin on the 25th and today the 10th of March, offset 0 gives 25 March,
        // which is still to come, so offset -1 gives 25 February.
        if (start > now)
            start = CommonTools::fromDateWhenMonthBegins(-1, now);
        return { start, CommonTools::toDateWhenMonthBegins(start) };
    }
    }
}

void ExportViewController::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    setTitle(ns::localized("Export"));
    view()->setAutoresizesSubviews(true);
    view()->setAutoresizingMask(ui::Autoresizing::FlexibleWidth | ui::Autoresizing::FlexibleHeight);

    m_myTableView = ScreenTable::create(*view(), ui::TableViewStyle::Plain, this, this);
    view()->addSubview(m_myTableView);

    m_activityView = ui::ActivityIndicatorView::create(ui::ActivityIndicatorViewStyle::White);
    // Stopping the indicator also hides it, so the export methods only start and stop it.
    m_activityView->setHidesWhenStopped(true);
    navigationItem()->setRightBarButtonItem(ui::BarButtonItem::createWithCustomView(m_activityView));

    // Filled in the order of kFormats, so that row n shows the title of format n.
    for (const auto& format : kFormats)
        m_exportLabels.push_back(ns::localized(format.rowTitle));
    m_sectionLabels = { ns::localized("Datum"), ns::localized("Format") };
    m_dateLabels = { ns::localized("Från datum:"), ns::localized("Till datum:") };
    initPickers();

    std::tie(m_fromDate, m_toDate) = currentPeriod(ns::Date::now());
    m_isFromDate = true;
}

void ExportViewController::initPickers()
{
    // The sheet, toolbar and buttons are reached from this screen's own members. A shared pointer
    // captured in the button handlers would form a cycle and the screen would never be freed.
    std::weak_ptr<ExportViewController> weak = std::static_pointer_cast<ExportViewController>(sharedFromThis());
    m_dateViewPopup = ui::ActionSheet::create(ns::localized("Välj datum"), weak);
    m_dateViewPopup->setTag(kDateSheetTag);

    m_datePickerView = ui::DatePicker::create();
    m_datePickerView->setDatePickerMode(ui::DatePickerMode::Date);
    auto frame = m_datePickerView->frame();
    // Placed 44 points down, below the toolbar, which takes the top of the sheet.
    m_datePickerView->setFrame({ 0, 44, frame.size.width, frame.size.height });

    m_datePickerToolbar = ui::Toolbar::create({ 0, 0, 320, 44 });
    m_datePickerToolbar->setBarStyle(ui::BarStyle::Black);
    m_datePickerToolbar->sizeToFit();
    auto cancel = ui::BarButtonItem::create(ns::localized("Avbryt"), ui::BarButtonItemStyle::Bordered, [weak](ui::BarButtonItem&) {
        if (auto self = weak.lock())
            (void)self->cancelDatePicker();
    });
    cancel->setKeyEquivalent(ui::Key::Escape);
    auto choose = ui::BarButtonItem::create(ns::localized("Välj"), ui::BarButtonItemStyle::Done, [weak](ui::BarButtonItem&) {
        if (auto self = weak.lock())
            (void)self->closeDatePicker();
    });
    // The sheet's choice, as an alert's default button.
    choose->setKeyEquivalent(ui::Key::Return);
    // The flexible space comes first and takes up the spare width, which pushes both buttons to
    // the right edge.
    m_datePickerToolbar->setItems({ ui::BarButtonItem::createWithSystemItem(ui::BarButtonSystemItem::FlexibleSpace), cancel, choose },
        true);
    m_dateViewPopup->addSubview(m_datePickerToolbar);
    m_dateViewPopup->addSubview(m_datePickerView);
}

int ExportViewController::tableViewNumberOfRowsInSection(ui::TableView&, int section)
{
    return section == 0 ? 2 : section == 1 ? static_cast<int>(m_exportLabels.size()) : 0;
}

std::shared_ptr<ui::View> ExportViewController::tableViewViewForHeaderInSection(ui::TableView&, int section)
{
    if (section < 0 || static_cast<std::size_t>(section) >= m_sectionLabels.size())
        return nullptr;
    auto header = ConfigurationSectionHeader::create({ 0, 0, ui::Screen::mainScreen().bounds().size.width, 20 });
    header->setHeaderTitle(m_sectionLabels[static_cast<std::size_t>(section)]);
    return header;
}

std::shared_ptr<ui::TableViewCell> ExportViewController::tableViewCellForRowAtIndexPath(ui::TableView& tableView,
    const ui::IndexPath& indexPath)
{
    bool dateRow = indexPath.section == 0;
    // Date rows and format rows use different cell styles, so each has its own identifier; with a
    // shared one, a format row could be handed a recycled cell of the date style.
    const char* identifier = dateRow ? "ExportCellDate" : "ExportCellFormat";
    auto cell = std::dynamic_pointer_cast<ConfigurationCell>(tableView.dequeueReusableCellWithIdentifier(identifier));
    if (!cell)
        cell = ConfigurationCell::initWithReuseIdentifier(identifier, dateRow ? ConfigurationCell::Value : ConfigurationCell::Standard);
    if (dateRow) {
        ns::DateFormatter formatter(ns::DateFormatter::Style::Medium, ns::DateFormatter::Style::None);
        cell->textLabel()->setText(m_dateLabels[indexPath.row == 0 ? 0 : 1]);
        cell->detailTextLabel()->setText(formatter.stringFromDate(indexPath.row == 0 ? m_fromDate : m_toDate));
    } else if (indexPath.row < m_exportLabels.size()) {
        cell->textLabel()->setText(m_exportLabels[indexPath.row]);
    }
    cell->setNeedsLayout();
    return cell;
}

void ExportViewController::tableViewDidSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath)
{
    if (indexPath.section == 0) {
        // Remembered until the sheet closes: closeDatePicker reads it to know which end of the
        // range was picked.
        m_isFromDate = indexPath.row == 0;
        if (m_isFromDate) {
            // One picker serves both rows, so each branch sets its own limit and clears the one
            // the other branch may have left. The limits keep the start from being picked after
            // the end, and the end before the start.
            m_datePickerView->setMaximumDate(m_toDate);
            m_datePickerView->setMinimumDate(std::nullopt);
            m_datePickerView->setDate(m_fromDate);
        } else {
            m_datePickerView->setMinimumDate(m_fromDate);
            m_datePickerView->setMaximumDate(std::nullopt);
            m_datePickerView->setDate(m_toDate);
        }
        m_dateViewPopup->showInView(view().get());
        m_dateViewPopup->setBounds({ 0, 5, 320, 464 });
    } else if (indexPath.section == 1 && indexPath.row < static_cast<std::size_t>(kFormatCount)) {
        sendExport(static_cast<int>(indexPath.row));
    }
    tableView.deselectRowAtIndexPath(indexPath, true);
}

bool ExportViewController::cancelDatePicker()
{
    // The picked date is simply not read, so the range stays as it was.
    m_dateViewPopup->dismissWithClickedButtonIndex(0, true);
    return true;
}

bool ExportViewController::closeDatePicker()
{
    ns::Date picked = m_datePickerView->date();
    if (m_isFromDate) {
        // The start is set to 00:00:00 and the end to 23:59:59, so picking the same day for both
        // covers that whole day. If no date can be made, the old value and its row stay, and the
        // sheet still closes.
        if (auto start = dayAt(picked, 0, 0, 0)) {
            m_fromDate = *start;
            m_myTableView->reloadRowsAtIndexPaths({ ui::IndexPath(0, 0) }, ui::TableViewRowAnimation::None);
        }
    } else if (auto end = dayAt(picked, 23, 59, 59)) {
        m_toDate = *end;
        m_myTableView->reloadRowsAtIndexPaths({ ui::IndexPath(0, 1) }, ui::TableViewRowAnimation::None);
    }
    m_dateViewPopup->dismissWithClickedButtonIndex(0, true);
    return true;
}

void ExportViewController::sendExport(int format)
{
    // Exports can overlap, so they are counted. Two quick taps make 2; the first to finish leaves
    // 1 and the indicator runs on, the second leaves 0 and stops it. Both outcomes of the task,
    // sendExportMail and showNoTransactionsError, take one off, and a new outcome would have to do
    // the same.
    ++m_runningExports;
    m_activityView->startAnimating();
    // The range as it stands at the tap; the task never reads the screen.
    ns::Date from = m_fromDate;
    ns::Date to = m_toDate;
    ns::BackgroundTask::start(
        "Export", std::static_pointer_cast<ExportViewController>(sharedFromThis()),
        [format, from, to](
            const ns::BackgroundTask::Token& token) { return generateReport(format, from, to, [&token] { return token.isCancelled(); }); },
        [](ExportViewController& self, auto report) {
            if (report)
                self.sendExportMail(*report);
            else
                self.showNoTransactionsError();
        });
}

std::optional<ExportViewController::Rows> ExportViewController::fetchRows(DataAccess& dataAccess, ns::Date fromDate, ns::Date toDate)
{
    Rows rows;
    // A few dozen rows in two queries, so that the transactions' relationships find them
    // registered in the context.
    for (const char* entity : { KxAccount::kEntityName, ExpenseCategory::kEntityName }) {
        auto fetched = dataAccess.managedObjectContext()->executeFetchRequest(cd::FetchRequest(entity));
        if (!fetched.ok())
            return std::nullopt;
        auto& objects = fetched.value();
        // The accounts and categories are never read from here; they are held so that their
        // objects stay alive in the context while the writers follow the transactions'
        // relationships. Dropping them early would undo the two queries above.
        rows.related.insert(rows.related.end(), std::make_move_iterator(objects.begin()), std::make_move_iterator(objects.end()));
    }
    auto transactions = dataAccess.getTransactions(fromDate, toDate, false);
    if (!transactions)
        return std::nullopt;
    rows.transactions = std::move(*transactions);
    return rows;
}

std::optional<ExportViewController::Report> ExportViewController::generateReport(int format, ns::Date fromDate, ns::Date toDate,
    const std::function<bool()>& stop)
{
    // Declared before the rows, categories and recurring events, so it is destroyed after them and
    // the objects never outlive the DataAccess they came from.
    auto dataAccess = DataAccess::initWithWorkerManagedObjectContext();
    if (!dataAccess)
        return std::nullopt;
    auto rows = fetchRows(*dataAccess, fromDate, toDate);
    std::optional<std::vector<std::shared_ptr<ExpenseCategory>>> categories;
    std::optional<std::vector<std::shared_ptr<RecurringEvent>>> recurring;
    // Only the backup document has sections for these two lists, so the other formats skip the
    // queries.
    if (format == kXMLBackup) {
        categories = dataAccess->getParentCategories(false);
        recurring = dataAccess->getRecurringEvents();
    }
    // The stop request is looked at once, after the queries and before the text is written; a
    // writer that has begun runs to its end. A failed fetch, an empty range and a stop all give
    // the same empty result.
    if (!rows || rows->transactions.empty() || stop())
        return std::nullopt;
    const auto& transactions = rows->transactions;
    Report report { std::string(), format };
    switch (format) {
    case kExcel2007:
    case kExcel2008:
        // The text may come back empty when the template cannot be read. The report is still
        // returned, and makeComposer then gives no composer, so the user gets the error alert and
        // not the one about missing transactions.
        report.text = ExportTools::createExcel(transactions);
        break;
    case kCSV:
        report.text = ExportTools::createCSV(transactions);
        break;
    case kHTML:
        report.text = ExportTools::createHTML(transactions);
        break;
    case kXMLBackup:
        // A list that could not be fetched is passed as null and becomes an empty section. The
        // transactions are still written, with empty category or recurring ids where they would
        // have pointed into that list.
        report.text = ExportTools::createKxXML(&transactions, categories ? &*categories : nullptr, recurring ? &*recurring : nullptr);
        break;
    default:
        break;
    }
    return report;
}

std::shared_ptr<ui::MailComposeViewController> ExportViewController::makeComposer(const Report& report, ns::Date composedOn)
{
    // The range check must come before the lookup in kFormats, which is indexed by the report's
    // format.
    if (!report.text || report.format < 0 || report.format >= kFormatCount)
        return nullptr;
    const FormatInfo& info = kFormats[report.format];
    auto composer = ui::MailComposeViewController::create();
    composer->setSubject(ns::localized("Export från Ulvenka"));
    // HTML is the mail body itself and has no attachment, so it returns before the file name and
    // type, which are empty for it.
    if (report.format == kHTML) {
        composer->setMessageBody(*report.text, true);
        return composer;
    }
    std::string day = ns::DateFormatter("yyyyMMdd").stringFromDate(composedOn);
    std::string fileName = ns::replace(info.fileName, "%@", day);
    // The XML backup declares utf-8 in its first line, so its bytes must be UTF-8. CSV goes out as
    // Windows-1252, where å is one byte but a Chinese character has no code; such characters
    // become ? and are named in the log, and the export goes on.
    auto encoded = ns::encodeText(*report.text, report.format == kCSV ? ns::StringEncoding::WindowsCP1252 : ns::StringEncoding::UTF8);
    if (!encoded.isLossless())
        ns::logMessage("Export: written as ? in " + fileName + ": " + ns::describeCharacters(encoded.unmappable));
    composer->setMessageBody(ns::localized(info.body), false);
    composer->addAttachmentData(std::move(encoded.bytes), info.mimeType, fileName);
    return composer;
}

void ExportViewController::sendExportMail(const Report& report)
{
    auto composer = makeComposer(report, ns::Date::now());
    if (composer) {
        composer->setMailComposeDelegate(std::static_pointer_cast<ExportViewController>(sharedFromThis()));
        presentViewController(composer, true);
    } else {
        ui::AlertView::create(ns::localized("Fel"), ns::localized("There seems to be a problem with your e-mail settings."), {},
            ns::localized("Ok"))
            ->show();
    }
    // Counted down whether or not a composer could be made, since the background work is over in
    // both cases.
    if (--m_runningExports <= 0) {
        m_runningExports = 0;
        m_activityView->stopAnimating();
    }
}

void ExportViewController::showNoTransactionsError()
{
    // The indicator is settled before the alert is shown; the count is held at 0 or above, so that
    // the next export starts from a true count.
    if (--m_runningExports <= 0) {
        m_runningExports = 0;
        m_activityView->stopAnimating();
    }
    ui::AlertView::create(ns::localized("Inga transaktioner"), ns::localized("Det finns inga transaktioner att exportera."), {},
        ns::localized("Ok"))
        ->show();
}

void ExportViewController::mailComposeControllerDidFinishWithResult(ui::MailComposeViewController& controller, ui::MailComposeResult result,
    const std::optional<ns::Error>& error)
{
    // Only a failure is reported; any other result just closes the composer. The general message
    // stands unless the error tells more, and a mail that may already be out is tested for before
    // a full disk, because the full-disk text asks the user to try again.
    if (result == ui::MailComposeResult::Failed) {
        // A message that could not be written for a full disk was never sent: the disk is named.
        // (A refused address never ends here: the composer stays for it to be mended.)
        std::string message = ns::localized("Fel vid sändning av export");
        // The mail program had it and was ended: it may be out, so the user is not asked to send
        // it again, and is shown where the copy is.
        if (error && error->domain() == ui::kMailComposeErrorDomain && error->code() == ui::kMailComposeErrorMayHaveBeenSent)
            message = ns::replace(ns::localized("Exporten lämnades till e-postprogrammet, som avbröts, och kan ha skickats; den skickas "
                                                "inte igen. Meddelandet finns kvar i %@."),
                "%@", ui::MailComposeViewController::outboxDirectory());
        else if (auto folder = error ? ZerozaviVarIzizirer::fullDiskFolder(*error) : std::nullopt)
            message = ZerozaviVarIzizirer::fullDiskMessage(*folder,
                ns::localized("Exporten kunde inte skickas; frigör utrymme och försök igen."));
        ui::AlertView::create(ns::localized("E-post"), message, {}, ns::localized("OK"))->show();
    }
    // The composer was presented from the root of this screen's chain; it asks that one.
    controller.dismissViewControllerAnimated(true);
}
