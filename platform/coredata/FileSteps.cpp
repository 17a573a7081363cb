/*
 * Keeps one process-wide observer in an atomic pointer; each step loads it once, then tests and
 * calls that copy.
 */
#include <coredata/FileSteps.h>

#include <atomic>

namespace cd {

namespace {
std::atomic<FileStepObserver> s_observer { nullptr };
}

void setFileStepObserver(FileStepObserver observer) { s_observer.store(observer); }

void fileStep(const char* step)
{
    if (auto observer = s_observer.load())
        observer(step);
}

} // namespace cd
