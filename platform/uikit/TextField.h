#pragma once

#include <memory>
#include <optional>
#include <string>

#include <graphics/Color.h>
#include <graphics/Font.h>
#include <graphics/StringDrawing.h>
#include <uikit/Control.h>
#include <uikit/TextCaret.h>
#include <uikit/TextEditing.h>
#include <uikit/TextFieldDelegate.h>
#include <uikit/TextInput.h>

namespace ui {

enum class TextBorderStyle { None = 0, Line = 1, Bezel = 2, RoundedRect = 3 };
// When the clear button, the left view or the right view shows.
enum class TextFieldViewMode { Never = 0, WhileEditing = 1, UnlessEditing = 2, Always = 3 };
enum class TextAutocapitalizationType { None = 0, Words = 1, Sentences = 2, AllCharacters = 3 };
enum class TextAutocorrectionType { Default = 0, No = 1, Yes = 2 };

// A one-line editable text, in the manner of the platform's text field. A tap makes it first
// responder (the delegate may refuse), which brings up its inputView or the system keyboard;
// typed text and deletions go through the delegate's should-change check, then change the text
// and send EditingChanged and "UITextFieldTextDidChangeNotification". Return asks the delegate
// (textFieldShouldReturn) and, when allowed, sends EditingDidEndOnExit and, when something
// listens for that, ends editing. Setting `text` from code sends nothing, as on the platform.
// While editing a blinking caret (on the run loop's clock) stands where typing goes and a
// selection is drawn on a highlight; the keys move and select as TextEditing says, the text
// wider than the field slides to keep the caret in sight. Copy and cut put the selection on the
// Pasteboard (never the text of a secure field), paste puts the Pasteboard's text in its place.
//
// Notifications (sender: the field): "UITextFieldTextDidBeginEditingNotification",
// "UITextFieldTextDidChangeNotification", "UITextFieldTextDidEndEditingNotification".
// The delegate is not owned: whoever sets it clears it before it goes away (or outlives the
// field). Defaults as the platform's: system font 12, black text, no border, clear background,
// content aligned to the top.
class TextField : public Control, public TextInput, private TextEditingClient {
public:
    static constexpr const char* kTextDidBeginEditingNotification = "UITextFieldTextDidBeginEditingNotification";
    static constexpr const char* kTextDidChangeNotification = "UITextFieldTextDidChangeNotification";
    static constexpr const char* kTextDidEndEditingNotification = "UITextFieldTextDidEndEditingNotification";
    static constexpr double kCaretBlinkSeconds = TextCaret::kBlinkSeconds;
    static constexpr double kClearButtonSize = 19;

    [[nodiscard]] static std::shared_ptr<TextField> create(const cg::Rect& frame = {});
    ~TextField() override;

    // Non-owning: whoever sets the delegate clears it (with nullptr) before it goes away, or
    // outlives the field.
    void setDelegate(TextFieldDelegate* delegate) { m_delegate = delegate; }
    [[nodiscard]] TextFieldDelegate* delegate() const { return m_delegate; }

