#pragma once

#include <functional>
#include <memory>
#include <string>

namespace ns {
class DispatchQueue;
}

// The plumbing every part of the telemetry client shares: the one serial queue on which all
// telemetry state lives (the telemetry queue), and the telemetry cache folder that holds every
// file of the client.

// The telemetry key prefix; queue labels and user-defaults keys start with it.
inline constexpr const char* kTFKeyPrefix = "com.velmara.ulvenka.telemetry";

// The telemetry queue, created on first use.
std::shared_ptr<ns::DispatchQueue> tf_dispatch_queue();
void tf_dispatch_async(std::function<void()> work);
// Waits until the work has run on the telemetry queue. Must not be called from a block on the
// log queue while that block holds the telemetry queue (no caller does).
void tf_dispatch_sync(const std::function<void()>& work);
// Runs the work on the telemetry queue as a background task (ns::BackgroundTask), which the
// application's quit waits for. Returns at once; any thread, the telemetry queue included.
void tf_dispatch_async_in_background(std::function<void()> work);

// "<Caches>/com.velmara.ulvenka.telemetry", computed (and created) on first use and then kept
// for the life of the process.
const std::string& tf_cache_path();
