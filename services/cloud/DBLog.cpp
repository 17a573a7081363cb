/*
 * Writes log lines to standard error and passes them to an optional callback. The named helpers go
 * through DBLogv, which filters by level, formats the line once and gives both receivers the same
 * text; DBLogConsole called directly skips the filter and the callback.
 */
#include <cloud/DBLog.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>

namespace {

// Atomic, so it can be read without taking the callback's mutex.
std::atomic<int> s_logLevel { DBLogLevelWarning };

std::mutex& callbackMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<DBLogCallback>& callbackSlot()
{
    // Built on first use, so logging from another file's static initialiser finds it ready.
    static std::shared_ptr<DBLogCallback> slot;
    return slot;
}

} // namespace

const char* DBLogLabel(int level)
{
    switch (level) {
    case DBLogLevelInfo:
        return "INFO";
    case DBLogLevelAnalytics:
        return "ANALYTICS";
    case DBLogLevelWarning:
        return "WARNING";
    case DBLogLevelError:
        return "ERROR";
    case DBLogLevelFatal:
        return "FATAL";
    default:
        return "";
    }
}

void DBLogSetLevel(int level) { s_logLevel = level; }
int DBLogGetLevel() { return s_logLevel; }

void DBLogSetCallback(DBLogCallback callback)
{
    std::lock_guard lock(callbackMutex());
    // An empty function is stored as a null pointer, so DBLogv needs a single test before the
    // call.
    callbackSlot() = callback ? std::make_shared<DBLogCallback>(std::move(callback)) : nullptr;
}

void DBLogConsole(const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }

void DBLogv(int level, const std::string& message)
{
    if (level < s_logLevel)
        return;
    std::string line = std::string("[") + DBLogLabel(level) + "] " + message;
    DBLogConsole(line);
    std::shared_ptr<DBLogCallback> callback;
    {
        std::lock_guard lock(callbackMutex());
        // The copied pointer keeps the callback alive during the call even if another thread
        // replaces it.
        callback = callbackSlot();
    }
    // Called without the lock, so a callback may log or replace itself.
    if (callback)
        (*callback)(level, line);
}

void DBLogInfo(const std::string& message) { DBLogv(DBLogLevelInfo, message); }
void DBLogWarning(const std::string& message) { DBLogv(DBLogLevelWarning, message); }
void DBLogError(const std::string& message) { DBLogv(DBLogLevelError, message); }
