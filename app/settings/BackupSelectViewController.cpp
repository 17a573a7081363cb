/*
 * Turns a list of remote backup files into a table and one confirmed choice. The entries are
 * sorted once on the way in, and rows then index straight into the stored list. A tap copies the
 * row's path into m_selectedFile, which carries the choice across to the alert's answer, where it
 * is handed to the delegate.
 */
#include "BackupSelectViewController.h"

#include "ConfigurationCell.h"

#include <foundation/Bundle.h>
#include <foundation/StringUtils.h>
#include <graphics/Color.h>
#include <shell/ScreenTable.h>
#include <uikit/Label.h>
#include <uikit/NavigationController.h>

#include <algorithm>

std::shared_ptr<BackupSelectViewController> BackupSelectViewController::create() { return std::make_shared<BackupSelectViewController>(); }

// The table was given this object by raw pointer as data source and delegate, and another holder
// of the shared table could outlive the screen.
BackupSelectViewController::~BackupSelectViewController() { ScreenTable::detach(m_myTableView.get()); }

void BackupSelectViewController::setBackupList(std::vector<BackupEntry> list)
{
    // The swapped arguments give descending order: with paths ending 20240102_0900 (a) and
    // 20240101_1800 (b), b compares Ascending to a, so a goes first. Equal paths keep their
    // incoming order.
    std::stable_sort(list.begin(), list.end(), [](const BackupEntry& a, const BackupEntry& b) {
        return ns::localizedCaseInsensitiveCompare(b.path, a.path) == ns::ComparisonResult::Ascending;
    });
    m_backupList = std::move(list);
    // The list may be set before the view loads; there is no table to reload then.
    if (m_myTableView)
        m_myTableView->reloadData();
}

void BackupSelectViewController::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    setupGUI();
    setTitle(ns::localized("Välj backup"));
}

void BackupSelectViewController::setupGUI()
{
    m_myTableView = ScreenTable::create(*view(), ui::TableViewStyle::Plain, this, this);
    view()->addSubview(m_myTableView);
}

int BackupSelectViewController::tableViewNumberOfRowsInSection(ui::TableView&, int) { return static_cast<int>(m_backupList.size()); }

std::shared_ptr<ui::TableViewCell> BackupSelectViewController::tableViewCellForRowAtIndexPath(ui::TableView& tableView,
    const ui::IndexPath& indexPath)
{
    auto cell = std::dynamic_pointer_cast<ConfigurationCell>(tableView.dequeueReusableCellWithIdentifier("Cell"));
    if (!cell)
        cell = ConfigurationCell::initWithReuseIdentifier("Cell", 1);
    // A negative row becomes a huge unsigned value and fails this check too.
    if (static_cast<std::size_t>(indexPath.row) < m_backupList.size()) {
        const auto& entry = m_backupList[static_cast<std::size_t>(indexPath.row)];
        cell->textLabel()->setText(entry.fileName);
        cell->detailTextLabel()->setText(entry.size);
    }
    return cell;
}

void BackupSelectViewController::tableViewDidSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath)
{
    if (static_cast<std::size_t>(indexPath.row) < m_backupList.size()) {
        m_selectedFile = m_backupList[static_cast<std::size_t>(indexPath.row)].path;
        // sharedFromThis needs a shared owner, as create() provides.
        std::weak_ptr<BackupSelectViewController> weak = std::static_pointer_cast<BackupSelectViewController>(sharedFromThis());
        auto alert = ui::AlertView::create(ns::localized("Är du säker?"),
            ns::localized(
                "Genom att återställa den valda säkerhetskopian kommer din befintliga databas att raderas. Vill du fortsätta ändå?"),
            weak, ns::localized("Avbryt"), { ns::localized("Ok") });
        // Ok replaces the store: Return must not say it.
        alert->setDestructiveButtonIndex(1);
        alert->show();
    }
    tableView.deselectRowAtIndexPath(indexPath, true);
}

void BackupSelectViewController::alertViewClickedButtonAtIndex(ui::AlertView&, int index)
{
    if (index != 1)
        return;
    // The path is passed by reference to a member, so this call precedes the pop, which can
    // release the screen. With the delegate gone, the chooser still closes.
    if (auto delegate = m_delegate.lock())
        delegate->backupFromFile(m_selectedFile);
    if (auto* navigation = navigationController())
        navigation->popViewControllerAnimated(true);
}
