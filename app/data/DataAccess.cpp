/*
 * Binds an object to one managed object context and uses it to save, resolve object URIs, delete
 * in bulk, seed a new store and repair it. An operation opens a change scope, makes its changes
 * and commits; leaving the scope without the commit discards them. A worker's save travels through
 * observeSaves and mergeChanges into a process-wide queue under a mutex, which mergePendingSaves
 * empties on the main thread. Long deletions ask between steps whether their task was cancelled
 * and note it in m_stopped. The integrity check has to find or create the primary account before
 * it can assign it to rows without one.
 */
#include <data/DataAccess.h>

#include "DataAccessSupport.h"

#include <coredata/FetchRequest.h>
#include <coredata/PersistentStoreCoordinator.h>
#include <coredata/RowsDeletion.h>
#include <coredata/SaveChanges.h>
#include <data/CommonTools.h>
#include <data/Expense.h>
#include <data/ExpenseCategory.h>
#include <data/KxAccount.h>
#include <data/NotificationNames.h>
#include <data/RecurringEvent.h>
#include <data/TransactionTotals.h>
#include <data/ZerozaviVarIzizirer.h>
#include <foundation/BackgroundTask.h>
#include <foundation/Bundle.h>
#include <foundation/Exception.h>
#include <foundation/Log.h>
#include <foundation/RunLoop.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <deque>

namespace {

// The workers' saves handed to the main thread and not merged yet, oldest first.
std::mutex& pendingSavesMutex()
{
    // A function-local static is built on first use and its initialisation is thread-safe, so the
    // first worker to save needs no set-up call.
    static std::mutex mutex;
    return mutex;
}

// The returned reference carries no lock: hold pendingSavesMutex for as long as the queue is read
// or changed.
std::deque<cd::SaveChanges>& pendingSaves()
{
    static std::deque<cd::SaveChanges> saves;
    return saves;
}

struct DefaultCategory {
    const char* title;
    CategoryType categoryType;
    const char* icon;
    std::vector<const char*> subCategories;
};

// The category tree of a new store; titles are localisation keys.
const std::array<DefaultCategory, 7>& defaultTree()
{
    // A row's position becomes its display order in setupCategories: "Bostad" gets 0 and "Övriga
    // utgifter" 6. Keep the array size equal to the number of rows, as a row left out would be
    // filled with null pointers that localizedTitle cannot take. The transfer category is not part
    // of the tree; createTransferCategory makes it.
    static const std::array<DefaultCategory, 7> tree { {
        { "Bostad", CategoryType::Expense, "home", { "Hyra", "Bolån", "El", "Hemförsäkring" } },
        { "Fordon", CategoryType::Expense, "car",
            { "Lån", "Skatt", "Besiktning", "Service", "Reparation", "Bensin", "Försäkring", "Parkering" } },
        { "Hushåll", CategoryType::Expense, "shopping_cart", { "Livsmedel", "Hygien", "Förbrukningsvaror" } },
        { "Inkomster", CategoryType::Income, "money_bag", { "Lön" } },
        { "Kommunikation", CategoryType::Expense, "phone", { "Fast telefoni", "Mobiltelefoni", "Internet", "TV-avgift", "Tidningar" } },
        { "Nöjen", CategoryType::Expense, "theater_masks", { "Krogen", "Fika", "Utemat", "Bio", "Hobby", "Semester" } },
        { "Övriga utgifter", CategoryType::Expense, "tag",
            { "Busskort", "Kläder och skor", "Barnomsorg", "Fackavgift", "A-kassaavgift", "Sjukvård", "Övriga försäkringar" } },
    } };
    return tree;
}

std::string localizedTitle(std::string_view key) { return ns::Bundle::mainBundle().localizedString(key, ""); }

} // namespace

using data_access_detail::fetchTyped;
using data_access_detail::insert;

// --- The object ---

DataAccess::DataAccess(Private, std::shared_ptr<cd::ManagedObjectContext> context, bool clean)
    : m_managedObjectContext(std::move(context))
    , m_isClean(clean)
{ }

// Like the other factories it returns an object owned by a shared_ptr, which observeSaves relies
// on: weak_from_this on an object without such an owner gives an empty reference, and the observer
// would then do nothing.
std::shared_ptr<DataAccess> DataAccess::init() { return std::make_shared<DataAccess>(Private {}, getManagedObjectContext(true), false); }

