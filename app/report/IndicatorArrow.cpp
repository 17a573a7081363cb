/*
 * Draws a small filled triangle that points up, down or sideways, and can name its direction as
 * text. The stored direction drives both the drawing and the description, so the two switches must
 * stay in step when a direction is added.
 */
#include "IndicatorArrow.h"

#include <graphics/Context.h>

#include <array>

namespace {

void fillTriangle(cg::Context& context, const cg::Color& color, const std::array<cg::Point, 3>& corners)
{
    context.setFillColor(color);
    context.beginPath();
    context.moveToPoint(corners[0].x, corners[0].y);
    context.addLineToPoint(corners[1].x, corners[1].y);
    context.addLineToPoint(corners[2].x, corners[2].y);
    context.closePath();
    context.fillPath();
}

} // namespace

std::shared_ptr<IndicatorArrow> IndicatorArrow::initWithFrame(const cg::Rect& frame) { return std::make_shared<IndicatorArrow>(frame); }

IndicatorArrow::IndicatorArrow(const cg::Rect& frame)
    : View(frame)
{
    setBackgroundColor(cg::Color::clearColor());
}

void IndicatorArrow::setArrowType(int direction)
{
    m_arrowDirection = direction;
    // The direction is read only when drawing, so the view has to be marked for redisplay to show
    // the new one.
    setNeedsDisplay();
}

void IndicatorArrow::drawRect(cg::Context& context, const cg::Rect&)
{
    // The whole bounds, whatever part is asked for: the arrow is a few points big.
    const cg::Rect r = bounds();
    switch (m_arrowDirection) {
    case Up:
        // Y grows downwards, so the tip lies at minY. In 10 by 6 bounds at the origin the corners
        // are (0, 6), (5, 0) and (10, 6).
        fillTriangle(context, m_arrowColor, { cg::Point { r.minX(), r.maxY() }, { r.midX(), r.minY() }, { r.maxX(), r.maxY() } });
        break;
    case Down:
        fillTriangle(context, m_arrowColor, { cg::Point { r.minX(), r.minY() }, { r.maxX(), r.minY() }, { r.midX(), r.maxY() } });
        break;
    case Sideways: {
        const auto corners = m_isRight
            ? std::array { cg::Point { r.minX(), r.minY() }, cg::Point { r.maxX(), r.midY() }, cg::Point { r.minX(), r.maxY() } }
            : std::array { cg::Point { r.maxX(), r.minY() }, cg::Point { r.minX(), r.midY() }, cg::Point { r.maxX(), r.maxY() } };
        // Only the sideways arrow has a shadow. A positive offset moves the copy up, and it is
        // filled first so that the arrow covers it where they overlap.
        if (m_arrowShadowOffset != 0) {
            auto shadow = corners;
            for (auto& corner : shadow)
                corner.y -= m_arrowShadowOffset;
            fillTriangle(context, m_arrowShadowColor, shadow);
        }
        fillTriangle(context, m_arrowColor, corners);
        break;
    }
    // An unknown direction draws nothing, and describeExtra returns an empty text for it.
    default:
        break;
    }
}

std::string IndicatorArrow::describeExtra() const
{
    switch (m_arrowDirection) {
    case Up:
        return "up";
    case Down:
        return "down";
    case Sideways:
        return m_isRight ? "right" : "left";
    default:
        return {};
    }
}
