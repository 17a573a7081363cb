#pragma once

#include <graphics/Font.h>
#include <uikit/Button.h>

#include <memory>
#include <string>

// A tag-shaped toggle that draws itself: touching it flips its highlighted look. Made only by
// TagCollection. Main thread.
class TagButton : public ui::Button {
public:
    static constexpr std::size_t kMaxTitleCharacters = 15;

    [[nodiscard]] static std::shared_ptr<TagButton> create(const cg::Rect& frame = {});
    explicit TagButton(const cg::Rect& frame);

    // Shortened to 15 characters and "..."; the frame takes the title's size plus 25 x 8.
    void setTitle(const std::string& title);
    [[nodiscard]] const std::string& title() const { return m_title; }
    void setFont(const cg::Font& font) { m_font = font; }
    [[nodiscard]] const cg::Font& font() const { return m_font; }
    void setIsEnabled(bool enabled) { m_isEnabled = enabled; }
    [[nodiscard]] bool isEnabled() const { return m_isEnabled; }
    [[nodiscard]] bool isLit() const { return isHighlighted() && m_isEnabled; }

    void touchesBegan(const ui::TouchSet& touches, const ui::Event& event) override;
    void touchesEnded(const ui::TouchSet&, const ui::Event&) override { }
    void drawRect(cg::Context& context, const cg::Rect& rect) override;
    [[nodiscard]] std::string className() const override { return "TagButton"; }

private:
    std::string m_title;
    cg::Font m_font { cg::Font::boldSystemFontOfSize(11) };
    bool m_isEnabled { true };
};
