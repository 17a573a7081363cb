/*
 * Checks how PDF pages become images, how the renderings are cached on disk, and the tinting, PDF
 * view and JPEG helpers that go with them. The fixture writes one small PDF with a black square in
 * its lower right quarter, and tests tell orientation and tinting from single pixels. A request
 * looks for a PNG named after the file's identity and the wanted size; one that decodes to the
 * right size is returned, otherwise the page is rendered and the PNG written. Tests reach that PNG
 * through cachePath to replace or damage it.
 */
#include "IconsTestSupport.h"

#include <chrono>
#include <fstream>
#include <regex>

#include <foundation/FileManager.h>
#include <foundation/Paths.h>
#include <foundation/URL.h>
#include <graphics/ImageContext.h>
#include <icons/PDFView.h>
#include <icons/UIImagePDF.h>
#include <icons/UIViewImage.h>

namespace {

using icons_test::IconsTest;

// A 30 x 20 point PDF in the test's home, and the cache folder the renderer uses.
class UIImagePDFTest : public IconsTest {
protected:
    void SetUp() override
    {
        // The base comes first, because the PDF is written under the fresh home it sets up.
        IconsTest::SetUp();
        pdfPath = home / "pdf" / "wide.pdf";
        icons_test::writePDF(pdfPath, 30, 20);
        url = ns::URL::fileURLWithPath(pdfPath.string());
    }

    // The 2 and the 1 must match what the renderer itself uses, since tests compare this name with
    // the files it wrote. The dereference needs a URL; without one there is no name.
    [[nodiscard]] std::string cachePath(cg::Size size) const { return *UIImagePDF::cacheFilenameForURL(url, size, 2, 1); }

    [[nodiscard]] std::vector<std::string> cacheFiles() const
    {
        std::vector<std::string> names;
        auto folder = std::filesystem::path(ns::cachesDirectory()) / UIImagePDF::kCacheFolderName;
        // Before the first rendering the folder may not exist, and iterating a missing one would
        // throw.
        if (std::filesystem::exists(folder)) {
            for (const auto& entry : std::filesystem::directory_iterator(folder))
                names.push_back(entry.path().filename().string());
        }
        // Directory iteration promises no order, so the names are sorted to compare with a sorted
        // list.
        std::sort(names.begin(), names.end());
        return names;
    }

