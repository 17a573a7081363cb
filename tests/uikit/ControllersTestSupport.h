#pragma once

#include <support/ReferenceImage.h>
#include <support/uikit/UIKitTestSupport.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <foundation/Clock.h>
#include <foundation/RunLoop.h>
#include <graphics/Context.h>
#include <graphics/Image.h>
#include <graphics/ImageContext.h>
#include <support/PlatformTest.h>
#include <uikit/AlertView.h>
#include <uikit/Application.h>
#include <uikit/BarButtonItem.h>
#include <uikit/Compositor.h>
#include <uikit/EventInjector.h>
#include <uikit/NavigationBar.h>
#include <uikit/SegmentedControl.h>
#include <uikit/TabBar.h>
#include <uikit/ViewController.h>
#include <uikit/Window.h>

namespace controllers_test {

// A view controller that writes its life into a shared log: "<name>:<event>".
class RecordingController : public ui::ViewController {
public:
    RecordingController(std::string name, std::vector<std::string>* log)
        : m_name(std::move(name))
        , m_log(log)
    {
        setTitle(m_name);
    }
    static std::shared_ptr<RecordingController> create(std::string name, std::vector<std::string>* log)
    {
        return std::make_shared<RecordingController>(std::move(name), log);
    }

    void viewDidLoad() override { note("load"); }
    void viewWillAppear(bool animated) override { note(animated ? "willAppear+" : "willAppear"); }
    void viewDidAppear(bool animated) override { note(animated ? "didAppear+" : "didAppear"); }
    void viewWillDisappear(bool animated) override { note(animated ? "willDisappear+" : "willDisappear"); }
    void viewDidDisappear(bool animated) override { note(animated ? "didDisappear+" : "didDisappear"); }
    void didReceiveMemoryWarning() override { note("memoryWarning"); }

private:
    void note(const std::string& event)
    {
        if (m_log)
            m_log->push_back(m_name + ":" + event);
    }
    std::string m_name;
    std::vector<std::string>* m_log;
};

// A key window over the screen in virtual time, the application and the appearance proxies
// fresh for every test; input goes through the application's event path.
class ControllersTest : public support::PlatformTest {
protected:
    void SetUp() override
    {
        ui::Application::resetForTesting();
        resetAppearance();
        window = ui::Window::create({ 0, 0, 320, 480 });
        window->setBackgroundColor(cg::Color::whiteColor());
        window->makeKeyAndVisible();
    }

    void TearDown() override
    {
        for (auto& alert : ui::AlertView::visibleAlerts())
            alert->dismissWithClickedButtonIndex(-1, false);
        ui::EventInjector::settle();
        ui::ViewController::setRootViewController(*window, nullptr);
        window.reset();
        ns::RunLoop::main().runPending();
        ui::Application::resetForTesting();
        resetAppearance();
    }

    static void resetAppearance()
    {
        ui::NavigationBar::resetAppearance();
        ui::BarButtonItem::resetAppearance();
        ui::TabBar::resetAppearance();
        ui::SegmentedControl::resetAppearance();
    }

    // Takes the log so far and empties it.
    std::vector<std::string> takeLog() { return std::exchange(log, {}); }

    // A tap on the middle of a view, in screen points.
    static void tapView(const ui::View& view)
    {
        cg::Rect frame = view.convertRectToView(view.bounds(), nullptr);
        ui::EventInjector::tap({ frame.midX(), frame.midY() });
    }

    std::shared_ptr<ui::Window> window;
    std::vector<std::string> log;
};

// The view drawn alone at scale 2 on white, as the screen shows it.
inline std::shared_ptr<cg::Image> renderView(ui::View& view) { return uitest::renderView(view); }

// Compares with tests/uikit/data/controllers/<name>.png (support::matchesReference).
inline void expectMatchesReference(const cg::Image& image, const std::string& name)
{
    EXPECT_TRUE(support::matchesReference(image, "uikit", "controllers/" + name, support::kViewTolerance));
}

// A 30 x 30 icon: an opaque shape on transparency (0: disc, 1: square, 2: triangle, 3: ring).
inline std::shared_ptr<const cg::Image> icon(int shape)
{
    auto imageContext = cg::ImageContext::begin({ 30, 30 }, false, 2);
    cg::Context& context = imageContext->context();
    context.setFillColor(cg::Color::blackColor());
    switch (shape % 4) {
    case 0:
        context.fillEllipseInRect({ 3, 3, 24, 24 });
        break;
    case 1:
        context.fillRect({ 5, 5, 20, 20 });
        break;
    case 2:
        context.beginPath();
        context.moveToPoint(15, 3);
        context.addLineToPoint(28, 27);
        context.addLineToPoint(2, 27);
        context.closePath();
        context.fillPath();
        break;
    default:
        context.setStrokeColor(cg::Color::blackColor());
        context.setLineWidth(5);
        context.strokeEllipseInRect({ 5, 5, 20, 20 });
        break;
    }
    auto image = imageContext->image();
    imageContext->end();
    return image;
}

} // namespace controllers_test
