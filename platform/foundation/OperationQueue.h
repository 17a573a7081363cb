#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ns {

// One unit of work of an OperationQueue. Its body may poll isCancelled() and stop early.
// An operation is pending, then executing, then finished; a cancelled pending operation
// finishes without running. An asynchronous operation (isAsynchronous() true) stays executing
// after main() returns, until it calls finish() (from any thread).
class Operation : public std::enable_shared_from_this<Operation> {
public:
    enum class QueuePriority { VeryLow = -8, Low = -4, Normal = 0, High = 4, VeryHigh = 8 };

    static std::shared_ptr<Operation> create(std::function<void(Operation&)> body);
    virtual ~Operation();

    void cancel() { m_cancelled.store(true, std::memory_order_release); }
    [[nodiscard]] bool isCancelled() const { return m_cancelled.load(std::memory_order_acquire); }
    [[nodiscard]] bool isExecuting() const;
    [[nodiscard]] bool isFinished() const;
    virtual bool isAsynchronous() const { return false; }

    void setQueuePriority(QueuePriority priority) { m_priority = priority; }
    [[nodiscard]] QueuePriority queuePriority() const { return m_priority; }
    // Runs on the operation's thread after it finishes (cancelled or not).
    void setCompletion(std::function<void()> completion);

    void waitUntilFinished();

    // The operation whose body runs on the calling thread, or null.
    static Operation* current();

protected:
    Operation() = default;
    // The work. The default runs the body given to create().
    virtual void main();
    // Ends an asynchronous operation (does nothing for others or when already finished).
    void finish();

private:
    friend class OperationQueue;
    enum class State { Pending, Executing, Finished };
    // Runs the operation on the calling thread (the queue's worker).
    void start();
    void markFinished();

    std::atomic<bool> m_cancelled { false };
    QueuePriority m_priority { QueuePriority::Normal };
    std::function<void(Operation&)> m_body;
    std::function<void()> m_completion;
    mutable std::mutex m_mutex;
    std::condition_variable m_finishedCondition;
    State m_state { State::Pending };
    std::function<void()> m_onFinished; // set by the queue
};

// Runs operations on background threads, at most maxConcurrentOperationCount at a time
// (default: the width of the shared pool), higher queue priority first, then in the order added.
// The queue keeps an operation alive until it finishes, and stays alive itself while one of its
// operations executes; operations still pending when the queue is destroyed end cancelled
// without running. Thread-safe.
class OperationQueue : public std::enable_shared_from_this<OperationQueue> {
public:
    static constexpr int kDefaultMaxConcurrentOperationCount = -1;

    static std::shared_ptr<OperationQueue> create(std::string name = {});
    ~OperationQueue();
    OperationQueue(const OperationQueue&) = delete;
    OperationQueue& operator=(const OperationQueue&) = delete;

    void addOperation(std::shared_ptr<Operation> operation);
    std::shared_ptr<Operation> addOperation(std::function<void(Operation&)> body);
    std::shared_ptr<Operation> addOperation(std::function<void()> body);

    void setMaxConcurrentOperationCount(int count);
    [[nodiscard]] int maxConcurrentOperationCount() const;
    void setSuspended(bool suspended);
    [[nodiscard]] bool isSuspended() const;
    [[nodiscard]] const std::string& name() const { return m_name; }

    // Cancels every operation in the queue: pending ones finish without running, executing ones
    // see isCancelled() and may stop early.
    void cancelAllOperations();
    // Blocks the calling thread until the queue is empty. Not from inside one of its operations.
    void waitUntilAllOperationsAreFinished();
    [[nodiscard]] std::size_t operationCount() const;
    [[nodiscard]] std::vector<std::shared_ptr<Operation>> operations() const;

    struct Private { };
    OperationQueue(Private, std::string name);

private:
    void startReadyLocked(std::unique_lock<std::mutex>& lock);
    void operationFinished(const std::shared_ptr<Operation>& operation);

    const std::string m_name;
    mutable std::mutex m_mutex;
    std::condition_variable m_emptyCondition;
    std::vector<std::shared_ptr<Operation>> m_pending;
    std::vector<std::shared_ptr<Operation>> m_executing;
    int m_maxConcurrent { kDefaultMaxConcurrentOperationCount };
    bool m_suspended { false };
};

} // namespace ns
