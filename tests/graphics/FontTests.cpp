/*
 * Checks how requested font names resolve to installed faces and how a face's metrics follow the
 * point size. The first test asks whether the installed fonts can be verified, since the later
 * ones expect Liberation faces behind whatever name they request. Names then go through
 * fontWithName and the resulting family, weight and slant are compared with a table, while the
 * metrics test compares measured values with fractions of the em.
 */
#include <gtest/gtest.h>

#include <graphics/Font.h>

namespace cg {
namespace {

TEST(Font, InstalledFacesAreThere)
{
    auto status = Font::verifyInstalledFonts();
    EXPECT_TRUE(status.ok()) << (status.ok() ? "" : status.error().localizedDescription());
}

TEST(Font, PlatformNamesMapToLiberationFaces)
{
    struct Case {
        const char* name;
        const char* family;
        bool bold;
        bool italic;
    };
    // Weight suffixes collapse to two states: Light and Medium count as regular, W6 as bold. An
    // unknown name still gives a font, in Liberation Sans.
    const Case cases[] = {
        { "Helvetica", "Liberation Sans", false, false },
        { "Helvetica-Bold", "Liberation Sans", true, false },
        { "Helvetica-Oblique", "Liberation Sans", false, true },
        { "HelveticaNeue", "Liberation Sans", false, false },
        { "HelveticaNeue-Bold", "Liberation Sans", true, false },
        { "HelveticaNeue-Light", "Liberation Sans", false, false },
        { "Arial", "Liberation Sans", false, false },
        { "ArialMT", "Liberation Sans", false, false },
        { "Arial-BoldMT", "Liberation Sans", true, false },
        { "Arial-BoldItalicMT", "Liberation Sans", true, true },
        { "TrebuchetMS", "Liberation Sans", false, false },
        { "Futura-Medium", "Liberation Sans", false, false },
        { "AppleSDGothicNeo-Medium", "Liberation Sans", false, false },
        { "HiraKakuProN-W6", "Liberation Sans", true, false },
        { "GeezaPro", "Liberation Sans", false, false },
        { "STHeitiSC-Light", "Liberation Sans", false, false },
        { "Georgia", "Liberation Serif", false, false },
        { "Georgia-Bold", "Liberation Serif", true, false },
        { "Courier", "Liberation Mono", false, false },
        { "NoSuchFont", "Liberation Sans", false, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Font font = Font::fontWithName(c.name, 15);
        // The font reports the name it was asked for, even where the family behind it is a
        // substitute.
        EXPECT_EQ(font.fontName(), c.name);
        EXPECT_EQ(font.familyName(), c.family);
        EXPECT_EQ(font.isBold(), c.bold);
        EXPECT_EQ(font.isItalic(), c.italic);
        EXPECT_EQ(font.pointSize(), 15);
    }
    EXPECT_FALSE(Font::systemFontOfSize(17).isBold());
    EXPECT_TRUE(Font::boldSystemFontOfSize(17).isBold());
    EXPECT_EQ(Font::boldSystemFontOfSize(17).description(), "Liberation Sans Bold 17px");
}

// Liberation Sans has Helvetica's metrics: ascender 0.905 em, descender 0.212 em, capitals
// about 0.69 em.
TEST(Font, MetricsScaleWithTheSizeAndMatchTheFace)
{
    Font font = Font::systemFontOfSize(20);
    EXPECT_NEAR(font.ascender(), 0.905 * 20, 0.3);
    EXPECT_NEAR(font.descender(), -0.212 * 20, 0.3);
    // The descender is negative, below the baseline, so subtracting it adds its depth: at 20
    // points about 18.1 + 4.24 = 22.34.
    EXPECT_NEAR(font.lineHeight(), font.ascender() - font.descender(), 1e-9);
    EXPECT_NEAR(font.capHeight(), 0.688 * 20, 0.4);
    EXPECT_LT(font.xHeight(), font.capHeight());
    Font bigger = font.fontWithSize(40);
    EXPECT_NEAR(bigger.lineHeight(), 2 * font.lineHeight(), 0.2);
}

} // namespace
} // namespace cg
