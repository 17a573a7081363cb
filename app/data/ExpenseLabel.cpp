#include <data/ExpenseLabel.h>

#include <data/EntityAccess.h>
#include <data/Expense.h>

std::optional<std::string> ExpenseLabel::title() const { return entity_access::string(*this, "title"); }

void ExpenseLabel::setTitle(const std::optional<std::string>& title) { entity_access::setString(*this, "title", title); }

std::optional<int> ExpenseLabel::displayOrder() const { return entity_access::integer(*this, "displayOrder"); }

void ExpenseLabel::setDisplayOrder(std::optional<int> displayOrder) { entity_access::setInteger(*this, "displayOrder", displayOrder); }

std::shared_ptr<ExpenseLabel> ExpenseLabel::parentLabel() const { return entity_access::object<ExpenseLabel>(*this, "parentLabel"); }

std::vector<std::shared_ptr<ExpenseLabel>> ExpenseLabel::subLabels() const
{
    return entity_access::objects<ExpenseLabel>(*this, "subLabels");
}

std::vector<std::shared_ptr<Expense>> ExpenseLabel::expenses() const { return entity_access::objects<Expense>(*this, "expenses"); }

void ExpenseLabel::addSubLabelsObject(const std::shared_ptr<ExpenseLabel>& label) { addObject("subLabels", label); }

void ExpenseLabel::removeSubLabelsObject(const std::shared_ptr<ExpenseLabel>& label) { removeObject("subLabels", label); }

void ExpenseLabel::addSubLabels(const std::vector<std::shared_ptr<ExpenseLabel>>& labels)
{
    for (const auto& label : labels)
        addObject("subLabels", label);
}

void ExpenseLabel::removeSubLabels(const std::vector<std::shared_ptr<ExpenseLabel>>& labels)
{
    for (const auto& label : labels)
        removeObject("subLabels", label);
}

void ExpenseLabel::addExpensesObject(const std::shared_ptr<Expense>& expense) { addObject("expenses", expense); }

void ExpenseLabel::removeExpensesObject(const std::shared_ptr<Expense>& expense) { removeObject("expenses", expense); }

void ExpenseLabel::addExpenses(const std::vector<std::shared_ptr<Expense>>& expenses)
{
    for (const auto& expense : expenses)
        addObject("expenses", expense);
}

void ExpenseLabel::removeExpenses(const std::vector<std::shared_ptr<Expense>>& expenses)
{
    for (const auto& expense : expenses)
        removeObject("expenses", expense);
}
