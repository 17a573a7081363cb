#include <messageui/MailOutbox.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <foundation/FileManager.h>
#include <foundation/NotificationCenter.h>
#include <foundation/Paths.h>
#include <foundation/RunLoop.h>
#include <uikit/AlertView.h>
#include <uikit/Application.h>

extern char** environ;

namespace ui {

namespace {

constexpr const char* kQueued = ".queued";
constexpr const char* kSending = ".sending";
constexpr const char* kFailed = ".failed";
constexpr const char* kKept = ".eml";

// How often a wait for the program looks whether it has ended; between two looks it waits for the
// token, so a quit ends the wait at once.
constexpr double kPollSeconds = 0.02;

// Runs the program with the claimed message as its standard input, then files the message by the
// program's exit status. Arguments: the program, the claimed file, its place in Sent/, the failed
// name. A status above 128 is the shell's word for a program ended by a signal: it may have passed
// the message on before it died, so the message stays claimed, which tells "may have been sent"
// (a mail program's own refusals are the small sysexits codes).
constexpr const char* kWrapper = "\"$0\" -t -oi\n"
                                 "status=$?\n"
                                 "if [ \"$status\" -eq 0 ]; then mv -f -- \"$1\" \"$2\";\n"
                                 "elif [ \"$status\" -le 128 ]; then mv -f -- \"$1\" \"$3\"; fi\n"
                                 "exit \"$status\"\n";

std::atomic<MailOutbox::StepObserver> s_stepObserver { nullptr };

void step(const char* name)
{
    if (auto observer = s_stepObserver.load())
        observer(name);
}

std::string folderInDocuments(const char* name)
{
    std::string path = ns::documentsDirectory() + "/" + name;
    (void)ns::FileManager::defaultManager().createDirectoryAtPath(path);
    return path;
}

std::string pathOf(const std::string& name, const char* state) { return MailOutbox::folder() + "/" + name + state; }

std::string sentPath(const std::string& name) { return folderInDocuments("Sent") + "/" + name + kKept; }

bool exists(const std::string& path)
{
    std::error_code error;
    return std::filesystem::exists(path, error);
}

// A rename made durable: the folder is synced, so that no power cut takes the message back to an
// earlier state.
bool renameDurably(const std::string& from, const std::string& to)
{
    if (::rename(from.c_str(), to.c_str()) != 0)
        return false;
    std::string folder = std::filesystem::path(to).parent_path().string();
    int directory = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory >= 0) {
        ::fsync(directory);
        ::close(directory);
    }
    return true;
}

// Wrappers a quit stopped waiting for; reaped when they have ended, so that none stays a zombie.
std::mutex s_abandonedMutex;
std::vector<pid_t> s_abandoned;

void abandon(pid_t pid)
{
    std::lock_guard lock(s_abandonedMutex);
    s_abandoned.push_back(pid);
}

void reapAbandoned()
{
    std::lock_guard lock(s_abandonedMutex);
    std::erase_if(s_abandoned, [](pid_t pid) {
        int status = 0;
        return ::waitpid(pid, &status, WNOHANG) != 0;
    });
}

// Waits until nobody holds the lock on the file (the wrapper and the program hold it while they
// run); true at once when the file has moved on. False when the token was cancelled first.
bool waitUntilReleased(const std::string& path, const ns::BackgroundTask::Token& token)
{
    for (bool waiting = false;; waiting = true) {
        int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (file < 0)
            return true;
        bool released = ::flock(file, LOCK_EX | LOCK_NB) == 0;
        ::close(file);
        if (released)
            return true;
        if (!waiting)
            step("wait");
        if (token.waitForCancellation(kPollSeconds))
            return false;
    }
}

// Where a message whose holder has ended went.
MailOutbox::Delivery classify(const std::string& name, std::string failure)
{
    if (exists(sentPath(name)))
        return { MailOutbox::Outcome::Sent, {} };
    if (exists(pathOf(name, kFailed)))
        return { MailOutbox::Outcome::Failed, std::move(failure) };
    return { MailOutbox::Outcome::Unknown, "the mail program had the message when it was stopped; it may have been sent" };
}

// Starts the wrapper on the claimed file (open and locked as `input`): its own process group (a
// Ctrl+C in the terminal does not reach it), no blocked signals, the usual dispositions.
int spawnWrapper(const std::string& program, const std::string& name, int input, pid_t& pid)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int signal : { SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD })
        sigaddset(&defaults, signal);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    std::string shell = "/bin/sh";
    std::string dashC = "-c";
    std::string script = kWrapper;
    std::string zero = program;
    std::string claimed = pathOf(name, kSending);
    std::string sent = sentPath(name);
    std::string failed = pathOf(name, kFailed);
    char* argv[] = { shell.data(), dashC.data(), script.data(), zero.data(), claimed.data(), sent.data(), failed.data(), nullptr };
    int spawned = posix_spawn(&pid, shell.c_str(), &actions, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return spawned;
}

