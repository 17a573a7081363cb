/*
 * Fills the quota record either from a service reply (normal, shared, quota) or from the client's
 * own archive, whose longer keys must stay the same in encodeWithCoder and initWithCoder; the
 * three numbers go through DBRecordValues::integer in both cases, so an unusable value reads as 0.
 */
#include <cloud/DBQuota.h>

#include <cloud/DBMetadata.h>

DBQuota DBQuota::initWithDictionary(const ns::Value& dictionary)
{
    DBQuota quota;
    quota.m_normalConsumedBytes = DBRecordValues::integer(dictionary["normal"]);
    quota.m_sharedConsumedBytes = DBRecordValues::integer(dictionary["shared"]);
    quota.m_totalBytes = DBRecordValues::integer(dictionary["quota"]);
    return quota;
}

ns::Value::Dictionary DBQuota::encodeWithCoder() const
{
    return ns::Value::Dictionary {
        { "normalConsumedBytes", ns::Value(m_normalConsumedBytes) },
        { "sharedConsumedBytes", ns::Value(m_sharedConsumedBytes) },
        { "totalBytes", ns::Value(m_totalBytes) },
    };
}

DBQuota DBQuota::initWithCoder(const ns::Value::Dictionary& archive)
{
    DBQuota quota;
    quota.m_normalConsumedBytes = DBRecordValues::integer(archive["normalConsumedBytes"]);
    quota.m_sharedConsumedBytes = DBRecordValues::integer(archive["sharedConsumedBytes"]);
    quota.m_totalBytes = DBRecordValues::integer(archive["totalBytes"]);
    return quota;
}
