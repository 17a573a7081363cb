#pragma once

#include <uikit/Responder.h>

namespace ui {

// A view that shows rows to choose from and lets the keyboard walk them, as a desktop list
// does. When no control and no field took a key, the key window offers the arrows, Page Up,
// Page Down, Home, End, Return, Delete and Backspace to the list in front, and to no other
// (Window::frontList: the front-most such view on screen that no other view covers): the arrows
// move a mark from row to row and bring it into sight, Return opens the marked row as a click on
// it does. Answers true when the key did something, false when it did nothing here.
class KeyboardRows {
public:
    virtual ~KeyboardRows() = default;
    virtual bool moveThroughRowsFromKeyboard(Key key) = 0;
    // Whether the keys have marked a row here (that Return would open). While a text input has
    // the focus, Return goes to the list in front when it has one instead of to the field
    // (a search's results walked from the search field), Window::returnOnRowMarkedByKeyboard.
    [[nodiscard]] virtual bool hasRowMarkedByKeyboard() const { return false; }
    // The keys' place while something else is in front: noted when the list is left (a screen
    // pushed or presented over it, an alert or a sheet in front of it), given back when it is in
    // front again, so that the row the keys had marked, or had opened, is marked again and the
    // next key goes on from there (ViewController's appearance, Window::becomeKeyWindow).
    virtual void noteKeysPlace() { }
    virtual void restoreKeysPlace() { }

protected:
    KeyboardRows() = default;
    KeyboardRows(const KeyboardRows&) = default;
    KeyboardRows& operator=(const KeyboardRows&) = default;
};

} // namespace ui
