/*
 * Draws a row of equally wide tabs and keeps track of the selected one. rectForItemAtIndex
 * supplies the tab geometry for drawing, title sizing and hit testing, so these stay in step. A
 * touch or a keyboard step ends in userSelectItem, which asks the delegate, changes the selection
 * and reports it; setSelectedItem called from code skips the delegate. Items are shared objects
 * that call back into the bar when they change, so setItems and the destructor must detach those
 * handlers. Colours and images set on the bar win over the shared Appearance.
 */
#include <uikit/TabBar.h>

#include <algorithm>
#include <cmath>

#include <graphics/Context.h>
#include <graphics/Gradient.h>
#include <graphics/Image.h>
#include <graphics/StringDrawing.h>
#include <uikit/BarDrawing.h>
#include <uikit/TabBarItem.h>
#include <uikit/Touch.h>

namespace ui {

namespace {

constexpr double kIconSide = 30;
constexpr double kItemMargin = 2;
constexpr double kTitleFontSize = 10;
constexpr double kSmallestTitleFontSize = 8;
// The title's room: the tab's width less a point at each side.
constexpr double kTitleInset = 2;

// One set of defaults for all bars, read afresh at each draw. Handing out the reference does not
// make any bar redraw.
TabBar::Appearance& appearanceStorage()
{
    static TabBar::Appearance s_appearance;
    return s_appearance;
}

// The icon of an item: the image's alpha filled with a gradient (a gloss for the selected
// tab, grey for the others).
void drawIcon(cg::Context& context, const cg::Image& image, const cg::Rect& box, bool selected,
    const std::optional<cg::Color>& selectedTint)
{
    cg::Size size = image.size();
    // Shrinks the icon to fit 30 x 30 but never enlarges it: 60 x 40 gets min(1, 0.5, 0.75) = 0.5
    // and becomes 30 x 20. The floor of 1 under each side avoids dividing by zero for an empty
    // image.
    double scale = std::min({ 1.0, kIconSide / std::max(size.width, 1.0), kIconSide / std::max(size.height, 1.0) });
    size = { size.width * scale, size.height * scale };
    cg::Rect target { std::round(box.midX() - size.width / 2), std::round(box.midY() - size.height / 2), size.width, size.height };
    context.saveGState();
    context.clipToMask(target, image);
    std::vector<cg::Color> colors;
    std::vector<double> locations;
    if (!selected) {
        colors = { cg::Color::colorWithWhite(0.62), cg::Color::colorWithWhite(0.47) };
        locations = { 0, 1 };
    } else if (selectedTint) {
        colors = { BarDrawing::shade(*selectedTint, 1.5), BarDrawing::shade(*selectedTint, 1.15), *selectedTint,
            BarDrawing::shade(*selectedTint, 0.9) };
        // Two stops at 0.5 make the colour jump halfway down, which gives the gloss its sharp
        // edge.
        locations = { 0, 0.5, 0.5, 1 };
    } else {
        colors = { cg::Color::colorWithRed(0.72, 0.91, 1.0), cg::Color::colorWithRed(0.33, 0.73, 0.98),
            cg::Color::colorWithRed(0.09, 0.55, 0.93), cg::Color::colorWithRed(0.16, 0.66, 0.98) };
        locations = { 0, 0.5, 0.5, 1 };
    }
    auto gradient = cg::Gradient::create(colors, locations);
    context.drawLinearGradient(*gradient, { target.origin.x, target.origin.y }, { target.origin.x, target.origin.y + target.size.height },
        cg::GradientDrawingOptions::DrawsBeforeAndAfter);
    context.restoreGState();
}

void drawBadge(cg::Context& context, const std::string& text, cg::Point topRight)
{
    cg::Font font = cg::Font::boldSystemFontOfSize(13);
    cg::Size size = cg::sizeWithFont(text, font);
    double height = 20;
    // Short texts give a circle: one 8 points wide needs 18 and is raised to 20. A text 25 wide
    // gives a pill of 35.
    double width = std::max(height, size.width + 10);
    // The badge is centred 2 points left of the given x, so a longer text grows to both sides; its
    // top lies 2 points above the given y.
    cg::Rect oval { topRight.x - width / 2 - 2, topRight.y - 2, width, height };
    context.saveGState();
    context.setShadowWithColor({ 0, 1 }, 2, cg::Color::colorWithWhite(0, 0.6));
    context.setFillColor(cg::Color::whiteColor());
    context.beginPath();
    context.addRoundedRect(oval, height / 2);
    context.fillPath();
    // Ends the shadow before the red shape goes on top, inset by 2 so that a white ring remains.
    context.restoreGState();
    context.setFillColor(cg::Color::colorWithRed(0.86, 0.08, 0.08));
    context.beginPath();
    context.addRoundedRect(oval.insetBy(2, 2), height / 2 - 2);
    context.fillPath();
    context.setFillColor(cg::Color::whiteColor());
    cg::drawAtPoint(context, text, { oval.midX() - size.width / 2, oval.midY() - size.height / 2 }, font);
}

} // namespace

TabBar::Appearance& TabBar::appearance() { return appearanceStorage(); }
void TabBar::resetAppearance() { appearanceStorage() = {}; }

std::shared_ptr<TabBar> TabBar::create(const cg::Rect& frame) { return std::make_shared<TabBar>(frame); }

TabBar::TabBar(const cg::Rect& frame)
    : View(frame)
{
    setBackgroundColor(cg::Color::blackColor());
    setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleTopMargin);
}

