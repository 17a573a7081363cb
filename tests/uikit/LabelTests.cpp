/*
 * Pins down how a label measures, shrinks, draws and describes its text. The measuring tests ask
 * the label for sizes and compare them with cg::sizeWithFont or with the font's line height, so
 * they hold no pixel sizes of their own. The drawing test goes another way: it sets up a label per
 * case, renders it and compares the picture with a stored reference of the case's name.
 */
#include "ControlsTestSupport.h"

#include <cmath>

#include <graphics/StringDrawing.h>
#include <uikit/Label.h>

namespace {

using namespace ui;
using controls_test::ControlsTest;
using controls_test::expectMatchesReference;
using controls_test::renderView;

class LabelTest : public ControlsTest { };

TEST_F(LabelTest, KeepsThePlatformDefaults)
{
    auto label = Label::create({ 0, 0, 100, 20 });
    EXPECT_EQ(label->backgroundColor(), cg::Color::whiteColor());
    EXPECT_TRUE(label->isOpaque());
    EXPECT_FALSE(label->isUserInteractionEnabled());
    EXPECT_EQ(label->font().pointSize(), 17);
    EXPECT_EQ(label->numberOfLines(), 1);
    EXPECT_EQ(label->lineBreakMode(), cg::LineBreakMode::TailTruncation);
}

TEST_F(LabelTest, SizeThatFitsMeasuresOneLineOrWrapsInTheWidth)
{
    auto label = Label::create({ 0, 0, 100, 20 });
    const std::string text = "Kaffe och bulle på stan med vänner i helgen";
    label->setText(text);
    label->setFont(cg::Font::systemFontOfSize(14));
    // One line: as wide as the text, whatever the width offered.
    EXPECT_EQ(label->sizeThatFits({ 50, 0 }), cg::sizeWithFont(text, label->font()));
    // Unlimited lines: wrapped within the width.
    label->setNumberOfLines(0);
    // The height of 0 offered here sets no limit: the text still wraps to as many lines as it
    // needs, and at a width of 80 that must be at least three.
    cg::Size wrapped = label->sizeThatFits({ 80, 0 });
    EXPECT_LE(wrapped.width, 80);
    EXPECT_GE(wrapped.height, 3 * std::floor(label->font().lineHeight()));
    // Two lines at most.
    label->setNumberOfLines(2);
    cg::Size two = label->sizeThatFits({ 80, 0 });
    EXPECT_LT(two.height, wrapped.height);
    // The rounding up and the extra point leave room for a measured height that is not an exact
    // multiple of the line height.
    EXPECT_LE(two.height, std::ceil(2 * label->font().lineHeight()) + 1);
    // Asked before sizeToFit, which changes the bounds that this question is put with.
    cg::Size fitsBounds = label->sizeThatFits(label->bounds().size);
    label->sizeToFit();
    EXPECT_EQ(label->frame().size, fitsBounds);
    label->setText("");
    // Empty text measures zero both ways; the two lines still allowed reserve no height.
    EXPECT_EQ(label->sizeThatFits({ 80, 0 }), (cg::Size {}));
}

TEST_F(LabelTest, TextRectFollowsLinesAndShrinksToFitTheWidth)
{
    auto label = Label::create({ 0, 0, 60, 40 });
    label->setText("Hushållsbudget");
    label->setFont(cg::Font::systemFontOfSize(17));
    cg::Rect normal = label->textRectForBounds(label->bounds(), 1);
    EXPECT_LE(normal.width(), 60);
    // Shrinking: the text at a smaller size is narrower than at 17 points before clipping.
    label->setAdjustsFontSizeToFitWidth(true);
    label->setMinimumFontSize(8);
    cg::Rect shrunk = label->textRectForBounds(label->bounds(), 1);
    // The height proves the shrinking, since the width is held to 60 with or without it: a smaller
    // font has lower lines.
    EXPECT_LT(shrunk.height(), normal.height());
    EXPECT_LE(shrunk.width(), 60);
    // Without a minimum it shrinks as far as it must.
    label->setText("Hushållsbudget för hela året");
    // The longer text needs a smaller size than the previous one to fit in 60, so its line must
    // come out lower still.
    label->setMinimumFontSize(0);
    cg::Rect unbounded = label->textRectForBounds(label->bounds(), 1);
    EXPECT_LT(unbounded.height(), shrunk.height());
    // Shows that the case can be met at all: at 4 points the whole text does fit in 60.
    EXPECT_EQ(cg::sizeWithFont(label->text(), label->font().fontWithSize(4)).width <= 60, true);
}

TEST_F(LabelTest, DrawsAlignmentTruncationShadowAndHighlight)
{
    struct Case {
        const char* name;
        std::function<void(Label&)> setUp;
    };
    const Case cases[] = {
        { "label-left", [](Label&) {} },
        { "label-center", [](Label& l) { l.setTextAlignment(cg::TextAlignment::Center); } },
        { "label-right-truncated",
            [](Label& l) {
                l.setTextAlignment(cg::TextAlignment::Right);
                l.setText("Ett mycket långt namn på en kategori");
            } },
        { "label-two-lines",
            [](Label& l) {
                l.setNumberOfLines(2);
                l.setFont(cg::Font::systemFontOfSize(12));
                l.setText("Ett mycket långt namn på en kategori som bryts");
            } },
        { "label-shadow-highlighted",
            [](Label& l) {
                // With the background clear, the grey that renderView is given shows behind the
                // text and its shadow.
                l.setBackgroundColor(cg::Color::clearColor());
                l.setShadowColor(cg::Color::colorWithWhite(0, 0.8));
                l.setShadowOffset({ 1, 1 });
                l.setHighlightedTextColor(cg::Color::redColor());
                l.setHighlighted(true);
            } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto label = Label::create({ 0, 0, 160, 40 });
        label->setText("Matvaror");
        label->setFont(cg::Font::boldSystemFontOfSize(17));
        // Runs after the shared text and font so that a case can replace them, as
        // "label-two-lines" does with its 12 point font.
        c.setUp(*label);
        expectMatchesReference(*renderView(*label, cg::Color::colorWithWhite(0.85)), c.name);
    }
}

TEST_F(LabelTest, DescribeShowsTheText)
{
    auto label = Label::create({ 0, 0, 100, 20 });
    label->setText("Lön");
    EXPECT_NE(label->describe().find("Label"), std::string::npos);
    // The quotes are part of what is looked for, so the text must stand in the description as a
    // quoted value.
    EXPECT_NE(label->describe().find("\"Lön\""), std::string::npos);
}

} // namespace
