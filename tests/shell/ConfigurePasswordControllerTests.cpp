// The password settings screen: the checks in their order, and what leaving the screen stores.

#include <gtest/gtest.h>

#include <data/CommonTools.h>
#include <foundation/UserDefaults.h>
#include <shell/ConfigurePasswordController.h>
#include <support/MainLoop.h>
#include <support/PlatformTest.h>
#include <uikit/Application.h>
#include <uikit/NavigationController.h>
#include <uikit/TextField.h>
#include <uikit/Window.h>

namespace {

TEST(ConfigurePasswordControllerTest, TheFirstFailingCheckNamesTheMessage)
{
    struct Case {
        const char* password;
        const char* confirmation;
        const char* email;
        std::optional<std::string> message;
    };
    // Each failing row passes the checks before its own: "123" fails on length though it matches
    // its confirmation, and an empty confirmation is reported as missing, not as a mismatch. The
    // last two rows show that one letter after the final dot is too few, while "å" before the @ is
    // accepted. No message means the input is valid.
    const Case cases[] = {
        { "123", "123", "anna@exempel.se", "Lösenordet ska vara 4 siffror." },
        { "1234", "", "anna@exempel.se", "Bekräfta lösenordet genom att ange det igen." },
        { "1234", "4321", "anna@exempel.se", "Lösenorden matchar inte." },
        { "1234", "1234", "a@b.s", "Du måste ange en korrekt e-postadress." },
        { "1234", "1234", "å@b.se", std::nullopt },
    };
    for (const auto& c : cases) {
        // The explicit std::string is needed because two C strings cannot be joined with +.
        SCOPED_TRACE(c.password + std::string("/") + c.confirmation + "/" + c.email);
        EXPECT_EQ(ConfigurePasswordController::validationMessage(c.password, c.confirmation, c.email), c.message);
    }
}

// Puts a navigation controller in a key window so the screen can be pushed and popped. Stored
// defaults and application state are reset both before and after each test, since a password left
// behind would change what leaving the screen does.
class ConfigurePasswordTest : public support::PlatformTest {
protected:
    void SetUp() override
    {
        ns::UserDefaults::resetStandardUserDefaults();
        ui::Application::resetForTesting();
        window = ui::Window::create({ 0, 0, 320, 480 });
        navigation = ui::NavigationController::create(ui::ViewController::create());
        ui::ViewController::setRootViewController(*window, navigation);
        window->makeKeyAndVisible();
        // The appearance calls are made by hand only when showing the window has not already
        // brought the controller to the appeared state, so it does not go through the transition
        // twice.
        if (navigation->appearanceState() != ui::ViewController::AppearanceState::Appeared) {
            navigation->beginAppearanceTransition(true, false);
            navigation->endAppearanceTransition();
        }
        support::drainMainLoop();
    }

    void TearDown() override
    {
        // Editing ends while the window and its fields still exist. The main loop is drained after
        // they are released, so queued work runs before the application state is reset.
        window->endEditing(true);
        navigation.reset();
        window.reset();
        support::drainMainLoop();
        ui::Application::resetForTesting();
        ns::UserDefaults::resetStandardUserDefaults();
    }

    // Pushes without animation, then drains the loop and lays out the view, so callers get a
    // screen whose fields can be used at once.
    std::shared_ptr<ConfigurePasswordController> push()
    {
        auto screen = ConfigurePasswordController::create();
        navigation->pushViewController(screen, false);
        support::drainMainLoop();
        screen->view()->layoutIfNeeded();
        return screen;
    }

    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ui::NavigationController> navigation;
};

// Goes through three visits sharing one set of defaults. What decides the outcome of leaving is
// whether a password is stored: after the save it is, so the lock stays on, and once the key is
// removed the lock is turned off.
TEST_F(ConfigurePasswordTest, SavingStoresTheLockAndLeavingWithoutOneTurnsItOff)
{
    auto screen = push();
    ASSERT_TRUE(screen->passwordField() && screen->confirmPasswordField() && screen->emailField());
    screen->passwordField()->setText("1234");
    screen->confirmPasswordField()->setText("1234");
    screen->emailField()->setText("anna@exempel.se");
    screen->saveButtonPressed();
    support::drainMainLoop();
    EXPECT_TRUE(CommonTools::isPasswordSwitch());
    EXPECT_EQ(CommonTools::getPassword(), "1234");
    // Only the root controller is left, so saving also closed the screen.
    EXPECT_EQ(navigation->viewControllers().size(), 1u) << "popped";

    // A later visit left without saving keeps what was stored.
    push()->viewWillDisappear(false);
    EXPECT_TRUE(CommonTools::isPasswordSwitch());

    // A first visit left without saving leaves the lock off.
    ns::UserDefaults::standardUserDefaults().removeObjectForKey("password");
    // The switch is turned on beforehand so that its being off at the end can only come from
    // leaving the screen. The check after the push shows that opening the screen does not change
    // it.
    ns::UserDefaults::standardUserDefaults().setBool("passwordSwitch", true);
    auto third = push();
    EXPECT_TRUE(ns::UserDefaults::standardUserDefaults().objectForKey("passwordSwitch").toBool(false));
    // The screen is told it goes (in this bare window the pop does not pass appearance on).
    third->viewWillDisappear(false);
    // The argument is the opposite of the expected value, here and in the check above, so a result
    // that merely echoed it would fail.
    EXPECT_FALSE(ns::UserDefaults::standardUserDefaults().objectForKey("passwordSwitch").toBool(true));
}

} // namespace
