#include <data/RecurringEvent.h>

#include <data/EntityAccess.h>
#include <data/Expense.h>
#include <data/ExpenseCategory.h>
#include <data/KxAccount.h>

std::optional<std::string> RecurringEvent::title() const { return entity_access::string(*this, "title"); }

void RecurringEvent::setTitle(const std::optional<std::string>& title) { entity_access::setString(*this, "title", title); }

std::optional<double> RecurringEvent::amount() const { return entity_access::real(*this, "amount"); }

void RecurringEvent::setAmount(std::optional<double> amount) { entity_access::setReal(*this, "amount", amount); }

std::optional<ns::Date> RecurringEvent::startDate() const { return entity_access::date(*this, "startDate"); }

void RecurringEvent::setStartDate(std::optional<ns::Date> date) { entity_access::setDate(*this, "startDate", date); }

std::optional<ns::Date> RecurringEvent::endDate() const { return entity_access::date(*this, "endDate"); }

void RecurringEvent::setEndDate(std::optional<ns::Date> date) { entity_access::setDate(*this, "endDate", date); }

std::optional<ns::Date> RecurringEvent::lastExecution() const { return entity_access::date(*this, "lastExecution"); }

void RecurringEvent::setLastExecution(std::optional<ns::Date> date) { entity_access::setDate(*this, "lastExecution", date); }

std::optional<int> RecurringEvent::frequency() const { return entity_access::integer(*this, "frequency"); }

void RecurringEvent::setFrequency(std::optional<int> frequency) { entity_access::setInteger(*this, "frequency", frequency); }

std::optional<int> RecurringEvent::periodType() const { return entity_access::integer(*this, "periodType"); }

void RecurringEvent::setPeriodType(std::optional<int> periodType) { entity_access::setInteger(*this, "periodType", periodType); }

std::optional<int> RecurringEvent::position() const { return entity_access::integer(*this, "position"); }

void RecurringEvent::setPosition(std::optional<int> position) { entity_access::setInteger(*this, "position", position); }

bool RecurringEvent::activated() const { return entity_access::boolean(*this, "activated").value_or(false); }

void RecurringEvent::setActivated(bool activated) { entity_access::setBoolean(*this, "activated", activated); }

std::shared_ptr<ExpenseCategory> RecurringEvent::category() const
{
    return entity_access::object<ExpenseCategory>(*this, "category");
}

void RecurringEvent::setCategory(const std::shared_ptr<ExpenseCategory>& category) { setValue(category, "category"); }

std::shared_ptr<KxAccount> RecurringEvent::fromAccount() const { return entity_access::object<KxAccount>(*this, "fromAccount"); }

void RecurringEvent::setFromAccount(const std::shared_ptr<KxAccount>& account) { setValue(account, "fromAccount"); }

std::shared_ptr<KxAccount> RecurringEvent::toAccount() const { return entity_access::object<KxAccount>(*this, "toAccount"); }

void RecurringEvent::setToAccount(const std::shared_ptr<KxAccount>& account) { setValue(account, "toAccount"); }

std::vector<std::shared_ptr<Expense>> RecurringEvent::expenses() const { return entity_access::objects<Expense>(*this, "expenses"); }
