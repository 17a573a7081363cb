#pragma once

#include <memory>

#include <uikit/ApplicationDelegate.h>

// The application's delegate, made by the application itself (the `application` library defines
// this function). It is the one seam between the platform's hosts and the application:
//
//   - app/main.cpp:   return host::runApplication(argc, argv, createApplicationDelegate);
//   - ulvenka-drive:  runs its scripts on the delegate this returns.
//
// Called once per run, on the main thread, before the application launches. Nothing in the
// host library calls it: only the programs above do, so the library links without the
// application.
[[nodiscard]] std::shared_ptr<ui::ApplicationDelegate> createApplicationDelegate();
