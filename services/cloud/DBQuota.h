/*
 * Holds an account's three byte counts, filled by one of two static builders and then only read.
 */
#pragma once

#include <foundation/Value.h>

#include <cstdint>

// The storage use of an account ("quota_info" of the account reply). Immutable.
class DBQuota {
public:
    DBQuota() = default;
    [[nodiscard]] static DBQuota initWithDictionary(const ns::Value& dictionary);
    [[nodiscard]] ns::Value::Dictionary encodeWithCoder() const;
    [[nodiscard]] static DBQuota initWithCoder(const ns::Value::Dictionary& archive);

    [[nodiscard]] std::int64_t normalConsumedBytes() const { return m_normalConsumedBytes; }
    [[nodiscard]] std::int64_t sharedConsumedBytes() const { return m_sharedConsumedBytes; }
    [[nodiscard]] std::int64_t totalBytes() const { return m_totalBytes; }
    // Worked out at each call from the two stored parts, so it cannot disagree with them and needs
    // no key in the archive.
    [[nodiscard]] std::int64_t totalConsumedBytes() const { return m_normalConsumedBytes + m_sharedConsumedBytes; }

private:
    std::int64_t m_normalConsumedBytes { 0 };
    std::int64_t m_sharedConsumedBytes { 0 };
    std::int64_t m_totalBytes { 0 };
};
