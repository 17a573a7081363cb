/*
 * Paints the shell's images in code and hands them out by name. A table pairs each name with a
 * size in points and a painter, and a single DrawnArtwork, built from it on first use, answers the
 * lookups. Painters draw in fixed coordinates, so a size changed in the table has to be changed in
 * its painter too. The background is a column one point wide that stretchedAcross widens to the
 * screen.
 */
#include "ShellArtwork.h"

#include "DrawnArtwork.h"

#include <graphics/Color.h>
#include <graphics/Context.h>
#include <graphics/Geometry.h>
#include <graphics/Gradient.h>
#include <graphics/Image.h>
#include <uikit/ImageView.h>
#include <uikit/Screen.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// Tab icons are alpha masks (the tab bar tints them), 30 x 30 points.
constexpr cg::Size kTabIconSize { 30, 30 };

void paintOverview(cg::Context& c)
{
    c.setFillColor(cg::Color::blackColor());
    const double bars[][2] = { { 4, 14 }, { 11, 8 }, { 18, 18 }, { 25, 4 } };
    // Each pair is a bar's centre and its height less 6. Every bar ends at y = 26, where the base
    // line starts: { 4, 14 } gives x = 1.5, y = 26 - 14 - 6 = 6 and a height of 20.
    for (const auto& bar : bars)
        c.fillRect({ bar[0] - 2.5, 26 - bar[1] - 6, 5, bar[1] + 6 });
    c.fillRect({ 1, 26, 28, 2 });
}

void paintTransactions(cg::Context& c)
{
    c.setFillColor(cg::Color::blackColor());
    for (int row = 0; row < 4; ++row) {
        // Rows start at 5, 11, 17 and 23, so the last dot ends at 27, inside the 30-point icon.
        // The half point below centres the 3-point line on the 4-point dot.
        double y = 5 + row * 6;
        c.fillEllipseInRect({ 3, y, 4, 4 });
        c.fillRect({ 10, y + 0.5, 17, 3 });
    }
}

void paintRecurring(cg::Context& c)
{
    c.setStrokeColor(cg::Color::blackColor());
    c.setLineWidth(3);
    c.beginPath();
    // From -0.35 pi to 1.45 pi is 1.8 pi, or 324 degrees, which leaves a gap of 36 degrees in the
    // ring.
    c.addArc(15, 15, 9, -std::numbers::pi * 0.35, std::numbers::pi * 1.45, 0);
    c.strokePath();
    c.setFillColor(cg::Color::blackColor());
    // The arrow head at the arc's end.
    double angle = -std::numbers::pi * 0.35;
    // The point on the circle at that angle, about (19.1, 7.0). Centre 15, radius 9 and the angle
    // repeat the arc's values, so the head leaves the ring if only one place is changed.
    double x = 15 + 9 * std::cos(angle);
    double y = 15 + 9 * std::sin(angle);
    DrawnArtwork::fillPolygon(c, { { x - 5, y - 3 }, { x + 4, y - 4 }, { x + 1, y + 5 } });
}

void paintCategories(cg::Context& c)
{
    c.setFillColor(cg::Color::blackColor());
    // One shape to a quadrant, in columns from 3 to 13 and from 17 to 27, so that 4 points stay
    // clear between them and the shapes remain distinct in a single tint.
    c.fillRect({ 3, 3, 10, 10 });
    c.fillEllipseInRect({ 17, 3, 10, 10 });
    DrawnArtwork::fillPolygon(c, { { 8, 16 }, { 13, 27 }, { 3, 27 } });
    c.addRoundedRect({ 17, 17, 10, 10 }, 3);
    c.fillPath();
}

void paintSettings(cg::Context& c)
{
    c.setFillColor(cg::Color::blackColor());
    const int teeth = 8;
    for (int i = 0; i < teeth; ++i) {
        // Eight teeth stand 45 degrees apart. Each is a circle of radius 3 centred 10.5 from the
        // middle, so it spans 7.5 to 13.5: it overlaps the disc of radius 10 and stays inside the
        // icon.
        double angle = 2 * std::numbers::pi * i / teeth;
        c.saveGState();
        c.beginPath();
        double cx = 15 + 10.5 * std::cos(angle);
        double cy = 15 + 10.5 * std::sin(angle);
        c.addEllipseInRect({ cx - 3, cy - 3, 6, 6 });
        c.fillPath();
        c.restoreGState();
    }
    // The even-odd rule leaves the inner circle unpainted, since it lies within both outlines. The
    // teeth are filled separately because their overlap with the disc would also drop out under
    // this rule.
    c.beginPath();
    c.addEllipseInRect({ 5, 5, 20, 20 });
    c.addEllipseInRect({ 11, 11, 8, 8 });
    c.eoFillPath();
}

void paintBackground(cg::Context& c)
{
    // The colour varies only from top to bottom, so a single column of pixels is enough and
    // widening it loses nothing.
    auto gradient = cg::Gradient::create({ cg::Color::fromRGB255(46, 52, 58), cg::Color::fromRGB255(22, 25, 29) });
    c.drawLinearGradient(*gradient, { 0, 0 }, { 0, 480 }, cg::GradientDrawingOptions::None);
}

void paintHeader(cg::Context& c)
{
    auto gradient = cg::Gradient::create({ cg::Color::fromRGB255(77, 144, 3), cg::Color::fromRGB255(40, 90, 0) });
    c.drawLinearGradient(*gradient, { 0, 0 }, { 0, 60 }, cg::GradientDrawingOptions::None);
    c.setFillColor(cg::Color::colorWithWhite(1, 0.25));
    c.fillRect({ 0, 0, 320, 1 });
}

