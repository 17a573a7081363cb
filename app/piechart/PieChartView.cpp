/*
 * Draws the slices of one level as a ring and turns touches into hover and selection reports.
 * drawRect() writes into each item the angles it was drawn at, and both the hit test and the dark
 * overlay read them back, so a slice can be found only after it has been drawn. The current item
 * is the shared touch state: trackTouchAt() sets it and clearSelectedItem() reports and drops it.
 * Drawing, overlay and hit test use the same truncated centre, which keeps them aligned.
 */
#include <piechart/PieChartView.h>

#include <foundation/Log.h>
#include <graphics/Context.h>
#include <graphics/Font.h>
#include <graphics/Gradient.h>
#include <graphics/ImageContext.h>
#include <graphics/StringDrawing.h>
#include <uikit/Touch.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

namespace {

constexpr double kDegrees = std::numbers::pi / 180;

// The ring sector between the radii and the angles (degrees), for an even-odd fill.
void addSector(cg::Context& context, cg::Point c, double outer, double inner, double start, double end)
{
    // Two wedges from the centre, one per radius. The inner one is covered twice, so the even-odd
    // rule leaves it empty; a winding fill would paint the slice right down to the centre.
    context.moveToPoint(c.x, c.y);
    context.addArc(c.x, c.y, outer, start * kDegrees, end * kDegrees, 0);
    context.closePath();
    context.moveToPoint(c.x, c.y);
    context.addArc(c.x, c.y, inner, start * kDegrees, end * kDegrees, 0);
    context.closePath();
}

void addCircle(cg::Context& context, cg::Point c, double radius)
{
    context.addEllipseInRect({ c.x - radius, c.y - radius, 2 * radius, 2 * radius });
}

cg::Point onRay(cg::Point c, double distance, double degrees)
{
    // As y grows downwards, -90 points up: from (100, 100) at distance 50 it gives (100, 50).
    return { c.x + distance * std::cos(degrees * kDegrees), c.y + distance * std::sin(degrees * kDegrees) };
}

cg::Point firstLocation(const ui::TouchSet& touches, const ui::View& view)
{
    // Only the first touch counts. An empty set gives the view's corner, which in a 200 by 200
    // view is 141 points from the centre and so off the ring.
    return touches.empty() ? cg::Point {} : touches.front()->locationInView(&view);
}

} // namespace

std::shared_ptr<PieChartView> PieChartView::create(const cg::Rect& frame)
{
    auto view = std::make_shared<PieChartView>(frame);
    view->addSubview(view->m_selectedSegmentView);
    return view;
}

PieChartView::PieChartView(const cg::Rect& frame)
    : ui::View(frame)
{
    setBackgroundColor(cg::Color::clearColor());
    setUserInteractionEnabled(true);
    // A 200 by 200 frame gives a radius of 70 and a hole of 28. The 30 points left around the ring
    // are for the percentage labels, centred 84 points out.
    m_radius = 0.7 * std::min(frame.size.width, frame.size.height) / 2;
    m_innerRadius = 0.4 * m_radius;
    m_centerPoint = { frame.size.width / 2, frame.size.height / 2 };
    m_selectedSegmentView = ui::ImageView::create(bounds());
    // The overlay covers the whole view, so it must not take the touches meant for the ring.
    m_selectedSegmentView->setUserInteractionEnabled(false);
}

void PieChartView::setPieItems(std::vector<std::shared_ptr<PieChartItem>> items)
{
    m_pieItems = std::move(items);
    // New items get their angles in the redraw requested here; until then they cannot be hit.
    setNeedsDisplay();
}

void PieChartView::clearPieItems()
{
    m_pieItems.clear();
    setNeedsDisplay();
}

void PieChartView::setGradientFillStart(float start, float end)
{
    // Only stored: unlike the shadow colour, a new span requests no redraw and shows at the next
    // one.
    m_gradientStart = start;
    m_gradientEnd = end;
}

void PieChartView::setShadowColor(PieChartItemColor color)
{
    m_shadowColor = color;
    setNeedsDisplay();
}

cg::Point PieChartView::truncatedCenter() const { return { std::trunc(m_centerPoint.x), std::trunc(m_centerPoint.y) }; }