// The flag outlives a later setManagedObjectContext, so even with a context bound the release
// saves nothing and pending changes need an explicit save.
std::shared_ptr<DataAccess> DataAccess::initClean() { return std::make_shared<DataAccess>(Private {}, nullptr, true); }

std::shared_ptr<DataAccess> DataAccess::initWithManagedObjectContext(std::shared_ptr<cd::ManagedObjectContext> context)
{
    return std::make_shared<DataAccess>(Private {}, std::move(context), false);
}

std::shared_ptr<DataAccess> DataAccess::initWithWorkerManagedObjectContext()
{
    return std::make_shared<DataAccess>(Private {}, getManagedObjectContext(false), false);
}

DataAccess::~DataAccess()
{
    if (m_isClean)
        return;
    // An exception that leaves a destructor ends the program, so one raised by the save is logged
    // here instead.
    try {
        flushUnsavedChanges();
    } catch (const std::exception& exception) {
        ns::log("DataAccess: the final save raised: %s", exception.what());
    }
}

std::shared_ptr<cd::ManagedObjectContext> DataAccess::getManagedObjectContext(bool mainContext)
{
    auto delegate = ZerozaviVarIzizirer::sharedDelegate();
    if (!delegate)
        return nullptr;
    return mainContext ? delegate->managedObjectContext() : delegate->workerManagedObjectContext();
}

bool DataAccess::saveLogged()
{
    if (!m_managedObjectContext)
        return true;
    if (auto saved = m_managedObjectContext->save(); !saved.ok()) {
        CommonTools::logError(saved.error());
        return false;
    }
    return true;
}

std::optional<cd::ChangeScope> DataAccess::beginOperation(bool commits)
{
    if (!commits || !m_managedObjectContext)
        return std::nullopt;
    // Built directly inside the returned optional, so the scope is not moved or copied on its way
    // to the caller.
    return std::optional<cd::ChangeScope>(std::in_place, m_managedObjectContext);
}

bool DataAccess::commit(cd::ChangeScope& operation) { return commitReporting(operation).ok(); }

ns::Status DataAccess::commitReporting(cd::ChangeScope& operation)
{
    // The failure is logged here for both forms of commit, so a caller that gets the status back
    // need not log it again.
    auto saved = operation.save();
    if (!saved.ok())
        CommonTools::logError(saved.error());
    return saved;
}

ns::Status DataAccess::updateOutcome(const std::shared_ptr<cd::ManagedObject>& object, ns::Status saved)
{
    // A save whose row was deleted meanwhile stores nothing of it and marks it gone; one that
    // wrote a reference to it (a schedule's new transactions) is refused by the store.
    if (object->isDeleted())
        return goneError(object);
    if (saved.ok() || !m_managedObjectContext)
        return saved;
    // The save failed for some reason, so the store is asked whether the row is still there, by
    // counting the rows with this object's ID.
    cd::FetchRequest request(object->entity().name());
    request.setPredicate(cd::Predicate::format("SELF == %@", { cd::Predicate::Argument(object->objectID()) }));
    auto stored = m_managedObjectContext->countForFetchRequest(request);
    // Only a count that succeeded and found 0 rows turns the error into "gone". If the count
    // itself fails, or the row exists, the caller gets the save's own error.
    return stored.ok() && stored.value() == 0 ? ns::Status(goneError(object)) : saved;
}

ns::Error DataAccess::goneError(const std::shared_ptr<cd::ManagedObject>& object)
{
    return ns::Error::make(kErrorDomain, kObjectGoneCode, "The " + object->entity().name() + " to update no longer exists");
}

bool DataAccess::isObjectGone(const ns::Status& status)
{
    // The domain is compared as well as the code, because the same number may mean something else
    // in another domain.
    return !status.ok() && status.error().domain() == kErrorDomain && status.error().code() == kObjectGoneCode;
}

std::mutex& DataAccess::recurringRuleLock()
{
    // One lock for the whole process, not one per schedule, so edits of two different schedules
    // also wait for each other. A std::mutex is not recursive: a thread that holds it must not
    // call code that locks it again.
    static std::mutex lock;
    return lock;
}

