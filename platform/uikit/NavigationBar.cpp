/*
 * Keeps a stack of navigation items and shows the top one as bar buttons, a back button and a
 * title that is either a view or drawn text. A change of items, bar style or tint goes through
 * rebuild(), which drops the shown views and makes new ones; layoutSubviews() then places them and
 * works out the title's rectangle, where drawRect() draws the text. A tap on the back button asks
 * the delegate first and pops only on a yes. Stacked items and placed button items both hold
 * handlers that point back at the bar, so these must be cleared when an item leaves it.
 */
#include <uikit/NavigationBar.h>

#include <algorithm>
#include <cmath>

#include <graphics/Context.h>
#include <graphics/Image.h>
#include <graphics/StringDrawing.h>
#include <uikit/BarButton.h>
#include <uikit/BarButtonItem.h>
#include <uikit/NavigationItem.h>

namespace ui {

namespace {

constexpr double kEdgeMargin = 5;
constexpr double kTitleGap = 6;
// A back title wider than this gives way to the platform's plain "Back".
constexpr double kMaximumBackTitleWidth = 110;

NavigationBar::Appearance& appearanceStorage()
{
    // One object for all bars, made on first use. Bars read it when they rebuild, lay out or draw,
    // so changing it does not by itself refresh a bar already on screen.
    static NavigationBar::Appearance s_appearance;
    return s_appearance;
}

cg::Font defaultTitleFont() { return cg::Font::boldSystemFontOfSize(20); }

} // namespace

// Without an override the bar pops its own item and then reports it through
// navigationBarDidPopItem().
bool NavigationBarDelegate::navigationBarShouldPopItem(NavigationBar&, NavigationItem&) { return true; }
void NavigationBarDelegate::navigationBarDidPopItem(NavigationBar&, NavigationItem&) { }

NavigationBar::Appearance& NavigationBar::appearance() { return appearanceStorage(); }
void NavigationBar::resetAppearance() { appearanceStorage() = {}; }

std::shared_ptr<NavigationBar> NavigationBar::create(const cg::Rect& frame) { return std::make_shared<NavigationBar>(frame); }

NavigationBar::NavigationBar(const cg::Rect& frame)
    : View(frame)
{
    setBackgroundColor(cg::Color::clearColor());
    setAutoresizingMask(Autoresizing::FlexibleWidth);
}

NavigationBar::~NavigationBar()
{
    // The items are shared and can outlive the bar, while their handlers hold it by raw pointer; a
    // handler left behind would call into a destroyed bar.
    for (auto& item : m_items)
        item->clearChangeHandler(this);
    for (auto& item : m_placedItems)
        item->clearChangeHandler(this);
}

void NavigationBar::setBarStyle(BarStyle style)
{
    if (style == m_barStyle)
        return;
    m_barStyle = style;
    // A redraw would not be enough: rebuild() hands the tint to each bar button as it is made, so
    // a new colour needs new buttons.
    rebuild(false);
}

void NavigationBar::setTintColor(std::optional<cg::Color> color)
{
    m_tintColor = std::move(color);
    rebuild(false);
}

void NavigationBar::setTranslucent(bool translucent)
{
    if (translucent == m_translucent)
        return;
    m_translucent = translucent;
    // Only drawRect() uses translucency, so the buttons can stay.
    setNeedsDisplay();
}

void NavigationBar::setBackgroundImage(std::shared_ptr<const cg::Image> image, BarMetrics metrics)
{
    // An image for any other metrics is dropped and leaves the present one in place.
    if (metrics != BarMetrics::Default)
        return;
    m_backgroundImage = std::move(image);
    setNeedsDisplay();
}

void NavigationBar::setTitleTextAttributes(TextAttributes attributes)
{
    m_titleTextAttributes = std::move(attributes);
    // Another font changes the title's width, so its rectangle is measured again before the
    // redraw.
    setNeedsLayout();
    setNeedsDisplay();
}

cg::Color NavigationBar::effectiveTint() const
{
    if (m_tintColor)
        return *m_tintColor;
    if (appearanceStorage().tintColor)
        return *appearanceStorage().tintColor;
    return BarDrawing::baseColor(m_barStyle);
}

void NavigationBar::watch(const std::shared_ptr<NavigationItem>& item)
{
    item->setChangeHandler(this, [this](bool animated) { rebuild(animated); });
}

void NavigationBar::unwatch(const std::shared_ptr<NavigationItem>& item) { item->clearChangeHandler(this); }

void NavigationBar::setItems(std::vector<std::shared_ptr<NavigationItem>> items, bool animated)
{
    // The old items are let go before the new ones are watched. An item in both lists then ends up
    // watched; in the other order its new handler would be cleared.
    for (auto& item : m_items)
        unwatch(item);
    m_items = std::move(items);
    for (auto& item : m_items)
        watch(item);
    rebuild(animated);
}

void NavigationBar::pushNavigationItem(std::shared_ptr<NavigationItem> item, bool animated)
{
    if (!item)
        return;
    watch(item);
    m_items.push_back(std::move(item));
    rebuild(animated);
}

std::shared_ptr<NavigationItem> NavigationBar::popNavigationItemAnimated(bool animated)
{
    if (m_items.empty())
        return nullptr;
    auto item = m_items.back();
    m_items.pop_back();
    unwatch(item);
    rebuild(animated);
    return item;
}

NavigationItem* NavigationBar::topItem() const { return m_items.empty() ? nullptr : m_items.back().get(); }

NavigationItem* NavigationBar::backItem() const { return m_items.size() < 2 ? nullptr : m_items[m_items.size() - 2].get(); }

std::string NavigationBar::backButtonTitle() const
{
    auto button = std::dynamic_pointer_cast<BarButton>(m_backButton);
    return button ? button->item()->title() : std::string {};
}

void NavigationBar::backTapped()
{
    NavigationItem* top = topItem();
    if (!top)
        return;
    // Keeps the bar alive through the delegate calls, which may release the last other reference
    // to it.
    auto protector = sharedFromThis();
    if (m_delegate && !m_delegate->navigationBarShouldPopItem(*this, *top))
        return;
    // The returned reference keeps the item alive for the call below, though the bar no longer
    // holds it.
    auto popped = popNavigationItemAnimated(true);
    if (m_delegate && popped)
        m_delegate->navigationBarDidPopItem(*this, *popped);
}

void NavigationBar::rebuild(bool animated)
{
    if (animated && window()) {
        Transition fade;
        fade.type = Transition::Type::Fade;
        fade.duration = 0.3;
        layer().addTransition(fade);
    }
    // Only a view still inside this bar is removed: a title view belongs to its navigation item
    // and may have been given another parent meanwhile.
    for (auto* view : { &m_backButton, &m_leftView, &m_rightView, &m_titleView }) {
        if (*view && (*view)->superview() == this)
            (*view)->removeFromSuperview();
        view->reset();
    }
    m_shownTitle.clear();
    // Button items that are no longer shown must not ask this bar for layout. With an empty stack
    // the work ends here and the bar stays blank.
    for (auto& item : m_placedItems)
        item->clearChangeHandler(this);
    m_placedItems.clear();
    NavigationItem* top = topItem();
    if (top) {
        cg::Color tint = effectiveTint();
        auto place = [&](const std::shared_ptr<BarButtonItem>& item, std::shared_ptr<View>& slot) {
            if (!item)
                return;
            slot = item->makeView(false);
            // Only the bar's own kind of button takes the tint; any other view keeps its look.
            if (auto button = std::dynamic_pointer_cast<BarButton>(slot))
                button->setBarTint(tint);
            if (slot) {
                // A change of a button item asks only for layout, where a bar button's size is
                // measured again; the view itself stays.
                item->setChangeHandler(this, [this] { setNeedsLayout(); });
                m_placedItems.push_back(item);
                addSubview(slot);
            }
        };
        place(top->leftBarButtonItem(), m_leftView);
        place(top->rightBarButtonItem(), m_rightView);
        NavigationItem* back = backItem();
        if (back && !top->leftBarButtonItem() && !top->hidesBackButton()) {
            // A back item wins even when its title is empty: the result is then the system's word,
            // not the title of the item below. A title exactly 110 points wide is kept, a wider
            // one is replaced.
            std::string title = back->backBarButtonItem() ? back->backBarButtonItem()->title() : back->title();
            if (title.empty() || cg::sizeWithFont(title, cg::Font::boldSystemFontOfSize(12)).width > kMaximumBackTitleWidth)
                title = BarDrawing::systemText("Back");
            auto item = BarButtonItem::create(title, BarButtonItemStyle::Bordered);
            auto button = BarButton::create(item, true);
            button->setBarTint(tint);
            button->addTarget([this] { backTapped(); }, ControlEvent::TouchUpInside);
            // The desktop's Escape goes back, unless something in front (a search's cancel
            // button, a form's "Avbryt") takes it as its own.
            button->setFallbackKeyEquivalent(Key::Escape);
            m_backButton = button;
            addSubview(button);
        }
        if (top->titleView()) {
            m_titleView = top->titleView();
            addSubview(m_titleView);
        } else {
            m_shownTitle = top->title();
        }
    }
    setNeedsLayout();
    setNeedsDisplay();
}

void NavigationBar::layoutSubviews()
{
    cg::Rect bounds = this->bounds();
    double left = bounds.origin.x + kEdgeMargin;
    double right = bounds.origin.x + bounds.size.width - kEdgeMargin;
    // Places a view at x and returns its width. A bar button is measured afresh, since its title
    // may have changed since its frame was set; other views keep their size. A view 30 points high
    // in a 44-point bar gets y = 7.
    auto centreVertically = [&](View& view, double x) {
        cg::Size size = view.frame().size;
        if (auto button = dynamic_cast<BarButton*>(&view))
            size = button->sizeThatFits({});
        view.setFrame({ x, std::round((bounds.size.height - size.height) / 2), size.width, size.height });
        return size.width;
    };
    // The back button stands in only when there is no left view. A left button 50 points wide puts
    // the title's limit at 5 + 50 + 6 = 61.
    double leftEdge = left;
    if (View* view = m_leftView ? m_leftView.get() : m_backButton.get())
        leftEdge = left + centreVertically(*view, left) + kTitleGap;
    double rightEdge = right;
    if (m_rightView) {
        // The width is needed first because the view is aligned by its right edge: in a bar 320
        // wide, one of 60 starts at 255 and the title must end by 249.
        double width = m_rightView->frame().size.width;
        if (auto button = dynamic_cast<BarButton*>(m_rightView.get()))
            width = button->sizeThatFits({}).width;
        centreVertically(*m_rightView, right - width);
        rightEdge = right - width - kTitleGap;
    }

    // The title sits in the middle of the bar when it can, else as near to it as the buttons
    // allow, and is cut to the free space when it is wider.
    cg::Size titleSize;
    if (m_titleView) {
        titleSize = m_titleView->frame().size;
    } else if (!m_shownTitle.empty()) {
        TextAttributes attributes = m_titleTextAttributes.value_or(appearanceStorage().titleTextAttributes);
        titleSize = cg::sizeWithFont(m_shownTitle, attributes.font.value_or(defaultTitleFont()));
    }
    // Zero when the buttons meet or overlap, so the title's width cannot turn negative.
    double free = std::max(0.0, rightEdge - leftEdge);
    double width = std::min(titleSize.width, free);
    double x = bounds.midX() - width / 2;
    // With limits 61 and 315 in a bar 320 wide, a title of 240 would start at 40 when centred and
    // is moved to 61. The inner max keeps the upper bound from falling below the lower one, which
    // std::clamp requires.
    x = std::clamp(x, leftEdge, std::max(leftEdge, rightEdge - width));
    double height = std::min(titleSize.height, bounds.size.height);
    m_titleRect = { std::round(x), std::round((bounds.size.height - height) / 2), width, height };
    if (m_titleView) {
        m_titleView->setFrame(m_titleRect);
        m_titleView->setClipsToBounds(titleSize.width > free);
    }
    // The title is drawn by the bar itself, so a moved rectangle shows only after a redraw.
    setNeedsDisplay();
}

void NavigationBar::drawRect(cg::Context& context, const cg::Rect&)
{
    cg::Rect bounds = this->bounds();
    // The bar's own image comes before the appearance's; with either one, tint and translucency
    // play no part in the background.
    auto image = m_backgroundImage ? m_backgroundImage : appearanceStorage().backgroundImage;
    if (image)
        context.drawImage(*image, bounds);
    else
        BarDrawing::drawBar(context, bounds, effectiveTint(), isTranslucent());
    if (!m_shownTitle.empty()) {
        TextAttributes attributes = m_titleTextAttributes.value_or(appearanceStorage().titleTextAttributes);
        if (!attributes.textShadowColor)
            attributes.textShadowColor = cg::Color::colorWithWhite(0, 0.5);
        // The negative inset gives the text 2 points more above and below than was measured.
        BarDrawing::drawCenteredText(context, m_shownTitle, m_titleRect.insetBy(0, -2), attributes, defaultTitleFont());
    }
}

// The height is fixed whatever is asked; a width of zero or less becomes 320.
cg::Size NavigationBar::sizeThatFits(cg::Size size) const { return { size.width > 0 ? size.width : 320, kHeight }; }

std::string NavigationBar::describeExtra() const
{
    // Gives, for example, "Photos" back="Albums", or an empty string when there is neither a drawn
    // title nor a back button.
    std::string text;
    if (!m_shownTitle.empty())
        text += "\"" + m_shownTitle + "\"";
    if (!m_backButton)
        return text;
    return text + (text.empty() ? "" : " ") + "back=\"" + backButtonTitle() + "\"";
}

} // namespace ui
