#pragma once

// Internal to the graphics library: the poppler functions that PDF documents and their drawing
// call, from the library opened when the first PDF is read (ns::SharedLibrary: linked directly,
// poppler and the image codecs it needs would be loaded by every start, most of which draw no
// PDF). Any thread.

#include <poppler.h>

#include <foundation/Error.h>

namespace cg {

struct PopplerLibrary {
    decltype(&::poppler_document_new_from_bytes) documentNewFromBytes { nullptr };
    decltype(&::poppler_document_get_n_pages) documentGetNPages { nullptr };
    decltype(&::poppler_document_get_page) documentGetPage { nullptr };
    decltype(&::poppler_page_get_crop_box) pageGetCropBox { nullptr };
    decltype(&::poppler_page_get_size) pageGetSize { nullptr };
    decltype(&::poppler_page_render) pageRender { nullptr };
    decltype(&::poppler_error_quark) errorQuark { nullptr };

    // Loads the library the first time; later calls give the same answer. The error says what
    // is missing when poppler is not installed.
    [[nodiscard]] static ns::Result<const PopplerLibrary*> load();
};

// The loaded library, for code that runs only once a document exists (load() succeeded).
const PopplerLibrary& poppler();

} // namespace cg
