/*
 * Runs units of work on the shared thread pool and tracks each one from pending through executing
 * to finished. Adding an operation installs a callback in it and queues it; startReadyLocked moves
 * queued operations to the executing list and submits them, and the worker calls start(). Both the
 * normal end and a cancellation go through markFinished, which wakes waiters, runs the completion
 * and then calls back into the queue, where the freed place lets the next operation start. The
 * operation's mutex and the queue's mutex are not held together here, and completions run with
 * neither held.
 */
#include <foundation/OperationQueue.h>

#include <foundation/Exception.h>
#include <foundation/ThreadPool.h>

#include <algorithm>

namespace ns {

namespace {
thread_local Operation* t_currentOperation = nullptr;
} // namespace

// ----- Operation -----

std::shared_ptr<Operation> Operation::create(std::function<void(Operation&)> body)
{
    // The constructor is protected, which std::make_shared cannot reach, hence the plain new.
    std::shared_ptr<Operation> operation(new Operation());
    operation->m_body = std::move(body);
    return operation;
}

Operation::~Operation() = default;

bool Operation::isExecuting() const
{
    std::lock_guard lock(m_mutex);
    return m_state == State::Executing;
}

bool Operation::isFinished() const
{
    std::lock_guard lock(m_mutex);
    return m_state == State::Finished;
}

// Has to be called before the operation finishes: markFinished takes the completion once, so one
// set later is stored but not called.
void Operation::setCompletion(std::function<void()> completion)
{
    std::lock_guard lock(m_mutex);
    m_completion = std::move(completion);
}

// Wakes as soon as the state changes, which is before the completion has run and before the queue
// has dropped the operation.
void Operation::waitUntilFinished()
{
    std::unique_lock lock(m_mutex);
    m_finishedCondition.wait(lock, [&] { return m_state == State::Finished; });
}

Operation* Operation::current() { return t_currentOperation; }

void Operation::main()
{
    if (m_body)
        m_body(*this);
}

void Operation::finish() { markFinished(); }

void Operation::start()
{
    {
        std::lock_guard lock(m_mutex);
        // An operation that has already finished, for example through finish(), is not run again.
        if (m_state != State::Pending)
            return;
        m_state = State::Executing;
    }
    // A cancelled operation finishes without running its work, asynchronous or not.
    if (isCancelled()) {
        markFinished();
        return;
    }
    // Restored afterwards rather than cleared, so that current() stays right for an outer
    // operation on the same thread.
    auto* previous = t_currentOperation;
    t_currentOperation = this;
    main();
    t_currentOperation = previous;
    // An asynchronous operation stays in the queue's executing list, and keeps its place in the
    // width, until finish() is called.
    if (!isAsynchronous())
        markFinished();
}

void Operation::markFinished()
{
    // The queue may hold the last reference; keep this alive through the completion.
    auto protector = weak_from_this().lock();
    std::function<void()> completion;
    std::function<void()> onFinished;
    {
        std::lock_guard lock(m_mutex);
        // The first call wins, so the completion and the queue's callback run at most once.
        if (m_state == State::Finished)
            return;
        m_state = State::Finished;
        // Moved out here and called after the lock is released, so that a completion can call
        // isFinished() or other locking methods without deadlock.
        completion = std::move(m_completion);
        onFinished = std::move(m_onFinished);
        m_body = nullptr;
        m_finishedCondition.notify_all();
    }
    // The completion comes before the queue's callback, so waitUntilAllOperationsAreFinished also
    // waits for the completion to return.
    if (completion)
        completion();
    if (onFinished)
        onFinished();
}

// ----- OperationQueue -----

OperationQueue::OperationQueue(Private, std::string name)
    : m_name(std::move(name))
{ }

OperationQueue::~OperationQueue()
{
    // Executing operations hold the queue alive through their jobs, so only pending ones can be
    // left here: they will never run, so they end as cancelled and anyone waiting for them wakes.
    std::vector<std::shared_ptr<Operation>> pending;
    {
        std::lock_guard lock(m_mutex);
        pending.swap(m_pending);
    }
    // The weak pointer to this queue can no longer be locked, so the callback in each operation
    // does nothing; completions still run.
    for (auto& operation : pending) {
        operation->cancel();
        operation->markFinished();
    }
}

std::shared_ptr<OperationQueue> OperationQueue::create(std::string name)
{
    return std::make_shared<OperationQueue>(Private {}, std::move(name));
}

void OperationQueue::addOperation(std::shared_ptr<Operation> operation)
{
    if (!operation)
        throw Exception(Exception::kInvalidArgumentException, "an operation queue was given no operation");
    {
        std::lock_guard lock(operation->m_mutex);
        // A non-empty m_onFinished doubles as the mark that the operation already belongs to a
        // queue.
        if (operation->m_state != Operation::State::Pending || operation->m_onFinished)
            throw Exception(Exception::kInvalidArgumentException, "an operation is already in a queue, executing or finished");
        // Weak pointers, because the queue owns the operation and the operation owns this
        // callback: strong ones would form cycles that keep both alive.
        operation->m_onFinished = [weakQueue = weak_from_this(), weakOperation = std::weak_ptr<Operation>(operation)] {
            auto queue = weakQueue.lock();
            auto finished = weakOperation.lock();
            if (queue && finished)
                queue->operationFinished(finished);
        };
    }
    std::unique_lock lock(m_mutex);
    m_pending.push_back(std::move(operation));
    startReadyLocked(lock);
}

std::shared_ptr<Operation> OperationQueue::addOperation(std::function<void(Operation&)> body)
{
    auto operation = Operation::create(std::move(body));
    addOperation(operation);
    return operation;
}

std::shared_ptr<Operation> OperationQueue::addOperation(std::function<void()> body)
{
    return addOperation(std::function<void(Operation&)>([body = std::move(body)](Operation&) { body(); }));
}

// The caller must hold m_mutex; the lock parameter is there to show it. A limit of 0 starts
// nothing, and a negative one means the width of the pool.
void OperationQueue::startReadyLocked(std::unique_lock<std::mutex>&)
{
    auto width = m_maxConcurrent < 0 ? ThreadPool::shared().width() : static_cast<std::size_t>(m_maxConcurrent);
    // max_element returns the first of equal maxima: with Normal A, High B and High C pending, B
    // starts first. The priority is read at this moment, so a change made while an operation is
    // pending still counts.
    while (!m_suspended && !m_pending.empty() && m_executing.size() < width) {
        // Highest queue priority first; among equals, the first added.
        auto next = std::max_element(m_pending.begin(), m_pending.end(),
            [](auto& a, auto& b) { return static_cast<int>(a->queuePriority()) < static_cast<int>(b->queuePriority()); });
        auto operation = std::move(*next);
        m_pending.erase(next);
        // Counted as executing before a worker picks it up; otherwise the loop would not see its
        // own progress and would submit more than the width.
        m_executing.push_back(operation);
        // The job keeps the queue alive while one of its operations runs.
        ThreadPool::shared().submit(1, [self = shared_from_this(), operation] { operation->start(); });
    }
}

void OperationQueue::operationFinished(const std::shared_ptr<Operation>& operation)
{
    std::unique_lock lock(m_mutex);
    auto removed = std::find(m_executing.begin(), m_executing.end(), operation);
    if (removed != m_executing.end()) {
        m_executing.erase(removed);
    } else {
        // An operation that finished while still pending is taken out here, so it is not submitted
        // later.
        std::erase(m_pending, operation);
    }
    startReadyLocked(lock);
    if (m_pending.empty() && m_executing.empty())
        m_emptyCondition.notify_all();
}

// Raising the limit starts waiting operations at once. Lowering it leaves running ones alone, and
// new ones wait until the number executing drops below it.
void OperationQueue::setMaxConcurrentOperationCount(int count)
{
    std::unique_lock lock(m_mutex);
    m_maxConcurrent = count < 0 ? kDefaultMaxConcurrentOperationCount : count;
    startReadyLocked(lock);
}

int OperationQueue::maxConcurrentOperationCount() const
{
    std::lock_guard lock(m_mutex);
    return m_maxConcurrent;
}

// Suspending holds back pending operations and does not touch those already handed to the pool.
void OperationQueue::setSuspended(bool suspended)
{
    std::unique_lock lock(m_mutex);
    m_suspended = suspended;
    startReadyLocked(lock);
}

bool OperationQueue::isSuspended() const
{
    std::lock_guard lock(m_mutex);
    return m_suspended;
}

void OperationQueue::cancelAllOperations()
{
    std::vector<std::shared_ptr<Operation>> pending;
    {
        std::lock_guard lock(m_mutex);
        for (auto& operation : m_executing)
            operation->cancel();
        // Works on a copy, since markFinished below comes back through operationFinished, which
        // takes m_mutex and changes the lists.
        pending = m_pending;
    }
    // A cancelled operation that has not started finishes at once: it will not run, and waiting
    // for the queue to empty does not wait for it (even in a suspended queue).
    for (auto& operation : pending) {
        operation->cancel();
        bool notStarted;
        {
            std::lock_guard lock(operation->m_mutex);
            notStarted = operation->m_state == Operation::State::Pending;
        }
        if (notStarted) {
            {
                std::lock_guard lock(m_mutex);
                // Only if the queue has not handed it to a worker meanwhile.
                if (std::find(m_pending.begin(), m_pending.end(), operation) == m_pending.end())
                    continue;
                std::erase(m_pending, operation);
                // Moved to the executing list without being submitted: startReadyLocked can then
                // no longer pick it, and the queue does not look empty until its completion has
                // run and operationFinished removes it.
                m_executing.push_back(operation);
            }
            operation->markFinished();
        }
    }
}

void OperationQueue::waitUntilAllOperationsAreFinished()
{
    std::unique_lock lock(m_mutex);
    m_emptyCondition.wait(lock, [&] { return m_pending.empty() && m_executing.empty(); });
}

std::size_t OperationQueue::operationCount() const
{
    std::lock_guard lock(m_mutex);
    return m_pending.size() + m_executing.size();
}

// A snapshot: executing operations first, then pending ones in the order added, which is not
// necessarily the order they will start in.
std::vector<std::shared_ptr<Operation>> OperationQueue::operations() const
{
    std::lock_guard lock(m_mutex);
    auto all = m_executing;
    all.insert(all.end(), m_pending.begin(), m_pending.end());
    return all;
}

} // namespace ns
