/*
 * Gives typed access to a category's stored properties and derives its sums and icon from the
 * category tree. Stored values and relationships are read through entity_access, while the sums
 * and icon are worked out anew on each call and not kept. computedValueForKey offers those three
 * by name, so that key-based reads get the same results as the methods.
 */
#include <data/ExpenseCategory.h>

#include <data/EntityAccess.h>
#include <data/Expense.h>

namespace {

constinit const cd::PropertyKey kTitleKey("title");
constinit const cd::PropertyKey kIconNameKey("iconName");
constinit const cd::PropertyKey kDisplayOrderKey("displayOrder");
constinit const cd::PropertyKey kCategoryTypeKey("categoryType");
constinit const cd::PropertyKey kParentCategoryKey("parentCategory");
constinit const cd::PropertyKey kSubCategoriesKey("subCategories");
constinit const cd::PropertyKey kExpensesKey("expenses");

} // namespace

std::optional<std::string> ExpenseCategory::title() const { return entity_access::string(*this, kTitleKey); }

void ExpenseCategory::setTitle(const std::optional<std::string>& title) { entity_access::setString(*this, kTitleKey, title); }

std::optional<std::string> ExpenseCategory::iconName() const { return entity_access::string(*this, kIconNameKey); }

void ExpenseCategory::setIconName(const std::optional<std::string>& iconName) { entity_access::setString(*this, kIconNameKey, iconName); }

std::optional<int> ExpenseCategory::displayOrder() const { return entity_access::integer(*this, kDisplayOrderKey); }

void ExpenseCategory::setDisplayOrder(std::optional<int> displayOrder) { entity_access::setInteger(*this, kDisplayOrderKey, displayOrder); }

std::optional<CategoryType> ExpenseCategory::categoryType() const
{
    // The store holds a plain integer; categoryTypeFromStored and storedValue are the two
    // directions of the mapping and must agree.
    return categoryTypeFromStored(entity_access::integer(*this, kCategoryTypeKey));
}

void ExpenseCategory::setCategoryType(std::optional<CategoryType> categoryType)
{
    // nullopt is written as nil, not as the expense type, so a category without a type stays
    // distinguishable in the store.
    entity_access::setInteger(*this, kCategoryTypeKey, categoryType ? std::optional(storedValue(*categoryType)) : std::nullopt);
}

std::shared_ptr<ExpenseCategory> ExpenseCategory::parentCategory() const
{
    return entity_access::object<ExpenseCategory>(*this, kParentCategoryKey);
}

void ExpenseCategory::setParentCategory(const std::shared_ptr<ExpenseCategory>& parent) { setValue(parent, kParentCategoryKey.name()); }

std::vector<std::shared_ptr<ExpenseCategory>> ExpenseCategory::subCategories() const
{
    return entity_access::objects<ExpenseCategory>(*this, kSubCategoriesKey);
}

std::vector<std::shared_ptr<Expense>> ExpenseCategory::expenses() const { return entity_access::objects<Expense>(*this, kExpensesKey); }

// @sum is a key-value collection operator that adds up the amounts across the expenses
// relationship.
double ExpenseCategory::sum() const { return valueForKeyPath("expenses.@sum.amount").toDouble(); }

// Transactions filed directly under this category are not included, and only one level is visited.
// With 10 filed here and sub-categories summing to 30 and 20, sum() is 10 and total() is 50. The
// pointers need no null check because entity_access::objects drops null entries.
double ExpenseCategory::total() const
{
    double total = 0;
    for (const auto& sub : subCategories())
        total += sub->sum();
    return total;
}

// A stored name wins even when it is an empty string, since only its presence is tested. The
// parent's stored name is read, not its icon(), so the search ends one level up.
std::string ExpenseCategory::icon() const
{
    if (auto own = iconName())
        return *own;
    if (auto parent = parentCategory()) {
        if (auto inherited = parent->iconName())
            return *inherited;
    }
    return "tag";
}

std::optional<ns::Value> ExpenseCategory::computedValueForKey(std::string_view key) const
{
    if (key == "sum")
        return ns::Value(sum());
    if (key == "total")
        return ns::Value(total());
    if (key == "icon")
        return ns::Value(icon());
    return std::nullopt;
}
