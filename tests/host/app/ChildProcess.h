#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace hosttest {

// The bound of every wait on another process: a guard against a hang, not a speed check. Far
// above the slowest run seen on a loaded machine (the driver's longest scripts take ~10 s alone
// under the sanitizer, several times that at a load of 30), and below the test runner's own
// limit of 300 s, so that a hang still fails with the test's own message.
constexpr double kChildHangSeconds = 240;

// A program started by a test, with its own environment changes and its output captured to
// files; every wait is bounded so that a failing test cannot hang.
class ChildProcess {
public:
    struct Options {
        // Variables to set (a nullopt value removes the variable).
        std::map<std::string, std::optional<std::string>> environment;
        std::string standardInput;
    };

    ChildProcess(std::vector<std::string> arguments, Options options);
    // Kills the program (SIGKILL) if it still runs.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    [[nodiscard]] bool started() const { return m_pid > 0; }
    [[nodiscard]] pid_t pid() const { return m_pid; }
    // The status wait() gives when the program's standard error holds a sanitizer report,
    // whatever its exit status was (a report from a thread that races `exit` may lose to the
    // main thread's status 0).
    static constexpr int kSanitizerReportStatus = 199;

    // Waits for the end; the exit status, or nullopt when it did not end in time (or died of a
    // signal).
    std::optional<int> wait(double timeoutSeconds = kChildHangSeconds);
    void signal(int number);
    [[nodiscard]] std::string standardOutput() const;
    [[nodiscard]] std::string standardError() const;

    // Runs to the end (bounded) and returns the exit status.
    static std::optional<int> run(std::vector<std::string> arguments, Options options, std::string* out = nullptr,
        std::string* err = nullptr, double timeoutSeconds = kChildHangSeconds);

private:
    pid_t m_pid { -1 };
    bool m_reaped { false };
    std::string m_folder;
};

// Polls `done` every few milliseconds for at most timeoutSeconds (real time): for waits on
// other processes, where nothing can be advanced instead.
bool waitUntil(const std::function<bool()>& done, double timeoutSeconds = kChildHangSeconds);

// The whole file, or "" when it cannot be read.
std::string readFile(const std::string& path);

// The program's path found on PATH, or "" when it is not installed.
std::string findProgram(const std::string& program);

} // namespace hosttest