void DataAccess::flushUnsavedChanges()
{
    // Released inside an operation on its context, it leaves the changes to that operation, which
    // saves them whole or throws them away.
    if (m_managedObjectContext && m_managedObjectContext->hasChanges() && !m_managedObjectContext->hasOpenChangeScope())
        saveLogged();
}

// --- Object references ---

std::optional<std::string> DataAccess::getObjectURI(const std::shared_ptr<cd::ManagedObject>& object)
{
    if (!object)
        return std::nullopt;
    return object->objectID().URIRepresentation();
}

std::shared_ptr<cd::ManagedObject> DataAccess::getObjectByObjectURI(std::string_view uri) const
{
    if (!m_managedObjectContext || !m_managedObjectContext->persistentStoreCoordinator())
        return nullptr;
    // Resolved in two steps: the coordinator turns the URI into an object ID, then the bound
    // context looks the object up by that ID.
    auto id = m_managedObjectContext->persistentStoreCoordinator()->managedObjectIDForURIRepresentation(uri);
    return id ? getObjectByObjectID(*id) : nullptr;
}

std::shared_ptr<cd::ManagedObject> DataAccess::getObjectByObjectID(const cd::ObjectID& objectID) const
{
    if (!m_managedObjectContext)
        return nullptr;
    auto object = m_managedObjectContext->existingObjectWithID(objectID);
    // An object whose deletion is still pending in this context counts as missing, just like one
    // already gone from the store.
    if (!object.ok() || !object.value() || object.value()->isDeleted())
        return nullptr;
    return object.value();
}

std::vector<std::string> DataAccess::objectsToURI(const std::vector<std::shared_ptr<cd::ManagedObject>>& objects)
{
    // Null objects are skipped, so the result can be shorter than the input and its positions need
    // not match.
    std::vector<std::string> uris;
    for (const auto& object : objects) {
        if (auto uri = getObjectURI(object))
            uris.push_back(std::move(*uri));
    }
    return uris;
}

std::vector<std::shared_ptr<cd::ManagedObject>> DataAccess::URISToObjects(const std::vector<std::string>& uris) const
{
    // Positions shift when something does not resolve: of three URIs whose second names a deleted
    // object, the third ends up at index 1.
    std::vector<std::shared_ptr<cd::ManagedObject>> objects;
    for (const auto& uri : uris) {
        if (auto object = getObjectByObjectURI(uri))
            objects.push_back(std::move(object));
    }
    return objects;
}

// --- Background save hand-over ---

ns::NotificationCenter::Token DataAccess::observeSaves()
{
    // The callback holds this object weakly: the token's owner keeps it alive while it observes.
    std::weak_ptr<DataAccess> weakThis = weak_from_this();
    // The observer is tied to the context bound at this moment; binding another one later does not
    // move it.
    return ns::NotificationCenter::defaultCenter().addObserver(cd::ManagedObjectContext::kDidSaveNotification, m_managedObjectContext.get(),
        [weakThis](const ns::Notification& notification) {
            // The lock fails once the last owner has let go, so the save made by the destructor is
            // not handed over. Work that the main context must see has to be saved before the
            // object is released.
            if (auto self = weakThis.lock())
                self->mergeChanges(notification);
        });
}

void DataAccess::mergeChanges(const ns::Notification& notification)
{
    // The pointer form of any_cast gives null for another payload type instead of throwing, and
    // such a notification is ignored.
    const auto* changes = std::any_cast<cd::SaveChanges>(&notification.payload);
    if (!changes)
        return;
    {
        std::lock_guard lock(pendingSavesMutex());
        pendingSaves().push_back(*changes);
    }
    // Posted after the save is queued, so the task cannot run before its entry is there. One task
    // is posted per save, but the first to run takes everything waiting: with three saves queued
    // it merges all three, and the other two tasks find the queue empty.
    ns::performOnMainThread([] { mergePendingSaves(); });
}

