#include <telemetry/TestFlightQueue.h>

#include <telemetry/TFCrashReporter.h>

#include <foundation/BackgroundTask.h>
#include <foundation/DispatchQueue.h>
#include <foundation/Paths.h>

#include <sys/stat.h>

std::shared_ptr<ns::DispatchQueue> tf_dispatch_queue()
{
    // Never destroyed, like the path below: telemetry work may still run on a pool thread while
    // exit runs the static destructors.
    static const auto* queue = new std::shared_ptr<ns::DispatchQueue>(ns::DispatchQueue::serial(std::string(kTFKeyPrefix) + ".TestFlight"));
    return *queue;
}

// The queue's work runs on pool threads; each gets an alternate signal stack the first time it
// runs telemetry work, so that a stack overflow there still reaches the crash handler.
void tf_dispatch_async(std::function<void()> work)
{
    tf_dispatch_queue()->async([work = std::move(work)] {
        TFInstallAlternateSignalStack();
        work();
    });
}

void tf_dispatch_sync(const std::function<void()>& work)
{
    tf_dispatch_queue()->sync([&work] {
        TFInstallAlternateSignalStack();
        work();
    });
}

void tf_dispatch_async_in_background(std::function<void()> work)
{
    // A task of its own that waits for the block's turn on the queue: the application's quit
    // waits for background tasks, so the session end's flush (and the uploads it starts, tasks
    // too) is not cut off by the process's exit.
    ns::BackgroundTask::run("TestFlight Background", [work = std::move(work)] { tf_dispatch_sync(work); });
}

const std::string& tf_cache_path()
{
    static const std::string& path = *new std::string([] {
        auto caches = ns::searchPathForDirectoriesInDomains(ns::SearchPathDirectory::Caches);
        std::string p = (caches.empty() ? std::string("/tmp") : caches.front()) + "/" + kTFKeyPrefix;
        ::mkdir(p.c_str(), 0755); // errors are ignored: later writes into a missing folder fail quietly
        return p;
    }());
    return path;
}
