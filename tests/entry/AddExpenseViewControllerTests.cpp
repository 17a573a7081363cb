/*
 * Drives the form for new and edited transactions as a user does, by taps, typed text and keys,
 * and checks the rows it stores. A form is presented as a new entry or pushed as an edit; input
 * goes through keypad, wheels and fields into its temporary values, and saving writes them through
 * the data layer and closes the form. A friend class opens the form's private state to the tests.
 * Injected events need a settled event loop before their effect is read. Tests that loop over
 * cases dismiss the form before the next round.
 */
#include "EntryTest.h"

#include <data/CommonTools.h>
#include <data/RecurrenceCalc.h>
#include <entry/AddExpenseViewController.h>
#include <entry/CustomDatePicker.h>
#include <entry/KeyPad.h>
#include <entry/RecurrencePicker.h>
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
#include <uikit/InputViewHost.h>
#include <uikit/Label.h>
#include <uikit/NavigationController.h>
#include <uikit/NavigationItem.h>
#include <uikit/TableView.h>
#include <uikit/TextField.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>
#include <thread>

// The form's private state, for these tests (the form names this class its friend).
class AddExpenseViewControllerTestAccess {
public:
    using Form = AddExpenseViewController;
    // One test writes through this reference, clearing the to-account behind the form's back. It
    // refers to the form's own member, so it shows later changes and is good as long as the form
    // lives.
    static Form::TempValues& tempValues(Form& form) { return form.m_tempValues; }
    static const std::shared_ptr<ui::BarButtonItem>& btnUpdate(Form& form) { return form.m_btnUpdate; }
    static const std::vector<int>& fields(Form& form) { return form.m_fields; }
    static const std::shared_ptr<ui::TableView>& myTableView(Form& form) { return form.m_myTableView; }
    static const std::shared_ptr<KeyPad>& keyPad(Form& form) { return form.m_keyPad; }
    static const std::shared_ptr<CategoryPicker>& categoryPickerView(Form& form) { return form.m_categoryPickerView; }
    static const std::shared_ptr<RecurrencePicker>& recurrencePickerView(Form& form) { return form.m_recurrencePickerView; }
    static const std::shared_ptr<CustomDatePicker>& datePicker(Form& form) { return form.m_datePicker; }
    static const std::shared_ptr<CustomDatePicker>& datePickerEnd(Form& form) { return form.m_datePickerEnd; }
    static const std::shared_ptr<AccountPicker>& fromAccountPicker(Form& form) { return form.m_fromAccountPicker; }
    static const std::shared_ptr<AutoCompleteModel>& autoCompleteModel(Form& form) { return form.m_autoCompleteModel; }
    static bool isDescriptionSelected(Form& form) { return form.m_isDescriptionSelected; }
    // The "all or future" question of a recurring edit, while it is up.
    static const std::shared_ptr<ui::ActionSheet>& updateSheet(Form& form) { return form.m_updateSheet; }
    // Goes straight to the save step, past the question of all or future occurrences that tapping
    // save raises for a rule.
    static void saveRecurringTransaction(Form& form, bool clearPrevious) { form.saveRecurringTransaction(clearPrevious); }
};

