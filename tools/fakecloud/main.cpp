// ulvenka-fake-cloud: the cloud service stand-in as a program, for walking the application by hand
// or with ulvenka-drive. It listens on 127.0.0.1, prints "port <n>" on the first line of its
// output, keeps its files while it runs and serves until it is stopped (SIGINT/SIGTERM).
//
//     ulvenka-fake-cloud [--key KEY --secret SECRET] [--preload REMOTE=LOCAL]...
//                        [--fault PATHPREFIX=KIND]...
//
// Without --key/--secret it expects the application's own. KIND is one of unauthorized,
// forbidden, 500, cut, short, slow, notjson, wrongtype, chunked, dropped (no reply, nothing done),
// emptyarray (a 200 with [], nothing done), lostreply (done, then no reply), notmodified (a 304);
// a fault hits the next request whose path starts with the prefix (e.g.
// "/1/files_put/dropbox/Backup"). While it runs, the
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

constexpr const char* kUsage
    = "usage: ulvenka-fake-cloud [--key KEY --secret SECRET] [--preload REMOTE=LOCAL]... [--fault PREFIX=KIND]...\n";

constexpr const char* kHelp = "Stands in for the cloud storage service on 127.0.0.1 and prints \"port N\" first; serves until\n"
                              "it is stopped (Ctrl+C). Point the application at it:\n"
                              "  ULVENKA_CLOUD_API_HOST, ULVENKA_CLOUD_CONTENT_HOST, ULVENKA_CLOUD_WEB_HOST=127.0.0.1:N\n"
                              "  ULVENKA_CLOUD_INSECURE_LOCALHOST=1\n"
                              "\n"
                              "  --key KEY --secret SECRET  the application key and secret expected (default: the application's)\n"
                              "  --preload REMOTE=LOCAL     serve the file LOCAL as REMOTE (e.g. /Backup/a.kx=a.kx)\n"
                              "  --fault PREFIX=KIND        break the next request whose path starts with PREFIX; KIND is\n"
                              "                             unauthorized, forbidden, 500, cut, short, slow, notjson,\n"
                              "                             wrongtype, chunked, dropped (no reply, nothing done),\n"
                              "                             emptyarray (a 200 with [], nothing done), lostreply\n"
                              "                             (done, then no reply) or notmodified (a 304)\n"
                              "  --help                     show this text\n"
                              "\n"
                              "While it runs: PUT and GET /_fake/files/PATH, POST /_fake/fault?path=PREFIX&kind=KIND,\n"
                              "GET /_fake/requests.\n";

int usage(const char* message)
{
    std::cerr << "ulvenka-fake-cloud: " << message << "\n" << kUsage;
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
        if (option == "--help" || option == "-h") {
            std::cout << kUsage << kHelp;
            return 0;
        }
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
