/*
 * Opens the application's SQLite store on first demand and hands out contexts on it, turning a
 * failure to open into a log entry and a message for the user. Control runs through
 * managedObjectContext, which builds the model, then the coordinator, then adds the store and
 * makes the main context, all under m_mutex. Other threads go through workerManagedObjectContext,
 * which only borrows the coordinator already there. Methods ending in Locked expect m_mutex to be
 * held, while alerts are shown after it is released. The batch flag and the period dates have
 * their own synchronisation and do not wait for the store.
 */
#include <data/ZerozaviVarIzizirer.h>

#include <coredata/ManagedObjectContext.h>
#include <coredata/ManagedObjectModel.h>
#include <coredata/PersistentStoreCoordinator.h>
#include <coredata/StoreError.h>
#include <data/CommonTools.h>
#include <data/CoreDataTools.h>
#include <data/DataAccess.h>
#include <data/Expense.h>
#include <data/ExpenseCategory.h>
#include <data/ExpenseLabel.h>
#include <data/KxAccount.h>
#include <data/RecurringEvent.h>
#include <data/TransactionTotals.h>
#include <foundation/Bundle.h>
#include <foundation/Exception.h>
#include <foundation/FileManager.h>
#include <foundation/Log.h>
#include <foundation/Paths.h>
#include <foundation/StringUtils.h>
#include <foundation/Thread.h>
#include <foundation/Verify.h>

#include <cerrno>
#include <filesystem>
#include <optional>

namespace {

// Guards only the pointer below; the state inside the delegate is protected by the delegate's own
// mutexes.
std::mutex s_sharedMutex;
std::shared_ptr<ZerozaviVarIzizirer> s_sharedDelegate;

template<typename T>
void registerClass(cd::ManagedObjectModel& model)
{
    model.setClassForEntity<T>(T::kEntityName);
}

} // namespace

std::shared_ptr<ZerozaviVarIzizirer> ZerozaviVarIzizirer::create()
{
    // The constructor is protected, so std::make_shared cannot reach it; a static member can call
    // new and hand the object to its first shared_ptr.
    return std::shared_ptr<ZerozaviVarIzizirer>(new ZerozaviVarIzizirer());
}

std::shared_ptr<ZerozaviVarIzizirer> ZerozaviVarIzizirer::sharedDelegate()
{
    // The pointer is copied under the lock, so the caller keeps the delegate alive even if another
    // thread replaces it right afterwards.
    std::lock_guard lock(s_sharedMutex);
    return s_sharedDelegate;
}

void ZerozaviVarIzizirer::setSharedDelegate(std::shared_ptr<ZerozaviVarIzizirer> delegate)
{
    // Declared outside the inner scope so that it outlives the lock. A destructor that called
    // sharedDelegate() while the lock was held would block on s_sharedMutex, which is not
    // recursive.
    std::shared_ptr<ZerozaviVarIzizirer> previous;
    {
        std::lock_guard lock(s_sharedMutex);
        previous = std::exchange(s_sharedDelegate, std::move(delegate));
    }
    // The previous delegate (and its stack) goes here, outside the lock.
}

ns::Result<std::shared_ptr<cd::ManagedObjectModel>> ZerozaviVarIzizirer::loadManagedObjectModel()
{
    auto path = ns::Bundle::mainBundle().pathForResource("Zodozozo", "momd");
    if (!path)
        return ns::Error::make(ns::kCocoaErrorDomain, ns::FileManager::kFileReadNoSuchFileError,
            "The bundle has no model \"Zodozozo.momd\"");
    auto model = cd::ManagedObjectModel::initWithContentsOfURL(*path);
    if (!model.ok())
        return model.error();
    // Registration comes before the model is returned, so no caller of this function sees a model
    // whose entities lack their classes.
    registerEntityClasses(*model.value());
    return model.value();
}

void ZerozaviVarIzizirer::registerEntityClasses(cd::ManagedObjectModel& model)
{
    registerClass<Expense>(model);
    registerClass<ExpenseCategory>(model);
    registerClass<KxAccount>(model);
    registerClass<RecurringEvent>(model);
    registerClass<ExpenseLabel>(model);
}

ZerozaviVarIzizirer::~ZerozaviVarIzizirer() = default;

