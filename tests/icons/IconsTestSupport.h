#pragma once

#include <cairo-pdf.h>
#include <cairo.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include <foundation/RunLoop.h>
#include <graphics/Image.h>
#include <support/ReferenceImage.h>
#include <support/uikit/UIKitTestSupport.h>
#include <uikit/Application.h>
#include <uikit/Window.h>

namespace icons_test {

// Writes a one-page PDF of the given size in points: a black square of half the page's height
// in its lower right quarter, so that sizing and orientation both show in a rendering.
inline void writePDF(const std::filesystem::path& path, double width, double height)
{
    std::filesystem::create_directories(path.parent_path());
    cairo_surface_t* surface = cairo_pdf_surface_create(path.c_str(), width, height);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_rectangle(cr, width / 2, height / 2, width / 2, height / 2);
    cairo_fill(cr);
    cairo_show_page(cr);
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    cairo_surface_destroy(surface);
}

// A key window in virtual time with a fresh home; the application is reset around each test.
class IconsTest : public uitest::KeyWindowTest {
protected:
    void SetUp() override
    {
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        uitest::KeyWindowTest::SetUp();
    }
};

// Alpha of a pixel, in 0...255.
inline int alphaAt(const cg::Image& image, int x, int y) { return image.pixelAt(x, y)[3]; }

// Whether any pixel of the image is not fully transparent.
inline bool hasInk(const cg::Image& image)
{
    auto rgba = image.rgbaData();
    for (std::size_t i = 3; i < rgba.size(); i += 4) {
        if (rgba[i] != 0)
            return true;
    }
    return false;
}

// Compares with tests/icons/data/<name>.png (support::matchesReference).
inline ::testing::AssertionResult matchesReference(const cg::Image& image, const std::string& name)
{
    return support::matchesReference(image, "icons", name, support::kViewTolerance);
}

} // namespace icons_test
