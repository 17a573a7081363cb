#pragma once

#include <data/CategoryType.h>

#include <coredata/ChangeScope.h>
#include <coredata/ManagedObject.h>
#include <coredata/ManagedObjectContext.h>
#include <coredata/Predicate.h>
#include <coredata/StoreError.h>
#include <foundation/NotificationCenter.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class Expense;
class ExpenseCategory;
class KxAccount;
class Period;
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
// Operations. Every writer below is one operation, all or nothing: it opens a cd::ChangeScope on
// the bound context before it changes anything and saves through it. When the save fails the
// scope throws away exactly what the operation changed (its inserts, changes and deletions; the
// objects screens hold read their stored values again), so the failure leaves no change pending
// for a later save to write unseen: a retry stores one row, a cancel or a quit none. Writers
// that call other writers (a category's deletion, a schedule's update and its clean-ups and
// back-fill, an account's deletion) make one operation of the whole: the inner ones join the
// outer scope and the outer save writes it all. The rule for changes that were already pending
// in the context when an operation began (nothing this object leaves so, but a screen may): a
// failed operation leaves them pending as they were, never drops them; a saved one writes them
// with its own, as any save of the context does. The reset of every transaction
// (clearAllTransactions) changes nothing in the context: it is one transaction of the store,
// all or nothing by itself, and leaves nothing pending whichever way it ends.
//
// DataAccess.cpp holds the object itself (binding, save on release, object URIs, the hand-over of
// a background save to the main context, the reset of all transactions), the seeding of a new
// store and the integrity check; DataAccessAccounts, -Categories, -Transactions, -Periods and
// -Recurring.cpp the rest, by area.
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
    [[nodiscard]] std::shared_ptr<cd::ManagedObject> getObjectByObjectID(const cd::ObjectID& objectID) const;
    [[nodiscard]] static std::vector<std::string> objectsToURI(const std::vector<std::shared_ptr<cd::ManagedObject>>& objects);
    // The objects that resolve, in order; the others are left out.
    [[nodiscard]] std::vector<std::shared_ptr<cd::ManagedObject>> URISToObjects(const std::vector<std::string>& uris) const;

    // --- Background save hand-over ---

    // While the returned token lives, every save of the bound context is handed to the main
    // thread (mergeChanges). Saves of other contexts are not.
    [[nodiscard]] ns::NotificationCenter::Token observeSaves();
    // Hands a did-save notification to the main thread without waiting: its change set joins the
    // saves waiting to be merged, in the order they were made. Only the change set travels: this
    // object is released on its own thread, as its context requires.
    void mergeChanges(const ns::Notification& notification);
    // Main thread: merges every handed-over save still waiting, in order (mergeToMainContext);
    // none while an operation is open on the main context (they wait for their posted merge). An
    // edit that must see every save made so far calls it first.
    static void mergePendingSaves();
    // Main thread: merges the saved changes into the main context when the stack is open, then
    // posts "refreshoverview" in any case.
    static void mergeToMainContext(const cd::SaveChanges& changes);

    // Deletes every transaction and every recurring transaction at once in the store (set-wise,
    // one transaction: cd::ManagedObjectContext::deleteEveryObject, the running totals emptied
    // with them), handed to the main context as a save is; accounts and categories stay. The
    // bound context must hold no unsaved changes. Run as a task, it stops within moments when the
    // task is cancelled, in the middle of its statements too, and the store keeps everything (see
    // stopRequested). True when it was stored; false when it failed (logged) or was stopped.
    bool clearAllTransactions();
    void deleteAllTransactions();
    void deleteAllRecurringEvents();
    // Deletes every object of the entity, read as objects, and saves.
    void deleteObjects(const std::string& entityName);

    // --- Seeding and integrity ---

    void createDefaultAccount();
    void createTransferCategory();
    [[nodiscard]] std::shared_ptr<ExpenseCategory> getTransferCategory();
    // The transfer category, made first when there is none.
    [[nodiscard]] std::shared_ptr<ExpenseCategory> transferCategory();
    void setupCategories();
    void createCategory(const std::string& title, const std::vector<std::string>& subCategories, CategoryType categoryType,
        const std::string& icon, int displayOrder);
    // Every transaction and recurring transaction gets an account, the account filter becomes
    // the primary account, the transfer category exists, the display orders run 0...n-1. Repairs
    // other than those of the called methods are left unsaved for the caller.
    void performIntegrityCheck();
    void checkAndCorrectCategoryDisplayOrder();
    // YES when the list was renumbered 0...n-1 in its order; a missing type becomes 0 either way.
    bool checkAndCorrectCategories(const std::vector<std::shared_ptr<ExpenseCategory>>& categories);

    // --- Accounts ---
    //
    // Writers report whether their save went through (true); a failed save leaves nothing of the
    // operation behind (see Operations above). Nothing here shows anything.

    // Inserts an account after every existing one and saves. `displayOrder` and `currencyCode`
    // do not influence the new account.
    bool addAccount(const std::string& title, int displayOrder, double initialBalance, const std::optional<std::string>& currencyCode,
        bool primary);
    // Writes title, order, initial balance and the primary flag, clears the cached balance, saves.
    bool updateAccount(const std::shared_ptr<KxAccount>& account, const std::string& title, int displayOrder, double initialBalance,
        bool primary);
    // Every account by display order; nullopt when the fetch fails.
    [[nodiscard]] std::optional<std::vector<std::shared_ptr<KxAccount>>> getAccounts();
    // The request of a list that follows every account by display order.
    [[nodiscard]] static cd::FetchRequest accountListRequest();
    [[nodiscard]] int getNumberOfAccounts();
    // The account with the lowest display order.
    [[nodiscard]] std::shared_ptr<KxAccount> getPrimaryAccount();
    [[nodiscard]] std::shared_ptr<KxAccount> getAccountByObjectID(const cd::ObjectID& objectID);
    [[nodiscard]] std::shared_ptr<KxAccount> getAccountByObjectURI(std::string_view uri);
    // Stores the accounts' object URI strings under "selectedAccounts"; nullopt selects the
    // primary account (creating the default account when there is none).
    void setSelectedAccounts(const std::optional<std::vector<std::shared_ptr<KxAccount>>>& accounts);
    // The stored selection that still resolves; nullopt when absent or nothing resolves.
    [[nodiscard]] std::optional<std::vector<std::shared_ptr<KxAccount>>> getSelectedAccounts();
    // Worker thread: deletes the account named by the object URI with every transaction booked on
    // it and every recurring transaction naming it, in one save handed to the main context.
    // The account leaves the selection; a selection left empty becomes the primary account, and
    // "accountschanged" is posted on the main thread when the selection changed. False when the
    // account does not resolve or the save failed (the selection is then as it was).
    bool deleteAccount(const std::string& objectURI);
    // Main thread: the same deletion on a background task of its own ("AccountRemoval", a thread
    // per call), returning at once; afterwards "transactionrefresh" and "accountschanged" are
    // posted on the main thread, unless the quit stopped it.
    void deleteAccountAsync(const std::shared_ptr<KxAccount>& account);
    // With no target: deletes the account's recurring transactions (with what they generated),
    // transfers from and to it, expenses and income on it; saves when asked. True only when asked
    // to save and the save succeeded. A target account is not supported: nothing is moved.
    bool clearAccount(const std::shared_ptr<KxAccount>& account, const std::shared_ptr<KxAccount>& transferTo, bool commitChanges);
    // Deletes the account object; saves when asked. True only when asked to save and it worked.
    bool deleteAccount(const std::shared_ptr<KxAccount>& account, bool doCommit);

    // --- Categories ---

    // Top-level categories by display order, then title descending; without the transfer
    // category unless asked. nullopt without a context or when the fetch fails.
    [[nodiscard]] std::optional<std::vector<std::shared_ptr<ExpenseCategory>>> getParentCategories(bool includeTransferCategory);
    // The request of a list that follows the top-level categories without the transfer category,
    // by display order, then title ascending.
    [[nodiscard]] static cd::FetchRequest parentCategoryListRequest();
    // The transactions of the category's sub-categories, counted in the store (faulting every
    // transaction of a large category would cost far more); 0 without a context or when the
    // count fails.
    [[nodiscard]] static int countTransactionsInSubCategories(const std::shared_ptr<ExpenseCategory>& category);
    // Inserts a category first among its siblings (they move down one, saved first) and saves.
    bool addCategory(const std::shared_ptr<ExpenseCategory>& parent, const std::string& title, std::optional<CategoryType> categoryType,
        const std::optional<std::string>& iconName);
    // Sets title, type and icon of this category only and saves.
    bool updateCategory(const std::shared_ptr<ExpenseCategory>& category, const std::string& title,
        std::optional<CategoryType> categoryType, const std::optional<std::string>& iconName);
    // Writes the order when it differs (a missing order always differs); saves only then, and
    // only when asked.
    void updateCategoryDisplayOrder(const std::shared_ptr<ExpenseCategory>& category, int displayOrder, bool saveChanges);
    // Deletes the category with its sub-categories and their transactions; their recurring
    // transactions go too, leaving what they generated under other categories. False when a save
    // failed.
    bool deleteCategory(const std::shared_ptr<ExpenseCategory>& category);
    // Without saving: the category's transactions and, for a top-level one, its sub-categories'.
    void deleteExpensesWithCategory(const std::shared_ptr<ExpenseCategory>& category);
    // Deletes each recurring transaction of exactly this category, detaching what it generated,
    // one operation each.
    bool deleteRecurringEventsWithCategory(const std::shared_ptr<ExpenseCategory>& category);
    // Deletes the recurring transaction; its transactions are deleted too or detached. Saves when
    // asked; false only when a requested save failed.
    bool deleteRecurringEvent(const std::shared_ptr<RecurringEvent>& event, bool removeTransactions, bool doCommit);

    // --- Transactions ---

    // Transaction type codes of the queries: 0 expenses (category type 0 or none), 1 income,
    // 2 everything, 3 everything but transfers, 4 transfers; any other code is everything. The
    // codes of the three kinds are queryCode(CategoryType).
    static constexpr int kExpenses = 0;
    static constexpr int kIncome = 1;
    static constexpr int kEverything = 2;
    static constexpr int kAllButTransfers = 3;
    static constexpr int kTransfers = 4;
    [[nodiscard]] static constexpr int queryCode(CategoryType type)
    {
        return type == CategoryType::Income ? kIncome : type == CategoryType::Transfer ? kTransfers : kExpenses;
    }

    // The values of one transaction for addExpenseRecordToScratchPad; unset values stay unset.
    struct ExpenseRecord {
        std::optional<std::string> title;
        std::optional<double> amount;
        std::shared_ptr<ExpenseCategory> category;
        std::shared_ptr<RecurringEvent> recurringEvent;
        std::shared_ptr<KxAccount> fromAccount;
        std::shared_ptr<KxAccount> toAccount;
        std::optional<ns::Date> date;
    };

    // Inserts a transaction dated at midnight of `tdate` and saves.
    bool addTransaction(const std::optional<std::string>& title, double amount, const std::shared_ptr<ExpenseCategory>& category,
        ns::Date tdate, const std::shared_ptr<RecurringEvent>& recurringEvent, const std::shared_ptr<KxAccount>& fromAccount,
        const std::shared_ptr<KxAccount>& toAccount);
    // Inserts a transaction into the given context without saving; title and amount are always
    // written, the rest only when set, the date unchanged.
    void addExpenseRecordToScratchPad(const ExpenseRecord& record, cd::ManagedObjectContext& context);
    // Rewrites a transaction and saves. A null fromAccount keeps the stored one; a null toAccount
    // or recurringEvent clears it; the date is stored as given. Fails when the save fails, and,
    // storing nothing, with kObjectGoneCode when the transaction no longer exists (deleted
    // meanwhile, as by the reset of every transaction, while a form showed it).
    [[nodiscard]] ns::Status updateTransaction(const std::shared_ptr<Expense>& expense, const std::shared_ptr<KxAccount>& fromAccount,
        const std::shared_ptr<KxAccount>& toAccount, const std::optional<std::string>& title, double amount,
        const std::shared_ptr<ExpenseCategory>& category, ns::Date tdate, const std::shared_ptr<RecurringEvent>& recurringEvent);
    // Deletes the transaction; saves when asked. True only when asked to save and it worked.
    bool deleteTransaction(const std::shared_ptr<Expense>& expense, bool commitChanges);
    [[nodiscard]] std::optional<std::vector<std::shared_ptr<Expense>>> getAllTransactions();
    // The transactions in [from, to] by date (of the selected accounts when asked): a count, the
    // list, a page of it (offset in rows). 0 or nullopt for a missing date or a failed fetch.
    [[nodiscard]] int countTransactions(std::optional<ns::Date> fromDate, std::optional<ns::Date> toDate, bool filterWithAccounts);
    [[nodiscard]] std::optional<std::vector<std::shared_ptr<Expense>>> getTransactions(std::optional<ns::Date> fromDate,
        std::optional<ns::Date> toDate, bool filterWithAccounts);
    [[nodiscard]] std::optional<std::vector<std::shared_ptr<Expense>>> getTransactionsPaged(int offset, int pageSize,
        std::optional<ns::Date> fromDate, std::optional<ns::Date> toDate, bool filterWithAccounts);
    // One account's transactions on one side (from or to), of one type code, optionally under one
    // parent category (through its sub-categories) and from a date, up to a date; by date.
    [[nodiscard]] std::optional<std::vector<std::shared_ptr<Expense>>> getTransactions(const std::shared_ptr<KxAccount>& account,
        bool isFrom, int transactionType, const std::shared_ptr<ExpenseCategory>& parentCategory, std::optional<ns::Date> fromDate,
        std::optional<ns::Date> toDate);
    // At most 100 transactions, newest first, whose title, category or parent category contains
    // the text (ignoring case and accents), up to now; hand-entered ones also in the future by
    // their title. nullopt for an empty text or a failed fetch.
    [[nodiscard]] std::optional<std::vector<std::shared_ptr<Expense>>> searchTransactions(const std::string& text);
    [[nodiscard]] static std::optional<std::vector<cd::ObjectID>> translateToObjectIDS(
        const std::optional<std::vector<std::shared_ptr<Expense>>>& objects);
    // The objects that still resolve in the bound context, in order.
    [[nodiscard]] std::optional<std::vector<std::shared_ptr<Expense>>> getExpenseObjectsFromObjectIDs(
        const std::optional<std::vector<cd::ObjectID>>& objectIDs);
    // One earlier transaction per distinct title and category whose title begins with the prefix
    // (ignoring case and accents), most repeated first, then by title; never transfers. nullopt
    // when nothing matches.
    [[nodiscard]] std::optional<std::vector<std::shared_ptr<Expense>>> geTransactionsStartingWith(const std::string& prefix);

    [[nodiscard]] static cd::Predicate::Pointer incomeFilter();
    [[nodiscard]] static cd::Predicate::Pointer transferFilter();
    [[nodiscard]] static cd::Predicate::Pointer expenseFilter();
    // On categories: the top level without the transfer category.
    [[nodiscard]] static cd::Predicate::Pointer parentCategoriesFilter();
    [[nodiscard]] static cd::Predicate::Pointer accountFilter(const std::shared_ptr<KxAccount>& account, bool isFrom);
    // Transactions from or to any of the accounts; no accounts match nothing.
    [[nodiscard]] static cd::Predicate::Pointer predicateFromAccounts(
        const std::optional<std::vector<std::shared_ptr<KxAccount>>>& accounts);
    [[nodiscard]] static cd::Predicate::Pointer dateFilter(ns::Date fromDate, ns::Date toDate);

    // --- Periods, totals and balances ---

    // One row of category totals: the category (or, when asked for URIs, its object URI) and
    // its object ID, with its income and expense sums for the range.
    struct CategoryTotals {
        std::shared_ptr<ExpenseCategory> category;
        std::string objectURI;
        cd::ObjectID objectID;
        double income { 0 };
        double expense { 0 };
    };

    [[nodiscard]] std::shared_ptr<Expense> getFirstTransaction();
    [[nodiscard]] std::shared_ptr<Expense> getLastTransaction();
    // One period per accounting month from the first transaction's to the last's, with totals of
    // the selected accounts; with "rolloverBalance" each balance runs on from the periods before.
    // nullopt without transactions or for a span of more than 1000 periods.
    [[nodiscard]] std::optional<std::vector<std::shared_ptr<Period>>> getPeriods();
    // Fills totals, balance and count of the period from the selected accounts' transactions;
    // leaves it untouched when there are none.
    void getPeriodData(Period& period);
    [[nodiscard]] std::vector<std::shared_ptr<Period>> getDaySums(const std::vector<std::shared_ptr<Expense>>& transactions,
        ns::Date fromDate, ns::Date toDate);
    // The sum of the amounts the type code selects (0, 1, 4; others: all); nullopt for none given.
    [[nodiscard]] static std::optional<double> getTotals(const std::vector<std::shared_ptr<Expense>>& transactions, int transactionType);
    // Per-category income and expense sums over the sub-categories of each parent (no parent
    // given) or of the given parent, for the accounts and range.
    [[nodiscard]] std::optional<std::vector<CategoryTotals>> getTotals(const std::vector<std::shared_ptr<KxAccount>>& accounts,
        const std::shared_ptr<ExpenseCategory>& parentCategory, int transactionType, ns::Date fromDate, ns::Date toDate, bool useURIS);
    [[nodiscard]] double getTransactionsSum(const std::shared_ptr<KxAccount>& account, bool isFrom, int transactionType,
        const std::shared_ptr<ExpenseCategory>& parentCategory, std::optional<ns::Date> fromDate, std::optional<ns::Date> toDate);
    [[nodiscard]] double getTotals(const std::vector<std::shared_ptr<KxAccount>>& accounts, bool isFrom, int transactionType,
        const std::shared_ptr<ExpenseCategory>& parentCategory, std::optional<ns::Date> fromDate, std::optional<ns::Date> toDate);
    // Income - expenses + transfers in - transfers out; with rollover from the beginning plus the
    // initial balance, else within the range.
    [[nodiscard]] double getBalance(const std::shared_ptr<KxAccount>& account, bool isRollover, std::optional<ns::Date> fromDate,
        std::optional<ns::Date> toDate);
    [[nodiscard]] double getTotalBalance(const std::vector<std::shared_ptr<KxAccount>>& accounts, bool isRollover,
        std::optional<ns::Date> fromDate, std::optional<ns::Date> toDate);
    // The income, expenses and balance of a range for the overview's header: with a category its
    // income less its expenses, without one getTotalBalance's. The figures those functions give,
    // with each side of the running totals read once instead of once per figure.
    struct HeaderTotals {
        double income { 0 };
        double expense { 0 };
        double balance { 0 };
    };
    [[nodiscard]] HeaderTotals getHeaderTotals(const std::vector<std::shared_ptr<KxAccount>>& accounts,
        const std::shared_ptr<ExpenseCategory>& category, bool isRollover, ns::Date fromDate, ns::Date toDate);
    // Recomputes every account's cached current balance in a background task ("AccountBalance")
    // with a worker context of its own, whose save is merged into the main context. Returns at
    // once.
    void calculateAccountBalance();

    // --- Recurring transactions ---

    // Inserts a schedule (start at midnight, generated later by the worker), saves and posts
    // "performrecurring". False, changing nothing, when a required value is missing (no category)
    // or the save failed.
    bool addRecurringTransaction(const std::optional<std::string>& title, std::optional<double> amount,
        const std::shared_ptr<ExpenseCategory>& category, std::optional<ns::Date> startdate, std::optional<ns::Date> enddate,
        std::optional<int> frequency, std::optional<int> periodType, std::optional<int> position,
        const std::shared_ptr<KxAccount>& fromAccount, const std::shared_ptr<KxAccount>& toAccount);
    // "Uppdatera alla" (clearPrevious): every generated transaction goes and the worker rebuilds
    // the schedule. "Uppdatera framtida": the past stays, a moved start deletes or back-fills, the
    // future is regenerated. Saves and posts "performrecurring". Fails, changing nothing, when the
    // schedule is incomplete, when the save fails, and with kObjectGoneCode when the schedule no
    // longer exists (as updateTransaction).
    [[nodiscard]] ns::Status updateRecurringTransaction(const std::shared_ptr<RecurringEvent>& event,
        const std::optional<std::string>& title, std::optional<double> amount, const std::shared_ptr<ExpenseCategory>& category,
        std::optional<ns::Date> startdate, std::optional<ns::Date> enddate, std::optional<int> frequency, std::optional<int> periodType,
        std::optional<int> position, const std::shared_ptr<KxAccount>& fromAccount, const std::shared_ptr<KxAccount>& toAccount,
        bool clearPrevious);
    // Held by an edit of a schedule from its first read to its save, and by the recurring worker
    // while it checks that the schedules it generated are unedited and saves: so a generation and
    // an edit of the same schedule never land inside one another. Never held while waiting for the
    // main thread.
    [[nodiscard]] static std::mutex& recurringRuleLock();
    // The one way generated transactions are written (the worker's windows, an edit's back-fill):
    // a transaction with the values of `rule`, whose recurringEvent names the schedule, for each
    // day of `dates` (at its midnight, as dateWithoutTime gives it; `rule.date` is not used) on
    // which the schedule holds no transaction yet, inserted into the bound context unsaved, each
    // day once. So a schedule never gets two generated transactions on one day, whatever its
    // marks say (a restore, a change of mode, a kill, a retry, a clock set back). The days it
    // holds are read once, in one fetch over the span of `dates` that sees the context's unsaved
    // changes; a transaction holds the calendar day of the zone it was written in
    // (CommonTools::dayNumber), and one the user moved the day it now lies on. `step(done, total)`
    // runs before the first insert (0) and after each; false stops the writing. The number
    // written; nullopt, writing nothing, when the held days could not be read or the rule names
    // no schedule.
    using GenerationStep = std::function<bool(std::size_t done, std::size_t total)>;
    [[nodiscard]] std::optional<std::size_t> addGeneratedTransactions(const ExpenseRecord& rule, const std::vector<ns::Date>& dates,
        const GenerationStep& step = {});
    // Delete generated transactions (every one; those at or after a date; those before a date; of
    // an account) and save (within an update of the schedule, with it).
    void deleteAllTransactions(const std::shared_ptr<RecurringEvent>& event);
    void deleteTransactionsFromDate(const std::shared_ptr<RecurringEvent>& event, ns::Date fromDate);
    void deleteTransactionsBeforeDate(const std::shared_ptr<RecurringEvent>& event, ns::Date toDate);
    void deleteAllTransactionsInAccount(const std::shared_ptr<KxAccount>& account);
    // The generated transaction with the latest date (the first met among equals).
    [[nodiscard]] std::shared_ptr<Expense> getLastTransaction(const std::shared_ptr<RecurringEvent>& event);
    [[nodiscard]] std::optional<ns::Date> findLastInstanceIn(const std::shared_ptr<RecurringEvent>& event);
    [[nodiscard]] std::optional<std::vector<std::shared_ptr<RecurringEvent>>> getRecurringEvents();
    // The active schedules that have started and were last generated before the end of today (in
    // year mode: started before the end of next year, generated before the end of next year).
    [[nodiscard]] std::optional<std::vector<std::shared_ptr<RecurringEvent>>> getRecurringEventsToProcess();
    // Generation restarts from today: a last execution later than the start of today moves back to
    // it (earlier ones and nil stay, so nothing between is lost; a year-end mark counts as the
    // later of itself and the latest generated transaction); ended schedules whose end lies ahead
    // are switched on. Unsaved.
    void setLastExecutionDate();
    // Deletes every generated transaction from the date's midnight on and saves (within an
    // operation that is open, with it). False when the transactions could not be fetched or the
    // save failed (then nothing of the deletion is left pending).
    bool deleteAllRecurringTransactionsFromDate(ns::Date date);
    // Income minus expenses before `fromDate`, transfers left out; 0 without a context.
    [[nodiscard]] double getRolloverBalance(ns::Date fromDate, std::optional<ns::Date> toDate);
    // Posts "performrecurring".
    void runRecurringTransactions();

    // The error of an update whose object no longer exists in the store: a domain and code of
    // their own, as the store's codes also stand for other failures (its referential-integrity
    // code for a save that names a missing object, or a lookup of an ID it does not hold).
    static constexpr const char* kErrorDomain = "UlvenkaDataAccessErrorDomain";
    static constexpr std::int64_t kObjectGoneCode = 1;
    [[nodiscard]] static bool isObjectGone(const ns::Status& status);

