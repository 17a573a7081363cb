/*
 * Runs the lock screen: it compares a four-digit entry with the stored password and can ask a web
 * endpoint to send a reminder. viewDidLoad() builds the views and ends in showPassword(), which
 * sets the lock state and loads the password and address. Each edit that passes the field's filter
 * reaches checkPassword(), which updates the dots and, at four digits, starts a timer towards
 * hidePasswordDialog() or incorrectPasswordEntry(). The forgot button runs sendReminder() in the
 * background and finishedRetrievingPassword() reports the outcome. The field's text,
 * m_previousPassword and m_arrCharacters describe the same entry and have to be changed together.
 */
#include "PasswordProtectionController.h"

#include "PasscodeField.h"
#include "PasswordProtectionDelegate.h"
#include "ShellArtwork.h"

#include <data/CommonTools.h>
#include <foundation/BackgroundTask.h>
#include <foundation/Bundle.h>
#include <foundation/Locale.h>
#include <foundation/Log.h>
#include <foundation/RunLoop.h>
#include <foundation/URL.h>
#include <foundation/URLConnection.h>
#include <foundation/URLRequest.h>
#include <graphics/Color.h>
#include <graphics/Font.h>
#include <graphics/Image.h>
#include <uikit/ActivityIndicatorView.h>
#include <uikit/AlertView.h>
#include <uikit/Button.h>
#include <uikit/Device.h>
#include <uikit/ImageView.h>
#include <uikit/Label.h>
#include <uikit/Layer.h>
#include <uikit/SystemSound.h>
#include <uikit/TextField.h>
#include <uikit/View.h>
#include <uikit/Window.h>

#include <cstdlib>
#include <mutex>

namespace {

constexpr double kDotSpacing = 55;

// Guards the observer below, which is shared by all instances of the controller.
std::mutex s_observerMutex;
std::function<void()> s_vibrationObserver;

std::string infoString(std::string_view key)
{
    const auto& value = ns::Bundle::mainBundle().objectForInfoDictionaryKey(key);
    // A value that is not a string counts as empty, which reminderURL() takes to mean that no host
    // is configured.
    return value.isString() ? value.asString() : std::string();
}

} // namespace

std::shared_ptr<PasswordProtectionController> PasswordProtectionController::create()
{
    return std::make_shared<PasswordProtectionController>();
}

PasswordProtectionController::~PasswordProtectionController()
{
    // The field was given a plain pointer to this controller, so the link is cut in case something
    // else still holds the field. There is no field if viewDidLoad() never ran.
    if (m_passwordField)
        m_passwordField->setDelegate(nullptr);
}

void PasswordProtectionController::showPassword()
{
    // Stays set until hidePasswordDialog() clears it after a correct code.
    CommonTools::setLockState(true);
    refreshPassword();
    if (m_passwordField)
        m_passwordField->becomeFirstResponder();
}

void PasswordProtectionController::refreshPassword()
{
    // A missing password becomes an empty string, which a four-digit entry cannot equal, so no
    // code is accepted then.
    m_password = CommonTools::getConfigurationStringValue("password").value_or("");
    m_emailAddress = CommonTools::getConfigurationStringValue("passwordEmail").value_or("");
}

