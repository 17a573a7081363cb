#pragma once

#include <coredata/ManagedObject.h>
#include <foundation/Date.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class ExpenseCategory;
class ExpenseLabel;
class KxAccount;
class RecurringEvent;

// One transaction (entity "Expense"): an amount on a day, filed under a category whose type makes
// it an expense, an income or a transfer. Belongs to its context's thread.
class Expense : public cd::ManagedObject {
public:
    static constexpr const char* kEntityName = "Expense";

    [[nodiscard]] std::optional<double> amount() const;
    void setAmount(std::optional<double> amount);
    [[nodiscard]] std::optional<std::string> title() const;
    void setTitle(const std::optional<std::string>& title);
    [[nodiscard]] std::optional<ns::Date> date() const;
    void setDate(std::optional<ns::Date> date);

    [[nodiscard]] std::shared_ptr<ExpenseCategory> category() const;
    void setCategory(const std::shared_ptr<ExpenseCategory>& category);
    [[nodiscard]] std::shared_ptr<RecurringEvent> recurringEvent() const;
    void setRecurringEvent(const std::shared_ptr<RecurringEvent>& event);
    [[nodiscard]] std::shared_ptr<KxAccount> fromAccount() const;
    void setFromAccount(const std::shared_ptr<KxAccount>& account);
    [[nodiscard]] std::shared_ptr<KxAccount> toAccount() const;
    void setToAccount(const std::shared_ptr<KxAccount>& account);
    [[nodiscard]] std::vector<std::shared_ptr<ExpenseLabel>> labels() const;

    // The date in the localised pattern "LISTINGEXPENSEDATEFORMAT": the transaction list's section
    // key, so transactions whose dates give the same text share a section. Empty without a date.
    [[nodiscard]] std::string periodLabel() const;

    [[nodiscard]] std::optional<ns::Value> computedValueForKey(std::string_view key) const override;
};
