// Accounts: adding, changing, listing and deleting them, the primary account, and the account
// selection that the overview and the transaction list filter on.

#include <data/DataAccess.h>

#include "DataAccessSupport.h"

#include <coredata/PersistentStoreCoordinator.h>
#include <data/CommonTools.h>
#include <data/Expense.h>
#include <data/KxAccount.h>
#include <data/NotificationNames.h>
#include <data/RecurringEvent.h>
#include <foundation/BackgroundTask.h>
#include <foundation/Log.h>
#include <foundation/NotificationCenter.h>
#include <foundation/RunLoop.h>

using data_access_detail::fetchTyped;
using data_access_detail::insert;

namespace {

constexpr const char* kSelectedAccounts = "selectedAccounts";

} // namespace

bool DataAccess::addAccount(const std::string& title, int, double initialBalance, const std::optional<std::string>&, bool primary)
{
    if (!m_managedObjectContext)
        return false;
    cd::ChangeScope operation(m_managedObjectContext);
    int next = 0;
    if (auto accounts = getAccounts()) {
        for (const auto& account : *accounts) {
            int order = account->displayOrder().value_or(0);
            if (next <= order)
                next = order + 1;
        }
    }
    auto account = insert<KxAccount>(*m_managedObjectContext);
    account->setTitle(title);
    account->setDisplayOrder(next);
    account->setInitialBalance(initialBalance);
    account->setIsPrimary(primary);
    return commit(operation);
}

bool DataAccess::updateAccount(const std::shared_ptr<KxAccount>& account, const std::string& title, int displayOrder, double initialBalance,
    bool primary)
{
    if (!account || !m_managedObjectContext)
        return false;
    cd::ChangeScope operation(m_managedObjectContext);
    try {
        account->setTitle(title);
        account->setDisplayOrder(displayOrder);
        account->setInitialBalance(initialBalance);
        account->setIsPrimary(primary);
        account->setCachedCurrentBalance(std::nullopt);
        return commit(operation);
    } catch (const ns::Exception& exception) {
        ns::log("DataAccess: updating an account raised: %s", exception.what());
        return false;
    }
}

std::optional<std::vector<std::shared_ptr<KxAccount>>> DataAccess::getAccounts()
{
    cd::FetchRequest request(KxAccount::kEntityName);
    request.setSortDescriptors({ { "displayOrder", true } });
    return fetchTyped<KxAccount>(m_managedObjectContext.get(), request);
}

cd::FetchRequest DataAccess::accountListRequest()
{
    cd::FetchRequest request(KxAccount::kEntityName);
    request.setSortDescriptors({ cd::SortDescriptor("displayOrder", true) });
    request.setFetchBatchSize(10);
    return request;
}

int DataAccess::getNumberOfAccounts()
{
    auto accounts = getAccounts();
    return accounts ? static_cast<int>(accounts->size()) : 0;
}

std::shared_ptr<KxAccount> DataAccess::getPrimaryAccount()
{
    auto accounts = getAccounts();
    return accounts && !accounts->empty() ? accounts->front() : nullptr;
}

std::shared_ptr<KxAccount> DataAccess::getAccountByObjectID(const cd::ObjectID& objectID)
{
    return std::dynamic_pointer_cast<KxAccount>(getObjectByObjectID(objectID));
}

std::shared_ptr<KxAccount> DataAccess::getAccountByObjectURI(std::string_view uri)
{
    return std::dynamic_pointer_cast<KxAccount>(getObjectByObjectURI(uri));
}