void PasswordProtectionController::viewDidLoad()
{
    ViewController::viewDidLoad();
    const auto& root = view();
    root->setBackgroundColor(cg::Color::blackColor());
    m_previousPassword.clear();

    // Added before the other subviews so that it lies behind them. The artwork is optional, and
    // the screen works without it.
    if (auto background = ShellArtwork::backgroundView())
        root->addSubview(background);
    if (auto header = ShellArtwork::imageNamed("overview_header.png")) {
        m_headerView = ui::ImageView::create({ 0, 70, header->size().width, header->size().height });
        m_headerView->setImage(header);
        m_headerView->setAlpha(0.8);
        root->addSubview(m_headerView);
    }

    auto title = ui::Label::create({ 0, 25, 320, 20 });
    title->setText(ns::localized("Ange lösenord"));
    title->setTextAlignment(cg::TextAlignment::Center);
    title->setFont(cg::Font::boldSystemFontOfSize(15));
    title->setTextColor(cg::Color::whiteColor());
    title->setBackgroundColor(cg::Color::clearColor());
    title->setShadowColor(cg::Color::blackColor());
    title->setShadowOffset({ 0, 1 });
    root->addSubview(title);

    m_forgotBtn = ui::Button::buttonWithType(ui::ButtonType::Custom);
    m_forgotBtn->setFrame({ 10, 205, 300, 30 });
    m_forgotBtn->setUserInteractionEnabled(true);
    m_forgotBtn->setTitle(ns::localized("Har du glömt lösenordet?"), ui::ControlStateBit::Normal);
    m_forgotBtn->setTitleColor(cg::Color::greenColor(), ui::ControlStateBit::Highlighted);
    m_forgotBtn->titleLabel()->setFont(cg::Font::boldSystemFontOfSize(15));
    m_forgotBtn->setTitleShadowColor(cg::Color::darkGrayColor(), ui::ControlStateBit::Normal);
    m_forgotBtn->titleLabel()->setShadowOffset({ 1, 1 });
    // Starts invisible and is revealed by the first wrong code. The alpha also serves as the shown
    // or hidden state that showForgotBtn() and hideForgotBtn() test.
    m_forgotBtn->setAlpha(0);
    // The controller owns the button and the field, so their handlers hold it weakly; a strong
    // capture would be a cycle that keeps the screen alive.
    std::weak_ptr<PasswordProtectionController> weakThis = std::static_pointer_cast<PasswordProtectionController>(sharedFromThis());
    m_forgotBtn->addTarget(
        [weakThis] {
            if (auto self = weakThis.lock())
                self->forgotBtnPressed();
        },
        ui::ControlEvent::TouchUpInside);
    root->addSubview(m_forgotBtn);

    m_passwordField = ui::TextField::create({ 10, 98, 300, 45 });
    m_passwordField->setAccessibilityHint(ns::localized("Ange ditt 4-siffriga lösenord"));
    m_passwordField->setAccessibilityLabel(ns::localized("Lösenord"));
    m_passwordField->setBackgroundColor(cg::Color::clearColor());
    m_passwordField->setKeyboardType(ui::KeyboardType::NumberPad);
    m_passwordField->setSecureTextEntry(true);
    m_passwordField->setReturnKeyType(ui::ReturnKeyType::Go);
    m_passwordField->setFont(cg::Font::boldSystemFontOfSize(40));
    m_passwordField->setTextColor(cg::Color::greenColor());
    m_passwordField->setTextAlignment(cg::TextAlignment::Center);
    m_passwordField->setDelegate(this);
    m_passwordField->addTarget(
        [weakThis] {
            if (auto self = weakThis.lock())
                self->checkPassword();
        },
        ui::ControlEvent::EditingChanged);
    // The field only collects the keyboard's input; the user sees the dots instead.
    m_passwordField->setHidden(true);
    root->addSubview(m_passwordField);

    // Four dots 50 wide at steps of 55 need 3 * 55 + 50 = 215 points, and (320 - 215) / 2 = 52.5
    // centres them on a 320-point width.
    m_characterView = ui::View::create({ (320 - 215) / 2.0, 98, 215, 50 });
    m_characterView->setBackgroundColor(cg::Color::clearColor());
    // These grey dots mark the empty places and stay for good. The white ones are laid over them
    // and are the only ones kept in m_arrCharacters.
    for (int i = 0; i < 4; ++i)
        m_characterView->addSubview(makeDot(i * kDotSpacing, cg::Color::grayColor()));
    root->addSubview(m_characterView);

    m_arrCharacters.clear();
    // Comes last because it gives the focus to the field, which has to exist by then.
    showPassword();
}

