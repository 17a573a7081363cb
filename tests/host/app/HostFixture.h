#pragma once

#include <cstdlib>
#include <sstream>
#include <string>

#include <host/HeadlessHost.h>
#include <host/ScriptRunner.h>
#include <support/PlatformTest.h>

#include "RecordingApp.h"

namespace hosttest {

// Virtual time, a fresh home and the RecordingApp on a headless host (launched on first use).
class HostFixture : public support::PlatformTest {
protected:
    HostFixture() { ::setenv("SDL_AUDIODRIVER", "dummy", 1); }

    // Runs a script as the driver would, files relative to the home folder.
    ns::Status run(const std::string& script)
    {
        std::istringstream in(script);
        return runner.run(in, "test.drive");
    }

    RecordingApp& recording()
    {
        host.launch();
        return *app;
    }

    RecordingApp* app { nullptr };
    host::HeadlessHost host { [this] {
        auto made = std::make_shared<RecordingApp>();
        app = made.get();
        return made;
    } };
    host::ScriptRunner runner { host, home.path() };
};

} // namespace hosttest
