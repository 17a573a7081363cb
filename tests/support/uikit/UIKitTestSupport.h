#pragma once

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include <foundation/Clock.h>
#include <foundation/RunLoop.h>
#include <graphics/Context.h>
#include <graphics/Image.h>
#include <graphics/ImageContext.h>
#include <support/PlatformTest.h>
#include <uikit/Application.h>
#include <uikit/Compositor.h>
#include <uikit/EventInjector.h>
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

// A key window over the screen in virtual time, fresh for every test; touches go through the
// application's event path (EventInjector, Application::sendTouch).
class KeyWindowTest : public support::PlatformTest {
protected:
    void SetUp() override
    {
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

    static void touch(ui::TouchPhase phase, cg::Point point)
    {
        ui::Application::sharedApplication().sendTouch(phase, point);
        ns::RunLoop::main().runPending();
    }

    std::shared_ptr<ui::Window> window;
};

// The view drawn alone at scale 2 on `background` (white by default), as the screen shows it.
inline std::shared_ptr<cg::Image> renderView(ui::View& view, cg::Color background = cg::Color::whiteColor())
{
    view.layoutIfNeeded();
    ui::Compositor::displayTree(view.layer());
    auto snapshot = ui::Compositor::snapshot(view.layer(), ns::Clock::monotonic());
    auto imageContext = cg::ImageContext::begin(view.bounds().size, false, 2);
    imageContext->context().setFillColor(background);
    imageContext->context().fillRect({ {}, view.bounds().size });
    imageContext->context().drawImage(*snapshot, { {}, view.bounds().size });
    auto image = imageContext->image();
    imageContext->end();
    return image;
}

// Compares with tests/uikit/data/<folder>/<name>.png, failing beyond `maxChannel` on any channel
// or `maxMean` on average (the actual image is then written to the build folder);
// ULVENKA_UPDATE_REFERENCES=1 rewrites the reference (look at it before committing).
inline void expectMatchesReferenceIn(const std::string& folder, const cg::Image& image, const std::string& name,
    int maxChannel, double maxMean)
{
    std::string path = std::string(ULVENKA_SOURCE_DIR) + "/tests/uikit/data/" + folder + "/" + name + ".png";
    if (const char* update = std::getenv("ULVENKA_UPDATE_REFERENCES"); update && std::string(update) == "1") {
        ASSERT_TRUE(image.writePNG(path).ok());
        return;
    }
    auto reference = cg::Image::imageWithContentsOfFile(path, 1);
    ASSERT_TRUE(reference.ok()) << "missing reference " << path;
    auto difference = cg::Image::compare(image, **reference);
    bool matches = difference.sameSize && difference.maxChannelDifference <= maxChannel
        && difference.meanChannelDifference <= maxMean;
    if (!matches) {
        std::string actual = std::string(ULVENKA_BINARY_DIR) + "/" + name + ".actual.png";
        (void)image.writePNG(actual);
        ADD_FAILURE() << name << ": max channel difference " << difference.maxChannelDifference << ", mean "
                      << difference.meanChannelDifference << " (actual written to " << actual << ")";
    }
}

// Compares with <ULVENKA_SOURCE_DIR>/<dataFolder>/<name>.png, failing beyond `maxChannel` on any
// channel or `maxMean` on average (the actual image is then written to the build folder). A
// missing reference (or ULVENKA_UPDATE_REFERENCES=1) writes the image there and fails, so that a
// new reference is looked at before it is committed.
inline ::testing::AssertionResult matchesReferenceOrWrite(const std::string& dataFolder, const cg::Image& image,
    const std::string& name, int maxChannel, double maxMean)
{
    std::string path = std::string(ULVENKA_SOURCE_DIR) + "/" + dataFolder + "/" + name + ".png";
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
    if (difference.maxChannelDifference > maxChannel || difference.meanChannelDifference > maxMean) {
        std::string actual = std::string(ULVENKA_BINARY_DIR) + "/" + name + ".actual.png";
        (void)image.writePNG(actual);
        return ::testing::AssertionFailure() << name << ": differs (max " << difference.maxChannelDifference << ", mean "
                                             << difference.meanChannelDifference << "), actual in " << actual;
    }
    return ::testing::AssertionSuccess();
}

} // namespace uitest