    std::filesystem::path pdfPath;
    ns::URL url = ns::URL::fileURLWithPath("/");
};

TEST_F(UIImagePDFTest, SizesFromOneDimensionKeepTheCropBoxAspectRoundedUp)
{
    struct Case {
        const char* name;
        std::shared_ptr<cg::Image> image;
        cg::Size expected;
    };
    const Case cases[] = {
        { "height 23: 34.5 raised to 35", UIImagePDF::imageWithPDFURLAtHeight(url, 23), { 35, 23 } },
        { "width 23: 15.33 raised to 16", UIImagePDF::imageWithPDFURLAtWidth(url, 23), { 23, 16 } },
        { "original size", UIImagePDF::originalSizeImageWithPDFURL(url), { 30, 20 } },
        { "explicit size", UIImagePDF::imageWithPDFURLAtSize(url, { 12, 40 }), { 12, 40 } },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        ASSERT_TRUE(test.image);
        EXPECT_EQ(test.image->size(), test.expected);
        EXPECT_EQ(test.image->scale(), 2);
        // At scale 2 the 35-point image is 70 pixels wide; sides rounded up to whole points give
        // whole pixels.
        EXPECT_EQ(test.image->pixelWidth(), static_cast<int>(test.expected.width * 2));
    }
}

TEST_F(UIImagePDFTest, DrawsThePageUprightAndStretchedIntoTheImage)
{
    // At scale 2 this is 60 x 40 pixels with the square from (30, 20) on. The pixel (45, 30) is
    // its middle; ink at (45, 10) would mean an upside-down page, and ink at (10, 30) a mirrored
    // one.
    auto image = UIImagePDF::imageWithPDFURLAtSize(url, { 30, 20 });
    ASSERT_TRUE(image);
    // The square sits in the lower right quarter of the page; the rest is transparent.
    EXPECT_EQ(icons_test::alphaAt(*image, 45, 30), 255);
    EXPECT_EQ(icons_test::alphaAt(*image, 10, 10), 0);
    EXPECT_EQ(icons_test::alphaAt(*image, 45, 10), 0);
    EXPECT_EQ(icons_test::alphaAt(*image, 10, 30), 0);
}

TEST_F(UIImagePDFTest, MissingFilesGiveNoImage)
{
    auto missing = ns::URL::fileURLWithPath((home / "none.pdf").string());
    EXPECT_FALSE(UIImagePDF::imageWithPDFURLAtHeight(missing, 23));
    EXPECT_FALSE(UIImagePDF::imageWithPDFURLAtHeight(std::nullopt, 23));
    EXPECT_FALSE(UIImagePDF::cacheFilenameForURL(std::nullopt, { 1, 1 }, 2, 1));
    EXPECT_TRUE(PDFView::mediaRectForURL(std::nullopt).isNull());
    // Without a file the count is still 1, so a count of 1 does not prove that a document is
    // there.
    EXPECT_EQ(PDFView::pageCountForURL(std::nullopt), 1);
    EXPECT_EQ(PDFView::pageCountForURL(url), 1);
}

TEST_F(UIImagePDFTest, CacheFilesAreNamedByFileIdentityAndPixelSize)
{
    auto small = cachePath({ 35, 23 });
    auto large = cachePath({ 46, 30 });
    EXPECT_TRUE(std::regex_match(std::filesystem::path(small).filename().string(), std::regex("[0-9a-f]{32}\\.png")));
    EXPECT_EQ(std::filesystem::path(small).parent_path(), std::filesystem::path(ns::cachesDirectory()) / "__PDF_CACHE__");
    EXPECT_NE(small, large);
    // The last two arguments are part of the name too: the same size with another value in either
    // place is another file.
    EXPECT_NE(small, *UIImagePDF::cacheFilenameForURL(url, { 35, 23 }, 2, 2));
    EXPECT_NE(small, *UIImagePDF::cacheFilenameForURL(url, { 35, 23 }, 1, 1));

    // A changed file (modification date, then size) is another cache entry.
    std::filesystem::last_write_time(pdfPath, std::filesystem::last_write_time(pdfPath) - std::chrono::hours(1));
    auto older = cachePath({ 35, 23 });
    EXPECT_NE(small, older);
    {
        std::ofstream(pdfPath, std::ios::app) << "\n% grown\n";
    }
    // Appending set the date to now. An hour less brings it back to about the date that older was
    // named with, so that the size is the main difference between the two.
    std::filesystem::last_write_time(pdfPath, std::filesystem::last_write_time(pdfPath) - std::chrono::hours(1));
    EXPECT_NE(older, cachePath({ 35, 23 }));
}

TEST_F(UIImagePDFTest, RenderingsAreKeptAndReadBack)
{
    auto first = UIImagePDF::imageWithPDFURLAtHeight(url, 23);
    auto second = UIImagePDF::imageWithPDFURLAtHeight(url, 30);
    ASSERT_TRUE(first && second);
    auto path = cachePath({ 35, 23 });
    // Heights 23 and 30 give widths 35 and 45 (30 * 30 / 20), hence two names; these are digests,
    // so their order is not known before sorting.
    std::vector<std::string> expected { std::filesystem::path(path).filename().string(),
        std::filesystem::path(cachePath({ 45, 30 })).filename().string() };
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(cacheFiles(), expected) << "one file per rendering, no temporary files left";

    // A hit reads the file and does not open the PDF: put a red picture of the right size
    // there, and the next request returns it.
    auto red = UIImagePDF::createBackgroundImageWithColor(cg::Color::redColor(), { 35, 23 });
    ASSERT_TRUE(red->writePNG(path).ok());
    auto hit = UIImagePDF::imageWithPDFURLAtHeight(url, 23);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->size(), first->size());
    EXPECT_EQ(hit->scale(), 2);
    // The square starts at pixel (35, 23), so a rendering of the page would be transparent at (10,
    // 10). Opaque red has to come from the file put there.
    EXPECT_EQ(hit->pixelAt(10, 10), (std::array<std::uint8_t, 4> { 255, 0, 0, 255 }));
}

TEST_F(UIImagePDFTest, CacheFilesThatDoNotDecodeAreRenderedAgain)
{
    auto fresh = UIImagePDF::imageWithPDFURLAtHeight(url, 23);
    ASSERT_TRUE(fresh);
    auto path = cachePath({ 35, 23 });
    auto good = ns::FileManager::defaultManager().contentsAtPath(path);
    ASSERT_TRUE(good.ok());

    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
    };
    auto truncated = *good;
    truncated.resize(truncated.size() / 2);
    // A valid PNG that decodes but has the wrong size: it must be refused just as the broken ones
    // are.
    auto wrongSize = *UIImagePDF::createBackgroundImageWithColor(cg::Color::redColor(), { 10, 10 })->pngData();
    const Case cases[] = {
        { "truncated by a crash", truncated },
        { "empty", {} },
        { "not a PNG", { 'n', 'o', 't', ' ', 'p', 'n', 'g' } },
        { "a PNG of another size", wrongSize },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        {
            // The stream is a temporary and closes at the end of the statement, so the damaged
            // bytes are in the file before the next request.
            std::ofstream(path, std::ios::binary | std::ios::trunc)
                .write(reinterpret_cast<const char*>(test.bytes.data()), static_cast<std::streamsize>(test.bytes.size()));
        }
        auto image = UIImagePDF::imageWithPDFURLAtHeight(url, 23);
        ASSERT_TRUE(image);
        EXPECT_EQ(cg::Image::compare(*image, *fresh).maxChannelDifference, 0);
        // The damaged file was replaced by a good one.
        auto rewritten = ns::FileManager::defaultManager().contentsAtPath(path);
        ASSERT_TRUE(rewritten.ok());
        // Byte equality can be asked for because rendering and encoding the same page again gives
        // the same bytes.
        EXPECT_EQ(*rewritten, *good);
    }
}

