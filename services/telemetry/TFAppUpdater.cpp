/*
 * Decides whether an offered update is shown and acts on the button chosen. An offer passes to the
 * main queue, where updateAlert checks it and builds the alert, and the presenter shows it; the
 * presenter's callbacks then open the install URL, store a skipped version or clear the prompt
 * flag. Flags and presenter are shared by the whole process, and the skipped version lives in the
 * user defaults. A presenter has to be set first, or the offer is dropped.
 */
#include <telemetry/TFAppUpdater.h>

#include <telemetry/TFApplicationInformation.h>
#include <telemetry/TFDeviceInfo.h>
#include <telemetry/TestFlightQueue.h>

#include <foundation/DispatchQueue.h>
#include <foundation/UserDefaults.h>

#include <atomic>
#include <mutex>

namespace {

std::atomic<bool> s_inAppUpdatesDisabled { false };
std::atomic<bool> s_isUpdating { false };
std::atomic<bool> s_updaterExists { false };
std::mutex s_presenterMutex;
// Held weakly, so the presenter's owner must keep it alive; once it is gone, presenter() returns
// null.
std::weak_ptr<TFUpdateAlertPresenter> s_presenter;

std::string skipKey() { return std::string(kTFKeyPrefix) + ".upgrade-skip-version"; }

// A missing key, a value of another type and an empty string all count as absent, so a "size" sent
// as a number makes updateAlert refuse the offer.
std::optional<std::string> nonEmptyString(const ns::Value::Dictionary& offer, const char* key)
{
    const ns::Value* v = offer.find(key);
    if (v && v->isString() && !v->asString().empty())
        return v->asString();
    return std::nullopt;
}

} // namespace

void TFAppUpdater::setPresenter(std::shared_ptr<TFUpdateAlertPresenter> presenter)
{
    std::lock_guard lock(s_presenterMutex);
    s_presenter = presenter;
}

std::shared_ptr<TFUpdateAlertPresenter> TFAppUpdater::presenter()
{
    std::lock_guard lock(s_presenterMutex);
    return s_presenter.lock();
}

bool TFAppUpdater::updaterExists() { return s_updaterExists; }

void TFAppUpdater::promptIfUpdateExists(const ns::Value::Dictionary& offer)
{
    // The offer is captured by value because the block runs after the caller may have returned.
    // Permission for in-app updates is read when the block runs, not when it is queued.
    ns::DispatchQueue::main()->async([offer] { presentUpdateAlert(offer, TFApplicationInformation::allowInAppUpdate()); });
}

void TFAppUpdater::presentUpdateAlert(const ns::Value::Dictionary& offer, bool allowInAppUpdate)
{
    auto presenter = TFAppUpdater::presenter();
    if (!presenter)
        return;
    auto alert = updateAlert(offer, allowInAppUpdate);
    if (!alert)
        return;
    // Set before show, so that a presenter that reports the alert gone during that call does not
    // have its reset overwritten.
    s_updaterExists = true;
    // One prompt at a time, until this one has gone, whichever way it goes.
    presenter->show(
        *alert, [offer](int index) { clickedButtonAtIndex(offer, index); }, [] { s_updaterExists = false; });
}

void TFAppUpdater::setInAppUpdatesDisabled(bool disabled) { s_inAppUpdatesDisabled = disabled; }

bool TFAppUpdater::isUpdating() { return s_isUpdating; }

void TFAppUpdater::setIsUpdating(bool updating) { s_isUpdating = updating; }

bool TFAppUpdater::shouldSkipVersion(const std::string& version)
{
    ns::Value skipped = ns::UserDefaults::standardUserDefaults().objectForKey(skipKey());
    return skipped.isString() && skipped.asString() == version;
}

void TFAppUpdater::skipVersion(const std::string& version)
{
    auto& defaults = ns::UserDefaults::standardUserDefaults();
    // One key holds one version: after skipping "1.2" and then "1.3", "1.2" is no longer skipped.
    // shouldSkipVersion compares the exact text.
    defaults.setObject(skipKey(), ns::Value(version));
    defaults.synchronize();
}

std::optional<TFUpdateAlertPresenter::Alert> TFAppUpdater::updateAlert(const ns::Value::Dictionary& offer, bool allowInAppUpdate)
{
    if (s_updaterExists || !allowInAppUpdate || s_inAppUpdatesDisabled)
        return std::nullopt;
    auto version = nonEmptyString(offer, "version");
    auto title = nonEmptyString(offer, "title");
    auto notes = nonEmptyString(offer, "release_notes");
    auto plist = nonEmptyString(offer, "plist_url");
    auto date = nonEmptyString(offer, "release_date");
    auto size = nonEmptyString(offer, "size");
    auto company = nonEmptyString(offer, "company_name");
    // An offer is shown complete or not at all; one absent field out of the seven drops it without
    // a message.
    if (!version || !title || !notes || !plist || !date || !size || !company)
        return std::nullopt;
    const ns::Value* force = offer.find("force_upgrade");
    // A missing flag means not forced, but a flag that is no number refuses the whole offer.
    if (force && !force->isNumber())
        return std::nullopt;
    bool forced = force && force->toBool();
    // A forced offer is shown even when the user has skipped that very version.
    if (shouldSkipVersion(*version) && !forced)
        return std::nullopt;
    TFUpdateAlertPresenter::Alert alert;
    alert.title = *title + " " + *version + "\nNow Available";
    alert.message = *notes + "\n\n---\n" + *title + " " + *version + "\nSize: " + *size + "\nRelease Date: " + *date
        + "\nCompany: " + *company + "\n\n(Current Version: " + TFApplicationInformation::getApplicationVersion() + ")";
    // The order matters, because clickedButtonAtIndex tells the buttons apart by index: "Install"
    // is at 0, "Not Now" at 1 and "Skip This Build" at 2. A forced alert has only the first.
    alert.buttons = { "Install" };
    alert.forced = forced;
    if (!forced) {
        alert.buttons.push_back("Not Now");
        alert.buttons.push_back("Skip This Build");
        alert.cancelButtonIndex = kSkipButton;
    }
    return alert;
}

void TFAppUpdater::clickedButtonAtIndex(const ns::Value::Dictionary& offer, int index)
{
    if (index == kInstallButton) {
        setIsUpdating(true);
        // Fetched anew, since the presenter may have gone away after the alert was shown.
        auto presenter = TFAppUpdater::presenter();
        if (auto url = nonEmptyString(offer, "plist_url"); url && presenter)
            presenter->openURL(*url);
    } else if (index == kSkipButton) {
        // "Not Now" matches neither branch and stores nothing, so the same version can be offered
        // again.
        if (auto version = nonEmptyString(offer, "version"))
            skipVersion(*version);
    }
}

std::optional<std::string> TFAppUpdater::messageForOrientation(const TFUpdateAlertPresenter::Alert& alert, int orientation)
{
    // The message is withheld only for an unforced alert on the iPhone idiom in an orientation
    // other than 1 or 2. Orientation 3 gives nullopt there, while a forced alert still returns its
    // message.
    if (!TFCompatibility::isIdiomIPhone() || alert.forced)
        return alert.message;
    if (orientation == 1 || orientation == 2)
        return alert.message;
    return std::nullopt;
}