namespace {

using Access = AddExpenseViewControllerTestAccess;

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
        // The last argument is the order, which fixes the rows of the wheels. In the first wheel
        // Mat is row 0 and Boende row 1; under Mat, Livsmedel is row 0 and Restaurang row 1; under
        // Boende, Hyra is row 0. Tests choose categories by these numbers, so a category added
        // here can shift them.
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
        // Alerts are dismissed first, and the form, its navigation controller and the root are let
        // go before the base class takes down what they stand on.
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
        // The plain list below the form is what an edit returns to: two controllers on the stack
        // mean that the form is open, one that it has closed. Tests read that count after saving.
        auto list = ui::ViewController::create();
        navigation = ui::NavigationController::create(list);
        root->presentViewController(navigation, false);
        ui::EventInjector::settle();
        form = Form::create();
        // Expense and rule are set before the push, so the form has them by the time its view
        // comes up. One of them may be null: an edit of a rule passes no expense.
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
            // The table is scrolled first to its top row and then to its last, with a look for the
            // tag after each. Settling and a forced layout give the table the chance to put the
            // row's cell into the view tree, where viewWithTag can find it.
            auto rows = Access::fields(*form).size();
            Access::myTableView(*form)->scrollToRowAtIndexPath({ 0, position == ui::TableViewScrollPosition::Top ? 0 : rows - 1 }, position,
                false);
            ui::EventInjector::settle();
            Access::myTableView(*form)->setNeedsLayout();
            Access::myTableView(*form)->layoutIfNeeded();
            view = form->view()->viewWithTag(tag);
        }
        EXPECT_NE(view, nullptr) << tag << " offset " << Access::myTableView(*form)->contentOffset().y << " rows "
                                 << Access::myTableView(*form)->numberOfRowsInSection(0) << " wanted "
                                 << Access::myTableView(*form)->indexPathsForRowsInRect(Access::myTableView(*form)->bounds()).size()
                                 << " h " << Access::myTableView(*form)->bounds().size.height << " cell0 "
                                 << (Access::myTableView(*form)->cellForRowAtIndexPath({ 0, 0 })
                                            ? (Access::myTableView(*form)->cellForRowAtIndexPath({ 0, 0 })->superview() ? "in" : "out")
                                            : "none")
                                 << "\n"
                                 << Access::myTableView(*form)->describeLayout();
        return *view;
    }

    void tapRow(int tag) { entry_test::tap(tagged(tag)); }

    void keyAmount(const std::string& keys)
    {
        tapRow(Form::kAmountButton);
        for (char c : keys) {
            // Digits 1 to 9 have their own value as tag, while zero and the point have named ones:
            // "10.5" taps 1, zero, point and 5. The keypad adds to what is there already, so an
            // edit has to be cleared first if its amount is to be replaced.
            int tag = c == '.' ? KeyPad::kPointTag : c == '0' ? KeyPad::kZeroTag : c - '0';
            entry_test::tap(*Access::keyPad(*form)->viewWithTag(tag));
        }
        entry_test::tap(*Access::keyPad(*form)->viewWithTag(KeyPad::kDoneTag));
    }

    // Parent first: the second wheel lists the sub-categories of the first one's row. selectRow
    // moves a wheel in code, so the picker's callback is called by hand, as a turn by the user
    // would call it. (0, 1) gives Restaurang and (1, 0) gives Hyra. The row keeps the focus
    // afterwards, with its wheels up.
    void chooseSubCategory(int parentRow, int row)
    {
        tapRow(Form::kCategoryButton);
        auto& picker = *Access::categoryPickerView(*form);
        auto& wheels = *picker.categoryPickerView();
        wheels.selectRow(parentRow, 0, false);
        picker.pickerViewDidSelectRowInComponent(wheels, parentRow, 0);
        wheels.selectRow(row, 1, false);
        picker.pickerViewDidSelectRowInComponent(wheels, row, 1);
    }

    void pickDate(ns::Date date)
    {
        tapRow(Form::kDateButton);
        auto wheel = Access::datePicker(*form)->datePicker();
        // Setting the date in code is no turn by the user, so the change is announced by hand;
        // that is what carries it into the form's values.
        wheel->setDate(date);
        wheel->sendActionsForControlEvents(ui::ControlEvent::ValueChanged);
    }

    void tapSave()
    {
        auto view = form->navigationItem()->rightBarButtonItem()->view();
        ASSERT_TRUE(view);
        entry_test::tap(*view);
    }

    // A key through the application's key path, as the window's host sends it, then settled.
    static void press(ui::Key key)
    {
        ui::EventInjector::key(key);
        ui::EventInjector::settle();
    }

    // The row whose input is the first responder (0: none), checked to be in sight above the
    // input panel, with its own input view up.
    int focusedRowShown()
    {
        auto& table = *Access::myTableView(*form);
        for (std::size_t index = 0; index < Access::fields(*form).size(); ++index) {
            int rowId = Access::fields(*form)[index];
            // inputTags has no entry for the to-account row, and at() throws on a missing key, so
            // call this with the transfer switch off.
            int tag = rowId == Form::Description ? Form::kDescriptionField : inputTags().at(rowId);
            auto* input = form->view()->viewWithTag(tag);
            if (!input || !input->isFirstResponder())
                continue;
            // The row and the visible part of the table are both taken to window coordinates, to
            // be compared with the panel's frame. A panel that is up cuts the visible part off at
            // its top edge: a table ending at 480 with a panel starting at 260 counts as visible
            // down to 260.
            cg::Rect row = table.convertRectToView(table.rectForRowAtIndexPath({ 0, index }), nullptr);
            cg::Rect sight = table.convertRectToView(table.bounds(), nullptr);
            auto& host = ui::Application::sharedApplication().inputViewHost();
            if (host.isVisible())
                sight.size.height = std::min(sight.maxY(), host.panelFrame().minY()) - sight.minY();
            // A negative inset grows the rectangle, here by half a point on each side, so that
            // rounding in the layout does not fail the test.
            EXPECT_TRUE(sight.insetBy(-0.5, -0.5).contains(row))
                << "row " << rowId << " at " << cg::stringFromRect(row) << " outside " << cg::stringFromRect(sight);
            // The description is typed on the keyboard and has no wheels or keypad of its own, so
            // its input view isn't compared.
            if (rowId != Form::Description) {
                EXPECT_EQ(host.currentInputView(), expectedInput(rowId)) << "row " << rowId;
            }
            return rowId;
        }
        return 0;
    }

    static const std::map<int, int>& inputTags()
    {
        static const std::map<int, int> tags { { Form::FromAccount, Form::kFromButton }, { Form::Category, Form::kCategoryButton },
            { Form::Amount, Form::kAmountButton }, { Form::Date, Form::kDateButton }, { Form::Repeat, Form::kRepeatButton },
            { Form::EndDate, Form::kEndDateButton } };
        return tags;
    }

    ui::View* expectedInput(int rowId)
    {
        switch (rowId) {
        case Form::FromAccount:
            return Access::fromAccountPicker(*form).get();
        case Form::Category:
            return Access::categoryPickerView(*form).get();
        case Form::Amount:
            return Access::keyPad(*form).get();
        case Form::Date:
            return Access::datePicker(*form).get();
        case Form::Repeat:
            return Access::recurrencePickerView(*form).get();
        case Form::EndDate:
            return Access::datePickerEnd(*form).get();
        default:
            return nullptr;
        }
    }

    // Title and message of the last alert in the list, joined by a colon, or an empty string when
    // none is up. Comparing with "" is therefore the check that the form complained about nothing.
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
    // This older row is what the autocomplete has to find for "matb". Its category, Livsmedel,
    // differs from the one chosen below, so a suggestion that overwrote the choice would show.
    ASSERT_TRUE(DataAccess::init()->addTransaction("Matbutik", 50, groceries, local(2026, 11, 2), nullptr, lone, nullptr));
    presentNew();
    EXPECT_EQ(Access::fields(*form), std::vector<int>({ 8, 10, 11, 12, 13, 14 }));
    EXPECT_FALSE(Access::btnUpdate(*form)->isEnabled());

    keyAmount("123.45");
    EXPECT_EQ(Access::tempValues(*form).amount, 123.45);
    chooseSubCategory(0, 1);
    EXPECT_EQ(Access::tempValues(*form).category, restaurant);

    tapRow(Form::kDescriptionField);
    ui::EventInjector::type("matb");
    // The search starts after a pause in typing and its result arrives later through the main
    // loop, so the test waits out the pause first and then runs the loop until there is a
    // suggestion.
    ui::EventInjector::wait(AutoCompleteModel::kGraceSeconds + 0.1);
    ASSERT_TRUE(support::runMainLoopUntil([&] { return !Access::autoCompleteModel(*form)->searchResult().empty(); }));
    ui::EventInjector::settle();
    EXPECT_TRUE(Access::isDescriptionSelected(*form));
    auto& suggestions = dynamic_cast<ui::TableView&>(tagged(Form::kSuggestionTable));
    auto suggestion = suggestions.cellForRowAtIndexPath({ 0, 0 });
    ASSERT_TRUE(suggestion);
    entry_test::tap(*suggestion);
    EXPECT_EQ(Access::tempValues(*form).title, "Matbutik");
    EXPECT_EQ(Access::tempValues(*form).category, restaurant); // a chosen category stays

    pickDate(local(2026, 12, 3, 15, 30));
    EXPECT_TRUE(Access::btnUpdate(*form)->isEnabled());
    tapSave();
    EXPECT_EQ(root->presentedViewController(), nullptr);

    auto expenses = all<Expense>("Expense");
    ASSERT_EQ(expenses.size(), 2u);
    // The fetch asks for no order, so the new row is told from the older one by its amount.
    auto saved = expenses[0]->amount() == 123.45 ? expenses[0] : expenses[1];
    EXPECT_EQ(saved->title(), "Matbutik");
    EXPECT_EQ(saved->amount(), 123.45);
    EXPECT_EQ(saved->category(), restaurant);
    // 15:30 was picked; the stored date is the start of that day.
    EXPECT_EQ(saved->date(), local(2026, 12, 3));
    EXPECT_EQ(saved->fromAccount(), lone);
    EXPECT_EQ(saved->toAccount(), nullptr);
}

TEST_F(FormTest, EditedAsATransferBetweenTwoAccounts)
{
    ASSERT_TRUE(DataAccess::init()->addTransaction("Flytt", 300, groceries, local(2026, 12, 1), nullptr, lone, nullptr));
    auto expense = all<Expense>("Expense").front();
    pushEdit(expense);
    // An edit of a single transaction has no repeat row: the ids end at 13, where a new entry goes
    // on to 14.
    EXPECT_EQ(Access::fields(*form), std::vector<int>({ 8, 10, 11, 12, 13 }));
    EXPECT_FALSE(Access::btnUpdate(*form)->isEnabled());
    tapRow(Form::kTransferSwitch);
    // The switch swaps the category row, 10, for the to-account row, 9. On saving, the category
    // Livsmedel is replaced by one of transfer type, so the stored type agrees with the two
    // accounts.
    EXPECT_EQ(Access::fields(*form), std::vector<int>({ 8, 9, 11, 12, 13 }));
    EXPECT_EQ(Access::tempValues(*form).toaccount, savings); // the first account offered, the from-account left out
    EXPECT_TRUE(Access::btnUpdate(*form)->isEnabled());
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
    EXPECT_EQ(Access::fields(*form), std::vector<int>({ 8, 9, 11, 12, 13 }));
    tapRow(Form::kTransferSwitch);
    EXPECT_EQ(Access::fields(*form), std::vector<int>({ 8, 10, 11, 12, 13 }));
    // The stored category was of transfer type, which doesn't fit an expense, and this edit has no
    // earlier choice to return to. The row therefore starts empty, and saving asks for a category.
    EXPECT_EQ(Access::tempValues(*form).category, nullptr);
    EXPECT_EQ(Access::tempValues(*form).toaccount, nullptr);
    EXPECT_EQ(dynamic_cast<ui::Label&>(tagged(Form::kCategoryLabel)).text(), "Välj kategori");
    tapSave();
    EXPECT_EQ(alertText(), "Uppgifter saknas: Du måste ange en kategori.");
}