    [[nodiscard]] const std::string& text() const { return m_editor.text(); }
    void setText(std::string text);
    [[nodiscard]] const std::string& placeholder() const { return m_placeholder; }
    void setPlaceholder(std::string placeholder);
    // None: the platform's light grey (70 % white).
    [[nodiscard]] const std::optional<cg::Color>& placeholderColor() const { return m_placeholderColor; }
    void setPlaceholderColor(std::optional<cg::Color> color);
    [[nodiscard]] const cg::Font& font() const { return m_font; }
    void setFont(const cg::Font& font);
    [[nodiscard]] const cg::Color& textColor() const { return m_textColor; }
    void setTextColor(const cg::Color& color);
    [[nodiscard]] cg::TextAlignment textAlignment() const { return m_alignment; }
    void setTextAlignment(cg::TextAlignment alignment);
    [[nodiscard]] TextBorderStyle borderStyle() const { return m_borderStyle; }
    void setBorderStyle(TextBorderStyle style);
    [[nodiscard]] const std::shared_ptr<const cg::Image>& background() const { return m_background; }
    void setBackground(std::shared_ptr<const cg::Image> image);
    [[nodiscard]] const std::shared_ptr<const cg::Image>& disabledBackground() const { return m_disabledBackground; }
    void setDisabledBackground(std::shared_ptr<const cg::Image> image);
    [[nodiscard]] TextFieldViewMode clearButtonMode() const { return m_clearButtonMode; }
    void setClearButtonMode(TextFieldViewMode mode);
    [[nodiscard]] bool clearsOnBeginEditing() const { return m_clearsOnBeginEditing; }
    void setClearsOnBeginEditing(bool clears) { m_clearsOnBeginEditing = clears; }
    [[nodiscard]] const std::shared_ptr<View>& leftView() const { return m_leftView; }
    void setLeftView(std::shared_ptr<View> view);
    [[nodiscard]] TextFieldViewMode leftViewMode() const { return m_leftViewMode; }
    void setLeftViewMode(TextFieldViewMode mode);
    [[nodiscard]] const std::shared_ptr<View>& rightView() const { return m_rightView; }
    void setRightView(std::shared_ptr<View> view);
    [[nodiscard]] TextFieldViewMode rightViewMode() const { return m_rightViewMode; }
    void setRightViewMode(TextFieldViewMode mode);
    // Accepted and kept; the drawn font does not shrink.
    [[nodiscard]] bool adjustsFontSizeToFitWidth() const { return m_adjustsFontSize; }
    void setAdjustsFontSizeToFitWidth(bool adjusts) { m_adjustsFontSize = adjusts; }
    [[nodiscard]] double minimumFontSize() const { return m_minimumFontSize; }
    void setMinimumFontSize(double size) { m_minimumFontSize = size; }

    // Text input traits.
    [[nodiscard]] KeyboardType keyboardType() const override { return m_keyboardType; }
    void setKeyboardType(KeyboardType type) { m_keyboardType = type; }
    [[nodiscard]] ReturnKeyType returnKeyType() const override { return m_returnKeyType; }
    void setReturnKeyType(ReturnKeyType type) { m_returnKeyType = type; }
    [[nodiscard]] bool isSecureTextEntry() const override { return m_secure; }
    void setSecureTextEntry(bool secure);
    [[nodiscard]] TextAutocapitalizationType autocapitalizationType() const { return m_autocapitalization; }
    void setAutocapitalizationType(TextAutocapitalizationType type) { m_autocapitalization = type; }
    [[nodiscard]] TextAutocorrectionType autocorrectionType() const { return m_autocorrection; }
    void setAutocorrectionType(TextAutocorrectionType type) { m_autocorrection = type; }
    [[nodiscard]] bool enablesReturnKeyAutomatically() const { return m_enablesReturnKeyAutomatically; }
    void setEnablesReturnKeyAutomatically(bool enables) { m_enablesReturnKeyAutomatically = enables; }

    // What shows in place of the keyboard while editing (none: the system keyboard).
    void setInputView(std::shared_ptr<View> view) { m_inputView = std::move(view); }
    void setInputAccessoryView(std::shared_ptr<View> view) { m_inputAccessoryView = std::move(view); }
    [[nodiscard]] std::shared_ptr<View> inputView() const override { return m_inputView; }
    [[nodiscard]] std::shared_ptr<View> inputAccessoryView() const override { return m_inputAccessoryView; }

    [[nodiscard]] bool isEditing() const { return m_editor.isEditing(); }
    // Whether the caret is drawn now (it blinks while editing).
    [[nodiscard]] bool isCaretVisible() const { return m_editor.isCaretVisible(); }

    // TextInput.
    void insertText(std::string_view text) override;
    void deleteBackward() override;
    void deleteForward() override;
    [[nodiscard]] bool hasText() const override { return !text().empty(); }
    void selectAll() override;
    void copy() override;
    void cut() override;
    void paste() override;
    // Up and Down (and the pages) go to the text's start and end, unless a list in front that
    // does not hold the field walks on with them (a search's results from the search field).
    bool editingKeyPressed(Key key) override;
    [[nodiscard]] bool hasSelection() const { return m_editor.hasSelection(); }
    // The caret and the selection's other end, bytes into the text.
    [[nodiscard]] std::size_t caretOffset() const { return m_editor.model().caret(); }
    [[nodiscard]] std::size_t selectionAnchor() const { return m_editor.model().anchor(); }

