#pragma once

#include <coredata/ManagedObject.h>
#include <foundation/Date.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class Expense;
class ExpenseCategory;
class KxAccount;

// One recurring transaction and its schedule (entity "RecurringEvent"): every `frequency`
// `periodType` units (16 day, 256 week, 8 month, 4 year) on `position` (a weekday 1 Sunday to 7
// Saturday, or a day of the month). Belongs to its context's thread.
class RecurringEvent : public cd::ManagedObject {
public:
    static constexpr const char* kEntityName = "RecurringEvent";

    [[nodiscard]] std::optional<std::string> title() const;
    void setTitle(const std::optional<std::string>& title);
    [[nodiscard]] std::optional<double> amount() const;
    void setAmount(std::optional<double> amount);
    [[nodiscard]] std::optional<ns::Date> startDate() const;
    void setStartDate(std::optional<ns::Date> date);
    [[nodiscard]] std::optional<ns::Date> endDate() const;
    void setEndDate(std::optional<ns::Date> date);
    [[nodiscard]] std::optional<ns::Date> lastExecution() const;
    void setLastExecution(std::optional<ns::Date> date);
    [[nodiscard]] std::optional<int> frequency() const;
    void setFrequency(std::optional<int> frequency);
    [[nodiscard]] std::optional<int> periodType() const;
    void setPeriodType(std::optional<int> periodType);
    [[nodiscard]] std::optional<int> position() const;
    void setPosition(std::optional<int> position);
    // YES by the model's default; only activated rules are generated.
    [[nodiscard]] bool activated() const;
    void setActivated(bool activated);

    [[nodiscard]] std::shared_ptr<ExpenseCategory> category() const;
    void setCategory(const std::shared_ptr<ExpenseCategory>& category);
    [[nodiscard]] std::shared_ptr<KxAccount> fromAccount() const;
    void setFromAccount(const std::shared_ptr<KxAccount>& account);
    [[nodiscard]] std::shared_ptr<KxAccount> toAccount() const;
    void setToAccount(const std::shared_ptr<KxAccount>& account);
    // The transactions generated from the rule.
    [[nodiscard]] std::vector<std::shared_ptr<Expense>> expenses() const;
};