TEST_F(FormTest, ResignActiveTakesTheKeypadDownAndKeepsTheValues)
{
    presentNew();
    keyAmount("42");
    // Opened again after the amount was entered, so that there is a keypad to take down when the
    // notification comes.
    tapRow(Form::kAmountButton);
    EXPECT_TRUE(tagged(Form::kAmountButton).isFirstResponder());
    ns::NotificationCenter::defaultCenter().post("resignactive");
    ui::EventInjector::settle();
    EXPECT_FALSE(tagged(Form::kAmountButton).isFirstResponder());
    EXPECT_EQ(Access::tempValues(*form).amount, 42);
}

TEST_F(FormTest, MonthlyRuleOnTheThirtyFirstFallsOnFebruarysLastDay)
{
    presentNew();
    keyAmount("900");
    chooseSubCategory(1, 0);
    pickDate(local(2027, 1, 31));
    // The tap makes the entry recurring and adds the end-date row, which is why the last row id
    // changes.
    tapRow(Form::kRepeatButton);
    EXPECT_EQ(Access::fields(*form).back(), Form::EndDate);
    auto& picker = *Access::recurrencePickerView(*form);
    auto& wheels = *picker.repeatPicker();
    // Wheel 1 holds the kind of period, and its row 2 is the month, stored as 8. Wheel 3 holds the
    // day, counted from 0, so row 30 is the 31st and is stored as position 31.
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
    // The stored rule is run through the calculation for February 2027, a month of 28 days.
    // Position 31 doesn't exist there, so the one date must be the 28th, not a skipped month or a
    // day in March.
    auto dates = calc.getRecurrences({ event->startDate(), event->endDate(), static_cast<unsigned>(*event->periodType()),
                                         static_cast<unsigned>(*event->frequency()), static_cast<unsigned>(*event->position()) },
        { local(2027, 2, 1), local(2027, 2, 28, 23, 59) });
    ASSERT_EQ(dates.size(), 1u);
    EXPECT_EQ(dates[0], local(2027, 2, 28));
}