void DataAccess::mergePendingSaves()
{
    // Not into an operation that is open: the saves wait for the task that was posted with them.
    if (auto delegate = ZerozaviVarIzizirer::sharedDelegate()) {
        if (auto main = delegate->existingManagedObjectContext(); main && main->hasOpenChangeScope())
            return;
    }
    // The queue is read afresh on each pass, so a save that a worker adds during a merge is picked
    // up too.
    for (;;) {
        std::optional<cd::SaveChanges> next;
        {
            // Held only while one save is taken out, not during the merge: workers can go on
            // queueing, and code that the merge sets off may come back to the queue without a
            // deadlock.
            std::lock_guard lock(pendingSavesMutex());
            if (pendingSaves().empty())
                return;
            // The save leaves the queue before it is merged, so a merge that raises is logged and
            // not tried again.
            next = std::move(pendingSaves().front());
            pendingSaves().pop_front();
        }
        mergeToMainContext(*next);
    }
}

void DataAccess::mergeToMainContext(const cd::SaveChanges& changes)
{
    // Merged only into a main context that exists: a save that arrives while the stack is
    // closed (a restore, a migration) must not open it.
    if (auto delegate = ZerozaviVarIzizirer::sharedDelegate()) {
        if (auto main = delegate->existingManagedObjectContext()) {
            // Caught here so that one failing merge does not keep mergePendingSaves from going on
            // to the saves behind it.
            try {
                main->mergeChangesFromContextDidSaveNotification(changes);
            } catch (const std::exception& exception) {
                ns::log("DataAccess: merging a background save raised: %s", exception.what());
            }
        }
    }
    ns::NotificationCenter::defaultCenter().post(notification_names::kRefreshOverview);
}

bool DataAccess::clearAllTransactions()
{
    // Kept in a named variable so that it lives until the return; a token dropped at once would
    // end the observing before the deletion runs.
    auto observation = observeSaves();
    if (!m_managedObjectContext || stopRequested())
        return false;
    // Set-wise in the store, in one transaction: read as objects and deleted row by row, a
    // million transactions took most of a minute, the memory grew with them, and a quit waited
    // for the save. The totals are emptied with the rows (their trigger would write a row per
    // width for each one); the label joins go with them; every rule goes, with its state.
    cd::RowsDeletion deletion;
    deletion.entities = { Expense::kEntityName, RecurringEvent::kEntityName };
    TransactionTotals::prepareDeletionOfEveryTransaction(deletion);
    deletion.shouldStop = [this] {
        reportStep();
        return stopRequested();
    };
    auto deleted = m_managedObjectContext->deleteEveryObject(deletion);
    if (!deleted.ok()) {
        // A stop also comes back as a failed deletion. The shouldStop callback has then set
        // m_stopped through stopRequested, and a cancelled task is not logged as an error.
        if (!m_stopped)
            CommonTools::logError(deleted.error());
        return false;
    }
    return true;
}

void DataAccess::deleteAllTransactions() { deleteObjects(Expense::kEntityName); }

void DataAccess::deleteAllRecurringEvents() { deleteObjects(RecurringEvent::kEntityName); }

void DataAccess::deleteObjects(const std::string& entityName)
{
    if (!m_managedObjectContext || stopRequested())
        return;
    // Opened outside the try block, so the scope is still unsaved when an exception is caught and
    // the deletions made so far are discarded.
    cd::ChangeScope operation(m_managedObjectContext);
    try {
        cd::FetchRequest request(entityName);
        // Deleting needs only the identity of each object, so the fetch does not load the values.
        request.setIncludesPropertyValues(false);
        auto objects = m_managedObjectContext->executeFetchRequest(request);
        if (objects.ok()) {
            std::size_t done = 0;
            for (const auto& object : objects.value()) {
                // Left unsaved, the operation throws its deletions away.
                if (stopAfterBatch(done))
                    return;
                m_managedObjectContext->deleteObject(object);
            }
        } else {
            CommonTools::logError(objects.error());
        }
        // The loop asks only after full batches, so this covers the rest. With 600 objects it asks
        // at 256 and 512, and a cancellation during the last 88 is noticed here, before the
        // commit.
        if (stopRequested())
            return;
        (void)commit(operation);
        m_managedObjectContext->processPendingChanges();
    } catch (const ns::Exception& exception) {
        ns::log("DataAccess: deleting every %s raised: %s", entityName.c_str(), exception.what());
    }
}

