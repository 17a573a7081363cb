#pragma once

#include <cstdarg>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ns {

// Console logging in the manner of the platform's NSLog: one line to stderr,
//   2026-12-12 12:00:00.000 ulvenka[1234:1240] message
// (local time, process name, process id and thread id). Thread-safe; lines never interleave.
// printf-style format; "%@" is not understood, pass strings as "%s" with .c_str().
void log(const char* format, ...) __attribute__((format(printf, 1, 2)));
void logv(const char* format, va_list arguments) __attribute__((format(printf, 1, 0)));
// Logs a message as it stands (no formatting).
void logMessage(std::string_view message);
// Lines that only help a developer follow the program: written (and captured) only while debug
// lines are on (Log::debugEnabled()). Warnings and errors go through log() and are always written.
void logDebug(const char* format, ...) __attribute__((format(printf, 1, 2)));
void logDebugMessage(std::string_view message);

class Log {
public:
    // The name shown in each line; by default the executable's name (/proc/self/comm).
    static void setProcessName(std::string name);
    [[nodiscard]] static std::string processName();

    // Whether debug lines are written: as set by setDebugEnabled, otherwise whether ULVENKA_DEBUG
    // is set to anything but "" or "0" (read at the first debug line, then kept).
    [[nodiscard]] static bool debugEnabled();
    // Turns debug lines on or off; nullopt follows ULVENKA_DEBUG again (read anew). For tests.
    static void setDebugEnabled(std::optional<bool> enabled);

    // Formats a line as it would be written (without the newline); for tests.
    [[nodiscard]] static std::string formatLine(std::string_view message);

    // While a Capture lives, logged messages (the message text, without the time stamp prefix)
    // are collected in it; stderr output is kept unless echo is off. Captures nest; the newest
    // one collects. For tests.
    class Capture {
    public:
        enum class Echo { No, Yes };
        explicit Capture(Echo echo = Echo::No);
        ~Capture();
        Capture(const Capture&) = delete;
        Capture& operator=(const Capture&) = delete;

        [[nodiscard]] std::vector<std::string> lines() const;
        [[nodiscard]] bool contains(std::string_view fragment) const;
        void clear();

    private:
        friend void logMessage(std::string_view message);
        void append(std::string_view message);
        Echo m_echo;
        Capture* m_previous { nullptr };
        std::vector<std::string> m_lines;
    };
};

} // namespace ns