TEST_F(FormTest, AnAmountTypedOnTheKeyboardIsSaved)
{
    presentNew();
    tapRow(Form::kAmountButton);
    // The keyboard takes a comma as decimal sign: "87,5" becomes 87.5. The date row is never
    // touched in this test, so the date the form starts with is enough to save.
    ui::EventInjector::type("87,5");
    ui::EventInjector::key(ui::Key::Return);
    ui::EventInjector::settle();
    EXPECT_EQ(Access::tempValues(*form).amount, 87.5);
    EXPECT_FALSE(Access::keyPad(*form)->window()) << "Return is the done key: the keypad goes down";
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
    // A second context on the same coordinator counts what the store holds. The form's own context
    // could count pending objects as well and so hide a save that never happened.
    auto stored = [&] {
        auto reader = cd::ManagedObjectContext::create();
        reader->setPersistentStoreCoordinator(context()->persistentStoreCoordinator());
        return reader->countForFetchRequest(cd::FetchRequest("Expense")).value();
    };
    // The rounds share one store. The first leaves one row by its retry, and the second must add
    // none, so the count is 1 after both.
    for (bool retried : { true, false }) {
        SCOPED_TRACE(retried ? "retried" : "cancelled");
        presentNew();
        keyAmount("35");
        chooseSubCategory(0, 1);
        {
            // The failure lasts as long as this object: the save inside the braces fails with
            // ENOSPC, and the retry after them finds the file system working again.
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
            // Saving an account writes the whole shared context; a transaction left pending in it
            // by the cancelled form would be stored along with it.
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
    // Set directly, because switching to transfer offers an account by itself.
    Access::tempValues(*form).toaccount = nullptr;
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
    EXPECT_FALSE(Access::btnUpdate(*form)->isEnabled()) << "a new transaction still lacks its amount";
    keyAmount("42");
    EXPECT_TRUE(Access::btnUpdate(*form)->isEnabled());
    tapSave();
    auto expenses = all<Expense>("Expense");
    ASSERT_EQ(expenses.size(), 1u);
    // No description is stored as no title, which is different from an empty one; the message
    // shows the value if there is one.
    EXPECT_FALSE(expenses[0]->title().has_value()) << "stored \"" << expenses[0]->title().value_or("") << "\"";

    // Editing, a category other than the stored one is a change to save.
    pushEdit(expenses[0]);
    EXPECT_FALSE(Access::btnUpdate(*form)->isEnabled());
    // The stored category is Restaurang, row 1; row 0 is Livsmedel and so a real change.
    chooseSubCategory(0, 0);
    EXPECT_TRUE(Access::btnUpdate(*form)->isEnabled());
    tapSave();
    EXPECT_EQ(expenses[0]->category(), groceries);
    EXPECT_FALSE(expenses[0]->title().has_value());
}

TEST_F(FormTest, ChangingOnlyTheAccountEnablesUpdate)
{
    ASSERT_TRUE(DataAccess::init()->addTransaction("Kaffe", 30, groceries, local(2026, 12, 1), nullptr, lone, nullptr));
    auto expense = all<Expense>("Expense").front();
    pushEdit(expense);
    EXPECT_FALSE(Access::btnUpdate(*form)->isEnabled());
    tapRow(Form::kFromButton);
    EXPECT_FALSE(Access::btnUpdate(*form)->isEnabled()); // opening shows the stored account
    auto& picker = *Access::fromAccountPicker(*form);
    // Row 1 is Sparkonto, while the transaction has Lönekonto. As with the category wheels, the
    // callback is called by hand after the wheel has moved.
    picker.accountPicker()->selectRow(1, 0, false);
    picker.pickerViewDidSelectRowInComponent(*picker.accountPicker(), 1, 0);
    EXPECT_TRUE(Access::btnUpdate(*form)->isEnabled());
    tapSave();
    EXPECT_EQ(expense->fromAccount(), savings);
}

TEST_F(FormTest, RecurringEditWithoutARuleStaysOpenWithAnError)
{
    // The numbers after the open end date are frequency 1, period type 8 and position 25, which
    // the form shows as "Varje Månad (25:e)". Id 15 in the list below is the end-date row, there
    // because the entry recurs.
    ASSERT_TRUE(
        DataAccess::init()->addRecurringTransaction("Hyra", 5000, rent, local(2026, 12, 25), std::nullopt, 1, 8, 25, lone, nullptr));
    auto event = all<RecurringEvent>("RecurringEvent").front();
    pushEdit(nullptr, event);
    EXPECT_EQ(Access::fields(*form), std::vector<int>({ 8, 10, 11, 12, 13, 14, 15 }));
    EXPECT_EQ(dynamic_cast<ui::Label&>(tagged(Form::kRepeatLabel)).text(), "Varje Månad (25:e)");
    tapRow(Form::kRepeatClear);
    EXPECT_TRUE(Access::btnUpdate(*form)->isEnabled());
    // With the repeat cleared, the form has no period to store, and a rule can't do without one.
    // The save is called directly and has to end in an error, with the form open and the stored
    // rule untouched.
    Access::saveRecurringTransaction(*form, true);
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
    entry_test::tap(*Access::keyPad(*form)->viewWithTag(KeyPad::kClearTag)); // the stored amount is loaded as typed text
    keyAmount("5100");
    tapSave();
    auto sheet = Access::updateSheet(*form);
    ASSERT_TRUE(sheet && sheet->isVisible());
    EXPECT_EQ(sheet->title(), "Uppdatera återkommande transaktion");
    EXPECT_EQ(sheet->buttonTitleAtIndex(sheet->destructiveButtonIndex()), "Uppdatera alla");
    // Settled first, so that the sheet is in place when the tap reaches it. Cancel neither closes
    // the form nor changes the stored rule, which still has 5000.
    ui::EventInjector::settle();
    entry_test::tap(*sheet->buttonAtIndex(sheet->cancelButtonIndex()));
    EXPECT_EQ(navigation->viewControllers().size(), 2u);
    EXPECT_EQ(event->amount(), 5000);

    // Cancelling must leave the question askable: the second save raises it again, and the sheet
    // is read anew from the form rather than kept from before.
    tapSave();
    sheet = Access::updateSheet(*form);
    ASSERT_TRUE(sheet);
    ui::EventInjector::settle();
    EXPECT_EQ(sheet->buttonTitleAtIndex(sheet->firstOtherButtonIndex()), "Uppdatera framtida");
    entry_test::tap(*sheet->buttonAtIndex(sheet->firstOtherButtonIndex()));
    EXPECT_EQ(alertText(), "");
    EXPECT_EQ(navigation->viewControllers().size(), 1u);
    EXPECT_EQ(event->amount(), 5100);
    EXPECT_EQ(event->position(), 25);
}

// A form left open on a transaction or a rule that the reset of every transaction deleted:
// "Uppdatera" says it no longer exists, and the form closes, having stored nothing (before, it
// closed as if saved).
TEST_F(FormTest, AnEditOfWhatTheResetDeletedIsToldAndCloses)
{
    struct Case {
        const char* name;
        bool rule;
        const char* told;
    };
    const Case cases[] = {
        { "a transaction", false, "Fel!: Transaktionen finns inte längre." },
        { "a recurring transaction", true, "Fel!: Den återkommande transaktionen finns inte längre." },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A rule and a transaction are made in each round, since the reset takes both and leaves
        // the next round with none.
        ASSERT_TRUE(
            DataAccess::init()->addRecurringTransaction("Hyra", 5000, rent, local(2026, 12, 25), std::nullopt, 1, 8, 25, lone, nullptr));
        ASSERT_TRUE(DataAccess::init()->addTransaction("Kaffe", 30, groceries, local(2026, 12, 1), nullptr, lone, nullptr));
        if (c.rule)
            pushEdit(nullptr, all<RecurringEvent>("RecurringEvent").front());
        else
            pushEdit(all<Expense>("Expense").front());
        bool cleared = false;
        // The reset runs in a worker's context on a thread of its own. What it sends to the main
        // thread waits in the main loop, hence the drain before the form tries to save.
        std::thread reset([&] { cleared = DataAccess::initWithWorkerManagedObjectContext()->clearAllTransactions(); });
        reset.join();
        ASSERT_TRUE(cleared);
        support::drainMainLoop();

        // An amount is keyed so that there is a change to save; with nothing changed the save
        // button would stay off.
        keyAmount("9");
        tapSave();
        // For a rule the question comes first, and the error is expected after its answer.
        if (c.rule) {
            auto sheet = Access::updateSheet(*form);
            ASSERT_TRUE(sheet);
            ui::EventInjector::settle();
            entry_test::tap(*sheet->buttonAtIndex(sheet->firstOtherButtonIndex()));
        }
        EXPECT_EQ(alertText(), c.told);
        EXPECT_EQ(navigation->viewControllers().size(), 1u) << "the form stayed open";
        EXPECT_TRUE(all<Expense>("Expense").empty());
        EXPECT_TRUE(all<RecurringEvent>("RecurringEvent").empty());
        EXPECT_FALSE(context()->hasChanges());
        for (const auto& alert : ui::AlertView::visibleAlerts())
            alert->dismissWithClickedButtonIndex(0, false);
        root->dismissViewControllerAnimated(false);
        ui::EventInjector::settle();
    }
}

// Tab and Shift+Tab walk every row in order, round from the last to the first, out-of-sight rows
// included: each row comes into sight above the panel with its input view (wheels, keypad; the
// description its field). Passing the repeat row makes nothing recur.
TEST_F(FormTest, TabAndShiftTabWalkEveryRowWithItsInputView)
{
    ASSERT_TRUE(
        DataAccess::init()->addRecurringTransaction("Hyra", 5000, rent, local(2026, 12, 25), std::nullopt, 1, 8, 25, lone, nullptr));
    struct Case {
        const char* name;
        bool recurringEdit;
        ui::Key key;
        std::vector<int> rows;
    };
    // Each list is one step longer than the form has rows, so its last step shows the walk coming
    // round: six rows and seven steps for a new entry, seven rows and eight steps for a rule.
    const Case cases[] = {
        { "Tab from no row starts at the first", false, ui::Key::Tab,
            { Form::FromAccount, Form::Category, Form::Description, Form::Amount, Form::Date, Form::Repeat, Form::FromAccount } },
        { "Shift+Tab from no row starts at the last", false, ui::Key::BackTab,
            { Form::Repeat, Form::Date, Form::Amount, Form::Description, Form::Category, Form::FromAccount, Form::Repeat } },
        { "a recurring edit walks on to its end date", true, ui::Key::Tab,
            { Form::FromAccount, Form::Category, Form::Description, Form::Amount, Form::Date, Form::Repeat, Form::EndDate,
                Form::FromAccount } },
        { "and back from its end date", true, ui::Key::BackTab,
            { Form::EndDate, Form::Repeat, Form::Date, Form::Amount, Form::Description, Form::Category, Form::FromAccount,
                Form::EndDate } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.recurringEdit)
            pushEdit(nullptr, all<RecurringEvent>("RecurringEvent").front());
        else
            presentNew();
        // The row list is kept from before the walk. A Tab that switched the repeat on would add
        // an end-date row, and the comparison after the walk would show it.
        auto rows = Access::fields(*form);
        std::vector<int> walked;
        for (std::size_t step = 0; step < c.rows.size(); ++step) {
            press(c.key);
            walked.push_back(focusedRowShown());
        }
        EXPECT_EQ(walked, c.rows);
        EXPECT_EQ(Access::fields(*form), rows);
        EXPECT_EQ(Access::tempValues(*form).isRecurring, c.recurringEdit) << "passing the repeat row makes nothing recur";
        if (c.recurringEdit) {
            EXPECT_FALSE(Access::btnUpdate(*form)->isEnabled()) << "passing the rows of a rule changes nothing";
            EXPECT_EQ(Access::tempValues(*form).periodType, 8);
            EXPECT_EQ(dynamic_cast<ui::Label&>(tagged(Form::kRepeatLabel)).text(), "Varje Månad (25:e)");
        }
        // The focus is given up before the form goes, so that no input panel is left up for the
        // next round.
        form->view()->window()->endEditing(true);
        root->dismissViewControllerAnimated(false);
        ui::EventInjector::settle();
    }
}

// Passing a row by Tab chooses nothing for it: the rent typed by keys alone, its rule turned to
// "Varje Månad" and the end-date row passed, is stored with no end date and active (it took the
// start date as its end, inactive, and never came again). A turn of a wheel is what chooses.
TEST_F(FormTest, PassingARowByTabChoosesNothingForIt)
{
    presentNew();
    // The first Tab leads to the account, the second to the category. The third goes on past the
    // category, whose wheels stand at some row without giving the form a value.
    press(ui::Key::Tab);
    press(ui::Key::Tab);
    ASSERT_EQ(focusedRowShown(), Form::Category);
    press(ui::Key::Tab);
    ASSERT_EQ(focusedRowShown(), Form::Description);
    EXPECT_EQ(Access::tempValues(*form).category, nullptr) << "the category passed stays unchosen";
    EXPECT_EQ(dynamic_cast<ui::Label&>(tagged(Form::kCategoryLabel)).text(), "Välj kategori");
    press(ui::Key::BackTab);
    press(ui::Key::Down); // a turn of the top-level wheel: "Boende", and its first, "Hyra"
    EXPECT_EQ(Access::tempValues(*form).category, rent);

    press(ui::Key::Tab);
    ui::EventInjector::type("Hyra B");
    press(ui::Key::Tab);
    ui::EventInjector::type("8500");
    press(ui::Key::Tab);
    press(ui::Key::Tab);
    ASSERT_EQ(focusedRowShown(), Form::Repeat);
    EXPECT_FALSE(Access::tempValues(*form).isRecurring);
    // Right moves from the first wheel to the second, and two turns down lead from its row 0 to
    // row 2, the month. The day wheel isn't touched, which gives the 1st.
    for (ui::Key key : { ui::Key::Right, ui::Key::Down, ui::Key::Down })
        press(key);
    EXPECT_EQ(dynamic_cast<ui::Label&>(tagged(Form::kRepeatLabel)).text(), "Varje Månad (1:a)");
    press(ui::Key::Tab);
    ASSERT_EQ(focusedRowShown(), Form::EndDate);
    EXPECT_FALSE(Access::tempValues(*form).endDate) << "the end date passed stays unset";
    EXPECT_EQ(dynamic_cast<ui::Label&>(tagged(Form::kEndDateLabel)).text(), "Inget slutdatum");
    EXPECT_TRUE(tagged(Form::kEndDateClear).isHidden());
    press(ui::Key::Save);
    EXPECT_EQ(root->presentedViewController(), nullptr) << alertText();
    auto events = all<RecurringEvent>("RecurringEvent");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]->title(), "Hyra B");
    EXPECT_EQ(events[0]->amount(), 8500);
    EXPECT_EQ(events[0]->periodType(), 8);
    // gtest evaluates what is streamed into a check just when the check fails, so the end date is
    // dereferenced here only if there is one.
    EXPECT_FALSE(events[0]->endDate()) << "stored with the end date " << form->formattedDate(*events[0]->endDate());
    EXPECT_TRUE(events[0]->activated());

    // On the end-date row, a turn of the wheel is what sets the end date: a day after the start.
    presentNew();
    keyAmount("100");
    chooseSubCategory(1, 0);
    // chooseSubCategory leaves the focus on the category, so four steps lead to the repeat row.
    for (int row = 0; row < 4; ++row) // description, amount, date, rule
        press(ui::Key::Tab);
    ASSERT_EQ(focusedRowShown(), Form::Repeat);
    // Turning a wheel makes the entry recur, as a tap would, and so brings the end-date row for
    // the next Tab.
    press(ui::Key::Down); // the rule's every-N wheel: "Varannan Dag"
    press(ui::Key::Tab);
    ASSERT_EQ(focusedRowShown(), Form::EndDate);
    EXPECT_FALSE(Access::tempValues(*form).endDate);
    ASSERT_TRUE(Access::tempValues(*form).date);
    press(ui::Key::Down);
    ASSERT_TRUE(Access::tempValues(*form).endDate);
    // The expected day is the start plus 24 hours, compared as formatted dates.
    EXPECT_EQ(form->formattedDate(*Access::tempValues(*form).endDate),
        form->formattedDate(Access::tempValues(*form).date->addingTimeInterval(24 * 3600)));
}

