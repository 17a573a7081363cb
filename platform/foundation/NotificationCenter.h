#pragma once

#include <foundation/Value.h>

#include <any>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ns {

// A posted notification. `object` is the sender, used only as a key for filtering (never
// dereferenced); `userInfo` carries property-list data, `payload` anything else (for example a
// shared pointer to a store's did-save change set).
struct Notification {
    std::string name;
    const void* object = nullptr;
    Value userInfo;
    std::any payload;
};

// Broadcasts notifications to observers within the process. Delivery is synchronous, on the
// posting thread, in the order observers were added, to a snapshot of the observers taken when
// the post starts. Adding, removing and posting are thread-safe and may happen inside a callback.
//
// An observer is held by a Token: destroying (or reset()ting) the token removes the observer.
// Once removal returns, the callback is not called again, and it is not running on any other
// thread (removal waits for a delivery in progress elsewhere; from inside its own callback it
// does not wait). A token may outlive its center; it then does nothing.
class NotificationCenter {
    struct Shared;

public:
    class Token {
    public:
        Token() = default;
        Token(Token&& other) noexcept;
        Token& operator=(Token&& other) noexcept;
        Token(const Token&) = delete;
        Token& operator=(const Token&) = delete;
        ~Token();

        // Removes the observer now.
        void reset();
        [[nodiscard]] bool isActive() const;

    private:
        friend class NotificationCenter;
        struct Entry;
        Token(std::weak_ptr<Shared> center, std::shared_ptr<Entry> entry);
        std::weak_ptr<Shared> m_center;
        std::shared_ptr<Entry> m_entry;
    };

    using Callback = std::function<void(const Notification&)>;

    NotificationCenter();
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    static NotificationCenter& defaultCenter();

    // Observes notifications of the name (empty: every name) from the sender (null: any sender).
    [[nodiscard]] Token addObserver(std::string name, const void* senderFilter, Callback callback);

    void post(std::string name, const void* object = nullptr, Value userInfo = {}, std::any payload = {});
    void post(const Notification& notification);

    [[nodiscard]] std::size_t observerCount() const;

private:
    std::shared_ptr<Shared> m_shared;
};

} // namespace ns
