// bench-libs: graphics foundation
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <string>

#include <graphics/Context.h>
#include <graphics/Font.h>
#include <graphics/Gradient.h>
#include <graphics/ImageContext.h>
#include <graphics/Path.h>
#include <graphics/StringDrawing.h>

namespace {

// One screen as the overview draws it: a gradient background, a header bar, ten bar rows of
// rounded gradient bars with shadowed outlines, a speech bubble with a drop shadow, a ring, and
// 30 text labels (some with text shadows, some truncated).
void drawFrame(cg::Context& c)
{
    using namespace cg;
    // The three gradients are static, so only the first call builds them; the fonts below are made
    // again on each call and count towards every frame.
    static const auto background = Gradient::create({ Color::colorWithWhite(0.95), Color::colorWithWhite(0.85) });
    // Sixteen components over four locations make four components per colour stop.
    static const auto bar = Gradient::createWithComponents(
        { 0.475, 0.792, 0.518, 1, 0.176, 0.667, 0.255, 1, 0.106, 0.588, 0.188, 1, 0.176, 0.667, 0.255, 1 }, { 0, 0.4, 0.6, 1 });
    static const auto track = Gradient::createWithComponents(
        { 0.2, 0.2, 0.2, 0.3, 0.2, 0.2, 0.2, 0.1, 0.2, 0.2, 0.2, 0.1, 0.5, 0.5, 0.5, 0.2 }, { 0, 0.3, 0.7, 1 });
    const Font title = Font::boldSystemFontOfSize(18);
    const Font label = Font::boldSystemFontOfSize(11);
    const Font small = Font::fontWithName("Arial", 10);

    // Covers the whole 320 by 480 area, so nothing of the previous frame shows through in the
    // reused context.
    c.drawLinearGradient(*background, { 0, 0 }, { 0, 480 }, GradientDrawingOptions::None);
    c.setFillColor(Color::colorWithRed(0.2, 0.25, 0.35));
    c.fillRect({ 0, 0, 320, 44 });
    c.saveGState();
    c.setFillColor(Color::whiteColor());
    c.setShadowWithColor({ 0, -1 }, 0, Color::colorWithWhite(0, 0.8));
    drawInRect(c, "Översikt", { 0, 12, 320, 22 }, title, LineBreakMode::TailTruncation, TextAlignment::Center);
    c.restoreGState();

    for (int i = 0; i < 10; ++i) {
        double y = 60 + i * 34;
        // Widths run from 60 to 245 and wrap at 200: row 5 gives 60 + 185 = 245, row 6 gives 60 +
        // 222 % 200 = 82.
        double width = 60 + (i * 37) % 200;
        // The track goes down first and the bar over it.
        for (int kind = 0; kind < 2; ++kind) {
            Rect r { 110, y, kind == 0 ? 200 : width, 23 };
            c.saveGState();
            c.addRoundedRect(r, 4);
            c.clip();
            c.drawLinearGradient(kind == 0 ? *track : *bar, { r.midX(), r.minY() }, { r.midX(), r.maxY() }, GradientDrawingOptions::None);
            if (kind == 1) {
                c.setShadowWithColor({ 0, 0 }, 1, Color::colorWithWhite(0, 0.3));
                c.setLineWidth(1.1);
                c.setStrokeColor(Color::colorWithRed(0.1, 0.1, 0.1, 0.5));
                // The first rounded rectangle was used up by the clip, so the outline needs it
                // again. That clip still holds, so only the inner half of the 1.1 stroke shows.
                c.addRoundedRect(r, 4);
                c.strokePath();
            }
            // Drops the clip too; clips only ever narrow, so without this the next row would have
            // nothing left to draw in.
            c.restoreGState();
        }
        c.saveGState();
        c.setShadowWithColor({ 0, 1 }, 0, Color::blackColor());
        c.setFillColor(Color::whiteColor());
        drawInRect(c, "Kategori " + std::to_string(i + 1) + " med en lång titel", { 10, y - 5, 90, 23 }, label,
            LineBreakMode::TailTruncation);
        c.setFillColor(Color::colorWithRed(0.7, 0.9, 0.7));
        drawInRect(c, std::to_string(1200 + i * 315) + ",00 kr", { 10, y + 8, 90, 23 }, label);
        c.restoreGState();
        c.setFillColor(Color::colorWithWhite(0.8));
        // Drawn after the restore and so without the text shadow, 5 points right of the bar's end
        // at 110 + width.
        drawAtPoint(c, std::to_string(5 + i * 3) + "%", { 115 + width, y + 4 }, small);
    }

    // A speech bubble with a drop shadow and a glossy gradient.
    auto bubble = Path::bezierPathWithRoundedRect({ 40, 405, 180, 50 }, 10);
    c.saveGState();
    c.setShadowWithColor({ 0, 3 }, 5, Color::colorWithWhite(0, 0.9));
    c.setFillColor(Color::blackColor());
    c.fillPath(*bubble);
    c.restoreGState();

    // A ring with a soft shadow.
    c.saveGState();
    c.setShadowWithColor({ 0, 0 }, 5, Color::blackColor());
    c.setFillColor(Color::colorWithRed(0.3, 0.5, 0.8));
    c.addArc(270, 430, 40, 0, 2 * std::numbers::pi, 0);
    c.closePath();
    c.addArc(270, 430, 20, 0, 2 * std::numbers::pi, 0);
    c.closePath();
    // Both circles run the same way, so a nonzero winding fill would cover the middle; even-odd
    // leaves the hole of radius 20.
    c.eoFillPath();
    c.restoreGState();
}

void BM_OverviewFrame(benchmark::State& state)
{
    // One 640 by 960 pixel context serves all iterations, so its allocation is not timed. This
    // relies on drawFrame pairing every save with a restore.
    auto imageContext = cg::ImageContext::begin({ 320, 480 }, true, 2);
    for (auto _ : state) {
        drawFrame(imageContext->context());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_OverviewFrame)->Unit(benchmark::kMillisecond);

void BM_MeasureLabels(benchmark::State& state)
{
    cg::Font font = cg::Font::boldSystemFontOfSize(11);
    for (auto _ : state) {
        // One iteration is 30 measurements, and building the strings is timed with them.
        for (int i = 0; i < 30; ++i)
            benchmark::DoNotOptimize(
                cg::sizeWithFont("Kategori " + std::to_string(i), font, cg::Size { 90, 99999 }, cg::LineBreakMode::WordWrap));
    }
}
BENCHMARK(BM_MeasureLabels)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
