// The keys against each kind of text input and against wheels: what a key does in the field that
// has the focus, and that none of them reaches the list behind it.

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <uikit/Application.h>
#include <uikit/EventInjector.h>
#include <uikit/Label.h>
#include <uikit/Pasteboard.h>
#include <uikit/PickerView.h>
#include <uikit/TableView.h>
#include <uikit/TableViewCell.h>
#include <uikit/TextEditModel.h>
#include <uikit/TextField.h>
#include <uikit/TextView.h>

#include "TablesTestSupport.h"

namespace {

using ui::Key;

// Ten rows that log what is opened or deleted, and two wheels of ten rows.
class Rows : public ui::TableViewDataSource, public ui::TableViewDelegate, public ui::PickerViewDataSource, public ui::PickerViewDelegate {
public:
    // What reached the list, in order. The field's Return handler in the test writes here too, so
    // one comparison shows both what the list did and whether the field answered.
    std::vector<std::string> log;

    int numberOfSectionsInTableView(ui::TableView&) override { return 1; }
    int tableViewNumberOfRowsInSection(ui::TableView&, int) override { return 10; }
    std::shared_ptr<ui::TableViewCell> tableViewCellForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& path) override
    {
        // Gives null when there is no cell to reuse, and one is then made under the same
        // identifier so that it can be found again later.
        auto cell = table.dequeueReusableCellWithIdentifier("Row");
        if (!cell)
            cell = ui::TableViewCell::create(ui::TableViewCellStyle::Default, "Row");
        // Set on reused cells as well, since such a cell still carries the title of the row it
        // showed before.
        cell->textLabel()->setText("Rad " + std::to_string(path.row));
        return cell;
    }
    // Makes deletion possible for the list. Without it a stray Delete or Backspace would leave no
    // trace in the log, and the cases that expect an empty log would prove nothing.
    bool respondsToCommitEditingStyle() const override { return true; }
    // Only logs and removes nothing, so the count of ten stays true and the row numbers keep their
    // meaning even after an unexpected delete.
    void tableViewCommitEditingStyleForRowAtIndexPath(ui::TableView&, ui::TableViewCellEditingStyle, const ui::IndexPath& path) override
    {
        log.push_back("delete " + std::to_string(path.row));
    }
    void tableViewDidSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath& path) override
    {
        log.push_back("open " + std::to_string(path.row));
    }

    // Two wheels, so that a case can tell whether Right moved the keys from the first to the
    // second.
    int numberOfComponentsInPickerView(ui::PickerView&) override { return 2; }
    int pickerViewNumberOfRowsInComponent(ui::PickerView&, int) override { return 10; }
    std::optional<std::string> pickerViewTitleForRowForComponent(ui::PickerView&, int row, int) override { return std::to_string(row); }
};

// A form's row whose input is a picker (the form's wheels).
class WheelRow : public ui::View {
public:
    using View::View;
    // The test asserts that its input takes the focus before it presses a key, and this answer is
    // what lets a plain view do so.
    bool canBecomeFirstResponder() const override { return true; }
    // The picker is not a subview of the row. It is handed over as the row's input, so keys
    // pressed while the row has the focus are expected to turn these wheels.
    std::shared_ptr<ui::View> inputView() const override { return picker; }
    std::shared_ptr<ui::PickerView> picker = ui::PickerView::create({ 0, 0, 320, ui::PickerView::kHeight });
};

class TextKeysTest : public tables_test::TablesTest {
protected:
    // Takes the raw pointers to `rows` back before the base class tears down. The table branch
    // matters when an assertion left the test early, because a case that runs to its end has
    // already reset `table`. The last wheel row, however, is still held here.
    void TearDown() override
    {
        if (table) {
            table->setDataSource(nullptr);
            table->setDelegate(nullptr);
        }
        if (wheelRow) {
            wheelRow->picker->setDataSource(nullptr);
            wheelRow->picker->setDelegate(nullptr);
        }
        tables_test::TablesTest::TearDown();
    }

