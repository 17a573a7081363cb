#include <categories/AccountsViewController.h>

#include "CategoriesTest.h"

#include <categories/AccountEditViewController.h>
#include <entry/CustomInputViewButton.h>
#include <entry/KeyPad.h>
#include <uikit/BarButtonItem.h>
#include <uikit/TextField.h>

namespace {

using namespace categories_test;

class AccountsTest : public CategoriesTest {
protected:
    void open()
    {
        accounts = AccountsViewController::create();
        show(accounts);
    }
    std::vector<std::string> shown() { return rowTitles(*accounts->tableView()); }
    // Every account as "title order".
    std::vector<std::string> stored()
    {
        std::vector<std::string> rows;
        if (auto list = DataAccess::init()->getAccounts()) {
            for (const auto& account : *list)
                rows.push_back(account->title().value_or("") + " " + std::to_string(account->displayOrder().value_or(-1)));
        }
        return rows;
    }
    std::shared_ptr<AccountsViewController> accounts;
};

TEST_F(AccountsTest, TheLastAccountCannotBeDeleted)
{
    open();
    accounts->tableViewCommitEditingStyleForRowAtIndexPath(*accounts->tableView(), ui::TableViewCellEditingStyle::Delete, { 0, 0 });
    auto alert = onlyAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "Fel");
    EXPECT_EQ(alert->message(), "Du måste ha minst ett konto.");
    EXPECT_EQ(alert->buttonTitleAtIndex(0), "OK");
    answer(0);
    EXPECT_EQ(stored(), std::vector<std::string> { "Konto 0" });
}

TEST_F(AccountsTest, ADragAndADeletionLeaveTheOrders0ToNMinus1InTheOrderShown)
{
    account("Sparkonto");
    account("Kort");
    open();
    ASSERT_EQ(shown(), (std::vector<std::string> { "Konto", "Sparkonto", "Kort" }));
    accounts->tableViewMoveRowAtIndexPathToIndexPath(*accounts->tableView(), { 0, 2 }, { 0, 0 });
    EXPECT_EQ(stored(), (std::vector<std::string> { "Kort 0", "Konto 1", "Sparkonto 2" }));
    EXPECT_EQ(shown(), (std::vector<std::string> { "Kort", "Konto", "Sparkonto" }));

    // The first account goes with its transaction, behind the overlay; the rest close up.
    auto kort = DataAccess::init()->getPrimaryAccount();
    expenseOn(named("Hygien"), 10, kort);
    accounts->tableViewCommitEditingStyleForRowAtIndexPath(*accounts->tableView(), ui::TableViewCellEditingStyle::Delete, { 0, 0 });
    EXPECT_EQ(onlyAlert()->tag(), AccountsViewController::kDeleteAlertTag);
    answer(1);
    ASSERT_TRUE(support::waitForBackgroundWork());
    // The overlay hides in virtual time, after the deletion's merge has arrived.
    ASSERT_TRUE(support::runMainLoopUntil([&] {
        ui::EventInjector::settle();
        return stored().size() == 2 && stored().front() == "Konto 0";
    }));
    EXPECT_EQ(stored(), (std::vector<std::string> { "Konto 0", "Sparkonto 1" }));
    EXPECT_EQ(shown(), (std::vector<std::string> { "Konto", "Sparkonto" }));
    EXPECT_TRUE(all<Expense>("Expense").empty());
    EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
}

TEST_F(AccountsTest, TheEditorSavesANewAccountLastWithItsSignedBalance)
{
    open();
    auto editor = AccountEditViewController::create();
    navigation->pushViewController(editor, false);
    ui::EventInjector::settle();
    EXPECT_FALSE(editor->saveButton()->isEnabled());
    editor->descriptionField()->setText("Sparkonto");
    editor->editAccountTitle();
    EXPECT_TRUE(editor->saveButton()->isEnabled());
    editor->keyPad()->setAmount(-1500);
    editor->tableView()->reloadData(); // a relayout keeps what was typed
    editor->tableView()->layoutIfNeeded();
    EXPECT_EQ(editor->enteredInitialBalance(), -1500);
    editor->saveAccount();
    ui::EventInjector::settle();
    EXPECT_EQ(stored(), (std::vector<std::string> { "Konto 0", "Sparkonto 1" }));
    auto saved = DataAccess::init()->getAccounts()->back();
    EXPECT_EQ(saved->initialBalance(), -1500);
    EXPECT_EQ(shown(), (std::vector<std::string> { "Konto", "Sparkonto" }));

    // An edit keeps the order and the primary flag.
    auto edit = AccountEditViewController::create();
    edit->setAccount(saved);
    navigation->pushViewController(edit, false);
    ui::EventInjector::settle();
    EXPECT_TRUE(edit->saveButton()->isEnabled());
    edit->descriptionField()->setText("Buffert");
    edit->editAccountTitle();
    edit->saveAccount();
    ui::EventInjector::settle();
    EXPECT_EQ(stored(), (std::vector<std::string> { "Konto 0", "Buffert 1" }));
    EXPECT_EQ(saved->initialBalance(), -1500);
}

