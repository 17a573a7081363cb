/*
 * Drives the update prompt from offer to answer and checks what each button leaves behind. A test
 * hands an offer dictionary to TFAppUpdater::presentUpdateAlert, which needs the presenter
 * registered by the fixture; the test then reads the alert, taps a button and looks at the opened
 * URLs, the updating flag or the skipped version. The updater is reached through static calls and
 * the defaults are shared, so SetUp puts that state back before each test.
 */
#include <telemetry/TFUpdateAlertViewPresenter.h>

#include <telemetry/TFAppUpdater.h>
#include <telemetry/TFAppUpdaterHelper.h>

#include <foundation/RunLoop.h>
#include <foundation/UserDefaults.h>
#include <support/PlatformTest.h>
#include <uikit/AlertView.h>
#include <uikit/Application.h>
#include <uikit/Button.h>
#include <uikit/EventInjector.h>
#include <uikit/Window.h>

namespace {

// The tests expect these texts word for word in the alert's title and message, and "2.1" is also
// the version that a skip is stored under.
ns::Value::Dictionary offer(bool forced = false)
{
    ns::Value::Dictionary d {
        { "version", ns::Value("2.1") },
        { "title", ns::Value("Ulvenka") },
        { "release_notes", ns::Value("Faster lists.") },
        { "plist_url", ns::Value("https://example.invalid/install.plist") },
        { "release_date", ns::Value("2026-12-01") },
        { "size", ns::Value("12 MB") },
        { "company_name", ns::Value("Velmara") },
    };
    // A normal offer leaves the key out instead of storing false, so the unforced tests cover a
    // missing key.
    if (forced)
        d.set("force_upgrade", ns::Value(true));
    return d;
}

// The update prompt on the application's screen in virtual time; taps go through the
// application's event path and the URLs it opens are captured.
class TFUpdateAlertViewPresenterTest : public support::PlatformTest {
protected:
    void SetUp() override
    {
        ui::Application::resetForTesting();
        ns::UserDefaults::resetStandardUserDefaults();
        // An Install tap leaves this flag true and TearDown does not set it back, so each test
        // clears it first.
        TFAppUpdater::setIsUpdating(false);
        // The opener captures the fixture, so it must not be called once the fixture is gone.
        ui::Application::sharedApplication().setURLOpener([this](const std::string& url) {
            opened.push_back(url);
            return true;
        });
        window = ui::Window::create({ 0, 0, 320, 480 });
        window->makeKeyAndVisible();
        TFAppUpdater::setPresenter(presenter);
    }

    void TearDown() override
    {
        // A test may end with its alert still up, as the orientation test does. Index -1 matches
        // none of its buttons, so the cleanup does not pass for an answer.
        for (auto& alert : ui::AlertView::visibleAlerts())
            alert->dismissWithClickedButtonIndex(-1, false);
        // The dismissal has to run to its end before the check below can expect the updater to be
        // gone.
        ui::EventInjector::settle();
        EXPECT_FALSE(TFAppUpdater::updaterExists()) << "an alert that has gone frees the way for the next";
        TFAppUpdater::setPresenter(nullptr);
        window.reset();
        // Work still queued on the main loop runs here, before the application is reset, and not
        // during the next test.
        ns::RunLoop::main().runPending();
        ui::Application::resetForTesting();
        ns::UserDefaults::resetStandardUserDefaults();
    }

    // The one update alert on screen, once it has popped in.
    static std::shared_ptr<ui::AlertView> shownAlert()
    {
        ui::EventInjector::settle();
        auto alerts = ui::AlertView::visibleAlerts();
        // Null stands for no alert and for several alike; tests that need the exact number count
        // visibleAlerts() themselves.
        return alerts.size() == 1 ? alerts.front() : nullptr;
    }

    static void tapButton(const ui::AlertView& alert, int index)
    {
        auto button = alert.buttonAtIndex(index);
        // A failed ASSERT returns from this helper only; the calling test carries on with its next
        // line.
        ASSERT_TRUE(button);
        cg::Rect frame = button->convertRectToView(button->bounds(), nullptr);
        ui::EventInjector::tap({ frame.midX(), frame.midY() });
        ui::EventInjector::settle();
    }

    std::shared_ptr<TFUpdateAlertViewPresenter> presenter = TFUpdateAlertViewPresenter::create();
    std::shared_ptr<ui::Window> window;
    std::vector<std::string> opened;
};

TEST_F(TFUpdateAlertViewPresenterTest, InstallOpensTheOfferedAddress)
{
    TFAppUpdater::presentUpdateAlert(offer(), true);
    auto alert = shownAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "Ulvenka 2.1\nNow Available");
    // rfind with position 0 can match only at the start, so a result of 0 means "begins with". The
    // text after "(Current Version: " is left open.
    EXPECT_EQ(alert->message().rfind(
                  "Faster lists.\n\n---\nUlvenka 2.1\nSize: 12 MB\nRelease Date: 2026-12-01\nCompany: Velmara\n\n(Current Version: ", 0),
        0u)
        << alert->message();
    ASSERT_EQ(alert->numberOfButtons(), 3);
    EXPECT_EQ(alert->buttonTitleAtIndex(0), "Install");
    EXPECT_EQ(alert->buttonTitleAtIndex(1), "Not Now");
    EXPECT_EQ(alert->buttonTitleAtIndex(2), "Skip This Build");
    EXPECT_EQ(alert->cancelButtonIndex(), 2);
    EXPECT_EQ(alert->firstOtherButtonIndex(), 0);