std::optional<unsigned> ZerozaviVarIzizirer::beginBatchOperation()
{
    // Tickets come from a counter that starts at 1, because 0 in m_batchOwner means that the flag
    // is free. When the unsigned counter wraps, fetch_add returns 0 once and the second fetch
    // takes the next number, 1. A ticket is used up even if the claim below fails.
    unsigned ticket = m_nextBatchTicket.fetch_add(1);
    if (ticket == 0)
        ticket = m_nextBatchTicket.fetch_add(1);
    unsigned expected = 0;
    // Succeeds only if the owner is still 0, so of two workers racing with tickets 5 and 6 one
    // becomes the owner and the other gets nullopt.
    if (!m_batchOwner.compare_exchange_strong(expected, ticket))
        return std::nullopt;
    return ticket;
}

void ZerozaviVarIzizirer::endBatchOperation(unsigned ticket)
{
    // The exchange clears the flag only if the owner equals this ticket. With owner 6, a late call
    // with 5 changes nothing, and neither does a second call with a ticket already ended.
    unsigned expected = ticket;
    (void)m_batchOwner.compare_exchange_strong(expected, 0);
}

std::optional<ns::Date> ZerozaviVarIzizirer::startDate() const
{
    // The period has a mutex of its own, so reading a date does not wait while m_mutex is held for
    // opening the store.
    std::lock_guard lock(m_periodMutex);
    return m_startDate;
}

void ZerozaviVarIzizirer::setStartDate(std::optional<ns::Date> date)
{
    std::lock_guard lock(m_periodMutex);
    m_startDate = date;
}

std::optional<ns::Date> ZerozaviVarIzizirer::endDate() const
{
    std::lock_guard lock(m_periodMutex);
    return m_endDate;
}

void ZerozaviVarIzizirer::setEndDate(std::optional<ns::Date> date)
{
    std::lock_guard lock(m_periodMutex);
    m_endDate = date;
}

std::shared_ptr<cd::ManagedObjectModel> ZerozaviVarIzizirer::modelLocked()
{
    if (!m_managedObjectModel) {
        // A failed load is logged and not remembered: the field stays null, the caller gets null,
        // and the next call tries again.
        auto model = loadManagedObjectModel();
        if (model.ok())
            m_managedObjectModel = model.value();
        else
            CommonTools::logError(model.error());
        assertInvariantsLocked();
    }
    return m_managedObjectModel;
}

std::shared_ptr<cd::PersistentStoreCoordinator> ZerozaviVarIzizirer::coordinatorLocked()
{
    if (m_persistentStoreCoordinator)
        return m_persistentStoreCoordinator;
    auto model = modelLocked();
    if (!model)
        return nullptr;
    // The new coordinator has no store yet; managedObjectContext adds it. The model is fetched
    // first because the coordinator is built on it and must keep that same object.
    m_persistentStoreCoordinator = cd::PersistentStoreCoordinator::create(model);
    assertInvariantsLocked();
    return m_persistentStoreCoordinator;
}

std::shared_ptr<cd::ManagedObjectContext> ZerozaviVarIzizirer::newContext(std::shared_ptr<cd::PersistentStoreCoordinator> coordinator) const
{
    // The main context and the worker contexts are both made here, so they share one merge policy.
    // A null coordinator is passed on as it is and gives a context without a store.
    auto context = cd::ManagedObjectContext::create();
    context->setMergePolicy(cd::MergePolicy::MergeByPropertyStoreTrump);
    context->setPersistentStoreCoordinator(std::move(coordinator));
    return context;
}

