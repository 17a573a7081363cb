// The host's window test program: the RecordingApp in the real window, its log written to the
// file named by ULVENKA_TEST_LOG (the test that drives it through the X server reads it).

#include <cstdlib>

#include <host/ApplicationEntry.h>

#include "RecordingApp.h"

int main(int argc, char** argv)
{
    const char* logFile = std::getenv("ULVENKA_TEST_LOG");
    return host::runApplication(argc, argv, [logFile] { return std::make_shared<hosttest::RecordingApp>(logFile ? logFile : ""); });
}
