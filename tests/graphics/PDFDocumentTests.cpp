#include <gtest/gtest.h>

#include <cairo-pdf.h>
#include <cairo.h>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include <graphics/Context.h>
#include <graphics/PDFDocument.h>

#include "RenderSupport.h"

namespace cg {
namespace {

cairo_status_t collect(void* closure, const unsigned char* data, unsigned int length)
{
    auto* out = static_cast<std::vector<std::uint8_t>*>(closure);
    out->insert(out->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}

// A two-page icon file: page 1 is 40 x 20 points, a red triangle pointing up on the left half
// and a blue square at the top right; page 2 is square.
std::vector<std::uint8_t> iconPDF()
{
    std::vector<std::uint8_t> bytes;
    cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(collect, &bytes, 40, 20);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 0, 0);
    cairo_move_to(cr, 0, 20);
    cairo_line_to(cr, 10, 0);
    cairo_line_to(cr, 20, 20);
    cairo_close_path(cr);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 0, 0, 1);
    cairo_rectangle(cr, 30, 0, 10, 10);
    cairo_fill(cr);
    cairo_show_page(cr);
    cairo_pdf_surface_set_size(surface, 30, 30);
    cairo_rectangle(cr, 0, 0, 30, 30);
    cairo_fill(cr);
    cairo_show_page(cr);
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    cairo_surface_destroy(surface);
    return bytes;
}

// A one-page file written by hand, so that its crop box can differ from its media box: the
// media box is 40 x 20, the crop box its right half. Left half red, a blue square at the top
// right.
std::vector<std::uint8_t> croppedPDF()
{
    std::string content = "1 0 0 rg 0 0 20 20 re f 0 0 1 rg 30 10 10 10 re f";
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 40 20] /CropBox [20 0 40 20] /Contents 4 0 R >>",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
    };
    std::string pdf = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(pdf.size());
        pdf.append(std::to_string(i + 1)).append(" 0 obj\n").append(objects[i]).append("\nendobj\n");
    }
    std::size_t xref = pdf.size();
    pdf.append("xref\n0 ").append(std::to_string(objects.size() + 1)).append("\n0000000000 65535 f \n");
    for (auto offset : offsets) {
        char line[21];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        pdf.append(line);
    }
    pdf.append("trailer\n<< /Size ").append(std::to_string(objects.size() + 1)).append(" /Root 1 0 R >>\n");
    pdf.append("startxref\n").append(std::to_string(xref)).append("\n%%EOF\n");
    return { pdf.begin(), pdf.end() };
}

TEST(PDFDocument, CropBoxDecidesWhatIsDrawn)
{
    auto document = PDFDocument::openData(croppedPDF());
    ASSERT_TRUE(document.ok()) << document.error().description();
    auto page = (*document)->page(1);
    EXPECT_TRUE(nearlyEqual(page->cropBox(), Rect { 20, 0, 20, 20 }));
    EXPECT_EQ(page->size(), (Size { 20, 20 }));
    auto upright = test::render({ 20, 20 }, [&](Context& c) { c.drawPDFPage(*page, { 0, 0, 20, 20 }); });
    EXPECT_PIXEL(*upright, 15, 5, { 0, 0, 255, 255 });
    EXPECT_PIXEL(*upright, 5, 5, { 0, 0, 0, 0 }); // the red half is cropped away
    EXPECT_PIXEL(*upright, 15, 15, { 0, 0, 0, 0 });
    Rect box = page->cropBox();
    auto flipped = test::render({ 20, 20 }, [&](Context& c) {
        c.scaleCTM(1, -1);
        c.translateCTM(0, -20);
        c.translateCTM(-box.x(), -box.y());
        c.drawPDFPage(*page);
    });
    EXPECT_LE(Image::compare(*upright, *flipped).maxChannelDifference, 2);
}

TEST(PDFDocument, OpensPagesAndReadsTheirBoxes)
{
    auto document = PDFDocument::openData(iconPDF());
    ASSERT_TRUE(document.ok()) << document.error().description();
    EXPECT_EQ((*document)->pageCount(), 2);
    auto first = (*document)->page(1);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->size(), (Size { 40, 20 }));
    EXPECT_TRUE(nearlyEqual(first->cropBox(), Rect { 0, 0, 40, 20 }));
    auto second = (*document)->page(2);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->size(), (Size { 30, 30 }));
    EXPECT_EQ((*document)->page(0), nullptr);
    EXPECT_EQ((*document)->page(3), nullptr);
    // A page keeps its document alive.
    document = PDFDocument::openData({ 1 });
    EXPECT_EQ(first->size(), (Size { 40, 20 }));
}

