#pragma once

#include <functional>
#include <memory>
#include <mutex>

namespace ns {
class DispatchQueue;
class Timer;
} // namespace ns

// A repeating timer whose block runs on a dispatch queue, every interval after creation or
// after the latest restart. Timing follows the main run loop's clock (virtual in tests). The
// owner keeps the timer; dropping it (or invalidate()) stops it for good.
class TFTimer : public std::enable_shared_from_this<TFTimer> {
public:
    // Nothing for a missing queue or block, or an interval of 0 or less.
    [[nodiscard]] static std::shared_ptr<TFTimer> initWithInterval(double intervalSeconds, std::shared_ptr<ns::DispatchQueue> queue,
        std::function<void()> block);
    ~TFTimer();
    TFTimer(const TFTimer&) = delete;
    TFTimer& operator=(const TFTimer&) = delete;

    // Stores the interval and restarts.
    void setInterval(double intervalSeconds);
    [[nodiscard]] double interval() const;
    // The next firing is one interval from now.
    void restart();
    // Runs the block now on the calling thread.
    void fire();
    void invalidate();
    [[nodiscard]] bool isValid() const;

    struct Private { };
    TFTimer(Private, double intervalSeconds, std::shared_ptr<ns::DispatchQueue> queue, std::function<void()> block);

private:
    void schedule();

    mutable std::mutex m_mutex;
    bool m_valid { true };
    double m_interval;
    std::shared_ptr<ns::DispatchQueue> m_queue;
    std::function<void()> m_block;
    std::shared_ptr<ns::Timer> m_pending;
};
