/*
 * Gives typed access to a label, its place in a tree of labels and the expenses that carry it.
 * Reads go through entity_access, while the to-many relationships are changed through the
 * inherited addObject and removeObject, one object at a time. The tree is altered from the
 * parent's side, by adding or removing sub-labels.
 */
#include <data/ExpenseLabel.h>

#include <data/EntityAccess.h>
#include <data/Expense.h>

namespace {

// These names must match the data model. Sharing constant names with the other entity files causes
// no clash, as each set is local to its file.
constinit const cd::PropertyKey kTitleKey("title");
constinit const cd::PropertyKey kDisplayOrderKey("displayOrder");
constinit const cd::PropertyKey kParentLabelKey("parentLabel");
constinit const cd::PropertyKey kSubLabelsKey("subLabels");
constinit const cd::PropertyKey kExpensesKey("expenses");

} // namespace

std::optional<std::string> ExpenseLabel::title() const { return entity_access::string(*this, kTitleKey); }

void ExpenseLabel::setTitle(const std::optional<std::string>& title) { entity_access::setString(*this, kTitleKey, title); }

std::optional<int> ExpenseLabel::displayOrder() const { return entity_access::integer(*this, kDisplayOrderKey); }

void ExpenseLabel::setDisplayOrder(std::optional<int> displayOrder) { entity_access::setInteger(*this, kDisplayOrderKey, displayOrder); }

std::shared_ptr<ExpenseLabel> ExpenseLabel::parentLabel() const { return entity_access::object<ExpenseLabel>(*this, kParentLabelKey); }

// Builds a new vector from the relationship's set, so changing the vector does not change the
// label, and its order carries no meaning; displayOrder is a separate property.
std::vector<std::shared_ptr<ExpenseLabel>> ExpenseLabel::subLabels() const
{
    return entity_access::objects<ExpenseLabel>(*this, kSubLabelsKey);
}

std::vector<std::shared_ptr<Expense>> ExpenseLabel::expenses() const { return entity_access::objects<Expense>(*this, kExpensesKey); }

void ExpenseLabel::addSubLabelsObject(const std::shared_ptr<ExpenseLabel>& label) { addObject(kSubLabelsKey.name(), label); }

void ExpenseLabel::removeSubLabelsObject(const std::shared_ptr<ExpenseLabel>& label) { removeObject(kSubLabelsKey.name(), label); }

// Adds to the sub-labels already there instead of replacing them; an empty list changes nothing.
void ExpenseLabel::addSubLabels(const std::vector<std::shared_ptr<ExpenseLabel>>& labels)
{
    for (const auto& label : labels)
        addObject(kSubLabelsKey.name(), label);
}

void ExpenseLabel::removeSubLabels(const std::vector<std::shared_ptr<ExpenseLabel>>& labels)
{
    // Passing the result of subLabels() to remove them all works, because the loop walks that
    // separate vector and not the set being changed.
    for (const auto& label : labels)
        removeObject(kSubLabelsKey.name(), label);
}

// Expense offers only a getter for its labels, so the link between the two is edited from this
// side.
void ExpenseLabel::addExpensesObject(const std::shared_ptr<Expense>& expense) { addObject(kExpensesKey.name(), expense); }

void ExpenseLabel::removeExpensesObject(const std::shared_ptr<Expense>& expense) { removeObject(kExpensesKey.name(), expense); }

void ExpenseLabel::addExpenses(const std::vector<std::shared_ptr<Expense>>& expenses)
{
    for (const auto& expense : expenses)
        addObject(kExpensesKey.name(), expense);
}

void ExpenseLabel::removeExpenses(const std::vector<std::shared_ptr<Expense>>& expenses)
{
    for (const auto& expense : expenses)
        removeObject(kExpensesKey.name(), expense);
}
