#pragma once

// Fixtures of the settings tests: the entry tests' key window over a fresh store, with helpers
// that make transactions and recurring transactions.

#include <entry/EntryTest.h>
#include <uikit/AlertView.h>
#include <uikit/Button.h>

#include <optional>
#include <string>

namespace settings_test {

using entry_test::local;

// 23:59:59 of the day.
inline ns::Date endOfDay(int year, int month, int day) { return local(year, month, day, 23, 59).addingTimeInterval(59); }

class SettingsTest : public entry_test::EntryTest {
protected:
    std::shared_ptr<Expense> transaction(const std::optional<std::string>& title, double amount,
        const std::shared_ptr<ExpenseCategory>& category, ns::Date date, const std::shared_ptr<KxAccount>& from = nullptr,
        const std::shared_ptr<KxAccount>& to = nullptr, const std::shared_ptr<RecurringEvent>& recurring = nullptr)
    {
        auto made = std::dynamic_pointer_cast<Expense>(context()->insertNewObjectForEntityForName("Expense"));
        made->setTitle(title);
        made->setAmount(amount);
        made->setCategory(category);
        made->setDate(date);
        made->setFromAccount(from);
        made->setToAccount(to);
        made->setRecurringEvent(recurring);
        EXPECT_TRUE(context()->save().ok());
        return made;
    }

    std::shared_ptr<RecurringEvent> rule(const std::string& title, double amount, const std::shared_ptr<ExpenseCategory>& category,
        int frequency, int periodType, int position, ns::Date start)
    {
        auto made = std::dynamic_pointer_cast<RecurringEvent>(context()->insertNewObjectForEntityForName("RecurringEvent"));
        made->setTitle(title);
        made->setAmount(amount);
        made->setCategory(category);
        made->setFrequency(frequency);
        made->setPeriodType(periodType);
        made->setPosition(position);
        made->setStartDate(start);
        EXPECT_TRUE(context()->save().ok());
        return made;
    }
};

} // namespace settings_test

namespace settings_test {

// The alert on top, or null.
inline std::shared_ptr<ui::AlertView> topAlert()
{
    auto alerts = ui::AlertView::visibleAlerts();
    return alerts.empty() ? nullptr : alerts.back();
}

// Answers the alert on top as the user does, by tapping its button.
inline void answer(int buttonIndex)
{
    auto alert = topAlert();
    ASSERT_TRUE(alert) << "no alert is shown";
    auto button = alert->buttonAtIndex(buttonIndex);
    ASSERT_TRUE(button);
    entry_test::tap(*button);
}

inline void dismissAlerts()
{
    for (const auto& alert : ui::AlertView::visibleAlerts())
        alert->dismissWithClickedButtonIndex(0, false);
    ui::EventInjector::settle();
}

} // namespace settings_test
