/*
 * Draws the whole pie in one pass: the shadowed disc, the slices, then the labels with their
 * arrows. The slice loop writes the start and end degrees into each component, and the label code
 * reads them to choose the order, the column and the arrow's target, so the slices have to come
 * first. Angles stay in degrees clockwise from the top and are shifted by 90 only where they are
 * handed to trigonometry or arcs.
 */
#include <piechart/PCPieChart.h>

#include <graphics/Context.h>
#include <graphics/StringDrawing.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <utility>

namespace {

constexpr double kMargin = 15;
constexpr double kDegrees = std::numbers::pi / 180;

// The shift by 90 moves the zero angle from the x axis to the top. As y grows downward, 0 gives a
// point straight above c and 90 one to its right.
cg::Point onRay(cg::Point c, double distance, double clockwiseFromTop)
{
    const double radians = (clockwiseFromTop - 90) * kDegrees;
    return { c.x + distance * std::cos(radians), c.y + distance * std::sin(radians) };
}

// A triangle 4 wide and 6 long whose tip is at `tip`, pointing from `from` toward it.
void drawHead(cg::Context& context, cg::Point from, cg::Point tip)
{
    const double dx = tip.x - from.x;
    const double dy = tip.y - from.y;
    // The lower bound avoids a division by zero when both points coincide.
    const double length = std::max(1e-9, std::sqrt(dx * dx + dy * dy));
    const double ux = dx / length, uy = dy / length;
    const cg::Point base { tip.x - 6 * ux, tip.y - 6 * uy };
    context.setFillColor(cg::Color::blackColor());
    context.beginPath();
    context.moveToPoint(tip.x, tip.y);
    // (-uy, ux) is at right angles to the direction, which puts the two base corners 2 points to
    // either side of the line.
    context.addLineToPoint(base.x - 2 * uy, base.y + 2 * ux);
    context.addLineToPoint(base.x + 2 * uy, base.y - 2 * ux);
    context.closePath();
    context.fillPath();
}

// A line from a label's edge to its slice, with a head at the slice: straight across when the
// label stands level with the point, else across and then up or down to it (a label above the pie,
// or below it on the left, meets the point from above or below).
void drawArrow(cg::Context& context, cg::Point from, cg::Point target, std::pair<double, double> pieTopAndBottom, bool left)
{
    const double labelMid = from.y;
    context.setStrokeColor(cg::Color::colorWithWhite(0.2));
    context.setLineWidth(1);
    context.beginPath();
    context.moveToPoint(from.x, labelMid);
    const bool above = labelMid < pieTopAndBottom.first;
    const bool below = labelMid > pieTopAndBottom.second;
    if (above || (below && left)) {
        // Here the line runs all the way to the target and the head begins there, with its tip 6
        // points further on.
        const double direction = target.y > labelMid ? 1 : -1;
        context.addLineToPoint(target.x, labelMid);
        context.addLineToPoint(target.x, target.y);
        context.strokePath();
        drawHead(context, { target.x, labelMid }, { target.x, target.y + 6 * direction });
    } else if (std::abs(labelMid - target.y) <= 12) {
        // Within 12 points of height the target is moved level with the label, so that one
        // straight line replaces a very short bend.
        target.y = labelMid;
        context.addLineToPoint(target.x, target.y);
        context.strokePath();
        drawHead(context, from, target);
    } else {
        // Here the line stops 6 points short, at the head's base, and the tip lands on the target.
        // The height difference is more than 12, so the shortened line cannot turn back on itself.
        // Labels below the pie on the right also come this way.
        const double direction = target.y > labelMid ? 1 : -1;
        context.addLineToPoint(target.x, labelMid);
        context.addLineToPoint(target.x, target.y - 6 * direction);
        context.strokePath();
        drawHead(context, { target.x, labelMid }, target);
    }
}

} // namespace

std::shared_ptr<PCPieComponent> PCPieComponent::pieComponentWithTitle(std::string title, float value)
{
    return std::make_shared<PCPieComponent>(std::move(title), value);
}

PCPieComponent::PCPieComponent(std::string title, float value)
    : title(std::move(title))
    , value(value)
{ }

std::string PCPieComponent::description() const
{
    // Large enough for any finite float: at most a sign, 39 digits, a point and 6 decimals beside
    // the fixed text.
    char text[64];
    std::snprintf(text, sizeof text, "value: %f\n", static_cast<double>(value));
    return "title: " + title + "\n" + text;
}

std::shared_ptr<PCPieChart> PCPieChart::create(const cg::Rect& frame) { return std::make_shared<PCPieChart>(frame); }

PCPieChart::PCPieChart(const cg::Rect& frame)
    : ui::View(frame)
    , titleFont(cg::Font::fontWithName("GeezaPro", 10))
    , percentageFont(cg::Font::fontWithName("HiraKakuProN-W6", 20))
{
    setBackgroundColor(cg::Color::clearColor());
}

