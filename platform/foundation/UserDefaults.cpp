/*
 * Keeps preferences in two dictionaries, registered defaults held in memory and persistent values
 * backed by a property-list file, with the persistent ones looked up first. The file is loaded on
 * first need; changes are made in memory and raise m_generation, and synchronize() writes a
 * snapshot once that count has passed m_savedGeneration. m_mutex guards the state in memory, while
 * m_writeMutex orders the file writes so that readers needn't wait for the disk. A file that can't
 * be read, or is damaged and can't be moved aside, is left alone and changes stay in memory.
 */
#include <foundation/UserDefaults.h>

#include <foundation/Exception.h>
#include <foundation/FileManager.h>
#include <foundation/Log.h>
#include <foundation/Paths.h>
#include <foundation/PropertyList.h>

#include <charconv>
#include <cstdlib>

namespace ns {

namespace {

// "2026-12-12T07:11:53Z" -> "20261212T071153Z": a time stamp that sorts and fits a file name.
std::string numberText(const Value& value)
{
    // Gives stringForKey() its text for a number: true is "1", the integer 42 is "42" and the real
    // 0.5 is "0.5". Other types give an empty string.
    switch (value.type()) {
    case Value::Type::Bool:
        return value.asBool() ? "1" : "0";
    case Value::Type::Integer:
        return std::to_string(value.asInteger());
    case Value::Type::Real: {
        // The shortest form that reads back as the same double takes at most 24 characters, so 32
        // are enough. to_chars writes no terminating null, hence the end taken from result.ptr.
        char buffer[32];
        auto result = std::to_chars(buffer, buffer + sizeof buffer, value.asReal());
        return std::string(buffer, result.ptr);
    }
    default:
        return {};
    }
}

// A value that could never be written (a null inside a container, text that is not valid UTF-8
// or holds a control character) is refused before it is stored.
void requirePropertyList(std::string_view key, const Value& value)
{
    std::string reason;
    // The key is checked as a string value of its own because it is written to the same file.
    if (!PropertyList::isValid(value, &reason) || !PropertyList::isValid(Value(std::string(key)), &reason)) {
        throw Exception(Exception::kInvalidArgumentException,
            "Attempt to insert a non-property-list value (" + reason + ") for the key " + std::string(key));
    }
}

} // namespace

UserDefaults& UserDefaults::standardUserDefaults()
{
    // Never destroyed: worker threads may still read preferences while the process exits.
    static UserDefaults* s_standard = [] {
        auto* defaults = new UserDefaults();
        // Registered once, with the object's creation, so changes not yet saved are written at a
        // normal exit.
        std::atexit([] { standardUserDefaults().synchronize(); });
        return defaults;
    }();
    return *s_standard;
}

// Saves first, because forget() drops whatever is still unsaved. The next access loads the file
// again from a newly computed path; registered defaults are gone until they are registered again.
void UserDefaults::resetStandardUserDefaults()
{
    auto& defaults = standardUserDefaults();
    defaults.synchronize();
    defaults.forget();
}

void UserDefaults::forget()
{
    std::lock_guard lock(m_mutex);
    m_loaded = false;
    m_unwritable = false;
    m_path.clear();
    m_persistent = {};
    m_registered = {};
    m_savedText.clear();
    // Marks nothing as unsaved. m_generation itself is not set back: synchronize() skips a
    // generation that is not above m_writtenGeneration, so a count starting again from 0 would
    // lose later writes.
    m_savedGeneration = m_generation;
}

// The caller must hold m_mutex. It is const because the getters trigger the load.
void UserDefaults::loadIfNeeded() const
{
    if (m_loaded)
        return;
    m_loaded = true;
    m_unwritable = false;
    m_persistent = {};
    // The encoded empty dictionary is the baseline when there is no file: a key set and removed
    // again before the first save then creates none.
    m_savedText = PropertyList::toData(Value(Value::Dictionary {})).value();
    m_path = preferencesDirectory() + "/" + kFileName;

    auto& files = FileManager::defaultManager();
    auto bytes = files.contentsAtPath(m_path);
    if (!bytes) {
        if (bytes.error().code() == FileManager::kFileReadNoSuchFileError)
            return; // a first start
        // Unreadable is not damaged: keep the file as it is and do not write over it.
        m_unwritable = true;
        logMessage("UserDefaults: could not read " + m_path + " (" + bytes.error().localizedDescription()
            + "); preferences will not be saved in this run");
        return;
    }
    auto value = PropertyList::fromData(std::span<const std::uint8_t>(*bytes));
    if (value && value->isDictionary()) {
        m_persistent = value->asDictionary();
        // The saved text is encoded afresh, not taken from the bytes read, so synchronize()
        // compares two outputs of the same encoder.
        if (auto text = PropertyList::toData(*value))
            m_savedText = text.release();
        return;
    }
    std::string reason = value ? "the root is not a dictionary" : value.error().localizedDescription();
    // Keep the damaged file for whoever wants to look at it; never overwrite it with nothing.
    auto aside = files.moveDamagedItemAside(m_path);
    if (!aside) {
        m_unwritable = true;
        logMessage("UserDefaults: " + m_path + " is damaged (" + reason + ") and could not be moved aside ("
            + aside.error().localizedDescription() + "); preferences will not be saved in this run");
        return;
    }
    // m_persistent and m_savedText still describe an empty dictionary here, so no new file is
    // written until something changes.
    logMessage("UserDefaults: " + m_path + " is damaged (" + reason + "); kept as " + aside.value() + ", starting with empty preferences");
}

// Expects m_mutex held and the file loaded. A null Value means that neither dictionary has the
// key.
Value UserDefaults::lookUp(std::string_view key) const
{
    if (const Value* value = m_persistent.find(key))
        return *value;
    if (const Value* value = m_registered.find(key))
        return *value;
    return Value();
}

// Returns a copy made under the lock; the typed getters work on that copy with no lock held.
Value UserDefaults::objectForKey(std::string_view key) const
{
    std::lock_guard lock(m_mutex);
    loadIfNeeded();
    return lookUp(key);
}

std::optional<std::string> UserDefaults::stringForKey(std::string_view key) const
{
    Value value = objectForKey(key);
    if (value.isString())
        return value.asString();
    if (value.isNumber())
        return numberText(value);
    return std::nullopt;
}

bool UserDefaults::boolForKey(std::string_view key) const { return objectForKey(key).toBool(); }

std::int64_t UserDefaults::integerForKey(std::string_view key) const { return objectForKey(key).toInteger(); }

double UserDefaults::doubleForKey(std::string_view key) const { return objectForKey(key).toDouble(); }

// This getter and the three after it do not convert: a value of another type gives no value, just
// as a missing key does.
std::optional<Date> UserDefaults::dateForKey(std::string_view key) const
{
    Value value = objectForKey(key);
    return value.isDate() ? std::optional(value.asDate()) : std::nullopt;
}

std::optional<Value::Array> UserDefaults::arrayForKey(std::string_view key) const
{
    Value value = objectForKey(key);
    return value.isArray() ? std::optional(value.asArray()) : std::nullopt;
}

std::optional<Value::Dictionary> UserDefaults::dictionaryForKey(std::string_view key) const
{
    Value value = objectForKey(key);
    return value.isDictionary() ? std::optional(value.asDictionary()) : std::nullopt;
}

std::optional<Value::Bytes> UserDefaults::dataForKey(std::string_view key) const
{
    Value value = objectForKey(key);
    return value.isData() ? std::optional(value.asData()) : std::nullopt;
}

void UserDefaults::setObject(std::string_view key, Value value)
{
    // Null means removal. It is handed over before the lock is taken, because removeObjectForKey()
    // takes the lock itself.
    if (value.isNull())
        return removeObjectForKey(key);
    requirePropertyList(key, value);
    std::lock_guard lock(m_mutex);
    loadIfNeeded();
    // Storing an equal value leaves the generation alone, so it causes no write.
    if (const Value* existing = m_persistent.find(key); existing && *existing == value)
        return;
    m_persistent.set(std::string(key), std::move(value));
    ++m_generation;
}

// Removes only the persistent value; a registered default for the key shows through again.
void UserDefaults::removeObjectForKey(std::string_view key)
{
    std::lock_guard lock(m_mutex);
    loadIfNeeded();
    if (m_persistent.remove(key))
        ++m_generation;
}

void UserDefaults::changeTogether(const std::function<Changes(const Reader& read)>& decide)
{
    std::lock_guard lock(m_mutex);
    loadIfNeeded();
    // decide runs with m_mutex held, so no other thread can change a value between its reads and
    // the changes below. It must read through the function it is given, since the public getters
    // would take the same mutex again.
    Changes changes = decide([this](std::string_view key) { return lookUp(key); });
    // Every value is checked before the first is applied, so an exception leaves the preferences
    // as they were.
    for (const auto& [key, value] : changes) {
        if (!value.isNull())
            requirePropertyList(key, value);
    }
    bool changed = false;
    for (auto& [key, value] : changes) {
        if (value.isNull()) {
            // remove() stands to the left of || so that it still runs when an earlier change has
            // already set the flag.
            changed = m_persistent.remove(key) || changed;
        } else if (const Value* existing = m_persistent.find(key); !existing || !(*existing == value)) {
            m_persistent.set(key, std::move(value));
            changed = true;
        }
    }
    // One step for the whole batch. The lock is held throughout, so a snapshot has all of these
    // changes or none.
    if (changed)
        ++m_generation;
}

// Registered values are not written to the file, so this neither loads it nor raises m_generation.
// The first loop checks everything, and the second stores only after that has succeeded.
void UserDefaults::registerDefaults(const Value::Dictionary& defaults)
{
    for (const auto& [key, value] : defaults) {
        if (value.isNull())
            continue;
        std::string reason;
        if (!PropertyList::isValid(value, &reason)) {
            throw Exception(Exception::kInvalidArgumentException,
                "Attempt to register a non-property-list value (" + reason + ") for the key " + key);
        }
    }
    std::lock_guard lock(m_mutex);
    for (const auto& [key, value] : defaults) {
        if (!value.isNull())
            m_registered.set(key, value);
    }
}

bool UserDefaults::synchronize()
{
    std::uint64_t generation;
    std::string path;
    Result<std::string> text = std::string();
    std::function<void()> willWrite;
    {
        std::lock_guard lock(m_mutex);
        // Nothing loaded or nothing changed counts as success.
        if (!m_loaded || m_generation == m_savedGeneration)
            return true;
        if (m_unwritable) {
            logMessage("UserDefaults: not saving preferences over the unreadable " + m_path);
            return false;
        }
        // Generation, path and text are taken under one lock and belong together; other threads
        // may change preferences while this snapshot is being written.
        generation = m_generation;
        path = m_path;
        text = PropertyList::toData(Value(m_persistent));
        if (!text) {
            // setObject admits only property-list values, so this is a broken invariant.
            logMessage("UserDefaults: could not encode preferences: " + text.error().localizedDescription());
            return false;
        }
        if (*text == m_savedText && m_writesInFlight == 0) {
            // Changed and changed back: the file already says this. (With another thread's
            // write of an older snapshot on its way, it will not; this one must follow it.)
            m_savedGeneration = generation;
            return true;
        }
        ++m_writesInFlight;
        willWrite = m_willWrite;
    }
    // Called with no lock held, so the hook may use the preferences itself.
    if (willWrite)
        willWrite();
    bool written = true;
    {
        std::lock_guard lock(m_writeMutex);
        // Threads may arrive here out of order. If generation 6 was written first, a thread
        // holding 5 skips its write, since the file already has the newer state, and still reports
        // success.
        if (generation > m_writtenGeneration) {
            // Preferences hold the lock code: owner-only permissions.
            if (auto wrote = FileManager::defaultManager().writeAtomically(path, std::string_view(*text), 0600); wrote)
                m_writtenGeneration = generation;
            else
                logMessage("UserDefaults: could not save preferences: " + wrote.error().localizedDescription());
            written = m_writtenGeneration >= generation;
        }
    }
    std::lock_guard lock(m_mutex);
    --m_writesInFlight;
    // The path differs if the preferences were forgotten during the write; the text then says
    // nothing about the file now in use. The generation test stops a late, older snapshot from
    // replacing a newer record.
    if (written && generation > m_savedGeneration && path == m_path) {
        m_savedGeneration = generation;
        m_savedText = std::move(*text);
    }
    return written;
}

void UserDefaults::setWillWriteForTesting(std::function<void()> hook)
{
    std::lock_guard lock(m_mutex);
    m_willWrite = std::move(hook);
}

Value::Dictionary UserDefaults::dictionaryRepresentation() const
{
    std::lock_guard lock(m_mutex);
    loadIfNeeded();
    // Starts from the registered defaults and lays the persistent values over them, giving the
    // same precedence as lookUp().
    Value::Dictionary merged = m_registered;
    for (const auto& [key, value] : m_persistent)
        merged.set(key, value);
    return merged;
}

std::string UserDefaults::path() const
{
    std::lock_guard lock(m_mutex);
    // m_path is set by the load, so asking for it reads the file if that hasn't happened yet.
    loadIfNeeded();
    return m_path;
}

} // namespace ns
