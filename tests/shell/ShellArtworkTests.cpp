#include "ShellTestSupport.h"

#include <foundation/Clock.h>
#include <graphics/Image.h>
#include <shell/ShellArtwork.h>
#include <uikit/Compositor.h>
#include <uikit/ImageView.h>
#include <uikit/Screen.h>

#include <array>
#include <cstdint>
#include <cstdlib>

namespace {

using ShellArtworkTest = shell_test::ShellTest;

// The screen at another scale for one test.
struct ScreenScale {
    explicit ScreenScale(double scale) { ui::Screen::mainScreen().setScale(scale); }
    ~ScreenScale() { ui::Screen::mainScreen().setScale(ui::Screen::kDefaultScale); }
};

// The screens' background at the largest scale a window takes: it covers the screen with the
// same dark gradient in every column, from the top's colour to the bottom's, while what it keeps
// is a column of pixels, not a screen of them (9.4 MiB at scale 4).
TEST_F(ShellArtworkTest, TheBackgroundCoversTheScreenFromAColumnOfPixels)
{
    constexpr double kScale = 4;
    ScreenScale screenScale(kScale);
    auto view = ShellArtwork::backgroundView();
    ASSERT_TRUE(view);
    const auto image = view->image();
    ASSERT_TRUE(image);
    EXPECT_EQ(image->scale(), kScale);
    EXPECT_LE(image->pixelWidth(), kScale) << "the kept drawing is one point wide";
    EXPECT_EQ(view->frame(), ui::Screen::mainScreen().bounds());

    ui::Compositor::displayTree(view->layer());
    auto shown = ui::Compositor::snapshot(view->layer(), ns::Clock::monotonic());
    ASSERT_TRUE(shown);
    ASSERT_EQ(shown->pixelWidth(), 320 * kScale);

    auto near = [](std::array<std::uint8_t, 4> pixel, std::array<int, 3> rgb) {
        for (int c = 0; c < 3; ++c) {
            if (std::abs(pixel[c] - rgb[c]) > 2)
                return false;
        }
        return pixel[3] == 255;
    };
    const int last = shown->pixelWidth() - 1;
    for (int y : { 0, shown->pixelHeight() / 2, shown->pixelHeight() - 1 }) {
        SCOPED_TRACE(y);
        const auto left = shown->pixelAt(0, y);
        EXPECT_EQ(left[3], 255) << "opaque to the edge";
        EXPECT_EQ(shown->pixelAt(last / 2, y), left);
        EXPECT_EQ(shown->pixelAt(last, y), left) << "the same to the right edge";
    }
    EXPECT_TRUE(near(shown->pixelAt(0, 0), { 46, 52, 58 }));
    EXPECT_TRUE(near(shown->pixelAt(last, shown->pixelHeight() - 1), { 22, 25, 29 }));
}

} // namespace
