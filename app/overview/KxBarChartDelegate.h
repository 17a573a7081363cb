#pragma once

#include <memory>

class ExpenseCategory;
class KxBarChart;

// What the overview's bar chart reports: a press on a row's drill-down zone or on its
// transactions zone, with the row's category.
class KxBarChartDelegate {
public:
    virtual ~KxBarChartDelegate() = default;
    virtual void barChartDidPressDrillDownOnCategory(KxBarChart& /*chart*/, const std::shared_ptr<ExpenseCategory>& /*category*/) { }
    virtual void barChartDidPressTransactionButtonOnCategory(KxBarChart& /*chart*/, const std::shared_ptr<ExpenseCategory>& /*category*/) {
    }
};
