/*
 * Helpers shared by the drawing tests: a scene is rendered off screen, then checked either whole
 * against a stored picture or at single points. Scenes and checks both use points, while the image
 * holds device pixels, and the image's own scale converts between them.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include <graphics/Context.h>
#include <graphics/Image.h>
#include <graphics/ImageContext.h>
#include <support/ReferenceImage.h>

namespace cg::test {

// Renders a scene of `size` points at scale 2 into a new image.
inline std::shared_ptr<Image> render(Size size, const std::function<void(Context&)>& draw, double scale = 2)
{
    auto imageContext = ImageContext::begin(size, false, scale);
    draw(imageContext->context());
    // The image is taken while the context is still open, before end() closes it.
    auto image = imageContext->image();
    imageContext->end();
    return image;
}

// Compares with tests/graphics/data/<name>.png (support::matchesReference).
inline void expectMatchesReference(const Image& image, const std::string& name,
    support::ImageTolerance tolerance = support::kDrawingTolerance)
{
    EXPECT_TRUE(support::matchesReference(image, "graphics", name, tolerance));
}

using RGBA = std::array<std::uint8_t, 4>;

// A pixel in points (the centre of the device pixel under that point at scale 2).
inline RGBA pixelAtPoint(const Image& image, double x, double y)
{
    // At scale 2, point (15, 5) reads pixel (30, 10). Fractions are cut off, and nothing is
    // clamped, so the point must lie inside the image.
    return image.pixelAt(static_cast<int>(x * image.scale()), static_cast<int>(y * image.scale()));
}

// The tolerance is inclusive and applies to each channel separately, alpha too: 252 matches 255,
// 251 does not.
inline bool near(RGBA actual, RGBA expected, int tolerance = 3)
{
    for (int i = 0; i < 4; ++i) {
        if (std::abs(actual[i] - expected[i]) > tolerance)
            return false;
    }
    return true;
}

inline std::string describe(RGBA p)
{
    std::string out("(");
    for (int i = 0; i < 4; ++i)
        out.append(std::to_string(p[i])).append(i < 3 ? ", " : ")");
    return out;
}

// The colour is variadic because the preprocessor splits { 0, 0, 255, 255 } at its commas;
// __VA_ARGS__ joins it again. A failed check evaluates x and y a second time for the message, so
// they should have no side effects.
#define EXPECT_PIXEL(image, x, y, ...)                                                                     \
    do {                                                                                                   \
        auto actualPixel_ = ::cg::test::pixelAtPoint(image, x, y);                                         \
        ::cg::test::RGBA expectedPixel_ = __VA_ARGS__;                                                     \
        EXPECT_TRUE(::cg::test::near(actualPixel_, expectedPixel_))                                        \
            << "at (" << (x) << ", " << (y) << "): " << ::cg::test::describe(actualPixel_) << " expected " \
            << ::cg::test::describe(expectedPixel_);                                                       \
    } while (false)

} // namespace cg::test
