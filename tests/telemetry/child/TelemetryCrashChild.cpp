// A process for the crash tests: it sets up the telemetry client's crash capture in the home
// that the test gave it (ULVENKA_HOME) and then crashes the way its first argument says.
#include <telemetry/TFCrashReporter.h>
#include <telemetry/TFLogManager.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

extern "C" {

// Exported (linked with -rdynamic) and kept out of line, so the report must name them.
__attribute__((noinline)) void tf_child_fault_segv()
{
    // Not the null address: the sanitizers would report a null store before it happened.
    volatile std::uintptr_t address = 16;
    *reinterpret_cast<volatile int*>(address) = 1;
}

__attribute__((noinline)) void tf_child_abort()
{
    std::abort();
}

__attribute__((noinline)) void tf_child_throw()
{
    throw std::runtime_error("the ledger does not balance");
}
}

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    std::string mode = argv[1];
    TFLogManager::sharedManager().setLogToConsole(false);
    TFInstallCrashHandlers();
    if (const char* token = std::getenv("TELEMETRY_CHILD_TOKEN"))
        TFCreateCrashSocket(tf_write_app_token_digest(token));
    if (mode == "segv")
        tf_child_fault_segv();
    else if (mode == "abort")
        tf_child_abort();
    else if (mode == "exception")
        tf_child_throw();
    return 3;
}
