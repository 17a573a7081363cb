/*
 * Exposes the stored properties of a transaction as typed accessors. The object keeps no copies:
 * getters read through entity_access by key constant, plain values are written back the same way,
 * and related objects go to setValue by key name. The period label is computed from the date on
 * each call and is made reachable by key through computedValueForKey.
 */
#include <data/Expense.h>

#include <data/EntityAccess.h>
#include <data/ExpenseCategory.h>
#include <data/ExpenseLabel.h>
#include <data/FormatterCache.h>
#include <data/KxAccount.h>
#include <data/RecurringEvent.h>
#include <foundation/Bundle.h>

namespace {

// The constants are initialised at compile time, so they don't depend on the start-up order of
// other files. The names must match the data model, and the predicates in DataAccess spell the
// same names in their strings, so a renamed property has to change in both places.
constinit const cd::PropertyKey kAmountKey("amount");
constinit const cd::PropertyKey kTitleKey("title");
constinit const cd::PropertyKey kDateKey("date");
constinit const cd::PropertyKey kCategoryKey("category");
constinit const cd::PropertyKey kRecurringEventKey("recurringEvent");
constinit const cd::PropertyKey kFromAccountKey("fromAccount");
constinit const cd::PropertyKey kToAccountKey("toAccount");
constinit const cd::PropertyKey kLabelsKey("labels");

} // namespace

std::optional<double> Expense::amount() const { return entity_access::real(*this, kAmountKey); }

void Expense::setAmount(std::optional<double> amount) { entity_access::setReal(*this, kAmountKey, amount); }

std::optional<std::string> Expense::title() const { return entity_access::string(*this, kTitleKey); }

void Expense::setTitle(const std::optional<std::string>& title) { entity_access::setString(*this, kTitleKey, title); }

std::optional<ns::Date> Expense::date() const { return entity_access::date(*this, kDateKey); }

void Expense::setDate(std::optional<ns::Date> date) { entity_access::setDate(*this, kDateKey, date); }

std::shared_ptr<ExpenseCategory> Expense::category() const { return entity_access::object<ExpenseCategory>(*this, kCategoryKey); }

void Expense::setCategory(const std::shared_ptr<ExpenseCategory>& category) { setValue(category, kCategoryKey.name()); }

std::shared_ptr<RecurringEvent> Expense::recurringEvent() const { return entity_access::object<RecurringEvent>(*this, kRecurringEventKey); }

void Expense::setRecurringEvent(const std::shared_ptr<RecurringEvent>& event) { setValue(event, kRecurringEventKey.name()); }

std::shared_ptr<KxAccount> Expense::fromAccount() const { return entity_access::object<KxAccount>(*this, kFromAccountKey); }

void Expense::setFromAccount(const std::shared_ptr<KxAccount>& account) { setValue(account, kFromAccountKey.name()); }

std::shared_ptr<KxAccount> Expense::toAccount() const { return entity_access::object<KxAccount>(*this, kToAccountKey); }

void Expense::setToAccount(const std::shared_ptr<KxAccount>& account) { setValue(account, kToAccountKey.name()); }

// The labels come from a set, so callers that need a fixed order must sort them.
std::vector<std::shared_ptr<ExpenseLabel>> Expense::labels() const { return entity_access::objects<ExpenseLabel>(*this, kLabelsKey); }

std::string Expense::periodLabel() const
{
    // Core Data expects a direct read of a stored value to be bracketed by these two calls; the
    // first lets an object not yet loaded fetch its data. The second stands before the early
    // return, so the pair is closed for a missing date too.
    willAccessValueForKey(kDateKey.name());
    auto day = date();
    didAccessValueForKey(kDateKey.name());
    if (!day)
        return {};
    return FormatterCache::current().formatDate(ns::Bundle::mainBundle().localizedString("LISTINGEXPENSEDATEFORMAT", ""), *day);
}

// nullopt means that the key is not computed here. A transaction without a date still answers
// "periodLabel", with an empty string.
std::optional<ns::Value> Expense::computedValueForKey(std::string_view key) const
{
    if (key == "periodLabel")
        return ns::Value(periodLabel());
    return std::nullopt;
}
