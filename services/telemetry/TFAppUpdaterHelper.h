#pragma once

#include <telemetry/TFAppUpdater.h>

#include <foundation/NotificationCenter.h>
#include <uikit/AlertView.h>

#include <functional>
#include <memory>

// The update alert's delegate: carries out the user's choice and keeps the alert readable when
// the phone turns. It lives exactly as long as its alert is on screen (the presenter that made
// it holds it until the alert is dismissed); it refers to the alert without owning it. While
// the alert is up, the full message is kept here, so that a landscape phone can show the alert
// without it and a turn back to portrait brings it back. Main thread only.
class TFAppUpdaterHelper : public ui::AlertViewDelegate {
public:
    using Clicked = std::function<void(int buttonIndex)>;
    using Gone = std::function<void()>;

    // `clicked` gets the index the user tapped.
    [[nodiscard]] static std::shared_ptr<TFAppUpdaterHelper> create(TFUpdateAlertPresenter::Alert info, Clicked clicked);
    TFAppUpdaterHelper(TFUpdateAlertPresenter::Alert info, Clicked clicked);

    [[nodiscard]] std::shared_ptr<ui::AlertView> alert() const { return m_alert.lock(); }
    void setAlert(const std::shared_ptr<ui::AlertView>& alert) { m_alert = alert; }
    // Runs once, when the alert has been dismissed (with a click or without one).
    void setGone(Gone gone) { m_gone = std::move(gone); }
    [[nodiscard]] const TFUpdateAlertPresenter::Alert& info() const { return m_info; }

    // Dismisses the alert with button index 0, not animated, without a click.
    void dismissAlert();

    void alertViewClickedButtonAtIndex(ui::AlertView& alert, int index) override;
    void willPresentAlertView(ui::AlertView& alert) override;
    void alertViewDidDismissWithButtonIndex(ui::AlertView& alert, int index) override;

private:
    void fixMessageForOrientation(int orientation);

    TFUpdateAlertPresenter::Alert m_info;
    std::string m_message;
    std::weak_ptr<ui::AlertView> m_alert;
    Clicked m_clicked;
    Gone m_gone;
    ns::NotificationCenter::Token m_orientationObservation;
};