void DataAccess::setSelectedAccounts(const std::optional<std::vector<std::shared_ptr<KxAccount>>>& accounts)
{
    if (accounts) {
        ns::Value::Array uris;
        for (const auto& account : *accounts) {
            if (auto uri = getObjectURI(account))
                uris.emplace_back(*uri);
        }
        CommonTools::removeConfigurationValue(kSelectedAccounts);
        CommonTools::storeConfigurationObject(kSelectedAccounts, ns::Value(std::move(uris)));
        return;
    }
    auto primary = getPrimaryAccount();
    if (!primary) {
        createDefaultAccount();
        primary = getPrimaryAccount();
    }
    if (auto uri = getObjectURI(primary))
        CommonTools::storeConfigurationObject(kSelectedAccounts, ns::Value(ns::Value::Array { ns::Value(*uri) }));
}

std::optional<std::vector<std::shared_ptr<KxAccount>>> DataAccess::getSelectedAccounts()
{
    auto stored = CommonTools::getConfigurationObject(kSelectedAccounts);
    if (!stored.isArray())
        return std::nullopt;
    std::vector<cd::ObjectID> ids;
    std::size_t unregistered = 0;
    if (m_managedObjectContext && m_managedObjectContext->persistentStoreCoordinator()) {
        for (const auto& uri : stored.asArray()) {
            if (!uri.isString())
                continue;
            if (auto id = m_managedObjectContext->persistentStoreCoordinator()->managedObjectIDForURIRepresentation(uri.asString())) {
                ids.push_back(*id);
                unregistered += m_managedObjectContext->objectRegisteredForID(*id) ? 0 : 1;
            }
        }
    }
    // A fresh context (a background job's) reads the accounts in one fetch rather than a row
    // at a time: there are few of them. The result holds them registered while they are looked up.
    std::optional<ns::Result<std::vector<std::shared_ptr<cd::ManagedObject>>>> fetched;
    if (unregistered > 1)
        fetched = m_managedObjectContext->executeFetchRequest(cd::FetchRequest(KxAccount::kEntityName));
    std::vector<std::shared_ptr<KxAccount>> accounts;
    for (const auto& id : ids) {
        if (auto account = getAccountByObjectID(id))
            accounts.push_back(std::move(account));
    }
    if (accounts.empty())
        return std::nullopt;
    return accounts;
}

// --- Deletion ---

bool DataAccess::dropFromSelection(const std::shared_ptr<KxAccount>& account)
{
    auto selected = getSelectedAccounts();
    if (!selected)
        return false;
    std::vector<std::shared_ptr<KxAccount>> rest;
    for (const auto& other : *selected) {
        if (other != account)
            rest.push_back(other);
    }
    if (rest.size() == selected->size())
        return false;
    setSelectedAccounts(rest);
    return true;
}

void DataAccess::repairSelection()
{
    // An empty selection would hide every transaction from the overview and the list.
    if (!getSelectedAccounts())
        setSelectedAccounts(std::nullopt);
    ns::performOnMainThread([] { ns::NotificationCenter::defaultCenter().post(notification_names::kAccountsChanged); });
}

bool DataAccess::deleteAccountAndBookings(const std::shared_ptr<KxAccount>& account)
{
    auto observation = observeSaves();
    // One operation: the bookings, the renumbering and the account go in one save, or none does.
    cd::ChangeScope operation(m_managedObjectContext);
    (void)clearAccount(account, nullptr, true);
    // Stopped (the quit): the operation, left unsaved, throws the deletions away.
    if (m_stopped)
        return false;
    // The deleted account still takes its number, so the others keep a gap where it stood.
    if (auto accounts = getAccounts()) {
        int order = 0;
        for (const auto& other : *accounts)
            other->setDisplayOrder(order++);
    }
    (void)deleteAccount(account, false);
    return commit(operation);
}

bool DataAccess::deleteAccount(const std::string& objectURI)
{
    auto account = getAccountByObjectURI(objectURI);
    if (!account)
        return false;
    auto selectionBefore = CommonTools::getConfigurationObject(kSelectedAccounts);
    bool selectionChanged = dropFromSelection(account);
    bool saved = deleteAccountAndBookings(account);
    if (!saved && selectionChanged) {
        // The account stays: so does its place in the selection.
        CommonTools::storeConfigurationObject(kSelectedAccounts, selectionBefore);
        return false;
    }
    if (selectionChanged)
        repairSelection();
    return saved;
}

