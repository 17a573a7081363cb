#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include <foundation/Clock.h>
#include <foundation/RunLoop.h>
#include <graphics/Context.h>
#include <graphics/Image.h>
#include <graphics/ImageContext.h>
#include <support/PlatformTest.h>
#include <uikit/Application.h>
#include <uikit/Compositor.h>
#include <uikit/EventInjector.h>
#include <uikit/Window.h>

namespace tables_test {

// A key window over the screen in virtual time, fresh for every test; touches go through the
// application's event path.
class TablesTest : public support::PlatformTest {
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

    static void touch(ui::TouchPhase phase, cg::Point point)
    {
        ui::Application::sharedApplication().sendTouch(phase, point);
        ns::RunLoop::main().runPending();
    }

    std::shared_ptr<ui::Window> window;
};

// The view drawn alone at scale 2 on `background`, as the screen shows it.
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

// Compares with tests/uikit/data/tables/<name>.png; ULVENKA_UPDATE_REFERENCES=1 rewrites it.
inline void expectMatchesReference(const cg::Image& image, const std::string& name, int maxChannel = 48,
    double maxMean = 0.8)
{
    std::string path = std::string(ULVENKA_SOURCE_DIR) + "/tests/uikit/data/tables/" + name + ".png";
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

} // namespace tables_test
