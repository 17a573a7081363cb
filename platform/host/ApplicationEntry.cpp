/*
 * Takes the process from its arguments to its exit code: it reads the options, learns whether
 * another instance holds this home, and then either hands its request over or opens the window and
 * runs it. The order matters: the home is set before the channel is made, and the channel before
 * the host. Each failure prints one line to stderr and returns at once, 2 for wrong usage and 1
 * for a start that failed.
 */
#include <host/ApplicationEntry.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <foundation/Thread.h>
#include <host/CommandLine.h>
#include <host/InstanceChannel.h>
#include <host/SdlHost.h>
#include <host/WindowScale.h>
#include <uikit/Application.h>

namespace host {

namespace {

// Gives the last part of argv[0], so "/usr/bin/ulvenka" becomes "ulvenka"; an absent or empty
// argv[0] takes the fixed name.
std::string programName(int argc, char** argv)
{
    if (argc > 0 && argv[0] && *argv[0])
        return std::filesystem::path(argv[0]).filename().string();
    return "ulvenka";
}

void complain(const std::string& program, const std::string& message)
{
    std::fprintf(stderr, "%s: %s\n", program.c_str(), message.c_str());
}

} // namespace

int runApplication(int argc, char** argv, const DelegateFactory& factory)
{
    ns::Thread::markMainThread();
    std::string program = programName(argc, argv);
    auto parsed = CommandLine::parse(argc, argv);
    if (!parsed) {
        complain(program, parsed.error().localizedDescription() + " (try --help)");
        return 2;
    }
    const CommandLine& options = parsed.value();
    // Tested before the stray arguments, so "--help something" still prints the usage and returns
    // 0.
    if (options.help) {
        std::fputs(CommandLine::usage(program).c_str(), stdout);
        return 0;
    }
    if (!options.arguments.empty()) {
        complain(program, "unexpected argument " + options.arguments.front() + " (try --help)");
        return 2;
    }
    options.applyHome();

    // The host exists only after the channel is set up, so requests that arrive before the
    // window opens wait on the main loop. The channel posts them there, which wakes the running
    // host (SdlHost::run installs the loop's wake-up; the channel's thread never calls the host
    // itself, which could be going away while it did).
    SdlHost* host = nullptr;
    // The pointer is captured by reference, so the handler sees its value at the time of the
    // request: an "activate" that runs while it is null does nothing, while "open-url" needs no
    // host.
    auto channel = InstanceChannel::becomePrimary([&host](const std::string& command, const std::string& argument) {
        if (command == "open-url")
            ui::Application::sharedApplication().handleOpenURL(argument);
        else if (command == "activate" && host)
            host->raise();
    });
    if (!channel) {
        complain(program, "cannot set up the single-instance channel: " + channel.error().localizedDescription());
        return 1;
    }
    // Success without a channel means that another instance is the primary one.
    if (!channel.value()) {
        std::string reason;
        auto outcome = options.openURL ? InstanceChannel::send("open-url", *options.openURL, &reason)
                                       : InstanceChannel::send("activate", {}, &reason);
        if (outcome == InstanceChannel::SendOutcome::Delivered)
            return 0;
        complain(program, "another instance runs on this home but cannot be reached: " + reason);
        return 1;
    }

    std::optional<double> scale = options.scale;
    // An empty variable counts as unset. A bad value only warns and leaves the scale open, whereas
    // a bad --scale has already ended the program.
    if (const char* chosen = std::getenv("ULVENKA_SCALE"); !scale && chosen && *chosen) {
        scale = WindowScale::parse(chosen);
        if (!scale)
            complain(program,
                std::string("warning: ULVENKA_SCALE needs ") + WindowScale::rangeText() + ", not \"" + chosen
                    + "\"; the scale that fits the display is taken");
    }
    if (auto warning = options.applyTouchKeyboard(false))
        complain(program, *warning);
    auto window = SdlHost::create(scale);
    if (!window) {
        complain(program, window.error().localizedDescription());
        return 1;
    }
    host = window.value().get();

    ns::Value::Dictionary launchOptions;
    if (options.openURL)
        launchOptions.set(kLaunchOptionsURLKey, ns::Value(*options.openURL));
    ui::Application& application = ui::Application::sharedApplication();
    if (factory)
        application.setDelegate(factory());
    int status = window.value()->run(launchOptions.empty() ? ns::Value() : ns::Value(launchOptions), options.openURL);
    // Cleared before the window is destroyed, so a late "activate" cannot reach a host that is
    // gone. The channel is released after the window.
    host = nullptr;
    window.value().reset();
    channel.value().reset();
    return status;
}

} // namespace host
