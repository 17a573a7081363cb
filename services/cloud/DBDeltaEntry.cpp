/*
 * Builds one delta entry from the reply's array, turns it into an archive dictionary and back, and
 * compares entries.
 */
#include <cloud/DBDeltaEntry.h>

std::optional<DBDeltaEntry> DBDeltaEntry::initWithArray(const ns::Value& array)
{
    // The checks run left to right, so the size and the first element are read only once the value
    // is known to be an array.
    if (!array.isArray() || array.asArray().size() != 2 || !array.asArray()[0].isString())
        return std::nullopt;
    DBDeltaEntry entry;
    entry.m_lowercasePath = array.asArray()[0].asString();
    entry.m_metadata = DBMetadata::initWithDictionary(array.asArray()[1]);
    return entry;
}

ns::Value::Dictionary DBDeltaEntry::encodeWithCoder() const
{
    ns::Value::Dictionary archive;
    archive.set("lowercasePath", ns::Value(m_lowercasePath));
    // An entry without metadata gets no "metadata" key; initWithCoder fills the optional only from
    // a dictionary.
    if (m_metadata)
        archive.set("metadata", ns::Value(m_metadata->encodeWithCoder()));
    return archive;
}

DBDeltaEntry DBDeltaEntry::initWithCoder(const ns::Value::Dictionary& archive)
{
    DBDeltaEntry entry;
    entry.m_lowercasePath = DBRecordValues::string(archive["lowercasePath"]);
    if (archive["metadata"].isDictionary())
        entry.m_metadata = DBMetadata::initWithCoder(archive["metadata"].asDictionary());
    return entry;
}

bool DBDeltaEntry::isEqualToDeltaEntry(const DBDeltaEntry& other) const
{
    if (this == &other)
        return true;
    if (m_lowercasePath != other.m_lowercasePath)
        return false;
    if (m_metadata.has_value() != other.m_metadata.has_value())
        return false;
    // Both sides agree on having metadata here, so neither dereference meets an empty optional.
    return !m_metadata || *m_metadata == *other.m_metadata;
}
