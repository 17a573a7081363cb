#include <data/ExpenseCategory.h>

#include <data/EntityAccess.h>
#include <data/Expense.h>

std::optional<std::string> ExpenseCategory::title() const { return entity_access::string(*this, "title"); }

void ExpenseCategory::setTitle(const std::optional<std::string>& title) { entity_access::setString(*this, "title", title); }

std::optional<std::string> ExpenseCategory::iconName() const { return entity_access::string(*this, "iconName"); }

void ExpenseCategory::setIconName(const std::optional<std::string>& iconName)
{
    entity_access::setString(*this, "iconName", iconName);
}

std::optional<int> ExpenseCategory::displayOrder() const { return entity_access::integer(*this, "displayOrder"); }

void ExpenseCategory::setDisplayOrder(std::optional<int> displayOrder)
{
    entity_access::setInteger(*this, "displayOrder", displayOrder);
}

std::optional<int> ExpenseCategory::categoryType() const { return entity_access::integer(*this, "categoryType"); }

void ExpenseCategory::setCategoryType(std::optional<int> categoryType)
{
    entity_access::setInteger(*this, "categoryType", categoryType);
}

std::shared_ptr<ExpenseCategory> ExpenseCategory::parentCategory() const
{
    return entity_access::object<ExpenseCategory>(*this, "parentCategory");
}

void ExpenseCategory::setParentCategory(const std::shared_ptr<ExpenseCategory>& parent) { setValue(parent, "parentCategory"); }

std::vector<std::shared_ptr<ExpenseCategory>> ExpenseCategory::subCategories() const
{
    return entity_access::objects<ExpenseCategory>(*this, "subCategories");
}

std::vector<std::shared_ptr<Expense>> ExpenseCategory::expenses() const { return entity_access::objects<Expense>(*this, "expenses"); }

double ExpenseCategory::sum() const { return valueForKeyPath("expenses.@sum.amount").toDouble(); }

double ExpenseCategory::total() const
{
    double total = 0;
    for (const auto& sub : subCategories())
        total += sub->sum();
    return total;
}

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