// "Ett meddelande <one>" or "<count> meddelanden <many>".
std::string sentence(std::size_t count, const char* one, const char* many)
{
    return count == 1 ? std::string("Ett meddelande ") + one : std::to_string(count) + " meddelanden " + many;
}

struct Leftovers {
    std::vector<std::string> queued;
    std::vector<std::string> sending;
    std::vector<std::string> failed;
};

Leftovers listLeftovers()
{
    Leftovers found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(MailOutbox::folder(), error)) {
        std::string file = entry.path().filename().string();
        auto take = [&](const char* state, std::vector<std::string>& into) {
            std::string_view suffix(state);
            if (file.size() <= suffix.size() || !file.ends_with(suffix))
                return false;
            into.push_back(file.substr(0, file.size() - suffix.size()));
            return true;
        };
        if (file.starts_with(".") && file.find(".tmp-") != std::string::npos) {
            // A write a kill cut short: never a whole message.
            std::filesystem::remove(entry.path(), error);
            continue;
        }
        if (!take(kQueued, found.queued) && !take(kSending, found.sending))
            (void)take(kFailed, found.failed);
    }
    for (auto* list : { &found.queued, &found.sending, &found.failed })
        std::sort(list->begin(), list->end());
    return found;
}

// What the start tells the user, in one alert; the messages told of become theirs.
struct Report {
    std::vector<std::string> failed;
    std::vector<std::string> unknown;
    std::vector<std::string> withoutProgram;

    [[nodiscard]] bool empty() const { return failed.empty() && unknown.empty() && withoutProgram.empty(); }

    void tell() const
    {
        std::string text;
        auto line = [&text](const std::string& sentence) { text += (text.empty() ? "" : "\n") + sentence; };
        if (!failed.empty())
            line(sentence(failed.size(), "kunde inte skickas av e-postprogrammet.", "kunde inte skickas av e-postprogrammet."));
        if (!unknown.empty())
            line(sentence(unknown.size(),
                "lämnades till e-postprogrammet när Ulvenka avslutades och kan ha skickats; det skickas inte igen.",
                "lämnades till e-postprogrammet när Ulvenka avslutades och kan ha skickats; de skickas inte igen."));
        if (!withoutProgram.empty())
            line(sentence(withoutProgram.size(), "väntade på att skickas, men inget e-postprogram är inställt (ULVENKA_SENDMAIL).",
                "väntade på att skickas, men inget e-postprogram är inställt (ULVENKA_SENDMAIL)."));
        const std::size_t told = failed.size() + unknown.size() + withoutProgram.size();
        line((told == 1 ? "Meddelandet finns kvar i " : "Meddelandena finns kvar i ") + MailOutbox::folder() + ".");
        AlertView::create("E-post", text, {}, "OK")->show();
        for (const auto* list : { &failed, &unknown, &withoutProgram }) {
            for (const auto& name : *list)
                MailOutbox::handToTheUser(name);
        }
    }
};

} // namespace

std::string MailOutbox::folder() { return folderInDocuments("Outbox"); }

std::optional<std::string> MailOutbox::program()
{
    const char* program = std::getenv("ULVENKA_SENDMAIL");
    if (!program || !*program)
        return std::nullopt;
    return std::string(program);
}

void MailOutbox::setStepObserver(StepObserver observer) { s_stepObserver.store(observer); }

ns::Result<std::string> MailOutbox::enqueue(const std::string& name, std::string_view message)
{
    std::string path = pathOf(name, kQueued);
    step("write");
    auto status = ns::FileManager::defaultManager().writeAtomically(path, message, 0600);
    if (!status.ok())
        return status.error();
    return path;
}

