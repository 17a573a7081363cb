/*
 * Checks images from files and raw bytes through to drawn pixels. The file tests write PNGs into a
 * temporary folder and read them back, covering the choice of scale and the errors. The drawing
 * tests render small scenes through a Context and probe single pixels or scan whole runs of them,
 * chiefly to show that nine-part images keep their caps and join without gaps. Sizes are in points
 * and pixel counts are points times the scale, so most expected numbers depend on the scale passed
 * in.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <unistd.h>

#include <graphics/Context.h>
#include <graphics/Image.h>

#include "RenderSupport.h"

namespace cg {
namespace {

namespace fs = std::filesystem;
using test::render;

// Gives each test its own folder, made before the body runs and removed afterwards, even when an
// ASSERT ends the body early.
class ImageFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id and test name keep tests running in parallel from sharing files.
        m_dir = fs::temp_directory_path()
            / ("graphics-image-" + std::to_string(::getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }
    std::string path(const std::string& name) const { return (m_dir / name).string(); }

    fs::path m_dir;
};

// Paints two halves that meet at x = 3 without overlapping, half-transparent red and opaque blue.
// Scale 1 gives 6 x 4 pixels and scale 2 gives 12 x 8, which lets the tests tell the files apart
// by width.
std::shared_ptr<Image> sample(double scale)
{
    return render(
        { 6, 4 },
        [](Context& c) {
            c.setFillColor(Color::colorWithRed(1, 0, 0, 0.5));
            c.fillRect({ 0, 0, 3, 4 });
            c.setFillColor(Color::blueColor());
            c.fillRect({ 3, 0, 3, 4 });
        },
        scale);
}

TEST_F(ImageFiles, PNGRoundTripKeepsPixelsAndStraightAlpha)
{
    auto image = sample(1);
    // Straight alpha leaves red at 255; premultiplied it would be about 128. The alpha is 0.5 x
    // 255 = 127.5, rounded up.
    EXPECT_EQ(image->pixelAt(1, 1), (test::RGBA { 255, 0, 0, 128 }));
    ASSERT_TRUE(image->writePNG(path("a.png")).ok());
    auto read = Image::imageWithContentsOfFile(path("a.png"), 1);
    ASSERT_TRUE(read.ok()) << read.error().description();
    EXPECT_EQ((*read)->size(), (Size { 6, 4 }));
    auto difference = Image::compare(*image, **read);
    EXPECT_TRUE(difference.sameSize);
    EXPECT_EQ(difference.maxChannelDifference, 0);

    auto data = image->pngData();
    ASSERT_TRUE(data.ok());
    // The scale changes only how the pixels are measured: 6 x 4 pixels at scale 2 are 3 x 2
    // points, with the same bytes.
    auto fromData = Image::imageWithData(*data, 2);
    ASSERT_TRUE(fromData.ok());
    EXPECT_EQ((*fromData)->scale(), 2);
    EXPECT_EQ((*fromData)->size(), (Size { 3, 2 }));
    EXPECT_EQ((*fromData)->rgbaData(), image->rgbaData());
}

TEST_F(ImageFiles, RetinaFileIsChosenWhenPresent)
{
    ASSERT_TRUE(sample(1)->writePNG(path("key.png")).ok());
    ASSERT_TRUE(sample(2)->writePNG(path("key@2x.png")).ok());
    // The plain name is asked for, yet scale 2 picks the @2x file: 12 pixels wide, still 6 points.
    auto onScreen = Image::imageWithContentsOfFile(path("key.png"), 2);
    ASSERT_TRUE(onScreen.ok());
    EXPECT_EQ((*onScreen)->scale(), 2);
    EXPECT_EQ((*onScreen)->pixelWidth(), 12);
    EXPECT_EQ((*onScreen)->size(), (Size { 6, 4 }));
    auto plain = Image::imageWithContentsOfFile(path("key.png"), 1);
    ASSERT_TRUE(plain.ok());
    EXPECT_EQ((*plain)->scale(), 1);
    // An @2x name given outright sets the scale to 2, whatever scale was requested.
    auto named = Image::imageWithContentsOfFile(path("key@2x.png"), 1);
    ASSERT_TRUE(named.ok());
    EXPECT_EQ((*named)->scale(), 2);

    // Only the plain file: taken at scale 1 on the screen too.
    fs::remove(path("key@2x.png"));
    auto fallback = Image::imageWithContentsOfFile(path("key.png"), 2);
    ASSERT_TRUE(fallback.ok());
    EXPECT_EQ((*fallback)->scale(), 1);
}

TEST_F(ImageFiles, MissingOrDamagedFilesGiveErrors)
{
    auto missing = Image::imageWithContentsOfFile(path("nothing.png"));
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().domain(), Image::kErrorDomain);
    EXPECT_EQ(missing.error().code(), Image::kFileNotFound);

    // A PNG signature followed by text: the file exists, so the error must be about decoding and
    // not a missing file. The temporary stream closes at the end of the statement, so the bytes
    // are on disk before the read.
    std::ofstream(path("broken.png")) << "\x89PNG\r\n\x1a\n this is not an image";
    auto broken = Image::imageWithContentsOfFile(path("broken.png"));
    ASSERT_FALSE(broken.ok());
    EXPECT_EQ(broken.error().code(), Image::kDecodingFailed);

    auto data = sample(1)->pngData();
    ASSERT_TRUE(data.ok());
    data->resize(data->size() / 2); // cut short
    EXPECT_FALSE(Image::imageWithData(*data).ok());
    EXPECT_FALSE(Image::imageWithData({}).ok());

    // Writing does not create missing folders; it reports an error.
    EXPECT_FALSE(sample(1)->writePNG(path("no/such/folder/a.png")).ok());
}

TEST(Image, CompareReportsMaximumAndMeanDifference)
{
    auto a = Image::imageWithRGBA(2, 1, { 10, 20, 30, 255, 0, 0, 0, 255 });
    // One channel of the eight (two pixels of four) differs by 8, so the maximum is 8 and the mean
    // 8 / 8 = 1.
    auto b = Image::imageWithRGBA(2, 1, { 10, 20, 30, 255, 8, 0, 0, 255 });
    auto difference = Image::compare(*a, *b);
    EXPECT_TRUE(difference.sameSize);
    EXPECT_EQ(difference.maxChannelDifference, 8);
    EXPECT_DOUBLE_EQ(difference.meanChannelDifference, 1.0);
    auto other = Image::imageWithRGBA(1, 1, { 0, 0, 0, 0 });
    EXPECT_FALSE(Image::compare(*a, *other).sameSize);
}

// A 12 x 12 point key with 4-point corners: drawn at 50 x 24, the corners keep their size and
// the middle stretches.
TEST(Image, NinePartImagesKeepTheirCaps)
{
    // Two opposite corners are red, the centre is white and the rest is blue, so a pixel's colour
    // tells which part it came from.
    auto key = render({ 12, 12 }, [](Context& c) {
        c.setFillColor(Color::blueColor());
        c.fillRect({ 0, 0, 12, 12 });
        c.setFillColor(Color::redColor());
        c.fillRect({ 0, 0, 4, 4 });
        c.fillRect({ 8, 8, 4, 4 });
        c.setFillColor(Color::whiteColor());
        c.fillRect({ 4, 4, 4, 4 });
    });
    auto stretchable = key->stretchableImageWithLeftCapWidth(4, 4);
    // Only one point stretches between the caps, so the right and bottom insets are 12 - 4 - 1 =
    // 7.
    EXPECT_EQ(stretchable->capInsets(), (EdgeInsets { 4, 4, 7, 7 }));
    auto resizable = key->resizableImageWithCapInsets({ 4, 4, 4, 4 }, ResizingMode::Stretch);
    // The target spans x 5 to 55 and y 3 to 27. The top-left cap therefore ends at x = 9 and the
    // bottom-right one starts at x = 51, which is why the probes at 10 and 50 find blue.
    auto image = render({ 60, 30 }, [&](Context& c) { c.drawImage(*resizable, { 5, 3, 50, 24 }); });
    EXPECT_PIXEL(*image, 6, 4, { 255, 0, 0, 255 }); // top-left cap
    EXPECT_PIXEL(*image, 10, 4, { 0, 0, 255, 255 }); // top edge stretched
    EXPECT_PIXEL(*image, 53, 25, { 255, 0, 0, 255 }); // bottom-right cap, moved to the corner
    EXPECT_PIXEL(*image, 50, 25, { 0, 0, 255, 255 });
    EXPECT_PIXEL(*image, 30, 15, { 255, 255, 255, 255 }); // middle stretched over the inside
    EXPECT_PIXEL(*image, 2, 2, { 0, 0, 0, 0 });
    test::expectMatchesReference(*image, "nine-part");

    // Smaller than the caps: the caps shrink together and nothing is drawn outside.
    auto small = render({ 10, 10 }, [&](Context& c) { c.drawImage(*resizable, { 0, 0, 6, 6 }); });
    // Caps of 4 + 4 points share 6, so each shrinks to 3: pixel 1 lies in the first cap and pixel
    // 5 in the last.
    EXPECT_PIXEL(*small, 1, 1, { 255, 0, 0, 255 });
    EXPECT_PIXEL(*small, 5, 5, { 255, 0, 0, 255 });
    EXPECT_PIXEL(*small, 8, 8, { 0, 0, 0, 0 });
}

// A bar (a nine-part image with round-ended caps, here plain red) whose length is no whole
// number of points, over white: where the stretched middle meets a cap no pixel lets the white
// show through, upright and turned as the landscape report shows its bars.
TEST(Image, NinePartImagesShowNoSeamWherePartsMeet)
{
    // With no top or bottom inset, and drawn at its own height of 18, the bar stretches along its
    // length only.
    auto bar = render({ 12, 18 }, [](Context& c) {
        c.setFillColor(Color::redColor());
        c.fillRect({ 0, 0, 12, 18 });
    })->resizableImageWithCapInsets({ 0, 4, 0, 4 }, ResizingMode::Stretch);
    struct Case {
        const char* name;
        double lengthPoints;
        bool turned;
        double scale;
    };
    const Case cases[] = {
        { "a whole number of points", 120, false, 2 },
        { "a tenth past a point", 37.1, false, 2 },
        { "three tenths past a point", 137.3, false, 2 },
        { "turned a quarter", 137.3, true, 2 },
        { "at a scale of 1.5", 137.3, false, 1.5 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto image = render(
            { 160, 160 },
            [&](Context& context) {
                context.setFillColor(Color::whiteColor());
                context.fillRect({ 0, 0, 160, 160 });
                if (c.turned) {
                    // Together these three steps send a point (x, y) to (40 - y, x). The bar keeps
                    // its start at 10 and its middle line at 20, but now runs down the image, so
                    // the same pixel range serves both directions.
                    context.translateCTM(20, 10);
                    context.rotateCTM(std::numbers::pi / 2);
                    context.translateCTM(-10, -20);
                }
                context.drawImage(*bar, { 10, 11, c.lengthPoints, 18 });
            },
            c.scale);
        // Along the bar's middle line, every device pixel wholly inside it.
        int first = static_cast<int>(std::ceil(10 * c.scale)) + 1;
        // For 137.3 points at scale 2 the scan runs from 21 to floor(294.6) - 2 = 292, leaving out
        // the end pixels, where the bar's own edge may blend with the white.
        int last = static_cast<int>(std::floor((10 + c.lengthPoints) * c.scale)) - 2;
        int across = static_cast<int>(20 * c.scale);
        int light = 0;
        std::string where;
        for (int along = first; along <= last; ++along) {
            // Turning mirrors the axis across the bar, so row 40 upright corresponds to column 39
            // when turned.
            auto p = c.turned ? image->pixelAt(across - 1, along) : image->pixelAt(along, across);
            // White showing through red raises green and blue; a few levels are allowed for
            // rounding.
            if (p[1] > 3 || p[2] > 3 || p[0] < 252) {
                ++light;
                where += " " + std::to_string(along);
            }
        }
        EXPECT_EQ(light, 0) << "light pixels at" << where;
    }
}

// Unlike the test above, this one has caps on all four sides and scans the whole area, so
// horizontal joins count as well as vertical ones. The backdrop is black, so a gap shows up as a
// loss of green.
TEST(Image, AtAFractionalScaleNinePartImagesShowNoSeams)
{
    struct Case {
        const char* name;
        double scale;
        double x;
    };
    // The 5-point cap is 7.5 pixels at scale 1.5 and 6.25 at 1.25, but exactly 15 at scale 3.
    // Starting at x = 2.3 also puts the rectangle's own left edge inside a pixel, at 3.45 for
    // scale 1.5.
    const Case cases[] = {
        { "caps ending inside a pixel", 1.5, 2 },
        { "and a rectangle off the pixel grid", 1.5, 2.3 },
        { "a quarter scale", 1.25, 2 },
        { "a whole scale", 3, 2.3 },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // Whole pixels at each scale; the caps (5 points) end inside a pixel at 1.5 and 1.25.
        auto green = [](Context& c) {
            c.setFillColor(Color::greenColor());
            c.fillRect({ 0, 0, 12, 12 });
        };
        auto button = render({ 12, 12 }, green, test.scale)->stretchableImageWithLeftCapWidth(5, 5);
        const Rect rect { test.x, 2, 60, 20 };
        auto scene = [&](Context& c) {
            c.setFillColor(Color::blackColor());
            c.fillRect({ 0, 0, 70, 25 });
            c.drawImage(*button, rect);
        };
        auto image = render({ 70, 25 }, scene, test.scale);
        // Inside the rectangle's outer pixels, every pixel is the image's green.
        int left = static_cast<int>(std::ceil(rect.minX() * test.scale));
        // Rounding inward leaves out partly covered columns: at x = 2.3 and scale 1.5, 3.45 to
        // 93.45 becomes columns 4 to 92.
        int right = static_cast<int>(std::floor(rect.maxX() * test.scale));
        int seams = 0;
        for (int y = static_cast<int>(std::ceil(rect.minY() * test.scale)); y < static_cast<int>(rect.maxY() * test.scale) - 1; ++y) {
            for (int x = left; x < right; ++x)
                seams += image->pixelAt(x, y)[1] < 250;
        }
        EXPECT_EQ(seams, 0);
    }
}

TEST(Image, DrawsWithItsScaleBlendModeAndAlpha)
{
    // The 6 x 4 pixels are taken as twice as dense, so drawing at a point covers 3 x 2 points,
    // with red and blue meeting 1.5 points in.
    auto retina = sample(1)->imageWithScale(2); // 3 x 2 points
    EXPECT_EQ(retina->size(), (Size { 3, 2 }));
    auto image = render({ 10, 10 }, [&](Context& c) {
        c.setFillColor(Color::whiteColor());
        c.fillRect({ 0, 0, 10, 10 });
        c.drawImageAtPoint(*retina, { 1, 1 });
        c.drawImage(*retina, { 1, 5, 6, 4 }, BlendMode::Multiply, 1);
        c.drawImageAtPoint(*retina, { 6, 1 }, BlendMode::Normal, 0.5);
    });
    // The probes stay clear of the colour boundary, which falls at x = 2.5 in the first drawing, 4
    // in the second and 7.5 in the third. Multiplying blue with white leaves blue.
    EXPECT_PIXEL(*image, 3.5, 2, { 0, 0, 255, 255 });
    EXPECT_PIXEL(*image, 1.5, 2, { 255, 128, 128, 255 });
    EXPECT_PIXEL(*image, 5, 7, { 0, 0, 255, 255 }); // stretched to twice the size
    EXPECT_PIXEL(*image, 8.5, 2, { 128, 128, 255, 255 }); // half blue over white
}

// The image mask rule: black in the mask lets the image show, white hides it.
TEST(Image, ImageMaskShowsWhereTheMaskIsDark)
{
    // Sixteen bytes of 255 make four opaque white pixels; the checks read only alpha, so the
    // colour plays no part.
    auto red = Image::imageWithRGBA(2, 2, std::vector<std::uint8_t>(16, 255));
    // Pixels run row by row: black, white, then mid-grey and transparent. Grey 128 leaves an alpha
    // of about 255 - 128 = 127.
    auto mask = Image::imageWithRGBA(2, 2, { 0, 0, 0, 255, 255, 255, 255, 255, 128, 128, 128, 255, 0, 0, 0, 0 });
    auto masked = red->imageMaskedWith(*mask);
    EXPECT_EQ(masked->pixelAt(0, 0)[3], 255);
    EXPECT_EQ(masked->pixelAt(1, 0)[3], 0);
    EXPECT_NEAR(masked->pixelAt(0, 1)[3], 127, 2);
    EXPECT_EQ(masked->pixelAt(1, 1)[3], 0); // transparent mask pixels count as white
}

} // namespace
} // namespace cg
