/*
 * Turns a list of bar button items into subviews and lays them out in one row over a tinted bar.
 * setItems adds one entry to m_views for each item, at the same index and null where the item
 * gives no view, and layoutSubviews relies on that pairing. A new style or tint rebuilds the views
 * through setItems, while a change inside an item only asks for a new layout.
 */
#include <uikit/Toolbar.h>

#include <cmath>

#include <uikit/BarButton.h>
#include <uikit/BarButtonItem.h>

namespace ui {

namespace {
constexpr double kEdge = 6;
constexpr double kGap = 10;
} // namespace

std::shared_ptr<Toolbar> Toolbar::create(const cg::Rect& frame) { return std::make_shared<Toolbar>(frame); }

Toolbar::Toolbar(const cg::Rect& frame)
    : View(frame)
{
    setBackgroundColor(cg::Color::clearColor());
}

Toolbar::~Toolbar()
{
    // The handlers capture this, and the shared items may outlive the bar.
    for (auto& item : m_items)
        item->clearChangeHandler(this);
}

void Toolbar::setBarStyle(BarStyle style)
{
    if (style == m_barStyle)
        return;
    m_barStyle = style;
    // Buttons take the tint when setItems makes them, so they are made anew. The list is passed by
    // value, so m_items is replaced from a copy.
    setItems(m_items);
}

void Toolbar::setTintColor(std::optional<cg::Color> color)
{
    m_tintColor = std::move(color);
    setItems(m_items);
}

void Toolbar::setTranslucent(bool translucent)
{
    m_translucent = translucent;
    setNeedsDisplay();
}

cg::Color Toolbar::effectiveTint() const { return m_tintColor.value_or(BarDrawing::baseColor(m_barStyle)); }

void Toolbar::setItems(std::vector<std::shared_ptr<BarButtonItem>> items, bool animated)
{
    if (animated && window()) {
        Transition fade;
        fade.duration = 0.25;
        layer().addTransition(fade);
    }
    for (auto& item : m_items)
        item->clearChangeHandler(this);
    for (auto& view : m_views) {
        // A view that has since moved to another parent is left there.
        if (view && view->superview() == this)
            view->removeFromSuperview();
    }
    m_views.clear();
    m_items = std::move(items);
    for (auto& item : m_items) {
        auto view = item->makeView(false);
        if (auto button = std::dynamic_pointer_cast<BarButton>(view)) {
            button->setBarTint(effectiveTint());
            button->setOnToolbar(true);
        }
        if (view)
            addSubview(view);
        m_views.push_back(view);
        item->setChangeHandler(this, [this] { setNeedsLayout(); });
    }
    setNeedsLayout();
    setNeedsDisplay();
}

void Toolbar::layoutSubviews()
{
    cg::Rect bounds = this->bounds();
    double used = 0;
    int flexible = 0;
    std::vector<double> widths(m_items.size(), 0);
    for (std::size_t i = 0; i < m_items.size(); ++i) {
        const auto& item = *m_items[i];
        if (item.systemItem() == BarButtonSystemItem::FlexibleSpace) {
            ++flexible;
            continue;
        }
        if (item.systemItem() == BarButtonSystemItem::FixedSpace)
            widths[i] = item.width();
        else if (auto button = std::dynamic_pointer_cast<BarButton>(m_views[i]))
            widths[i] = button->sizeThatFits({}).width;
        else if (m_views[i])
            widths[i] = m_views[i]->frame().size.width;
        used += widths[i];
    }
    double gaps = m_items.empty() ? 0 : kGap * static_cast<double>(m_items.size() - 1);
    // In a bar 320 wide, buttons of 50 and 70 around one flexible space leave it 320 - 12 - 120 -
    // 20 = 168, and the last button ends at 314. Items that are too wide give 0 and run past the
    // right end.
    double spare = std::max(0.0, bounds.size.width - 2 * kEdge - used - gaps);
    double x = bounds.origin.x + kEdge;
    for (std::size_t i = 0; i < m_items.size(); ++i) {
        // Divides only for a flexible item, so flexible is at least 1.
        double width = m_items[i]->systemItem() == BarButtonSystemItem::FlexibleSpace ? spare / flexible : widths[i];
        if (m_views[i]) {
            double height = std::min(m_views[i]->frame().size.height, bounds.size.height);
            m_views[i]->setFrame({ std::round(x), std::round(bounds.origin.y + (bounds.size.height - height) / 2), width, height });
        }
        x += width + kGap;
    }
}

void Toolbar::drawRect(cg::Context& context, const cg::Rect&) { BarDrawing::drawBar(context, bounds(), effectiveTint(), isTranslucent()); }

cg::Size Toolbar::sizeThatFits(cg::Size size) const { return { size.width > 0 ? size.width : frame().size.width, kHeight }; }

} // namespace ui
