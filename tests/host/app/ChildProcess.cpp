/*
 * Runs a program in a child process whose standard streams are files in a temporary folder, so a
 * test reads its output without draining pipes. The constructor prepares folder, input, arguments
 * and environment, then forks; wait() polls for the end and reaps the child; the destructor kills
 * a child not yet reaped and removes the folder. No signal is sent after reaping, because the
 * process number may by then belong to another process.
 */
#include "ChildProcess.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace hosttest {

namespace {

void pause(int milliseconds) { ::poll(nullptr, 0, milliseconds); }

} // namespace

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

std::string findProgram(const std::string& program)
{
    const char* path = std::getenv("PATH");
    std::stringstream folders(path ? path : "/usr/bin:/bin");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        if (!folder.empty() && ::access((folder + "/" + program).c_str(), X_OK) == 0)
            return folder + "/" + program;
    }
    return {};
}

bool waitUntil(const std::function<bool()>& done, double timeoutSeconds)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    // The condition is asked before the clock, so it is tried once even with a timeout of 0.
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        pause(10);
    }
    return true;
}

ChildProcess::ChildProcess(std::vector<std::string> arguments, Options options)
{
    char pattern[] = "/tmp/ulvenka-child-XXXXXX";
    if (!::mkdtemp(pattern))
        return;
    m_folder = pattern;
    {
        // The block closes the stream, and so flushes the input, before the child opens the file.
        std::ofstream in(m_folder + "/stdin");
        in << options.standardInput;
    }
    // Everything the child needs is prepared before fork: after it only async-signal-safe
    // calls are made.
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        std::string text = *entry;
        std::string name = text.substr(0, text.find('='));
        // An inherited variable named in the options is dropped here and added again below only if
        // it has a value: with LANG=C inherited, "sv" leaves just LANG=sv and nullopt leaves no
        // LANG.
        if (!options.environment.count(name))
            environment.push_back(text);
    }
    for (const auto& [name, value] : options.environment) {
        if (value)
            environment.push_back(name + "=" + *value);
    }
    // Both arrays point into arguments and environment, so neither may change before execve.
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string inPath = m_folder + "/stdin";
    std::string outPath = m_folder + "/stdout";
    std::string errPath = m_folder + "/stderr";

    m_pid = ::fork();
    // The child never leaves this branch: it exits with 126 if a stream's file cannot be opened
    // and 127 if execve fails. execve does not search PATH, so argv[0] must be a path, such as
    // findProgram gives.
    if (m_pid == 0) {
        int in = ::open(inPath.c_str(), O_RDONLY);
        int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0 || err < 0)
            ::_exit(126);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
}

ChildProcess::~ChildProcess()
{
    if (m_pid > 0 && !m_reaped) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    if (!m_folder.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }
}

std::optional<int> ChildProcess::wait(double timeoutSeconds)
{
    if (m_pid <= 0 || m_reaped)
        return std::nullopt;
    int status = 0;
    bool ended = waitUntil([&] { return ::waitpid(m_pid, &status, WNOHANG) == m_pid; }, timeoutSeconds);
    // On a timeout m_reaped stays false, so wait() can be called again and the destructor still
    // kills the child.
    if (!ended)
        return std::nullopt;
    m_reaped = true;
    const std::string errors = standardError();
    for (const char* marker : { "ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "WARNING: ThreadSanitizer", "runtime error:" }) {
        if (errors.find(marker) != std::string::npos)
            return kSanitizerReportStatus;
    }
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    return std::nullopt;
}

void ChildProcess::signal(int number)
{
    if (m_pid > 0 && !m_reaped)
        ::kill(m_pid, number);
}

std::string ChildProcess::standardOutput() const { return readFile(m_folder + "/stdout"); }

std::string ChildProcess::standardError() const { return readFile(m_folder + "/stderr"); }

std::optional<int> ChildProcess::run(std::vector<std::string> arguments, Options options, std::string* out, std::string* err,
    double timeoutSeconds)
{
    ChildProcess child(std::move(arguments), std::move(options));
    auto status = child.wait(timeoutSeconds);
    // The files go with the child on return, so they are copied first; after a timeout the child
    // may still be writing them.
    if (out)
        *out = child.standardOutput();
    if (err)
        *err = child.standardError();
    return status;
}

} // namespace hosttest
