#include "BackupRestoreController.h"

#include "BackupTransfer.h"
#include "ConfigurationCell.h"

#include <cloud/DBConnectController.h>
#include <cloud/DBMetadata.h>
#include <cloud/DBRestClient.h>
#include <cloud/DBSession.h>
#include <data/CommonTools.h>
#include <data/CoreDataTools.h>
#include <data/NotificationNames.h>
#include <foundation/Bundle.h>
#include <foundation/Locale.h>
#include <foundation/StringUtils.h>
#include <graphics/Color.h>
#include <graphics/Context.h>
#include <graphics/Font.h>
#include <graphics/Image.h>
#include <shell/ConfigurationSectionHeader.h>
#include <shell/DrawnArtwork.h>
#include <shell/MBProgressHUD.h>
#include <shell/ScreenTable.h>
#include <uikit/ActivityIndicatorView.h>
#include <uikit/AlertView.h>
#include <uikit/Application.h>
#include <uikit/ImageView.h>
#include <uikit/Label.h>
#include <uikit/NavigationController.h>
#include <uikit/Window.h>

#include <filesystem>

namespace {

constexpr int kSectionLink = 0;
constexpr int kSectionBackup = 1;
constexpr int kRowBackup = 0;
constexpr int kRowRestore = 1;

// The row image: a bundle image of the name replaces the one drawn here (a pale blue cloud with
// an upward arrow, 22 points like the other settings icons).
void paintDropboxIcon(cg::Context& c)
{
    c.setFillColor(cg::Color::colorWithRed(0.16, 0.45, 0.85));
    c.fillEllipseInRect({ 2, 8, 10, 10 });
    c.fillEllipseInRect({ 6, 4, 11, 11 });
    c.fillEllipseInRect({ 11, 8, 10, 10 });
    c.fillRect({ 7, 12, 10, 6 });
    c.setFillColor(cg::Color::whiteColor());
    DrawnArtwork::fillPolygon(c, { { 11.5, 7 }, { 15, 11 }, { 13, 11 }, { 13, 15.5 }, { 10, 15.5 }, { 10, 11 }, { 8, 11 } });
}

std::shared_ptr<const cg::Image> dropboxIcon()
{
    static DrawnArtwork s_artwork({ { "icon_dropbox.png", { { 22, 22 }, paintDropboxIcon } } }, DrawnArtwork::BundleImages::Replace);
    return s_artwork.imageNamed("icon_dropbox.png");
}

void showFailure(const std::string& message) { ui::AlertView::create(ns::localized("Fel!"), message, {}, ns::localized("Ok"))->show(); }

// The overlay's captions.
constexpr const char* kBackupLabel = "Skapar säkerhetskopia";
constexpr const char* kUploadDetails = "Laddar upp säkerhetskopia till DropBox..";
constexpr const char* kRestoreLabel = "Återställer från backup";
constexpr const char* kDownloadDetails = "Hämtar säkerhetskopia från DropBox...";

} // namespace

std::shared_ptr<BackupRestoreController> BackupRestoreController::create() { return std::make_shared<BackupRestoreController>(); }

BackupRestoreController::~BackupRestoreController()
{
    ScreenTable::detach(m_myTableView.get());
    // A running transfer goes on without this screen and tells its end itself; an overlay still
    // laid over the window must not outlive the screen there.
    if (m_HUD && m_HUD->superview() != view().get())
        m_HUD->removeFromSuperview();
}

std::string BackupRestoreController::backupDirectory() { return ns::localized("BackupDirectory"); }

std::string BackupRestoreController::backupFilePrefix() { return ns::localized("BackupFilename"); }

std::string BackupRestoreController::backupFileName(ns::Date date)
{
    return backupFilePrefix() + CommonTools::stringTimeStamp(date) + ".kx";
}

std::string BackupRestoreController::temporaryBackupPath() { return CoreDataTools::uploadCopyFilePath(); }

std::vector<BackupSelectViewController::BackupEntry> BackupRestoreController::backupEntries(const DBMetadata& folder)
{
    std::vector<BackupSelectViewController::BackupEntry> entries;
    if (!folder.contents())
        return entries;
    for (const auto& entry : *folder.contents()) {
        if (entry.isDirectory())
            continue;
        auto extension = std::filesystem::path(entry.path()).extension().string();
        if (extension.empty() || ns::lowercase(extension.substr(1), ns::Locale("en_US_POSIX")) != "kx")
            continue;
        entries.push_back({ entry.path(), entry.filename(), entry.humanReadableSize(), entry.lastModifiedDate() });
    }
    return entries;
}

