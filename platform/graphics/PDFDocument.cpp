/*
 * Opens PDF data through poppler and hands out its pages as shared objects. `open()` reads the
 * file and passes the bytes to `openData()`, which loads the library, parses the data and builds
 * the document. Lifetimes form a chain: a page holds its document, and the document holds the
 * bytes poppler reads from. Failures come back as errors in the PDF domain.
 */
#include <graphics/PDFDocument.h>

#include <filesystem>
#include <fstream>
#include <graphics/PopplerLibrary.h>
#include <iterator>

namespace cg {

namespace {

ns::Error pdfError(PDFDocument::ErrorCode code, const std::string& description, const std::string& path = {})
{
    ns::Value::Dictionary info;
    if (!path.empty())
        info.set(ns::Error::kFilePathKey, ns::Value(path));
    return ns::Error::make(PDFDocument::kErrorDomain, code, description, std::move(info));
}

} // namespace

ns::Result<std::shared_ptr<PDFDocument>> PDFDocument::open(const std::string& path)
{
    std::error_code ec;
    // The `error_code` overload reports failure as false instead of throwing; a directory is
    // turned away here too.
    if (!std::filesystem::is_regular_file(path, ec))
        return pdfError(kFileNotFound, "The PDF file does not exist.", path);
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof())
        return pdfError(kFileNotFound, "The PDF file could not be read.", path);
    auto result = openData(std::move(bytes));
    if (!result.ok()) {
        // Rebuilds the error with the same code and description, adding the path that `openData()`
        // does not know.
        const ns::Error& e = result.error();
        return pdfError(static_cast<ErrorCode>(e.code()), e.localizedDescription(), path);
    }
    return result;
}

ns::Result<std::shared_ptr<PDFDocument>> PDFDocument::openData(std::vector<std::uint8_t> bytes)
{
    if (bytes.empty())
        return pdfError(kDamaged, "The PDF data is empty.");
    // The bytes move into the document object below; GBytes only borrows them.
    auto holder = std::make_shared<std::vector<std::uint8_t>>(std::move(bytes));
    auto library = PopplerLibrary::load();
    if (!library.ok())
        return pdfError(kUnavailable, "PDF files cannot be read here: " + library.error().localizedDescription());
    const PopplerLibrary& poppler = *library.value();
    // Neither copies nor frees the bytes. Moving a vector keeps its buffer at the same address, so
    // the pointer stays valid when the bytes move into the document at the end.
    GBytes* gbytes = g_bytes_new_static(holder->data(), holder->size());
    GError* error = nullptr;
    PopplerDocument* document = poppler.documentNewFromBytes(gbytes, nullptr, &error);
    g_bytes_unref(gbytes);
    if (!document) {
        // Domain and code are checked together, because a code has meaning only within its own
        // domain. Both this and the message are taken before the error is freed.
        bool encrypted = error && error->domain == poppler.errorQuark() && error->code == POPPLER_ERROR_ENCRYPTED;
        std::string message = error && error->message ? error->message : "unknown error";
        if (error)
            g_error_free(error);
        return pdfError(encrypted ? kEncrypted : kDamaged, "The PDF data could not be opened: " + message);
    }
    if (poppler.documentGetNPages(document) < 1) {
        // Released while `holder` still owns the bytes.
        g_object_unref(document);
        return pdfError(kDamaged, "The PDF data has no pages.");
    }
    return std::make_shared<PDFDocument>(document, std::move(*holder));
}

PDFDocument::PDFDocument(PopplerDocument* document, std::vector<std::uint8_t> bytes)
    : m_document(document)
    , m_bytes(std::move(bytes))
{ }

PDFDocument::~PDFDocument()
{
    // The destructor's body runs before the members are destroyed, so poppler lets go of the
    // document while `m_bytes` still exists.
    if (m_document)
        g_object_unref(m_document);
}

int PDFDocument::pageCount() const { return poppler().documentGetNPages(m_document); }

std::shared_ptr<PDFPage> PDFDocument::page(int number) const
{
    if (number < 1 || number > pageCount())
        return nullptr;
    // Poppler counts pages from 0, so page 1 is its index 0.
    PopplerPage* page = poppler().documentGetPage(m_document, number - 1);
    if (!page)
        return nullptr;
    return std::make_shared<PDFPage>(shared_from_this(), page, number);
}

PDFPage::PDFPage(std::shared_ptr<const PDFDocument> document, PopplerPage* page, int number)
    : m_document(std::move(document))
    , m_page(page)
    , m_number(number)
{ }

PDFPage::~PDFPage()
{
    // Released before `m_document`, which may be the last owner of the document this page belongs
    // to.
    if (m_page)
        g_object_unref(m_page);
}

Rect PDFPage::cropBox() const
{
    PopplerRectangle box {};
    // The `cg::` is needed: inside this class plain `poppler()` is the member that returns the
    // page.
    cg::poppler().pageGetCropBox(m_page, &box);
    // Poppler gives two corners, the rectangle an origin and a size: (10, 20) and (110, 220)
    // become 100 by 200 at (10, 20).
    return Rect { box.x1, box.y1, box.x2 - box.x1, box.y2 - box.y1 }.standardized();
}

Size PDFPage::size() const
{
    double width = 0, height = 0;
    cg::poppler().pageGetSize(m_page, &width, &height);
    return { width, height };
}

} // namespace cg