private:
    // Saves the bound context, logging a failure; true when it went through (or there was no
    // context to save). For what is pending outside any operation (the final save).
    bool saveLogged();
    // The scope of an operation whose caller asked for a save; none otherwise (the changes are
    // then the caller's, or join the operation that is open).
    [[nodiscard]] std::optional<cd::ChangeScope> beginOperation(bool commits);
    // Ends an operation: its save (written when it is the outermost), a failure logged and
    // undone. True when it went through.
    static bool commit(cd::ChangeScope& operation);
    // The same, with the save's error.
    [[nodiscard]] static ns::Status commitReporting(cd::ChangeScope& operation);
    // The end of an update of `object` (a transaction, a schedule): the save's outcome, or the
    // object gone when its row no longer exists, whether the update found it so, the save found
    // its row deleted meanwhile, or the save failed for a reference to it.
    [[nodiscard]] ns::Status updateOutcome(const std::shared_ptr<cd::ManagedObject>& object, ns::Status saved);
    [[nodiscard]] static ns::Error goneError(const std::shared_ptr<cd::ManagedObject>& object);
    // The steps of "Uppdatera framtida" (updateRecurringTransaction): a later start deletes what
    // lies before it, an earlier one back-fills (failing when the held days cannot be read); the
    // end then deletes what the new end excludes and moves the mark so the worker regenerates the
    // future with the new values.
    [[nodiscard]] ns::Status moveRecurringStart(const std::shared_ptr<RecurringEvent>& event, ns::Date newStart,
        std::optional<ns::Date> enddate, const std::shared_ptr<ExpenseCategory>& category, const std::shared_ptr<KxAccount>& fromAccount,
        const std::shared_ptr<KxAccount>& toAccount);
    void moveRecurringEnd(const std::shared_ptr<RecurringEvent>& event, std::optional<ns::Date> enddate);
    // Long deletions run as tasks (behind the progress overlay, the account removal) ask between
    // batches of kDeletionBatch objects whether their task was cancelled (the quit). When it was
    // they return at once: their operation, left without its save, throws its changes away, and
    // the store stays as it was. The reset of every transaction asks from inside its statements
    // (cd::RowsDeletion::shouldStop), which then roll back.
    bool stopRequested();
    static constexpr std::size_t kDeletionBatch = 256;
    // Counts one object of a long deletion; at the end of each batch, the step is reported and
    // the answer is whether to stop (stopRequested).
    bool stopAfterBatch(std::size_t& done);
    // Long work reports each of its steps on its own thread just before it asks whether its task
    // was cancelled: a deletion at the end of each batch, the reset of every transaction each
    // time its statements ask, the report's read before each period.
    // Unset (one atomic load a step) unless a test cancels the task there, while the work runs
    // (DataAccessTestAccess).
    friend class DataAccessTestAccess;
    static void setStepObserver(void (*observer)());
    static void reportStep();
    // The selected accounts for the date-range queries' account filter.
    [[nodiscard]] cd::Predicate::Pointer selectedAccountsPredicate();
    // Removes the account from the stored selection; true when it was there.
    bool dropFromSelection(const std::shared_ptr<KxAccount>& account);
    // The deletion proper (the account and what is booked on it, renumbering), both saves handed
    // to the main context; true when the last save went through.
    bool deleteAccountAndBookings(const std::shared_ptr<KxAccount>& account);
    // After a deletion that changed the selection: an empty selection becomes the primary
    // account, and "accountschanged" is posted on the main thread.
    void repairSelection();
    // Deletes the transactions and saves (generated-transaction clean-ups); false when that failed.
    bool deleteTransactionsAndSave(const std::vector<std::shared_ptr<Expense>>& expenses);

    std::shared_ptr<cd::ManagedObjectContext> m_managedObjectContext;
    bool m_isClean { false };
    // A deletion was stopped (stopRequested): the operation around it saves nothing either.
    bool m_stopped { false };
};