bool DataAccess::stopRequested()
{
    if (!ns::BackgroundTask::currentTaskCancelled())
        return false;
    // Stays set after the return, so the code around a deletion can still tell that it was cut
    // short.
    m_stopped = true;
    return true;
}

bool DataAccess::stopAfterBatch(std::size_t& done)
{
    // Counts before it tests, so calls 1 to 255 return at once and call 256 reports and asks.
    // deleteObjects calls it before each deletion, so a stop there comes with 255 objects of that
    // batch deleted.
    if (++done % kDeletionBatch != 0)
        return false;
    reportStep();
    return stopRequested();
}

namespace {

// What reportStep calls; null but in a test.
std::atomic<void (*)()> s_stepObserver { nullptr };

} // namespace

// The release store pairs with the acquire load in reportStep: whatever the test wrote before
// setting the observer is visible to the working thread that calls it. Null removes the observer.
void DataAccess::setStepObserver(void (*observer)()) { s_stepObserver.store(observer, std::memory_order_release); }

void DataAccess::reportStep()
{
    // Loaded once into a local, so the pointer tested is the pointer called even when it is
    // cleared in between.
    if (auto* observer = s_stepObserver.load(std::memory_order_acquire))
        observer();
}

// --- Seeding and integrity ---

void DataAccess::createDefaultAccount() { (void)addAccount(localizedTitle("Konto"), 0, 0, CommonTools::getCurrencyCode(), true); }

// Does not look for an existing one: each successful call adds a row, so callers check
// getTransferCategory first.
void DataAccess::createTransferCategory()
{
    if (!m_managedObjectContext)
        return;
    cd::ChangeScope operation(m_managedObjectContext);
    try {
        auto category = insert<ExpenseCategory>(*m_managedObjectContext);
        category->setCategoryType(CategoryType::Transfer);
        category->setTitle(std::string());
        category->setDisplayOrder(0);
        (void)commit(operation);
    } catch (const ns::Exception& exception) {
        ns::log("DataAccess: creating the transfer category raised: %s", exception.what());
    }
}

// Null stands for a failed fetch as well as for a store without the category; an ns::Exception is
// logged and gives null too.
std::shared_ptr<ExpenseCategory> DataAccess::getTransferCategory()
{
    try {
        cd::FetchRequest request(ExpenseCategory::kEntityName);
        request.setPredicate(cd::Predicate::predicateWithFormat("categoryType == %d", storedValue(CategoryType::Transfer)));
        auto categories = fetchTyped<ExpenseCategory>(m_managedObjectContext.get(), request);
        if (!categories || categories->empty())
            return nullptr;
        return categories->back();
    } catch (const ns::Exception& exception) {
        ns::log("DataAccess: looking up the transfer category raised: %s", exception.what());
        return nullptr;
    }
}

std::shared_ptr<ExpenseCategory> DataAccess::transferCategory()
{
    if (auto category = getTransferCategory())
        return category;
    createTransferCategory();
    // Looked up again because the creation returns nothing. When its save failed the row was
    // discarded, so callers still have to allow for null.
    return getTransferCategory();
}

// Inserts the whole tree without checking what is stored, so it is for a store that has no
// categories yet.
void DataAccess::setupCategories()
{
    if (!m_managedObjectContext)
        return;
    // One scope around all the rows, as createCategory does not save: either the complete tree is
    // stored or none of it.
    cd::ChangeScope operation(m_managedObjectContext);
    for (std::size_t order = 0; order < defaultTree().size(); ++order) {
        const auto& row = defaultTree()[order];
        std::vector<std::string> subTitles;
        for (const char* key : row.subCategories)
            subTitles.push_back(localizedTitle(key));
        // Sub-categories are numbered from 0 under each parent: "Fordon" gets order 1 and its
        // eight entries 0 to 7, "Parkering" being the last.
        createCategory(localizedTitle(row.title), subTitles, row.categoryType, row.icon, static_cast<int>(order));
    }
    (void)commit(operation);
}

