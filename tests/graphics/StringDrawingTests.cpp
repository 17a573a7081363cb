#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <graphics/Context.h>
#include <graphics/Image.h>
#include <graphics/StringDrawing.h>

#include "RenderSupport.h"

namespace cg {
namespace {

using test::render;

// The right-most column (in points) holding ink darker than `threshold` alpha.
double inkRight(const Image& image)
{
    int right = -1;
    for (int y = 0; y < image.pixelHeight(); ++y) {
        for (int x = 0; x < image.pixelWidth(); ++x) {
            if (image.pixelAt(x, y)[3] > 64)
                right = std::max(right, x);
        }
    }
    return (right + 1) / image.scale();
}

std::pair<double, double> inkRows(const Image& image)
{
    int top = -1, bottom = -1;
    for (int y = 0; y < image.pixelHeight(); ++y) {
        for (int x = 0; x < image.pixelWidth(); ++x) {
            if (image.pixelAt(x, y)[3] > 64) {
                if (top < 0)
                    top = y;
                bottom = y;
            }
        }
    }
    return { top / image.scale(), (bottom + 1) / image.scale() };
}

TEST(StringDrawing, MeasuresOneLine)
{
    Font font = Font::systemFontOfSize(17);
    Size hello = sizeWithFont("Hello", font);
    // Helvetica 17 gives 39 points; Liberation Sans has the same advances.
    EXPECT_GE(hello.width, 36);
    EXPECT_LE(hello.width, 42);
    EXPECT_EQ(hello.height, std::ceil(font.lineHeight() - 1e-6));
    EXPECT_EQ(hello.width, std::ceil(hello.width)); // whole points
    EXPECT_GT(sizeWithFont("Hello", Font::boldSystemFontOfSize(17)).width, hello.width);
    EXPECT_EQ(sizeWithFont("", font).width, 0);
    // One line only: what follows a line break is not measured.
    EXPECT_EQ(sizeWithFont("Hello\nwonderful world", font), hello);
    // Broken UTF-8 measures as replacement characters rather than failing.
    EXPECT_GT(sizeWithFont("Hel\xff\xfelo", font).width, 0);
    // Non-Latin text measures (through fallback fonts) without trouble.
    EXPECT_GT(sizeWithFont("Översikt – 100 kr", font).width, hello.width);
}

TEST(StringDrawing, WrappedHeightGrowsByWholeLinesAndStopsAtTheMaximum)
{
    Font font = Font::systemFontOfSize(14);
    const char* text = "The quick brown fox jumps over the lazy dog and keeps on running far away";
    Size oneLine = sizeWithFont(text, font);
    Size narrow = sizeWithFont(text, font, Size { 100, 99999 }, LineBreakMode::WordWrap);
    Size wide = sizeWithFont(text, font, Size { 200, 99999 }, LineBreakMode::WordWrap);
    double line = oneLine.height;
    EXPECT_LE(narrow.width, 100);
    EXPECT_GT(narrow.height, wide.height);
    EXPECT_GE(narrow.height, 5 * line - 2);
    // Only whole lines within the height are kept.
    Size capped = sizeWithFont(text, font, Size { 100, 2.5 * line }, LineBreakMode::WordWrap);
    EXPECT_NEAR(capped.height, 2 * line, 1.01);
    // At least one line, even in a rectangle lower than a line.
    Size tiny = sizeWithFont(text, font, Size { 100, 3 }, LineBreakMode::TailTruncation);
    EXPECT_NEAR(tiny.height, line, 1.01);
    // A word longer than the width is broken, not left sticking out.
    Size longWord = sizeWithFont("Supercalifragilisticexpialidocious", font, Size { 60, 99999 }, LineBreakMode::WordWrap);
    EXPECT_LE(longWord.width, 60);
    EXPECT_GT(longWord.height, line);
}

// The ink of everything drawn (the sum of alpha), in points' worth of full coverage.
double ink(const Image& image)
{
    double sum = 0;
    for (int y = 0; y < image.pixelHeight(); ++y) {
        for (int x = 0; x < image.pixelWidth(); ++x)
            sum += image.pixelAt(x, y)[3] / 255.0;
    }
    return sum / (image.scale() * image.scale());
}

// A word broken across lines (an address in an alert) shows its own characters only: the lines
// hold as much ink as the word drawn on one line, where a hyphen at each break would add more.
TEST(StringDrawing, AWordBrokenAcrossLinesGetsNoAddedHyphen)
{
    Font font = Font::systemFontOfSize(16);
    const std::string word = "IIIIIIIIIIIIIIIIIIII";
    auto oneLine = render({ 400, 30 }, [&](Context& c) { drawAtPoint(c, word, { 0, 0 }, font); });
    for (auto mode : { LineBreakMode::WordWrap, LineBreakMode::CharacterWrap, LineBreakMode::TailTruncation }) {
        SCOPED_TRACE(static_cast<int>(mode));
        Size wrapped = sizeWithFont(word, font, Size { 20, 99999 }, mode);
        ASSERT_GE(wrapped.height, 3 * sizeWithFont(word, font).height) << "broken over several lines";
        auto broken = render({ 40, 400 }, [&](Context& c) { drawInRect(c, word, { 0, 0, 20, 400 }, font, mode); });
        EXPECT_NEAR(ink(*broken), ink(*oneLine), 0.02 * ink(*oneLine));
    }
}

TEST(StringDrawing, TruncationEndsWithAnEllipsisWithinTheWidth)
{
    Font font = Font::boldSystemFontOfSize(12);
    const char* text = "A very long category title that cannot fit";
    for (auto mode : { LineBreakMode::TailTruncation, LineBreakMode::HeadTruncation, LineBreakMode::MiddleTruncation }) {
        SCOPED_TRACE(static_cast<int>(mode));
        Size size = sizeWithFont(text, font, 80, mode);
        EXPECT_LE(size.width, 80);
        EXPECT_GT(size.width, 60);
        auto image = render({ 120, 20 }, [&](Context& c) { drawAtPoint(c, text, { 0, 0 }, 80, font, mode); });
        EXPECT_LE(inkRight(*image), 80.5);
    }
    // A text that fits is left whole.
    EXPECT_EQ(sizeWithFont("Mat", font, 80, LineBreakMode::TailTruncation), sizeWithFont("Mat", font));
    // Clipping draws nothing past the width either.
    auto clipped = render({ 120, 20 }, [&](Context& c) { drawAtPoint(c, text, { 0, 0 }, 50, font, LineBreakMode::Clip); });
    EXPECT_LE(inkRight(*clipped), 50.01);
}

TEST(StringDrawing, ShrinksTheFontToFitAWidth)
{
    Font font = Font::boldSystemFontOfSize(24);
    double actual = 0;
    Size fits = sizeWithFont("Klar", font, 10, &actual, 63, LineBreakMode::TailTruncation);
    EXPECT_EQ(actual, 24); // already fits
    EXPECT_EQ(fits, sizeWithFont("Klar", font));
    Size shrunk = sizeWithFont("Mycket lång knapptext", font, 10, &actual, 63, LineBreakMode::TailTruncation);
    EXPECT_LT(actual, 24);
    EXPECT_GE(actual, 10);
    EXPECT_LE(shrunk.width, 63);
    // At the smallest size it is truncated.
    Size truncated = sizeWithFont("En text som aldrig ryms på en så smal knapp", font, 10, &actual, 63, LineBreakMode::TailTruncation);
    EXPECT_LE(truncated.width, 63);
    EXPECT_EQ(actual, 10);
}

TEST(StringDrawing, DrawsFromTheTopOfTheRectWithAlignment)
{
    Font font = Font::systemFontOfSize(20);
    // Capitals start at ascender − cap height below the rectangle's top.
    auto left = render({ 100, 30 }, [&](Context& c) { drawInRect(c, "HH", { 0, 2, 100, 28 }, font); });
    auto [top, bottom] = inkRows(*left);
    EXPECT_NEAR(top, 2 + font.ascender() - font.capHeight(), 0.75);
    EXPECT_NEAR(bottom, 2 + font.ascender(), 0.75);
    Size width = sizeWithFont("HH", font);
    auto right = render({ 100, 30 }, [&](Context& c) {
        drawInRect(c, "HH", { 0, 0, 100, 30 }, font, LineBreakMode::WordWrap, TextAlignment::Right);
    });
    EXPECT_NEAR(inkRight(*right), 100, 1.5);
    auto centre = render({ 100, 30 }, [&](Context& c) {
        drawInRect(c, "HH", { 0, 0, 100, 30 }, font, LineBreakMode::WordWrap, TextAlignment::Center);
    });
    EXPECT_NEAR(inkRight(*centre), 50 + width.width / 2, 1.5);
}

TEST(StringDrawing, TextScene)
{
    auto image = render({ 120, 70 }, [](Context& c) {
        c.setFillColor(Color::colorWithWhite(0.2));
        c.fillRect({ 0, 0, 120, 70 });
        c.setFillColor(Color::whiteColor());
        c.saveGState();
        c.setShadowWithColor({ 0, 1 }, 0, Color::blackColor());
        drawInRect(c, "Översikt", { 0, 2, 120, 20 }, Font::boldSystemFontOfSize(15), LineBreakMode::TailTruncation, TextAlignment::Center);
        c.restoreGState();
        c.setFillColor(Color::fromRGB255(127, 203, 128));
        drawInRect(c, "Mat och dryck, hyra och el", { 4, 22, 70, 40 }, Font::fontWithName("Arial", 10));
        c.setFillColor(Color::yellowColor());
        c.saveGState();
        c.setShadowWithColor({ 1, 0 }, 2, Color::blackColor());
        drawAtPoint(c, "57%", { 80, 30 }, Font::fontWithName("Arial", 9));
        c.restoreGState();
        drawAtPoint(c, "Kategori med lång titel", { 4, 55 }, 100, Font::systemFontOfSize(11), LineBreakMode::TailTruncation);
    });
    test::expectMatchesReference(*image, "text", support::kTextTolerance);
}

} // namespace
} // namespace cg
