#pragma once

#include <coredata/ManagedObject.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class Expense;

// One account (entity "KxAccount"). The primary account is the one with the lowest display order,
// not the one flagged isPrimary. Belongs to its context's thread.
class KxAccount : public cd::ManagedObject {
public:
    static constexpr const char* kEntityName = "KxAccount";

    [[nodiscard]] std::optional<std::string> title() const;
    void setTitle(const std::optional<std::string>& title);
    [[nodiscard]] std::optional<int> displayOrder() const;
    void setDisplayOrder(std::optional<int> displayOrder);
    [[nodiscard]] std::optional<double> initialBalance() const;
    void setInitialBalance(std::optional<double> balance);
    [[nodiscard]] std::optional<bool> isPrimary() const;
    void setIsPrimary(std::optional<bool> primary);
    [[nodiscard]] std::optional<double> cachedCurrentBalance() const;
    void setCachedCurrentBalance(std::optional<double> balance);
    [[nodiscard]] std::optional<std::string> currency() const;
    void setCurrency(const std::optional<std::string>& currency);

    // The transactions booked on the account (its from-account side).
    [[nodiscard]] std::vector<std::shared_ptr<Expense>> transactions() const;
};