void DataAccess::deleteAccountAsync(const std::shared_ptr<KxAccount>& account)
{
    setManagedObjectContext(getManagedObjectContext(true));
    auto uri = getObjectURI(account);
    if (!uri)
        return;
    auto selectionBefore = CommonTools::getConfigurationObject(kSelectedAccounts);
    bool selectionChanged = dropFromSelection(account);
    // The task takes the account's URI, not this object (whose context is the main thread's), and
    // reads it again in a worker context of its own.
    ns::BackgroundTask::run(
        "AccountRemoval",
        [uri = *uri, selectionChanged, selectionBefore] {
            auto data = initWithWorkerManagedObjectContext();
            if (auto target = data->getAccountByObjectURI(uri)) {
                (void)data->deleteAccountAndBookings(target);
                if (data->m_stopped) {
                    // Stopped (the quit): the account stays, and so does its place in the selection.
                    if (selectionChanged)
                        CommonTools::storeConfigurationObject(kSelectedAccounts, selectionBefore);
                } else if (selectionChanged && !data->getSelectedAccounts())
                    data->setSelectedAccounts(std::nullopt);
            }
            data.reset();
            // Cancelled (the quit): nobody is left to tell.
            if (ns::BackgroundTask::currentTaskCancelled())
                return;
            ns::performOnMainThread([] {
                ns::NotificationCenter::defaultCenter().post(notification_names::kTransactionRefresh);
                ns::NotificationCenter::defaultCenter().post(notification_names::kAccountsChanged);
            });
        },
        ns::BackgroundTask::Where::Pool);
}

bool DataAccess::clearAccount(const std::shared_ptr<KxAccount>& account, const std::shared_ptr<KxAccount>& transferTo, bool commitChanges)
{
    if (!account || !m_managedObjectContext)
        return false;
    auto operation = beginOperation(commitChanges);
    // Moving bookings to another account is not offered: with a target nothing changes.
    if (transferTo)
        return operation && commit(*operation);
    try {
        // Run as a task, the clearing stops between two batches when the task is cancelled; left
        // unsaved, the operation throws its deletions away.
        std::size_t done = 0;
        if (auto events = getRecurringEvents()) {
            for (const auto& event : *events) {
                if (stopAfterBatch(done))
                    return false;
                if (event->fromAccount() == account || event->toAccount() == account)
                    (void)deleteRecurringEvent(event, true, false);
            }
        }
        // Transfers out, transfers in, expenses, income; at any date.
        const std::pair<bool, int> sets[] = { { true, kTransfers }, { false, kTransfers }, { true, kExpenses }, { true, kIncome } };
        for (const auto& [isFrom, type] : sets) {
            if (stopRequested())
                return false;
            if (auto expenses = getTransactions(account, isFrom, type, nullptr, std::nullopt, ns::Date::distantFuture())) {
                for (const auto& expense : *expenses) {
                    if (stopAfterBatch(done))
                        return false;
                    (void)deleteTransaction(expense, false);
                }
            }
        }
        if (stopRequested())
            return false;
        return operation && commit(*operation);
    } catch (const ns::Exception& exception) {
        ns::log("DataAccess: clearing an account raised: %s", exception.what());
        return false;
    }
}

bool DataAccess::deleteAccount(const std::shared_ptr<KxAccount>& account, bool doCommit)
{
    if (!account || !m_managedObjectContext)
        return false;
    auto operation = beginOperation(doCommit);
    try {
        m_managedObjectContext->deleteObject(account);
        return operation && commit(*operation);
    } catch (const ns::Exception& exception) {
        ns::log("DataAccess: deleting an account raised: %s", exception.what());
        return false;
    }
}
