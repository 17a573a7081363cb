/*
 * Sorts the URLs that the login page requests into navigation actions, words the alerts for failed
 * loads, and keeps one process-wide slot for the application's open-URL handler. For the callback
 * case, handleCallbackURL sends the URL through openUrl to that handler and then looks at the
 * session. setOpenURLHandler has to run beforehand, or the callback ends in a log message.
 */
#include <cloud/DBConnectController.h>

#include <cloud/DBConstants.h>
#include <cloud/DBLog.h>
#include <cloud/DBSession.h>

#include <foundation/Bundle.h>
#include <foundation/URL.h>
#include <foundation/URLConnection.h>

#include <mutex>

namespace {

std::mutex& handlerMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Read and written under handlerMutex() only. The static inside the function is built on first
// use, so a caller that runs during static initialisation finds it ready.
std::function<bool(const std::string&)>& handlerSlot()
{
    static std::function<bool(const std::string&)> handler;
    return handler;
}

std::vector<std::string> dbPathComponents(std::string_view url)
{
    auto parsed = ns::URL::URLWithString(url);
    return parsed ? parsed->pathComponents() : std::vector<std::string> {};
}

} // namespace

DBConnectController::NavigationAction DBConnectController::navigationActionForURL(std::string_view requestedURL,
    std::string_view controllerURL, std::string_view appScheme)
{
    auto parsed = ns::URL::URLWithString(requestedURL);
    std::string scheme = parsed ? parsed->scheme() : std::string();
    // Schemes are tested before paths, so a callback is caught even when its path equals the login
    // page's.
    if (scheme == appScheme)
        return NavigationAction::Callback;
    if (scheme == "itms-apps")
        return NavigationAction::OpenExternally;
    // Only the path decides here: host and query are not compared, so /1/connect?a=1 and
    // /1/connect?a=2 count as the same page.
    if (dbPathComponents(requestedURL) == dbPathComponents(controllerURL))
        return NavigationAction::LoadInPlace;
    return NavigationAction::PushNewController;
}

std::string DBConnectController::titleForPushedURL(std::string_view url, const std::string& currentTitle)
{
    auto parsed = ns::URL::URLWithString(url);
    auto params = DBSession::parseURLParams(parsed ? parsed->query() : std::nullopt);
    if (params["embed_title"].isString())
        return params["embed_title"].asString();
    return currentTitle;
}

std::optional<DBConnectController::Alert> DBConnectController::alertForLoadError(const ns::Error& error, bool hasLoaded)
{
    if ((error.domain() == "WebKitErrorDomain" && error.code() == 102) || (error.domain() == ns::kURLErrorDomain && error.code() == ns::kURLErrorCancelled))
        return std::nullopt;
    DBLogWarning("DropboxSDK: error loading DBConnectController - " + error.description());
    std::string title = "Unknown Error Occurred";
    std::string message = "There was an error loading Dropbox. Please try again.";
    if (error.domain() == ns::kURLErrorDomain) {
        if (error.code() == ns::kURLErrorNotConnectedToInternet) {
            title = "No internet connection";
            message = "Try again once you have an internet connection.";
        } else if (error.code() == ns::kURLErrorTimedOut || error.code() == ns::kURLErrorCannotConnectToHost) {
            title = "Internet connection lost";
            message = "Please try again.";
        }
    }
    return Alert { ns::localized(title), ns::localized(message), !hasLoaded };
}

std::string DBConnectController::cancelURL(const DBSession& session)
{
    return session.appScheme() + "://" + kDBDropboxAPIVersion + "/cancel";
}

void DBConnectController::setOpenURLHandler(std::function<bool(const std::string& url)> handler)
{
    std::lock_guard lock(handlerMutex());
    handlerSlot() = std::move(handler);
}

bool DBConnectController::openUrl(const std::string& url)
{
    // The handler is copied out and called after the lock is released: std::mutex is not
    // recursive, so a handler that calls setOpenURLHandler would otherwise deadlock.
    std::function<bool(const std::string&)> handler;
    {
        std::lock_guard lock(handlerMutex());
        handler = handlerSlot();
    }
    if (!handler) {
        DBLogError("DropboxSDK: app delegate does not implement application:openURL:sourceApplication:annotation:");
        return false;
    }
    handler(url);
    return true;
}

void DBConnectController::handleCallbackURL(const std::string& url, const DBSession& session)
{
    // openUrl must run first, because the handler is what may link the session. When it returns
    // false it has logged already, and the && skips the second message.
    if (openUrl(url) && !session.isLinked()) {
        DBLogError("DropboxSDK: credentials not saved. Make sure you call -[DBSession handleOpenUrl:] in your app delegate's "
                   "application:openURL:sourceApplication:annotation: method");
    }
}
