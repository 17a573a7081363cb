#pragma once

#include <cloud/DBQuota.h>

#include <foundation/Value.h>

#include <optional>
#include <string>

// The linked account: name, country, quota and the whole reply it was read from. Immutable.
class DBAccountInfo {
public:
    DBAccountInfo() = default;
    [[nodiscard]] static DBAccountInfo initWithDictionary(const ns::Value::Dictionary& reply);
    // Archives only the reply ("original"); reading also accepts the older per-field archive.
    [[nodiscard]] ns::Value::Dictionary encodeWithCoder() const;
    [[nodiscard]] static DBAccountInfo initWithCoder(const ns::Value::Dictionary& archive);

    [[nodiscard]] const std::string& country() const { return m_country; }
    [[nodiscard]] const std::string& displayName() const { return m_displayName; }
    [[nodiscard]] const std::optional<DBQuota>& quota() const { return m_quota; }
    // The "uid" number as decimal text.
    [[nodiscard]] const std::string& userId() const { return m_userId; }
    [[nodiscard]] const std::string& referralLink() const { return m_referralLink; }
    [[nodiscard]] const ns::Value::Dictionary& original() const { return m_original; }

private:
    std::string m_country;
    std::string m_displayName;
    std::optional<DBQuota> m_quota;
    std::string m_userId;
    std::string m_referralLink;
    ns::Value::Dictionary m_original;
};
