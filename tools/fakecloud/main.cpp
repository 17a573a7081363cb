// ulvenka-fake-cloud: the cloud service stand-in as a program, for walking the application by hand
// or with ulvenka-drive. It listens on 127.0.0.1, prints "port <n>" on the first line of its
// output, keeps its files while it runs and serves until it is stopped (SIGINT/SIGTERM).
//
//     ulvenka-fake-cloud [--key KEY --secret SECRET] [--port N] [--preload REMOTE=LOCAL]...
//                        [--fault PATHPREFIX=KIND]...
//
// Without --key/--secret it expects the application's own. KIND is one of unauthorized,
// forbidden, 500, cut, short, slow, notjson, wrongtype, chunked; a fault hits the next request
// whose path starts with the prefix (e.g. "/1/files_put/dropbox/Backup"). While it runs, the
// control calls do the same over HTTP (see FakeCloudService::control):
//     curl -X PUT --data-binary @file http://127.0.0.1:<n>/_fake/files/Backup/a.kx
//     curl -X POST 'http://127.0.0.1:<n>/_fake/fault?path=/1/files/dropbox&kind=cut'
//     curl http://127.0.0.1:<n>/_fake/requests
#include "fakecloud/FakeCloudService.h"
#include "shell/ZerozaviVarIzizirerShell.h"

#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace {

volatile std::sig_atomic_t g_stop = 0;

void onSignal(int) { g_stop = 1; }

int usage(const char* message)
{
    std::cerr << "ulvenka-fake-cloud: " << message << "\n"
              << "usage: ulvenka-fake-cloud [--key KEY --secret SECRET] [--preload REMOTE=LOCAL]... [--fault PREFIX=KIND]...\n";
    return 2;
}

bool split(const std::string& argument, std::string& left, std::string& right)
{
    auto equals = argument.find('=');
    if (equals == std::string::npos || equals == 0)
        return false;
    left = argument.substr(0, equals);
    right = argument.substr(equals + 1);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    std::string key = ZerozaviVarIzizirerShell::kDropboxAppKey;
    std::string secret = ZerozaviVarIzizirerShell::kDropboxAppSecret;
    std::vector<std::pair<std::string, std::string>> preloads;
    std::vector<std::pair<std::string, FakeCloudService::Fault>> faults;
    for (int i = 1; i < argc; ++i) {
        std::string option = argv[i];
        if (i + 1 >= argc)
            return usage(("a value is needed after " + option).c_str());
        std::string value = argv[++i];
        std::string left, right;
        if (option == "--key") {
            key = value;
        } else if (option == "--secret") {
            secret = value;
        } else if (option == "--preload" && split(value, left, right)) {
            std::ifstream in(right, std::ios::binary);
            if (!in)
                return usage(("cannot read " + right).c_str());
            preloads.emplace_back(left, std::string(std::istreambuf_iterator<char>(in), {}));
        } else if (option == "--fault" && split(value, left, right)) {
            auto fault = FakeCloudService::faultNamed(right);
            if (!fault)
                return usage(("unknown fault " + right).c_str());
            faults.emplace_back(left, *fault);
        } else {
            return usage(("unknown option " + option + " " + value).c_str());
        }
    }

    FakeCloudService service(key, secret);
    service.enableControl();
    for (auto& [path, contents] : preloads)
        service.putFile(path, std::move(contents));
    for (auto& [prefix, fault] : faults)
        service.injectFault(prefix, fault);
    std::printf("port %d\n", std::stoi(service.host().substr(service.host().rfind(':') + 1)));
    std::fflush(stdout);

    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    // The server's threads answer; this one waits for the signal.
    while (!g_stop)
        pause();
    return 0;
}
