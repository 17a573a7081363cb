/*
 * Keeps one credentials record in the keychain as JSON text: setCredentials writes it with
 * DBJsonWriter and credentials reads it back with DBJsonParser. Reading, saving and deleting find
 * the item through the same baseQuery, so what identifies it is decided in one place. Failures are
 * not thrown or returned as codes; a caller sees one only as an empty result from credentials.
 */
#include <cloud/DBKeychain.h>

#include <cloud/DBJsonParser.h>
#include <cloud/DBJsonWriter.h>
#include <cloud/DBLog.h>

#include <foundation/Bundle.h>

#include <security/Keychain.h>

ns::Value::Dictionary DBKeychain::baseQuery()
{
    // Built at each call rather than once: tests change the bundle's identity and home freely,
    // and the cost is nothing beside the file access.
    ns::Value::Dictionary query;
    query.set(sec::kClass, ns::Value(sec::kClassGenericPassword));
    // The bundle identifier is part of the item's identity, so a record saved under one identifier
    // is not found under another.
    query.set(sec::kAttrService, ns::Value(ns::Bundle::mainBundle().bundleIdentifier() + ".dropbox.auth"));
    return query;
}

std::optional<ns::Value::Dictionary> DBKeychain::credentials()
{
    auto query = baseQuery();
    query.set(sec::kMatchLimit, ns::Value(sec::kMatchLimitOne));
    query.set(sec::kReturnAttributes, ns::Value(true));
    query.set(sec::kReturnData, ns::Value(true));
    ns::Value result;
    sec::OSStatus status = sec::itemCopyMatching(query, &result);
    if (status != sec::kSuccess) {
        if (status != sec::kItemNotFound)
            DBLogWarning("DropboxSDK: error reading stored credentials (" + std::to_string(status) + ")");
        return std::nullopt;
    }
    const auto& data = result[sec::kValueData];
    if (!data.isData())
        return std::nullopt;
    DBJsonParser parser;
    // The view borrows the bytes held by result, which outlives the parse.
    auto record = parser.objectWithString(std::string_view(reinterpret_cast<const char*>(data.asData().data()), data.asData().size()));
    if (!record || !record->isDictionary()) {
        DBLogWarning("DropboxSDK: stored credentials are unreadable; ignoring them");
        return std::nullopt;
    }
    return record->asDictionary();
}

void DBKeychain::setCredentials(const ns::Value::Dictionary& record)
{
    DBJsonWriter writer;
    // The writer has no form for dates or raw data, so a record holding either is refused here and
    // the stored item stays as it was.
    auto text = writer.stringWithObject(ns::Value(record));
    if (!text) {
        DBLogWarning("DropboxSDK: error saving credentials (" + std::to_string(sec::kParam) + ")");
        return;
    }
    ns::Value::Dictionary attributes;
    attributes.set(sec::kValueData, ns::Value(ns::Value::Bytes(text->begin(), text->end())));
    attributes.set(sec::kAttrAccessible, ns::Value(sec::kAttrAccessibleWhenUnlocked));
    sec::OSStatus status = sec::itemUpdate(baseQuery(), attributes);
    if (status == sec::kItemNotFound) {
        // An add needs the identifying keys and the new data in one dictionary, where the update
        // takes them apart.
        auto item = baseQuery();
        for (const auto& [key, value] : attributes)
            item.set(key, value);
        status = sec::itemAdd(item);
    }
    if (status != sec::kSuccess)
        DBLogWarning("DropboxSDK: error saving credentials (" + std::to_string(status) + ")");
}

void DBKeychain::deleteCredentials()
{
    sec::OSStatus status = sec::itemDelete(baseQuery());
    if (status != sec::kSuccess)
        DBLogWarning("DropboxSDK: error deleting credentials (" + std::to_string(status) + ")");
}
