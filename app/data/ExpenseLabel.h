#pragma once

#include <coredata/ManagedObject.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class Expense;

// A node of a tree of labels on transactions (entity "ExpenseLabel"). The model declares it;
// nothing in the application creates or reads labels yet. Belongs to its context's thread.
class ExpenseLabel : public cd::ManagedObject {
public:
    static constexpr const char* kEntityName = "ExpenseLabel";

    [[nodiscard]] std::optional<std::string> title() const;
    void setTitle(const std::optional<std::string>& title);
    [[nodiscard]] std::optional<int> displayOrder() const;
    void setDisplayOrder(std::optional<int> displayOrder);
    [[nodiscard]] std::shared_ptr<ExpenseLabel> parentLabel() const;
    [[nodiscard]] std::vector<std::shared_ptr<ExpenseLabel>> subLabels() const;
    [[nodiscard]] std::vector<std::shared_ptr<Expense>> expenses() const;

    // The generated to-many accessors (each keeps the inverse in step).
    void addSubLabelsObject(const std::shared_ptr<ExpenseLabel>& label);
    void removeSubLabelsObject(const std::shared_ptr<ExpenseLabel>& label);
    void addSubLabels(const std::vector<std::shared_ptr<ExpenseLabel>>& labels);
    void removeSubLabels(const std::vector<std::shared_ptr<ExpenseLabel>>& labels);
    void addExpensesObject(const std::shared_ptr<Expense>& expense);
    void removeExpensesObject(const std::shared_ptr<Expense>& expense);
    void addExpenses(const std::vector<std::shared_ptr<Expense>>& expenses);
    void removeExpenses(const std::vector<std::shared_ptr<Expense>>& expenses);
};