std::shared_ptr<cd::ManagedObjectContext> ZerozaviVarIzizirer::managedObjectContext()
{
    // The two context getters forward to each other on opposite thread tests, so a call is
    // forwarded at most once.
    if (!ns::Thread::isMainThread())
        return workerManagedObjectContext();
    // A failure is only noted while m_mutex is held and reported after the block, because
    // reportStoreFailure locks the same mutex.
    std::optional<ns::Error> storeFailure;
    bool logged = false;
    std::shared_ptr<cd::ManagedObjectContext> context;
    {
        std::lock_guard lock(m_mutex);
        if (m_managedObjectContext)
            return m_managedObjectContext;
        // Must be read before coordinatorLocked(), which fills the field. Only a coordinator made
        // during this call gets a store; for an existing one the folder result is a plain success
        // and both branches below are skipped.
        bool fresh = !m_persistentStoreCoordinator;
        auto coordinator = coordinatorLocked();
        if (!coordinator)
            throw ns::Exception("Unable to get reference to PSC when creating main MOC", "PSC not present.");
        // A store folder that could not be made (a home on a read-only mount, or in a folder the
        // user may not write) is the failure to report, not the store missing in it.
        auto folder = fresh ? ns::makeSearchPathDirectory(ns::SearchPathDirectory::Library) : ns::Result<std::string>(std::string());
        if (!folder.ok()) {
            storeFailure = folder.error();
            // The folder layer has logged it, once for the whole run.
            logged = true;
        } else if (fresh) {
            // The options ask the coordinator to migrate a store of an older model by itself, with
            // an inferred mapping. This runs under m_mutex, so workers asking for a context wait
            // until it is finished.
            auto added = coordinator->addPersistentStoreWithType(cd::kSQLiteStoreType, std::nullopt, CoreDataTools::databaseFilePath(),
                { { cd::kMigratePersistentStoresAutomaticallyOption, true }, { cd::kInferMappingModelAutomaticallyOption, true } });
            // The totals are ensured only once the store is attached, and before the lock is
            // released, so no other thread can obtain this coordinator while they are being built.
            // Their failure is logged but does not become a store failure: no alert is shown.
            if (!added.ok()) {
                storeFailure = added.error();
            } else if (auto totals = TransactionTotals::ensure(*coordinator); !totals.ok()) {
                // The sums are then taken from the transactions themselves.
                CommonTools::logError(totals.error());
            }
        }
        // Kept even without a store: the screens then find nothing and saves fail, rather than
        // the application rebuilding a stack that cannot open again.
        m_managedObjectContext = newContext(coordinator);
        assertInvariantsLocked();
        context = m_managedObjectContext;
    }
    if (storeFailure)
        reportStoreFailure(*storeFailure, logged);
    return context;
}

std::shared_ptr<cd::ManagedObjectContext> ZerozaviVarIzizirer::workerManagedObjectContext()
{
    if (ns::Thread::isMainThread())
        return managedObjectContext();
    std::shared_ptr<cd::PersistentStoreCoordinator> coordinator;
    {
        std::lock_guard lock(m_mutex);
        // The copy keeps the coordinator alive after the lock is released. If the stack is closed
        // before the context is made, that context stands on a coordinator whose store has been
        // removed.
        coordinator = m_persistentStoreCoordinator;
        // Without a coordinator the model is still tried, to tell two cases apart: a model that
        // cannot be loaded throws, while a stack that is merely closed leads to the log line and a
        // context without a store.
        if (!coordinator && !modelLocked())
            throw ns::Exception("Unable to get reference to PSC when creating worker MOC", "PSC not present.");
    }
    if (!coordinator)
        ns::log("A worker asked for a store context while the store is closed; its reads and saves will fail");
    return newContext(std::move(coordinator));
}

std::shared_ptr<cd::ManagedObjectContext> ZerozaviVarIzizirer::existingManagedObjectContext()
{
    std::lock_guard lock(m_mutex);
    return m_managedObjectContext;
}

std::shared_ptr<cd::ManagedObjectModel> ZerozaviVarIzizirer::managedObjectModel()
{
    std::lock_guard lock(m_mutex);
    return modelLocked();
}

std::shared_ptr<cd::PersistentStoreCoordinator> ZerozaviVarIzizirer::persistentStoreCoordinator()
{
    // Since this goes through managedObjectContext, a main-thread call can show the store alert,
    // and it throws when the model cannot be loaded. The result may be a coordinator without a
    // store.
    if (ns::Thread::isMainThread()) {
        // Building the coordinator means opening the store: one path for it, through the main
        // context.
        (void)managedObjectContext();
    }
    std::lock_guard lock(m_mutex);
    return m_persistentStoreCoordinator;
}

void ZerozaviVarIzizirer::flushUnsavedChanges()
{
    // Asks for the existing context rather than managedObjectContext(), which would open the stack
    // just to find nothing to save.
    auto context = existingManagedObjectContext();
    if (!context || !context->hasChanges())
        return;
    if (auto saved = context->save(); !saved.ok())
        CommonTools::logError(saved.error());
}

bool ZerozaviVarIzizirer::isDatabaseCompatible(const std::string& storePath)
{
    // The file is examined first, so a missing or unreadable one is answered without loading the
    // model. A model that cannot be loaded also gives false.
    auto metadata = cd::PersistentStoreCoordinator::metadataForPersistentStoreOfType(cd::kSQLiteStoreType, storePath);
    if (!metadata.ok())
        return false;
    auto model = managedObjectModel();
    return model && model->isConfiguration(std::nullopt, metadata.value());
}