// Drawn as the icon renderer does: the page stretched into the rectangle, its top at the top.
TEST(PDFDocument, PageIsDrawnScaledIntoARect)
{
    auto document = PDFDocument::openData(iconPDF());
    ASSERT_TRUE(document.ok());
    auto page = (*document)->page(1);
    auto image = test::render({ 50, 30 }, [&](Context& c) { c.drawPDFPage(*page, { 5, 5, 40, 20 }); });
    EXPECT_PIXEL(*image, 15, 22, { 255, 0, 0, 255 }); // triangle base, at the bottom
    EXPECT_PIXEL(*image, 7, 7, { 0, 0, 0, 0 }); // beside its tip
    EXPECT_PIXEL(*image, 40, 8, { 0, 0, 255, 255 }); // square at the top right
    EXPECT_PIXEL(*image, 40, 20, { 0, 0, 0, 0 });
    test::expectMatchesReference(*image, "pdf-page");

    auto stretched = test::render({ 40, 40 }, [&](Context& c) { c.drawPDFPage(*page, { 0, 0, 40, 40 }); });
    EXPECT_PIXEL(*stretched, 35, 15, { 0, 0, 255, 255 });
    auto fitted = test::render({ 40, 40 }, [&](Context& c) { c.drawPDFPage(*page, { 0, 0, 40, 40 }, PDFScaling::AspectFit); });
    EXPECT_PIXEL(*fitted, 35, 8, { 0, 0, 0, 0 }); // the page sits centred, 20 high
    EXPECT_PIXEL(*fitted, 35, 15, { 0, 0, 255, 255 });
}

// The icon view's way: flip the transform, scale the crop box into the rectangle, move to the
// box's origin and draw the page in its own coordinates. Same picture as the upright call.
TEST(PDFDocument, PageInItsOwnCoordinatesUnderAFlippedTransform)
{
    auto document = PDFDocument::openData(iconPDF());
    ASSERT_TRUE(document.ok());
    auto page = (*document)->page(1);
    Rect box = page->cropBox();
    auto upright = test::render({ 40, 40 }, [&](Context& c) { c.drawPDFPage(*page, { 0, 0, 40, 40 }); });
    auto flipped = test::render({ 40, 40 }, [&](Context& c) {
        c.scaleCTM(1, -1);
        c.translateCTM(0, -40);
        c.scaleCTM(40 / box.width(), 40 / box.height());
        c.translateCTM(-box.x(), -box.y());
        c.drawPDFPage(*page);
    });
    auto difference = Image::compare(*upright, *flipped);
    EXPECT_TRUE(difference.sameSize);
    EXPECT_LE(difference.maxChannelDifference, 2);
}

TEST(PDFDocument, MissingOrDamagedFilesGiveErrors)
{
    auto missing = PDFDocument::open("/nonexistent/icon.pdf");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().code(), PDFDocument::kFileNotFound);

    auto bytes = iconPDF();
    struct Case {
        const char* name;
        std::vector<std::uint8_t> data;
    };
    std::vector<Case> cases = {
        { "empty", {} },
        { "not a PDF", { 'h', 'e', 'l', 'l', 'o' } },
        { "header only", { '%', 'P', 'D', 'F', '-', '1', '.', '4', '\n' } },
        { "cut in half", std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(bytes.size() / 3)) },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = PDFDocument::openData(c.data);
        if (result.ok()) {
            // Poppler may recover a damaged file; then its pages must still be safe to use.
            for (int i = 1; i <= (*result)->pageCount(); ++i) {
                auto page = (*result)->page(i);
                ASSERT_NE(page, nullptr);
                auto image = test::render({ 10, 10 }, [&](Context& ctx) { ctx.drawPDFPage(*page, { 0, 0, 10, 10 }); });
                EXPECT_EQ(image->pixelWidth(), 20);
            }
        } else {
            EXPECT_EQ(result.error().domain(), PDFDocument::kErrorDomain);
        }
    }

    auto dir = std::filesystem::temp_directory_path() / ("graphics-pdf-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "broken.pdf") << "%PDF-1.4\n1 0 obj garbage";
    auto broken = PDFDocument::open((dir / "broken.pdf").string());
    EXPECT_FALSE(broken.ok());
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace cg