// The handlers hold a bare pointer to this bar, and an item may outlive it through other owners; a
// later change would then call into a destroyed bar.
TabBar::~TabBar()
{
    for (auto& item : m_items)
        item->clearChangeHandler(this);
}

void TabBar::setItems(std::vector<std::shared_ptr<TabBarItem>> items, bool)
{
    // Detaching has to come before attaching, or an item present in both lists would lose the
    // handler it was just given.
    for (auto& item : m_items)
        item->clearChangeHandler(this);
    m_items = std::move(items);
    for (auto& item : m_items)
        item->setChangeHandler(this, [this] { setNeedsDisplay(); });
    // The old selection may no longer be alive here, so it is compared by address and not
    // dereferenced. If its item is gone the bar is left with no selection, and the delegate is not
    // told.
    if (m_selectedItem && std::none_of(m_items.begin(), m_items.end(), [this](const auto& i) { return i.get() == m_selectedItem; }))
        m_selectedItem = nullptr;
    setNeedsDisplay();
}

// Null clears the selection. Membership is not checked: for an item outside the bar, selectedIndex
// gives -1 and no tab is drawn as selected.
void TabBar::setSelectedItem(TabBarItem* item)
{
    if (item == m_selectedItem)
        return;
    m_selectedItem = item;
    setNeedsDisplay();
}

int TabBar::selectedIndex() const
{
    for (std::size_t i = 0; i < m_items.size(); ++i) {
        if (m_items[i].get() == m_selectedItem)
            return static_cast<int>(i);
    }
    return -1;
}

void TabBar::setTintColor(std::optional<cg::Color> color)
{
    m_tintColor = std::move(color);
    setNeedsDisplay();
}

void TabBar::setSelectedImageTintColor(std::optional<cg::Color> color)
{
    m_selectedImageTintColor = std::move(color);
    setNeedsDisplay();
}

void TabBar::setBackgroundImage(std::shared_ptr<const cg::Image> image)
{
    m_backgroundImage = std::move(image);
    setNeedsDisplay();
}

