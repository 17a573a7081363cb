/*
 * Opens libcurl at run time and fills a table of function pointers from it by name. The outcome,
 * table or error, is computed once and kept for the life of the process, so a failed load is not
 * tried again. Callers go through load() first and handle its error; curl() then hands out the
 * same table.
 */
#include <foundation/CurlLibrary.h>

#include <foundation/SharedLibrary.h>
#include <foundation/Verify.h>

#include <optional>

namespace ns {

namespace {

struct Loaded {
    CurlLibrary library;
    std::optional<Error> error;
};

Loaded loadLibrary()
{
    Loaded loaded;
    auto opened = SharedLibrary::open(ULVENKA_LIBCURL_FILE);
    if (!opened.ok()) {
        loaded.error = opened.error();
        return loaded;
    }
    const SharedLibrary& library = opened.value();
    CurlLibrary& api = loaded.library;
    // Keeps the first error: once one name is missing, the later lookups are skipped and their
    // slots stay null.
    auto need = [&](auto& slot, const char* name) {
        if (!loaded.error && !library.resolve(slot, name))
            loaded.error = library.missingFunction(name);
    };
    need(api.globalInit, "curl_global_init");
    need(api.versionInfo, "curl_version_info");
    need(api.easyInit, "curl_easy_init");
    need(api.easyCleanup, "curl_easy_cleanup");
    need(api.easySetopt, "curl_easy_setopt");
    need(api.easyGetinfo, "curl_easy_getinfo");
    need(api.easyStrerror, "curl_easy_strerror");
    need(api.slistAppend, "curl_slist_append");
    need(api.slistFreeAll, "curl_slist_free_all");
    need(api.multiInit, "curl_multi_init");
    need(api.multiCleanup, "curl_multi_cleanup");
    need(api.multiAddHandle, "curl_multi_add_handle");
    need(api.multiRemoveHandle, "curl_multi_remove_handle");
    need(api.multiPerform, "curl_multi_perform");
    need(api.multiInfoRead, "curl_multi_info_read");
    need(api.multiPoll, "curl_multi_poll");
    need(api.multiTimeout, "curl_multi_timeout");
    need(api.multiWakeup, "curl_multi_wakeup");
    // With an error recorded, globalInit may still be null, so it is called only when every name
    // was found.
    if (!loaded.error)
        api.globalInit(CURL_GLOBAL_DEFAULT);
    return loaded;
}

} // namespace

Result<const CurlLibrary*> CurlLibrary::load()
{
    // Made once, by the first caller, while later ones wait; never destroyed, since transfers
    // and the shared worker may still call into the library while statics are destroyed.
    static const Loaded* s_loaded = new Loaded(loadLibrary());
    if (s_loaded->error)
        return *s_loaded->error;
    return &s_loaded->library;
}

const CurlLibrary& curl()
{
    auto loaded = CurlLibrary::load();
    VERIFY(loaded.ok(), "libcurl is used before it was loaded");
    // The pointer leads into the kept table, not into the local result, so the reference stays
    // valid after the return.
    return *loaded.value();
}

} // namespace ns