// Delete and Backspace on a focused row clear it as its (x) does, and the keyboard stays on the
// row: its wheels up where an empty row's start, Shift+Tab going on to the row before it. On a
// row with nothing to clear they do nothing.
TEST_F(FormTest, DeleteAndBackspaceClearTheFocusedRowAndTheKeyboardStaysThere)
{
    struct Case {
        const char* name;
        int row;
        ui::Key key;
        bool filled;
    };
    const Case cases[] = {
        { "Delete on the category", Form::Category, ui::Key::Delete, true },
        { "Backspace on the category", Form::Category, ui::Key::Backspace, true },
        { "Delete on the rule", Form::Repeat, ui::Key::Delete, true },
        { "Backspace on the rule", Form::Repeat, ui::Key::Backspace, true },
        { "Backspace on the end date", Form::EndDate, ui::Key::Backspace, true },
        { "Delete on the end date", Form::EndDate, ui::Key::Delete, true },
        { "Delete on an empty category: nothing", Form::Category, ui::Key::Delete, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        presentNew();
        if (c.filled) {
            // A filled form gets a category, a rule and an end date in that order: the end-date
            // row isn't there until the entry recurs.
            chooseSubCategory(0, 1);
            tapRow(Form::kRepeatButton); // a tap makes it recur
            tapRow(Form::kEndDateButton); // and sets the end date
        }
        auto& values = Access::tempValues(*form);
        form->view()->window()->endEditing(true);
        ui::EventInjector::settle();
        if (c.filled) {
            tapRow(inputTags().at(c.row));
        } else {
            press(ui::Key::Tab); // the account
            press(ui::Key::Tab); // the category, passed by Tab: still empty
        }
        ASSERT_EQ(focusedRowShown(), c.row);
        press(c.key);
        switch (c.row) {
        case Form::Category:
            EXPECT_EQ(values.category, nullptr);
            EXPECT_EQ(dynamic_cast<ui::Label&>(tagged(Form::kCategoryLabel)).text(), "Välj kategori");
            EXPECT_TRUE(tagged(Form::kCategoryClear).isHidden());
            break;
        case Form::Repeat:
            // Clearing the rule takes the end date with it, while clearing the end date, below,
            // leaves the rule on.
            EXPECT_FALSE(values.isRecurring);
            EXPECT_FALSE(values.endDate);
            EXPECT_EQ(dynamic_cast<ui::Label&>(tagged(Form::kRepeatLabel)).text(), "Upprepa");
            EXPECT_EQ(Access::fields(*form).back(), Form::Repeat) << "the end-date row goes with the rule";
            break;
        case Form::EndDate:
            EXPECT_FALSE(values.endDate);
            EXPECT_TRUE(values.isRecurring);
            EXPECT_EQ(dynamic_cast<ui::Label&>(tagged(Form::kEndDateLabel)).text(), "Inget slutdatum");
            break;
        default:
            break;
        }
        EXPECT_EQ(focusedRowShown(), c.row) << "the keyboard stays on the row it cleared";
        EXPECT_TRUE(ui::Application::sharedApplication().inputViewHost().isVisible());
        const auto& fields = Access::fields(*form);
        // The row before is looked up in the list as it is after clearing, since clearing the rule
        // shortens it. The check against begin keeps at - 1 inside the list.
        auto at = std::find(fields.begin(), fields.end(), c.row);
        ASSERT_NE(at, fields.begin());
        press(ui::Key::BackTab);
        EXPECT_EQ(focusedRowShown(), *(at - 1)) << "Shift+Tab goes on from the cleared row";
        form->view()->window()->endEditing(true);
        root->dismissViewControllerAnimated(false);
        ui::EventInjector::settle();
    }
}

// The end date is never before the start, however its wheels are brought up: by Tab or by a
// tap, empty or set, after the start moved. The wheels turned up as far as they go stop at the
// start; a page down then moves the end date after it.
TEST_F(FormTest, TheEndDateWheelsStopAtTheStart)
{
    struct Case {
        const char* name;
        bool setEndFirst; // an end date chosen (a turn down) and the wheels put away first
        int startDaysLater; // the date row turned this many days on before the end date is opened
        bool byTab;
    };
    const Case cases[] = {
        { "Tab onto the empty end date", false, 0, true },
        { "a tap on the empty end date", false, 0, false },
        { "a tap on a set end date", true, 0, false },
        { "Tab onto a set end date", true, 0, true },
        { "a tap on a set end date after the start moved on", true, 1, false },
        { "Tab onto a set end date after the start moved on", true, 1, true },
        { "Tab onto an empty end date after the start moved on", false, 3, true },
    };
    // Cuts a date to its day, so that two times on the same day count as equal in the comparisons
    // below.
    auto day = [](ns::Date date) { return ns::Calendar::gregorian().startOfDayForDate(date); };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        presentNew();
        keyAmount("100");
        chooseSubCategory(1, 0);
        tapRow(Form::kRepeatButton); // recurs: the end-date row comes
        if (c.setEndFirst) {
            tapRow(Form::kEndDateButton);
            press(ui::Key::PageDown);
        }
        form->view()->window()->endEditing(true);
        ui::EventInjector::settle();
        if (c.startDaysLater > 0) {
            // (Less than the page the end date was turned on, so that it stays set.)
            tapRow(Form::kDateButton);
            for (int i = 0; i < c.startDaysLater; ++i)
                press(ui::Key::Down);
            form->view()->window()->endEditing(true);
            ui::EventInjector::settle();
        }
        auto& values = Access::tempValues(*form);
        ASSERT_TRUE(values.date);
        ASSERT_EQ(values.endDate.has_value(), c.setEndFirst);
        if (c.byTab) {
            // The tap puts the focus on the row above, from which a single Tab leads to the end
            // date; the entry already recurs and stays so.
            tapRow(Form::kRepeatButton);
            press(ui::Key::Tab);
        } else {
            tapRow(Form::kEndDateButton);
        }
        ASSERT_EQ(focusedRowShown(), Form::EndDate);
        // Each wheel (day, month, year) a few pages up: each page would go days, months or years
        // before the start.
        for (int wheel = 0; wheel < 3; ++wheel) {
            press(ui::Key::PageUp);
            press(ui::Key::PageUp);
            press(ui::Key::Right);
        }
        // An empty end date may stay empty here, since wheels that can't go above the start may
        // have made no turn; then the wheels' own date is the one checked.
        if (values.endDate) {
            EXPECT_GE(day(*values.endDate), day(*values.date))
                << form->formattedDate(*values.endDate) << " before the start " << form->formattedDate(*values.date);
        }
        EXPECT_GE(day(Access::datePickerEnd(*form)->datePicker()->date()), day(*values.date)) << "the wheels show no earlier day";
        // One page down must work from the stopped position. The end date then has a value and
        // lies on a later day than the start, not on the same one.
        press(ui::Key::PageDown);
        ASSERT_TRUE(values.endDate) << "a turn chooses the end date";
        EXPECT_GT(day(*values.endDate), day(*values.date));
        form->view()->window()->endEditing(true);
        root->dismissViewControllerAnimated(false);
        ui::EventInjector::settle();
    }
}

