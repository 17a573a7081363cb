#include <graphics/PopplerLibrary.h>

#include <foundation/SharedLibrary.h>
#include <foundation/Verify.h>

#include <optional>

namespace cg {

namespace {

struct Loaded {
    PopplerLibrary library;
    std::optional<ns::Error> error;
};

Loaded loadLibrary()
{
    Loaded loaded;
    auto opened = ns::SharedLibrary::open(ULVENKA_POPPLER_GLIB_FILE);
    if (!opened.ok()) {
        loaded.error = opened.error();
        return loaded;
    }
    const ns::SharedLibrary& library = opened.value();
    PopplerLibrary& api = loaded.library;
    auto need = [&](auto& slot, const char* name) {
        if (!loaded.error && !library.resolve(slot, name))
            loaded.error = library.missingFunction(name);
    };
    need(api.documentNewFromBytes, "poppler_document_new_from_bytes");
    need(api.documentGetNPages, "poppler_document_get_n_pages");
    need(api.documentGetPage, "poppler_document_get_page");
    need(api.pageGetCropBox, "poppler_page_get_crop_box");
    need(api.pageGetSize, "poppler_page_get_size");
    need(api.pageRender, "poppler_page_render");
    need(api.errorQuark, "poppler_error_quark");
    return loaded;
}

} // namespace

ns::Result<const PopplerLibrary*> PopplerLibrary::load()
{
    // Made once, by the first caller, while later ones wait; never destroyed, since documents
    // held by statics may still be freed through the library while statics are destroyed.
    static const Loaded* s_loaded = new Loaded(loadLibrary());
    if (s_loaded->error)
        return *s_loaded->error;
    return &s_loaded->library;
}

const PopplerLibrary& poppler()
{
    auto loaded = PopplerLibrary::load();
    VERIFY(loaded.ok(), "poppler is used before it was loaded");
    return *loaded.value();
}

} // namespace cg
