#pragma once

#include <cstdlib>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include <graphics/Image.h>
#include <support/PlatformTest.h>
#include <uikit/Application.h>
#include <uikit/Screen.h>
#include <uikit/Window.h>

namespace uitest {

// The fixture of the UI tests: virtual time, a fresh home, the application reset before and
// after, and no sound device.
class UIKitTest : public support::PlatformTest {
protected:
    UIKitTest()
    {
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        ui::Application::resetForTesting();
    }
    ~UIKitTest() override { ui::Application::resetForTesting(); }

    // A key window over the whole screen with a white background.
    static std::shared_ptr<ui::Window> makeWindow()
    {
        auto window = ui::Window::create(ui::Screen::mainScreen().bounds());
        window->setBackgroundColor(cg::Color::whiteColor());
        window->makeKeyAndVisible();
        return window;
    }
};

// Compares an image with tests/uikit/data/<name>.png (within a small tolerance for
// anti-aliasing differences). When the reference is missing, or ULVENKA_UPDATE_IMAGES is set,
// the image is written there and the check fails, so a new reference is looked at before it is
// committed.
inline ::testing::AssertionResult matchesReference(const cg::Image& image, const std::string& name)
{
    std::string path = std::string(ULVENKA_SOURCE_DIR) + "/tests/uikit/data/" + name + ".png";
    auto reference = cg::Image::imageWithContentsOfFile(path, 1);
    if (!reference || std::getenv("ULVENKA_UPDATE_IMAGES")) {
        (void)image.writePNG(path);
        return ::testing::AssertionFailure() << "wrote reference image " << path;
    }
    auto difference = cg::Image::compare(image, **reference);
    if (!difference.sameSize)
        return ::testing::AssertionFailure() << name << ": size differs";
    if (difference.maxChannelDifference > 48 || difference.meanChannelDifference > 0.5) {
        (void)image.writePNG(std::string(ULVENKA_BINARY_DIR) + "/" + name + "-actual.png");
        return ::testing::AssertionFailure() << name << ": differs (max " << difference.maxChannelDifference << ", mean "
                                             << difference.meanChannelDifference << ")";
    }
    return ::testing::AssertionSuccess();
}

} // namespace uitest
