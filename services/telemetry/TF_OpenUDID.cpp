/*
 * Builds the identifier once, keeps it in a user-defaults record and hands it out from a
 * per-process cache. value() tries the cache, then the record, and only then generates and stores
 * a new identifier. setOptOut() changes the record and empties the cache, so the next value() sees
 * the change. One mutex guards the cache and each read-modify-write of the record.
 */
#include <telemetry/TF_OpenUDID.h>

#include <telemetry/TFCrypto.h>

#include <foundation/Date.h>
#include <foundation/Digest.h>
#include <foundation/UserDefaults.h>

#include <mutex>
#include <optional>
#include <random>

namespace {

constexpr const char* kRecordKey = "OpenUDID";
std::mutex s_mutex;
std::optional<std::string> s_sessionCache;

} // namespace

std::string TF_OpenUDID::generateFreshOpenUDID()
{
    std::string digest = ns::Digest::md5Hex(TFCrypto::newUUIDString());
    std::random_device random;
    std::uint32_t extra = random() % 4294967295u;
    static constexpr char kDigits[] = "0123456789abcdef";
    // Walks from the highest four bits down, so leading zeros are kept: 0x1a2b appends "00001a2b",
    // and 32 + 8 digits give the 40 that value() checks for.
    for (int shift = 28; shift >= 0; shift -= 4)
        digest += kDigits[(extra >> shift) & 15];
    return digest;
}

std::string TF_OpenUDID::value()
{
    std::lock_guard lock(s_mutex);
    if (s_sessionCache)
        return *s_sessionCache;
    auto& defaults = ns::UserDefaults::standardUserDefaults();
    auto record = defaults.dictionaryForKey(kRecordKey).value_or(ns::Value::Dictionary {});
    const ns::Value* stored = record.find("OpenUDID");
    std::string result;
    // A missing, non-string or wrongly sized entry counts as absent and is replaced; the record's
    // other keys, an opt-out time included, stay.
    if (stored && stored->isString() && stored->asString().size() == 40) {
        result = stored->asString();
    } else {
        result = generateFreshOpenUDID();
        record.set("OpenUDID", ns::Value(result));
        record.set("OpenUDID_appUID", ns::Value(TFCrypto::newUUIDString()));
        record.set("OpenUDID_createdTS", ns::Value(ns::Date::now()));
        defaults.setObject(kRecordKey, ns::Value(record));
        defaults.synchronize();
    }
    // Only the returned and cached value becomes zeros. The record keeps the real identifier, so
    // opting in again brings the same one back.
    if (record.contains("OpenUDID_optOutTS"))
        result = std::string(40, '0');
    s_sessionCache = result;
    return result;
}

// value() runs first so that the record exists, and before the lock, because it takes the same
// non-recursive mutex and would otherwise deadlock.
void TF_OpenUDID::setOptOut(bool optOut)
{
    (void)value();
    std::lock_guard lock(s_mutex);
    auto& defaults = ns::UserDefaults::standardUserDefaults();
    auto record = defaults.dictionaryForKey(kRecordKey).value_or(ns::Value::Dictionary {});
    if (optOut)
        record.set("OpenUDID_optOutTS", ns::Value(ns::Date::now()));
    else
        record.remove("OpenUDID_optOutTS");
    defaults.setObject(kRecordKey, ns::Value(record));
    defaults.synchronize();
    s_sessionCache.reset();
}

void TF_OpenUDID::clearSessionCache()
{
    std::lock_guard lock(s_mutex);
    s_sessionCache.reset();
}
