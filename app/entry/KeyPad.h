#pragma once

#include <uikit/InputViewAudioFeedback.h>
#include <uikit/View.h>

#include <memory>
#include <string>
#include <string_view>

class KeyPadDelegate;

// The numeric keypad on which an amount is typed: the input view (320 x 216) of a hidden input
// button. It keeps the amount as the text being typed (always with "." as decimal separator)
// and as a double, and after every key tells its delegate both. Never writes to the store.
// Main thread. The delegate is not owned; its owner clears it before going away.
class KeyPad : public ui::View, public ui::InputViewAudioFeedback {
public:
    enum KeyKind { Digit = 0, Point = 1, Done = 2, Clear = 3, Delete = 4, Sign = 5 };
    static constexpr int kPointTag = 98;
    static constexpr int kDoneTag = 97;
    static constexpr int kClearTag = 96;
    static constexpr int kDeleteTag = 99;
    static constexpr int kZeroTag = 10;

    [[nodiscard]] static std::shared_ptr<KeyPad> initWithFrame(const cg::Rect& frame = { 0, 0, 320, 216 });
    explicit KeyPad(const cg::Rect& frame);

    void setDelegate(KeyPadDelegate* delegate) { m_delegate = delegate; }
    [[nodiscard]] KeyPadDelegate* delegate() const { return m_delegate; }

    // YES adds the sign key at column 3, row 1 (once).
    void setShowPositiveNegativeToggle(bool show);
    void setAmount(double value);
    void reset();
    // An amount pasted in place of the typed one (the desktop's Ctrl+V), read as the locale writes
    // amounts: what formatCurrency shows ("1 234,56 kr", its blanks U+00A0 or U+202F or plain),
    // the currency's symbol or code before or after, either "," or "." as the decimal mark where
    // it cannot be a grouping one ("12.345,67", "1,234.5", "99.5"), no more integer digits or
    // decimals than the keys take, and a minus only with the sign key. What cannot be read for
    // sure ("abc", "1e9", "1.234", "-50" without the sign key) changes nothing and sounds the
    // click, as a key that cannot act does. Returns whether the amount was replaced.
    bool paste(std::string_view text);

    [[nodiscard]] const std::string& numbers() const { return m_numbers; }
    [[nodiscard]] double amount() const { return m_amount; }

    // The value of an amount text, read with "." as separator from the start as far as it
    // parses, whatever the locale: "" "." "-" give 0, "12." 12, "05" 5, "-7" -7. A negative zero
    // reads as 0.
    [[nodiscard]] static double valueOfText(std::string_view text);

    [[nodiscard]] bool enableInputClicksWhenVisible() const override { return true; }
    void playClickForCustomKeyTap();

    void btnPressed(int digitTag);
    void btnComma();
    void btnDelete();
    void btnClear();
    void btnDone();
    void btnPlusMinus();

    [[nodiscard]] std::string className() const override { return "KeyPad"; }

private:
    void addButton(const std::string& title, int column, int row, KeyKind kind, int tag, void (KeyPad::*action)(), double fontSize);
    void refresh(bool withClick);

    std::string m_numbers;
    double m_amount { 0 };
    KeyPadDelegate* m_delegate { nullptr };
    bool m_showPositiveNegativeToggle { false };
};
