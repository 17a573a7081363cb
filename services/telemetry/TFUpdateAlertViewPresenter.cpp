#include <telemetry/TFUpdateAlertViewPresenter.h>

#include <telemetry/TFAppUpdaterHelper.h>
#include <telemetry/TFLogManager.h>

#include <uikit/AlertView.h>
#include <uikit/Application.h>

std::shared_ptr<TFUpdateAlertViewPresenter> TFUpdateAlertViewPresenter::create() { return std::make_shared<TFUpdateAlertViewPresenter>(); }

void TFUpdateAlertViewPresenter::show(const Alert& alert, std::function<void(int buttonIndex)> clicked, std::function<void()> gone)
{
    std::weak_ptr<TFUpdateAlertViewPresenter> weakSelf = weak_from_this();
    auto helper = TFAppUpdaterHelper::create(alert, std::move(clicked));
    // The platform's indexes: no cancel button at creation, so "Install" is 0 and the buttons
    // added after it follow; "Skip This Build" then becomes the cancel button (shown last).
    std::vector<std::string> first;
    if (!alert.buttons.empty())
        first.push_back(alert.buttons.front());
    auto view = ui::AlertView::create(alert.title, alert.message, {}, std::nullopt, std::move(first));
    for (std::size_t i = 1; i < alert.buttons.size(); ++i)
        view->addButtonWithTitle(alert.buttons[i]);
    if (alert.cancelButtonIndex)
        view->setCancelButtonIndex(*alert.cancelButtonIndex);
    helper->setAlert(view);
    helper->setGone([weakSelf, raw = helper.get(), gone = std::move(gone)] {
        if (gone)
            gone();
        auto self = weakSelf.lock();
        if (self && self->m_helper.get() == raw)
            self->m_helper.reset(); // the last owner: the helper goes with its alert
    });
    view->setDelegate(helper);
    m_helper = helper;
    view->show();
}

void TFUpdateAlertViewPresenter::openURL(const std::string& url)
{
    if (!ui::Application::sharedApplication().openURL(url))
        TFLog("TestFlight: Could not open the installation address %s", url.c_str());
}
