#include "BackupRestoreController.h"

#include "ConfigurationCell.h"

#include <cloud/DBConnectController.h>
#include <cloud/DBConstants.h>
#include <cloud/DBMetadata.h>
#include <cloud/DBRestClient.h>
#include <cloud/DBSession.h>
#include <coredata/ManagedObjectContext.h>
#include <data/CommonTools.h>
#include <data/CoreDataTools.h>
#include <data/NotificationNames.h>
#include <data/ZerozaviVarIzizirer.h>
#include <foundation/BackgroundTask.h>
#include <foundation/Bundle.h>
#include <foundation/FileManager.h>
#include <foundation/Locale.h>
#include <foundation/RunLoop.h>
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

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>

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

// A full disk is named as such (the copy or the download could not be written there); any other
// failure is the service's.
std::string failureMessage(const std::optional<ns::Error>& cause, const char* serviceMessage, const char* consequence)
{
    if (cause) {
        if (auto folder = ZerozaviVarIzizirer::fullDiskFolder(*cause))
            return ZerozaviVarIzizirer::fullDiskMessage(*folder, ns::localized(consequence));
    }
    return ns::localized(serviceMessage);
}

constexpr const char* kDownloadFailed = "Det gick inte att hämta säkerhetskopian från DropBox.";
constexpr const char* kDownloadFullDisk = "Säkerhetskopian kunde inte hämtas och databasen är orörd; frigör utrymme och försök igen.";

// The cloud client's own code for a download it could not write: the destination's disk.
std::optional<ns::Error> downloadCause(const ns::Error& error)
{
    if (error.domain() != DBErrorDomain || error.code() != DBErrorInsufficientDiskSpace)
        return std::nullopt;
    const auto& destination = error.userInfo()["destinationPath"];
    return ns::FileManager::fileError(ns::FileManager::Operation::Write, destination.isString() ? destination.asString() : std::string(),
        ENOSPC, "Could not write the download");
}

// The temporary copy is written and removed off the main thread (removing a store-sized file
// can wait on the disk for longer than a frame). This lock orders the two, so that a removal
// that runs late never meets the copy of the next backup.
std::mutex& temporaryCopyMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Counts the copies written, under temporaryCopyMutex: a copy's number tells whether the file
// at the name is still that copy. (An inode number cannot: the file system hands a freed one to
// the next file, which may well be the next backup's copy.)
std::uint64_t& copyGeneration()
{
    static std::uint64_t s_generation = 0;
    return s_generation;
}

std::function<void(const std::function<void()>&)>& copyRemovalWrapper()
{
    static std::function<void(const std::function<void()>&)> s_wrapper;
    return s_wrapper;
}

// Removes the uploaded copy in the background, unless a newer copy has taken its name.
void removeUploadedCopy(const std::string& path, std::uint64_t generation)
{
    ns::BackgroundTask::run("BackupCopyRemoval", [path, generation, wrapper = copyRemovalWrapper()] {
        auto removal = [&] {
            std::lock_guard lock(temporaryCopyMutex());
            if (copyGeneration() != generation)
                return;
            CoreDataTools::removeStoreFiles(path);
        };
        if (wrapper)
            wrapper(removal);
        else
            removal();
    });
}

} // namespace

std::shared_ptr<BackupRestoreController> BackupRestoreController::create() { return std::make_shared<BackupRestoreController>(); }

void BackupRestoreController::setCopyRemovalWrapper(std::function<void(const std::function<void()>&)> wrapper)
{
    copyRemovalWrapper() = std::move(wrapper);
}

