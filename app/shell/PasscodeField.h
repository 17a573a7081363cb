#pragma once

#include <uikit/TextFieldDelegate.h>

#include <string>

// The rule of the fields that take the four-digit code (the lock screen and the screen that sets
// the code), as their text-field delegates apply it to each edit.
class PasscodeField {
public:
    static constexpr std::size_t kLength = 4;

    PasscodeField() = delete;

    // Whether replacing `range` of `text` with `replacement` is let through: deleting always is;
    // typing only digits, and only up to four in all.
    [[nodiscard]] static bool acceptsChange(const std::string& text, ui::TextRange range, const std::string& replacement);
};
