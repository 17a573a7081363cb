/*
 * Checks a section header made of a title label over a shadow image, built either from a title or
 * from a bare frame. Both ways must give the same colours, font and stacking, with the two
 * subviews placed relative to the header's size. The last test compares the drawn result with a
 * stored picture.
 */
#include "ShellTestSupport.h"

#include <shell/ConfigurationSectionHeader.h>
#include <uikit/ImageView.h>
#include <uikit/Label.h>

namespace {

using ConfigurationSectionHeaderTest = shell_test::ShellTest;

TEST_F(ConfigurationSectionHeaderTest, LaysOutShadowAndTitleByItsFrame)
{
    struct Case {
        const char* name;
        std::shared_ptr<ConfigurationSectionHeader> header;
        cg::Rect shadow;
        cg::Rect label;
    };
    // The shadow is 8 high and lies along the bottom: 25 - 8 = 17 and 30 - 8 = 22. The label is
    // inset 10 at the sides and 5 above and below, so a 300 by 30 header leaves it 280 by 20.
    const Case cases[] = {
        { "made with a title", ConfigurationSectionHeader::initWithTitle("Allmänt"), { 0, 17, 320, 8 }, { 10, 5, 300, 15 } },
        { "made with a frame 30 high", ConfigurationSectionHeader::create({ 0, 0, 300, 30 }), { 0, 22, 300, 8 }, { 10, 5, 280, 20 } },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        auto& header = *test.header;
        EXPECT_EQ(header.shadowView()->frame(), test.shadow);
        EXPECT_EQ(header.headerLabel()->frame(), test.label);
        // A failed assertion ends the whole test, which protects the indexing and the image access
        // that follow.
        ASSERT_EQ(header.subviews().size(), 2u);
        EXPECT_EQ(header.subviews()[0], header.shadowView()) << "the label lies above the shadow";
        ASSERT_TRUE(header.shadowView()->image()) << "the bundle has tableshadowtop";
        EXPECT_EQ(header.shadowView()->image()->size().height, 8);
        EXPECT_EQ(header.backgroundColor(), cg::Color::colorWithWhite(0.2, 1));
        EXPECT_EQ(header.headerLabel()->textColor(), cg::Color::lightGrayColor());
        EXPECT_EQ(header.headerLabel()->font(), cg::Font::boldSystemFontOfSize(12));
    }
    EXPECT_EQ(cases[0].header->frame(), (cg::Rect { 0, 0, 320, 25 }));
    EXPECT_EQ(cases[1].header->headerTitle(), std::nullopt);
}

TEST_F(ConfigurationSectionHeaderTest, ANilTitleShowsNothing)
{
    auto header = ConfigurationSectionHeader::initWithTitle("Säkerhetskopiering");
    EXPECT_EQ(header->headerTitle(), "Säkerhetskopiering");
    EXPECT_EQ(header->headerLabel()->text(), "Säkerhetskopiering");
    // The header keeps "no title" apart from an empty one: the getter returns nullopt, while the
    // label gets an empty string.
    header->setHeaderTitle(std::nullopt);
    EXPECT_EQ(header->headerTitle(), std::nullopt);
    EXPECT_EQ(header->headerLabel()->text(), "");
}

TEST_F(ConfigurationSectionHeaderTest, LooksLikeADarkStrip)
{
    auto header = ConfigurationSectionHeader::initWithTitle("Export");
    EXPECT_TRUE(shell_test::matchesReference(*uitest::renderView(*header, cg::Color::whiteColor()), "section-header"));
}

} // namespace
