#pragma once

#include <cairo-pdf.h>
#include <cairo.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include <foundation/RunLoop.h>
#include <graphics/Image.h>
#include <support/PlatformTest.h>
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
class IconsTest : public support::PlatformTest {
protected:
    void SetUp() override
    {
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        ui::Application::resetForTesting();
        window = ui::Window::create({ 0, 0, 320, 480 });
        window->setBackgroundColor(cg::Color::whiteColor());
        window->makeKeyAndVisible();
    }

    void TearDown() override
    {
        window->endEditing(true);
        window.reset();
        ns::RunLoop::main().runPending();
        ui::Application::resetForTesting();
    }

    std::shared_ptr<ui::Window> window;
};

// Alpha of a pixel, in 0...255.
inline int alphaAt(const cg::Image& image, int x, int y)
{
    return image.pixelAt(x, y)[3];
}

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

// Compares with tests/icons/data/<name>.png within a tolerance for anti-aliasing. A missing
// reference (or ULVENKA_UPDATE_REFERENCES=1) writes the image there and fails, so that a new
// reference is looked at before it is committed.
inline ::testing::AssertionResult matchesReference(const cg::Image& image, const std::string& name)
{
    std::string path = std::string(ULVENKA_SOURCE_DIR) + "/tests/icons/data/" + name + ".png";
    auto reference = cg::Image::imageWithContentsOfFile(path, 1);
    const char* update = std::getenv("ULVENKA_UPDATE_REFERENCES");
    if (!reference || (update && std::string(update) == "1")) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        (void)image.writePNG(path);
        return ::testing::AssertionFailure() << "wrote reference image " << path;
    }
    auto difference = cg::Image::compare(image, **reference);
    if (!difference.sameSize)
        return ::testing::AssertionFailure() << name << ": size differs";
    if (difference.maxChannelDifference > 40 || difference.meanChannelDifference > 0.8) {
        std::string actual = std::string(ULVENKA_BINARY_DIR) + "/" + name + ".actual.png";
        (void)image.writePNG(actual);
        return ::testing::AssertionFailure() << name << ": differs (max " << difference.maxChannelDifference << ", mean "
                                             << difference.meanChannelDifference << "), actual in " << actual;
    }
    return ::testing::AssertionSuccess();
}

} // namespace icons_test
