#pragma once

#include "ConfigurationCellDelegate.h"

#include <foundation/Value.h>
#include <shell/MBProgressHUDDelegate.h>
#include <uikit/ActionSheet.h>
#include <uikit/AlertView.h>
#include <uikit/TableView.h>
#include <uikit/ViewController.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class DayPicker;
class MBProgressHUD;
namespace ui {
class Toolbar;
}

// The settings tab. Its rows come from the bundle's "configuration" property list, sections in
// order, each row with a tag that decides what it does: standard rows push a screen or start the
// reset, value rows show a preference, switch rows store one. From here the user reaches the
// export, import, backup, currency, account list and help screens, sets the first day of the
// accounting month on a day sheet, answers the generate-ahead question and resets all
// transactions after two confirmations (on the progress overlay's thread with a worker context).
//
// The generate-ahead switch stores its new state only when the user answers "Ok", together with
// the switch the recurring worker is to make, in one write (CommonTools::chooseYearGeneration):
// "Avbryt", or leaving the application while the question is open, keeps "generateForward" as it
// was, so the stored state and the generated transactions never disagree. An "Ok" whose write
// fails (a full disk) changes nothing either: the switch shows the stored state again, the user
// is told, and the worker is not asked to make a switch that was not stored.
//
// Made once by the application shell as the fifth tab's root. Main thread, except the reset's
// worker thread.
class SettingsViewController : public ui::ViewController,
                               public ui::TableViewDataSource,
                               public ui::TableViewDelegate,
                               public ui::ActionSheetDelegate,
                               public ui::AlertViewDelegate,
                               public MBProgressHUDDelegate,
                               public ConfigurationCellDelegate {
public:
    // The tags of the rows the screen knows.
    enum Tag {
        kTagExport = 10,
        kTagImport = 11,
        kTagBackup = 12,
        kTagFirstDayOfMonth = 20,
        kTagCurrency = 21,
        kTagAccounts = 22,
        kTagPassword = 30,
        kTagGenerateForward = 34,
        kTagReset = 40,
    };
    // The tags of its alerts.
    enum AlertTag { kAlertFirstReset = 10, kAlertSecondReset = 20, kAlertGenerateForward = 30 };

    using ScreenFactory = std::function<std::shared_ptr<ui::ViewController>()>;

    [[nodiscard]] static std::shared_ptr<SettingsViewController> create();
    // Makes this screen the settings tab's.
    static void installTabScreen();
    SettingsViewController() = default;
    ~SettingsViewController() override;

    // The screens of rows 12 (backup and restore) and 22 (the account list) live in libraries
    // that are wired in by the application; until a factory is installed the row pushes nothing.
    static void setBackupScreenFactory(ScreenFactory factory);
    static void setAccountListFactory(ScreenFactory factory);

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void setupInterface();

    // The row entry at (section, row), the null value when there is none.
    [[nodiscard]] ns::Value getConfigurationEntry(int section, int row) const;
    // The first row entry, sections then rows in order, whose "tag" is `tag`; null when none.
    [[nodiscard]] ns::Value getConfigurationEntryByTag(int tag) const;

    // The action of a row, by the tag of its cell (performAction) or of its row entry.
    void performAction(const ui::View& cell);
    void performActionForTag(int tag);
    void showInfoView();
    bool cancelDayPicker();
    bool closeDayPicker();
    void setPasswordSwitchState(bool on);
    void setGenerateForwardState(bool state);
    void performGenerateForward();
    // The generate-ahead switch shows the stored state again.
    void showStoredGenerateForward();
    void clearAllTransactions();
    void performClearTransactions();
    // On the overlay's thread: the reset itself; true when it was stored.
    static bool doClearTransactions();

    void configurationCellSwitchState(ConfigurationCell& cell, bool state) override;
    void alertViewClickedButtonAtIndex(ui::AlertView& alertView, int index) override;
    void hudWasHidden() override;

    int numberOfSectionsInTableView(ui::TableView&) override;
    int tableViewNumberOfRowsInSection(ui::TableView&, int section) override;
    std::shared_ptr<ui::View> tableViewViewForHeaderInSection(ui::TableView&, int section) override;
    std::optional<double> tableViewHeightForHeaderInSection(ui::TableView&, int) override { return 25; }
    std::shared_ptr<ui::TableViewCell> tableViewCellForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;
    void tableViewDidSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;

    [[nodiscard]] const std::shared_ptr<ui::TableView>& myTableView() const { return m_myTableView; }
    [[nodiscard]] const std::shared_ptr<ui::ActionSheet>& dayPickerPopup() const { return m_dayPickerPopup; }
    [[nodiscard]] const std::shared_ptr<DayPicker>& dayPicker() const { return m_dayPicker; }
    [[nodiscard]] const std::shared_ptr<MBProgressHUD>& HUD() const { return m_HUD; }

private:
    void push(const std::shared_ptr<ui::ViewController>& controller);
    void buildDayPicker();
    [[nodiscard]] std::optional<std::string> prefsKeyOfTag(int tag) const;
    // "Avbryt" and "OK"; `destroys`: OK destroys data, so Return presses "Avbryt".
    [[nodiscard]] std::shared_ptr<ui::AlertView> makeAlert(const std::string& title, const std::string& message, int tag, bool destroys);

    std::shared_ptr<ui::TableView> m_myTableView;
    ns::Value::Array m_configurationNavigation;
    std::shared_ptr<ui::ActionSheet> m_dayPickerPopup;
    std::shared_ptr<ui::Toolbar> m_dayPickerToolbar;
    std::shared_ptr<DayPicker> m_dayPicker;
    std::shared_ptr<MBProgressHUD> m_HUD;
    // The state the generate-ahead question asks about, stored when the user answers "Ok".
    std::optional<bool> m_pendingGenerateForward;
    // Written by the reset's thread before the overlay hides, read when it has hidden.
    std::atomic<bool> m_clearFailed { false };
};
