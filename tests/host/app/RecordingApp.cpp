/*
 * Builds a one-window screen and turns what happens to it into lines of text: button, field, drag
 * pad, notification and lifecycle callbacks end in log(), which keeps each line in memory and can
 * append it to a file. The screen is built at launch, and the members it fills are null until
 * then. A URL can also arm a probe layer that spoils a drawing context and later reports a healthy
 * one. Callbacks hold a pointer or reference to the app, so it must outlive their last call.
 */
#include "RecordingApp.h"

#include <cairo.h>
#include <cmath>
#include <fstream>

#include <graphics/Color.h>
#include <graphics/Context.h>
#include <uikit/Application.h>
#include <uikit/Button.h>
#include <uikit/Device.h>
#include <uikit/KeyboardInfo.h>
#include <uikit/Label.h>
#include <uikit/Layer.h>
#include <uikit/Screen.h>
#include <uikit/TextField.h>
#include <uikit/Touch.h>
#include <uikit/Window.h>

namespace hosttest {

namespace {

// Logs how far a finger moved between its down and its up.
class DragPad : public ui::View {
public:
    explicit DragPad(RecordingApp& app)
        : ui::View({ 20, 300, 280, 150 })
        , m_app(app)
    { }
    void touchesBegan(const ui::TouchSet& touches, const ui::Event&) override { m_start = touches.front()->locationInView(this); }
    void touchesEnded(const ui::TouchSet& touches, const ui::Event&) override
    {
        cg::Point end = touches.front()->locationInView(this);
        // Both points are in the pad's own coordinates, and the difference is rounded, not each
        // end: down at (10.4, 50) and up at (40.6, 40) gives 30.2 and -10, logged as "drag 30
        // -10".
        m_app.log("drag " + std::to_string(std::lround(end.x - m_start.x)) + " " + std::to_string(std::lround(end.y - m_start.y)));
    }
    // And how far the mouse wheel asks it to scroll.
    bool scrollWheel(double deltaX, double deltaY) override
    {
        m_app.log("wheel " + std::to_string(std::lround(deltaX)) + " " + std::to_string(std::lround(deltaY)));
        return true;
    }
    [[nodiscard]] std::string className() const override { return "DragPad"; }

private:
    RecordingApp& m_app;
    cg::Point m_start;
};

} // namespace

// A layer that draws nothing; asked to, it puts the drawing context of the next frame in error
// (as a failing cairo call does, for good), and then says once when a frame reaches it on a
// healthy context again.
class FrameProbeLayer : public ui::Layer {
public:
    explicit FrameProbeLayer(RecordingApp& app)
        : m_app(app)
    { }
    void breakNextFrame()
    {
        // Only arms the probe: the context is spoiled in renderContent, so "frame broken" is
        // logged when the layer is next drawn.
        m_breakNext = true;
        setNeedsDisplay();
    }
    void renderContent(cg::Context& context, const cg::Rect&) const override
    {
        if (m_breakNext) {
            m_breakNext = false;
            m_broken = true;
            // cairo rejects a negative dash length and puts the context in an error state that it
            // does not leave, so later drawing on that context has no effect.
            const double negativeDash[] = { 1, -1 };
            cairo_set_dash(context.cairo(), negativeDash, 2, 0);
            m_app.log("frame broken");
        } else if (m_broken && !context.failure()) {
            // Drawing again on a failed context keeps m_broken set, so "frame whole" is logged
            // once, at the first draw whose context reports no failure.
            m_broken = false;
            m_app.log("frame whole");
        }
    }

private:
    RecordingApp& m_app;
    // Changed while the compositor draws, through its const path.
    mutable bool m_breakNext { false };
    mutable bool m_broken { false };
};

namespace {

ui::InterfaceOrientation interfaceFor(ui::DeviceOrientation device)
{
    // An interface stays upright by turning against the device, so left and right swap; every
    // other orientation is shown as Portrait.
    switch (device) {
    case ui::DeviceOrientation::LandscapeLeft:
        return ui::InterfaceOrientation::LandscapeRight;
    case ui::DeviceOrientation::LandscapeRight:
        return ui::InterfaceOrientation::LandscapeLeft;
    default:
        return ui::InterfaceOrientation::Portrait;
    }
}

} // namespace

RecordingApp::RecordingApp(std::string logFile)
    : m_logFile(std::move(logFile))
{ }

RecordingApp::~RecordingApp()
{
    // The field was given this object as its delegate and may have other owners that keep it
    // alive, so the link is cut here. m_field is null if the screen was never built.
    if (m_field)
        m_field->setDelegate(nullptr);
    ui::Device::currentDevice().endGeneratingDeviceOrientationNotifications();
}

void RecordingApp::log(const std::string& line)
{
    m_lines.push_back(line);
    if (!m_logFile.empty()) {
        // Opened and closed for each line, so that the line has left this process when log()
        // returns and another one can read it. No lock guards m_lines or the file, so calls must
        // come from one thread at a time.
        std::ofstream out(m_logFile, std::ios::app);
        out << line << '\n';
    }
}

// Compares whole lines: "tap 1" does not match "tap 12".
bool RecordingApp::hasLine(const std::string& line) const { return std::find(m_lines.begin(), m_lines.end(), line) != m_lines.end(); }

void RecordingApp::buildScreen()
{
    m_window = ui::Window::create(ui::Screen::mainScreen().bounds());
    m_window->setBackgroundColor(cg::Color::whiteColor());

    m_label = ui::Label::create({ 20, 40, 280, 30 });
    m_label->setText("Tryck: 0");
    m_window->addSubview(m_label);

    m_tapButton = ui::Button::buttonWithType(ui::ButtonType::RoundedRect);
    m_tapButton->setFrame({ 20, 80, 130, 44 });
    m_tapButton->setTitle("Tryck", ui::ControlStateBit::Normal);
    m_tapButton->addTarget(
        [this] {
            ++m_taps;
            m_label->setText("Tryck: " + std::to_string(m_taps));
            log("tap " + std::to_string(m_taps));
        },
        ui::ControlEvent::TouchUpInside);
    m_window->addSubview(m_tapButton);

    m_slideButton = ui::Button::buttonWithType(ui::ButtonType::RoundedRect);
    m_slideButton->setFrame({ 170, 80, 130, 44 });
    m_slideButton->setTitle("Flytta", ui::ControlStateBit::Normal);
    m_slideButton->addTarget(
        [this] {
            // Nothing moves the box back, so a second press slides it to the frame it already has.
            // The log line comes from the completion block, not from the press.
            ui::View::animateWithDuration(
                kSlideSeconds, 0, ui::AnimationOption::CurveEaseOut,
                [this] {
                    m_box->setFrame({ 200, 200, 60, 60 });
                },
                [this](bool finished) { log(std::string("slid ") + (finished ? "finished" : "cut")); });
        },
        ui::ControlEvent::TouchUpInside);
    m_window->addSubview(m_slideButton);

    m_field = ui::TextField::create({ 20, 140, 280, 31 });
    m_field->setBorderStyle(ui::TextBorderStyle::RoundedRect);
    m_field->setPlaceholder("Text");
    m_field->setDelegate(this);
    m_window->addSubview(m_field);

    m_box = ui::View::create({ 20, 200, 60, 60 });
    m_box->setBackgroundColor(cg::Color::colorWithRed(0.8, 0.1, 0.1));
    m_window->addSubview(m_box);

    m_pad = std::make_shared<DragPad>(*this);
    m_pad->setBackgroundColor(cg::Color::colorWithWhite(0.9));
    m_window->addSubview(m_pad);

    m_probe = std::make_shared<FrameProbeLayer>(*this);
    m_probe->setFrame({ 0, 0, 1, 1 });
    m_window->layer().addSublayer(m_probe);

    m_window->makeKeyAndVisible();
}

bool RecordingApp::applicationDidFinishLaunchingWithOptions(ui::Application& application, const ns::Value& launchOptions)
{
    buildScreen();
    log(launchOptions.isNull() ? "launch" : "launch with options");
    m_keyboardToken = ns::NotificationCenter::defaultCenter().addObserver(ui::KeyboardInfo::kWillShowNotification, nullptr,
        [this](const ns::Notification&) { log("keyboard up"); });
    ui::Device& device = ui::Device::currentDevice();
    device.beginGeneratingDeviceOrientationNotifications();
    m_orientationToken = ns::NotificationCenter::defaultCenter().addObserver(ui::Device::kOrientationDidChangeNotification, nullptr,
        [this, &application](const ns::Notification&) {
            auto orientation = ui::Device::currentDevice().orientation();
            // Logged as the enum's number, and before the status bar is turned, so that lines
            // caused by the turn come after it.
            log("orientation " + std::to_string(static_cast<int>(orientation)));
            application.setStatusBarOrientation(interfaceFor(orientation));
        });
    return true;
}

void RecordingApp::applicationDidBecomeActive(ui::Application&) { log("active"); }
void RecordingApp::applicationWillResignActive(ui::Application&) { log("resign"); }
void RecordingApp::applicationDidEnterBackground(ui::Application&) { log("background"); }
void RecordingApp::applicationWillEnterForeground(ui::Application&) { log("foreground"); }

void RecordingApp::applicationWillTerminate(ui::Application&)
{
    // Without a screen there is no field, and the text is logged as empty.
    log("terminate taps=" + std::to_string(m_taps) + " text=" + (m_field ? m_field->text() : ""));
}

std::optional<bool> RecordingApp::applicationHandleOpenURL(ui::Application&, const std::string& url)
{
    // Logged before the comparison, so a break request leaves its "url" line ahead of "frame
    // broken". The probe exists only once the screen is built, so that request must come after
    // launch.
    log("url " + url);
    if (url == kBreakFrameURL)
        m_probe->breakNextFrame();
    return true;
}

bool RecordingApp::textFieldShouldReturn(ui::TextField& field)
{
    log("return " + field.text());
    field.resignFirstResponder();
    return true;
}

} // namespace hosttest
