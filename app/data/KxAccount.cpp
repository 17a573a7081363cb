/*
 * Gives typed access to an account's stored properties. Each getter and setter passes the object
 * and a fixed property key to the entity_access helper for the value's type, so no account state
 * is held in C++ members here. Absent values travel as nullopt in both directions.
 */
#include <data/KxAccount.h>

#include <data/EntityAccess.h>
#include <data/Expense.h>

namespace {

// A getter and its setter share one key, so they cannot address different properties. constinit
// rules out dynamic initialization, so the keys are ready before any code that runs at startup.
constinit const cd::PropertyKey kTitleKey("title");
constinit const cd::PropertyKey kDisplayOrderKey("displayOrder");
constinit const cd::PropertyKey kInitialBalanceKey("initialBalance");
constinit const cd::PropertyKey kIsPrimaryKey("isPrimary");
constinit const cd::PropertyKey kCachedCurrentBalanceKey("cachedCurrentBalance");
constinit const cd::PropertyKey kCurrencyKey("currency");
constinit const cd::PropertyKey kTransactionsKey("transactions");

} // namespace

std::optional<std::string> KxAccount::title() const { return entity_access::string(*this, kTitleKey); }

void KxAccount::setTitle(const std::optional<std::string>& title) { entity_access::setString(*this, kTitleKey, title); }

std::optional<int> KxAccount::displayOrder() const { return entity_access::integer(*this, kDisplayOrderKey); }

// Writes this account only. Other accounts are not renumbered, and duplicates are not checked.
void KxAccount::setDisplayOrder(std::optional<int> displayOrder) { entity_access::setInteger(*this, kDisplayOrderKey, displayOrder); }

std::optional<double> KxAccount::initialBalance() const { return entity_access::real(*this, kInitialBalanceKey); }

void KxAccount::setInitialBalance(std::optional<double> balance) { entity_access::setReal(*this, kInitialBalanceKey, balance); }

std::optional<bool> KxAccount::isPrimary() const { return entity_access::boolean(*this, kIsPrimaryKey); }

// Setting the flag here does not clear it on another account.
void KxAccount::setIsPrimary(std::optional<bool> primary) { entity_access::setBoolean(*this, kIsPrimaryKey, primary); }

std::optional<double> KxAccount::cachedCurrentBalance() const { return entity_access::real(*this, kCachedCurrentBalanceKey); }

// A stored figure: setInitialBalance does not update it, so whoever changes the balance's inputs
// must also set this.
void KxAccount::setCachedCurrentBalance(std::optional<double> balance) { entity_access::setReal(*this, kCachedCurrentBalanceKey, balance); }

std::optional<std::string> KxAccount::currency() const { return entity_access::string(*this, kCurrencyKey); }

void KxAccount::setCurrency(const std::optional<std::string>& currency) { entity_access::setString(*this, kCurrencyKey, currency); }

std::vector<std::shared_ptr<Expense>> KxAccount::transactions() const { return entity_access::objects<Expense>(*this, kTransactionsKey); }
