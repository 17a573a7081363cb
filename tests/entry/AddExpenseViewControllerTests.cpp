#include "EntryTest.h"

#include <data/CommonTools.h>
#include <data/RecurrenceCalc.h>
#include <entry/AddExpenseViewController.h>
#include <entry/CustomDatePicker.h>
#include <entry/KeyPad.h>
#include <foundation/Clock.h>
#include <graphics/Image.h>
#include <support/FailingFileSystem.h>
#include <support/MainLoop.h>
#include <support/ReferenceImage.h>
#include <support/uikit/UIKitTestSupport.h>
#include <uikit/AlertView.h>
#include <uikit/BarButtonItem.h>
#include <uikit/Button.h>
#include <uikit/Compositor.h>
#include <uikit/DatePicker.h>
#include <uikit/Label.h>
#include <uikit/NavigationController.h>
#include <uikit/NavigationItem.h>
#include <uikit/TableView.h>
#include <uikit/TextField.h>

#include <cerrno>
#include <filesystem>

namespace {

using entry_test::EntryTest;
using entry_test::local;
using Form = AddExpenseViewController;

// Compares with tests/entry/data/<name>.png (support::matchesReference).
::testing::AssertionResult matchesReference(const cg::Image& image, const std::string& name)
{
    return support::matchesReference(image, "entry", name, support::kViewTolerance);
}

class FormTest : public EntryTest {
protected:
    void SetUp() override
    {
        EntryTest::SetUp();
        lone = account("Lönekonto");
        savings = account("Sparkonto");
        food = category("Mat", 0, nullptr, 0);
        groceries = category("Livsmedel", 0, food, 0);
        restaurant = category("Restaurang", 0, food, 1);
        housing = category("Boende", 0, nullptr, 1);
        rent = category("Hyra", 0, housing, 0);
        root = ui::ViewController::create();
        ui::ViewController::setRootViewController(*window, root);
        ui::EventInjector::settle();
    }
    void TearDown() override
    {
        for (const auto& alert : ui::AlertView::visibleAlerts())
            alert->dismissWithClickedButtonIndex(0, false);
        ui::EventInjector::settle();
        form.reset();
        navigation.reset();
        root.reset();
        EntryTest::TearDown();
    }

    // A new form presented as the tab bar's add button presents it.
    void presentNew()
    {
        form = Form::create();
        navigation = ui::NavigationController::create(form);
        root->presentViewController(navigation, false);
        ui::EventInjector::settle();
    }

    // An edit form pushed on a list's navigation stack.
    void pushEdit(const std::shared_ptr<Expense>& expense, const std::shared_ptr<RecurringEvent>& event = nullptr)
    {
        auto list = ui::ViewController::create();
        navigation = ui::NavigationController::create(list);
        root->presentViewController(navigation, false);
        ui::EventInjector::settle();
        form = Form::create();
        form->setCurrentExpense(expense);
        form->setRecurringEvent(event);
        navigation->pushViewController(form, false);
        ui::EventInjector::settle();
    }

    // A row scrolled out of sight has no views: bring the table's top or bottom back first.
    ui::View& tagged(int tag)
    {
        auto* view = form->view()->viewWithTag(tag);
        for (auto position : { ui::TableViewScrollPosition::Top, ui::TableViewScrollPosition::Bottom }) {
            if (view)
                break;
            auto rows = form->fields().size();
            form->myTableView()->scrollToRowAtIndexPath({ 0, position == ui::TableViewScrollPosition::Top ? 0 : rows - 1 }, position,
                false);
            ui::EventInjector::settle();
            form->myTableView()->setNeedsLayout();
            form->myTableView()->layoutIfNeeded();
            view = form->view()->viewWithTag(tag);
        }
        EXPECT_NE(view, nullptr) << tag << " offset " << form->myTableView()->contentOffset().y << " rows "
                                 << form->myTableView()->numberOfRowsInSection(0) << " wanted "
                                 << form->myTableView()->indexPathsForRowsInRect(form->myTableView()->bounds()).size() << " h "
                                 << form->myTableView()->bounds().size.height << " cell0 "
                                 << (form->myTableView()->cellForRowAtIndexPath({ 0, 0 })
                                            ? (form->myTableView()->cellForRowAtIndexPath({ 0, 0 })->superview() ? "in" : "out")
                                            : "none")
                                 << "\n"
                                 << form->myTableView()->describeLayout();
        return *view;
    }