void PCPieChart::drawRect(cg::Context& context, const cg::Rect& rect)
{
    const double W = rect.size.width;
    const double H = rect.size.height;
    // The result is stored, so later drawings keep it even if the rect has changed. A rect of 320
    // x 200 gives 200 - 30 = 170.
    if (diameter == 0)
        diameter = static_cast<int>(std::min(W, H) - 2 * kMargin);
    const double x0 = (W - diameter) / 2;
    const double y0 = (H - diameter) / 2;
    const int radius = diameter / 2;
    const cg::Point c { x0 + radius, y0 + radius };
    // Tested after the sizing, so a drawing without components still settles the diameter.
    if (components.empty())
        return;
    double total = 0;
    for (const auto& component : components)
        total += component->value;

    // The saved state confines the shadow to the disc; without the restore the slices and their
    // outlines would be drawn with it too.
    context.saveGState();
    context.setShadow({ 0, 0 }, 15);
    context.setFillColor(cg::Color::whiteColor());
    context.fillEllipseInRect({ x0, y0, static_cast<double>(diameter), static_cast<double>(diameter) });
    context.restoreGState();

    float start = 0;
    for (const auto& component : components) {
        // Values 1 and 3 give sweeps of 90 and 270 degrees, so the second slice runs from 90 to
        // 360. With a total of 0 each sweep is 0 and nothing is divided.
        const auto sweep = static_cast<float>(total > 0 ? component->value / total * 360 : 0);
        const float end = start + sweep;
        context.beginPath();
        context.moveToPoint(c.x, c.y);
        context.addArc(c.x, c.y, radius, (start - 90) * kDegrees, (end - 90) * kDegrees, 0);
        context.closePath();
        context.setFillColor(component->colour);
        context.fillPath();
        context.beginPath();
        context.moveToPoint(c.x, c.y);
        context.addArc(c.x, c.y, radius, (start - 90) * kDegrees, (end - 90) * kDegrees, 0);
        context.closePath();
        context.setStrokeColor(cg::Color::whiteColor());
        context.setLineWidth(1);
        context.strokePath();
        component->startDeg = start;
        component->endDeg = end;
        start = end;
    }

    // Labels from the top of the pie downward in both columns.
    std::vector<std::shared_ptr<PCPieComponent>> order;
    // Clockwise order runs down the right half but up the left one, so the left slices are
    // collected in reverse.
    for (const auto& component : components)
        if (component->startDeg < 180)
            order.push_back(component);
    for (auto it = components.rbegin(); it != components.rend(); ++it)
        if ((*it)->startDeg >= 180)
            order.push_back(*it);

    double leftY = kMargin;
    double rightY = kMargin;
    // With a width of 320 and a diameter of 170, x0 is 75 and a box 65 wide: the left one spans 5
    // to 70, the right one 255 to 320, the view's edge.
    const double boxWidth = x0 - 10;
    for (const auto& component : order) {
        // A slice that starts on the right but ends past 270 is labelled on the left: one from 90
        // to 360 has its middle at 225. It comes ahead of the slices that start on the left and so
        // takes a higher place in that column.
        const bool left = component->startDeg >= 180 || component->endDeg > 270;
        // A reference, so the advance at the end of the loop moves only the column that was used.
        double& y = left ? leftY : rightY;
        char text[32];
        std::snprintf(text, sizeof text, "%.1f%%", total > 0 ? component->value / total * 100 : 0.0);
        const auto percentSize = cg::sizeWithFont(text, percentageFont, { boxWidth, 100 });
        const auto titleSize = cg::sizeWithFont(component->title, titleFont, { boxWidth, 100 });
        const double boxX = left ? 5 : x0 + diameter + 10;
        const auto alignment = left ? cg::TextAlignment::Right : cg::TextAlignment::Left;

        context.saveGState();
        context.setShadow({ 0, 0 }, left ? 3 : 2);
        context.setFillColor(sameColorLabel ? component->colour : cg::Color::colorWithWhite(0.1));
        cg::drawInRect(context, text, { boxX, y, boxWidth, percentSize.height }, percentageFont, cg::LineBreakMode::WordWrap, alignment);
        context.restoreGState();
        context.setFillColor(cg::Color::colorWithWhite(0.4));
        cg::drawInRect(context, component->title, { boxX, y + percentSize.height - 4, boxWidth, titleSize.height }, titleFont,
            cg::LineBreakMode::WordWrap, alignment);

        if (showArrow) {
            const double edge = left ? boxX + boxWidth : boxX;
            // The arrow leaves the box edge facing the pie, level with the middle of the
            // percentage, and aims at the slice's middle angle, three quarters of the way out.
            drawArrow(context, cg::Point { edge, y + percentSize.height / 2 },
                onRay(c, radius * 0.75, (component->startDeg + component->endDeg) / 2.0), { y0, y0 + diameter }, left);
        }
        // The 4 repeats the overlap of title and percentage above, and 10 is the gap to the next
        // label: heights of 24 and 12 advance the column by 42. Change both 4s together.
        y += percentSize.height - 4 + titleSize.height + 10;
    }
}