// Ctrl+T is the transfer switch, with no row focused and from any row (its own may be out of
// sight): on, the to-account row with the first account offered; off, the category back.
TEST_F(FormTest, CtrlTIsTheTransferSwitch)
{
    struct Case {
        const char* name;
        std::vector<ui::Key> keysBefore;
    };
    const Case cases[] = {
        { "no row focused", {} },
        { "from the keypad", { ui::Key::Tab, ui::Key::Tab, ui::Key::Tab, ui::Key::Tab } },
        { "from the rule's wheels", { ui::Key::BackTab } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        presentNew();
        // A category is chosen first so that there is something to bring back when the switch goes
        // off. An edit of a stored transfer has no such choice and comes back empty.
        chooseSubCategory(0, 1);
        form->view()->window()->endEditing(true);
        ui::EventInjector::settle();
        for (ui::Key key : c.keysBefore)
            press(key);
        press(ui::Key::Toggle);
        // Id 9 stands in for 10 while the switch is on; the other rows stay, the repeat row 14
        // included.
        EXPECT_EQ(Access::fields(*form), std::vector<int>({ 8, 9, 11, 12, 13, 14 }));
        EXPECT_EQ(Access::tempValues(*form).toaccount, savings);
        EXPECT_TRUE(dynamic_cast<ui::Control&>(tagged(Form::kTransferSwitch)).isSelected());
        press(ui::Key::Toggle);
        EXPECT_EQ(Access::fields(*form), std::vector<int>({ 8, 10, 11, 12, 13, 14 }));
        EXPECT_EQ(Access::tempValues(*form).toaccount, nullptr);
        EXPECT_EQ(Access::tempValues(*form).category, restaurant) << "a new entry's category comes back";
        form->view()->window()->endEditing(true);
        root->dismissViewControllerAnimated(false);
        ui::EventInjector::settle();
    }
}

// Escape puts the keypad away and keeps what was typed; only the next Escape leaves the form, a
// new entry ("Avbryt": nothing saved) as an edit ("Info": back, unchanged). The edit keeps what
// was typed once Escape has put the keypad away, and saves it.
TEST_F(FormTest, EscapePutsTheKeypadAwayFirstAndOnlyTheNextLeavesTheForm)
{
    presentNew();
    chooseSubCategory(0, 1);
    tapRow(Form::kDescriptionField);
    ui::EventInjector::type("Lunch");
    press(ui::Key::Tab);
    ui::EventInjector::type("99");
    ASSERT_EQ(focusedRowShown(), Form::Amount);
    // The first Escape belongs to the keypad: the amount typed so far, 99, is kept in the form's
    // values, and the form stays. With no row focused, the next one belongs to the form.
    press(ui::Key::Escape);
    ASSERT_NE(root->presentedViewController(), nullptr) << "the new transaction is still there";
    EXPECT_EQ(focusedRowShown(), 0);
    EXPECT_FALSE(ui::Application::sharedApplication().inputViewHost().isVisible());
    EXPECT_EQ(Access::tempValues(*form).amount, 99);
    EXPECT_EQ(Access::tempValues(*form).title, "Lunch");
    press(ui::Key::Escape);
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_TRUE(all<Expense>("Expense").empty());

    ASSERT_TRUE(DataAccess::init()->addTransaction("Kaffe", 30, groceries, local(2026, 12, 1), nullptr, lone, nullptr));
    auto expense = all<Expense>("Expense").front();
    pushEdit(expense);
    tapRow(Form::kAmountButton);
    // The stored 30 is loaded as typed text; without this clear, typing 45 would add to it instead
    // of replacing it.
    press(ui::Key::Delete); // "C"
    ui::EventInjector::type("45");
    press(ui::Key::Escape);
    EXPECT_EQ(navigation->viewControllers().size(), 2u) << "\"Info\" stays with the edit";
    EXPECT_EQ(Access::tempValues(*form).amount, 45);
    press(ui::Key::Save);
    EXPECT_EQ(navigation->viewControllers().size(), 1u) << alertText();
    EXPECT_EQ(expense->amount(), 45);

    root->dismissViewControllerAnimated(false);
    ui::EventInjector::settle();
    // The same edit once more, now with nothing typed, to see the second Escape go back to the
    // list.
    pushEdit(expense);
    tapRow(Form::kAmountButton);
    press(ui::Key::Escape);
    EXPECT_EQ(navigation->viewControllers().size(), 2u);
    press(ui::Key::Escape);
    EXPECT_EQ(navigation->viewControllers().size(), 1u) << "the second Escape goes back";
}

// Up, Down, Page Up and Page Down turn the focused wheel, Left and Right move the focus between
// wheels, each turn taken by the form as a user's; Return puts the wheels away ("Klar") and,
// with no row focused, saves. What is saved is what the wheels show.
TEST_F(FormTest, KeysTurnTheWheelsAndTheSavedRowIsTheOneTheWheelsShow)
{
    presentNew();
    press(ui::Key::Tab);
    press(ui::Key::Tab);
    ASSERT_EQ(focusedRowShown(), Form::Category);
    auto& wheels = *Access::categoryPickerView(*form)->categoryPickerView();
    EXPECT_EQ(Access::tempValues(*form).category, nullptr) << "passing the row by Tab chooses nothing";
    struct Step {
        ui::Key key;
        int parentRow;
        int row;
        std::shared_ptr<ExpenseCategory> category;
    };
    // Each step goes on from the one before. Down turns the first wheel to Boende, and the second
    // then shows Hyra; Up goes back to Mat and Livsmedel. Right changes no row and just moves the
    // focus, so the page keys turn the second wheel, where a page stops at the last of its two
    // rows.
    const Step steps[] = {
        { ui::Key::Down, 1, 0, rent },
        { ui::Key::Up, 0, 0, groceries },
        { ui::Key::Right, 0, 0, groceries },
        { ui::Key::PageDown, 0, 1, restaurant },
        { ui::Key::PageUp, 0, 0, groceries },
        { ui::Key::Down, 0, 1, restaurant },
    };
    for (const auto& step : steps) {
        press(step.key);
        EXPECT_EQ(wheels.selectedRowInComponent(0), step.parentRow);
        EXPECT_EQ(wheels.selectedRowInComponent(1), step.row);
        EXPECT_EQ(Access::tempValues(*form).category, step.category);
    }
    EXPECT_EQ(dynamic_cast<ui::Label&>(tagged(Form::kCategoryLabel)).text(), "Mat: Restaurang");

    press(ui::Key::Tab);
    ui::EventInjector::type("Lunch");
    press(ui::Key::Tab);
    ASSERT_EQ(focusedRowShown(), Form::Amount);
    ui::EventInjector::type("12,5");
    press(ui::Key::Tab);
    ASSERT_EQ(focusedRowShown(), Form::Date);
    auto& date = *Access::datePicker(*form)->datePicker();
    // A copy taken before the turn, because the name date refers to the live wheel.
    ns::Date before = date.date();
    press(ui::Key::Down); // the day wheel, the first: a day later
    EXPECT_NE(date.date(), before);
    EXPECT_EQ(dynamic_cast<ui::Label&>(tagged(Form::kDateLabel)).text(), form->formattedDate(date.date()));
    // Return has two meanings here, one after the other: with the wheels up it closes them and
    // stores nothing, and with no row focused it saves. The empty list between the two presses
    // proves the first.
    press(ui::Key::Return);
    EXPECT_EQ(focusedRowShown(), 0) << "Return puts the wheels away";
    EXPECT_FALSE(ui::Application::sharedApplication().inputViewHost().isVisible());
    EXPECT_EQ(all<Expense>("Expense").size(), 0u) << "Return on the wheels is their \"Klar\", not a save";
    press(ui::Key::Return);
    EXPECT_EQ(root->presentedViewController(), nullptr) << alertText();
    auto expenses = all<Expense>("Expense");
    ASSERT_EQ(expenses.size(), 1u);
    EXPECT_EQ(expenses[0]->category(), restaurant);
    EXPECT_EQ(expenses[0]->title(), "Lunch");
    EXPECT_EQ(expenses[0]->amount(), 12.5);
    ASSERT_TRUE(expenses[0]->date());
    // Compared as formatted dates, since what is stored is cut to the start of the day.
    EXPECT_EQ(form->formattedDate(*expenses[0]->date()), form->formattedDate(date.date()));
}

// The keys stay with what has the focus. On the category wheels Home and End turn the focused
// wheel to its ends and mark no row behind them; Return puts the wheels away and Tab goes on to
// the description, where the text typed lands. In the description the caret keys edit the text,
// not the rows, and Return is the description's own (the amount's keypad), not a row the keys
// marked.
TEST_F(FormTest, TheKeysOfTheWheelsAndTheDescriptionStayWithThem)
{
    presentNew();
    auto& table = *Access::myTableView(*form);
    press(ui::Key::Tab);
    press(ui::Key::Tab);
    ASSERT_EQ(focusedRowShown(), Form::Category);
    // Remembered before End and Home, which could also move a table's marked row: if the keys got
    // past the wheels, this index path would change.
    auto categoryRow = table.indexPathForSelectedRow();
    auto& wheels = *Access::categoryPickerView(*form)->categoryPickerView();
    press(ui::Key::End);
    EXPECT_EQ(wheels.selectedRowInComponent(0), 1);
    EXPECT_EQ(Access::tempValues(*form).category, rent);
    press(ui::Key::Home);
    EXPECT_EQ(wheels.selectedRowInComponent(0), 0);
    EXPECT_EQ(Access::tempValues(*form).category, groceries);
    EXPECT_EQ(table.indexPathForSelectedRow(), categoryRow) << "no row behind the wheels marked";

    press(ui::Key::Return);
    EXPECT_EQ(focusedRowShown(), 0);
    press(ui::Key::Tab);
    ASSERT_EQ(focusedRowShown(), Form::Description) << "Tab goes on from the row whose wheels were put away";
    ui::EventInjector::type("Lunch");
    auto& description = dynamic_cast<ui::TextField&>(tagged(Form::kDescriptionField));
    EXPECT_EQ(description.text(), "Lunch");

    auto account = Access::tempValues(*form).fromaccount;
    // The keys end on Home, so the caret stands before "Lunch" and "Sen " goes in front. SelectEnd
    // then marks from the caret to the end, which is "Lunch", and typing "middag" replaces it:
    // "Sen middag".
    for (ui::Key key : { ui::Key::Home, ui::Key::Down, ui::Key::Up, ui::Key::End, ui::Key::Home })
        press(key);
    ui::EventInjector::type("Sen ");
    press(ui::Key::SelectEnd);
    ui::EventInjector::type("middag");
    EXPECT_EQ(description.text(), "Sen middag");
    EXPECT_EQ(focusedRowShown(), Form::Description);
    press(ui::Key::Return);
    EXPECT_EQ(focusedRowShown(), Form::Amount) << "the description's Return opens the keypad";
    EXPECT_EQ(Access::tempValues(*form).fromaccount, account);
    EXPECT_EQ(Access::tempValues(*form).title, "Sen middag");
}

// Clearing by a key or a clear button leaves the keyboard where it belongs: Delete on the end
// date keeps its wheels up where an empty end date's start (the start date); the rule's clear
// button puts the end date's wheels away with their row; Delete on an empty rule takes nothing
// and changes nothing ("Spara" stays off).
TEST_F(FormTest, ClearingLeavesTheKeyboardWhereItBelongs)
{
    presentNew();
    chooseSubCategory(0, 1);
    tapRow(Form::kRepeatButton);
    tapRow(Form::kEndDateButton);
    ASSERT_EQ(focusedRowShown(), Form::EndDate);
    // Three days past the start, so that wheels going back to the start date can be told from
    // wheels left where they were.
    for (int day = 0; day < 3; ++day)
        press(ui::Key::Down);
    auto& values = Access::tempValues(*form);
    ASSERT_TRUE(values.endDate && values.date);
    ASSERT_NE(form->formattedDate(*values.endDate), form->formattedDate(*values.date));
    press(ui::Key::Delete);
    EXPECT_FALSE(values.endDate);
    EXPECT_EQ(focusedRowShown(), Form::EndDate);
    auto shown = Access::datePickerEnd(*form)->pickerDate();
    ASSERT_TRUE(shown);
    EXPECT_EQ(form->formattedDate(*shown), form->formattedDate(*values.date)) << "the wheels back where an empty end date's start";

    // The tap is sent without a settle of the test's own, so the next check sees the state right
    // after it. The end date's wheels must be gone by then, before the row itself is taken out.
    ui::EventInjector::tap(entry_test::centreOf(tagged(Form::kRepeatClear)));
    EXPECT_EQ(ui::Application::sharedApplication().firstResponder(), nullptr) << "the end date's wheels go at once, not with its row";
    ui::EventInjector::settle();
    EXPECT_FALSE(values.isRecurring);
    EXPECT_EQ(focusedRowShown(), 0);
    EXPECT_FALSE(ui::Application::sharedApplication().inputViewHost().isVisible()) << "no end date's wheels left up";
    form->view()->window()->endEditing(true);
    root->dismissViewControllerAnimated(false);
    ui::EventInjector::settle();

    presentNew();
    // Stops after ten steps, so a repeat row that never gets the focus fails the test instead of
    // hanging it.
    for (int step = 0; step < 10 && focusedRowShown() != Form::Repeat; ++step)
        press(ui::Key::Tab);
    ASSERT_EQ(focusedRowShown(), Form::Repeat);
    press(ui::Key::Delete);
    press(ui::Key::Backspace);
    EXPECT_FALSE(Access::btnUpdate(*form)->isEnabled()) << "nothing cleared, nothing changed";
    EXPECT_EQ(focusedRowShown(), Form::Repeat);
}

// Ctrl+S saves one row wherever the focus is, and only what can be saved; the form then closes
// and a second Ctrl+S saves nothing more.
TEST_F(FormTest, CtrlSSavesOneRow)
{
    struct Case {
        const char* name;
        std::vector<ui::Key> keysBefore;
        std::string amount;
        std::size_t saved;
    };
    // The focus starts on the category wheels, where the last choice left it: one Tab leads to the
    // description, two to the amount and three to the date.
    const Case cases[] = {
        { "from the description", { ui::Key::Tab }, "42", 1 },
        { "from the keypad", { ui::Key::Tab, ui::Key::Tab }, "42", 1 },
        { "from the date wheels", { ui::Key::Tab, ui::Key::Tab, ui::Key::Tab }, "42", 1 },
        { "with nothing entered: no save", {}, "", 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Rows from earlier rounds stay in the store, so each round counts from what was there.
        auto before = all<Expense>("Expense").size();
        presentNew();
        if (!c.amount.empty()) {
            keyAmount(c.amount);
            chooseSubCategory(0, 1);
        }
        for (ui::Key key : c.keysBefore)
            press(key);
        press(ui::Key::Save);
        // The second press comes when the first has closed the form or, in the last case, when
        // there was nothing to save; neither may store a row or raise an alert.
        press(ui::Key::Save);
        EXPECT_EQ(all<Expense>("Expense").size(), before + c.saved);
        EXPECT_EQ(alertText(), "");
        EXPECT_EQ(root->presentedViewController() == nullptr, c.saved == 1);
        if (root->presentedViewController()) {
            form->view()->window()->endEditing(true);
            root->dismissViewControllerAnimated(false);
            ui::EventInjector::settle();
        }
    }
}

TEST_F(FormTest, ScreenshotsOfEachMode)
{
    // The category is Livsmedel, yet the row has a to-account, and that makes the edit form open
    // as a transfer, with row 9 in place of 10.
    ASSERT_TRUE(DataAccess::init()->addTransaction("Flytt", 300, groceries, local(2026, 12, 1), nullptr, lone, savings));
    ASSERT_TRUE(
        DataAccess::init()->addRecurringTransaction("Hyra", 5000, rent, local(2026, 12, 25), std::nullopt, 1, 8, 25, lone, nullptr));
    presentNew();
    // The whole window is drawn, not the form's view alone. Each form is dismissed and the loop
    // settled before the next is shown, so that no picture catches the one before it.
    EXPECT_TRUE(matchesReference(*ui::Compositor::snapshot(window->layer(), ns::Clock::monotonic()), "form_new"));
    root->dismissViewControllerAnimated(false);
    ui::EventInjector::settle();
    pushEdit(all<Expense>("Expense").front());
    EXPECT_EQ(Access::fields(*form), std::vector<int>({ 8, 9, 11, 12, 13 }));
    EXPECT_FALSE(Access::btnUpdate(*form)->isEnabled());
    EXPECT_TRUE(matchesReference(*ui::Compositor::snapshot(window->layer(), ns::Clock::monotonic()), "form_edit_transfer"));
    root->dismissViewControllerAnimated(false);
    ui::EventInjector::settle();
    pushEdit(nullptr, all<RecurringEvent>("RecurringEvent").front());
    EXPECT_FALSE(Access::btnUpdate(*form)->isEnabled());
    EXPECT_TRUE(matchesReference(*ui::Compositor::snapshot(window->layer(), ns::Clock::monotonic()), "form_edit_recurring"));
}

} // namespace