    // Responder.
    [[nodiscard]] bool canBecomeFirstResponder() const override;
    [[nodiscard]] bool canResignFirstResponder() const override;
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;

    // Geometry, as the platform's overridable rectangles (bounds coordinates).
    [[nodiscard]] virtual cg::Rect borderRectForBounds(const cg::Rect& bounds) const { return bounds; }
    [[nodiscard]] virtual cg::Rect textRectForBounds(const cg::Rect& bounds) const;
    [[nodiscard]] virtual cg::Rect placeholderRectForBounds(const cg::Rect& bounds) const { return textRectForBounds(bounds); }
    [[nodiscard]] virtual cg::Rect editingRectForBounds(const cg::Rect& bounds) const { return textRectForBounds(bounds); }
    [[nodiscard]] virtual cg::Rect clearButtonRectForBounds(const cg::Rect& bounds) const;
    [[nodiscard]] virtual cg::Rect leftViewRectForBounds(const cg::Rect& bounds) const;
    [[nodiscard]] virtual cg::Rect rightViewRectForBounds(const cg::Rect& bounds) const;
    // What the field shows: the text, or bullets for secure entry.
    [[nodiscard]] std::string displayedText() const;
    [[nodiscard]] bool isClearButtonShown() const;

    void endTracking(const Touch* touch, const Event* event) override;
    void willMoveToWindow(Window* newWindow) override;
    void layoutSubviews() override;
    void drawRect(cg::Context& context, const cg::Rect& rect) override;
    [[nodiscard]] std::string className() const override { return "TextField"; }
    [[nodiscard]] std::string describeExtra() const override;

    explicit TextField(const cg::Rect& frame = {});

private:
    // TextEditingClient: the delegate's answers, and the control events after each step.
    bool textEditingMay(TextEditingStep step, TextRange range, const std::string& replacement) override;
    void textEditingDid(TextEditingStep step) override;

    void clearByButton();
    [[nodiscard]] static bool modeShows(TextFieldViewMode mode, bool editing);
    [[nodiscard]] cg::Rect borderPadding(const cg::Rect& bounds) const;
    // The text, the selection's highlight and the caret, within the text's rectangle.
    void drawText(cg::Context& context, const cg::Rect& bounds);
    // What the field shows for the text's first `offset` bytes (bullets for secure entry).
    [[nodiscard]] std::string displayedPrefix(std::size_t offset) const;

    TextFieldDelegate* m_delegate { nullptr };
    TextEditing m_editor;
    std::string m_placeholder;
    std::optional<cg::Color> m_placeholderColor;
    cg::Font m_font { cg::Font::systemFontOfSize(12) };
    cg::Color m_textColor { cg::Color::blackColor() };
    cg::TextAlignment m_alignment { cg::TextAlignment::Left };
    TextBorderStyle m_borderStyle { TextBorderStyle::None };
    std::shared_ptr<const cg::Image> m_background;
    std::shared_ptr<const cg::Image> m_disabledBackground;
    TextFieldViewMode m_clearButtonMode { TextFieldViewMode::Never };
    bool m_clearsOnBeginEditing { false };
    std::shared_ptr<View> m_leftView;
    TextFieldViewMode m_leftViewMode { TextFieldViewMode::Never };
    std::shared_ptr<View> m_rightView;
    TextFieldViewMode m_rightViewMode { TextFieldViewMode::Never };
    bool m_adjustsFontSize { false };
    double m_minimumFontSize { 0 };
    KeyboardType m_keyboardType { KeyboardType::Default };
    ReturnKeyType m_returnKeyType { ReturnKeyType::Default };
    bool m_secure { false };
    TextAutocapitalizationType m_autocapitalization { TextAutocapitalizationType::Sentences };
    TextAutocorrectionType m_autocorrection { TextAutocorrectionType::Default };
    bool m_enablesReturnKeyAutomatically { false };
    std::shared_ptr<View> m_inputView;
    std::shared_ptr<View> m_inputAccessoryView;
};

} // namespace ui
