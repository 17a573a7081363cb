// The process's application factory (host/ApplicationFactory.h): installs the screens that stand
// above the shell into its hooks, then makes the one application delegate.

#include <host/ApplicationFactory.h>

#include <categories/AccountsViewController.h>
#include <categories/CategoryViewController.h>
#include <entry/AddExpenseViewController.h>
#include <lists/ListingViewController.h>
#include <lists/RecurringEventsViewController.h>
#include <messageui/MailOutbox.h>
#include <overview/OverviewViewController.h>
#include <report/ReportViewController.h>
#include <settings/BackupRestoreController.h>
#include <settings/SettingsViewController.h>
#include <shell/ZerozaviVarIzizirerShell.h>

std::shared_ptr<ui::ApplicationDelegate> createApplicationDelegate()
{
    AddExpenseViewController::installNewTransactionFactory();
    OverviewViewController::installScreenFactory();
    ListingViewController::installTabScreen();
    RecurringEventsViewController::installTabScreen();
    CategoryViewController::installTabScreen();
    SettingsViewController::installTabScreen();
    ReportViewController::installReportFactory();
    SettingsViewController::setAccountListFactory([] { return AccountsViewController::create(); });
    SettingsViewController::setBackupScreenFactory([] { return BackupRestoreController::create(); });
    // What a quit kept from the mail program goes out at the next launch.
    ui::MailOutbox::resumeAtEveryLaunch();
    return ZerozaviVarIzizirerShell::createShared();
}
