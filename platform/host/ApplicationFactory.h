#pragma once

#include <memory>

#include <uikit/ApplicationDelegate.h>

// The application's delegate, made by the application itself (the shell library defines this
// function). It is the one seam between the platform's hosts and the application:
//
//   - app/main.cpp:   return host::runApplication(argc, argv, createApplicationDelegate);
//   - ulvenka-drive:  links the `shell` target when it exists and runs its scripts on the
//                     delegate this returns; until then it links a small demo delegate from
//                     tools/ that defines this same function.
//
// Called once per run, on the main thread, before the application launches. Nothing in the
// host library calls it: only the programs above do, so the library links without the
// application.
[[nodiscard]] std::shared_ptr<ui::ApplicationDelegate> createApplicationDelegate();