bool BackupRestoreController::isLinked()
{
    auto session = DBSession::sharedSession();
    return session && session->isLinked();
}

void BackupRestoreController::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    setupGUI();
    std::weak_ptr<BackupRestoreController> weak = std::static_pointer_cast<BackupRestoreController>(sharedFromThis());
    // Coming back from the sign-in makes the application active again; the rows follow.
    m_activeObserver = ns::NotificationCenter::defaultCenter().addObserver(ui::Application::kDidBecomeActiveNotification, nullptr,
        [weak](const ns::Notification&) {
            if (auto self = weak.lock())
                self->refresh();
        });
    setTitle(ns::localized("Backup"));
    m_isRestore = false;

    m_backupActivityView = ui::ActivityIndicatorView::create(ui::ActivityIndicatorViewStyle::Gray);
    m_backupActivityView->setFrame({ 0, 0, 20, 20 });
    m_backupActivityView->setHidesWhenStopped(true);
    m_restoreActivityView = ui::ActivityIndicatorView::create(ui::ActivityIndicatorViewStyle::Gray);
    m_restoreActivityView->setFrame({ 0, 0, 20, 20 });
    m_restoreActivityView->setHidesWhenStopped(true);

    m_HUD = MBProgressHUD::initWithView(view());
    m_HUD->setDelegate(weak);
    m_HUD->setLabelFont(cg::Font::boldSystemFontOfSize(13));
    m_HUD->setDetailsLabelFont(cg::Font::systemFontOfSize(12));
    m_HUD->setRemoveFromSuperViewOnHide(false);
    m_HUD->setExclusiveTouch(true);
    view()->addSubview(m_HUD);
}

void BackupRestoreController::setupGUI()
{
    m_myTableView = ScreenTable::create(*view(), ui::TableViewStyle::Plain, this, this);
    view()->addSubview(m_myTableView);
}

void BackupRestoreController::viewDidAppear(bool animated)
{
    ui::ViewController::viewDidAppear(animated);
    followRunningTransfer();
    refresh();
}

void BackupRestoreController::followRunningTransfer()
{
    auto transfer = BackupTransfer::running();
    if (!transfer || transfer->watcher())
        return;
    transfer->setWatcher(std::static_pointer_cast<BackupRestoreController>(sharedFromThis()));
    switch (transfer->kind()) {
    case BackupTransfer::Kind::Backup:
        m_backupActivityView->startAnimating();
        showHUDOverWindow(kBackupLabel, transfer->isUploading() ? kUploadDetails : nullptr);
        break;
    case BackupTransfer::Kind::Listing:
        m_isRestore = true;
        m_restoreActivityView->startAnimating();
        break;
    case BackupTransfer::Kind::Download:
        showHUDOverWindow(kRestoreLabel, kDownloadDetails);
        break;
    }
}

void BackupRestoreController::refresh()
{
    if (m_myTableView)
        m_myTableView->reloadData();
}

// Table.

int BackupRestoreController::numberOfSectionsInTableView(ui::TableView&) { return isLinked() ? 2 : 1; }

int BackupRestoreController::tableViewNumberOfRowsInSection(ui::TableView&, int section) { return section == kSectionBackup ? 2 : 1; }

std::shared_ptr<ui::TableViewCell> BackupRestoreController::tableViewCellForRowAtIndexPath(ui::TableView& tableView,
    const ui::IndexPath& indexPath)
{
    auto cell = std::dynamic_pointer_cast<ConfigurationCell>(tableView.dequeueReusableCellWithIdentifier("Cell"));
    if (!cell)
        cell = ConfigurationCell::initWithReuseIdentifier("Cell", ConfigurationCell::Standard);
    std::shared_ptr<ui::ActivityIndicatorView> spinner;
    if (indexPath.section == kSectionLink) {
        bool linked = isLinked();
        cell->textLabel()->setText(ns::localized(linked ? "Koppla från DropBox" : "Anslut till DropBox"));
        cell->imageView()->setImage(dropboxIcon());
        cell->setAccessoryType(linked ? ui::TableViewCellAccessoryType::None : ui::TableViewCellAccessoryType::DisclosureIndicator);
    } else {
        bool backup = indexPath.row == kRowBackup;
        cell->textLabel()->setText(ns::localized(backup ? "Skapa backup" : "Återställ backup"));
        cell->imageView()->setImage(nullptr);
        cell->setAccessoryType(backup ? ui::TableViewCellAccessoryType::None : ui::TableViewCellAccessoryType::DisclosureIndicator);
        spinner = backup ? m_backupActivityView : m_restoreActivityView;
    }
    // The spinner is the row's accessory while its work runs; a rebuilt row keeps it then.
    cell->setAccessoryView(spinner && spinner->isAnimating() ? spinner : nullptr);
    return cell;
}

