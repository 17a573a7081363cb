/*
 * Stores attribute dictionaries in one binary file and offers add, find, update and delete over
 * them. Each of these four checks its arguments first, then passes a lambda to withItems(), which
 * takes the process mutex, opens a File session holding a lock file, and decodes the whole
 * keychain into a vector. The lambda searches or edits that vector and, if it changed something,
 * saves it whole through the same session. Nothing is cached between calls, so an early error
 * return simply drops the edits.
 */
#include <security/Keychain.h>

#include <foundation/FileManager.h>
#include <foundation/Paths.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace sec {

namespace {

// File layout: the magic line, then a count and the items; an item is a count of attributes,
// each a key, a type byte and a payload. All counts and lengths are 32-bit little-endian; an
// integer payload is 64-bit little-endian. Anything that does not parse exactly to the end is a
// damaged file.
constexpr std::string_view kMagic = "ULVENKA-KEYCHAIN 1\n";
// Bounds both the item count and the attribute count per item when decoding (1,048,576), so that a
// corrupt count is refused before its loop begins.
constexpr std::uint32_t kMaximumCount = 1u << 20;

// These numbers are written to disk: renumbering one would make existing files decode as another
// type or count as damaged.
enum class Tag : std::uint8_t { String = 1, Data = 2, Integer = 3, Bool = 4 };

using Item = ns::Value::Dictionary;

// Held for a whole load-edit-save session. A std::mutex is not recursive, so calling an item
// function from inside a withItems() lambda would deadlock.
std::mutex& processMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Separate from processMutex(): keychainPath() is called while that one is held.
std::mutex& pathMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Touch the string only with pathMutex() held; the returned reference carries no lock of its own.
// Empty means no override.
std::string& pathOverride()
{
    static std::string path;
    return path;
}

// Lowest byte first, whatever the machine's byte order: 513 (0x201) becomes 01 02 00 00.
void putU32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// The length goes first, so "abc" takes seven bytes: 03 00 00 00 61 62 63.
void putBytes(std::vector<std::uint8_t>& out, const void* data, std::size_t size)
{
    putU32(out, static_cast<std::uint32_t>(size));
    auto* p = static_cast<const std::uint8_t*>(data);
    out.insert(out.end(), p, p + size);
}

// Cursor over the encoded bytes. A failed read returns false and may leave the cursor partway
// (bytes() has then consumed the length), so the caller must give up rather than retry.
class Reader {
public:
    explicit Reader(const std::vector<std::uint8_t>& bytes)
        : m_bytes(bytes)
    { }
    bool u32(std::uint32_t& v)
    {
        // m_pos never passes the end, so this subtraction cannot wrap; adding a length from the
        // file to m_pos instead could overflow where size_t is 32 bits.
        if (m_bytes.size() - m_pos < 4)
            return false;
        v = 0;
        for (int i = 0; i < 4; ++i)
            v |= std::uint32_t(m_bytes[m_pos + i]) << (8 * i);
        m_pos += 4;
        return true;
    }
    bool bytes(std::vector<std::uint8_t>& out)
    {
        std::uint32_t size;
        if (!u32(size) || m_bytes.size() - m_pos < size)
            return false;
        out.assign(m_bytes.begin() + static_cast<std::ptrdiff_t>(m_pos), m_bytes.begin() + static_cast<std::ptrdiff_t>(m_pos + size));
        m_pos += size;
        return true;
    }
    bool byte(std::uint8_t& b)
    {
        if (m_pos >= m_bytes.size())
            return false;
        b = m_bytes[m_pos++];
        return true;
    }
    bool skip(std::string_view expected)
    {
        if (m_bytes.size() - m_pos < expected.size() || std::memcmp(m_bytes.data() + m_pos, expected.data(), expected.size()) != 0)
            return false;
        m_pos += expected.size();
        return true;
    }
    [[nodiscard]] bool atEnd() const { return m_pos == m_bytes.size(); }

private:
    // A reference, not a copy: the vector must outlive the reader and stay unchanged meanwhile.
    const std::vector<std::uint8_t>& m_bytes;
    std::size_t m_pos { 0 };
};

// Must mirror decode() field by field. An empty list still gives a valid file of 23 bytes: the
// 19-byte magic line and a zero count.
std::vector<std::uint8_t> encode(const std::vector<Item>& items)
{
    std::vector<std::uint8_t> out(kMagic.begin(), kMagic.end());
    putU32(out, static_cast<std::uint32_t>(items.size()));
    for (const auto& item : items) {
        putU32(out, static_cast<std::uint32_t>(item.size()));
        for (const auto& [key, value] : item) {
            putBytes(out, key.data(), key.size());
            switch (value.type()) {
            case ns::Value::Type::Data:
                out.push_back(static_cast<std::uint8_t>(Tag::Data));
                putBytes(out, value.asData().data(), value.asData().size());
                break;
            case ns::Value::Type::Integer: {
                out.push_back(static_cast<std::uint8_t>(Tag::Integer));
                // Shifting the unsigned form keeps the bit pattern of negative numbers: -1 is
                // written as eight FF bytes, and decode() casts it back.
                auto v = static_cast<std::uint64_t>(value.asInteger());
                std::uint8_t raw[8];
                for (int i = 0; i < 8; ++i)
                    raw[i] = static_cast<std::uint8_t>(v >> (8 * i));
                // Fixed-size payloads carry a length too, so that decode() can read key, tag and
                // payload the same way for each type before it looks at the tag.
                putBytes(out, raw, 8);
                break;
            }
            case ns::Value::Type::Bool: {
                out.push_back(static_cast<std::uint8_t>(Tag::Bool));
                std::uint8_t raw = value.asBool() ? 1 : 0;
                putBytes(out, &raw, 1);
                break;
            }
            default: {
                // Only strings reach here: store() admits nothing else.
                out.push_back(static_cast<std::uint8_t>(Tag::String));
                const auto& text = value.asString();
                putBytes(out, text.data(), text.size());
            }
            }
        }
    }
    return out;
}

// All or nothing: the first malformed field yields nullopt, and no partial list gets out. A
// zero-byte file fails at the magic line and so counts as damaged, unlike a file that does not
// exist.
std::optional<std::vector<Item>> decode(const std::vector<std::uint8_t>& bytes)
{
    Reader reader(bytes);
    std::uint32_t count;
    if (!reader.skip(kMagic) || !reader.u32(count) || count > kMaximumCount)
        return std::nullopt;
    std::vector<Item> items;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t attributes;
        if (!reader.u32(attributes) || attributes > kMaximumCount)
            return std::nullopt;
        Item item;
        for (std::uint32_t a = 0; a < attributes; ++a) {
            std::vector<std::uint8_t> key, payload;
            std::uint8_t tag;
            if (!reader.bytes(key) || !reader.byte(tag) || !reader.bytes(payload))
                return std::nullopt;
            std::string name(key.begin(), key.end());
            // The enum has a fixed underlying type, so casting an unknown byte is well defined and
            // lands in the default case, which rejects the file.
            switch (static_cast<Tag>(tag)) {
            case Tag::String:
                item.set(name, ns::Value(std::string(payload.begin(), payload.end())));
                break;
            case Tag::Data:
                item.set(name, ns::Value(ns::Value::Bytes(std::move(payload))));
                break;
            case Tag::Integer: {
                if (payload.size() != 8)
                    return std::nullopt;
                std::uint64_t v = 0;
                for (int k = 0; k < 8; ++k)
                    v |= std::uint64_t(payload[k]) << (8 * k);
                item.set(name, ns::Value(static_cast<std::int64_t>(v)));
                break;
            }
            case Tag::Bool:
                if (payload.size() != 1)
                    return std::nullopt;
                item.set(name, ns::Value(payload[0] != 0));
                break;
            default:
                return std::nullopt;
            }
        }
        items.push_back(std::move(item));
    }
    if (!reader.atEnd())
        return std::nullopt;
    return items;
}

