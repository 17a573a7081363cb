#pragma once

// Fixture of the category and account screens: the entry fixture (key window, virtual time, a
// fresh store) with the default categories and account, and helpers that read and drive a table.

#include <entry/EntryTest.h>

#include <data/CommonTools.h>
#include <support/FailingFileSystem.h>
#include <support/MainLoop.h>
#include <uikit/AlertView.h>
#include <uikit/Button.h>
#include <uikit/Label.h>
#include <uikit/NavigationController.h>
#include <uikit/TableView.h>
#include <uikit/TableViewCell.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <vector>

namespace categories_test {

class CategoriesTest : public entry_test::EntryTest {
protected:
    void SetUp() override
    {
        EntryTest::SetUp();
        auto data = DataAccess::init();
        data->setupCategories();
        data->createDefaultAccount();
        data.reset();
        ASSERT_FALSE(context()->hasChanges());
    }

    void TearDown() override
    {
        m_full.reset();
        for (const auto& alert : ui::AlertView::visibleAlerts())
            alert->dismissWithClickedButtonIndex(0, false);
        ui::EventInjector::settle();
        navigation.reset();
        EntryTest::TearDown();
    }

    // Shows the controller as the root of a navigation controller in the window.
    void show(const std::shared_ptr<ui::ViewController>& controller)
    {
        navigation = ui::NavigationController::create(controller);
        ui::ViewController::setRootViewController(*window, navigation);
        ui::EventInjector::settle();
    }

    // The titles of a section's rows as the table shows them.
    static std::vector<std::string> rowTitles(ui::TableView& table, int section = 0)
    {
        table.layoutIfNeeded();
        std::vector<std::string> titles;
        for (int r = 0; r < table.numberOfRowsInSection(section); ++r) {
            auto cell = table.cellForRowAtIndexPath({ static_cast<std::size_t>(section), static_cast<std::size_t>(r) });
            titles.push_back(cell ? cell->textLabel()->text() : "(no cell)");
        }
        return titles;
    }

    std::shared_ptr<ExpenseCategory> named(const std::string& title)
    {
        for (const auto& category : all<ExpenseCategory>("ExpenseCategory")) {
            if (category->title() == title)
                return category;
        }
        return nullptr;
    }

    // Top-level categories other than the transfer category, by stored order then title.
    std::vector<std::string> storedTopLevel()
    {
        std::vector<std::pair<int, std::string>> rows;
        for (const auto& category : all<ExpenseCategory>("ExpenseCategory")) {
            if (!category->parentCategory() && category->categoryType() != CategoryType::Transfer)
                rows.emplace_back(category->displayOrder().value_or(-1), category->title().value_or(""));
        }
        std::sort(rows.begin(), rows.end());
        std::vector<std::string> titles;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i].first, static_cast<int>(i)) << rows[i].second << " stands at its place in 0...n-1";
            titles.push_back(rows[i].second);
        }
        return titles;
    }

    // Makes the next saves fail as on a full disk (until the test ends).
    void breakNextSaves() { m_full.emplace(CommonTools::applicationLibraryDirectory(), ENOSPC); }
    std::optional<support::FailingFileSystem> m_full;

    void expenseOn(const std::shared_ptr<ExpenseCategory>& category, double amount, const std::shared_ptr<KxAccount>& on = nullptr)
    {
        auto made = std::dynamic_pointer_cast<Expense>(context()->insertNewObjectForEntityForName("Expense"));
        made->setTitle("t");
        made->setAmount(amount);
        made->setCategory(category);
        made->setDate(entry_test::local(2026, 12, 1));
        made->setFromAccount(on ? on : DataAccess::init()->getPrimaryAccount());
        ASSERT_TRUE(context()->save().ok());
    }

    static std::shared_ptr<ui::AlertView> onlyAlert()
    {
        auto alerts = ui::AlertView::visibleAlerts();
        EXPECT_EQ(alerts.size(), 1u);
        return alerts.empty() ? nullptr : alerts.front();
    }

    // Answers the visible alert as if that button had been tapped.
    static void answer(int buttonIndex)
    {
        ui::EventInjector::settle();
        auto alert = onlyAlert();
        ASSERT_TRUE(alert);
        auto button = alert->buttonAtIndex(buttonIndex);
        ASSERT_TRUE(button);
        entry_test::tap(*button);
    }

    int saves { 0 };
    ns::NotificationCenter::Token countSaves()
    {
        return ns::NotificationCenter::defaultCenter().addObserver(cd::ManagedObjectContext::kDidSaveNotification, nullptr,
            [this](const ns::Notification&) { ++saves; });
    }

    std::shared_ptr<ui::NavigationController> navigation;
};

} // namespace categories_test