    void tapRow(int tag) { entry_test::tap(tagged(tag)); }

    void keyAmount(const std::string& keys)
    {
        tapRow(Form::kAmountButton);
        for (char c : keys) {
            int tag = c == '.' ? KeyPad::kPointTag : c == '0' ? KeyPad::kZeroTag : c - '0';
            entry_test::tap(*form->keyPad()->viewWithTag(tag));
        }
        entry_test::tap(*form->keyPad()->viewWithTag(KeyPad::kDoneTag));
    }

    void chooseSubCategory(int parentRow, int row)
    {
        tapRow(Form::kCategoryButton);
        auto& picker = *form->categoryPickerView();
        auto& wheels = *picker.categoryPickerView();
        wheels.selectRow(parentRow, 0, false);
        picker.pickerViewDidSelectRowInComponent(wheels, parentRow, 0);
        wheels.selectRow(row, 1, false);
        picker.pickerViewDidSelectRowInComponent(wheels, row, 1);
    }

    void pickDate(ns::Date date)
    {
        tapRow(Form::kDateButton);
        auto wheel = form->datePicker()->datePicker();
        wheel->setDate(date);
        wheel->sendActionsForControlEvents(ui::ControlEvent::ValueChanged);
    }

    void tapSave()
    {
        auto view = form->navigationItem()->rightBarButtonItem()->view();
        ASSERT_TRUE(view);
        entry_test::tap(*view);
    }

    [[nodiscard]] static std::string alertText()
    {
        auto alerts = ui::AlertView::visibleAlerts();
        return alerts.empty() ? std::string() : alerts.back()->title() + ": " + alerts.back()->message();
    }