// Leaves its rows unsaved in the context; the caller has to save them or have a scope open. The
// titles are stored as given, so they must be localised already.
void DataAccess::createCategory(const std::string& title, const std::vector<std::string>& subCategories, CategoryType categoryType,
    const std::string& icon, int displayOrder)
{
    if (!m_managedObjectContext)
        return;
    auto parent = insert<ExpenseCategory>(*m_managedObjectContext);
    parent->setTitle(title);
    parent->setCategoryType(categoryType);
    parent->setDisplayOrder(displayOrder);
    parent->setIconName(icon);
    int position = 0;
    for (const auto& subTitle : subCategories) {
        auto sub = insert<ExpenseCategory>(*m_managedObjectContext);
        sub->setTitle(subTitle);
        // Sub-categories take their parent's type, so a parent and its children fall under the
        // same kind of transaction.
        sub->setCategoryType(categoryType);
        sub->setParentCategory(parent);
        sub->setDisplayOrder(position++);
    }
}

void DataAccess::performIntegrityCheck()
{
    auto primary = getPrimaryAccount();
    if (!primary) {
        createDefaultAccount();
        // Read again because the creation does not return the account. It is still null when the
        // account could not be saved, and the account repairs below are then skipped.
        primary = getPrimaryAccount();
    }
    setSelectedAccounts(primary ? std::optional(std::vector { primary }) : std::nullopt);
    if (primary) {
        if (auto transactions = getAllTransactions()) {
            for (const auto& transaction : *transactions) {
                // An account on either side is enough; only a transaction with neither is given
                // the primary account, as its source.
                if (!transaction->fromAccount() && !transaction->toAccount())
                    transaction->setFromAccount(primary);
            }
        }
        if (auto events = getRecurringEvents()) {
            for (const auto& event : *events) {
                if (!event->fromAccount() && !event->toAccount())
                    event->setFromAccount(primary);
            }
        }
    }
    // The account repairs above are still pending here. A save made by this step or the next one
    // writes them as well; without one they wait for the caller.
    if (!getTransferCategory())
        createTransferCategory();
    checkAndCorrectCategoryDisplayOrder();
}

void DataAccess::checkAndCorrectCategoryDisplayOrder()
{
    // The transfer category is left out because it has order 0 itself and would take a place in
    // the numbering of the others.
    auto parents = getParentCategories(false);
    if (!parents)
        return;
    bool changed = checkAndCorrectCategories(*parents);
    for (const auto& parent : *parents) {
        // A copy, so sorting it does not touch the relationship; only the display orders written
        // afterwards change what is stored.
        auto subCategories = parent->subCategories();
        // Display order ascending, then title ascending; a missing order sorts first.
        std::stable_sort(subCategories.begin(), subCategories.end(), [](const auto& a, const auto& b) {
            auto orderA = a->displayOrder(), orderB = b->displayOrder();
            if (orderA != orderB)
                return orderA < orderB;
            return a->title().value_or("") < b->title().value_or("");
        });
        // Each parent's list is numbered on its own from 0. Only a renumbering counts as a change,
        // so a type filled in without one does not cause the save below.
        if (checkAndCorrectCategories(subCategories))
            changed = true;
    }
    // A repair, not an operation of the user's: a failed save leaves it pending, to be tried
    // again by the next save.
    if (changed && m_managedObjectContext) {
        if (auto saved = m_managedObjectContext->save(); !saved.ok())
            CommonTools::logError(saved.error());
    }
}

bool DataAccess::checkAndCorrectCategories(const std::vector<std::shared_ptr<ExpenseCategory>>& categories)
{
    bool broken = false;
    int expected = 0;
    for (const auto& category : categories) {
        // After the first wrong order the comparing stops, but the loop runs on so that every
        // category gets its type checked.
        if (!broken) {
            // Expected starts at 0, so the -1 for a missing order can never match. With orders 0,
            // 1, 3 the third category should have 2, and the list counts as broken.
            if (category->displayOrder().value_or(-1) != expected)
                broken = true;
            ++expected;
        }
        if (!category->categoryType())
            category->setCategoryType(CategoryType::Expense);
    }
    if (!broken)
        return false;
    // Numbers the list in the order it was given, so the caller must sort it first. Orders 0, 1, 3
    // become 0, 1, 2, and only the third is written, as updateCategoryDisplayOrder skips equal
    // values. The false leaves the saving to the caller, once for all lists.
    int position = 0;
    for (const auto& category : categories)
        updateCategoryDisplayOrder(category, position++, false);
    return true;
}
