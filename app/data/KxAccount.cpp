#include <data/KxAccount.h>

#include <data/EntityAccess.h>
#include <data/Expense.h>

std::optional<std::string> KxAccount::title() const { return entity_access::string(*this, "title"); }

void KxAccount::setTitle(const std::optional<std::string>& title) { entity_access::setString(*this, "title", title); }

std::optional<int> KxAccount::displayOrder() const { return entity_access::integer(*this, "displayOrder"); }

void KxAccount::setDisplayOrder(std::optional<int> displayOrder) { entity_access::setInteger(*this, "displayOrder", displayOrder); }

std::optional<double> KxAccount::initialBalance() const { return entity_access::real(*this, "initialBalance"); }

void KxAccount::setInitialBalance(std::optional<double> balance) { entity_access::setReal(*this, "initialBalance", balance); }

std::optional<bool> KxAccount::isPrimary() const { return entity_access::boolean(*this, "isPrimary"); }

void KxAccount::setIsPrimary(std::optional<bool> primary) { entity_access::setBoolean(*this, "isPrimary", primary); }

std::optional<double> KxAccount::cachedCurrentBalance() const { return entity_access::real(*this, "cachedCurrentBalance"); }

void KxAccount::setCachedCurrentBalance(std::optional<double> balance)
{
    entity_access::setReal(*this, "cachedCurrentBalance", balance);
}

std::optional<std::string> KxAccount::currency() const { return entity_access::string(*this, "currency"); }

void KxAccount::setCurrency(const std::optional<std::string>& currency) { entity_access::setString(*this, "currency", currency); }

std::vector<std::shared_ptr<Expense>> KxAccount::transactions() const { return entity_access::objects<Expense>(*this, "transactions"); }
