#pragma once

#include <coredata/FetchedResultsController.h>
#include <foundation/NotificationCenter.h>
#include <foundation/NumberFormatter.h>
#include <uikit/AlertView.h>
#include <uikit/TableView.h>
#include <uikit/ViewController.h>

#include <memory>

class RecurringEvent;
namespace ui {
class BarButtonItem;
}

// The recurring tab: every recurring transaction in sections by kind (expenses, income,
// transfers), the largest amounts first, each section with its sum. Adds a transaction through
// the form, opens a rule in the form, and deletes a rule after asking whether the transactions
// it generated go too ("Radera") or stay as ordinary transactions ("Nej"). A deletion whose save
// fails is rolled back and reported.
//
// Reads through a fetched-results controller on the main context and reloads after every store
// change except during a batch of the recurring worker. Main thread.
class RecurringEventsViewController : public ui::ViewController,
                                      public ui::TableViewDataSource,
                                      public ui::TableViewDelegate,
                                      public ui::AlertViewDelegate,
                                      public cd::FetchedResultsControllerDelegate {
public:
    static constexpr int kDeleteAlertTag = 55;
    static constexpr int kFooterSumTagBase = 3000;
    static constexpr double kRowHeight = 45;
    static constexpr double kHeaderHeight = 31;
    static constexpr double kFooterHeight = 51;

    [[nodiscard]] static std::shared_ptr<RecurringEventsViewController> create();
    RecurringEventsViewController() = default;
    ~RecurringEventsViewController() override;

    // Installs the list as the recurring tab's screen.
    static void installTabScreen();

    [[nodiscard]] const std::shared_ptr<cd::FetchedResultsController>& fetchedResultsController();
    [[nodiscard]] const std::shared_ptr<ui::TableView>& tableView() const { return m_tableView; }
    [[nodiscard]] const std::shared_ptr<ui::BarButtonItem>& editButton() const { return m_editButton; }
    [[nodiscard]] const std::shared_ptr<ui::BarButtonItem>& addButton() const { return m_addButton; }
    [[nodiscard]] const std::shared_ptr<RecurringEvent>& eventToDelete() const { return m_eventToDelete; }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidUnload() override;
    void setupGUI();
    void reloadFetchedResults(bool reloadTable);
    void editButtonPressed();
    void addButtonPressed();

    int numberOfSectionsInTableView(ui::TableView& tableView) override;
    int tableViewNumberOfRowsInSection(ui::TableView& tableView, int section) override;
    std::shared_ptr<ui::TableViewCell> tableViewCellForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
    void tableViewCommitEditingStyleForRowAtIndexPath(ui::TableView& tableView, ui::TableViewCellEditingStyle style,
        const ui::IndexPath& indexPath) override;
    [[nodiscard]] bool respondsToCommitEditingStyle() const override { return true; }
    std::optional<double> tableViewHeightForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override { return kRowHeight; }
    std::optional<double> tableViewHeightForHeaderInSection(ui::TableView&, int) override { return kHeaderHeight; }
    std::optional<double> tableViewHeightForFooterInSection(ui::TableView&, int) override { return kFooterHeight; }
    std::shared_ptr<ui::View> tableViewViewForHeaderInSection(ui::TableView& tableView, int section) override;
    std::shared_ptr<ui::View> tableViewViewForFooterInSection(ui::TableView& tableView, int section) override;
    std::optional<std::string> tableViewTitleForDeleteConfirmationButtonForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;
    void tableViewDidSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
    void controllerDidChangeContent(cd::FetchedResultsController& controller) override;
    void alertViewClickedButtonAtIndex(ui::AlertView& alertView, int buttonIndex) override;

private:
    [[nodiscard]] std::shared_ptr<RecurringEvent> eventAt(const ui::IndexPath& indexPath);

    std::shared_ptr<cd::FetchedResultsController> m_fetchedResultsController;
    std::shared_ptr<ui::TableView> m_tableView;
    std::shared_ptr<ui::BarButtonItem> m_editButton;
    std::shared_ptr<ui::BarButtonItem> m_addButton;
    std::shared_ptr<RecurringEvent> m_eventToDelete;
    ns::NumberFormatter m_currencyFormatter;
    ns::NotificationCenter::Token m_cloudRefresh;
};
