#pragma once

#include <memory>
#include <optional>
#include <vector>

#include <graphics/Color.h>
#include <uikit/BarDrawing.h>
#include <uikit/View.h>

namespace ui {

class BarButtonItem;

// A 44-point bar of bar button items, in the manner of the platform's toolbar: items from left
// to right with 10 points between them and 6 at the ends; flexible spaces share what is left
// equally, fixed spaces take their width. Drawn as a gradient in the tint (bar style colour by
// default). Main thread only.
class Toolbar : public View {
public:
    static constexpr double kHeight = 44;

    [[nodiscard]] static std::shared_ptr<Toolbar> create(const cg::Rect& frame = { 0, 0, 320, kHeight });
    ~Toolbar() override;

    [[nodiscard]] BarStyle barStyle() const { return m_barStyle; }
    void setBarStyle(BarStyle style);
    [[nodiscard]] const std::optional<cg::Color>& tintColor() const { return m_tintColor; }
    void setTintColor(std::optional<cg::Color> color);
    [[nodiscard]] bool isTranslucent() const { return m_translucent || m_barStyle == BarStyle::BlackTranslucent; }
    void setTranslucent(bool translucent);
    [[nodiscard]] cg::Color effectiveTint() const;

    [[nodiscard]] const std::vector<std::shared_ptr<BarButtonItem>>& items() const { return m_items; }
    void setItems(std::vector<std::shared_ptr<BarButtonItem>> items, bool animated = false);

    void layoutSubviews() override;
    void drawRect(cg::Context& context, const cg::Rect& rect) override;
    [[nodiscard]] cg::Size sizeThatFits(cg::Size size) const override;
    [[nodiscard]] std::string className() const override { return "Toolbar"; }

    explicit Toolbar(const cg::Rect& frame);

private:
    BarStyle m_barStyle { BarStyle::Default };
    std::optional<cg::Color> m_tintColor;
    bool m_translucent { false };
    std::vector<std::shared_ptr<BarButtonItem>> m_items;
    std::vector<std::shared_ptr<View>> m_views;
};

} // namespace ui
