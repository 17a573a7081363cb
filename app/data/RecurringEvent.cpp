/*
 * Gives typed access to the stored properties of one recurring transaction and keeps no state of
 * its own: each getter and setter goes through the managed object under one of the keys below.
 * Plain values and dates pass through the entity_access helpers both ways, while a to-one
 * relationship is read through entity_access and written with setValue directly. These methods
 * neither check a value nor compare it with the others, so an unusable schedule shows up later,
 * when RecurrenceCalc is asked for its dates.
 */
#include <data/RecurringEvent.h>

#include <data/EntityAccess.h>
#include <data/Expense.h>
#include <data/ExpenseCategory.h>
#include <data/KxAccount.h>

namespace {

// Each string has to match a property name of the entity; the compiler cannot notice a mismatch.
// constinit makes it reject a key that would need initialization at run time, so the keys are
// ready before any dynamic initializer runs.
constinit const cd::PropertyKey kTitleKey("title");
constinit const cd::PropertyKey kAmountKey("amount");
constinit const cd::PropertyKey kStartDateKey("startDate");
constinit const cd::PropertyKey kEndDateKey("endDate");
constinit const cd::PropertyKey kLastExecutionKey("lastExecution");
constinit const cd::PropertyKey kFrequencyKey("frequency");
constinit const cd::PropertyKey kPeriodTypeKey("periodType");
constinit const cd::PropertyKey kPositionKey("position");
constinit const cd::PropertyKey kActivatedKey("activated");
constinit const cd::PropertyKey kCategoryKey("category");
constinit const cd::PropertyKey kFromAccountKey("fromAccount");
constinit const cd::PropertyKey kToAccountKey("toAccount");
constinit const cd::PropertyKey kExpensesKey("expenses");

} // namespace

std::optional<std::string> RecurringEvent::title() const { return entity_access::string(*this, kTitleKey); }

void RecurringEvent::setTitle(const std::optional<std::string>& title) { entity_access::setString(*this, kTitleKey, title); }

std::optional<double> RecurringEvent::amount() const { return entity_access::real(*this, kAmountKey); }

void RecurringEvent::setAmount(std::optional<double> amount) { entity_access::setReal(*this, kAmountKey, amount); }

std::optional<ns::Date> RecurringEvent::startDate() const { return entity_access::date(*this, kStartDateKey); }

void RecurringEvent::setStartDate(std::optional<ns::Date> date) { entity_access::setDate(*this, kStartDateKey, date); }

std::optional<ns::Date> RecurringEvent::endDate() const { return entity_access::date(*this, kEndDateKey); }

void RecurringEvent::setEndDate(std::optional<ns::Date> date) { entity_access::setDate(*this, kEndDateKey, date); }

// An AfterLastExecution window of RecurrenceCalc opens after this date, exclusive, so moving it
// back lets days that were already generated come out again.
std::optional<ns::Date> RecurringEvent::lastExecution() const { return entity_access::date(*this, kLastExecutionKey); }

void RecurringEvent::setLastExecution(std::optional<ns::Date> date) { entity_access::setDate(*this, kLastExecutionKey, date); }

// The step in periodType units: 2 with periodType 256 means every second week. RecurrenceCalc
// raises IncrementException for a step of 0.
std::optional<int> RecurringEvent::frequency() const { return entity_access::integer(*this, kFrequencyKey); }

void RecurringEvent::setFrequency(std::optional<int> frequency) { entity_access::setInteger(*this, kFrequencyKey, frequency); }

std::optional<int> RecurringEvent::periodType() const { return entity_access::integer(*this, kPeriodTypeKey); }

void RecurringEvent::setPeriodType(std::optional<int> periodType) { entity_access::setInteger(*this, kPeriodTypeKey, periodType); }

// Its meaning depends on periodType: 2 is Monday in a weekly schedule but the second day in a
// monthly one, where 31 falls on 30 April.
std::optional<int> RecurringEvent::position() const { return entity_access::integer(*this, kPositionKey); }

void RecurringEvent::setPosition(std::optional<int> position) { entity_access::setInteger(*this, kPositionKey, position); }

// An absent value reads as false, so a rule counts as active only when true is stored.
bool RecurringEvent::activated() const { return entity_access::boolean(*this, kActivatedKey).value_or(false); }

void RecurringEvent::setActivated(bool activated) { entity_access::setBoolean(*this, kActivatedKey, activated); }

std::shared_ptr<ExpenseCategory> RecurringEvent::category() const { return entity_access::object<ExpenseCategory>(*this, kCategoryKey); }

void RecurringEvent::setCategory(const std::shared_ptr<ExpenseCategory>& category) { setValue(category, kCategoryKey.name()); }

std::shared_ptr<KxAccount> RecurringEvent::fromAccount() const { return entity_access::object<KxAccount>(*this, kFromAccountKey); }

void RecurringEvent::setFromAccount(const std::shared_ptr<KxAccount>& account) { setValue(account, kFromAccountKey.name()); }

std::shared_ptr<KxAccount> RecurringEvent::toAccount() const { return entity_access::object<KxAccount>(*this, kToAccountKey); }

void RecurringEvent::setToAccount(const std::shared_ptr<KxAccount>& account) { setValue(account, kToAccountKey.name()); }

std::vector<std::shared_ptr<Expense>> RecurringEvent::expenses() const { return entity_access::objects<Expense>(*this, kExpensesKey); }
