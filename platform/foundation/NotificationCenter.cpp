#include <foundation/NotificationCenter.h>

#include <algorithm>
#include <condition_variable>

namespace ns {

// One observer. `active` turns false on removal; `inFlight` counts deliveries that are running
// its callback right now (on any thread), so that removal can wait for them to end.
struct NotificationCenter::Token::Entry {
    std::string name;
    const void* sender = nullptr;
    Callback callback;
    std::mutex mutex;
    std::condition_variable idle;
    bool active = true;
    int inFlight = 0;

    bool matches(const Notification& notification) const
    {
        return (name.empty() || name == notification.name) && (!sender || sender == notification.object);
    }
};

struct NotificationCenter::Shared {
    mutable std::mutex mutex;
    std::vector<std::shared_ptr<Token::Entry>> entries;
};

namespace {

// The entries whose callbacks run on this thread now (nested posts push more than one).
thread_local std::vector<const void*> t_delivering;

} // namespace

NotificationCenter::Token::Token(std::weak_ptr<Shared> center, std::shared_ptr<Entry> entry)
    : m_center(std::move(center))
    , m_entry(std::move(entry))
{ }

NotificationCenter::Token::Token(Token&& other) noexcept
    : m_center(std::move(other.m_center))
    , m_entry(std::move(other.m_entry))
{ }

NotificationCenter::Token& NotificationCenter::Token::operator=(Token&& other) noexcept
{
    if (this != &other) {
        reset();
        m_center = std::move(other.m_center);
        m_entry = std::move(other.m_entry);
    }
    return *this;
}

NotificationCenter::Token::~Token() { reset(); }

bool NotificationCenter::Token::isActive() const
{
    if (!m_entry)
        return false;
    std::lock_guard lock(m_entry->mutex);
    return m_entry->active;
}

void NotificationCenter::Token::reset()
{
    auto entry = std::move(m_entry);
    m_entry.reset();
    if (!entry)
        return;
    if (auto center = m_center.lock()) {
        std::lock_guard lock(center->mutex);
        std::erase(center->entries, entry);
    }
    m_center.reset();

    std::unique_lock lock(entry->mutex);
    entry->active = false;
    // Deliveries of this observer on the calling thread are further up this very stack (the
    // observer removes itself from its callback): they cannot end while we wait, so wait only
    // for the others.
    auto own = static_cast<int>(std::count(t_delivering.begin(), t_delivering.end(), entry.get()));
    entry->idle.wait(lock, [&] { return entry->inFlight <= own; });
}

NotificationCenter::NotificationCenter()
    : m_shared(std::make_shared<Shared>())
{ }

NotificationCenter::~NotificationCenter()
{
    std::vector<std::shared_ptr<Token::Entry>> entries;
    {
        std::lock_guard lock(m_shared->mutex);
        entries.swap(m_shared->entries);
    }
    for (auto& entry : entries) {
        std::lock_guard lock(entry->mutex);
        entry->active = false;
    }
}

NotificationCenter& NotificationCenter::defaultCenter()
{
    // Never destroyed: observers may be removed and posts may arrive while the process exits.
    static auto* s_center = new NotificationCenter();
    return *s_center;
}

NotificationCenter::Token NotificationCenter::addObserver(std::string name, const void* senderFilter, Callback callback)
{
    auto entry = std::make_shared<Token::Entry>();
    entry->name = std::move(name);
    entry->sender = senderFilter;
    entry->callback = std::move(callback);
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->entries.push_back(entry);
    }
    return Token(m_shared, std::move(entry));
}

void NotificationCenter::post(std::string name, const void* object, Value userInfo, std::any payload)
{
    post(Notification { std::move(name), object, std::move(userInfo), std::move(payload) });
}

void NotificationCenter::post(const Notification& notification)
{
    std::vector<std::shared_ptr<Token::Entry>> snapshot;
    {
        std::lock_guard lock(m_shared->mutex);
        for (auto& entry : m_shared->entries) {
            if (entry->matches(notification))
                snapshot.push_back(entry);
        }
    }
    for (auto& entry : snapshot) {
        {
            std::lock_guard lock(entry->mutex);
            if (!entry->active)
                continue;
            ++entry->inFlight;
        }
        t_delivering.push_back(entry.get());
        struct EndDelivery {
            Token::Entry& entry;
            ~EndDelivery()
            {
                t_delivering.pop_back();
                std::lock_guard lock(entry.mutex);
                --entry.inFlight;
                entry.idle.notify_all();
            }
        } endDelivery { *entry };
        entry->callback(notification);
    }
}

std::size_t NotificationCenter::observerCount() const
{
    std::lock_guard lock(m_shared->mutex);
    return m_shared->entries.size();
}

} // namespace ns