// Keys that steer a call or carry its data rather than describe an item; matches() skips them.
// itemAdd() has its own shorter list because it must store kValueData.
bool isControlKey(std::string_view key)
{
    return key == kReturnData || key == kReturnAttributes || key == kReturnPersistentRef || key == kMatchLimit || key == kValueData
        || key == kValuePersistentRef;
}

bool isKnownClass(const ns::Value& value)
{
    return value.isString() && (value.asString() == kClassGenericPassword || value.asString() == kClassInternetPassword);
}

// The attributes that together make an item unique within its class. Since kClass is in both
// lists, items of different classes never collide.
std::vector<const char*> primaryKeys(const Item& item)
{
    if (item[kClass].stringValue() == std::string(kClassInternetPassword))
        return { kClass, kAttrAccount, kAttrSecurityDomain, kAttrServer, kAttrProtocol, kAttrAuthenticationType, kAttrPort, kAttrPath };
    return { kClass, kAttrAccount, kAttrService };
}

bool sameIdentity(const Item& a, const Item& b)
{
    for (const char* key : primaryKeys(a)) {
        // A missing attribute counts as empty.
        const ns::Value& va = a[key];
        const ns::Value& vb = b[key];
        // Only null and the empty string count as empty. A port of integer 0 therefore differs
        // from a missing port.
        bool emptyA = va.isNull() || (va.isString() && va.asString().empty());
        bool emptyB = vb.isNull() || (vb.isString() && vb.asString().empty());
        if (emptyA && emptyB)
            continue;
        if (!(va == vb))
            return false;
    }
    return true;
}