void ZerozaviVarIzizirer::deactiveCoreDataStack()
{
    std::shared_ptr<cd::ManagedObjectContext> context;
    std::shared_ptr<cd::PersistentStoreCoordinator> coordinator;
    std::shared_ptr<cd::ManagedObjectModel> model;
    {
        // The fields are emptied together under the lock, so another thread finds either the whole
        // stack or none of it. Moving from a shared_ptr leaves it null, which the invariant check
        // accepts.
        std::lock_guard lock(m_mutex);
        context = std::move(m_managedObjectContext);
        coordinator = std::move(m_persistentStoreCoordinator);
        model = std::move(m_managedObjectModel);
        assertInvariantsLocked();
    }
    // This drops the stack's own reference to the context before its store is removed. Unsaved
    // changes are not written, so a caller that wants them kept calls flushUnsavedChanges() first.
    context.reset();
    // A coordinator whose store could not be added has nothing to close. A failed close is only
    // logged, and the stack counts as closed either way.
    if (coordinator && coordinator->hasPersistentStore()) {
        if (auto closed = coordinator->removePersistentStore(); !closed.ok())
            CommonTools::logError(closed.error());
    }
}

bool ZerozaviVarIzizirer::activateCoreDataStack()
{
    // The backup check comes before the call that opens the store and may migrate it.
    CoreDataTools::performAutobackup();
    // True says that a context exists, not that the store opened: the context is kept after a
    // failed open too. A model that cannot be loaded leaves by exception instead of false.
    return managedObjectContext() != nullptr;
}

void ZerozaviVarIzizirer::runIntegrityCheck()
{
    auto dataAccess = DataAccess::initWithManagedObjectContext(managedObjectContext());
    dataAccess->performIntegrityCheck();
}

void ZerozaviVarIzizirer::cleanUpAfterFailedRestore()
{
    auto restore = CoreDataTools::databaseRestoreFilePath();
    if (ns::FileManager::defaultManager().fileExistsAtPath(restore))
        CoreDataTools::removeStoreFiles(restore);
}

void ZerozaviVarIzizirer::assertInvariants()
{
    // For callers that do not hold m_mutex. Code already holding it must use
    // assertInvariantsLocked(), since locking a std::mutex twice on one thread is not allowed.
    std::lock_guard lock(m_mutex);
    assertInvariantsLocked();
}

void ZerozaviVarIzizirer::assertInvariantsLocked() const
{
    // The checks run downwards from context to coordinator to model, comparing the objects
    // themselves and not their contents. A closed stack passes, as does a model loaded alone by
    // managedObjectModel(), and a coordinator without a store is valid too.
    if (m_managedObjectContext) {
        VERIFY(m_persistentStoreCoordinator, "a context is kept without its coordinator");
        VERIFY(m_managedObjectContext->persistentStoreCoordinator() == m_persistentStoreCoordinator,
            "the context stands on another coordinator");
    }
    if (m_persistentStoreCoordinator) {
        VERIFY(m_managedObjectModel, "a coordinator is kept without its model");
        VERIFY(m_persistentStoreCoordinator->managedObjectModel() == m_managedObjectModel, "the coordinator holds another model");
    }
}

void ZerozaviVarIzizirer::setAlertPresenter(AlertPresenter presenter)
{
    std::lock_guard lock(m_mutex);
    m_alertPresenter = std::move(presenter);
}

