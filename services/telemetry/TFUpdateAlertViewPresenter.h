#pragma once

#include <telemetry/TFAppUpdater.h>

#include <memory>
#include <string>

class TFAppUpdaterHelper;

// The update prompt on screen: shows the offer as the platform's alert view ("Install" at index
// 0, then "Not Now" and "Skip This Build", the latter as the cancel button) and opens the
// installation address through the application. TestFlight installs one when it takes off on
// the main thread. It holds the helper of the alert on screen until that alert is dismissed.
// Main thread only.
class TFUpdateAlertViewPresenter : public TFUpdateAlertPresenter, public std::enable_shared_from_this<TFUpdateAlertViewPresenter> {
public:
    [[nodiscard]] static std::shared_ptr<TFUpdateAlertViewPresenter> create();

    void show(const Alert& alert, std::function<void(int buttonIndex)> clicked, std::function<void()> gone) override;
    void openURL(const std::string& url) override;

    // The helper of the alert on screen, or null.
    [[nodiscard]] std::shared_ptr<TFAppUpdaterHelper> currentHelper() const { return m_helper; }

private:
    std::shared_ptr<TFAppUpdaterHelper> m_helper;
};