// Every non-control attribute in the query must equal the item's, so a query holding just a class
// matches all items of that class.
bool matches(const Item& item, const Query& query)
{
    // A persistent reference decides alone: other attributes in the query, the class included, are
    // then ignored.
    if (query.contains(kValuePersistentRef))
        return item[kValuePersistentRef] == query[kValuePersistentRef];
    for (const auto& [key, value] : query) {
        if (isControlKey(key))
            continue;
        if (!(item[key] == value))
            return false;
    }
    return true;
}

// Keeps out null, arrays and dictionaries, for which the file format has no tag; encode() relies
// on this when it treats the remaining type as a string.
bool storable(const ns::Value& value)
{
    auto type = value.type();
    return type == ns::Value::Type::String || type == ns::Value::Type::Data || type == ns::Value::Type::Integer
        || type == ns::Value::Type::Bool;
}

// One open-lock-read(-write) session over the keychain file.
class File {
public:
    File()
        : m_path(keychainPath())
    {
        // "/a/Keychains/keychain.db" gives the folder "/a/Keychains"; a bare file name gives the
        // current folder. Only this last folder is created, and an existing one is fine because
        // the result of mkdir is not checked.
        auto slash = m_path.rfind('/');
        std::string folder = slash == std::string::npos ? "." : m_path.substr(0, slash);
        ::mkdir(folder.c_str(), 0700);
        // The lock sits on a sibling file because the keychain itself may not exist yet, and is
        // moved away when damaged.
        std::string lockPath = m_path + ".lock";
        m_lockFd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_lockFd >= 0)
            ::flock(m_lockFd, LOCK_EX);
    }
    ~File()
    {
        if (m_lockFd >= 0) {
            ::flock(m_lockFd, LOCK_UN);
            ::close(m_lockFd);
        }
    }
    // A copy would unlock and close the same descriptor a second time.
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    [[nodiscard]] bool available() const { return m_lockFd >= 0; }

    // kSuccess with the items (none when the file does not exist yet). A damaged file is moved
    // aside (kept for inspection) and reads as empty, so that it cannot block every later save.
    OSStatus load(std::vector<Item>& items)
    {
        items.clear();
        auto& files = ns::FileManager::defaultManager();
        if (!files.fileExistsAtPath(m_path))
            return kSuccess;
        auto bytes = files.contentsAtPath(m_path);
        // A file that exists but cannot be read is an error, not an empty keychain: otherwise the
        // next save would replace its items.
        if (!bytes.ok())
            return kIO;
        auto decoded = decode(bytes.value());
        if (!decoded) {
            // Each damaged file keeps a name of its own: a later one must not replace it.
            auto aside = files.moveDamagedItemAside(m_path);
            if (!aside) {
                std::fprintf(stderr, "Keychain: %s is damaged and could not be moved aside: %s\n", m_path.c_str(),
                    aside.error().localizedDescription().c_str());
                // Reporting success here would let the next save overwrite the damaged file that
                // is still in place.
                return kIO;
            }
            std::fprintf(stderr, "Keychain: %s is damaged; moved to %s\n", m_path.c_str(), aside.value().c_str());
            return kSuccess;
        }
        items = std::move(*decoded);
        return kSuccess;
    }

    OSStatus save(const std::vector<Item>& items)
    {
        auto bytes = encode(items);
        auto status = ns::FileManager::defaultManager().writeAtomically(m_path, std::span<const std::uint8_t>(bytes), 0600);
        return status.ok() ? kSuccess : kIO;
    }

private:
    std::string m_path;
    int m_lockFd { -1 };
};

// Runs `use` on the stored items with the keychain locked against this process's other threads
// and against other processes; `use` saves through `file` when it changes them.
template<typename Use>
OSStatus withItems(Use use)
{
    // Taken before the File is constructed and so released after its destructor has dropped the
    // file lock.
    std::lock_guard lock(processMutex());
    File file;
    if (!file.available())
        return kNotAvailable;
    std::vector<Item> items;
    if (auto status = file.load(items); status != kSuccess)
        return status;
    return use(file, items);
}

// One above the highest reference in use; gaps are not filled. References 1, 2 and 5 give 6, and
// an empty keychain gives 1.
std::int64_t nextReference(const std::vector<Item>& items)
{
    std::int64_t highest = 0;
    for (const auto& item : items) {
        const auto& ref = item[kValuePersistentRef];
        if (ref.isInteger() && ref.asInteger() > highest)
            highest = ref.asInteger();
    }
    return highest + 1;
}

