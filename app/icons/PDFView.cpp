/*
 * Draws one page of a PDF file over a view's background and answers size and page-count questions
 * about such files. Setting a name resolves it to a main-bundle URL and passes through
 * setResourceURL, so both setters end in a redraw request. Each draw and each query opens the
 * document afresh, and no open document is kept.
 */
#include "PDFView.h"

#include <foundation/Bundle.h>
#include <graphics/Context.h>
#include <graphics/PDFDocument.h>

std::shared_ptr<PDFView> PDFView::create(const cg::Rect& frame) { return std::make_shared<PDFView>(frame); }

PDFView::PDFView(const cg::Rect& frame)
    : View(frame)
{ }

void PDFView::setResourceURL(std::optional<ns::URL> url)
{
    m_resourceURL = std::move(url);
    setNeedsDisplay();
}

void PDFView::setResourceName(std::optional<std::string> name)
{
    m_resourceName = std::move(name);
    // An unknown name clears the URL too, so the old file is not drawn again.
    setResourceURL(resourceURLForName(m_resourceName));
}

void PDFView::drawRect(cg::Context& context, const cg::Rect&)
{
    if (!m_resourceURL)
        return;
    auto document = cg::PDFDocument::open(m_resourceURL->path());
    if (!document)
        return;
    auto page = (*document)->page(m_page);
    if (!page)
        return;
    auto area = bounds();
    // A PDF page paints only its own marks, so the background colour goes down first.
    context.setFillColor(backgroundColor());
    context.fillRect(area);
    // Stretched to the bounds: the sizing functions chose the bounds from the page's aspect.
    context.drawPDFPage(*page, area, cg::PDFScaling::Stretch);
}

std::optional<ns::URL> PDFView::resourceURLForName(const std::optional<std::string>& name)
{
    if (!name)
        return std::nullopt;
    return ns::Bundle::mainBundle().URLForResource(*name);
}

cg::Rect PDFView::mediaRectForURL(const std::optional<ns::URL>& url, int page)
{
    if (!url)
        return cg::Rect::null();
    auto document = cg::PDFDocument::open(url->path());
    if (!document)
        return cg::Rect::null();
    auto pdfPage = (*document)->page(page);
    // The result is the crop box, which can be smaller than the page's media box.
    return pdfPage ? pdfPage->cropBox() : cg::Rect::null();
}

cg::Rect PDFView::mediaRect(const std::optional<std::string>& name) { return mediaRectForURL(resourceURLForName(name)); }

int PDFView::pageCountForURL(const std::optional<ns::URL>& url)
{
    if (!url)
        return 1;
    auto document = cg::PDFDocument::open(url->path());
    return document ? (*document)->pageCount() : 1;
}