// The editor by the keyboard alone, through the window's key path: the name typed, Return on to
// the balance, whose digits land on the keypad, Return ("Klar") closes it; Escape goes back
// without saving, as the back button does.
TEST_F(AccountsTest, TheEditorByTheKeyboardAlone)
{
    open();
    auto editor = AccountEditViewController::create();
    navigation->pushViewController(editor, false);
    ui::EventInjector::settle();
    ASSERT_TRUE(editor->descriptionField()->isFirstResponder());
    ui::EventInjector::type("Sparkonto");
    ui::EventInjector::key(ui::Key::Return);
    ui::EventInjector::settle();
    EXPECT_TRUE(editor->amountButton()->isFirstResponder()) << "Return moves on to the balance";
    ui::EventInjector::type("1500,5");
    ui::EventInjector::key(ui::Key::Return);
    ui::EventInjector::settle();
    EXPECT_FALSE(editor->amountButton()->isFirstResponder());
    EXPECT_EQ(editor->enteredTitle(), "Sparkonto");
    EXPECT_EQ(editor->enteredInitialBalance(), 1500.5);

    ui::EventInjector::key(ui::Key::Escape);
    ui::EventInjector::settle();
    EXPECT_EQ(navigation->topViewController(), accounts.get());
    EXPECT_EQ(stored(), std::vector<std::string> { "Konto 0" });
}

// An account added by the keyboard alone: Ctrl+E is "Ändra" (the add row appears), End and
// Return open the add row's editor, the name is typed, Ctrl+S is "Spara"; Ctrl+E again is
// "Klar".
TEST_F(AccountsTest, AnAccountAddedByTheKeyboardAlone)
{
    open();
    ui::EventInjector::key(ui::Key::Edit);
    ui::EventInjector::settle();
    ASSERT_TRUE(accounts->tableView()->isEditing());
    EXPECT_EQ(shown(), (std::vector<std::string> { "Konto", "Lägg till nytt konto" }));
    ui::EventInjector::key(ui::Key::End);
    ui::EventInjector::key(ui::Key::Return);
    ui::EventInjector::settle();
    auto* editor = dynamic_cast<AccountEditViewController*>(navigation->topViewController());
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(editor->descriptionField()->isFirstResponder());
    ui::EventInjector::type("Sparkonto");
    ui::EventInjector::key(ui::Key::Save);
    ui::EventInjector::settle();
    EXPECT_EQ(navigation->topViewController(), accounts.get());
    EXPECT_EQ(stored(), (std::vector<std::string> { "Konto 0", "Sparkonto 1" }));
    ui::EventInjector::key(ui::Key::Edit);
    ui::EventInjector::settle();
    EXPECT_FALSE(accounts->tableView()->isEditing());
    EXPECT_EQ(shown(), (std::vector<std::string> { "Konto", "Sparkonto" }));
}

// Return never deletes an account: it cancels the question; a click on "Radera" is needed.
TEST_F(AccountsTest, ReturnCancelsTheDeletion)
{
    account("Sparkonto");
    open();
    accounts->tableViewCommitEditingStyleForRowAtIndexPath(*accounts->tableView(), ui::TableViewCellEditingStyle::Delete, { 0, 1 });
    ASSERT_TRUE(onlyAlert());
    // The alert takes keys once it has come up.
    ui::EventInjector::settle();
    ui::EventInjector::key(ui::Key::Return);
    ui::EventInjector::settle();
    EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
    ASSERT_TRUE(support::waitForBackgroundWork());
    EXPECT_EQ(stored(), (std::vector<std::string> { "Konto 0", "Sparkonto 1" }));
}

} // namespace