// The shape depends on the flags: data alone comes back as the bare value, any other combination
// as a dictionary, which is empty when no flag is set.
ns::Value resultFor(const Item& item, const Query& query)
{
    bool wantData = query[kReturnData].toBool();
    bool wantAttributes = query[kReturnAttributes].toBool();
    bool wantRef = query[kReturnPersistentRef].toBool();
    if (wantData && !wantAttributes && !wantRef)
        return item[kValueData];
    ns::Value::Dictionary result;
    if (wantAttributes) {
        for (const auto& [key, value] : item) {
            if (key != kValueData && key != kValuePersistentRef)
                result.set(key, value);
        }
    }
    if (wantData && item.contains(kValueData))
        result.set(kValueData, item[kValueData]);
    if (wantRef)
        result.set(kValuePersistentRef, item[kValuePersistentRef]);
    return ns::Value(std::move(result));
}

} // namespace

// Returns a copy made while the lock is held, so a later override cannot change it under the
// caller.
std::string keychainPath()
{
    {
        std::lock_guard lock(pathMutex());
        if (!pathOverride().empty())
            return pathOverride();
    }
    return ns::libraryDirectory() + "/Keychains/keychain.db";
}

// An empty path restores the default. A session already open keeps the path it copied when it was
// constructed.
void setKeychainPathOverride(std::string path)
{
    std::lock_guard lock(pathMutex());
    pathOverride() = std::move(path);
}

OSStatus itemAdd(const Query& attributes)
{
    if (!isKnownClass(attributes[kClass]))
        return kParam;
    Item item;
    for (const auto& [key, value] : attributes) {
        // Return flags and the match limit are dropped silently, and so is a reference supplied by
        // the caller, since the number is assigned below.
        if (key == kReturnData || key == kReturnAttributes || key == kReturnPersistentRef || key == kMatchLimit
            || key == kValuePersistentRef)
            continue;
        if (!storable(value))
            return kParam;
        item.set(key, value);
    }
    return withItems([&](File& file, std::vector<Item>& items) -> OSStatus {
        // The data is not part of the identity, so adding an existing account with new data is a
        // duplicate; itemUpdate() is the way to replace it.
        for (const auto& existing : items) {
            if (sameIdentity(existing, item))
                return kDuplicateItem;
        }
        item.set(kValuePersistentRef, ns::Value(nextReference(items)));
        items.push_back(std::move(item));
        return file.save(items);
    });
}

OSStatus itemCopyMatching(const Query& query, ns::Value* result)
{
    if (!query.contains(kValuePersistentRef) && !isKnownClass(query[kClass]))
        return kParam;
    // Any other limit, or none, stops at the first match in stored order and returns it without an
    // array around it.
    bool all = query[kMatchLimit].stringValue() == std::string(kMatchLimitAll);
    return withItems([&](File&, std::vector<Item>& items) -> OSStatus {
        ns::Value::Array found;
        for (const auto& item : items) {
            if (!matches(item, query))
                continue;
            found.push_back(resultFor(item, query));
            if (!all)
                break;
        }
        if (found.empty())
            return kItemNotFound;
        // A null result pointer is allowed and turns the call into an existence test.
        if (result)
            *result = all ? ns::Value(std::move(found)) : std::move(found.front());
        return kSuccess;
    });
}

OSStatus itemUpdate(const Query& query, const Query& attributesToUpdate)
{
    if (!query.contains(kValuePersistentRef) && !isKnownClass(query[kClass]))
        return kParam;
    // The class selects which attributes form the identity, and the reference is how callers find
    // the item again, so neither may change.
    if (attributesToUpdate.contains(kClass) || attributesToUpdate.contains(kValuePersistentRef))
        return kParam;
    for (const auto& [key, value] : attributesToUpdate) {
        if (isControlKey(key) && key != kValueData)
            return kParam;
        if (!storable(value))
            return kParam;
    }
    return withItems([&](File& file, std::vector<Item>& items) -> OSStatus {
        bool any = false;
        for (auto& item : items) {
            if (!matches(item, query))
                continue;
            any = true;
            for (const auto& [key, value] : attributesToUpdate)
                item.set(key, value);
        }
        if (!any)
            return kItemNotFound;
        // The edits may have made items collide: giving two accounts of one service the same
        // account name does so. The check runs after all edits and before the save, so a collision
        // leaves the file untouched.
        for (std::size_t i = 0; i < items.size(); ++i) {
            for (std::size_t j = i + 1; j < items.size(); ++j) {
                if (sameIdentity(items[i], items[j]))
                    return kDuplicateItem;
            }
        }
        return file.save(items);
    });
}

// Removes every match, not just the first, and takes no notice of kMatchLimit. When nothing
// matches, the file is not rewritten.
OSStatus itemDelete(const Query& query)
{
    if (!query.contains(kValuePersistentRef) && !isKnownClass(query[kClass]))
        return kParam;
    return withItems([&](File& file, std::vector<Item>& items) -> OSStatus {
        auto before = items.size();
        std::erase_if(items, [&](const Item& item) { return matches(item, query); });
        if (items.size() == before)
            return kItemNotFound;
        return file.save(items);
    });
}

} // namespace sec
