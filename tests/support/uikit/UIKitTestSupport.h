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

} // namespace uitest
