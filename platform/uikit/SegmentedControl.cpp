/*
 * Keeps a row of segments, lays them out across the control's bounds, turns touches and key
 * presses into a selection, and paints the result. The segment vector and the selected and pressed
 * indexes are the shared state: edits and input change them and ask for a redraw, and drawRect
 * reads them back through shows and rectForSegmentAtIndex. Rectangles are worked out afresh from
 * the bounds on each query, so hit testing and painting agree. Looks are looked up in the
 * control's own settings first, then in the appearance shared by the whole process, then in
 * built-in defaults.
 */
#include <uikit/SegmentedControl.h>

#include <algorithm>
#include <cmath>

#include <graphics/Context.h>
#include <graphics/Gradient.h>
#include <graphics/Image.h>
#include <graphics/StringDrawing.h>
#include <uikit/Application.h>
#include <uikit/Touch.h>

namespace ui {

namespace {

// Added on both sides of the content when an automatic segment is measured.
constexpr double kPadding = 10;
// A floor used for measuring in sizeThatFits only; segmentWidths may hand out less when the frame
// is narrow.
constexpr double kMinimumSegment = 30;
// Shared by the clip and the outline in drawRect, so that the fills end on the stroked curve.
constexpr double kRadius = 5;

// One instance for the process, built on the first call.
SegmentedControl::Appearance& appearanceStorage()
{
    static SegmentedControl::Appearance s_appearance;
    return s_appearance;
}

// Used both when the style changes and when the control is measured, so the two agree. Plain and
// bordered share 44, which is also the constructor's height.
double heightForStyle(SegmentedControlStyle style)
{
    switch (style) {
    case SegmentedControlStyle::Bar:
        return 30;
    case SegmentedControlStyle::Bezeled:
        return 40;
    case SegmentedControlStyle::Plain:
    case SegmentedControlStyle::Bordered:
        break;
    }
    return 44;
}

// Paints a vertical gradient over one segment. The clip is undone at the end, since clips only
// ever narrow and the next segment would otherwise get nothing.
void fill(cg::Context& context, const cg::Rect& rect, const std::vector<cg::Color>& colors)
{
    context.saveGState();
    context.clipToRect(rect);
    // With four colours the two middle stops both sit at 0.5, which makes a hard edge at half
    // height: a glossy upper half over a flatter lower one.
    auto gradient = cg::Gradient::create(colors, colors.size() == 4 ? std::vector<double> { 0, 0.5, 0.5, 1 } : std::vector<double> {});
    context.drawLinearGradient(*gradient, rect.origin, { rect.origin.x, rect.origin.y + rect.size.height },
        cg::GradientDrawingOptions::None);
    context.restoreGState();
}

} // namespace

// Writing through this reference marks no control for redraw; an existing control picks the change
// up when it next draws.
SegmentedControl::Appearance& SegmentedControl::appearance() { return appearanceStorage(); }
// Assigns into the same object, so references handed out by appearance() stay valid.
void SegmentedControl::resetAppearance() { appearanceStorage() = {}; }

std::shared_ptr<SegmentedControl> SegmentedControl::create(std::vector<Content> items)
{
    auto control = std::make_shared<SegmentedControl>();
    for (auto& item : items) {
        Segment segment;
        if (auto* title = std::get_if<std::string>(&item))
            segment.title = std::move(*title);
        else
            segment.image = std::get<std::shared_ptr<const cg::Image>>(item);
        control->m_segments.push_back(std::move(segment));
    }
    // Comes after the loop because the fitting size is the sum over the finished segments. Nothing
    // is selected at this point.
    control->sizeToFit();
    return control;
}

SegmentedControl::SegmentedControl()
    : Control({ 0, 0, 0, 44 })
{
    // Lets what lies behind show through outside the rounded corners.
    setBackgroundColor(cg::Color::clearColor());
}

// The frame is left alone, so automatic segments then share the same width among more of them.
void SegmentedControl::insertSegment(Segment segment, int index)
{
    // An index past the end appends and a negative one goes to the front: with three segments, 9
    // becomes 3 and -2 becomes 0.
    index = std::clamp(index, 0, numberOfSegments());
    m_segments.insert(m_segments.begin() + index, std::move(segment));
    // Keeps the selection on the same segment: with 1 selected, inserting at 1 moves it to 2. No
    // selection is -1, below any clamped index, so it stays none.
    if (m_selectedIndex >= index)
        ++m_selectedIndex;
    setNeedsDisplay();
}

void SegmentedControl::insertSegmentWithTitle(std::string title, int index, bool)
{
    Segment segment;
    segment.title = std::move(title);
    insertSegment(std::move(segment), index);
}

void SegmentedControl::insertSegmentWithImage(std::shared_ptr<const cg::Image> image, int index, bool)
{
    Segment segment;
    segment.image = std::move(image);
    insertSegment(std::move(segment), index);
}

// Sends no action even when the chosen segment goes. Removing segment 0 while 2 is selected leaves
// 1 selected, which is the same segment as before.
void SegmentedControl::removeSegmentAtIndex(int index, bool)
{
    if (index < 0 || index >= numberOfSegments())
        return;
    m_segments.erase(m_segments.begin() + index);
    if (m_selectedIndex == index)
        m_selectedIndex = kNoSegment;
    else if (m_selectedIndex > index)
        --m_selectedIndex;
    setNeedsDisplay();
}

void SegmentedControl::removeAllSegments()
{
    m_segments.clear();
    m_selectedIndex = kNoSegment;
    setNeedsDisplay();
}

void SegmentedControl::setTitle(std::string title, int index)
{
    if (index < 0 || index >= numberOfSegments())
        return;
    m_segments[static_cast<std::size_t>(index)].title = std::move(title);
    // A segment shows a title or an image, not both. The image wins in measuring and drawing, so a
    // leftover one would hide the new title.
    m_segments[static_cast<std::size_t>(index)].image.reset();
    setNeedsDisplay();
}

std::string SegmentedControl::titleForSegmentAtIndex(int index) const
{
    if (index < 0 || index >= numberOfSegments())
        return {};
    return m_segments[static_cast<std::size_t>(index)].title;
}

void SegmentedControl::setImage(std::shared_ptr<const cg::Image> image, int index)
{
    if (index < 0 || index >= numberOfSegments())
        return;
    m_segments[static_cast<std::size_t>(index)].image = std::move(image);
    // The title goes even when the image is null, which leaves the segment blank.
    m_segments[static_cast<std::size_t>(index)].title.clear();
    setNeedsDisplay();
}

std::shared_ptr<const cg::Image> SegmentedControl::imageForSegmentAtIndex(int index) const
{
    if (index < 0 || index >= numberOfSegments())
        return nullptr;
    return m_segments[static_cast<std::size_t>(index)].image;
}

void SegmentedControl::setWidth(double width, int index)
{
    if (index < 0 || index >= numberOfSegments())
        return;
    // Negative widths become 0, the mark of an automatic width.
    m_segments[static_cast<std::size_t>(index)].width = std::max(0.0, width);
    setNeedsDisplay();
}

double SegmentedControl::widthForSegmentAtIndex(int index) const
{
    if (index < 0 || index >= numberOfSegments())
        return 0;
    // The width as set, 0 for automatic; the width actually laid out comes from
    // rectForSegmentAtIndex.
    return m_segments[static_cast<std::size_t>(index)].width;
}

// Does not touch the selection: a disabled segment can stay chosen, or be chosen by code, but
// refuses fingers and keys.
void SegmentedControl::setEnabledForSegmentAtIndex(bool enabled, int index)
{
    if (index < 0 || index >= numberOfSegments())
        return;
    m_segments[static_cast<std::size_t>(index)].enabled = enabled;
    setNeedsDisplay();
}

bool SegmentedControl::isEnabledForSegmentAtIndex(int index) const
{
    if (index < 0 || index >= numberOfSegments())
        return false;
    return m_segments[static_cast<std::size_t>(index)].enabled;
}

void SegmentedControl::setSelectedSegmentIndex(int index)
{
    // Any invalid index clears the selection instead of being ignored: with three segments, both 3
    // and -7 become -1.
    if (index < kNoSegment || index >= numberOfSegments())
        index = kNoSegment;
    if (index == m_selectedIndex)
        return;
    m_selectedIndex = index;
    setNeedsDisplay();
}

void SegmentedControl::setMomentary(bool momentary)
{
    // Only switches which index shows() looks at; the selected index is kept.
    m_momentary = momentary;
    setNeedsDisplay();
}

void SegmentedControl::setSegmentedControlStyle(SegmentedControlStyle style)
{
    // Leaving early here also preserves a height the caller has set by hand, which a real change
    // of style overwrites.
    if (style == m_style)
        return;
    m_style = style;
    cg::Rect frame = this->frame();
    frame.size.height = heightForStyle(style);
    setFrame(frame);
    setNeedsDisplay();
}

void SegmentedControl::setTintColor(std::optional<cg::Color> color)
{
    m_tintColor = std::move(color);
    setNeedsDisplay();
}

void SegmentedControl::setBackgroundImage(std::shared_ptr<const cg::Image> image, ControlState state, BarMetrics metrics)
{
    // Images for other bar metrics are dropped, not stored.
    if (metrics != BarMetrics::Default)
        return;
    m_backgroundImages[state] = std::move(image);
    setNeedsDisplay();
}

void SegmentedControl::setDividerImage(std::shared_ptr<const cg::Image> image, ControlState left, ControlState right, BarMetrics metrics)
{
    if (metrics != BarMetrics::Default)
        return;
    m_dividerImages[{ left, right }] = std::move(image);
    setNeedsDisplay();
}

void SegmentedControl::setTitleTextAttributes(TextAttributes attributes, ControlState state)
{
    m_titleTextAttributes[state] = std::move(attributes);
    setNeedsDisplay();
}

// Tries the state, then normal, in the control's own map before turning to the appearance, so a
// control's normal image beats a selected image from the appearance. A null stored for the state
// does not fall back to normal in the same map; the search moves on to the next map.
std::shared_ptr<const cg::Image> SegmentedControl::backgroundImage(ControlState state) const
{
    using Images = std::map<ControlState, std::shared_ptr<const cg::Image>>;
    // The casts give both pointers one type, which the braced list needs: the member is const here
    // and the appearance is not.
    for (const Images* map :
        { static_cast<const Images*>(&m_backgroundImages), static_cast<const Images*>(&appearanceStorage().backgroundImages) }) {
        auto it = map->find(state);
        if (it == map->end())
            it = map->find(ControlStateBit::Normal);
        if (it != map->end() && it->second)
            return it->second;
    }
    return nullptr;
}

std::shared_ptr<const cg::Image> SegmentedControl::dividerImage(ControlState left, ControlState right) const
{
    using Dividers = std::map<std::pair<ControlState, ControlState>, std::shared_ptr<const cg::Image>>;
    for (const Dividers* map :
        { static_cast<const Dividers*>(&m_dividerImages), static_cast<const Dividers*>(&appearanceStorage().dividerImages) }) {
        auto it = map->find({ left, right });
        // A missing pair falls back straight to normal/normal; there is no partial match on one
        // side.
        if (it == map->end())
            it = map->find({ ControlStateBit::Normal, ControlStateBit::Normal });
        if (it != map->end() && it->second)
            return it->second;
    }
    return nullptr;
}

// Returns the first set found as a whole, without merging: a selected set holding only a colour
// does not take its font from the normal one. Unlike the images, an empty set also ends the
// search.
TextAttributes SegmentedControl::textAttributes(ControlState state) const
{
    using Attributes = std::map<ControlState, TextAttributes>;
    for (const Attributes* map : { static_cast<const Attributes*>(&m_titleTextAttributes),
             static_cast<const Attributes*>(&appearanceStorage().titleTextAttributes) }) {
        auto it = map->find(state);
        if (it == map->end())
            it = map->find(ControlStateBit::Normal);
        if (it != map->end())
            return it->second;
    }
    return {};
}

cg::Color SegmentedControl::effectiveTint() const
{
    if (m_tintColor)
        return *m_tintColor;
    if (appearanceStorage().tintColor)
        return *appearanceStorage().tintColor;
    return cg::Color::colorWithRed(0.427, 0.518, 0.635);
}

// In momentary mode a segment is lit only while it is pressed. When the index consulted is -1 no
// segment matches.
bool SegmentedControl::shows(int index) const { return m_momentary ? index == m_pressedIndex : index == m_selectedIndex; }

double SegmentedControl::contentWidth(const Segment& segment) const
{
    if (segment.image)
        return segment.image->size().width;
    // Measured in the normal state's font whatever is selected, so the fitting size does not
    // change with the selection. The fallback sizes must match those in drawRect.
    cg::Font font = textAttributes(ControlStateBit::Normal)
                        .font.value_or(cg::Font::boldSystemFontOfSize(m_style == SegmentedControlStyle::Bar ? 12 : 13));
    return cg::sizeWithFont(segment.title, font).width;
}

// Fixed widths are taken first and the rest is split evenly. With a total of 300 and one segment
// fixed at 100, two automatic ones get 100 each. If the fixed widths exceed the total, the
// automatic ones get 0 and the row runs past the bounds; if none is automatic, any surplus stays
// empty at the right.
std::vector<double> SegmentedControl::segmentWidths(double total) const
{
    std::vector<double> widths(m_segments.size(), 0);
    double fixed = 0;
    int automatic = 0;
    for (std::size_t i = 0; i < m_segments.size(); ++i) {
        if (m_segments[i].width > 0) {
            widths[i] = m_segments[i].width;
            fixed += widths[i];
        } else {
            ++automatic;
        }
    }
    // The test avoids dividing by zero when every width is fixed.
    double share = automatic ? std::max(0.0, total - fixed) / automatic : 0;
    for (std::size_t i = 0; i < m_segments.size(); ++i) {
        if (m_segments[i].width <= 0)
            widths[i] = share;
    }
    return widths;
}

// The left edge is the sum of the widths before the segment. An invalid index gives an empty
// rectangle.
cg::Rect SegmentedControl::rectForSegmentAtIndex(int index) const
{
    if (index < 0 || index >= numberOfSegments())
        return {};
    cg::Rect bounds = this->bounds();
    auto widths = segmentWidths(bounds.size.width);
    double x = bounds.origin.x;
    for (int i = 0; i < index; ++i)
        x += widths[static_cast<std::size_t>(i)];
    return { x, bounds.origin.y, widths[static_cast<std::size_t>(index)], bounds.size.height };
}

// Searches from the left and takes the first hit; the empty space after a row of fixed widths
// gives no segment.
int SegmentedControl::segmentAtPoint(cg::Point point) const
{
    for (int i = 0; i < numberOfSegments(); ++i) {
        if (rectForSegmentAtIndex(i).contains(point))
            return i;
    }
    return kNoSegment;
}

// Ignores the size offered. An automatic title 41.2 wide needs 42 + 20 = 62, while one 8 wide
// would need 28 and is raised to 30. Fixed widths count as they are, even below the minimum.
cg::Size SegmentedControl::sizeThatFits(cg::Size) const
{
    double width = 0;
    for (const auto& segment : m_segments)
        width += segment.width > 0 ? segment.width : std::max(kMinimumSegment, std::ceil(contentWidth(segment)) + 2 * kPadding);
    return { width, heightForStyle(m_style) };
}

bool SegmentedControl::beginTracking(const Touch& touch, const Event* event)
{
    int index = segmentAtPoint(touch.locationInView(this));
    // Refuses the touch, leaving the selection alone, when it lands beside the row or on a
    // disabled segment.
    if (index == kNoSegment || !isEnabledForSegmentAtIndex(index))
        return false;
    // A handler may drop the last other reference to this control; this one keeps it alive until
    // the method returns.
    auto protector = sharedFromThis();
    m_pressedIndex = index;
    // Must be worked out before the selection is overwritten. Touching the chosen segment again
    // sends nothing, except in momentary mode, where each press counts.
    bool changed = index != m_selectedIndex || m_momentary;
    m_selectedIndex = index;
    setNeedsDisplay();
    if (changed)
        sendActionsForControlEvents(ControlEvent::ValueChanged, event);
    return true;
}

// The key is stored in the segment and registered once on the control, so several segments may
// share it; the leftmost of them then answers.
void SegmentedControl::setKeyEquivalentForSegmentAtIndex(Key key, int index)
{
    if (index < 0 || index >= numberOfSegments())
        return;
    m_segments[static_cast<std::size_t>(index)].key = key;
    if (!hasKeyEquivalent(key))
        addKeyEquivalent(key);
}

bool SegmentedControl::pressFromKeyboard(Key key)
{
    // A segment without a key holds an empty optional, which equals no key.
    auto segment = std::find_if(m_segments.begin(), m_segments.end(), [key](const Segment& s) { return s.key == key; });
    if (segment == m_segments.end())
        return false;
    int index = static_cast<int>(segment - m_segments.begin());
    // These conditions are checked here because a key press does not come through beginTracking.
    if (!isEnabled() || !isUserInteractionEnabled() || !segment->enabled || Application::sharedApplication().isIgnoringInteractionEvents())
        return false;
    auto protector = sharedFromThis();
    bool changed = index != m_selectedIndex || m_momentary;
    // The pressed index is left alone, so a momentary control reports the press without lighting
    // the segment.
    m_selectedIndex = index;
    setNeedsDisplay();
    if (changed)
        sendActionsForControlEvents(ControlEvent::ValueChanged);
    // The key counts as used even when its segment was already chosen and nothing was sent.
    return true;
}

void SegmentedControl::endTracking(const Touch* touch, const Event* event)
{
    // The base class runs first, while the pressed index is still set.
    Control::endTracking(touch, event);
    m_pressedIndex = kNoSegment;
    setNeedsDisplay();
}

void SegmentedControl::cancelTracking(const Event* event)
{
    Control::cancelTracking(event);
    // Only the pressed look is taken back; the selection made when the finger came down stays, as
    // its action has already been sent.
    m_pressedIndex = kNoSegment;
    setNeedsDisplay();
}

// Paints in layers, each over the last: segment backgrounds, dividers, outline, then titles and
// images. The whole control is drawn, whatever rectangle is asked for.
void SegmentedControl::drawRect(cg::Context& context, const cg::Rect&)
{
    cg::Rect bounds = this->bounds();
    bool bar = m_style == SegmentedControlStyle::Bar;
    // The normal image alone decides between image and gradient drawing; a selected image without
    // a normal one has no effect.
    bool images = backgroundImage(ControlStateBit::Normal) != nullptr;
    cg::Color tint = effectiveTint();

    if (!images) {
        context.saveGState();
        context.beginPath();
        // The half-point inset keeps the one-point outline inside the bounds. Clipping to it
        // rounds the outer corners of the square segment fills.
        context.addRoundedRect(bounds.insetBy(0.5, 0.5), kRadius);
        context.clip();
    }
    for (int i = 0; i < numberOfSegments(); ++i) {
        cg::Rect rect = rectForSegmentAtIndex(i);
        bool chosen = shows(i);
        if (images) {
            if (auto image = backgroundImage(chosen ? ControlStateBit::Selected : ControlStateBit::Normal))
                context.drawImage(*image, rect);
        } else if (bar) {
            cg::Color base = chosen ? BarDrawing::shade(tint, 0.7) : tint;
            fill(context, rect, { BarDrawing::shade(base, 1.4), BarDrawing::shade(base, 1.1), base, BarDrawing::shade(base, 0.95) });
        } else if (chosen) {
            fill(context, rect,
                { cg::Color::colorWithRed(0.55, 0.7, 0.95), cg::Color::colorWithRed(0.2, 0.45, 0.9),
                    cg::Color::colorWithRed(0.1, 0.35, 0.85), cg::Color::colorWithRed(0.15, 0.4, 0.9) });
        } else {
            fill(context, rect,
                { cg::Color::whiteColor(), cg::Color::colorWithWhite(0.97), cg::Color::colorWithWhite(0.92),
                    cg::Color::colorWithWhite(0.94) });
        }
    }
    // Drops the clip before the outline is drawn, as it would cut away the outer half of the
    // stroke.
    if (!images)
        context.restoreGState();

    // Dividers between segments, then the outline.
    for (int i = 1; i < numberOfSegments(); ++i) {
        // A divider sits on the left edge of its segment, so the loop starts at 1 and draws one
        // fewer than there are segments.
        cg::Rect rect = rectForSegmentAtIndex(i);
        ControlState left = shows(i - 1) ? ControlStateBit::Selected : ControlStateBit::Normal;
        ControlState right = shows(i) ? ControlStateBit::Selected : ControlStateBit::Normal;
        if (images) {
            if (auto divider = dividerImage(left, right)) {
                cg::Size size = divider->size();
                // Centred on the boundary: at 100, a divider 3 wide starts at 98.5.
                context.drawImage(*divider, { rect.origin.x - size.width / 2, bounds.origin.y, size.width, bounds.size.height });
            }
        } else {
            context.setFillColor(bar ? BarDrawing::shade(tint, 0.45) : cg::Color::colorWithWhite(0.55));
            // Rounded because shared widths are often fractional: a boundary at 106.67 becomes 107
            // and the line covers 106.5 to 107.5.
            context.fillRect({ std::round(rect.origin.x) - 0.5, bounds.origin.y, 1, bounds.size.height });
        }
    }
    if (!images) {
        context.setLineWidth(1);
        context.setStrokeColor(bar ? BarDrawing::shade(tint, 0.45) : cg::Color::colorWithWhite(0.55));
        context.beginPath();
        context.addRoundedRect(bounds.insetBy(0.5, 0.5), kRadius);
        context.strokePath();
    }

    for (int i = 0; i < numberOfSegments(); ++i) {
        const Segment& segment = m_segments[static_cast<std::size_t>(i)];
        cg::Rect rect = rectForSegmentAtIndex(i);
        bool chosen = shows(i);
        // Fades only the title or image; the background is drawn the same for disabled segments.
        double alpha = segment.enabled && isEnabled() ? 1 : 0.4;
        if (segment.image) {
            cg::Size size = segment.image->size();
            // Rounding puts the image on whole points to keep it sharp. It is drawn at its own
            // size, so one larger than the segment spills over.
            cg::Rect target { std::round(rect.midX() - size.width / 2), std::round(rect.midY() - size.height / 2), size.width,
                size.height };
            context.drawImage(*segment.image, target, cg::BlendMode::Normal, alpha);
        } else if (!segment.title.empty()) {
            TextAttributes attributes = textAttributes(chosen ? ControlStateBit::Selected : ControlStateBit::Normal);
            // White segments get dark grey text with a light edge one point away, but only if no
            // colour was given; a caller's colour keeps its own shadow settings.
            if (!bar && !images && !chosen && !attributes.textColor) {
                attributes.textColor = cg::Color::colorWithWhite(0.3);
                attributes.textShadowColor = cg::Color::colorWithWhite(1, 0.8);
                attributes.textShadowOffset = cg::Size { 0, 1 };
            }
            BarDrawing::drawCenteredText(context, segment.title, rect.insetBy(4, 0), attributes,
                cg::Font::boldSystemFontOfSize(bar ? 12 : 13), alpha);
        }
    }
}

// Gives text such as "One | *Two | Three (disabled)", the asterisk marking the selected index even
// in momentary mode.
std::string SegmentedControl::describeExtra() const
{
    std::string text;
    for (int i = 0; i < numberOfSegments(); ++i) {
        const Segment& segment = m_segments[static_cast<std::size_t>(i)];
        text += i ? " | " : "";
        text += i == m_selectedIndex ? "*" : "";
        text += segment.image ? std::string("<image>") : segment.title;
        text += segment.enabled ? "" : " (disabled)";
    }
    return text;
}

} // namespace ui
