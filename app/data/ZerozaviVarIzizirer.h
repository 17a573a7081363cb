#pragma once

#include <foundation/Error.h>

#include <foundation/Date.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace cd {
class ManagedObjectContext;
class ManagedObjectModel;
class PersistentStoreCoordinator;
} // namespace cd

// The application object. Here it holds the store stack: the model, the coordinator over
// "Zodozozo.sqlite" and the main context, each made lazily and kept until the stack is closed
// (deactiveCoreDataStack, at quit and for a restore; a trip to the background keeps it); worker
// contexts are made per request off the main thread and not kept. It also holds the state that
// screens of every layer read: the batch flag of the recurring-transaction worker and the
// overview's current period. The application shell derives its delegate from this class
// (ZerozaviVarIzizirerShell, app/shell), so the process has one application object with both
// faces; the data layer itself needs no user interface. One instance lives for the process
// (sharedDelegate).
//
// Design
//  States: closed (nothing made) -> open (model, coordinator with its store or without one when
//  the store could not be added, main context) -> closed (deactiveCoreDataStack).
//  Only the main thread opens the stack (managedObjectContext, activateCoreDataStack); the model
//  may be loaded from any thread (it opens no store). A worker asking for a context gets one on
//  the open coordinator, or, while the stack is closed (during a restore or a migration, or
//  before activation), a context without a store whose fetches and saves fail: a worker never
//  creates or opens the store file. m_mutex guards the three fields, so a worker asking while
//  the main thread builds or tears the stack down waits for it and sees the stack whole.
//  Deactivation closes the store file itself (checkpointing its log), so contexts that callers
//  still hold cannot write into a file that is about to be moved.
class ZerozaviVarIzizirer : public std::enable_shared_from_this<ZerozaviVarIzizirer> {
public:
    // The alert for a store that cannot be opened: title, message and the one button's title.
    // The shell installs the presenter (an alert view); without one the alert is only logged.
    using AlertPresenter = std::function<void(const std::string& title, const std::string& message, const std::string& button)>;

    static constexpr const char* kDamagedStoreMessage
        = "A critical error has occured! The database was damaged or incorrect. Please reinstall the app.";
    // What the user is told when the store cannot be opened, by its cause: a store made by a
    // newer version of Ulvenka, a folder that cannot be written or made (read-only, full, over
    // quota, no permission, an I/O error; the folder named), or a store file that may not be
    // written or read (the file named), each saying the store is left as it is; only a store that
    // is damaged or not a store gets kDamagedStoreMessage with its advice.
    [[nodiscard]] static std::string storeFailureMessage(const ns::Error& error);
    // When `error` (or an error under it) says that the disk is full (no space left, or the
    // user's quota spent): the folder of the file that could not be written. nullopt otherwise.
    [[nodiscard]] static std::optional<std::string> fullDiskFolder(const ns::Error& error);
    // What the user is told when a full disk stopped a backup, a restore or an export: the disk
    // named by `folder`, then `consequence`.
    [[nodiscard]] static std::string fullDiskMessage(const std::string& folder, const std::string& consequence);

    [[nodiscard]] static std::shared_ptr<ZerozaviVarIzizirer> create();
    // The application's delegate, set by the process entry (and by tests); null before.
    [[nodiscard]] static std::shared_ptr<ZerozaviVarIzizirer> sharedDelegate();
    static void setSharedDelegate(std::shared_ptr<ZerozaviVarIzizirer> delegate);

    // The bundle's model "Zodozozo.momd" with the application's entity classes registered.
    [[nodiscard]] static ns::Result<std::shared_ptr<cd::ManagedObjectModel>> loadManagedObjectModel();
    // Makes the model's objects of the application's entity classes (Expense, KxAccount, ...),
    // which DataAccess relies on. For a model loaded some other way, before a store is opened.
    static void registerEntityClasses(cd::ManagedObjectModel& model);

    virtual ~ZerozaviVarIzizirer();