void PasswordProtectionController::viewWillAppear(bool animated)
{
    ViewController::viewWillAppear(animated);
    // The focus is asked for at each appearance as well, since viewDidLoad() does not run again
    // when the screen comes back.
    if (m_passwordField)
        m_passwordField->becomeFirstResponder();
}

void PasswordProtectionController::viewDidAppear(bool animated)
{
    ViewController::viewDidAppear(animated);
    if (m_passwordField)
        m_passwordField->becomeFirstResponder();
}

std::shared_ptr<ui::Label> PasswordProtectionController::makeDot(double x, const cg::Color& color) const
{
    auto dot = ui::Label::create({ x, 2, 50, 50 });
    dot->setText("•");
    dot->setFont(cg::Font::boldSystemFontOfSize(80));
    dot->setTextAlignment(cg::TextAlignment::Center);
    dot->setTextColor(color);
    dot->setBackgroundColor(cg::Color::clearColor());
    dot->setAlpha(0.8);
    dot->layer().setShadowRadius(5);
    dot->layer().setShadowOpacity(0.8);
    dot->layer().setShadowColor(cg::Color::blackColor());
    dot->layer().setShadowOffset({ 0, 0 });
    return dot;
}

bool PasswordProtectionController::textFieldShouldChangeCharactersInRangeReplacementString(ui::TextField& field, ui::TextRange range,
    const std::string& replacement)
{
    return PasscodeField::acceptsChange(field.text(), range, replacement);
}

// Runs after an edit has been applied and works out what happened by comparing the new length with
// that of m_previousPassword.
void PasswordProtectionController::checkPassword()
{
    const std::string text = m_passwordField->text();
    if (text.size() > m_previousPassword.size()) {
        // The new dot covers the grey one at the same place: for the third digit, (3 - 1) * 55 =
        // 110.
        auto dot = makeDot(static_cast<double>(static_cast<int>((text.size() - 1) * kDotSpacing)), cg::Color::whiteColor());
        m_characterView->addSubview(dot);
        m_arrCharacters.push_back(dot);
    } else if (text.size() < m_previousPassword.size() && !m_arrCharacters.empty()) {
        // Dots are added from left to right, so the last in the list belongs to the digit just
        // deleted.
        m_arrCharacters.back()->removeFromSuperview();
        m_arrCharacters.pop_back();
    }
    if (text.size() == 4) {
        std::weak_ptr<PasswordProtectionController> weakThis = std::static_pointer_cast<PasswordProtectionController>(sharedFromThis());
        if (text == m_password) {
            // Even with no delay the dismissal goes through a timer, so the screen is not taken
            // down from within the field's own edit callback.
            m_checkTimer = ns::Timer::scheduled(0, false, [weakThis](ns::Timer&) {
                if (auto self = weakThis.lock())
                    self->hidePasswordDialog();
            });
        } else {
            // The button stays visible after further wrong codes; it is faded in again only after
            // a hide.
            if (m_forgotBtn->alpha() == 0)
                showForgotBtn();
            // The short wait lets the fourth dot be seen before incorrectPasswordEntry() clears
            // the row.
            m_checkTimer = ns::Timer::scheduled(0.2, false, [weakThis](ns::Timer&) {
                if (auto self = weakThis.lock())
                    self->incorrectPasswordEntry();
            });
        }
    }
    // Stored last, because the comparisons above need the text from before this edit.
    m_previousPassword = text;
}

void PasswordProtectionController::setVibrationObserver(std::function<void()> observer)
{
    std::lock_guard lock(s_observerMutex);
    s_vibrationObserver = std::move(observer);
}

