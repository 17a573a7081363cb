#pragma once

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <map>
#include <poll.h>
#include <string>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <support/SanitizerReports.h>

extern char** environ;

// Runs a program with extra environment variables and waits (at most a bound, without
// sleeping: poll on a process descriptor) for it to end.
struct TelemetryChildResult {
    bool finished { false };
    int exitCode { -1 };
    int signal { 0 };
};

// The bound of the wait for the child: a guard against a hang, not a speed check. Far above the
// slowest run seen on a loaded machine, below the test runner's own limit of 300 s.
constexpr int kTelemetryChildHangMilliseconds = 240000;

// A sanitizer report of the child fails the calling test, whatever the child's exit status.
inline TelemetryChildResult runTelemetryChild(const std::string& program, const std::vector<std::string>& arguments,
    std::map<std::string, std::string> environment, int timeoutMilliseconds = kTelemetryChildHangMilliseconds)
{
    support::SanitizerReports sanitizerReports;
    sanitizerReports.addTo(environment);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        std::string key = entry.substr(0, entry.find('='));
        if (!environment.count(key))
            env.push_back(entry);
    }
    for (const auto& [key, value] : environment)
        env.push_back(key + "=" + value);
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = { program };
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    TelemetryChildResult result;
    pid_t pid = fork();
    if (pid == 0) {
        execve(program.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    if (pid < 0)
        return result;
    int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (pidfd >= 0) {
        pollfd p { pidfd, POLLIN, 0 };
        int ready = poll(&p, 1, timeoutMilliseconds);
        close(pidfd);
        if (ready <= 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            return result;
        }
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return result;
    result.finished = true;
    sanitizerReports.expectNone(program + " " + (arguments.empty() ? std::string() : arguments.front()));
    if (WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        result.signal = WTERMSIG(status);
    return result;
}

// The sanitizers must leave fatal signals to the client under test.
inline std::map<std::string, std::string> telemetryChildEnvironment(const std::string& home)
{
    return {
        { "ULVENKA_HOME", home },
        { "ASAN_OPTIONS", "handle_segv=0:handle_sigbus=0:handle_abort=0:handle_sigfpe=0:handle_sigill=0:detect_leaks=0:use_sigaltstack=0" },
        { "UBSAN_OPTIONS", "handle_segv=0:handle_sigbus=0:handle_abort=0:handle_sigfpe=0:handle_sigill=0" },
    };
}
