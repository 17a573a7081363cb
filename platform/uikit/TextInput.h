#pragma once

#include <string_view>

#include <uikit/Responder.h>

namespace ui {

// The platform's keyboard types (same values).
enum class KeyboardType {
    Default = 0,
    ASCIICapable = 1,
    NumbersAndPunctuation = 2,
    URL = 3,
    NumberPad = 4,
    PhonePad = 5,
    NamePhonePad = 6,
    EmailAddress = 7,
    DecimalPad = 8,
};

// The platform's return key types (same values).
enum class ReturnKeyType { Default = 0, Go, Google, Join, Next, Route, Search, Send, Yahoo, Done, EmergencyCall };

// What a text-editing responder (a text field or text view) offers the keyboards: the system
// keyboard and the real keyboard insert text and delete through it. A Return key arrives as
// insertText("\n"), as the platform's keyboards send it.
class TextInput {
public:
    virtual ~TextInput() = default;
    virtual void insertText(std::string_view text) = 0;
    virtual void deleteBackward() = 0;
    [[nodiscard]] virtual bool hasText() const = 0;
    [[nodiscard]] virtual KeyboardType keyboardType() const { return KeyboardType::Default; }
    [[nodiscard]] virtual ReturnKeyType returnKeyType() const { return ReturnKeyType::Default; }
    [[nodiscard]] virtual bool isSecureTextEntry() const { return false; }

    // The desktop's editing keys (Ctrl+A, Ctrl+C, Ctrl+X, Ctrl+V, Delete), as the platform's
    // standard edit actions: select the whole text, and copy, cut or paste through the
    // Pasteboard; Delete removes the character after the insertion point, or the selection. The
    // defaults do nothing; the input takes the key either way, as a desktop field does.
    virtual void deleteForward() { }
    // The caret's and the selection's keys (Left, Right, Home, End and their Ctrl and Shift
    // forms, Up and Down where the input has lines) and Undo and Redo: returns whether the input
    // took the key. One it leaves (Up in one line, where a list in front walks on) goes on.
    virtual bool editingKeyPressed(Key /*key*/) { return false; }
    virtual void selectAll() { }
    virtual void copy() { }
    virtual void cut() { }
    virtual void paste() { }
};

} // namespace ui