// The caller must keep the index in range. With 320 points and five tabs a tab is (320 - 4) / 5 =
// 63.2 wide, so index 2 starts at 2 + 126.4 = 128.4, rounded to 128, with width 63. Rounding each
// start from the exact width keeps errors from adding up along the row.
cg::Rect TabBar::rectForItemAtIndex(std::size_t index) const
{
    cg::Rect bounds = this->bounds();
    if (m_items.empty())
        return {};
    double width = (bounds.size.width - 2 * kItemMargin) / static_cast<double>(m_items.size());
    return { std::round(bounds.origin.x + kItemMargin + width * static_cast<double>(index)), bounds.origin.y + 2, std::round(width),
        bounds.size.height - 3 };
}

cg::Font TabBar::titleFontForItemAtIndex(std::size_t index) const
{
    cg::Font font = cg::Font::boldSystemFontOfSize(kTitleFontSize);
    if (index >= m_items.size() || m_items[index]->title().empty())
        return font;
    // The measuring call below is made for the size it writes here, from 10 points down to 8; its
    // return value is dropped. Titles are fitted one by one, so neighbouring tabs may end up with
    // different sizes.
    double size = kTitleFontSize;
    (void)cg::sizeWithFont(m_items[index]->title(), font, kSmallestTitleFontSize, &size, rectForItemAtIndex(index).size.width - kTitleInset,
        cg::LineBreakMode::TailTruncation);
    return size == kTitleFontSize ? font : font.fontWithSize(size);
}

void TabBar::drawItem(cg::Context& context, const TabBarItem& item, const cg::Rect& rect, const cg::Font& titleFont, bool selected) const
{
    double alpha = item.isEnabled() ? 1 : 0.4;
    if (selected) {
        if (appearanceStorage().selectionIndicatorImage) {
            context.drawImage(*appearanceStorage().selectionIndicatorImage, rect);
        } else {
            context.setFillColor(cg::Color::colorWithWhite(1, 0.12));
            context.beginPath();
            context.addRoundedRect(rect.insetBy(1, 0), 3);
            context.fillPath();
        }
    }
    // The dimming for a disabled item covers the icon and title. The selection highlight is drawn
    // before it and the badge after the restore, so both keep full strength.
    context.saveGState();
    context.setAlpha(alpha);
    cg::Rect iconBox { rect.origin.x, rect.origin.y + 2, rect.size.width, kIconSide };
    // The bar's own tint comes first, then the shared one; with neither set, drawIcon uses its
    // built-in blue.
    if (item.image())
        drawIcon(context, *item.image(), iconBox, selected,
            m_selectedImageTintColor ? m_selectedImageTintColor : appearanceStorage().selectedImageTintColor);
    if (!item.title().empty()) {
        double width = rect.size.width - kTitleInset;
        // Measured with the same width and truncation as the drawing below, so a shortened title
        // is centred by the part that shows.
        cg::Size size = cg::sizeWithFont(item.title(), titleFont, width, cg::LineBreakMode::TailTruncation);
        context.setFillColor(selected ? cg::Color::whiteColor() : cg::Color::colorWithWhite(0.6));
        cg::drawAtPoint(context, item.title(),
            { std::round(rect.midX() - size.width / 2), rect.origin.y + rect.size.height - size.height - 1 }, width, titleFont,
            cg::LineBreakMode::TailTruncation);
    }
    context.restoreGState();
    if (item.badgeValue() && !item.badgeValue()->empty())
        drawBadge(context, *item.badgeValue(), { iconBox.midX() + kIconSide / 2 + 4, rect.origin.y });
}

