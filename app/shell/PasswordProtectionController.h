#pragma once

#include <foundation/Error.h>
#include <foundation/Timer.h>
#include <uikit/TextFieldDelegate.h>
#include <uikit/ViewController.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class PasswordProtectionDelegate;

namespace ui {
class ActivityIndicatorView;
class Button;
class ImageView;
class Label;
class TextField;
class View;
} // namespace ui

// The full-screen lock: four dot places over a hidden number-pad field. The fourth digit is
// compared with the stored "password": a match dismisses the lock (on the next run-loop turn), a
// mismatch shows the forgot button and, 0.2 s later, vibrates and clears the entry. The forgot
// button sends the stored password to the stored e-mail address through the maker's reminder
// endpoint (HTTPS, see reminderURL) on a thread of its own; "Lösenordet skickat" is shown only
// when the endpoint accepted the request, an error alert otherwise.
//
// Made anew for every lock by the application's lock (ApplicationLock), which presents it and is
// its delegate (held weakly). Main thread, except the reminder request.
class PasswordProtectionController : public ui::ViewController, public ui::TextFieldDelegate {
public:
    static constexpr const char* kReminderHostInfoKey = "KxPasswordReminderHost";
    static constexpr const char* kReminderURLEnvironment = "ULVENKA_PASSWORD_REMINDER_URL";
    static constexpr const char* kReminderPath = "/kxpwdreq.php";

    [[nodiscard]] static std::shared_ptr<PasswordProtectionController> create();

    void setDelegate(std::weak_ptr<PasswordProtectionDelegate> delegate) { m_delegate = std::move(delegate); }

    // Stores the lock state YES, reads the stored password and address, gives the field the
    // keyboard (once the view exists).
    void showPassword();
    void refreshPassword();

    void viewDidLoad() override;
    // The field takes the keyboard as soon as the screen is in the window.
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    bool textFieldShouldChangeCharactersInRangeReplacementString(ui::TextField& field, ui::TextRange range,
        const std::string& replacement) override;

    void checkPassword();
    void clearPassword();
    void showForgotBtn();
    void hideForgotBtn();
    void forgotBtnPressed();

    // The reminder endpoint: ULVENKA_PASSWORD_REMINDER_URL when set (a base URL; plain http is
    // taken only for 127.0.0.1 and localhost), else https://<Info KxPasswordReminderHost>. The
    // path is kReminderPath. nullopt when neither gives a usable host.
    [[nodiscard]] static std::optional<std::string> reminderURL();
    // "&pw=…&email=…&lang=…", each value percent-encoded (UTF-8, unreserved characters kept).
    [[nodiscard]] static std::string reminderBody(const std::string& password, const std::string& email, const std::string& lang);
    // Sends the reminder synchronously (worker threads only); success means a 2xx reply.
    [[nodiscard]] static ns::Status sendReminder(const std::string& password, const std::string& email);

    // The lock screen's vibration. The phone buzzes; the desktop has nothing to buzz, so the
    // default plays the platform's vibration sound (silent) and shakes the dots. Tests and hosts
    // may add an observer.
    static void setVibrationObserver(std::function<void()> observer);

    // For tests and the driver: the views the user touches and sees.
    [[nodiscard]] const std::shared_ptr<ui::TextField>& passwordField() const { return m_passwordField; }
    [[nodiscard]] const std::shared_ptr<ui::Button>& forgotButton() const { return m_forgotBtn; }
    [[nodiscard]] std::size_t enteredDigitCount() const { return m_arrCharacters.size(); }

    PasswordProtectionController() = default;
    ~PasswordProtectionController() override;

private:
    void incorrectPasswordEntry();
    void hidePasswordDialog();
    void finishedRetrievingPassword(const ns::Status& result);
    [[nodiscard]] std::shared_ptr<ui::Label> makeDot(double x, const cg::Color& color) const;

    std::string m_password;
    std::string m_emailAddress;
    std::string m_previousPassword;
    std::shared_ptr<ui::TextField> m_passwordField;
    std::shared_ptr<ui::Button> m_forgotBtn;
    std::shared_ptr<ui::View> m_characterView;
    std::vector<std::shared_ptr<ui::Label>> m_arrCharacters;
    std::shared_ptr<ui::ImageView> m_headerView;
    std::shared_ptr<ui::ActivityIndicatorView> m_spin;
    std::weak_ptr<PasswordProtectionDelegate> m_delegate;
    ns::ScopedTimer m_checkTimer;
    bool m_retrieving { false };
};
