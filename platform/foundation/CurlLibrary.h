#pragma once

#include <curl/curl.h>

#include <foundation/Error.h>

namespace ns {

// Internal to URLConnection: the libcurl functions it calls, from the library opened the first
// time a transfer is made (see SharedLibrary: linked directly, libcurl and the two dozen
// libraries it needs would be loaded by every start, most of which send nothing).
// curl_global_init has run once the library is returned. Any thread.
struct CurlLibrary {
    decltype(&::curl_global_init) globalInit { nullptr };
    decltype(&::curl_version_info) versionInfo { nullptr };
    decltype(&::curl_easy_init) easyInit { nullptr };
    decltype(&::curl_easy_cleanup) easyCleanup { nullptr };
    decltype(&::curl_easy_setopt) easySetopt { nullptr };
    decltype(&::curl_easy_getinfo) easyGetinfo { nullptr };
    decltype(&::curl_easy_strerror) easyStrerror { nullptr };
    decltype(&::curl_slist_append) slistAppend { nullptr };
    decltype(&::curl_slist_free_all) slistFreeAll { nullptr };
    decltype(&::curl_multi_init) multiInit { nullptr };
    decltype(&::curl_multi_cleanup) multiCleanup { nullptr };
    decltype(&::curl_multi_add_handle) multiAddHandle { nullptr };
    decltype(&::curl_multi_remove_handle) multiRemoveHandle { nullptr };
    decltype(&::curl_multi_perform) multiPerform { nullptr };
    decltype(&::curl_multi_info_read) multiInfoRead { nullptr };
    decltype(&::curl_multi_poll) multiPoll { nullptr };
    decltype(&::curl_multi_timeout) multiTimeout { nullptr };
    decltype(&::curl_multi_wakeup) multiWakeup { nullptr };

    // Loads the library the first time; later calls give the same answer. The error says what
    // is missing when libcurl is not installed.
    [[nodiscard]] static Result<const CurlLibrary*> load();
};

// The loaded library, for code that runs only once a transfer exists (load() succeeded).
const CurlLibrary& curl();

} // namespace ns
