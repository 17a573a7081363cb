#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include <graphics/Image.h>

namespace support {

// How far a rendering may stray from its reference: the largest difference of any channel of
// any pixel, and the mean over all of them (0-255). Rasterizers move edges by a fraction of a
// pixel between versions, so anti-aliased drawing is held to a tolerance rather than to bytes.
struct ImageTolerance {
    int maxChannel;
    double maxMean;
};

// Paths, gradients, images and PDF pages drawn directly.
inline constexpr ImageTolerance kDrawingTolerance { 24, 0.6 };
// Glyphs: hinting and sub-pixel placement move more of the edge.
inline constexpr ImageTolerance kTextTolerance { 40, 1.0 };
// Views drawn alone or as a screen: text, shadows and scaled artwork together.
inline constexpr ImageTolerance kViewTolerance { 40, 0.8 };
// Table and picker views: wheels and rows of text on gradients.
inline constexpr ImageTolerance kTableTolerance { 48, 0.8 };
// The composited screen (status bar, keyboard): whole frames where little but text differs.
inline constexpr ImageTolerance kScreenTolerance { 48, 0.5 };

// Compares `image` with the PNG at `reference`. On a mismatch the image is written to `actual`
// for a look.
//
// One rule for new and changed references: when the reference is missing, or
// ULVENKA_UPDATE_REFERENCES=1 is set, the image is written as the reference and the check FAILS,
// so that a person looks at every image before it is committed.
[[nodiscard]] inline ::testing::AssertionResult matchesReferenceFile(const cg::Image& image, const std::filesystem::path& reference,
    const std::filesystem::path& actual, ImageTolerance tolerance)
{
    const char* update = std::getenv("ULVENKA_UPDATE_REFERENCES");
    auto expected = cg::Image::imageWithContentsOfFile(reference.string(), 1);
    if (!expected || (update && std::string_view(update) == "1")) {
        std::filesystem::create_directories(reference.parent_path());
        if (!image.writePNG(reference.string()).ok())
            return ::testing::AssertionFailure() << "could not write the reference image " << reference;
        return ::testing::AssertionFailure() << "wrote the reference image " << reference << "; look at it before committing it";
    }
    auto difference = cg::Image::compare(image, **expected);
    if (!difference.sameSize)
        return ::testing::AssertionFailure() << reference << ": the size differs";
    if (difference.maxChannelDifference > tolerance.maxChannel || difference.meanChannelDifference > tolerance.maxMean) {
        (void)image.writePNG(actual.string());
        return ::testing::AssertionFailure() << reference << ": differs (max channel " << difference.maxChannelDifference << ", mean "
                                             << difference.meanChannelDifference << "), actual in " << actual;
    }
    return ::testing::AssertionSuccess();
}

// The references of a library's tests: tests/<library>/data/<name>.png (`name` may hold a
// subfolder); a mismatch leaves <library>-<name>.actual.png in the build folder.
[[nodiscard]] inline ::testing::AssertionResult matchesReference(const cg::Image& image, std::string_view library, const std::string& name,
    ImageTolerance tolerance)
{
    std::string flat = std::string(library) + "-" + name;
    for (char& c : flat)
        c = c == '/' ? '-' : c;
    return matchesReferenceFile(image,
        std::filesystem::path(ULVENKA_SOURCE_DIR) / "tests" / std::string(library) / "data" / (name + ".png"),
        std::filesystem::path(ULVENKA_BINARY_DIR) / (flat + ".actual.png"), tolerance);
}

} // namespace support