    std::shared_ptr<KxAccount> lone, savings;
    std::shared_ptr<ExpenseCategory> food, groceries, restaurant, housing, rent;
    std::shared_ptr<ui::ViewController> root;
    std::shared_ptr<ui::NavigationController> navigation;
    std::shared_ptr<Form> form;
};

TEST_F(FormTest, NewExpenseFromKeypadWheelAutocompleteAndDate)
{
    ASSERT_TRUE(DataAccess::init()->addTransaction("Matbutik", 50, groceries, local(2026, 11, 2), nullptr, lone, nullptr));
    presentNew();
    EXPECT_EQ(form->fields(), std::vector<int>({ 8, 10, 11, 12, 13, 14 }));
    EXPECT_FALSE(form->btnUpdate()->isEnabled());

    keyAmount("123.45");
    EXPECT_EQ(form->tempValues().amount, 123.45);
    chooseSubCategory(0, 1);
    EXPECT_EQ(form->tempValues().category, restaurant);

    tapRow(Form::kDescriptionField);
    ui::EventInjector::type("matb");
    ui::EventInjector::wait(AutoCompleteModel::kGraceSeconds + 0.1);
    ASSERT_TRUE(support::runMainLoopUntil([&] { return !form->autoCompleteModel()->searchResult().empty(); }));
    ui::EventInjector::settle();
    EXPECT_TRUE(form->isDescriptionSelected());
    auto& suggestions = dynamic_cast<ui::TableView&>(tagged(Form::kSuggestionTable));
    auto suggestion = suggestions.cellForRowAtIndexPath({ 0, 0 });
    ASSERT_TRUE(suggestion);
    entry_test::tap(*suggestion);
    EXPECT_EQ(form->tempValues().title, "Matbutik");
    EXPECT_EQ(form->tempValues().category, restaurant); // a chosen category stays

    pickDate(local(2026, 12, 3, 15, 30));
    EXPECT_TRUE(form->btnUpdate()->isEnabled());
    tapSave();
    EXPECT_EQ(root->presentedViewController(), nullptr);

    auto expenses = all<Expense>("Expense");
    ASSERT_EQ(expenses.size(), 2u);
    auto saved = expenses[0]->amount() == 123.45 ? expenses[0] : expenses[1];
    EXPECT_EQ(saved->title(), "Matbutik");
    EXPECT_EQ(saved->amount(), 123.45);
    EXPECT_EQ(saved->category(), restaurant);
    EXPECT_EQ(saved->date(), local(2026, 12, 3));
    EXPECT_EQ(saved->fromAccount(), lone);
    EXPECT_EQ(saved->toAccount(), nullptr);
}

TEST_F(FormTest, EditedAsATransferBetweenTwoAccounts)
{
    ASSERT_TRUE(DataAccess::init()->addTransaction("Flytt", 300, groceries, local(2026, 12, 1), nullptr, lone, nullptr));
    auto expense = all<Expense>("Expense").front();
    pushEdit(expense);
    EXPECT_EQ(form->fields(), std::vector<int>({ 8, 10, 11, 12, 13 }));
    EXPECT_FALSE(form->btnUpdate()->isEnabled());
    tapRow(Form::kTransferSwitch);
    EXPECT_EQ(form->fields(), std::vector<int>({ 8, 9, 11, 12, 13 }));
    EXPECT_EQ(form->tempValues().toaccount, savings); // the first account offered, the from-account left out
    EXPECT_TRUE(form->btnUpdate()->isEnabled());
    tapSave();
    EXPECT_EQ(navigation->viewControllers().size(), 1u);
    EXPECT_EQ(expense->fromAccount(), lone);
    EXPECT_EQ(expense->toAccount(), savings);
    ASSERT_TRUE(expense->category());
    EXPECT_EQ(expense->category()->categoryType(), CategoryType::Transfer);
    EXPECT_EQ(expense->date(), local(2026, 12, 1));
}

TEST_F(FormTest, ATransferSwitchedBackLeavesTheCategoryEmpty)
{
    auto data = DataAccess::init();
    ASSERT_TRUE(data->addTransaction("Flytt", 300, data->transferCategory(), local(2026, 12, 1), nullptr, lone, savings));
    pushEdit(all<Expense>("Expense").front());
    EXPECT_EQ(form->fields(), std::vector<int>({ 8, 9, 11, 12, 13 }));
    tapRow(Form::kTransferSwitch);
    EXPECT_EQ(form->fields(), std::vector<int>({ 8, 10, 11, 12, 13 }));
    EXPECT_EQ(form->tempValues().category, nullptr);
    EXPECT_EQ(form->tempValues().toaccount, nullptr);
    EXPECT_EQ(dynamic_cast<ui::Label&>(tagged(Form::kCategoryLabel)).text(), "Välj kategori");
    tapSave();
    EXPECT_EQ(alertText(), "Uppgifter saknas: Du måste ange en kategori.");
}

TEST_F(FormTest, ResignActiveTakesTheKeypadDownAndKeepsTheValues)
{
    presentNew();
    keyAmount("42");
    tapRow(Form::kAmountButton);
    EXPECT_TRUE(tagged(Form::kAmountButton).isFirstResponder());
    ns::NotificationCenter::defaultCenter().post("resignactive");
    ui::EventInjector::settle();
    EXPECT_FALSE(tagged(Form::kAmountButton).isFirstResponder());
    EXPECT_EQ(form->tempValues().amount, 42);
}

TEST_F(FormTest, MonthlyRuleOnTheThirtyFirstFallsOnFebruarysLastDay)
{
    presentNew();
    keyAmount("900");
    chooseSubCategory(1, 0);
    pickDate(local(2027, 1, 31));
    tapRow(Form::kRepeatButton);
    EXPECT_EQ(form->fields().back(), Form::EndDate);
    auto& picker = *form->recurrencePickerView();
    auto& wheels = *picker.repeatPicker();
    wheels.selectRow(2, 1, false);
    picker.pickerViewDidSelectRowInComponent(wheels, 2, 1);
    wheels.selectRow(30, 3, false);
    picker.pickerViewDidSelectRowInComponent(wheels, 30, 3);
    EXPECT_EQ(dynamic_cast<ui::Label&>(tagged(Form::kRepeatLabel)).text(), "Varje Månad (31:a)");
    tapSave();
    EXPECT_EQ(root->presentedViewController(), nullptr);

    auto events = all<RecurringEvent>("RecurringEvent");
    ASSERT_EQ(events.size(), 1u);
    const auto& event = events[0];
    EXPECT_EQ(event->periodType(), 8);
    EXPECT_EQ(event->position(), 31);
    EXPECT_EQ(event->frequency(), 1);
    EXPECT_EQ(event->category(), rent);
    EXPECT_EQ(event->startDate(), local(2027, 1, 31));
    RecurrenceCalc calc;
    auto dates = calc.getRecurrences(event->startDate(), event->endDate(), local(2027, 2, 1), local(2027, 2, 28, 23, 59),
        static_cast<unsigned>(*event->periodType()), static_cast<unsigned>(*event->frequency()), static_cast<unsigned>(*event->position()),
        true);
    ASSERT_EQ(dates.size(), 1u);
    EXPECT_EQ(dates[0], local(2027, 2, 28));
}

TEST_F(FormTest, AnAmountTypedOnTheKeyboardIsSaved)
{
    presentNew();
    tapRow(Form::kAmountButton);
    ui::EventInjector::type("87,5");
    ui::EventInjector::key(ui::Key::Return);
    ui::EventInjector::settle();
    EXPECT_EQ(form->tempValues().amount, 87.5);
    EXPECT_FALSE(form->keyPad()->window()) << "Return is the done key: the keypad goes down";
    chooseSubCategory(0, 1);
    tapSave();
    EXPECT_EQ(root->presentedViewController(), nullptr) << alertText();
    auto expenses = all<Expense>("Expense");
    ASSERT_EQ(expenses.size(), 1u);
    EXPECT_EQ(expenses[0]->amount(), 87.5);
}

// "Spara" on a full disk: the user is told and the form stays, with nothing of the transaction
// left pending in the store's context. Saved again once there is room, it is stored once;
// cancelled instead, it is stored by nothing saved after, nor by the quit.
TEST_F(FormTest, ASaveOnAFullDiskIsToldAndARetryStoresOneRowACancelNone)
{
    auto stored = [&] {
        auto reader = cd::ManagedObjectContext::create();
        reader->setPersistentStoreCoordinator(context()->persistentStoreCoordinator());
        return reader->countForFetchRequest(cd::FetchRequest("Expense")).value();
    };
    for (bool retried : { true, false }) {
        SCOPED_TRACE(retried ? "retried" : "cancelled");
        presentNew();
        keyAmount("35");
        chooseSubCategory(0, 1);
        {
            support::FailingFileSystem full(CommonTools::applicationLibraryDirectory(), ENOSPC);
            tapSave();
        }
        EXPECT_EQ(alertText(), "Fel!: Transaktionen kunde inte sparas.");
        ui::AlertView::visibleAlerts().back()->dismissWithClickedButtonIndex(0, false);
        EXPECT_NE(root->presentedViewController(), nullptr) << "the form stays with what was typed";
        EXPECT_FALSE(context()->hasChanges());
        if (retried) {
            tapSave();
            EXPECT_EQ(root->presentedViewController(), nullptr) << alertText();
        } else {
            entry_test::tap(*form->navigationItem()->leftBarButtonItem()->view());
            EXPECT_EQ(root->presentedViewController(), nullptr);
            EXPECT_TRUE(DataAccess::init()->addAccount("Buffert", 0, 0, std::nullopt, false));
        }
        delegate->flushUnsavedChanges();
        EXPECT_EQ(stored(), 1u) << "one row from the retry, none from the cancel";
    }
}

TEST_F(FormTest, MissingValuesAreNamedAndTheFormStays)
{
    presentNew();
    keyAmount("10");
    tapSave();
    EXPECT_EQ(alertText(), "Uppgifter saknas: Du måste ange en kategori.");
    ui::AlertView::visibleAlerts().back()->dismissWithClickedButtonIndex(0, false);

    // A transfer whose to-account is gone must not become an expense without a category.
    tapRow(Form::kTransferSwitch);
    form->tempValues().toaccount = nullptr;
    tapSave();
    EXPECT_EQ(alertText(), "Uppgifter saknas: Du måste ange ett mottagarkonto.");
    ui::AlertView::visibleAlerts().back()->dismissWithClickedButtonIndex(0, false);
    EXPECT_NE(root->presentedViewController(), nullptr);
    EXPECT_TRUE(all<Expense>("Expense").empty());
    EXPECT_TRUE(all<RecurringEvent>("RecurringEvent").empty());
}

TEST_F(FormTest, ACategoryAloneEnablesOnlyAnEditAndNoDescriptionStoresNoTitle)
{
    presentNew();
    chooseSubCategory(0, 1);
    EXPECT_FALSE(form->btnUpdate()->isEnabled()) << "a new transaction still lacks its amount";
    keyAmount("42");
    EXPECT_TRUE(form->btnUpdate()->isEnabled());
    tapSave();
    auto expenses = all<Expense>("Expense");
    ASSERT_EQ(expenses.size(), 1u);
    EXPECT_FALSE(expenses[0]->title().has_value()) << "stored \"" << expenses[0]->title().value_or("") << "\"";

    // Editing, a category other than the stored one is a change to save.
    pushEdit(expenses[0]);
    EXPECT_FALSE(form->btnUpdate()->isEnabled());
    chooseSubCategory(0, 0);
    EXPECT_TRUE(form->btnUpdate()->isEnabled());
    tapSave();
    EXPECT_EQ(expenses[0]->category(), groceries);
    EXPECT_FALSE(expenses[0]->title().has_value());
}

TEST_F(FormTest, ChangingOnlyTheAccountEnablesUpdate)
{
    ASSERT_TRUE(DataAccess::init()->addTransaction("Kaffe", 30, groceries, local(2026, 12, 1), nullptr, lone, nullptr));
    auto expense = all<Expense>("Expense").front();
    pushEdit(expense);
    EXPECT_FALSE(form->btnUpdate()->isEnabled());
    tapRow(Form::kFromButton);
    EXPECT_FALSE(form->btnUpdate()->isEnabled()); // opening shows the stored account
    auto& picker = *form->fromAccountPicker();
    picker.accountPicker()->selectRow(1, 0, false);
    picker.pickerViewDidSelectRowInComponent(*picker.accountPicker(), 1, 0);
    EXPECT_TRUE(form->btnUpdate()->isEnabled());
    tapSave();
    EXPECT_EQ(expense->fromAccount(), savings);
}

TEST_F(FormTest, RecurringEditWithoutARuleStaysOpenWithAnError)
{
    ASSERT_TRUE(
        DataAccess::init()->addRecurringTransaction("Hyra", 5000, rent, local(2026, 12, 25), std::nullopt, 1, 8, 25, lone, nullptr));
    auto event = all<RecurringEvent>("RecurringEvent").front();
    pushEdit(nullptr, event);
    EXPECT_EQ(form->fields(), std::vector<int>({ 8, 10, 11, 12, 13, 14, 15 }));
    EXPECT_EQ(dynamic_cast<ui::Label&>(tagged(Form::kRepeatLabel)).text(), "Varje Månad (25:e)");
    tapRow(Form::kRepeatClear);
    EXPECT_TRUE(form->btnUpdate()->isEnabled());
    form->saveRecurringTransaction(true);
    EXPECT_EQ(alertText().substr(0, 4), "Fel!");
    EXPECT_EQ(navigation->viewControllers().size(), 2u);
    EXPECT_EQ(event->periodType(), 8);
}

TEST_F(FormTest, RecurringEditAsksAndCancelKeepsTheFormOpen)
{
    ASSERT_TRUE(
        DataAccess::init()->addRecurringTransaction("Hyra", 5000, rent, local(2026, 12, 25), std::nullopt, 1, 8, 25, lone, nullptr));
    auto event = all<RecurringEvent>("RecurringEvent").front();
    pushEdit(nullptr, event);
    tapRow(Form::kAmountButton);
    entry_test::tap(*form->keyPad()->viewWithTag(KeyPad::kClearTag)); // the stored amount is loaded as typed text
    keyAmount("5100");
    tapSave();
    auto sheet = form->updateSheet();
    ASSERT_TRUE(sheet && sheet->isVisible());
    EXPECT_EQ(sheet->title(), "Uppdatera återkommande transaktion");
    EXPECT_EQ(sheet->buttonTitleAtIndex(sheet->destructiveButtonIndex()), "Uppdatera alla");
    ui::EventInjector::settle();
    entry_test::tap(*sheet->buttonAtIndex(sheet->cancelButtonIndex()));
    EXPECT_EQ(navigation->viewControllers().size(), 2u);
    EXPECT_EQ(event->amount(), 5000);

    tapSave();
    sheet = form->updateSheet();
    ASSERT_TRUE(sheet);
    ui::EventInjector::settle();
    EXPECT_EQ(sheet->buttonTitleAtIndex(sheet->firstOtherButtonIndex()), "Uppdatera framtida");
    entry_test::tap(*sheet->buttonAtIndex(sheet->firstOtherButtonIndex()));
    EXPECT_EQ(alertText(), "");
    EXPECT_EQ(navigation->viewControllers().size(), 1u);
    EXPECT_EQ(event->amount(), 5100);
    EXPECT_EQ(event->position(), 25);
}

TEST_F(FormTest, ScreenshotsOfEachMode)
{
    ASSERT_TRUE(DataAccess::init()->addTransaction("Flytt", 300, groceries, local(2026, 12, 1), nullptr, lone, savings));
    ASSERT_TRUE(
        DataAccess::init()->addRecurringTransaction("Hyra", 5000, rent, local(2026, 12, 25), std::nullopt, 1, 8, 25, lone, nullptr));
    presentNew();
    EXPECT_TRUE(matchesReference(*ui::Compositor::snapshot(window->layer(), ns::Clock::monotonic()), "form_new"));
    root->dismissViewControllerAnimated(false);
    ui::EventInjector::settle();
    pushEdit(all<Expense>("Expense").front());
    EXPECT_EQ(form->fields(), std::vector<int>({ 8, 9, 11, 12, 13 }));
    EXPECT_FALSE(form->btnUpdate()->isEnabled());
    EXPECT_TRUE(matchesReference(*ui::Compositor::snapshot(window->layer(), ns::Clock::monotonic()), "form_edit_transfer"));
    root->dismissViewControllerAnimated(false);
    ui::EventInjector::settle();
    pushEdit(nullptr, all<RecurringEvent>("RecurringEvent").front());
    EXPECT_FALSE(form->btnUpdate()->isEnabled());
    EXPECT_TRUE(matchesReference(*ui::Compositor::snapshot(window->layer(), ns::Clock::monotonic()), "form_edit_recurring"));
}

} // namespace