BackupRestoreController::~BackupRestoreController()
{
    ScreenTable::detach(m_myTableView.get());
    if (m_restClient)
        m_restClient->setDelegate({});
    // An upload cancelled with the screen ends the backup too.
    removeCopy();
    // An overlay still laid over the window must not outlive the screen there.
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
    refresh();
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
    // One click, one transfer: a second click (through the overlay while it fades in, or a key)
    // would start a second upload of the same name, which cancels the first one the service may
    // already have stored, or a download under a running backup.
    if (m_transferRunning)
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

void BackupRestoreController::showHUDOverWindow()
{
    if (auto* window = view()->window()) {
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
    // calls could not be signed.
    if (!m_restClient || m_restClient->userId() != user) {
        if (m_restClient)
            m_restClient->setDelegate({});
        m_restClient = DBRestClient::initWithSession(session, user);
        if (m_restClient)
            m_restClient->setDelegate(std::static_pointer_cast<BackupRestoreController>(sharedFromThis()));
    }
    return m_restClient;
}

// Backup.

void BackupRestoreController::performBackup()
{
    if (m_transferRunning)
        return;
    m_transferRunning = true;
    m_HUD->setLabelText(ns::localized("Skapar säkerhetskopia"));
    m_HUD->setDetailsLabelText(std::nullopt);
    showHUDOverWindow();

    // The snapshot is read from the store file: what the screens hold unsaved goes there first.
    if (auto delegate = ZerozaviVarIzizirer::sharedDelegate()) {
        if (auto context = delegate->existingManagedObjectContext(); context && context->hasChanges()) {
            if (auto saved = context->save(); !saved.ok())
                CommonTools::logError(saved.error());
        }
    }
    auto fileName = backupFileName(ns::Date::now());
    auto store = CoreDataTools::databaseFilePath();
    auto copy = temporaryBackupPath();
    std::weak_ptr<BackupRestoreController> weak = std::static_pointer_cast<BackupRestoreController>(sharedFromThis());
    // Not BackgroundTask::start: the copy is removed even when the screen has gone meanwhile,
    // which an answer dropped with its target would not do.
    ns::BackgroundTask::run("BackupCopy", [weak, store, copy, fileName](const ns::BackgroundTask::Token& token) {
        ns::Status snapshot;
        std::uint64_t generation = 0;
        {
            std::lock_guard lock(temporaryCopyMutex());
            // A copy left by a failed attempt must not be uploaded in place of the current store.
            CoreDataTools::removeStoreFiles(copy);
            snapshot = CoreDataTools::copyStoreSnapshot(store, copy, [&token] { return token.isCancelled(); });
            generation = ++copyGeneration();
            // Stopped (the quit): a stopped copy left nothing, a finished one goes here rather
            // than through a follow-up task that nothing would wait for.
            if (token.isCancelled()) {
                CoreDataTools::removeStoreFiles(copy);
                return;
            }
        }
        ns::performOnMainThread([weak, snapshot = std::move(snapshot), fileName, copy, generation] {
            if (auto self = weak.lock())
                self->uploadSnapshot(snapshot, fileName, copy, generation);
            else
                removeUploadedCopy(copy, generation);
        });
    });
}

void BackupRestoreController::uploadSnapshot(const ns::Status& snapshot, const std::string& fileName, const std::string& copyPath,
    std::uint64_t copyGeneration)
{
    m_uploadingCopyGeneration = copyGeneration;
    auto client = snapshot.ok() ? myRestClient() : nullptr;
    if (!client) {
        if (!snapshot.ok()) {
            CommonTools::logError(snapshot.error());
            backupFailed(snapshot.error());
            return;
        }
        backupFailed();
        return;
    }
    m_HUD->setDetailsLabelText(ns::localized("Laddar upp säkerhetskopia till DropBox.."));
    const auto directory = backupDirectory();
    // Its outcome does not matter: an existing folder is fine, and a real failure fails the upload.
    client->createFolder(directory);
    // No parent revision: an existing backup of the same name is never overwritten.
    client->uploadFile(fileName, "/" + directory + "/", std::nullopt, copyPath);
}

void BackupRestoreController::restClientUploadedFileFromMetadata(DBRestClient&, const std::string&, const std::string&, const DBMetadata&)
{
    m_transferRunning = false;
    m_HUD->setDetailsLabelText(ns::localized("Färdig!"));
    stopActivity(*m_backupActivityView);
    removeCopy();
    m_HUD->hide(true);
}

void BackupRestoreController::removeCopy()
{
    if (!m_uploadingCopyGeneration)
        return;
    removeUploadedCopy(temporaryBackupPath(), m_uploadingCopyGeneration);
    m_uploadingCopyGeneration = 0;
}

void BackupRestoreController::restClientUploadFileFailedWithError(DBRestClient&, const ns::Error& error)
{
    CommonTools::logError(error);
    backupFailed();
}

void BackupRestoreController::backupFailed(const std::optional<ns::Error>& cause)
{
    m_transferRunning = false;
    // A full-size copy of the user's data has no use once the upload has failed; the next
    // backup makes a new one.
    removeCopy();
    stopActivity(*m_backupActivityView);
    showFailure(failureMessage(cause, "Det gick inte att ladda upp säkerhetskopian till DropBox.",
        "Säkerhetskopian kunde inte skapas; frigör utrymme och försök igen."));
    m_HUD->hide(true);
}

// Restore.

void BackupRestoreController::showRestoreSelection()
{
    if (m_transferRunning)
        return;
    auto client = myRestClient();
    if (!client) {
        stopActivity(*m_restoreActivityView);
        return;
    }
    m_transferRunning = true;
    m_isRestore = true;
    client->loadMetadata("/" + backupDirectory());
}

void BackupRestoreController::restClientLoadedMetadata(DBRestClient&, const DBMetadata& metadata)
{
    if (!m_isRestore)
        return;
    m_transferRunning = false;
    stopActivity(*m_restoreActivityView);
    auto chooser = BackupSelectViewController::create();
    chooser->setDelegate(std::static_pointer_cast<BackupRestoreController>(sharedFromThis()));
    chooser->setBackupList(backupEntries(metadata));
    if (auto* navigation = navigationController())
        navigation->pushViewController(chooser, true);
    m_isRestore = false;
}

void BackupRestoreController::restClientLoadMetadataFailedWithError(DBRestClient&, const ns::Error& error)
{
    CommonTools::logError(error);
    m_transferRunning = false;
    m_isRestore = false;
    showFailure(ns::replace(ns::localized("Det finns inga säkerhetskopior i DropBox-mappen \"%@\"."), "%@", backupDirectory()));
    stopActivity(*m_restoreActivityView);
}

void BackupRestoreController::backupFromFile(const std::string& remotePath)
{
    if (m_transferRunning)
        return;
    m_transferRunning = true;
    m_HUD->setLabelText(ns::localized("Återställer från backup"));
    m_HUD->setDetailsLabelText(std::nullopt);
    m_HUD->setExclusiveTouch(true);
    showHUDOverWindow();
    performRestore(remotePath);
}

void BackupRestoreController::performRestore(const std::string& remotePath)
{
    m_HUD->setDetailsLabelText(ns::localized("Hämtar säkerhetskopia från DropBox..."));
    const auto target = CoreDataTools::databaseTemporaryFilePath();
    // The download is one plain file: a log or index left beside that name (by a kill, or an
    // earlier build) belongs to another store, and SQLite would read it into this one.
    CoreDataTools::removeStoreFiles(target);
    auto client = myRestClient();
    if (!client) {
        m_transferRunning = false;
        m_downloadFailure = ns::localized(kDownloadFailed);
        m_HUD->hide(true);
        return;
    }
    client->loadFile(remotePath, target);
}

void BackupRestoreController::restClientLoadedFile(DBRestClient&, const std::string&)
{
    m_transferRunning = false;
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
    CommonTools::logError(error);
    m_transferRunning = false;
    // The live store was never touched; the alert comes once the overlay has gone.
    m_downloadFailure = failureMessage(downloadCause(error), kDownloadFailed, kDownloadFullDisk);
    m_HUD->hide(true);
}