MailOutbox::Delivery MailOutbox::deliver(const std::string& name, const std::string& program, const ns::BackgroundTask::Token& token)
{
    reapAbandoned();
    if (token.isCancelled())
        return { Outcome::Stopped, {} };
    const std::string queued = pathOf(name, kQueued);
    const std::string claimed = pathOf(name, kSending);
    const Delivery claimedByAnother { Outcome::Stopped, "another sender has the message " + name };
    int input = ::open(queued.c_str(), O_RDONLY | O_CLOEXEC);
    if (input < 0) {
        if (errno == ENOENT)
            return claimedByAnother;
        return { Outcome::Failed, "cannot read " + queued + ": " + std::strerror(errno) };
    }
    // The lock first, then the rename: whoever renamed it holds it, and a second claimant finds
    // the queued name gone.
    if (::flock(input, LOCK_EX | LOCK_NB) != 0) {
        ::close(input);
        return claimedByAnother;
    }
    step("claim");
    if (!renameDurably(queued, claimed)) {
        int error = errno;
        ::close(input);
        if (error == ENOENT)
            return claimedByAnother;
        return { Outcome::Failed, "cannot claim " + queued + ": " + std::strerror(error) };
    }
    step("hand over");
    pid_t pid = 0;
    int spawned = spawnWrapper(program, name, input, pid);
    // The wrapper's standard input holds the lock from here on.
    ::close(input);
    if (spawned != 0) {
        (void)renameDurably(claimed, pathOf(name, kFailed));
        return { Outcome::Failed, "cannot start /bin/sh for " + program + ": " + std::strerror(spawned) };
    }
    step("wait");
    int status = 0;
    for (;;) {
        pid_t ended = ::waitpid(pid, &status, WNOHANG);
        if (ended == pid)
            break;
        if (ended < 0 && errno != EINTR)
            return { Outcome::Unknown, "lost the mail program " + program + ": " + std::strerror(errno) };
        if (ended == 0 && token.waitForCancellation(kPollSeconds)) {
            // The quit: the program has the message and goes on; the wrapper files it.
            abandon(pid);
            return { Outcome::Stopped, {} };
        }
    }
    if (!WIFEXITED(status)) {
        // The wrapper was killed; the program may still have the message.
        if (!waitUntilReleased(claimed, token))
            return { Outcome::Stopped, {} };
        return classify(name, program + " was stopped");
    }
    return classify(name, program + " exited with status " + std::to_string(WEXITSTATUS(status)));
}

void MailOutbox::handToTheUser(const std::string& name)
{
    const std::string kept = pathOf(name, kKept);
    for (const char* state : { kFailed, kSending, kQueued }) {
        std::string path = pathOf(name, state);
        if (!exists(path))
            continue;
        step("keep");
        (void)renameDurably(path, kept);
        return;
    }
}

void MailOutbox::resume()
{
    Leftovers leftovers = listLeftovers();
    if (leftovers.queued.empty() && leftovers.sending.empty() && leftovers.failed.empty())
        return;
    auto mailProgram = program();
    ns::BackgroundTask::run("ulvenka.outbox", [leftovers, mailProgram](const ns::BackgroundTask::Token& token) {
        Report report;
        report.failed = leftovers.failed;
        for (const auto& name : leftovers.queued) {
            if (!mailProgram) {
                report.withoutProgram.push_back(name);
                continue;
            }
            auto delivery = deliver(name, *mailProgram, token);
            if (token.isCancelled())
                return;
            if (delivery.outcome == Outcome::Failed)
                report.failed.push_back(name);
            else if (delivery.outcome == Outcome::Unknown)
                report.unknown.push_back(name);
        }
        for (const auto& name : leftovers.sending) {
            // Still locked: a wrapper of an earlier run has it and will file it.
            if (!waitUntilReleased(pathOf(name, kSending), token))
                return;
            auto delivery = classify(name, {});
            if (delivery.outcome == Outcome::Failed)
                report.failed.push_back(name);
            else if (delivery.outcome == Outcome::Unknown)
                report.unknown.push_back(name);
        }
        // A quit drops the answer: what was not told stays as it is, for the next start.
        if (token.isCancelled() || report.empty())
            return;
        ns::RunLoop::main().perform([report = std::move(report)] { report.tell(); });
    });
}

void MailOutbox::resumeAtEveryLaunch()
{
    static const ns::NotificationCenter::Token s_launches = ns::NotificationCenter::defaultCenter().addObserver(
        Application::kDidFinishLaunchingNotification, nullptr, [](const ns::Notification&) { resume(); });
}

} // namespace ui