std::shared_ptr<ui::View> BackupRestoreController::tableViewViewForHeaderInSection(ui::TableView&, int section)
{
    if (section == kSectionLink)
        return ui::View::create(cg::Rect {});
    auto header = ConfigurationSectionHeader::create({ 0, 0, view()->bounds().width(), kHeaderHeight });
    header->setHeaderTitle(ns::localized("Backup"));
    // The header's title is laid out for its usual 25 points; in this lower strip it would be cut.
    header->headerLabel()->setFrame(header->bounds().insetBy(10, 2));
    return header;
}

std::optional<double> BackupRestoreController::tableViewHeightForHeaderInSection(ui::TableView&, int section)
{
    return section == kSectionLink ? 0 : kHeaderHeight;
}

void BackupRestoreController::tableViewDidSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath)
{
    tableView.deselectRowAtIndexPath(indexPath, true);
    // One transfer at a time for the application: a second upload of the same name would cancel
    // the first one, which the service may already have stored, and a download would run under a
    // backup.
    if (BackupTransfer::running())
        return;
    auto session = DBSession::sharedSession();
    if (!session)
        return;
    if (!session->isLinked()) {
        DBConnectController::linkFromController(session, *this);
        return;
    }
    if (indexPath.section == kSectionLink) {
        session->unlinkAll();
        ui::AlertView::create(ns::localized("Frånkopplat"), ns::localized("Ditt Dropbox konto är nu frånkopplat."), {}, ns::localized("Ok"))
            ->show();
        refresh();
        return;
    }
    auto cell = tableView.cellForRowAtIndexPath(indexPath);
    if (indexPath.row == kRowBackup) {
        m_backupActivityView->startAnimating();
        if (cell)
            cell->setAccessoryView(m_backupActivityView);
        performBackup();
    } else if (indexPath.row == kRowRestore) {
        m_restoreActivityView->startAnimating();
        if (cell)
            cell->setAccessoryView(m_restoreActivityView);
        showRestoreSelection();
    }
}

void BackupRestoreController::stopActivity(ui::ActivityIndicatorView& indicator)
{
    indicator.stopAnimating();
    // A stopped spinner would hide the row's own disclosure indicator.
    refresh();
}

// The overlay.

void BackupRestoreController::showHUDOverWindow(const char* label, const char* details)
{
    m_HUD->setLabelText(ns::localized(label));
    m_HUD->setDetailsLabelText(details ? std::optional(ns::localized(details)) : std::nullopt);
    // A restore starts while the chooser still covers this screen, whose view is then out of the
    // window: the navigation's view is in it.
    ui::View* onScreen = view().get();
    if (!onScreen->window() && navigationController())
        onScreen = navigationController()->view().get();
    if (auto* window = onScreen->window()) {
        m_HUD->setFrame(window->bounds());
        window->addSubview(m_HUD);
    }
    m_HUD->show(true);
}

void BackupRestoreController::returnHUDToView()
{
    if (!m_HUD || m_HUD->superview() == view().get())
        return;
    m_HUD->setFrame(view()->bounds());
    view()->addSubview(m_HUD);
}

void BackupRestoreController::hudWasHidden()
{
    returnHUDToView();
    if (auto failure = std::exchange(m_downloadFailure, std::nullopt))
        showFailure(*failure);
}

// The client.

std::shared_ptr<DBRestClient> BackupRestoreController::myRestClient()
{
    auto session = DBSession::sharedSession();
    if (!session)
        return nullptr;
    auto users = session->userIds();
    std::optional<std::string> user = users.empty() ? std::nullopt : std::optional<std::string>(users.front());
    // A client is bound to the user linked when it was made; after an unlink and a new link its
    // calls could not be signed. A transfer running on the old one keeps it until it ends.
    if (!m_restClient || m_restClient->userId() != user)
        m_restClient = DBRestClient::initWithSession(session, user);
    return m_restClient;
}

// Backup.

