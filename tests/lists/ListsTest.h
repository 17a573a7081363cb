#pragma once

// Fixture of the list screens: the entry fixture (key window, virtual time, a fresh store) with
// an account, a few categories and helpers that add transactions and read a list's table.

#include <entry/EntryTest.h>

#include <lists/ExpenseCell.h>
#include <uikit/AlertView.h>
#include <uikit/Label.h>
#include <uikit/NavigationController.h>
#include <uikit/TableView.h>

#include <string>
#include <vector>

namespace lists_test {

using entry_test::local;

class ListsTest : public entry_test::EntryTest {
protected:
    void SetUp() override
    {
        EntryTest::SetUp();
        bank = account("Bank");
        fordon = category("Fordon", 0);
        bensin = category("Bensin", 0, fordon);
        hushall = category("Hushåll", 0);
        livsmedel = category("Livsmedel", 0, hushall);
        inkomster = category("Inkomster", 1);
        lon = category("Lön", 1, inkomster);
        transferCategory = category("Överföring", 2);
    }

    void TearDown() override
    {
        for (const auto& alert : ui::AlertView::visibleAlerts())
            alert->dismissWithClickedButtonIndex(0, false);
        ui::EventInjector::settle();
        navigation.reset();
        EntryTest::TearDown();
    }

    // Moves the virtual clock forward to the moment (tests start on 2026-12-12 12:00).
    void setToday(ns::Date moment) { time.advance(moment.timeIntervalSinceReferenceDate() - time.now().timeIntervalSinceReferenceDate()); }

    std::shared_ptr<Expense> add(const std::string& title, double amount, const std::shared_ptr<ExpenseCategory>& cat, ns::Date date,
        const std::shared_ptr<KxAccount>& from = nullptr, const std::shared_ptr<KxAccount>& to = nullptr)
    {
        auto made = std::dynamic_pointer_cast<Expense>(context()->insertNewObjectForEntityForName("Expense"));
        made->setTitle(title);
        made->setAmount(amount);
        made->setCategory(cat);
        made->setDate(date);
        made->setFromAccount(from ? from : bank);
        made->setToAccount(to);
        EXPECT_TRUE(context()->save().ok());
        return made;
    }

    // Shows the controller as the root of a navigation controller in the window.
    void show(const std::shared_ptr<ui::ViewController>& controller)
    {
        navigation = ui::NavigationController::create(controller);
        ui::ViewController::setRootViewController(*window, navigation);
        ui::EventInjector::settle();
    }

    // The table as text: "header 'Title'", "'row description'", "footer 'Summa: ...'".
    static std::vector<std::string> contents(ui::TableView& table)
    {
        table.layoutIfNeeded();
        std::vector<std::string> lines;
        for (int s = 0; s < table.numberOfSections(); ++s) {
            if (auto header = table.headerViewForSection(s))
                lines.push_back("header '" + labelText(*header) + "'");
            for (int r = 0; r < table.numberOfRowsInSection(s); ++r) {
                auto cell = std::dynamic_pointer_cast<ExpenseCell>(
                    table.cellForRowAtIndexPath({ static_cast<std::size_t>(s), static_cast<std::size_t>(r) }));
                lines.push_back(cell ? "'" + cell->expenseDescription()->text() + "'" : "(no cell)");
            }
            if (auto footer = table.footerViewForSection(s))
                lines.push_back("footer '" + labelText(*footer) + "'");
        }
        return lines;
    }

    static std::string labelText(const ui::View& view)
    {
        for (const auto& subview : view.subviews()) {
            if (auto label = std::dynamic_pointer_cast<ui::Label>(subview))
                return readable(label->text());
        }
        return {};
    }

    // Amounts with plain spaces where the currency format puts no-break spaces.
    static std::string readable(std::string text)
    {
        for (std::size_t at = text.find("\u00a0"); at != std::string::npos; at = text.find("\u00a0", at))
            text.replace(at, 2, " ");
        return text;
    }

    std::shared_ptr<KxAccount> bank;
    std::shared_ptr<ExpenseCategory> fordon, bensin, hushall, livsmedel, inkomster, lon, transferCategory;
    std::shared_ptr<ui::NavigationController> navigation;
};

} // namespace lists_test
