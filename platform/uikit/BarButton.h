#pragma once

#include <memory>
#include <string>

#include <uikit/BarButtonItem.h>
#include <uikit/Control.h>

namespace ui {

// The button a bar makes for a BarButtonItem: draws the item's background, title, image or
// system glyph and runs its action on touch-up inside. Holds its item.
class BarButton : public Control {
public:
    [[nodiscard]] static std::shared_ptr<BarButton> create(std::shared_ptr<BarButtonItem> item, bool back);

    [[nodiscard]] const std::shared_ptr<BarButtonItem>& item() const { return m_item; }
    [[nodiscard]] bool isBackButton() const { return m_back; }
    // The tint of the bar the button sits on (the default for the item's tint).
    void setBarTint(const cg::Color& tint);
    // On a toolbar the glyph system items stand without a border, as the phone shows them.
    void setOnToolbar(bool onToolbar);
    // Refreshes the look and the size from the item.
    void update();

    [[nodiscard]] cg::Size sizeThatFits(cg::Size size) const override;
    void drawRect(cg::Context& context, const cg::Rect& rect) override;
    [[nodiscard]] std::string className() const override { return m_back ? "BackButton" : "BarButton"; }
    [[nodiscard]] std::string describeExtra() const override;

    BarButton(std::shared_ptr<BarButtonItem> item, bool back);

protected:
    void stateDidChange() override;

private:
    [[nodiscard]] BarButtonShape shape() const;
    std::shared_ptr<BarButtonItem> m_item;
    bool m_back { false };
    bool m_onToolbar { false };
    cg::Color m_barTint { cg::Color::colorWithRed(0.427, 0.518, 0.635) };
};

} // namespace ui
