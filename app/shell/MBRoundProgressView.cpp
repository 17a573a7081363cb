/*
 * Draws a progress pie from the current bounds and the inherited progress value, afresh at each
 * redraw.
 */
#include "MBRoundProgressView.h"

#include <cmath>
#include <numbers>

#include <graphics/Context.h>

std::shared_ptr<MBRoundProgressView> MBRoundProgressView::initWithDefaultSize()
{
    return std::make_shared<MBRoundProgressView>(cg::Rect { 0, 0, kDefaultSize, kDefaultSize });
}

MBRoundProgressView::MBRoundProgressView(const cg::Rect& frame)
    : ProgressView(frame)
{ }

void MBRoundProgressView::drawRect(cg::Context& context, const cg::Rect&)
{
    auto area = bounds();
    // The inset leaves room for the 2-point line, half of which falls outside its path: a width of
    // 37 gives a ring 33 wide.
    auto ring = cg::Rect { area.x() + 2, area.y() + 2, area.width() - 4, area.height() - 4 };
    context.setFillColor(cg::Color::colorWithWhite(1, 0.1));
    context.setStrokeColor(cg::Color::colorWithWhite(1, 1));
    context.setLineWidth(2);
    context.fillEllipseInRect(ring);
    context.strokeEllipseInRect(ring);

    double value = progress();
    // At zero only the faint disc and its outline remain.
    if (value <= 0)
        return;
    constexpr double pi = std::numbers::pi;
    double centerX = area.width() / 2;
    double centerY = area.height() / 2;
    double radius = (area.width() - 4) / 2;
    context.setFillColor(cg::Color::colorWithWhite(1, 1));
    context.beginPath();
    context.moveToPoint(centerX, centerY);
    // Angles count from three o'clock, hence the quarter turn back: progress 0.25 ends at angle 0.
    context.addArc(centerX, centerY, radius, -pi / 2, value * 2 * pi - pi / 2, 0);
    context.closePath();
    context.fillPath();
}
