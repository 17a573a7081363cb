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
#include <uikit/Window.h>

namespace shell_test {

// A key window over the screen in virtual time with a fresh home; the application is reset
// around each test.
class ShellTest : public support::PlatformTest {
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

// The view drawn alone at scale 2 over a background, as the screen shows it.
inline std::shared_ptr<cg::Image> render(ui::View& view, cg::Color background)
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

// Compares with tests/shell/data/<name>.png within a tolerance for anti-aliasing. A missing
// reference (or ULVENKA_UPDATE_REFERENCES=1) writes the image there and fails, so that a new
// reference is looked at before it is committed.
inline ::testing::AssertionResult matchesReference(const cg::Image& image, const std::string& name)
{
    std::string path = std::string(ULVENKA_SOURCE_DIR) + "/tests/shell/data/" + name + ".png";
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

} // namespace shell_test