void paintUpperBar(cg::Context& c)
{
    auto gradient = cg::Gradient::create({ cg::Color::fromRGB255(60, 66, 72), cg::Color::fromRGB255(28, 31, 35) });
    c.drawLinearGradient(*gradient, { 0, 0 }, { 0, 44 }, cg::GradientDrawingOptions::None);
    c.setFillColor(cg::Color::fromRGB255(77, 144, 3));
    // The green line takes the last 2 of the bar's 44 points.
    c.fillRect({ 0, 42, 320, 2 });
}

// The back form has its tip at mid-height on the left and slopes over 12 points to the straight
// edges. The half-point inset keeps the outline within the image.
void paintBarButton(cg::Context& c, cg::Size size, bool back)
{
    auto gradient = cg::Gradient::create({ cg::Color::fromRGB255(80, 86, 92), cg::Color::fromRGB255(40, 44, 48) });
    c.beginPath();
    if (back) {
        double r = 4;
        c.moveToPoint(0, size.height / 2);
        c.addLineToPoint(12, 0.5);
        c.addLineToPoint(size.width - r, 0.5);
        c.addArcToPoint(size.width - 0.5, 0.5, size.width - 0.5, r, r);
        c.addLineToPoint(size.width - 0.5, size.height - r);
        c.addArcToPoint(size.width - 0.5, size.height - 0.5, size.width - r, size.height - 0.5, r);
        c.addLineToPoint(12, size.height - 0.5);
        c.closePath();
    } else {
        c.addRoundedRect({ 0.5, 0.5, size.width - 1, size.height - 1 }, 4);
    }
    // A linear gradient has no shape of its own, so the path becomes the clip. Saving and
    // restoring the state keeps that clip from later drawing.
    c.saveGState();
    c.clip();
    c.drawLinearGradient(*gradient, { 0, 0 }, { 0, size.height }, cg::GradientDrawingOptions::None);
    c.restoreGState();
}

void paintSegment(cg::Context& c, cg::Size size, bool selected)
{
    // Green when selected, otherwise the same greys as the bar buttons.
    auto gradient = selected ? cg::Gradient::create({ cg::Color::fromRGB255(100, 170, 20), cg::Color::fromRGB255(60, 120, 0) })
                             : cg::Gradient::create({ cg::Color::fromRGB255(80, 86, 92), cg::Color::fromRGB255(40, 44, 48) });
    c.beginPath();
    c.addRoundedRect({ 0.5, 0.5, size.width - 1, size.height - 1 }, 5);
    c.saveGState();
    c.clip();
    c.drawLinearGradient(*gradient, { 0, 0 }, { 0, size.height }, cg::GradientDrawingOptions::None);
    c.restoreGState();
}

// Used by both the painters and the table, so that outline and image size agree.
constexpr cg::Size kBarButtonSize { 30, 30 };
constexpr cg::Size kSegmentSize { 20, 30 };

// The table takes painters that receive only a context; these wrappers fix the size and the
// variant.
void paintPlainBarButton(cg::Context& c) { paintBarButton(c, kBarButtonSize, false); }
void paintBackButton(cg::Context& c) { paintBarButton(c, kBarButtonSize, true); }
void paintSelectedSegment(cg::Context& c) { paintSegment(c, kSegmentSize, true); }
void paintUnselectedSegment(cg::Context& c) { paintSegment(c, kSegmentSize, false); }

void paintSegmentDivider(cg::Context& c)
{
    c.setFillColor(cg::Color::colorWithWhite(0, 0.6));
    c.fillRect({ 0, 0, 1, 30 });
}

DrawnArtwork::Drawings drawings()
{
    return {
        { "tab_overview.png", { kTabIconSize, paintOverview } },
        { "tab_transactions.png", { kTabIconSize, paintTransactions } },
        { "tab_recurring.png", { kTabIconSize, paintRecurring } },
        { "tab_categories.png", { kTabIconSize, paintCategories } },
        { "tab_settings.png", { kTabIconSize, paintSettings } },
        { "background", { { 1, 480 }, paintBackground } },
        { "overview_header.png", { { 320, 60 }, paintHeader } },
        { "upper_bar.png", { { 320, 44 }, paintUpperBar } },
        { "barbutton.png", { kBarButtonSize, paintPlainBarButton } },
        { "backbutton.png", { kBarButtonSize, paintBackButton } },
        { "segment_bar_selected.png", { kSegmentSize, paintSelectedSegment } },
        { "segment_bar_unselected.png", { kSegmentSize, paintUnselectedSegment } },
        { "segment_bar_divider.png", { { 1, 30 }, paintSegmentDivider } },
    };
}

} // namespace

std::shared_ptr<const cg::Image> ShellArtwork::imageNamed(const std::string& name)
{
    // Built once, at the first request, and kept until the program ends.
    static DrawnArtwork s_artwork(drawings(), DrawnArtwork::BundleImages::Replace);
    return s_artwork.imageNamed(name);
}

std::shared_ptr<ui::ImageView> ShellArtwork::backgroundView() { return stretchedAcross(imageNamed("background")); }

std::shared_ptr<ui::ImageView> ShellArtwork::stretchedAcross(std::shared_ptr<const cg::Image> column)
{
    if (!column)
        return nullptr;
    // The size is read before the image is moved into the view; after the move column is null. The
    // width is at least the screen's, while the height stays the image's own: the 1 x 480
    // background becomes a view of screen width and 480 high.
    auto view = ui::ImageView::create({ 0, 0, std::max(ui::Screen::kWidth, column->size().width), column->size().height });
    view->setImage(std::move(column));
    return view;
}
