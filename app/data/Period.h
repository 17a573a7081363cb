#pragma once

#include <foundation/Date.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// One reporting period as the data layer hands it to the reports: its dates, totals, counts,
// averages, balance, sub-periods and category breakdown. A value holder shared by pointer; the
// data layer fills some fields and the report the rest. A field nobody set is nullopt, which
// readers take as 0. Not thread-safe: one thread fills it, then hands it over.
class Period {
public:
    // One parent category of the expense breakdown: its title and sum, and its sub-categories'
    // titles with their sums (only sums above zero are kept by the report).
    struct CategoryData {
        std::string title;
        double sum { 0 };
        std::vector<std::pair<std::string, double>> subCategories;
    };

    [[nodiscard]] static std::shared_ptr<Period> create() { return std::make_shared<Period>(); }

    [[nodiscard]] std::optional<ns::Date> fromDate() const { return m_fromDate; }
    void setFromDate(std::optional<ns::Date> date) { m_fromDate = date; }
    [[nodiscard]] std::optional<ns::Date> toDate() const { return m_toDate; }
    void setToDate(std::optional<ns::Date> date) { m_toDate = date; }
    [[nodiscard]] std::optional<double> totalExpenses() const { return m_totalExpenses; }
    void setTotalExpenses(std::optional<double> value) { m_totalExpenses = value; }
    [[nodiscard]] std::optional<double> totalIncome() const { return m_totalIncome; }
    void setTotalIncome(std::optional<double> value) { m_totalIncome = value; }
    [[nodiscard]] std::optional<double> balance() const { return m_balance; }
    void setBalance(std::optional<double> value) { m_balance = value; }
    [[nodiscard]] std::optional<double> averageExpense() const { return m_averageExpense; }
    void setAverageExpense(std::optional<double> value) { m_averageExpense = value; }
    [[nodiscard]] std::optional<double> averageIncome() const { return m_averageIncome; }
    void setAverageIncome(std::optional<double> value) { m_averageIncome = value; }
    [[nodiscard]] std::optional<double> averageExpensePerDay() const { return m_averageExpensePerDay; }
    void setAverageExpensePerDay(std::optional<double> value) { m_averageExpensePerDay = value; }
    [[nodiscard]] std::optional<double> averageIncomePerDay() const { return m_averageIncomePerDay; }
    void setAverageIncomePerDay(std::optional<double> value) { m_averageIncomePerDay = value; }
    [[nodiscard]] std::optional<int> numTransactions() const { return m_numTransactions; }
    void setNumTransactions(std::optional<int> value) { m_numTransactions = value; }
    [[nodiscard]] std::optional<int> numExpenseTransactions() const { return m_numExpenseTransactions; }
    void setNumExpenseTransactions(std::optional<int> value) { m_numExpenseTransactions = value; }
    [[nodiscard]] std::optional<int> numIncomeTransactions() const { return m_numIncomeTransactions; }
    void setNumIncomeTransactions(std::optional<int> value) { m_numIncomeTransactions = value; }
    // Nothing fills the sub-periods: nullopt unless a caller sets them.
    [[nodiscard]] const std::optional<std::vector<std::shared_ptr<Period>>>& subPeriods() const { return m_subPeriods; }
    void setSubPeriods(std::optional<std::vector<std::shared_ptr<Period>>> periods) { m_subPeriods = std::move(periods); }
    [[nodiscard]] const std::optional<std::vector<CategoryData>>& categoryData() const { return m_categoryData; }
    void setCategoryData(std::optional<std::vector<CategoryData>> data) { m_categoryData = std::move(data); }

private:
    std::optional<ns::Date> m_fromDate;
    std::optional<ns::Date> m_toDate;
    std::optional<double> m_totalExpenses;
    std::optional<double> m_totalIncome;
    std::optional<double> m_balance;
    std::optional<double> m_averageExpense;
    std::optional<double> m_averageIncome;
    std::optional<double> m_averageExpensePerDay;
    std::optional<double> m_averageIncomePerDay;
    std::optional<int> m_numTransactions;
    std::optional<int> m_numExpenseTransactions;
    std::optional<int> m_numIncomeTransactions;
    std::optional<std::vector<std::shared_ptr<Period>>> m_subPeriods;
    std::optional<std::vector<CategoryData>> m_categoryData;
};
