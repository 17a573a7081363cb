#pragma once

#include <foundation/Value.h>

#include <cstdint>
#include <string>

namespace sec {

// The keychain: password items (generic and internet) kept in one file of the application's
// Library, readable and writable only by its owner (mode 0600, folder 0700). Every change is
// written atomically (a temporary file renamed over the old one), under an advisory lock so that
// two processes on the same home do not lose each other's changes.
//
// Items and queries are dictionaries keyed by the attribute names below, in the manner of the
// platform's item calls. An item's identity is its class with its primary attributes (generic:
// account and service; internet: account, security domain, server, protocol, authentication
// type, port and path); a missing attribute counts as empty. A query matches the items whose
// attributes equal every attribute it names.
//
// Thread-safe. The file is read at every call, so a second process's changes are seen at once.

using OSStatus = std::int32_t;
using Query = ns::Value::Dictionary;

inline constexpr OSStatus kSuccess = 0;
inline constexpr OSStatus kParam = -50;
inline constexpr OSStatus kIO = -36;
inline constexpr OSStatus kAllocate = -108;
inline constexpr OSStatus kNotAvailable = -25291;
inline constexpr OSStatus kDuplicateItem = -25299;
inline constexpr OSStatus kItemNotFound = -25300;
inline constexpr OSStatus kDecode = -26275;

// Keys.
inline constexpr const char* kClass = "class";
inline constexpr const char* kAttrAccount = "account";
inline constexpr const char* kAttrService = "service";
inline constexpr const char* kAttrServer = "server";
inline constexpr const char* kAttrSecurityDomain = "securityDomain";
inline constexpr const char* kAttrProtocol = "protocol";
inline constexpr const char* kAttrAuthenticationType = "authenticationType";
inline constexpr const char* kAttrPort = "port";
inline constexpr const char* kAttrPath = "path";
inline constexpr const char* kAttrType = "type";
inline constexpr const char* kAttrLabel = "label";
inline constexpr const char* kAttrAccessible = "accessible";
inline constexpr const char* kValueData = "valueData";
inline constexpr const char* kValuePersistentRef = "persistentRef";
inline constexpr const char* kReturnData = "returnData";
inline constexpr const char* kReturnAttributes = "returnAttributes";
inline constexpr const char* kReturnPersistentRef = "returnPersistentRef";
inline constexpr const char* kMatchLimit = "matchLimit";

// Values.
inline constexpr const char* kClassGenericPassword = "genericPassword";
inline constexpr const char* kClassInternetPassword = "internetPassword";
inline constexpr const char* kAttrAuthenticationTypeDefault = "default";
inline constexpr const char* kAttrAccessibleWhenUnlocked = "whenUnlocked";
inline constexpr const char* kMatchLimitOne = "one";
inline constexpr const char* kMatchLimitAll = "all";

// Adds an item made of the attributes and kValueData. kDuplicateItem when an item with the same
// identity exists; kParam without a known class.
[[nodiscard]] OSStatus itemAdd(const Query& attributes);

// Finds items. The result is chosen by the kReturn... keys: data alone gives the data; with
// attributes (or a persistent reference) a dictionary of them, holding the data under kValueData
// when asked for. kMatchLimitAll gives an array of such results. kItemNotFound when nothing
// matches. `result` may be null to only test for presence.
[[nodiscard]] OSStatus itemCopyMatching(const Query& query, ns::Value* result);

// Changes the given attributes (and data) of every matching item. kItemNotFound when nothing
// matches; kDuplicateItem when the change would give two items one identity; kParam when the
// changes name the class.
[[nodiscard]] OSStatus itemUpdate(const Query& query, const Query& attributesToUpdate);

// Deletes every matching item; kItemNotFound when nothing matches.
[[nodiscard]] OSStatus itemDelete(const Query& query);

// The keychain file: <Library>/Keychains/keychain.db of the current home unless overridden.
[[nodiscard]] std::string keychainPath();
// Points the keychain at another file (tests); empty returns to the default.
void setKeychainPathOverride(std::string path);

} // namespace sec
