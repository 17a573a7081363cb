#pragma once

#include <coredata/ManagedObject.h>
#include <coredata/ManagedObjectContext.h>
#include <foundation/NotificationCenter.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class Expense;
class ExpenseCategory;
class KxAccount;
class RecurringEvent;

namespace cd {
struct SaveChanges;
}

// The gateway through which screens and background jobs read and write the store. No shared
// instance: each use makes one (a static init... factory), binds it to one context, calls a few
// methods and lets it go; the last release saves what it left unsaved (except for an object made
// by initClean). Used only on the thread of its bound context. Managed objects never leave that
// thread: object URI strings (and object IDs) cross threads instead.
//
// This file holds the object itself (binding, save on release, object URIs, the hand-over of a
// background save to the main context, the reset of all transactions), the seeding of a new store
// and the integrity check, and the account, category, transaction and recurring-transaction
// queries those need.
class DataAccess : public std::enable_shared_from_this<DataAccess> {
    struct Private { };

public:
    // Bound to the application delegate's managedObjectContext (the main context on the main
    // thread, a new worker context elsewhere).
    [[nodiscard]] static std::shared_ptr<DataAccess> init();
    // Bound to nothing until setManagedObjectContext; never saves on release.
    [[nodiscard]] static std::shared_ptr<DataAccess> initClean();
    [[nodiscard]] static std::shared_ptr<DataAccess> initWithManagedObjectContext(std::shared_ptr<cd::ManagedObjectContext> context);
    // Bound to the delegate's workerManagedObjectContext (the same as init; states the intent).
    [[nodiscard]] static std::shared_ptr<DataAccess> initWithWorkerManagedObjectContext();

    DataAccess(Private, std::shared_ptr<cd::ManagedObjectContext> context, bool clean);
    // Saves the bound context's unsaved changes (unless made by initClean). Never throws.
    ~DataAccess();
    DataAccess(const DataAccess&) = delete;
    DataAccess& operator=(const DataAccess&) = delete;

    // YES: the delegate's managedObjectContext; NO: its workerManagedObjectContext. Null when
    // there is no application delegate.
    [[nodiscard]] static std::shared_ptr<cd::ManagedObjectContext> getManagedObjectContext(bool mainContext);

    [[nodiscard]] const std::shared_ptr<cd::ManagedObjectContext>& managedObjectContext() const { return m_managedObjectContext; }
    void setManagedObjectContext(std::shared_ptr<cd::ManagedObjectContext> context) { m_managedObjectContext = std::move(context); }

    // Saves the bound context when there is one and it has changes; a failed save is logged and
    // its changes stay in the context.
    void flushUnsavedChanges();

    // --- Object references ---

    // "x-coredata://<store>/<Entity>/p<n>"; nullopt for null.
    [[nodiscard]] static std::optional<std::string> getObjectURI(const std::shared_ptr<cd::ManagedObject>& object);
    // The object the URI names, in the bound context; null when it names nothing (deleted,
    // another store's, malformed).
    [[nodiscard]] std::shared_ptr<cd::ManagedObject> getObjectByObjectURI(std::string_view uri) const;
    [[nodiscard]] static std::vector<std::string> objectsToURI(const std::vector<std::shared_ptr<cd::ManagedObject>>& objects);
    // The objects that resolve, in order; the others are left out.
    [[nodiscard]] std::vector<std::shared_ptr<cd::ManagedObject>> URISToObjects(const std::vector<std::string>& uris) const;

    // --- Background save hand-over ---

    // While the returned token lives, every save of the bound context is handed to the main
    // thread (mergeChanges). Saves of other contexts are not.
    [[nodiscard]] ns::NotificationCenter::Token observeSaves();
    // Hands a did-save notification to the main thread without waiting. Only the change set
    // travels: this object is released on its own thread, as its context requires.
    void mergeChanges(const ns::Notification& notification);
    // Main thread: merges the saved changes into the main context when the stack is open, then
    // posts "refreshoverview" in any case.
    static void mergeToMainContext(const cd::SaveChanges& changes);

    // Deletes every transaction and every recurring transaction (two saves, each merged into the
    // main context); accounts and categories stay.
    void clearAllTransactions();
    void deleteAllTransactions();
    void deleteAllRecurringEvents();
    // Deletes every object of the entity and saves.
    void deleteObjects(const std::string& entityName);

    // --- Seeding and integrity ---

    void createDefaultAccount();
    void createTransferCategory();
    [[nodiscard]] std::shared_ptr<ExpenseCategory> getTransferCategory();
    // The transfer category, made first when there is none.
    [[nodiscard]] std::shared_ptr<ExpenseCategory> transferCategory();
    void setupCategories();
    void createCategory(const std::string& title, const std::vector<std::string>& subCategories, int categoryType,
        const std::string& icon, int displayOrder);
    // Every transaction and recurring transaction gets an account, the account filter becomes
    // the primary account, the transfer category exists, the display orders run 0...n-1. Repairs
    // other than those of the called methods are left unsaved for the caller.
    void performIntegrityCheck();
    void checkAndCorrectCategoryDisplayOrder();
    // YES when the list was renumbered 0...n-1 in its order; a missing type becomes 0 either way.
    bool checkAndCorrectCategories(const std::vector<std::shared_ptr<ExpenseCategory>>& categories);

    // --- Accounts ---

    // Inserts an account after every existing one and saves. `displayOrder` and `currencyCode`
    // do not influence the new account.
    void addAccount(const std::string& title, int displayOrder, double initialBalance, const std::optional<std::string>& currencyCode,
        bool primary);
    // Every account by display order; nullopt when the fetch fails.
    [[nodiscard]] std::optional<std::vector<std::shared_ptr<KxAccount>>> getAccounts();
    // The account with the lowest display order.
    [[nodiscard]] std::shared_ptr<KxAccount> getPrimaryAccount();
    // Stores the accounts' object URI strings under "selectedAccounts"; nullopt selects the
    // primary account (creating the default account when there is none).
    void setSelectedAccounts(const std::optional<std::vector<std::shared_ptr<KxAccount>>>& accounts);
    // The stored selection that still resolves; nullopt when absent or nothing resolves.
    [[nodiscard]] std::optional<std::vector<std::shared_ptr<KxAccount>>> getSelectedAccounts();

    // --- Categories ---

    // Top-level categories by display order, then title descending; without the transfer
    // category unless asked. nullopt without a context or when the fetch fails.
    [[nodiscard]] std::optional<std::vector<std::shared_ptr<ExpenseCategory>>> getParentCategories(bool includeTransferCategory);
    // Writes the order when it differs (a missing order always differs); saves only then, and
    // only when asked.
    void updateCategoryDisplayOrder(const std::shared_ptr<ExpenseCategory>& category, int displayOrder, bool saveChanges);

    // --- Transactions and recurring transactions ---

    [[nodiscard]] std::optional<std::vector<std::shared_ptr<Expense>>> getAllTransactions();
    [[nodiscard]] std::optional<std::vector<std::shared_ptr<RecurringEvent>>> getRecurringEvents();

private:
    // Saves the bound context, logging a failure; the caller does not act on it.
    void saveLogged();

    std::shared_ptr<cd::ManagedObjectContext> m_managedObjectContext;
    bool m_isClean { false };
};
