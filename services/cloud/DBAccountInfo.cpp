/*
 * Builds account details from a service reply and restores them from an archive in either of two
 * layouts. Both ways of restoring end in initWithDictionary: a kept reply is parsed again, while a
 * per-field archive is first rewritten under the reply's key names. The fields therefore follow
 * from the reply kept in m_original, which is also what gets archived next.
 */
#include <cloud/DBAccountInfo.h>

#include <cloud/DBMetadata.h>

DBAccountInfo DBAccountInfo::initWithDictionary(const ns::Value::Dictionary& reply)
{
    using namespace DBRecordValues;
    DBAccountInfo info;
    info.m_country = string(reply["country"]);
    info.m_displayName = string(reply["display_name"]);
    if (reply["quota_info"].isDictionary())
        info.m_quota = DBQuota::initWithDictionary(reply["quota_info"]);
    // Text is taken as it is and a number becomes decimal text; anything else leaves the user id
    // empty.
    const auto& uid = reply["uid"];
    if (uid.isString())
        info.m_userId = uid.asString();
    else if (uid.isNumber())
        info.m_userId = std::to_string(integer(uid));
    info.m_referralLink = string(reply["referral_link"]);
    info.m_original = reply;
    return info;
}

ns::Value::Dictionary DBAccountInfo::encodeWithCoder() const { return ns::Value::Dictionary { { "original", ns::Value(m_original) } }; }

DBAccountInfo DBAccountInfo::initWithCoder(const ns::Value::Dictionary& archive)
{
    if (archive["original"].isDictionary())
        return initWithDictionary(archive["original"].asDictionary());
    ns::Value::Dictionary reply;
    reply.set("country", archive["country"]);
    reply.set("display_name", archive["displayName"]);
    if (archive["quota"].isDictionary()) {
        DBQuota quota = DBQuota::initWithCoder(archive["quota"].asDictionary());
        reply.set("quota_info",
            ns::Value(ns::Value::Dictionary {
                { "normal", ns::Value(quota.normalConsumedBytes()) },
                { "shared", ns::Value(quota.sharedConsumedBytes()) },
                { "quota", ns::Value(quota.totalBytes()) },
            }));
    }
    const auto& userId = archive["userId"];
    // The id goes back as a number, whichever way it was archived: "42" becomes 42 here and "42"
    // again in initWithDictionary.
    reply.set("uid", ns::Value(userId.isString() ? userId.toInteger(0) : DBRecordValues::integer(userId)));
    reply.set("referral_link", archive["referralLink"]);
    if (archive.contains("email"))
        reply.set("email", archive["email"]);
    return initWithDictionary(reply);
}
