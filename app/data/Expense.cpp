#include <data/Expense.h>

#include <data/EntityAccess.h>
#include <data/ExpenseCategory.h>
#include <data/ExpenseLabel.h>
#include <data/FormatterCache.h>
#include <data/KxAccount.h>
#include <data/RecurringEvent.h>
#include <foundation/Bundle.h>

std::optional<double> Expense::amount() const { return entity_access::real(*this, "amount"); }

void Expense::setAmount(std::optional<double> amount) { entity_access::setReal(*this, "amount", amount); }

std::optional<std::string> Expense::title() const { return entity_access::string(*this, "title"); }

void Expense::setTitle(const std::optional<std::string>& title) { entity_access::setString(*this, "title", title); }

std::optional<ns::Date> Expense::date() const { return entity_access::date(*this, "date"); }

void Expense::setDate(std::optional<ns::Date> date) { entity_access::setDate(*this, "date", date); }

std::shared_ptr<ExpenseCategory> Expense::category() const { return entity_access::object<ExpenseCategory>(*this, "category"); }

void Expense::setCategory(const std::shared_ptr<ExpenseCategory>& category) { setValue(category, "category"); }

std::shared_ptr<RecurringEvent> Expense::recurringEvent() const
{
    return entity_access::object<RecurringEvent>(*this, "recurringEvent");
}

void Expense::setRecurringEvent(const std::shared_ptr<RecurringEvent>& event) { setValue(event, "recurringEvent"); }

std::shared_ptr<KxAccount> Expense::fromAccount() const { return entity_access::object<KxAccount>(*this, "fromAccount"); }

void Expense::setFromAccount(const std::shared_ptr<KxAccount>& account) { setValue(account, "fromAccount"); }

std::shared_ptr<KxAccount> Expense::toAccount() const { return entity_access::object<KxAccount>(*this, "toAccount"); }

void Expense::setToAccount(const std::shared_ptr<KxAccount>& account) { setValue(account, "toAccount"); }

std::vector<std::shared_ptr<ExpenseLabel>> Expense::labels() const { return entity_access::objects<ExpenseLabel>(*this, "labels"); }

std::string Expense::periodLabel() const
{
    willAccessValueForKey("date");
    auto day = date();
    didAccessValueForKey("date");
    if (!day)
        return {};
    return FormatterCache::current().formatDate(ns::Bundle::mainBundle().localizedString("LISTINGEXPENSEDATEFORMAT", ""), *day);
}

std::optional<ns::Value> Expense::computedValueForKey(std::string_view key) const
{
    if (key == "periodLabel")
        return ns::Value(periodLabel());
    return std::nullopt;
}