TEST_F(UIImagePDFTest, AnUnwritableCacheStillGivesTheRendering)
{
    // A file where the cache folder belongs: the folder cannot be made, nothing can be written.
    auto folder = std::filesystem::path(ns::cachesDirectory()) / UIImagePDF::kCacheFolderName;
    {
        std::ofstream(folder) << "in the way";
    }
    auto image = UIImagePDF::imageWithPDFURLAtHeight(url, 23);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), (cg::Size { 35, 23 }));
    EXPECT_TRUE(icons_test::hasInk(*image));
}

TEST_F(UIImagePDFTest, TintsKeepTheShapeAndTakeTheColour)
{
    auto image = UIImagePDF::imageWithPDFURLAtSize(url, { 30, 20 });
    ASSERT_TRUE(image);
    auto green = UIImagePDF::ipMaskedImageNamedColor(*image, cg::Color::colorWithRed(0, 0.5, 0));
    EXPECT_EQ(green->size(), image->size());
    // 0.5 * 255 = 127.5, which becomes 128. The alpha stays that of the page, so the transparent
    // corner stays transparent.
    EXPECT_EQ(green->pixelAt(45, 30), (std::array<std::uint8_t, 4> { 0, 128, 0, 255 }));
    EXPECT_EQ(green->pixelAt(10, 10)[3], 0);

    auto gradient = UIImagePDF::ipMaskedImageNamedFromColorToColor(*image, cg::Color::redColor(), cg::Color::blueColor());
    // The square covers pixel rows 20 to 39, so the two readings lie just below its top edge and
    // on its last row.
    auto top = gradient->pixelAt(45, 21);
    auto bottom = gradient->pixelAt(45, 39);
    EXPECT_EQ(gradient->pixelAt(10, 10)[3], 0);
    EXPECT_GT(top[0], bottom[0]) << "red fades toward the bottom";
    EXPECT_LT(top[2], bottom[2]) << "blue grows toward the bottom";

    auto ramp = UIImagePDF::gradientImageSize({ 4, 10 }, cg::Color::whiteColor(), cg::Color::blackColor());
    EXPECT_EQ(ramp->scale(), 1);
    EXPECT_GT(ramp->pixelAt(0, 0)[0], 230);
    // At scale 1 the ten points are ten rows, the last at y = 9. An even ramp read at row centres
    // would be near 242 and 13, so both bounds leave room.
    EXPECT_LT(ramp->pixelAt(0, 9)[0], 25);
}

TEST_F(UIImagePDFTest, APDFViewWithoutAFileDrawsNothing)
{
    auto view = PDFView::create({ 0, 0, 20, 20 });
    EXPECT_EQ(view->page(), 1);
    // hasInk counts a pixel with any alpha, so a background colour would hide whether the page was
    // drawn.
    view->setBackgroundColor(cg::Color::clearColor());
    EXPECT_FALSE(icons_test::hasInk(*UIViewImage::image(*view)));
    view->setResourceURL(url);
    EXPECT_TRUE(icons_test::hasInk(*UIViewImage::image(*view)));
}

TEST_F(UIImagePDFTest, AViewIsSavedAsJPEGAtTheQualityAsked)
{
    auto view = ui::View::create({ 0, 0, 40, 30 });
    view->setBackgroundColor(cg::Color::colorWithRed(0.8, 0.1, 0.1));
    auto square = ui::View::create({ 10, 5, 20, 20 });
    square->setBackgroundColor(cg::Color::whiteColor());
    view->addSubview(square);
    auto snapshot = UIViewImage::image(*view);

    auto fine = (home / "fine.jpg").string();
    auto coarse = (home / "coarse.jpg").string();
    ASSERT_TRUE(UIViewImage::saveJPEG(*view, fine, 1.0).ok());
    ASSERT_TRUE(UIViewImage::saveJPEG(*view, coarse, 0.1).ok());
    // Read at the snapshot's scale, so that the sizes can agree. JPEG is lossy even at the highest
    // quality, hence a small mean difference rather than equality.
    auto read = cg::Image::imageWithJPEGFile(fine, snapshot->scale());
    ASSERT_TRUE(read.ok());
    auto difference = cg::Image::compare(*snapshot, *read.value());
    EXPECT_TRUE(difference.sameSize);
    EXPECT_LT(difference.meanChannelDifference, 1.5);
    EXPECT_LT(std::filesystem::file_size(coarse), std::filesystem::file_size(fine));
    // A missing folder is not created: the save reports failure instead.
    EXPECT_FALSE(UIViewImage::saveJPEG(*view, (home / "no/such/folder/x.jpg").string(), 1.0).ok());
}

} // namespace
