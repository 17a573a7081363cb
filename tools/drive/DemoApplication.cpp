// A stand-in application for ulvenka-drive until the real one exists: a counter button, a text
// field and a label, enough to see the driver's commands work. Not part of any product.

#include <memory>

#include <graphics/Color.h>
#include <host/ApplicationFactory.h>
#include <uikit/Application.h>
#include <uikit/Button.h>
#include <uikit/Label.h>
#include <uikit/Screen.h>
#include <uikit/TextField.h>
#include <uikit/Window.h>

namespace {

// Builds one window when launching finishes and fills it with a label, a button and a text field.
// A tap on the button runs a closure that raises the delegate's counter and rewrites the label,
// while the field has no handler attached. The factory function at the end hands the delegate to
// the host.
class DemoApplication : public ui::ApplicationDelegate {
public:
    bool applicationDidFinishLaunchingWithOptions(ui::Application&, const ns::Value&) override
    {
        m_window = ui::Window::create(ui::Screen::mainScreen().bounds());
        m_window->setBackgroundColor(cg::Color::whiteColor());
        auto label = ui::Label::create({ 20, 40, 280, 30 });
        label->setText("Ulvenka: 0");
        m_window->addSubview(label);
        auto button = ui::Button::buttonWithType(ui::ButtonType::RoundedRect);
        button->setFrame({ 20, 80, 280, 44 });
        button->setTitle("Tryck", ui::ControlStateBit::Normal);
        // The weak pointer lets the closure reach the label without owning it. The count rises
        // before it is shown, so the first tap turns "Ulvenka: 0" into "Ulvenka: 1".
        button->addTarget([this, weakLabel = std::weak_ptr<ui::Label>(label)] {
            if (auto shown = weakLabel.lock())
                shown->setText("Ulvenka: " + std::to_string(++m_taps));
        }, ui::ControlEvent::TouchUpInside);
        m_window->addSubview(button);
        auto field = ui::TextField::create({ 20, 140, 280, 31 });
        field->setBorderStyle(ui::TextBorderStyle::RoundedRect);
        field->setPlaceholder("Text");
        m_window->addSubview(field);
        m_window->makeKeyAndVisible();
        return true;
    }

private:
    // Held as a member so that the window outlives the launch method.
    std::shared_ptr<ui::Window> m_window;
    int m_taps { 0 };
};

} // namespace

std::shared_ptr<ui::ApplicationDelegate> createApplicationDelegate()
{
    return std::make_shared<DemoApplication>();
}
