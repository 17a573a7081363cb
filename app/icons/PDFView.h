#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <foundation/URL.h>
#include <graphics/Geometry.h>
#include <uikit/View.h>

// A view that draws one page of a PDF file stretched into its bounds; the icon renderer
// (UIImagePDF) draws icons through it. Without a resource URL it draws nothing. Main thread.
class PDFView : public ui::View {
public:
    // The platform's initWithFrame: page 1, no resource.
    [[nodiscard]] static std::shared_ptr<PDFView> create(const cg::Rect& frame);

    // Counted from 1.
    [[nodiscard]] int page() const { return m_page; }
    void setPage(int page) { m_page = page; }

    [[nodiscard]] const std::optional<ns::URL>& resourceURL() const { return m_resourceURL; }
    // Stores the URL and asks for a redraw.
    void setResourceURL(std::optional<ns::URL> url);
    [[nodiscard]] const std::optional<std::string>& resourceName() const { return m_resourceName; }
    // Stores the name and shows the bundle resource of that exact name.
    void setResourceName(std::optional<std::string> name);

    void drawRect(cg::Context& context, const cg::Rect& rect) override;
    [[nodiscard]] std::string className() const override { return "PDFView"; }

    // The file URL of the main bundle's resource with exactly this name (type included in the
    // name); nothing for no name or a name the bundle lacks.
    [[nodiscard]] static std::optional<ns::URL> resourceURLForName(const std::optional<std::string>& name);
    // The page's crop box in PDF units; the null rectangle for no URL or an unreadable file or
    // page.
    [[nodiscard]] static cg::Rect mediaRectForURL(const std::optional<ns::URL>& url, int page = 1);
    [[nodiscard]] static cg::Rect mediaRect(const std::optional<std::string>& name);
    // 1 for no URL (and for a file that does not open).
    [[nodiscard]] static int pageCountForURL(const std::optional<ns::URL>& url);

    explicit PDFView(const cg::Rect& frame);

private:
    int m_page { 1 };
    std::optional<ns::URL> m_resourceURL;
    std::optional<std::string> m_resourceName;
};
