/*
 * Gives each delegate call a harmless default, so a delegate overrides just what it needs; an
 * empty optional from the open-URL calls is distinct from false, which is a real refusal.
 */
#include <uikit/ApplicationDelegate.h>

namespace ui {

bool ApplicationDelegate::applicationDidFinishLaunchingWithOptions(Application& application, const ns::Value&)
{
    // A delegate that overrides the options form replaces this forwarding, so the plain form then
    // runs only if the override calls it.
    applicationDidFinishLaunching(application);
    return true;
}

void ApplicationDelegate::applicationDidFinishLaunching(Application&) { }
void ApplicationDelegate::applicationDidBecomeActive(Application&) { }
void ApplicationDelegate::applicationWillResignActive(Application&) { }
void ApplicationDelegate::applicationDidEnterBackground(Application&) { }
void ApplicationDelegate::applicationWillEnterForeground(Application&) { }
void ApplicationDelegate::applicationWillTerminate(Application&) { }
void ApplicationDelegate::applicationDidReceiveMemoryWarning(Application&) { }

std::optional<bool> ApplicationDelegate::applicationOpenURLSourceApplicationAnnotation(Application&, const std::string&, const std::string&,
    const ns::Value&)
{
    return std::nullopt;
}

std::optional<bool> ApplicationDelegate::applicationHandleOpenURL(Application&, const std::string&) { return std::nullopt; }

} // namespace ui