void PieChartView::drawRect(cg::Context& context, const cg::Rect&)
{
    const cg::Point c = truncatedCenter();
    const double R = m_radius;
    const double r = m_innerRadius;

    // The ring behind, 3 points wider on each side, with a soft shadow.
    context.saveGState();
    context.setFillColor(cg::Color::blackColor());
    context.setShadowWithColor({ 0, 0 }, 5,
        cg::Color::colorWithRed(m_shadowColor.red, m_shadowColor.green, m_shadowColor.blue, m_shadowColor.alpha));
    context.beginPath();
    addCircle(context, c, R + 3);
    addCircle(context, c, r - 3);
    context.eoFillPath();
    // Drops the shadow again; otherwise the outlines and every slice below would cast it too.
    context.restoreGState();

    context.saveGState();
    context.setStrokeColor(cg::Color::colorWithWhite(0, 0.6));
    context.setLineWidth(1);
    context.beginPath();
    // The strokes are centred on the two radii, so the slices drawn later cover the half that lies
    // inside the ring.
    addCircle(context, c, R);
    context.strokePath();
    context.beginPath();
    addCircle(context, c, r);
    context.strokePath();
    context.restoreGState();

    float start = 0;
    const auto font = cg::Font::fontWithName("Arial", 9);
    for (const auto& item : m_pieItems) {
        const auto sweep = static_cast<float>(static_cast<double>(item->part) * 360.0);
        // A zero, negative or not-a-number share takes no room, and its item's angles are left as
        // they were.
        if (sweep > 0) {
            const float end = start + sweep;
            // A tiny sweep can vanish in single precision: near 300 degrees a step of 0.00001
            // leaves the sum unchanged.
            if (end != start) {
                // The running angle counts from 12 o'clock, the stored one from 3 o'clock. Shares
                // of 0.25 and 0.75 run 0 to 90 and 90 to 360, and are stored as -90 to 0 and 0 to
                // 270.
                item->startAngle = start - 90;
                item->endAngle = end - 90;
                context.setFillColor(cg::Color::colorWithRed(item->color.red, item->color.green, item->color.blue, item->color.alpha));
                context.beginPath();
                addSector(context, c, R, r, item->startAngle, item->endAngle);
                context.eoFillPath();
                // 9 degrees is a share of 2.5%; narrower slices get neither text nor tick.
                if (m_showLegend && end - start >= 9) {
                    const double mid = (start + end) / 2.0 - 90;
                    char text[16];
                    std::snprintf(text, sizeof text, "%.0f%%", static_cast<double>(item->part) * 100);
                    const auto size = cg::sizeWithFont(text, font);
                    const auto at = onRay(c, 1.2 * R, mid);
                    context.saveGState();
                    context.setFillColor(cg::Color::whiteColor());
                    context.setShadowWithColor({ 1, 0 }, 2, cg::Color::blackColor());
                    // The text is placed by its corner, so half its size is taken off to centre it
                    // on the ray.
                    cg::drawAtPoint(context, text, { at.x - size.width / 2, at.y - size.height / 2 }, font);
                    context.restoreGState();
                    context.saveGState();
                    context.setStrokeColor(cg::Color::darkGrayColor());
                    context.setLineWidth(1);
                    // The tick bridges rim and label: with a radius of 70 it runs from 70.7 to 77
                    // points, short of the label's centre at 84.
                    const auto from = onRay(c, 1.01 * R, mid);
                    const auto to = onRay(c, 1.1 * R, mid);
                    context.beginPath();
                    context.moveToPoint(from.x, from.y);
                    context.addLineToPoint(to.x, to.y);
                    context.strokePath();
                    context.restoreGState();
                }
            }
            start = end;
        }
    }
    // Shares adding up to less than 1 leave a gap where the dark ring shows. Rounding alone can
    // also end just below 360 and log.
    if (start < 360)
        ns::logDebug("Enddeg: %.2f", static_cast<double>(start));

    if (m_showShade) {
        // The shade kept to the ring by a clip: black at 0.8 at the top fading to 0.1.
        const auto size = bounds().size;
        // The span is given from the bottom up and flipped here: the defaults 0.1 and 1.0 become
        // stops at 0 and about 0.9 of the height. If the flipped stops come out in descending
        // order, colours and stops are swapped together, which keeps the look and the ascending
        // order.
        const double top = 1 - m_gradientEnd;
        const double bottom = 1 - m_gradientStart;
        auto gradient = top <= bottom
            ? cg::Gradient::create({ cg::Color::colorWithWhite(0, 0.8), cg::Color::colorWithWhite(0, 0.1) }, { top, bottom })
            : cg::Gradient::create({ cg::Color::colorWithWhite(0, 0.1), cg::Color::colorWithWhite(0, 0.8) }, { bottom, top });
        context.saveGState();
        context.beginPath();
        addCircle(context, c, R);
        addCircle(context, c, r);
        context.eoClip();
        context.drawLinearGradient(*gradient, { size.width / 2, 0 }, { size.width / 2, size.height }, cg::GradientDrawingOptions::None);
        context.restoreGState();
    }
}