void PasswordProtectionController::incorrectPasswordEntry()
{
    ui::SystemSound::playSystemSound(ui::SystemSound::kVibrate);
    std::function<void()> observer;
    {
        std::lock_guard lock(s_observerMutex);
        // The observer is copied under the lock and called outside it. An observer that called
        // setVibrationObserver() with the lock held would deadlock, as the mutex is not recursive.
        observer = s_vibrationObserver;
    }
    if (observer)
        observer();
    clearPassword();
}

// Resets the dots, the field and the remembered text together. If m_previousPassword kept its four
// digits, the first digit of the next try would be taken for a deletion (1 < 4) and get no dot.
void PasswordProtectionController::clearPassword()
{
    while (!m_arrCharacters.empty()) {
        m_arrCharacters.back()->removeFromSuperview();
        m_arrCharacters.pop_back();
    }
    if (m_passwordField)
        m_passwordField->setText("");
    m_previousPassword.clear();
}

void PasswordProtectionController::showForgotBtn()
{
    // A button already shown is left alone, otherwise each call would move it up another 10
    // points.
    if (m_forgotBtn->alpha() >= 1)
        return;
    auto button = m_forgotBtn;
    ui::View::animateWithDuration(0.3, [button] {
        button->setAlpha(1);
        auto frame = button->frame();
        // The button slides from y 205 to 195 as it appears, and hideForgotBtn() adds the same 10
        // back, so the two have to stay equal and opposite.
        frame.origin.y -= 10;
        button->setFrame(frame);
    });
}

void PasswordProtectionController::hideForgotBtn()
{
    if (m_forgotBtn->alpha() <= 0)
        return;
    auto button = m_forgotBtn;
    ui::View::animateWithDuration(0.3, [button] {
        button->setAlpha(0);
        auto frame = button->frame();
        frame.origin.y += 10;
        button->setFrame(frame);
    });
}

void PasswordProtectionController::hidePasswordDialog()
{
    // The delegate or the dismissal may release the last outside reference while this method is
    // still running.
    auto protector = sharedFromThis();
    // Cleared before the delegate is called, so that its handlers already find the app unlocked.
    CommonTools::setLockState(false);
    // Locked once and kept, so the delegate that hears of the start also hears of the end, even if
    // its owner lets go of it in between.
    auto delegate = m_delegate.lock();
    if (delegate)
        delegate->willHidePasswordProtection();
    dismissViewControllerAnimated(true);
    if (delegate)
        delegate->didHidePasswordProtection();
}

void PasswordProtectionController::forgotBtnPressed()
{
    // One request at a time: a second press while the first is under way does nothing.
    // finishedRetrievingPassword() lifts the block.
    if (m_retrieving)
        return;
    hideForgotBtn();
    clearPassword();
    m_spin = ui::ActivityIndicatorView::create(ui::ActivityIndicatorViewStyle::WhiteLarge);
    m_spin->setCenter({ 160, 125 });
    view()->addSubview(m_spin);
    m_spin->startAnimating();
    m_retrieving = true;

    // The task works on copies: a lock screen that goes away meanwhile simply gets no answer.
    ns::BackgroundTask::start(
        "PasswordReminder", std::static_pointer_cast<PasswordProtectionController>(sharedFromThis()),
        [password = m_password, email = m_emailAddress](const ns::BackgroundTask::Token&) { return sendReminder(password, email); },
        [](PasswordProtectionController& self, const ns::Status& result) { self.finishedRetrievingPassword(result); });
}

void PasswordProtectionController::finishedRetrievingPassword(const ns::Status& result)
{
    // Reset on success and failure alike, so that another reminder can be requested. The button
    // itself returns with the next wrong code.
    m_retrieving = false;
    if (m_spin) {
        m_spin->stopAnimating();
        m_spin->removeFromSuperview();
        m_spin = nullptr;
    }
    std::shared_ptr<ui::AlertView> alert;
    if (result.ok()) {
        alert = ui::AlertView::create(ns::localized("Lösenordet skickat"),
            ns::localized("Lösenordet skickades till din registrerade e-postadress."), {}, ns::localized("Ok"));
    } else {
        // The exact error goes to the log only; the user gets a general text.
        ns::log("Password reminder failed: %s", result.error().description().c_str());
        alert = ui::AlertView::create(ns::localized("Fel!"),
            ns::localized("Lösenordet kunde inte skickas. Kontrollera anslutningen och försök igen."), {}, ns::localized("Ok"));
    }
    // The lock's own answer comes in front of it; any other alert waits behind it for the code.
    if (const auto& root = view(); root && root->window())
        alert->setWindowLevel(root->window()->windowLevel());
    alert->show();
}

