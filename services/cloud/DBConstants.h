#pragma once

#include <string>

// Constants of the cloud storage client.
inline constexpr const char* kDBSDKVersion = "1.3.3";
inline constexpr const char* kDBProtocolHTTPS = "https";
inline constexpr const char* kDBDropboxAPIVersion = "1";
inline constexpr const char* kDBRootDropbox = "dropbox";
inline constexpr const char* kDBDropboxUnknownUserId = "unknown";

// The error domain of the client's failures: the code is the HTTP status of a reply other than
// 200, or one of the client's own codes below.
inline constexpr const char* DBErrorDomain = "dropbox.com";
inline constexpr int DBErrorGenericError = 1000; // a downloaded file's size is not the expected one
inline constexpr int DBErrorFileNotFound = 1001; // a local source file is missing or unreadable
inline constexpr int DBErrorInsufficientDiskSpace = 1002; // writing a download to disk failed
inline constexpr int DBErrorIllegalFileType = 1003; // a local source is a folder
inline constexpr int DBErrorInvalidResponse = 1004; // the reply is not the JSON value the call expects

// The service's three hosts. They come from the bundle's Info ("DBDropboxAPIHost",
// "DBDropboxAPIContentHost", "DBDropboxWebHost"), unless the environment names others
// (ULVENKA_CLOUD_API_HOST, ULVENKA_CLOUD_CONTENT_HOST, ULVENKA_CLOUD_WEB_HOST). A host may carry
// a port ("127.0.0.1:8080"). Read at every call.
[[nodiscard]] std::string kDBDropboxAPIHost();
[[nodiscard]] std::string kDBDropboxAPIContentHost();
[[nodiscard]] std::string kDBDropboxWebHost();

// The scheme for requests to a host: always "https", except that tests may set
// ULVENKA_CLOUD_INSECURE_LOCALHOST=1 to speak plain "http" to 127.0.0.1 or localhost; no other
// host is ever reached without TLS.
[[nodiscard]] std::string DBProtocolForHost(const std::string& host);
