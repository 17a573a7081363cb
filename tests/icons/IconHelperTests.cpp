/*
 * Checks the shared icon helper against the icons in the bundle: which files it lists, which file
 * name a key leads to, and how the images come out. An unknown key is expected to lead to the tag
 * icon both by name and as a drawn image. The images are judged by size, ink, colour and
 * comparison with each other, not against stored pictures.
 */
#include "IconsTestSupport.h"

#include <algorithm>

#include <foundation/Bundle.h>
#include <foundation/FileManager.h>
#include <icons/IconHelper.h>

namespace {

using icons_test::IconsTest;

using IconHelperTest = IconsTest;

TEST_F(IconHelperTest, IndexesTheBundlesIconsLessTheCloseIcon)
{
    auto& helper = IconHelper::sharedInstance();
    EXPECT_EQ(&helper, &IconHelper::sharedInstance());
    auto icons = helper.icons();
    EXPECT_GE(icons.size(), 40u);
    EXPECT_LE(icons.size(), 80u);
    EXPECT_EQ(std::count(icons.begin(), icons.end(), "close.pdf"), 0);
    // The keys that new stores give their categories, and the fallback.
    for (const char* key : { "home", "car", "shopping_cart", "money_bag", "phone", "theater_masks", "tag" }) {
        SCOPED_TRACE(key);
        // Exactly 1, so a missing icon and one listed twice both fail.
        EXPECT_EQ(std::count(icons.begin(), icons.end(), std::string(key) + ".pdf"), 1);
    }
    for (const auto& icon : icons)
        EXPECT_NE(icon.find(".pdf"), std::string::npos) << icon;
}

TEST_F(IconHelperTest, KeysAreLowerCasedAndFallBackToTheTagIcon)
{
    struct Case {
        std::optional<std::string> key;
        const char* fileName;
    };
    // "close" finds its own file although icons() leaves that file out, so the list does not show
    // everything a key can reach.
    const Case cases[] = {
        { "tag", "tag.pdf" },
        { "TAG", "tag.pdf" },
        { "tag.pdf", "tag.pdf" },
        { "Home", "home.pdf" },
        { "money_bag", "money_bag.pdf" },
        { "close", "close.pdf" },
        { std::nullopt, "tag.pdf" },
        { "", "tag.pdf" },
        { "no_such_icon", "tag.pdf" },
        // Only a lower-case extension counts as one: "home.PDF" looks for "home.pdf.pdf".
        { "home.PDF", "tag.pdf" },
    };
    auto& helper = IconHelper::sharedInstance();
    for (const auto& test : cases) {
        SCOPED_TRACE(test.key.value_or("(none)"));
        EXPECT_EQ(helper.fileNameForKey(test.key), test.fileName);
    }
}

TEST_F(IconHelperTest, RendersIconsAtTheHeightAndInTheColour)
{
    auto& helper = IconHelper::sharedInstance();
    auto home = helper.getIconForKey("home", 23);
    auto tag = helper.getIconForKey("tag", 23);
    auto fallback = helper.getIconForKey("no_such_icon", 23);
    ASSERT_TRUE(home && tag && fallback);
    EXPECT_EQ(home->size(), (cg::Size { 23, 23 }));
    EXPECT_EQ(home->scale(), 2);
    EXPECT_TRUE(icons_test::hasInk(*home));
    // The fallback must equal the tag icon in every channel. Home must differ from it, since the
    // first check would also pass if all icons were drawn alike.
    EXPECT_EQ(cg::Image::compare(*fallback, *tag).maxChannelDifference, 0);
    EXPECT_GT(cg::Image::compare(*home, *tag).maxChannelDifference, 0);

    auto red = helper.getIconForKey("home", 23, cg::Color::redColor());
    ASSERT_TRUE(red);
    auto rgba = red->rgbaData();
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
        // Each pixel takes four bytes with alpha last. Only fully opaque pixels must be pure red;
        // partly covered ones, as at smoothed edges, are skipped.
        if (rgba[i + 3] == 255) {
            ASSERT_EQ((std::array<int, 3> { rgba[i], rgba[i + 1], rgba[i + 2] }), (std::array<int, 3> { 255, 0, 0 }));
        }
    }
    EXPECT_TRUE(helper.getIconForKey("car", 23, cg::Color::redColor(), cg::Color::blueColor()));
}

TEST_F(IconHelperTest, EveryIconOfTheBundleRenders)
{
    auto& helper = IconHelper::sharedInstance();
    auto icons = helper.icons();
    // Missing from the list, so added by hand to be drawn as well.
    icons.push_back("close.pdf");
    for (const auto& icon : icons) {
        SCOPED_TRACE(icon);
        auto image = helper.getIconForKey(icon, 28);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->size().height, 28);
        EXPECT_TRUE(icons_test::hasInk(*image));
    }
    // Called without a key, so the test asks only for some icon's path, not for a certain one.
    auto random = helper.getIconFilePath();
    ASSERT_TRUE(random);
    EXPECT_NE(random->find(".pdf"), std::string::npos);
}

} // namespace
