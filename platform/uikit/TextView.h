#pragma once

#include <memory>
#include <string>
#include <vector>

#include <graphics/Color.h>
#include <graphics/Font.h>
#include <graphics/StringDrawing.h>
#include <uikit/ScrollView.h>
#include <uikit/TextEditing.h>
#include <uikit/TextField.h>
#include <uikit/TextInput.h>
#include <uikit/TextViewDelegate.h>

namespace ui {

// Multi-line text in a scroll view, in the manner of the platform's text view: the text wraps
// at words within the width (inset 8 points on every side) and the content size follows it.
// When editable, a tap makes it first responder (keyboard or input view), typed text and Return
// (a new line) go through the delegate's should-change check, then change the text, call
// textViewDidChange and post "UITextViewTextDidChangeNotification"; setting `text` from code
// does neither. While editing a blinking caret stands where typing goes, kept in sight, and a
// selection is drawn on a highlight; the keys move and select as TextEditing says, Up and Down
// by the lines as wrapped, Home and End to a line's ends; copy, cut and paste go through the
// Pasteboard. The text wraps at spaces (a word wider than a line where it must).
//
// Notifications (sender: the view): "UITextViewTextDidBeginEditingNotification",
// "UITextViewTextDidChangeNotification", "UITextViewTextDidEndEditingNotification".
// The delegate is not owned (see ScrollView). Defaults as the platform's: system font 12,
// black text, white background, editable.
class TextView : public ScrollView, public TextInput, private TextEditingClient {
public:
    static constexpr const char* kTextDidBeginEditingNotification = "UITextViewTextDidBeginEditingNotification";
    static constexpr const char* kTextDidChangeNotification = "UITextViewTextDidChangeNotification";
    static constexpr const char* kTextDidEndEditingNotification = "UITextViewTextDidEndEditingNotification";
    static constexpr double kTextInset = 8;

    [[nodiscard]] static std::shared_ptr<TextView> create(const cg::Rect& frame = {});
    ~TextView() override;

    // Non-owning: whoever sets the delegate clears it (with nullptr) before it goes away, or
    // outlives the text view.
    // Sets the scroll view's delegate too.
    void setDelegate(TextViewDelegate* delegate);
    [[nodiscard]] TextViewDelegate* textViewDelegate() const { return m_textDelegate; }

    [[nodiscard]] const std::string& text() const { return m_editor.text(); }
    void setText(std::string text);
    [[nodiscard]] const cg::Font& font() const { return m_font; }
    void setFont(const cg::Font& font);
    [[nodiscard]] const cg::Color& textColor() const { return m_textColor; }
    void setTextColor(const cg::Color& color);
    [[nodiscard]] cg::TextAlignment textAlignment() const { return m_alignment; }
    void setTextAlignment(cg::TextAlignment alignment);
    [[nodiscard]] bool isEditable() const { return m_editable; }
    void setEditable(bool editable);

    [[nodiscard]] KeyboardType keyboardType() const override { return m_keyboardType; }
    void setKeyboardType(KeyboardType type) { m_keyboardType = type; }
    [[nodiscard]] ReturnKeyType returnKeyType() const override { return m_returnKeyType; }
    void setReturnKeyType(ReturnKeyType type) { m_returnKeyType = type; }

    [[nodiscard]] bool isEditing() const { return m_editor.isEditing(); }
    [[nodiscard]] bool isCaretVisible() const { return m_editor.isCaretVisible(); }

    void insertText(std::string_view text) override;
    void deleteBackward() override;
    void deleteForward() override;
    void selectAll() override;
    void copy() override;
    void cut() override;
    void paste() override;
    bool editingKeyPressed(Key key) override;
    [[nodiscard]] bool hasSelection() const { return m_editor.hasSelection(); }
    // The caret and the selection's other end, bytes into the text.
    [[nodiscard]] std::size_t caretOffset() const { return m_editor.model().caret(); }
    [[nodiscard]] std::size_t selectionAnchor() const { return m_editor.model().anchor(); }
    [[nodiscard]] bool hasText() const override { return !text().empty(); }

    [[nodiscard]] bool canBecomeFirstResponder() const override { return m_editable; }
    [[nodiscard]] bool canResignFirstResponder() const override;
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;

    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void willMoveToWindow(Window* newWindow) override;
    void layoutSubviews() override;
    void drawRect(cg::Context& context, const cg::Rect& rect) override;
    [[nodiscard]] std::string className() const override { return "TextView"; }
    [[nodiscard]] std::string describeExtra() const override { return "\"" + text() + "\""; }

    explicit TextView(const cg::Rect& frame = {});

protected:
    void contentOffsetDidChange() override { setNeedsDisplay(); }

private:
    // TextEditingClient: the delegate's answers and calls.
    bool textEditingMay(TextEditingStep step, TextRange range, const std::string& replacement) override;
    void textEditingDid(TextEditingStep step) override;

    void textEditingCaretMoved() override { scrollToCaret(); }

    // A line as the text wraps: the bytes [start, end) of the text, its spaces kept at its end
    // and a line break left out.
    struct Line {
        std::size_t start { 0 };
        std::size_t end { 0 };
    };
    [[nodiscard]] static std::vector<Line> wrapLines(const std::string& text, const cg::Font& font, double width);
    [[nodiscard]] double textWidth() const;
    void updateContentSize();
    [[nodiscard]] std::size_t lineOfOffset(std::size_t offset) const;
    [[nodiscard]] double xOfOffset(std::size_t offset) const;
    [[nodiscard]] double xOfOffsetInLine(const Line& line, std::size_t offset) const;
    // The offset on a line nearest to `x` points from its start.
    [[nodiscard]] std::size_t offsetAt(std::size_t lineIndex, double x) const;
    [[nodiscard]] TextEditing::Lines lineMotion() const;
    void scrollToCaret();

    TextViewDelegate* m_textDelegate { nullptr };
    TextEditing m_editor;
    cg::Font m_font { cg::Font::systemFontOfSize(12) };
    cg::Color m_textColor { cg::Color::blackColor() };
    cg::TextAlignment m_alignment { cg::TextAlignment::Left };
    bool m_editable { true };
    KeyboardType m_keyboardType { KeyboardType::Default };
    ReturnKeyType m_returnKeyType { ReturnKeyType::Default };
    double m_laidOutWidth { -1 };
    std::vector<Line> m_lines { Line {} };
};

} // namespace ui
