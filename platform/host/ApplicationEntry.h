#pragma once

#include <host/HeadlessHost.h>

namespace host {

// The process entry of the `ulvenka` window, for the application's main():
//
//   int main(int argc, char** argv) { return host::runApplication(argc, argv, createApplicationDelegate); }
//
// It reads the shared options (see CommandLine), sets the home folder, and then:
//   - when an instance already runs on this home, hands it --open-url (or asks it to come
//     forward) and returns 0 (1 when it cannot be reached);
//   - else, without a display, prints "<program>: no display (...)" and returns 1;
//   - else becomes the running instance, opens the window, makes the delegate, launches (with
//     the URL in the launch options under "UIApplicationLaunchOptionsURLKey" and then delivered
//     through the delegate's open-URL call), runs until the window closes, and returns 0.
// Messages go to stderr (usage to stdout for --help). Main thread; call once.
int runApplication(int argc, char** argv, const DelegateFactory& factory);

constexpr const char* kLaunchOptionsURLKey = "UIApplicationLaunchOptionsURLKey";

} // namespace host
