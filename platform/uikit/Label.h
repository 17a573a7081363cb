#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <graphics/Color.h>
#include <graphics/Font.h>
#include <graphics/StringDrawing.h>
#include <uikit/View.h>

namespace ui {

// A view that draws a read-only text, in the manner of the platform's label: one or more lines
// in a font and colour, aligned left, centred or right, broken and truncated by the line break
// mode, shrunk toward a minimum size to fit one line when asked, with an optional shadow. The
// text block is centred vertically in the bounds. Defaults as the platform's: system font 17,
// black text, white opaque background, one line, tail truncation, no user interaction.
class Label : public View {
public:
    [[nodiscard]] static std::shared_ptr<Label> create(const cg::Rect& frame = {});

    [[nodiscard]] const std::string& text() const { return m_text; }
    void setText(std::string text);
    [[nodiscard]] const cg::Font& font() const { return m_font; }
    void setFont(const cg::Font& font);
    [[nodiscard]] const cg::Color& textColor() const { return m_textColor; }
    void setTextColor(const cg::Color& color);
    // Used while highlighted; none: the text colour.
    [[nodiscard]] const std::optional<cg::Color>& highlightedTextColor() const { return m_highlightedTextColor; }
    void setHighlightedTextColor(std::optional<cg::Color> color);
    [[nodiscard]] bool isHighlighted() const { return m_highlighted; }
    void setHighlighted(bool highlighted);
    [[nodiscard]] bool isEnabled() const { return m_enabled; }
    // A disabled label draws its text greyed (at half alpha).
    void setEnabled(bool enabled);
    [[nodiscard]] cg::TextAlignment textAlignment() const { return m_alignment; }
    void setTextAlignment(cg::TextAlignment alignment);
    // 0: as many lines as the height takes.
    [[nodiscard]] int numberOfLines() const { return m_numberOfLines; }
    void setNumberOfLines(int lines);
    [[nodiscard]] cg::LineBreakMode lineBreakMode() const { return m_lineBreakMode; }
    void setLineBreakMode(cg::LineBreakMode mode);
    // One-line labels only: the font shrinks (in whole points, not below minimumFontSize, or 4
    // points when that is 0) until the text fits the width.
    [[nodiscard]] bool adjustsFontSizeToFitWidth() const { return m_adjustsFontSize; }
    void setAdjustsFontSizeToFitWidth(bool adjusts);
    [[nodiscard]] double minimumFontSize() const { return m_minimumFontSize; }
    void setMinimumFontSize(double size);
    // No shadow colour: no shadow. The offset is in points, height down the screen.
    [[nodiscard]] const std::optional<cg::Color>& shadowColor() const { return m_shadowColor; }
    void setShadowColor(std::optional<cg::Color> color);
    [[nodiscard]] cg::Size shadowOffset() const { return m_shadowOffset; }
    void setShadowOffset(cg::Size offset);

    // Where the text is drawn within `bounds` for `lines` lines (0: unlimited), as the
    // platform's textRectForBounds: the size the text needs, at the top left of the bounds.
    [[nodiscard]] virtual cg::Rect textRectForBounds(const cg::Rect& bounds, int lines) const;
    // Draws the text in the rectangle (vertically centred). Subclasses may inset it.
    virtual void drawTextInRect(cg::Context& context, const cg::Rect& rect);

    [[nodiscard]] cg::Size sizeThatFits(cg::Size size) const override;
    void drawRect(cg::Context& context, const cg::Rect& rect) override;
    [[nodiscard]] std::string className() const override { return "Label"; }
    [[nodiscard]] std::string describeExtra() const override;

    explicit Label(const cg::Rect& frame = {});

private:
    friend class Button;
    // Text or font changed the size the label needs: the button that lays the label out hears.
    void contentSizeDidChange();
    // The font the text is drawn in within `width` (shrunk when adjusting to fit).
    [[nodiscard]] cg::Font fittedFont(double width) const;
    [[nodiscard]] cg::Size textSize(const cg::Font& font, cg::Size limit, int lines) const;

    // Set by a Button for its title label; never outlives the button, which owns the label.
    std::function<void()> m_contentSizeObserver;
    std::string m_text;
    cg::Font m_font { cg::Font::systemFontOfSize(17) };
    cg::Color m_textColor { cg::Color::blackColor() };
    std::optional<cg::Color> m_highlightedTextColor;
    std::optional<cg::Color> m_shadowColor;
    cg::Size m_shadowOffset { 0, -1 };
    cg::TextAlignment m_alignment { cg::TextAlignment::Left };
    cg::LineBreakMode m_lineBreakMode { cg::LineBreakMode::TailTruncation };
    int m_numberOfLines { 1 };
    double m_minimumFontSize { 0 };
    bool m_adjustsFontSize { false };
    bool m_highlighted { false };
    bool m_enabled { true };
};

} // namespace ui