std::shared_ptr<cg::Image> PieChartView::createSegmentSelection(const PieChartItem& item) const
{
    // The image is as large as the view, so the sector uses the view's own coordinates and lands
    // exactly on the slice.
    auto image = cg::ImageContext::begin(bounds().size, false, 1);
    auto& context = image->context();
    context.setFillColor(cg::Color::colorWithWhite(0, 0.4));
    context.beginPath();
    addSector(context, truncatedCenter(), m_radius, m_innerRadius, item.startAngle, item.endAngle);
    context.eoFillPath();
    // The picture has to be taken before the image context is ended.
    auto result = image->image();
    image->end();
    return result;
}

float PieChartView::angle(cg::Point center, cg::Point point)
{
    const double dx = std::trunc(point.x - center.x);
    const double dy = std::trunc(point.y - center.y);
    const double d = std::sqrt(dx * dx + dy * dy);
    // A point at the same distance straight above the centre. The line from it to the touch turns
    // by half the angle at the centre, hence the doubling: for centre (100, 100) and touch (150,
    // 100) it starts at (100, 50), runs at 45 degrees and gives 90.
    const cg::Point top { center.x, center.y - d };
    return static_cast<float>(2 * std::atan2(point.y - top.y, point.x - top.x) * 180 / std::numbers::pi);
}

bool PieChartView::isWithinRadius(float minimum, float maximum, cg::Point point, cg::Point center)
{
    const double dx = std::trunc(point.x - center.x);
    const double dy = std::trunc(point.y - center.y);
    const double d = std::sqrt(dx * dx + dy * dy);
    // Both bounds are exclusive. The offsets lose their fractions, so a point less than 1 from the
    // centre on both axes has distance 0 and fails even a minimum of 0.
    return minimum < d && d < maximum;
}

void PieChartView::trackTouchAt(cg::Point point)
{
    const cg::Point c = truncatedCenter();
    if (isWithinRadius(static_cast<float>(m_innerRadius), static_cast<float>(m_radius + 20), point, c)) {
        // Shifts the angle to the scale the items store: a touch at 3 o'clock measures 90 and
        // becomes 0.
        const float a = angle(c, point) - 90;
        for (const auto& item : m_pieItems) {
            // A touch exactly on a border or in a gap matches no slice, and the current one stays
            // hovered.
            if (item->startAngle < a && a < item->endAngle) {
                // Moves within the same slice stop here, so the overlay is rebuilt and the
                // delegate told only on a change.
                if (item != m_currentSelectedItem) {
                    m_currentSelectedItem = item;
                    m_selectedSegmentView->setImage(createSegmentSelection(*item));
                    m_selectedSegmentView->setHidden(false);
                    informDelegateOfHover();
                }
                break;
            }
        }
    } else if (m_currentSelectedItem) {
        // Must come before clearSelectedItem(), which would otherwise report the item as selected;
        // sliding off the ring only ends the hover. The corner passed below lies outside the hole,
        // so it does not count as a tap there.
        m_currentSelectedItem.reset();
        m_selectedSegmentView->setHidden(true);
        clearSelectedItem({ 0, 0 });
        informDelegateOfHover();
    }
}

void PieChartView::clearSelectedItem(cg::Point point)
{
    if (m_currentSelectedItem) {
        // The selection goes out while the item is still current; the hover report that follows
        // then carries null.
        informDelegateOfSelectedItem(m_currentSelectedItem);
        m_currentSelectedItem.reset();
        informDelegateOfHover();
    }
    if (!m_isParent && isWithinRadius(0, static_cast<float>(m_innerRadius), point, truncatedCenter())) {
        informDelegateOfSelectedItem(nullptr);
    } else {
        m_selectedSegmentView->setHidden(true);
        m_currentSelectedItem.reset();
    }
}

void PieChartView::informDelegateOfSelectedItem(const std::shared_ptr<PieChartItem>& item)
{
    // A child view's item is replaced by null here, so callers can pass what they have.
    if (m_delegate)
        m_delegate->pieChartViewSelectedItem(*this, m_isParent ? item : nullptr);
}

void PieChartView::informDelegateOfHover()
{
    // Sends the current item as it stands, so the field must be updated before this is called.
    if (m_delegate)
        m_delegate->pieChartViewHoverItem(*this, m_currentSelectedItem);
}

void PieChartView::touchesBegan(const ui::TouchSet& touches, const ui::Event&) { trackTouchAt(firstLocation(touches, *this)); }

void PieChartView::touchesMoved(const ui::TouchSet& touches, const ui::Event&) { trackTouchAt(firstLocation(touches, *this)); }

void PieChartView::touchesEnded(const ui::TouchSet& touches, const ui::Event&)
{
    clearSelectedItem(firstLocation(touches, *this));
    setNeedsDisplay();
}

void PieChartView::touchesCancelled(const ui::TouchSet& touches, const ui::Event&)
{
    // A cancelled touch takes the same path as a lifted one, so a hovered slice is reported as
    // selected here too.
    clearSelectedItem(firstLocation(touches, *this));
    setNeedsDisplay();
}
