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

namespace cg::test {

inline std::string referencePath(const std::string& name)
{
    return std::string(ULVENKA_SOURCE_DIR) + "/tests/graphics/data/" + name + ".png";
}

// Renders a scene of `size` points at scale 2 into a new image.
inline std::shared_ptr<Image> render(Size size, const std::function<void(Context&)>& draw, double scale = 2)
{
    auto imageContext = ImageContext::begin(size, false, scale);
    draw(imageContext->context());
    auto image = imageContext->image();
    imageContext->end();
    return image;
}

// Compares with the checked-in PNG of the same name. ULVENKA_UPDATE_REFERENCES=1 rewrites the
// references instead (look at them before committing). A mismatch leaves the actual image in
// the build folder for a look.
inline void expectMatchesReference(const Image& image, const std::string& name, int maxChannel = 24,
    double maxMean = 0.6)
{
    std::string path = referencePath(name);
    if (const char* update = std::getenv("ULVENKA_UPDATE_REFERENCES"); update && std::string(update) == "1") {
        ASSERT_TRUE(image.writePNG(path).ok());
        return;
    }
    auto reference = Image::imageWithContentsOfFile(path, 1);
    ASSERT_TRUE(reference.ok()) << "missing reference " << path;
    auto difference = Image::compare(image, **reference);
    bool matches = difference.sameSize && difference.maxChannelDifference <= maxChannel
        && difference.meanChannelDifference <= maxMean;
    if (!matches) {
        std::string actual = std::string(ULVENKA_BINARY_DIR) + "/" + name + ".actual.png";
        (void)image.writePNG(actual);
        ADD_FAILURE() << name << ": max channel difference " << difference.maxChannelDifference << ", mean "
                      << difference.meanChannelDifference << " (actual written to " << actual << ")";
    }
}

using RGBA = std::array<std::uint8_t, 4>;

// A pixel in points (the centre of the device pixel under that point at scale 2).
inline RGBA pixelAtPoint(const Image& image, double x, double y)
{
    return image.pixelAt(static_cast<int>(x * image.scale()), static_cast<int>(y * image.scale()));
}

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

#define EXPECT_PIXEL(image, x, y, ...)                                                                      \
    do {                                                                                                   \
        auto actualPixel_ = ::cg::test::pixelAtPoint(image, x, y);                                         \
        ::cg::test::RGBA expectedPixel_ = __VA_ARGS__;                                                     \
        EXPECT_TRUE(::cg::test::near(actualPixel_, expectedPixel_)) << "at (" << (x) << ", " << (y)       \
            << "): " << ::cg::test::describe(actualPixel_) << " expected "                                 \
            << ::cg::test::describe(expectedPixel_);                                                       \
    } while (false)

} // namespace cg::test
