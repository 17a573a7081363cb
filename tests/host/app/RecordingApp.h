#pragma once

#include <memory>
#include <string>
#include <vector>

#include <foundation/NotificationCenter.h>
#include <uikit/ApplicationDelegate.h>
#include <uikit/TextFieldDelegate.h>

namespace ui {
class Button;
class Label;
class TextField;
class View;
class Window;
} // namespace ui

namespace hosttest {

class FrameProbeLayer;

// A small application for the host's tests: what the user does to it shows in a log of lines
// ("tap 2", "return hej", "url ulvenka://x", "background", ...), kept in memory and, when a
// file is given, appended to it line by line (the window test reads it from another process).
//
// Screen (window points):
//   label  "Tryck: N"                    {20, 40, 280, 30}
//   button "Tryck" counts taps           {20, 80, 130, 44}
//   button "Flytta" slides the box      {170, 80, 130, 44}  (0.3 s ease-out, x 20 -> 200)
//   text field                           {20, 140, 280, 31}
//   box                                  {20, 200, 60, 60}
//   drag pad (logs "drag DX DY")         {20, 300, 280, 150}
// The interface follows the device to landscape (status bar orientation), so hosts turn. The URL
// kBreakFrameURL puts the next frame's drawing context in error ("frame broken"); the first
// frame after it drawn on a healthy context logs "frame whole".
class RecordingApp : public ui::ApplicationDelegate, public ui::TextFieldDelegate {
public:
    static constexpr double kSlideSeconds = 0.3;
    static constexpr const char* kBreakFrameURL = "ulvenka://break-frame";

    explicit RecordingApp(std::string logFile = {});
    ~RecordingApp() override;

    bool applicationDidFinishLaunchingWithOptions(ui::Application& application, const ns::Value& launchOptions) override;
    void applicationDidBecomeActive(ui::Application& application) override;
    void applicationWillResignActive(ui::Application& application) override;
    void applicationDidEnterBackground(ui::Application& application) override;
    void applicationWillEnterForeground(ui::Application& application) override;
    void applicationWillTerminate(ui::Application& application) override;
    std::optional<bool> applicationHandleOpenURL(ui::Application& application, const std::string& url) override;

    bool textFieldShouldReturn(ui::TextField& field) override;

    [[nodiscard]] const std::vector<std::string>& lines() const { return m_lines; }
    [[nodiscard]] bool hasLine(const std::string& line) const;
    [[nodiscard]] int taps() const { return m_taps; }
    [[nodiscard]] ui::TextField& field() const { return *m_field; }
    [[nodiscard]] ui::View& box() const { return *m_box; }
    [[nodiscard]] ui::Label& label() const { return *m_label; }
    [[nodiscard]] ui::Window& window() const { return *m_window; }

    void log(const std::string& line);

private:
    void buildScreen();

    std::string m_logFile;
    std::vector<std::string> m_lines;
    int m_taps { 0 };
    std::shared_ptr<ui::Window> m_window;
    std::shared_ptr<ui::Label> m_label;
    std::shared_ptr<ui::Button> m_tapButton;
    std::shared_ptr<ui::Button> m_slideButton;
    std::shared_ptr<ui::TextField> m_field;
    std::shared_ptr<ui::View> m_box;
    std::shared_ptr<ui::View> m_pad;
    std::shared_ptr<FrameProbeLayer> m_probe;
    ns::NotificationCenter::Token m_orientationToken;
    ns::NotificationCenter::Token m_keyboardToken;
};

} // namespace hosttest