void TabBar::drawRect(cg::Context& context, const cg::Rect&)
{
    cg::Rect bounds = this->bounds();
    // An image, the bar's own or else the shared one, replaces the gradient and the light top
    // line. Without one the tint is looked up in the same order and falls back to a near-black
    // grey.
    auto background = m_backgroundImage ? m_backgroundImage : appearanceStorage().backgroundImage;
    if (background) {
        context.drawImage(*background, bounds);
    } else {
        cg::Color tint = m_tintColor.value_or(appearanceStorage().tintColor.value_or(cg::Color::colorWithWhite(0.1)));
        auto gradient
            = cg::Gradient::create({ BarDrawing::shade(tint, 1.25), BarDrawing::shade(tint, 1.1), tint, tint }, { 0, 0.5, 0.5, 1 });
        context.drawLinearGradient(*gradient, { 0, 0 }, { 0, bounds.size.height }, cg::GradientDrawingOptions::None);
        context.setFillColor(cg::Color::colorWithWhite(0.25));
        context.fillRect({ 0, 0, bounds.size.width, 1 });
    }
    for (std::size_t i = 0; i < m_items.size(); ++i)
        drawItem(context, *m_items[i], rectForItemAtIndex(i), titleFontForItemAtIndex(i), m_items[i].get() == m_selectedItem);
}

// Selection happens when the finger lands, not when it lifts. A disabled tab stops the search
// without selecting anything.
void TabBar::touchesBegan(const TouchSet& touches, const Event&)
{
    if (touches.empty())
        return;
    cg::Point point = touches.front()->locationInView(this);
    for (std::size_t i = 0; i < m_items.size(); ++i) {
        // Growing the rect by the margin makes the first tab reach the bar's left edge and closes
        // rounding gaps. Where neighbours then overlap, the left one wins because it is tested
        // first.
        if (!rectForItemAtIndex(i).insetBy(-kItemMargin, -2).contains(point))
            continue;
        if (m_items[i]->isEnabled())
            userSelectItem(m_items[i]);
        return;
    }
}

void TabBar::userSelectItem(const std::shared_ptr<TabBarItem>& item)
{
    // The delegate may release the bar or replace its items during a call. These two references
    // keep both alive to the end; item itself may refer to an element of m_items, which setItems
    // would destroy.
    auto protector = sharedFromThis();
    auto keep = item;
    if (m_delegate && !m_delegate->tabBarShouldSelectItem(*this, *keep))
        return;
    setSelectedItem(keep.get());
    // Sent even when the tab was already selected, since setSelectedItem returning early does not
    // stop it. A delegate can therefore react to a repeated tap.
    if (m_delegate)
        m_delegate->tabBarDidSelectItem(*this, *keep);
}

void TabBar::selectNeighbourFromKeyboard(int step)
{
    auto count = static_cast<int>(m_items.size());
    int index = selectedIndex();
    // With no selection the walk starts just outside the row, so a step of 1 lands on the first
    // tab and a step of -1 on the last.
    if (index < 0)
        index = step > 0 ? -1 : count;
    for (int tried = 0; tried < count; ++tried) {
        // The remainder of a negative number is negative in C++, so count is added and the
        // remainder taken again: from 0 with step -1 and five tabs, (-1 + 5) % 5 = 4. An empty bar
        // never gets here, as the loop runs count times at most.
        index = ((index + step) % count + count) % count;
        const auto& item = m_items[static_cast<std::size_t>(index)];
        // Back at the selected tab, so no other enabled one was found on the way; the delegate is
        // not called.
        if (item.get() == m_selectedItem)
            return;
        if (item->isEnabled()) {
            userSelectItem(item);
            return;
        }
    }
}

// The work is done in touchesBegan, so sliding or lifting the finger changes nothing.
void TabBar::touchesMoved(const TouchSet&, const Event&) { }
void TabBar::touchesEnded(const TouchSet&, const Event&) { }
void TabBar::touchesCancelled(const TouchSet&, const Event&) { }

// Gives one line such as "*Home | Mail (3)", with the star before the selected tab and the badge
// text in brackets.
std::string TabBar::describeExtra() const
{
    std::string text;
    for (std::size_t i = 0; i < m_items.size(); ++i) {
        if (i)
            text += " | ";
        if (m_items[i].get() == m_selectedItem)
            text += "*";
        text += m_items[i]->title();
        if (m_items[i]->badgeValue())
            text += " (" + *m_items[i]->badgeValue() + ")";
    }
    return text;
}

} // namespace ui