    // A list in edit mode (Delete and Backspace would delete its marked row) with row 3 marked
    // by the keys, as the list behind a form's field or a search's results.
    void makeList()
    {
        table = ui::TableView::create({ 0, 40, 320, 400 });
        table->setDataSource(&rows);
        table->setDelegate(&rows);
        // In edit mode a table otherwise refuses selection, and the mark the keys leave is read
        // back as the selected row.
        table->setAllowsSelectionDuringEditing(true);
        table->setEditing(true, false);
        window->addSubview(table);
        // Lays the rows out before the first key, so that the keys have rows to walk.
        table->layoutIfNeeded();
        // The first Down marks row 0 and the next three move the mark on, to row 3. That is the
        // default of `markedRow` in the cases, so another count here needs another default there.
        for (int step = 0; step < 4; ++step)
            ui::Application::sharedApplication().sendKeyEvent(Key::Down);
        ASSERT_TRUE(table->hasRowMarkedByKeyboard());
    }

    // Declared before the table and the wheels, which point to it, so it is destroyed after them.
    Rows rows;
    std::shared_ptr<ui::TableView> table;
    std::shared_ptr<WheelRow> wheelRow;
};

// Each case makes the list, puts the input in it (or over it, as the search field lies over
// its results), starts editing `text` with "förut" on the pasteboard and presses the keys (a
// string is typed). It ends with the text, the caret and the selection's other end (bytes),
// the list's mark and what the list did, and the input still focused.
TEST_F(TextKeysTest, EachKeyActsInTheFocusedInputAndNeverOnTheListBehind)
{
    // Where the input hangs decides who gets some keys. A field inside the table keeps a plain
    // Down for itself, while a field beside the table in the window lets Down move the list's
    // mark.
    enum class Input { FieldInList, FieldOverList, BodyInList, WheelsInList };
    using Step = std::variant<Key, std::string>;
    struct Case {
        const char* name;
        Input input;
        std::string text;
        std::vector<Step> steps;
        std::string expectedText;
        // For the wheels this is the row of the first wheel, and `anchor` that of the second. For
        // text both are byte offsets, so "Kafé" ends at 5 and not 4. They are equal when nothing
        // is selected, and the caret is the smaller one after a selection made backwards.
        std::size_t caret;
        std::size_t anchor;
        // The defaults stand for a list that was left alone, so a case names these last two fields
        // only when it expects something else. A case with a log must write the row as well, since
        // the fields are filled in order.
        std::size_t markedRow = 3;
        std::vector<std::string> log = {};
    };
    // The break is byte 7, and the å takes two bytes, which is why the end is 16 for fifteen
    // characters. From 0, one Down lands on 8 and the next, with no line left below, on 16; a
    // typed Z then leaves the caret at 17.
    const std::string lines = "Rad ett\nRad två"; // 16 bytes, the second line from 8
    // Editing starts with the caret at the end of the text, and the expected offsets count from
    // there. In "Kaffe och bröd" that is 15: two steps back by word go to 10 and then 6, and the
    // typed x leaves the caret at 7. Undo also restores which end the caret was at: after
    // Shift+Left, a cut and a paste, two undos give caret 4 and anchor 5 again.
    const Case cases[] = {
        // A field in the list (the form's description, an account's name).
        { "Home, and typing goes in front", Input::FieldInList, "Kaffe", { Key::Home, std::string("Ny ") }, "Ny Kaffe", 3, 3 },
        { "End after Home", Input::FieldInList, "Kaffe", { Key::Home, Key::End, std::string("!") }, "Kaffe!", 6, 6 },
        { "Left twice and typing in the middle", Input::FieldInList, "Kaffe", { Key::Left, Key::Left, std::string("-") }, "Kaf-fe", 4, 4 },
        { "Ctrl+Left twice goes back two words", Input::FieldInList, "Kaffe och bröd", { Key::WordLeft, Key::WordLeft, std::string("x") },
            "Kaffe xoch bröd", 7, 7 },
        { "Ctrl+Right goes to a word's end", Input::FieldInList, "Kaffe och bröd", { Key::Home, Key::WordRight, std::string("!") },
            "Kaffe! och bröd", 6, 6 },
        { "Shift+Left selects, typing replaces", Input::FieldInList, "Kaffe", { Key::SelectLeft, Key::SelectLeft, std::string("é") },
            "Kafé", 5, 5 },
        { "Shift+Home from a word, then Backspace", Input::FieldInList, "Kaffe bröd", { Key::WordLeft, Key::SelectHome, Key::Backspace },
            "bröd", 0, 0 },
        { "Ctrl+Shift+Left selects a word, Delete takes it", Input::FieldInList, "Kaffe bröd", { Key::SelectWordLeft, Key::Delete },
            "Kaffe ", 6, 6 },
        { "Shift+End selects to the end", Input::FieldInList, "Kaffe", { Key::Home, Key::Right, Key::SelectEnd }, "Kaffe", 5, 1 },
        { "Left collapses a selection to its start", Input::FieldInList, "Kaffe", { Key::SelectAll, Key::Left, std::string("x") }, "xKaffe",
            1, 1 },
        { "Right collapses a selection to its end", Input::FieldInList, "Kaffe",
            { Key::Home, Key::SelectRight, Key::SelectRight, Key::Right, std::string("x") }, "Kaxffe", 3, 3 },
        { "Backspace in the middle", Input::FieldInList, "Kaffe", { Key::Left, Key::Backspace }, "Kafe", 3, 3 },
        { "Delete in the middle", Input::FieldInList, "Kaffe", { Key::Home, Key::Delete }, "affe", 0, 0 },
        { "a letter with its accent is one step", Input::FieldInList, "Cafe\u0301", { Key::Left, std::string("x") }, "Cafxe\u0301", 4, 4 },
        { "Backspace takes a letter with its accent whole", Input::FieldInList, "Cafe\u0301", { Key::Backspace }, "Caf", 3, 3 },
        { "a typed word is one undo", Input::FieldInList, "Kaffe", { std::string(" och te"), Key::Undo }, "Kaffe", 5, 5 },
        { "redo brings it back", Input::FieldInList, "Kaffe", { std::string(" och te"), Key::Undo, Key::Redo }, "Kaffe och te", 12, 12 },
        { "undo gives back the selection typing replaced", Input::FieldInList, "Kaffe", { Key::SelectAll, std::string("Te"), Key::Undo },
            "Kaffe", 5, 0 },
        { "undo of a cut, then of a paste", Input::FieldInList, "Kaffe", { Key::SelectLeft, Key::Cut, Key::Paste, Key::Undo, Key::Undo },
            "Kaffe", 4, 5 },
        { "paste in the middle", Input::FieldInList, "Kaffe", { Key::Home, Key::Paste }, "förutKaffe", 6, 6 },
        { "Up and Down go to the ends, the list keeps its mark", Input::FieldInList, "Kaffe", { Key::Up, std::string("A"), Key::Down },
            "AKaffe", 6, 6 },
        { "Page Up goes to the start", Input::FieldInList, "Kaffe", { Key::PageUp, Key::SelectDown }, "Kaffe", 5, 0 },
        { "Return is the field's, not the marked row's", Input::FieldInList, "Kaffe", { Key::Return }, "Kaffe", 5, 5, 3, { "return" } },
        { "Backspace twice in the list", Input::FieldInList, "Kaffe", { Key::Backspace, Key::Backspace }, "Kaf", 3, 3 },
        // A field over a list (the search field over its results).
        { "Backspace twice edits the field and deletes no row", Input::FieldOverList, "Kaffe", { Key::Backspace, Key::Backspace }, "Kaf", 3,
            3 },
        { "Delete twice at the end deletes no row", Input::FieldOverList, "Kaffe", { Key::Delete, Key::Delete }, "Kaffe", 5, 5 },
        { "Down walks the list in front", Input::FieldOverList, "Kaffe", { Key::Down }, "Kaffe", 5, 5, 4 },
        { "Shift+Down selects in the field", Input::FieldOverList, "Kaffe", { Key::Home, Key::SelectDown }, "Kaffe", 5, 0 },
        { "Home stays in the field", Input::FieldOverList, "Kaffe", { Key::Home }, "Kaffe", 0, 0 },
        // A body of several lines in the list (the mail's).
        { "Up, Home and typing on the line above", Input::BodyInList, lines, { Key::Up, Key::Home, std::string("X") }, "XRad ett\nRad två",
            1, 1 },
        { "End of the first line", Input::BodyInList, lines, { Key::TextStart, Key::End, std::string("!") }, "Rad ett!\nRad två", 8, 8 },
        { "Ctrl+Home and Ctrl+End", Input::BodyInList, lines, { Key::TextStart, std::string("A"), Key::TextEnd, std::string("B") },
            "ARad ett\nRad tvåB", 18, 18 },
        { "Down past the last line goes to the end", Input::BodyInList, lines, { Key::TextStart, Key::Down, Key::Down, std::string("Z") },
            "Rad ett\nRad tvåZ", 17, 17 },
        { "Shift+Up selects from the line's start to the line above", Input::BodyInList, lines, { Key::Home, Key::SelectUp }, lines, 0, 8 },
        { "Ctrl+Shift+Home selects to the start", Input::BodyInList, lines, { Key::SelectTextStart }, lines, 0, 16 },
        { "Return is a new line", Input::BodyInList, "Hej", { Key::Return, std::string("då") }, "Hej\ndå", 7, 7 },
        { "Ctrl+A and typing, undone", Input::BodyInList, lines, { Key::SelectAll, std::string("x"), Key::Undo }, lines, 16, 0 },
        { "Ctrl+Y redoes", Input::BodyInList, lines, { Key::SelectAll, std::string("x"), Key::Undo, Key::Redo }, "x", 1, 1 },
        { "Page Down and Backspace stay in the body", Input::BodyInList, lines, { Key::TextStart, Key::PageDown, Key::Backspace },
            "Rad ett\nRad tv", 14, 14 },
        // Wheels in the list (the form's): the row each wheel rests on stands in `caret` and
        // `anchor`.
        { "End turns the wheel to its last row", Input::WheelsInList, "", { Key::End }, "", 9, 0 },
        { "Home back to its first", Input::WheelsInList, "", { Key::End, Key::Home }, "", 0, 0 },
        { "End on the second wheel", Input::WheelsInList, "", { Key::Right, Key::End }, "", 0, 9 },
    };
    auto& app = ui::Application::sharedApplication();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture is shared by the whole loop, so what the case before logged has to go first.
        rows.log.clear();
        // Built before the input has the focus, because the Down keys that set the mark must go to
        // the list and not to the field.
        makeList();
        std::shared_ptr<ui::View> input;
        if (c.input == Input::FieldInList || c.input == Input::FieldOverList) {
            auto field = ui::TextField::create({ 0, 0, 280, 30 });
            // Return in the field fires this and ends the editing. If the marked row took the key
            // instead, the log would say "open 3".
            field->addTarget([this] { rows.log.push_back("return"); }, ui::ControlEvent::EditingDidEndOnExit);
            field->setText(c.text);
            input = field;
        } else if (c.input == Input::BodyInList) {
            auto body = ui::TextView::create({ 0, 0, 300, 120 });
            body->setText(c.text);
            input = body;
        } else {
            wheelRow = std::make_shared<WheelRow>(cg::Rect { 0, 0, 320, 44 });
            wheelRow->picker->setDataSource(&rows);
            wheelRow->picker->setDelegate(&rows);
            input = wheelRow;
        }
        // Added to the window after the table, the field lies on top of it as its sibling. The
        // other inputs become the table's own subviews.
        if (c.input == Input::FieldOverList)
            window->addSubview(input);
        else
            table->addSubview(input);
        // Set anew for each case, since the cut in one of them puts its own text on the
        // pasteboard.
        ui::Pasteboard::generalPasteboard().setString("förut");
        ASSERT_TRUE(input->becomeFirstResponder());
        // Keys and typed text go in through the application, not straight to the input, so the
        // choice of who receives them is part of what is tested.
        for (const auto& step : c.steps) {
            if (const Key* key = std::get_if<Key>(&step))
                app.sendKeyEvent(*key);
            else
                app.sendText(std::get<std::string>(step));
        }
        if (auto field = std::dynamic_pointer_cast<ui::TextField>(input)) {
            EXPECT_EQ(field->text(), c.expectedText);
            EXPECT_EQ(field->caretOffset(), c.caret);
            EXPECT_EQ(field->selectionAnchor(), c.anchor);
        } else if (auto body = std::dynamic_pointer_cast<ui::TextView>(input)) {
            EXPECT_EQ(body->text(), c.expectedText);
            EXPECT_EQ(body->caretOffset(), c.caret);
            EXPECT_EQ(body->selectionAnchor(), c.anchor);
        } else {
            EXPECT_EQ(wheelRow->picker->selectedRowInComponent(0), static_cast<int>(c.caret));
            EXPECT_EQ(wheelRow->picker->selectedRowInComponent(1), static_cast<int>(c.anchor));
        }
        // Lets pending work finish before the list is read, so that a late open or delete would
        // still show in the log.
        ui::EventInjector::settle();
        // The mark must be where the case says: still on row 3, or on 4 when Down was meant for
        // the list.
        EXPECT_EQ(table->indexPathForSelectedRow(), (ui::IndexPath { 0, c.markedRow }));
        EXPECT_EQ(rows.log, c.log);
        // Return ends a field's editing, so the case that logs it is the one where the focus must
        // be gone. In a body Return is a new line and logs nothing, and the focus stays.
        bool returned = !c.log.empty() && c.log.back() == "return";
        EXPECT_EQ(input->isFirstResponder(), !returned);
        // Gives up the focus and leaves the hierarchy before the table goes, so the next case
        // starts with no input that could catch the keys of `makeList`.
        input->resignFirstResponder();
        input->removeFromSuperview();
        table->setDataSource(nullptr);
        table->setDelegate(nullptr);
        table->removeFromSuperview();
        table.reset();
    }
}

