#pragma once

// Shared pieces of the report's view tests: a UI fixture with fresh user defaults (the first
// day of the accounting month comes from them), accounting-month periods, and a compact text of
// a view's frame.

#include <data/CommonTools.h>
#include <data/Period.h>
#include <foundation/Calendar.h>
#include <foundation/UserDefaults.h>
#include <support/uikit/UIKitTestSupport.h>
#include <uikit/View.h>

#include <cstdio>
#include <memory>
#include <string>

namespace report_test {

inline ns::Date local(int year, int month, int day)
{
    ns::DateComponents c;
    c.setYear(year);
    c.setMonth(month);
    c.setDay(day);
    return ns::Calendar::gregorian().dateFromComponents(c).value_or(ns::Date());
}

// The accounting month that begins in the given calendar month, with optional totals.
inline std::shared_ptr<Period> accountingMonth(int year, int month, std::optional<double> expenses = std::nullopt,
    std::optional<double> income = std::nullopt)
{
    auto period = Period::create();
    const auto from = CommonTools::fromDateWhenMonthBegins(0, local(year, month, 28));
    period->setFromDate(from);
    period->setToDate(CommonTools::toDateWhenMonthBegins(from));
    period->setTotalExpenses(expenses);
    period->setTotalIncome(income);
    return period;
}

// "(x, y, w, h)" with whole numbers where the values are whole.
inline std::string rect(const cg::Rect& r)
{
    char text[96];
    std::snprintf(text, sizeof text, "(%g, %g, %g, %g)", r.x(), r.y(), r.width(), r.height());
    return text;
}

class ReportViewTest : public uitest::UIKitTest {
protected:
    void SetUp() override
    {
        ns::UserDefaults::resetStandardUserDefaults();
        setFirstDay(1);
    }
    void TearDown() override { ns::UserDefaults::resetStandardUserDefaults(); }

    static void setFirstDay(int day) { ns::UserDefaults::standardUserDefaults().setInteger("firstDayOfMonth", day); }
};

} // namespace report_test