// Picks the endpoint: an acceptable address from the environment wins, then the host from the
// bundle's info, else nothing.
std::optional<std::string> PasswordProtectionController::reminderURL()
{
    if (const char* override = std::getenv(kReminderURLEnvironment); override && *override) {
        auto url = ns::URL::URLWithString(override);
        if (url && !url->host().empty()) {
            // Plain http is accepted only for this machine, because the request body carries the
            // password.
            const bool loopback = url->host() == "127.0.0.1" || url->host() == "localhost";
            if (url->scheme() == "https" || (url->scheme() == "http" && loopback)) {
                std::string base = override;
                // Trailing slashes are dropped so that they do not double up in front of the
                // appended path; a base ending in "//" loses both.
                while (!base.empty() && base.back() == '/')
                    base.pop_back();
                return base + kReminderPath;
            }
        }
        // A rejected override is not an error: the lookup goes on with the bundle's host.
        ns::log("Ignoring %s: only https, or http to this machine, is accepted", kReminderURLEnvironment);
    }
    auto host = infoString(kReminderHostInfoKey);
    if (host.empty())
        return std::nullopt;
    return "https://" + host + kReminderPath;
}

std::string PasswordProtectionController::reminderBody(const std::string& password, const std::string& email, const std::string& lang)
{
    // Each value is escaped so that its own characters cannot be read as form syntax: "a&b" is
    // sent as "a%26b", and a plus sign in an address does not turn into a space.
    return "&pw=" + ns::URL::percentEscapeUnreserved(password) + "&email=" + ns::URL::percentEscapeUnreserved(email)
        + "&lang=" + ns::URL::percentEscapeUnreserved(lang);
}

// Uses only its arguments and shared settings, not the controller, which lets it run off the main
// thread.
ns::Status PasswordProtectionController::sendReminder(const std::string& password, const std::string& email)
{
    auto address = reminderURL();
    auto url = address ? ns::URL::URLWithString(*address) : std::nullopt;
    // Covers both a missing endpoint and an address that does not parse; nothing is sent in either
    // case.
    if (!url)
        return ns::Error::make(ns::kURLErrorDomain, ns::kURLErrorBadURL, "No password reminder endpoint is configured");
    ns::URLRequest request(*url, ns::URLRequest::CachePolicy::ReloadIgnoringLocalCacheData, 60);
    request.setHTTPMethod("POST");
    request.setValue("application/x-www-form-urlencoded", "content-type");
    request.setValue("Tallivo v" + infoString("CFBundleVersion") + " (" + ui::Device::currentDevice().systemVersion() + ")", "APP");
    request.setHTTPBody(reminderBody(password, email, ns::Locale::current().identifier()));
    // Blocks until the reply or a failure, so it belongs on a background task, as
    // forgotBtnPressed() arranges.
    auto reply = ns::URLConnection::sendSynchronousRequest(request);
    if (!reply.ok())
        return reply.error();
    int status = reply.value().first.statusCode();
    // Receiving a reply is not enough: 200 to 299 counts as sent, while a 404 or 500 becomes an
    // error and leads to the failure alert.
    if (status < 200 || status >= 300)
        return ns::Error::make(ns::kURLErrorDomain, ns::kURLErrorBadServerResponse,
            "The password reminder endpoint answered " + std::to_string(status));
    return {};
}
