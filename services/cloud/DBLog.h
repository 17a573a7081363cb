#pragma once

#include <functional>
#include <string>

// The cloud client's console log. Lines below the process-wide threshold (WARNING) are dropped;
// written lines go to standard error as "[LABEL] message" and, when a callback is installed, to
// it as well. Callable from any thread: the threshold and callback are set once at start-up
// (or by tests) and only read afterwards.

enum DBLogLevel {
    DBLogLevelInfo = 0,
    DBLogLevelAnalytics = 1,
    DBLogLevelWarning = 2,
    DBLogLevelError = 3,
    DBLogLevelFatal = 4,
};

using DBLogCallback = std::function<void(int level, const std::string& line)>;

// The label of a level ("INFO", "WARNING", ...), empty for an unknown level.
[[nodiscard]] const char* DBLogLabel(int level);

void DBLogSetLevel(int level);
[[nodiscard]] int DBLogGetLevel();
// Receives every written line, label included. An empty function removes the callback.
void DBLogSetCallback(DBLogCallback callback);

void DBLogv(int level, const std::string& message);
void DBLogInfo(const std::string& message);
void DBLogWarning(const std::string& message);
void DBLogError(const std::string& message);

// A plain console line without a level, for the codec's convenience functions.
void DBLogConsole(const std::string& line);
