#pragma once

#include <foundation/Value.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The seam to the user interface for the update prompt. TFUpdateAlertViewPresenter shows it
// with the platform's alert view; tests and other hosts may install their own with
// TFAppUpdater::setPresenter. Called on the main thread.
class TFUpdateAlertPresenter {
public:
    struct Alert {
        std::string title;
        std::string message;
        std::vector<std::string> buttons; // "Install", then "Not Now" and "Skip This Build" unless forced
        std::optional<int> cancelButtonIndex;
        bool forced { false };
    };
    virtual ~TFUpdateAlertPresenter() = default;
    // Shows the alert; `clicked` gets the button index once the user has chosen, and `gone`
    // runs once the alert has left the screen (after a click or without one).
    virtual void show(const Alert& alert, std::function<void(int buttonIndex)> clicked, std::function<void()> gone) = 0;
    // Opens the installation address with the system (leaves the application).
    virtual void openURL(const std::string& url) = 0;
};

// Turns the update offer of a handshake reply into a prompt to install the newer build, wait,
// or skip this build for good. Shown only for builds that may update themselves and unless the
// option "disableInAppUpdates" is on; one prompt at a time. Without a presenter nothing shows
// (TestFlight installs the alert view presenter when it takes off on the main thread).
class TFAppUpdater {
public:
    static constexpr int kInstallButton = 0;
    static constexpr int kNotNowButton = 1;
    static constexpr int kSkipButton = 2;

    // Asynchronously on the main queue: presentUpdateAlert with whether this build may update
    // itself.
    static void promptIfUpdateExists(const ns::Value::Dictionary& offer);
    // On the main thread: builds the alert and shows it through the presenter, whose click
    // carries out the user's choice. Nothing without a presenter or an alert.
    static void presentUpdateAlert(const ns::Value::Dictionary& offer, bool allowInAppUpdate);
    static void setInAppUpdatesDisabled(bool disabled);
    [[nodiscard]] static bool isUpdating();
    static void setIsUpdating(bool updating);
    [[nodiscard]] static bool shouldSkipVersion(const std::string& version);
    static void skipVersion(const std::string& version);

    // The alert for an offer, or nothing (an alert is up, updates are not allowed or disabled,
    // a field is missing or of the wrong type, or the version was skipped and is not forced).
    [[nodiscard]] static std::optional<TFUpdateAlertPresenter::Alert> updateAlert(const ns::Value::Dictionary& offer,
        bool allowInAppUpdate);
    // Carries out the user's choice for an offer.
    static void clickedButtonAtIndex(const ns::Value::Dictionary& offer, int index);
    // The message to show in an orientation (1 and 2 are portrait): a normal offer on a phone
    // shows only its title and buttons in landscape.
    [[nodiscard]] static std::optional<std::string> messageForOrientation(const TFUpdateAlertPresenter::Alert& alert, int orientation);

    // The presenter is held weakly: its installer keeps it alive.
    static void setPresenter(std::shared_ptr<TFUpdateAlertPresenter> presenter);
    [[nodiscard]] static std::shared_ptr<TFUpdateAlertPresenter> presenter();
    [[nodiscard]] static bool updaterExists();
};