// The model's boundaries: characters as the user sees them, words as ICU finds them, past
// punctuation and digits; a step of undo that typing joins ends when the caret moves.
TEST(TextEditModelTest, CharactersWordsAndUndoGroups)
{
    ui::TextEditModel model;
    model.setText("Hyra 2024-01, kök!");
    // Offsets are bytes. The text is 19 long; going back from there skips the exclamation mark and
    // the k, ö (two bytes) and k of the last word, and stops at 14.
    EXPECT_EQ(model.wordStartBefore(model.text().size()), 14u) << "kök";
    EXPECT_EQ(model.wordStartBefore(14), 10u) << "01, the hyphen no part of a word";
    EXPECT_EQ(model.wordStartBefore(10), 5u);
    EXPECT_EQ(model.wordEndAfter(0), 4u);
    // From the space at 4 the search first passes the space and then runs through 2024, ending at
    // 9 in front of the hyphen.
    EXPECT_EQ(model.wordEndAfter(4), 9u);
    model.setText("👍🏽");
    EXPECT_EQ(model.characterBefore(model.text().size()), 0u) << "an emoji with its skin tone is one character";

    // Starts the history over as well: further down, two undos empty the model and leave nothing
    // more to undo.
    model.setText("");
    model.replace(0, 0, "a", ui::TextEditModel::Edit::Typing);
    model.replace(1, 1, "b", ui::TextEditModel::Edit::Typing);
    // Moves the caret from 2 to 1 and so closes the step that "a" and "b" share. Without it "c"
    // would join them, and the first undo would empty the text.
    model.move(ui::TextEditModel::Motion::CharacterLeft, false);
    model.replace(1, 1, "c", ui::TextEditModel::Edit::Typing);
    EXPECT_EQ(model.text(), "acb");
    model.undo();
    EXPECT_EQ(model.text(), "ab") << "the typing after the move is a step of its own";
    model.undo();
    EXPECT_EQ(model.text(), "");
    EXPECT_FALSE(model.canUndo());
    // Brings back "ab" and leaves the step with "c" still to be redone. Typing "d" at 2 is what
    // drops it.
    model.redo();
    model.replace(2, 2, "d", ui::TextEditModel::Edit::Typing);
    EXPECT_FALSE(model.canRedo()) << "a new step drops what was undone";
}

} // namespace
