#pragma once

#include <optional>

// What a category files its transactions as. The store keeps it as the integer attribute
// "categoryType" of ExpenseCategory with these values (stored files and backups rely on them); a
// category without a value counts as Expense. A value outside the list is kept as read and
// matches none of the kinds.
enum class CategoryType : int {
    Expense = 0,
    Income = 1,
    Transfer = 2,
};

// The value the store holds for the type, for predicates, SQL and sums grouped by type.
[[nodiscard]] constexpr int storedValue(CategoryType type) { return static_cast<int>(type); }

// The type a stored value stands for; nullopt when the store holds none.
[[nodiscard]] constexpr std::optional<CategoryType> categoryTypeFromStored(std::optional<int> stored)
{
    return stored ? std::optional(static_cast<CategoryType>(*stored)) : std::nullopt;
}