void BackupRestoreController::performBackup()
{
    if (BackupTransfer::running())
        return;
    showHUDOverWindow(kBackupLabel, nullptr);
    (void)BackupTransfer::startBackup(myRestClient(), backupDirectory(), backupFileName(ns::Date::now()),
        std::static_pointer_cast<BackupRestoreController>(sharedFromThis()));
}

void BackupRestoreController::backupTransferUploadBegan() { m_HUD->setDetailsLabelText(ns::localized(kUploadDetails)); }

void BackupRestoreController::backupTransferFailed(const std::optional<ns::Error>& cause) { backupFailed(cause); }

void BackupRestoreController::restClientUploadedFileFromMetadata(DBRestClient&, const std::string&, const std::string&, const DBMetadata&)
{
    m_HUD->setDetailsLabelText(ns::localized("Färdig!"));
    stopActivity(*m_backupActivityView);
    m_HUD->hide(true);
}

void BackupRestoreController::restClientUploadFileFailedWithError(DBRestClient&, const ns::Error&) { backupFailed(); }

void BackupRestoreController::backupFailed(const std::optional<ns::Error>& cause)
{
    stopActivity(*m_backupActivityView);
    showFailure(BackupTransfer::backupFailureMessage(cause));
    m_HUD->hide(true);
}

// Restore.

void BackupRestoreController::showRestoreSelection()
{
    if (BackupTransfer::running())
        return;
    auto client = myRestClient();
    if (!client) {
        stopActivity(*m_restoreActivityView);
        return;
    }
    m_isRestore = true;
    (void)BackupTransfer::startListing(client, "/" + backupDirectory(),
        std::static_pointer_cast<BackupRestoreController>(sharedFromThis()));
}

void BackupRestoreController::restClientLoadedMetadata(DBRestClient&, const DBMetadata& metadata)
{
    if (!m_isRestore)
        return;
    stopActivity(*m_restoreActivityView);
    auto chooser = BackupSelectViewController::create();
    chooser->setDelegate(std::static_pointer_cast<BackupRestoreController>(sharedFromThis()));
    chooser->setBackupList(backupEntries(metadata));
    if (auto* navigation = navigationController())
        navigation->pushViewController(chooser, true);
    m_isRestore = false;
}

void BackupRestoreController::restClientLoadMetadataFailedWithError(DBRestClient&, const ns::Error&)
{
    m_isRestore = false;
    showFailure(ns::replace(ns::localized("Det finns inga säkerhetskopior i DropBox-mappen \"%@\"."), "%@", backupDirectory()));
    stopActivity(*m_restoreActivityView);
}

void BackupRestoreController::backupFromFile(const std::string& remotePath)
{
    if (BackupTransfer::running())
        return;
    m_HUD->setExclusiveTouch(true);
    showHUDOverWindow(kRestoreLabel, nullptr);
    performRestore(remotePath);
}

void BackupRestoreController::performRestore(const std::string& remotePath)
{
    if (BackupTransfer::running())
        return;
    m_HUD->setDetailsLabelText(ns::localized(kDownloadDetails));
    const auto target = CoreDataTools::databaseTemporaryFilePath();
    // The download is one plain file: a log or index left beside that name (by a kill, or an
    // earlier build) belongs to another store, and SQLite would read it into this one.
    CoreDataTools::removeStoreFiles(target);
    if (!BackupTransfer::startDownload(myRestClient(), remotePath, target,
            std::static_pointer_cast<BackupRestoreController>(sharedFromThis()))) {
        // No client (no session): the download failed before it began.
        m_downloadFailure = ns::localized("Det gick inte att hämta säkerhetskopian från DropBox.");
        m_HUD->hide(true);
    }
}

void BackupRestoreController::restClientLoadedFile(DBRestClient&, const std::string&)
{
    m_HUD->setDetailsLabelText(ns::localized("Färdig!"));
    // The application shell swaps the store and builds a new interface before this returns;
    // this screen and its overlay are then no longer part of it.
    auto protector = sharedFromThis();
    ns::NotificationCenter::defaultCenter().post(notification_names::kDatabaseRestore);
    // Without a shell that takes the restore (or after it), the overlay leaves the window.
    if (m_HUD->superview() != view().get())
        m_HUD->hide(false);
}

void BackupRestoreController::restClientLoadFileFailedWithError(DBRestClient&, const ns::Error& error)
{
    // The live store was never touched; the alert comes once the overlay has gone.
    m_downloadFailure = BackupTransfer::downloadFailureMessage(error);
    m_HUD->hide(true);
}
