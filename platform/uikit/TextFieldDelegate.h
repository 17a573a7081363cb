#pragma once

#include <cstddef>
#include <string>

namespace ui {

class TextField;

// A range of text in characters (Unicode code points, as ns::characterCount and ns::substring
// count them), from `location`, `length` long.
struct TextRange {
    std::size_t location { 0 };
    std::size_t length { 0 };
    bool operator==(const TextRange&) const = default;
};

// What a text field asks and tells its delegate, as the platform's protocol; every method is
// optional (the defaults allow everything and do nothing).
class TextFieldDelegate {
public:
    virtual ~TextFieldDelegate() = default;

    [[nodiscard]] virtual bool textFieldShouldBeginEditing(TextField&) { return true; }
    virtual void textFieldDidBeginEditing(TextField&) { }
    [[nodiscard]] virtual bool textFieldShouldEndEditing(TextField&) { return true; }
    virtual void textFieldDidEndEditing(TextField&) { }
    // The user is about to replace `range` of the text by `replacementString` (typing inserts at
    // the end with an empty range; the delete key replaces the last character by ""). Returning
    // false leaves the text as it is.
    [[nodiscard]] virtual bool textFieldShouldChangeCharactersInRangeReplacementString(TextField&, TextRange /*range*/,
        const std::string& /*replacementString*/)
    {
        return true;
    }
    [[nodiscard]] virtual bool textFieldShouldClear(TextField&) { return true; }
    [[nodiscard]] virtual bool textFieldShouldReturn(TextField&) { return true; }
};

} // namespace ui
