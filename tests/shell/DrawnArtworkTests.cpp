/*
 * Checks how an artwork set chooses between an image file in the bundle and a drawing made in
 * code, and that a drawing is painted a single time. Both tests build their sets from one table of
 * two drawings whose painter counts its runs through a pointer to the test's own counter, so the
 * counter has to outlive the sets.
 */
#include "ShellTestSupport.h"

#include <graphics/Context.h>
#include <graphics/Image.h>
#include <shell/DrawnArtwork.h>

namespace {

using DrawnArtworkTest = shell_test::ShellTest;

// The bundle has "tableshadowtop.png" (4 x 8 pixels) and "tableshadowtop@2x.png" (8 x 16); the
// drawings here are 3 x 3 points so that the answer shows where it came from.
DrawnArtwork::Drawings drawings(int* paints)
{
    auto paint = [paints](cg::Context& c) {
        ++*paints;
        c.fillRect({ 0, 0, 3, 3 });
    };
    return { { "tableshadowtop", { { 3, 3 }, paint } }, { "drawn.png", { { 3, 3 }, paint } } };
}

TEST_F(DrawnArtworkTest, BundleImagesReplaceDrawingsOnlyWhereAllowed)
{
    int paints = 0;
    DrawnArtwork replaceable(drawings(&paints), DrawnArtwork::BundleImages::Replace);
    DrawnArtwork drawnOnly(drawings(&paints), DrawnArtwork::BundleImages::Ignore);

    auto bundled = replaceable.imageNamed("tableshadowtop");
    ASSERT_TRUE(bundled);
    EXPECT_EQ(bundled->size(), (cg::Size { 4, 8 })) << "the @2x file, at scale 2";
    EXPECT_EQ(bundled->scale(), 2);
    ASSERT_TRUE(replaceable.imageNamed("tableshadowtop.png")) << "the name may carry its extension";
    EXPECT_EQ(replaceable.imageNamed("tableshadowtop.png")->size(), (cg::Size { 4, 8 }));

    auto drawn = drawnOnly.imageNamed("tableshadowtop");
    ASSERT_TRUE(drawn);
    EXPECT_EQ(drawn->size(), (cg::Size { 3, 3 }));
    // A drawing comes out at scale 2 as well, so the scale cannot tell the two sources apart; the
    // size does.
    EXPECT_EQ(drawn->scale(), 2);

    EXPECT_EQ(replaceable.imageNamed("drawn.png")->size(), (cg::Size { 3, 3 })) << "no bundle file: drawn";
    EXPECT_FALSE(replaceable.imageNamed("nowhere.png"));
    EXPECT_FALSE(drawnOnly.imageNamed("nowhere.png"));
    // One run is drawnOnly painting tableshadowtop, the other is replaceable painting drawn.png.
    // The bundled lookups and the unknown names add none.
    EXPECT_EQ(paints, 2);
}

TEST_F(DrawnArtworkTest, DrawsEachImageOnce)
{
    int paints = 0;
    DrawnArtwork artwork(drawings(&paints), DrawnArtwork::BundleImages::Ignore);
    auto first = artwork.imageNamed("drawn.png");
    EXPECT_EQ(artwork.imageNamed("drawn.png"), first);
    EXPECT_FALSE(artwork.imageNamed("nowhere.png"));
    EXPECT_FALSE(artwork.imageNamed("nowhere.png"));
    EXPECT_EQ(paints, 1);
}

} // namespace
