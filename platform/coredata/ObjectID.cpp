/*
 * Builds object IDs, orders them and converts them to and from URIs. Names pass through one
 * mutex-guarded set, so equal texts share one address and an ID needs only two pointers and a key.
 * Temporary IDs take their key from a process-wide counter and negate it; the sign alone then
 * tells the two kinds apart. The pointer overloads need names from intern(), since equality
 * compares addresses.
 */
#include <coredata/ObjectID.h>

#include <atomic>
#include <charconv>
#include <mutex>
#include <set>

namespace cd {

namespace {

const std::string* internText(std::string_view text)
{
    static std::mutex mutex;
    // A set's nodes stay put as others are added, so pointers already handed out remain valid.
    static std::set<std::string, std::less<>> strings;
    std::lock_guard lock(mutex);
    auto it = strings.find(text);
    if (it == strings.end())
        it = strings.emplace(text).first;
    return &*it;
}

std::atomic<std::int64_t> s_nextTemporary { 1 };

const std::string& emptyString()
{
    static const std::string empty;
    return empty;
}

constexpr std::string_view kScheme = "x-coredata://";

} // namespace

const std::string* ObjectID::intern(std::string_view text) { return internText(text); }

ObjectID ObjectID::permanent(std::string_view storeUUID, std::string_view entityName, std::int64_t primaryKey)
{
    return permanent(intern(storeUUID), intern(entityName), primaryKey);
}

ObjectID ObjectID::permanent(const std::string* storeUUID, const std::string* entityName, std::int64_t primaryKey)
{
    ObjectID id;
    id.m_store = storeUUID;
    id.m_entity = entityName;
    id.m_key = primaryKey;
    return id;
}

ObjectID ObjectID::makeTemporary(std::string_view entityName) { return makeTemporary(intern(entityName)); }

ObjectID ObjectID::makeTemporary(const std::string* entityName)
{
    static const std::string* noStore = intern("");
    ObjectID id;
    id.m_store = noStore;
    id.m_entity = entityName;
    // The first key is -1, written t1 in the URI; 0 would not count as temporary.
    id.m_key = -s_nextTemporary.fetch_add(1);
    return id;
}

const std::string& ObjectID::entityName() const { return m_entity ? *m_entity : emptyString(); }

const std::string& ObjectID::storeUUID() const { return m_store ? *m_store : emptyString(); }

std::string ObjectID::URIRepresentation() const
{
    if (isNull())
        return {};
    if (isTemporaryID())
        return std::string(kScheme) + "/" + entityName() + "/t" + std::to_string(-m_key);
    return std::string(kScheme) + storeUUID() + "/" + entityName() + "/p" + std::to_string(m_key);
}

std::optional<ObjectID::URIParts> ObjectID::parseURI(std::string_view uri)
{
    if (!uri.starts_with(kScheme))
        return std::nullopt;
    uri.remove_prefix(kScheme.size());
    auto slash = uri.find('/');
    // A temporary ID's URI has an empty store part, so it is refused here.
    if (slash == std::string_view::npos || slash == 0)
        return std::nullopt;
    URIParts parts;
    parts.storeUUID = std::string(uri.substr(0, slash));
    uri.remove_prefix(slash + 1);
    slash = uri.find('/');
    if (slash == std::string_view::npos || slash == 0)
        return std::nullopt;
    parts.entityName = std::string(uri.substr(0, slash));
    uri.remove_prefix(slash + 1);
    if (uri.size() < 2 || uri[0] != 'p')
        return std::nullopt;
    uri.remove_prefix(1);
    std::int64_t key = 0;
    auto [end, ec] = std::from_chars(uri.data(), uri.data() + uri.size(), key);
    // The number must fill the rest of the text: p12 gives 12, but p12x stops early, p0 and p-3
    // are not positive, and a key too large for 64 bits sets ec.
    if (ec != std::errc() || end != uri.data() + uri.size() || key <= 0 || uri[0] == '+')
        return std::nullopt;
    parts.primaryKey = key;
    return parts;
}

bool ObjectID::operator<(const ObjectID& other) const
{
    if (isTemporaryID() != other.isTemporaryID())
        return !isTemporaryID();
    // Different addresses mean different texts here; comparing the texts keeps the order
    // independent of memory layout.
    if (m_entity != other.m_entity)
        return entityName() < other.entityName();
    if (isTemporaryID())
        return m_key > other.m_key; // earlier temporary IDs first
    return m_key < other.m_key;
}

} // namespace cd
