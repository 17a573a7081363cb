#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <foundation/Date.h>
#include <foundation/Value.h>

namespace ns {

// The user-defaults store: the application's preferences, a property-list dictionary kept in
// <home>/Library/Preferences/com.velmara.ulvenka.plist.
//
// Terms: the persistent domain holds what the application set and is what the file holds; the
// registration domain (registerDefaults) holds fallbacks that are never written. A lookup asks
// the persistent domain, then the registration domain; a key in neither reads as the null Value
// (objectForKey) or nullopt (the typed getters that may be missing), so a missing key is told
// apart from a stored NO or 0.
//
// States: unloaded -> loaded (on the first call of any method, from the home in force then) or
// unwritable (the file exists but could not be read: nothing is written over it, synchronize
// fails). A damaged file is moved aside to "<name>.damaged-<UTC time>" and reported through the
// log; the store then starts empty. Changes live in memory until synchronize() writes the whole
// domain atomically; it writes only when something changed since the last write. The process
// writes pending changes when it exits normally.
//
// Thread-safe: one mutex guards the domains; writing the file happens outside it, ordered so
// that an older snapshot never replaces a newer one.
class UserDefaults {
public:
    // The file name in Library/Preferences.
    static constexpr const char* kFileName = "com.velmara.ulvenka.plist";

    [[nodiscard]] static UserDefaults& standardUserDefaults();
    // Writes pending changes, then forgets everything (both domains), so that the next call
    // loads again from the home in force then. For tests: a "restart", or a move to a new home.
    static void resetStandardUserDefaults();

    [[nodiscard]] Value objectForKey(std::string_view key) const;
    // The string, or a number's text ("1" for YES); nullopt for other values and missing keys.
    [[nodiscard]] std::optional<std::string> stringForKey(std::string_view key) const;
    // Lenient number readers (numbers convert, numeric strings parse); NO / 0 when missing.
    [[nodiscard]] bool boolForKey(std::string_view key) const;
    [[nodiscard]] std::int64_t integerForKey(std::string_view key) const;
    [[nodiscard]] double doubleForKey(std::string_view key) const;
    // nullopt when missing or of another type.
    [[nodiscard]] std::optional<Date> dateForKey(std::string_view key) const;
    [[nodiscard]] std::optional<Value::Array> arrayForKey(std::string_view key) const;
    [[nodiscard]] std::optional<Value::Dictionary> dictionaryForKey(std::string_view key) const;
    [[nodiscard]] std::optional<Value::Bytes> dataForKey(std::string_view key) const;

    // Stores a property-list value; the null value removes the key (as nil does). A value that
    // is not a property list (a null inside a container, text that is not valid UTF-8 or holds
    // a control character) raises NSInvalidArgumentException: it could never be written.
    void setObject(std::string_view key, Value value);
    void setValue(std::string_view key, Value value) { setObject(key, std::move(value)); }
    void setBool(std::string_view key, bool value) { setObject(key, Value(value)); }
    void setInteger(std::string_view key, std::int64_t value) { setObject(key, Value(value)); }
    void setDouble(std::string_view key, double value) { setObject(key, Value(value)); }
    void removeObjectForKey(std::string_view key);

    // Reads and changes several keys as one step, for preferences that only make sense together:
    // no other thread's read, change or synchronize sees some of the changes without the others,
    // nor a change made between the reads and the writes. `decide` reads values as objectForKey
    // does, through the reader it is given, and returns the keys to set (a null value removes
    // one). It runs under the store's lock: it must not call the store itself. Every value is
    // checked as setObject checks it before any is stored; one that is not a property list
    // raises NSInvalidArgumentException and nothing changes.
    using Reader = std::function<Value(std::string_view key)>;
    using Changes = std::vector<std::pair<std::string, Value>>;
    void changeTogether(const std::function<Changes(const Reader& read)>& decide);

    // Adds fallbacks to the registration domain (later registrations win per key).
    void registerDefaults(const Value::Dictionary& defaults);

    // Writes the persistent domain when it changed. NO when it could not be written (reported
    // through the log); the changes stay in memory and the next call tries again.
    bool synchronize();

    // Both domains merged, the persistent values winning.
    [[nodiscard]] Value::Dictionary dictionaryRepresentation() const;
    // The file that holds the persistent domain (the store loads first if needed).
    [[nodiscard]] std::string path() const;

    // Called by synchronize on its own thread once it has taken its snapshot and before it
    // writes; null for none. For tests that hold one writer there while another runs.
    void setWillWriteForTesting(std::function<void()> hook);

private:
    UserDefaults() = default;

    void loadIfNeeded() const; // m_mutex held
    [[nodiscard]] Value lookUp(std::string_view key) const; // m_mutex held, loaded
    void forget();

    mutable std::mutex m_mutex;
    mutable bool m_loaded { false };
    mutable bool m_unwritable { false };
    mutable std::string m_path;
    mutable Value::Dictionary m_persistent;
    Value::Dictionary m_registered;
    // Bumped by every change of the persistent domain; m_savedGeneration is the one on disk.
    std::uint64_t m_generation { 0 };
    std::uint64_t m_savedGeneration { 0 };
    // What the file holds, as this store would write it; a synchronize that would write the
    // same again writes nothing, unless a write is on its way to the file (then the file is
    // about to say something else).
    mutable std::string m_savedText;
    std::size_t m_writesInFlight { 0 };
    std::function<void()> m_willWrite;

    std::mutex m_writeMutex;
    std::uint64_t m_writtenGeneration { 0 }; // guarded by m_writeMutex
};

} // namespace ns
