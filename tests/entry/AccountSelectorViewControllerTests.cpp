/*
 * Checks the dialog in which a user ticks one or more accounts. The fixture shows it inside a
 * navigation controller over a plain root, taps its rows and closes it; the chosen list then
 * reaches the receiver, which keeps each delivery. What the tests hold on to is the order of that
 * list and the rule that it is not delivered empty.
 */
#include "EntryTest.h"

#include <entry/AccountCell.h>
#include <entry/AccountSelectorViewController.h>
#include <uikit/AlertView.h>
#include <uikit/NavigationController.h>
#include <uikit/TableView.h>

namespace {

using entry_test::EntryTest;

class Receiver : public AccountSelectorDelegate {
public:
    void didSelectAccounts(const std::vector<std::shared_ptr<KxAccount>>& accounts) override { received.push_back(accounts); }
    std::vector<std::vector<std::shared_ptr<KxAccount>>> received;
};

class AccountSelectorTest : public EntryTest {
protected:
    void SetUp() override
    {
        EntryTest::SetUp();
        a = account("A");
        b = account("B");
        c = account("C");
        root = ui::ViewController::create();
        ui::ViewController::setRootViewController(*window, root);
        ui::EventInjector::settle();
    }
    void TearDown() override
    {
        // An alert left up by one test would still be there for the next.
        for (const auto& alert : ui::AlertView::visibleAlerts())
            alert->dismissWithClickedButtonIndex(0, false);
        ui::EventInjector::settle();
        selector.reset();
        root.reset();
        EntryTest::TearDown();
    }

    // Delegate and selection are set before the dialog is shown; settling afterwards lets the rows
    // be laid out, which row() depends on.
    void present(std::vector<std::shared_ptr<KxAccount>> selection)
    {
        selector = AccountSelectorViewController::create();
        selector->setDelegate(receiver);
        selector->setSelectedAccounts(std::move(selection));
        root->presentViewController(ui::NavigationController::create(selector), false);
        ui::EventInjector::settle();
    }

    std::shared_ptr<AccountCell> row(std::size_t index)
    {
        return std::dynamic_pointer_cast<AccountCell>(selector->myTableView()->cellForRowAtIndexPath({ 0, index }));
    }

    std::shared_ptr<KxAccount> a, b, c;
    std::shared_ptr<ui::ViewController> root;
    std::shared_ptr<AccountSelectorViewController> selector;
    std::shared_ptr<Receiver> receiver = std::make_shared<Receiver>();
};

TEST_F(AccountSelectorTest, CheckedInTheOrderTappedAfterTheGivenSelection)
{
    present({ c });
    ASSERT_TRUE(row(0) && row(2));
    EXPECT_EQ(row(0)->iconName(), "cellimage_account_on.png");
    EXPECT_EQ(row(2)->iconName(), "cellimage_account_checked.png");
    entry_test::tap(*row(1));
    entry_test::tap(*row(0));
    EXPECT_EQ(row(0)->iconName(), "cellimage_account_on_checked.png");
    selector->closeDialog();
    ui::EventInjector::settle();
    ASSERT_EQ(receiver->received.size(), 1u);
    // C was given and so comes first, then B and A as tapped, although the table lists them A, B,
    // C.
    EXPECT_EQ(receiver->received[0], std::vector<std::shared_ptr<KxAccount>>({ c, b, a }));
    EXPECT_EQ(root->presentedViewController(), nullptr);
}

TEST_F(AccountSelectorTest, TheLastCheckedAccountStaysAndAnEmptySelectionCannotBeLeft)
{
    present({ b });
    entry_test::tap(*row(1));
    EXPECT_EQ(selector->selectedAccounts(), std::vector<std::shared_ptr<KxAccount>>({ b }));
    EXPECT_TRUE(row(1)->isChecked());

    // A tap can't uncheck the last account, so the empty selection is set directly. Closing then
    // shows an alert, delivers nothing and keeps the dialog up.
    selector->setSelectedAccounts({});
    selector->closeDialog();
    auto alerts = ui::AlertView::visibleAlerts();
    ASSERT_FALSE(alerts.empty());
    EXPECT_EQ(alerts.back()->title(), "Inget konto är valt");
    EXPECT_TRUE(receiver->received.empty());
    EXPECT_NE(root->presentedViewController(), nullptr);
}

} // namespace
