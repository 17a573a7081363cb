#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <foundation/Error.h>
#include <graphics/Geometry.h>

struct _PopplerDocument;
struct _PopplerPage;

namespace cg {

class PDFPage;

// A PDF file opened for drawing its pages (poppler underneath). Pages count from 1, as the
// platform counts them. A document is used by one thread at a time.
class PDFDocument : public std::enable_shared_from_this<PDFDocument> {
public:
    static constexpr const char* kErrorDomain = "cg.PDFErrorDomain";
    // kUnavailable: poppler, which reads PDF files, is not installed.
    enum ErrorCode : std::int64_t { kFileNotFound = 1, kDamaged = 2, kEncrypted = 3, kUnavailable = 4 };

    [[nodiscard]] static ns::Result<std::shared_ptr<PDFDocument>> open(const std::string& path);
    [[nodiscard]] static ns::Result<std::shared_ptr<PDFDocument>> openData(std::vector<std::uint8_t> bytes);
    ~PDFDocument();
    PDFDocument(const PDFDocument&) = delete;
    PDFDocument& operator=(const PDFDocument&) = delete;

    [[nodiscard]] int pageCount() const;
    // Nothing for a number outside 1...pageCount().
    [[nodiscard]] std::shared_ptr<PDFPage> page(int number) const;

    PDFDocument(_PopplerDocument* document, std::vector<std::uint8_t> bytes);

private:
    _PopplerDocument* m_document { nullptr };
    std::vector<std::uint8_t> m_bytes; // poppler reads from them while the document lives
};

// One page; keeps its document alive.
class PDFPage {
public:
    ~PDFPage();
    PDFPage(const PDFPage&) = delete;
    PDFPage& operator=(const PDFPage&) = delete;

    // The crop box in PDF units (origin bottom-left, as the file has it).
    [[nodiscard]] Rect cropBox() const;
    // The drawn size in points: the crop box, turned by the page's rotation.
    [[nodiscard]] Size size() const;
    [[nodiscard]] int number() const { return m_number; }
    [[nodiscard]] _PopplerPage* poppler() const { return m_page; }

    PDFPage(std::shared_ptr<const PDFDocument> document, _PopplerPage* page, int number);

private:
    std::shared_ptr<const PDFDocument> m_document;
    _PopplerPage* m_page { nullptr };
    int m_number { 0 };
};

} // namespace cg
