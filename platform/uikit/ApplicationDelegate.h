#pragma once

#include <optional>
#include <string>

#include <foundation/Value.h>
#include <uikit/Forward.h>

namespace ui {

// The application delegate protocol. Every method is optional: the defaults do nothing. The
// open-URL calls return nothing when the delegate does not implement them, so the application
// can choose which one to call, as the platform asks which selector the delegate answers.
class ApplicationDelegate {
public:
    virtual ~ApplicationDelegate() = default;

    // By default calls applicationDidFinishLaunching and answers true.
    virtual bool applicationDidFinishLaunchingWithOptions(Application& application, const ns::Value& launchOptions);
    virtual void applicationDidFinishLaunching(Application& application);
    virtual void applicationDidBecomeActive(Application& application);
    virtual void applicationWillResignActive(Application& application);
    virtual void applicationDidEnterBackground(Application& application);
    virtual void applicationWillEnterForeground(Application& application);
    virtual void applicationWillTerminate(Application& application);
    virtual void applicationDidReceiveMemoryWarning(Application& application);

    // application:openURL:sourceApplication:annotation:
    [[nodiscard]] virtual std::optional<bool> applicationOpenURLSourceApplicationAnnotation(Application& application,
        const std::string& url, const std::string& sourceApplication, const ns::Value& annotation);
    // application:handleOpenURL:
    [[nodiscard]] virtual std::optional<bool> applicationHandleOpenURL(Application& application, const std::string& url);
};

} // namespace ui
