// ulvenka-drive: runs the application on the headless host (virtual clock, no window) and
// drives it with a script, one command a line (see host/ScriptRunner.h). The script is the
// file argument, or stdin when there is none or it is "-". Exit status: 0 when the script ran
// to its end or to "quit", 1 when a line failed (the message names the line), 2 on bad usage.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string_view>

#include <foundation/CurlWorker.h>
#include <foundation/Thread.h>
#include <host/ApplicationEntry.h>
#include <host/ApplicationFactory.h>
#include <host/CommandLine.h>
#include <host/HeadlessHost.h>
#include <host/ScriptRunner.h>
#include <uikit/Screen.h>

namespace {

int fail(const std::string& message, int status)
{
    std::fprintf(stderr, "ulvenka-drive: %s\n", message.c_str());
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    ns::Thread::markMainThread();
    // Headless: no sound either.
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    // The commands as the README's table, to keep the README in step with the driver.
    if (argc == 2 && std::string_view(argv[1]) == "--help-markdown") {
        std::fputs(host::ScriptRunner::markdownTable().c_str(), stdout);
        return 0;
    }
    auto parsed = host::CommandLine::parse(argc, argv);
    if (!parsed)
        return fail(parsed.error().localizedDescription() + " (try --help)", 2);
    const host::CommandLine& options = parsed.value();
    if (options.help) {
        std::string commands
            = host::ScriptRunner::help() + "\n(ulvenka-drive --help-markdown prints the commands as the README's table.)\n";
        std::fputs(host::CommandLine::usage("ulvenka-drive", "--home DIR [SCRIPT]", commands).c_str(), stdout);
        return 0;
    }
    // The driver changes the application's data as a user would: never on the user's own
    // data by accident.
    if (!options.home)
        return fail("--home DIR is required (the folder the application keeps its data in)", 2);
    if (options.arguments.size() > 1)
        return fail("one script at most (try --help)", 2);
    options.applyHome();
    // Screenshots are at scale 2 unless --scale asks for another.
    if (options.scale)
        ui::Screen::mainScreen().setScale(*options.scale);

    std::string scriptName = "stdin";
    std::ifstream file;
    std::istream* input = &std::cin;
    if (!options.arguments.empty() && options.arguments.front() != "-") {
        scriptName = options.arguments.front();
        file.open(scriptName);
        if (!file)
            return fail("cannot read " + scriptName, 2);
        input = &file;
    }

    ns::Value::Dictionary launchOptions;
    if (options.openURL)
        launchOptions.set(host::kLaunchOptionsURLKey, ns::Value(*options.openURL));
    host::HeadlessHost host(createApplicationDelegate, launchOptions.empty() ? ns::Value() : ns::Value(launchOptions));
    // The phone's on-screen keyboard unless asked otherwise, so that scripts written for the
    // phone run as they did.
    if (auto warning = options.applyTouchKeyboard(true))
        std::fprintf(stderr, "ulvenka-drive: %s\n", warning->c_str());
    // "drain" also waits for transfers on the network (the cloud service's answers), which are
    // not background tasks and arrive in real time while the script's clock stands still.
    host::HeadlessHost::setWorkInFlightCheck([] { return ns::CurlWorker::shared().activeCount() > 0; });
    if (options.openURL)
        host.openURL(*options.openURL);
    host::ScriptRunner runner(host);
    auto status = runner.run(*input, scriptName);
    if (!status)
        return fail(status.error().localizedDescription(), 1);
    host.terminate();
    return 0;
}