std::string ZerozaviVarIzizirer::storeFailureMessage(const ns::Error& error)
{
    // Error codes have a meaning only within their domain, so the switch below is reached for this
    // domain alone.
    if (error.domain() != ns::kCocoaErrorDomain)
        return kDamagedStoreMessage;
    const auto& path = error.userInfo()[ns::Error::kFilePathKey];
    const std::string file = path.isString() ? path.asString() : std::string();
    // Names the folder holding the file: for "/data/app/x.sqlite" the message shows "/data/app".
    // An error without a path leaves the name empty between the quotation marks.
    auto folderNamed = [&](const char* message) {
        return ns::replace(ns::localized(message), "%@", std::filesystem::path(file).parent_path().string());
    };
    // A store file refused by itself, in a folder that may be written (see kFileItselfRefusedKey).
    auto fileNamed = [&](const char* message) { return ns::replace(ns::localized(message), "%@", file); };
    // Decides whether a permission message names the file or its folder; the other cases do not
    // use it.
    const bool fileItself = error.userInfo()[cd::kFileItselfRefusedKey].toBool();
    switch (error.code()) {
    case cd::kMigrationMissingSourceModelCode:
        return ns::localized("Databasen har skapats av en nyare version av Ulvenka och kan inte öppnas av den här versionen. "
                             "Den har lämnats orörd; med den nyare versionen finns alla dina uppgifter kvar.");
    case ns::FileManager::kFileWriteVolumeReadOnlyError:
        return folderNamed("Mappen \"%@\" är skrivskyddad, så Ulvenka kan inte spara där. Databasen har lämnats orörd och "
                           "öppnas som vanligt när mappen går att skriva i igen.");
    case ns::FileManager::kFileWriteOutOfSpaceError:
        return folderNamed("Disken där mappen \"%@\" ligger är full. Databasen har lämnats orörd; frigör utrymme och starta "
                           "Ulvenka igen.");
    // A read refusal that is not about the file itself falls through, and as fileItself is then
    // false it ends in the folder message below.
    case ns::FileManager::kFileReadNoPermissionError:
        if (fileItself)
            return fileNamed("Ulvenka har inte behörighet att läsa databasfilen \"%@\". Den har lämnats orörd och öppnas som "
                             "vanligt när behörigheten är rättad.");
        [[fallthrough]];
    case ns::FileManager::kFileWriteNoPermissionError:
        if (fileItself)
            return fileNamed("Ulvenka har inte behörighet att skriva i databasfilen \"%@\". Den har lämnats orörd och öppnas "
                             "som vanligt när behörigheten är rättad.");
        return folderNamed("Ulvenka har inte behörighet att skriva i mappen \"%@\". Databasen har lämnats orörd och öppnas "
                           "som vanligt när behörigheten är rättad.");
    case ns::FileManager::kFileWriteUnknownError:
    case ns::FileManager::kFileReadUnknownError:
        // Only an error of the file system itself (errno underneath), not any failed write.
        if (error.underlyingError() && error.underlyingError()->domain() == ns::kPOSIXErrorDomain)
            return folderNamed("Mappen \"%@\" kan inte läsas eller skrivas (in- eller utmatningsfel). Databasen har lämnats "
                               "orörd; starta Ulvenka igen när disken fungerar.");
        return kDamagedStoreMessage;
    default:
        return kDamagedStoreMessage;
    }
}

std::optional<std::string> ZerozaviVarIzizirer::fullDiskFolder(const ns::Error& error)
{
    std::optional<std::string> path;
    bool full = false;
    // Walks from the outermost error inwards. The path and the proof of a full disk may come from
    // different levels: an outer error naming "/backup/a.zip" over a POSIX ENOSPC gives "/backup".
    // The first path found wins, so the outermost one is used.
    for (const ns::Error* cause = &error; cause; cause = cause->underlyingError().get()) {
        if (const auto& named = cause->userInfo()[ns::Error::kFilePathKey]; named.isString() && !path)
            path = named.asString();
        if (cause->domain() == ns::kCocoaErrorDomain && cause->code() == ns::FileManager::kFileWriteOutOfSpaceError)
            full = true;
        // EDQUOT is a spent user quota, which is treated like a disk without space.
        if (cause->domain() == ns::kPOSIXErrorDomain && (cause->code() == ENOSPC || cause->code() == EDQUOT))
            full = true;
    }
    if (!full)
        return std::nullopt;
    // A full disk with no path in the chain gives an empty string, not nullopt, so callers must
    // test whether there is a value and not whether the text is empty.
    return path ? std::filesystem::path(*path).parent_path().string() : std::string();
}

std::string ZerozaviVarIzizirer::fullDiskMessage(const std::string& folder, const std::string& consequence)
{
    // The folder is put in before `consequence` is appended, so a "%@" in that text is left alone.
    // The caller supplies it already localized, as a complete sentence.
    return ns::replace(ns::localized("Disken där mappen \"%@\" ligger är full."), "%@", folder) + " " + consequence;
}

void ZerozaviVarIzizirer::reportStoreFailure(const ns::Error& error, bool logged)
{
    if (!logged)
        CommonTools::logError(error);
    // The presenter is copied under the lock and called after it, so an alert that calls back into
    // this object can take m_mutex. The caller must not hold m_mutex either.
    AlertPresenter presenter;
    {
        std::lock_guard lock(m_mutex);
        presenter = m_alertPresenter;
    }
    if (presenter)
        presenter(ns::localized("Fel"), storeFailureMessage(error), "OK");
}