    // YES while a recurring-transaction worker inserts transactions; the overview and the lists
    // do not refresh meanwhile. Any thread.
    [[nodiscard]] bool isPerformingBatchOperation() const { return m_batchOwner.load() != 0; }
    // Claims the flag for one worker in one atomic step: a ticket (never 0) when it was free,
    // nullopt when another worker holds it. Only the holder's ticket clears it again, so a
    // merge or a late worker cannot clear a flag that another worker raised.
    [[nodiscard]] std::optional<unsigned> beginBatchOperation();
    void endBatchOperation(unsigned ticket);

    // The overview's current period (written by the overview, read by the export screen).
    [[nodiscard]] std::optional<ns::Date> startDate() const;
    void setStartDate(std::optional<ns::Date> date);
    [[nodiscard]] std::optional<ns::Date> endDate() const;
    void setEndDate(std::optional<ns::Date> date);

    // Main thread: the main context, opening the stack on first use. Elsewhere: a new worker
    // context (workerManagedObjectContext). Raises "Unable to get reference to PSC when creating
    // main MOC" when the model cannot be loaded.
    [[nodiscard]] std::shared_ptr<cd::ManagedObjectContext> managedObjectContext();
    // Main thread: the main context. Elsewhere: a new context on the open coordinator per call
    // (see the design note for a closed stack).
    [[nodiscard]] std::shared_ptr<cd::ManagedObjectContext> workerManagedObjectContext();
    // The main context when the stack is open, else null; opens nothing.
    [[nodiscard]] std::shared_ptr<cd::ManagedObjectContext> existingManagedObjectContext();
    // The cached model, loaded on first use; null when it cannot be loaded.
    [[nodiscard]] std::shared_ptr<cd::ManagedObjectModel> managedObjectModel();
    // The cached coordinator. On the main thread it is made (and given its store) on first use;
    // elsewhere the open one or null.
    [[nodiscard]] std::shared_ptr<cd::PersistentStoreCoordinator> persistentStoreCoordinator();

    // Saves the main context when it exists and has changes; never opens the stack. A failed
    // save is logged and the changes stay.
    void flushUnsavedChanges();
    // Whether the store file's metadata fits the model; NO for a missing or unreadable file.
    // Opens no store.
    [[nodiscard]] bool isDatabaseCompatible(const std::string& storePath);
    // Releases the main context, closes and releases the coordinator, releases the model; saves
    // nothing.
    void deactiveCoreDataStack();
    // The daily backup check, then the stack (main thread). YES when a main context exists.
    bool activateCoreDataStack();
    // Checks and repairs the store through a data access object on the main context, whose
    // release saves the repairs.
    void runIntegrityCheck();
    // Removes a leftover restore file.
    void cleanUpAfterFailedRestore();

    void setAlertPresenter(AlertPresenter presenter);

    // Checks the design note's invariants (aborts when one is broken): a main context implies a
    // coordinator, which implies the model it was made with; the main context is on that
    // coordinator. Every change of the stack checks them before it lets the lock go.
    void assertInvariants();

protected:
    ZerozaviVarIzizirer() = default;

private:
    // m_mutex held.
    void assertInvariantsLocked() const;
    std::shared_ptr<cd::ManagedObjectModel> modelLocked();
    std::shared_ptr<cd::PersistentStoreCoordinator> coordinatorLocked();
    std::shared_ptr<cd::ManagedObjectContext> newContext(std::shared_ptr<cd::PersistentStoreCoordinator> coordinator) const;
    // `logged`: the failure is in the log already.
    void reportStoreFailure(const ns::Error& error, bool logged);

    std::mutex m_mutex;
    std::shared_ptr<cd::ManagedObjectModel> m_managedObjectModel;
    std::shared_ptr<cd::ManagedObjectContext> m_managedObjectContext;
    std::shared_ptr<cd::PersistentStoreCoordinator> m_persistentStoreCoordinator;
    AlertPresenter m_alertPresenter;
    std::atomic<unsigned> m_batchOwner { 0 };
    std::atomic<unsigned> m_nextBatchTicket { 1 };
    mutable std::mutex m_periodMutex;
    std::optional<ns::Date> m_startDate;
    std::optional<ns::Date> m_endDate;
};
