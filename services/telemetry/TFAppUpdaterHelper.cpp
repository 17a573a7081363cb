#include <telemetry/TFAppUpdaterHelper.h>

#include <uikit/Application.h>

std::shared_ptr<TFAppUpdaterHelper> TFAppUpdaterHelper::create(TFUpdateAlertPresenter::Alert info, Clicked clicked)
{
    auto helper = std::make_shared<TFAppUpdaterHelper>(std::move(info), std::move(clicked));
    // The helper owns the observation through its token, so a strong capture here would form a
    // cycle and keep the helper alive.
    std::weak_ptr<TFAppUpdaterHelper> weak = helper;
    helper->m_orientationObservation = ns::NotificationCenter::defaultCenter().addObserver(
        ui::Application::kWillChangeStatusBarOrientationNotification, nullptr, [weak](const ns::Notification& notification) {
            if (auto self = weak.lock())
                self->fixMessageForOrientation(
                    static_cast<int>(notification.userInfo[ui::Application::kStatusBarOrientationUserInfoKey].toInteger()));
        });
    return helper;
}

TFAppUpdaterHelper::TFAppUpdaterHelper(TFUpdateAlertPresenter::Alert info, Clicked clicked)
    : m_info(std::move(info))
    , m_message(m_info.message)
    , m_clicked(std::move(clicked))
{ }

void TFAppUpdaterHelper::dismissAlert()
{
    if (auto alert = m_alert.lock())
        alert->dismissWithClickedButtonIndex(0, false);
}

void TFAppUpdaterHelper::willPresentAlertView(ui::AlertView& alert)
{
    m_message = alert.message();
    fixMessageForOrientation(static_cast<int>(ui::Application::sharedApplication().statusBarOrientation()));
}

void TFAppUpdaterHelper::fixMessageForOrientation(int orientation)
{
    auto alert = m_alert.lock();
    if (!alert)
        return;
    // Work from the stored full text, not the alert's current one, which an earlier landscape turn
    // may have emptied.
    TFUpdateAlertPresenter::Alert shown = m_info;
    shown.message = m_message;
    alert->setMessage(TFAppUpdater::messageForOrientation(shown, orientation).value_or(std::string()));
}

void TFAppUpdaterHelper::alertViewClickedButtonAtIndex(ui::AlertView& alert, int index)
{
    alert.setMessage({});
    // The message stays cleared while the alert fades out, whatever the orientation does.
    m_orientationObservation.reset();
    if (m_clicked)
        m_clicked(index);
}

void TFAppUpdaterHelper::alertViewDidDismissWithButtonIndex(ui::AlertView&, int)
{
    m_orientationObservation.reset();
    // Emptying the member before the call keeps a repeated dismissal from running it twice.
    if (auto gone = std::exchange(m_gone, nullptr))
        gone();
}
