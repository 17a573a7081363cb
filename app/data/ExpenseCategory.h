#pragma once

#include <data/CategoryType.h>

#include <coredata/ManagedObject.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class Expense;
class RecurringEvent;

// One node of the two-level category tree (entity "ExpenseCategory"); its type says what its
// transactions are (CategoryType; a missing type counts as expense). Belongs to its context's thread.
class ExpenseCategory : public cd::ManagedObject {
public:
    static constexpr const char* kEntityName = "ExpenseCategory";

    [[nodiscard]] std::optional<std::string> title() const;
    void setTitle(const std::optional<std::string>& title);
    [[nodiscard]] std::optional<std::string> iconName() const;
    void setIconName(const std::optional<std::string>& iconName);
    [[nodiscard]] std::optional<int> displayOrder() const;
    void setDisplayOrder(std::optional<int> displayOrder);
    [[nodiscard]] std::optional<CategoryType> categoryType() const;
    void setCategoryType(std::optional<CategoryType> categoryType);

    [[nodiscard]] std::shared_ptr<ExpenseCategory> parentCategory() const;
    void setParentCategory(const std::shared_ptr<ExpenseCategory>& parent);
    [[nodiscard]] std::vector<std::shared_ptr<ExpenseCategory>> subCategories() const;
    [[nodiscard]] std::vector<std::shared_ptr<Expense>> expenses() const;

    // The sum of the amounts of the transactions filed directly under this category (0 for none).
    [[nodiscard]] double sum() const;
    // The sum of the sub-categories' sums.
    [[nodiscard]] double total() const;
    // The icon key to show: the category's own, else its parent's, else "tag".
    [[nodiscard]] std::string icon() const;

    [[nodiscard]] std::optional<ns::Value> computedValueForKey(std::string_view key) const override;
};