    TFAppUpdater::presentUpdateAlert(offer(), true);
    EXPECT_EQ(ui::AlertView::visibleAlerts().size(), 1u) << "one prompt at a time";

    // The constant serves as a button index, so it has to agree with the order of titles checked
    // above.
    tapButton(*alert, TFAppUpdater::kInstallButton);
    EXPECT_EQ(opened, (std::vector<std::string> { "https://example.invalid/install.plist" }));
    EXPECT_TRUE(TFAppUpdater::isUpdating());
    EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
    EXPECT_FALSE(presenter->currentHelper()) << "the helper goes with its alert";
    EXPECT_FALSE(TFAppUpdater::shouldSkipVersion("2.1"));
}

TEST_F(TFUpdateAlertViewPresenterTest, NotNowOffersAgainAndSkipHoldsUntilForced)
{
    TFAppUpdater::presentUpdateAlert(offer(), true);
    auto alert = shownAlert();
    ASSERT_TRUE(alert);
    tapButton(*alert, TFAppUpdater::kNotNowButton);
    EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
    EXPECT_FALSE(TFAppUpdater::shouldSkipVersion("2.1")) << "Not Now stores nothing";

    TFAppUpdater::presentUpdateAlert(offer(), true);
    alert = shownAlert();
    ASSERT_TRUE(alert) << "the same build is offered again after Not Now";
    tapButton(*alert, TFAppUpdater::kSkipButton);
    EXPECT_TRUE(TFAppUpdater::shouldSkipVersion("2.1"));
    // The defaults are not reset within the test, so the skip stored by the tap above still
    // applies to this same version.
    TFAppUpdater::presentUpdateAlert(offer(), true);
    EXPECT_FALSE(shownAlert()) << "a skipped build is not offered again";
    EXPECT_TRUE(opened.empty());

    // Forced, it comes back with "Install" alone.
    TFAppUpdater::presentUpdateAlert(offer(true), true);
    alert = shownAlert();
    ASSERT_TRUE(alert);
    ASSERT_EQ(alert->numberOfButtons(), 1);
    EXPECT_EQ(alert->buttonTitleAtIndex(0), "Install");
    // With "Not Now" and "Skip This Build" both gone, no button is left to act as cancel, hence
    // -1.
    EXPECT_EQ(alert->cancelButtonIndex(), -1);
    tapButton(*alert, TFAppUpdater::kInstallButton);
    EXPECT_EQ(opened, (std::vector<std::string> { "https://example.invalid/install.plist" }));
}

TEST_F(TFUpdateAlertViewPresenterTest, NothingShowsForABuildThatMayNotUpdateItself)
{
    // Two conditions are tried one at a time: first the flag is false with a presenter in place,
    // then the flag is true without one.
    TFAppUpdater::presentUpdateAlert(offer(), false);
    EXPECT_FALSE(shownAlert());
    TFAppUpdater::setPresenter(nullptr);
    TFAppUpdater::presentUpdateAlert(offer(), true);
    EXPECT_FALSE(shownAlert()) << "no presenter, no prompt";
}

// A landscape phone shows a normal offer without its message; turning back brings it. A forced
// offer keeps its message.
TEST_F(TFUpdateAlertViewPresenterTest, TheMessageFollowsTheOrientation)
{
    auto& app = ui::Application::sharedApplication();
    app.setStatusBarOrientation(ui::InterfaceOrientation::LandscapeLeft);
    TFAppUpdater::presentUpdateAlert(offer(), true);
    auto alert = shownAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->message(), "") << "landscape at presentation";
    // Nothing settles between the turn and the check, so the alert must change its message within
    // this call.
    app.setStatusBarOrientation(ui::InterfaceOrientation::Portrait);
    EXPECT_EQ(alert->message().rfind("Faster lists.", 0), 0u);
    app.setStatusBarOrientation(ui::InterfaceOrientation::LandscapeRight);
    EXPECT_EQ(alert->message(), "");
    app.setStatusBarOrientation(ui::InterfaceOrientation::PortraitUpsideDown);
    EXPECT_EQ(alert->message().rfind("Faster lists.", 0), 0u);
    // The first prompt has to be answered here, because a second offer is not shown while one is
    // up.
    tapButton(*alert, TFAppUpdater::kNotNowButton);

    app.setStatusBarOrientation(ui::InterfaceOrientation::LandscapeLeft);
    TFAppUpdater::presentUpdateAlert(offer(true), true);
    alert = shownAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->message().rfind("Faster lists.", 0), 0u) << "a forced offer keeps its message";
}

} // namespace
