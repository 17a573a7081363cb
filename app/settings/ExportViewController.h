#pragma once

#include <foundation/Date.h>
#include <messageui/MailComposeViewController.h>
#include <uikit/ActionSheet.h>
#include <uikit/TableView.h>
#include <uikit/ViewController.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class DataAccess;
class Expense;
namespace cd {
class ManagedObject;
}
namespace ui {
class ActivityIndicatorView;
class DatePicker;
class Toolbar;
} // namespace ui

// The export screen: a date range (preset to the overview's current period) and five formats.
// Tapping a format fetches the range's transactions on a new thread with a worker context,
// writes them there with that format's writer and hands only the text to the main thread, which
// presents the mail composer with it (as an attachment, or as the HTML body). An empty range
// gives the "Inga transaktioner" alert; the spinner in the navigation bar turns meanwhile.
//
// Pushed by the settings screen, made anew for each push. Main thread, except the export
// threads, which hold the screen weakly: an export that ends after the screen was popped is
// dropped.
class ExportViewController : public ui::ViewController,
                             public ui::TableViewDataSource,
                             public ui::TableViewDelegate,
                             public ui::ActionSheetDelegate,
                             public ui::MailComposeViewControllerDelegate {
public:
    // The export format numbers: the index of the format row.
    enum Format { kExcel2007 = 0, kExcel2008 = 1, kCSV = 2, kHTML = 3, kXMLBackup = 4 };
    static constexpr int kFormatCount = 5;
    static constexpr int kDateSheetTag = 90;

    [[nodiscard]] static std::shared_ptr<ExportViewController> create();
    ExportViewController() = default;
    ~ExportViewController() override;

    void viewDidLoad() override;
    void initPickers();
    bool cancelDatePicker();
    bool closeDatePicker();

    // Starts an export of the range in the format (main thread).
    void sendExport(int format);
    // The work of an export thread: the report of the range in the format, or nullopt when the
    // range has no transactions or `stop` said so between the fetch and the writing (the quit).
    // `report` inside is nullopt when the writer could not make one.
    struct Report {
        std::optional<std::string> text;
        int format { 0 };
    };
    [[nodiscard]] static std::optional<Report> generateReport(
        int format, ns::Date fromDate, ns::Date toDate, const std::function<bool()>& stop = [] { return false; });

    // The range's transactions, oldest first, and every account and category, which the rows
    // read through their relationships. The context holds its objects weakly: without `related`
    // each row's account, category and parent would be read from the store again, one query
    // each, as soon as the previous row let go of them.
    struct Rows {
        std::vector<std::shared_ptr<Expense>> transactions;
        std::vector<std::shared_ptr<cd::ManagedObject>> related;
    };
    [[nodiscard]] static std::optional<Rows> fetchRows(DataAccess& dataAccess, ns::Date fromDate, ns::Date toDate);
    // Main thread: presents the composer with the report (or the e-mail-settings alert).
    void sendExportMail(const Report& report);
    void showNoTransactionsError();

    // The composer's mail of a report, as it will be presented: subject, body and attachment.
    // `composedOn` names the attachment (yyyyMMdd).
    [[nodiscard]] static std::shared_ptr<ui::MailComposeViewController> makeComposer(const Report& report, ns::Date composedOn);

    int numberOfSectionsInTableView(ui::TableView&) override { return 2; }
    int tableViewNumberOfRowsInSection(ui::TableView&, int section) override;
    std::shared_ptr<ui::View> tableViewViewForHeaderInSection(ui::TableView&, int section) override;
    std::optional<double> tableViewHeightForHeaderInSection(ui::TableView&, int) override { return 20; }
    std::shared_ptr<ui::TableViewCell> tableViewCellForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
    void tableViewDidSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;

    void mailComposeControllerDidFinishWithResult(ui::MailComposeViewController& controller, ui::MailComposeResult result,
        const std::optional<ns::Error>& error) override;

    [[nodiscard]] ns::Date fromDate() const { return m_fromDate; }
    [[nodiscard]] ns::Date toDate() const { return m_toDate; }
    [[nodiscard]] bool isFromDate() const { return m_isFromDate; }
    [[nodiscard]] const std::shared_ptr<ui::TableView>& myTableView() const { return m_myTableView; }
    [[nodiscard]] const std::shared_ptr<ui::ActionSheet>& dateViewPopup() const { return m_dateViewPopup; }
    [[nodiscard]] const std::shared_ptr<ui::DatePicker>& datePickerView() const { return m_datePickerView; }
    [[nodiscard]] const std::shared_ptr<ui::ActivityIndicatorView>& activityView() const { return m_activityView; }

    // The overview's current period when it has set one, else the period it would show now
    // (week, accounting month or year by "PeriodPreference") at `now`.
    [[nodiscard]] static std::pair<ns::Date, ns::Date> currentPeriod(ns::Date now);

private:
    std::shared_ptr<ui::TableView> m_myTableView;
    std::vector<std::string> m_sectionLabels;
    std::vector<std::string> m_exportLabels;
    std::vector<std::string> m_dateLabels;
    std::shared_ptr<ui::DatePicker> m_datePickerView;
    std::shared_ptr<ui::ActionSheet> m_dateViewPopup;
    std::shared_ptr<ui::Toolbar> m_datePickerToolbar;
    std::shared_ptr<ui::ActivityIndicatorView> m_activityView;
    ns::Date m_fromDate;
    ns::Date m_toDate;
    bool m_isFromDate { true };
    // Exports under way; the spinner turns while any runs.
    int m_runningExports { 0 };
};
