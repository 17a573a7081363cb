#pragma once

#include <memory>
#include <optional>

#include <graphics/Color.h>
#include <uikit/Control.h>

namespace ui {

// A row of dots, one per page, the current one bright, centred in the bounds. A tap on the
// left half goes one page back, on the right half one forward (not past the ends), and sends
// ValueChanged; setting currentPage from code sends nothing.
class PageControl : public Control {
public:
    static constexpr double kDotDiameter = 7;
    static constexpr double kDotSpacing = 16; // centre to centre
    static constexpr double kHeight = 36;

    [[nodiscard]] static std::shared_ptr<PageControl> create(const cg::Rect& frame = {});

    [[nodiscard]] int numberOfPages() const { return m_numberOfPages; }
    void setNumberOfPages(int pages);
    // Clamped to 0 .. numberOfPages - 1.
    [[nodiscard]] int currentPage() const { return m_currentPage; }
    void setCurrentPage(int page);
    [[nodiscard]] bool hidesForSinglePage() const { return m_hidesForSinglePage; }
    void setHidesForSinglePage(bool hides);
    // None: white for the current page, white at 30 % for the others.
    void setPageIndicatorTintColor(std::optional<cg::Color> color);
    void setCurrentPageIndicatorTintColor(std::optional<cg::Color> color);

    [[nodiscard]] cg::Size sizeForNumberOfPages(int pages) const;

    void endTracking(const Touch* touch, const Event* event) override;
    [[nodiscard]] cg::Size sizeThatFits(cg::Size size) const override;
    void drawRect(cg::Context& context, const cg::Rect& rect) override;
    [[nodiscard]] std::string className() const override { return "PageControl"; }
    [[nodiscard]] std::string describeExtra() const override;

    explicit PageControl(const cg::Rect& frame = {});

private:
    int m_numberOfPages { 0 };
    int m_currentPage { 0 };
    bool m_hidesForSinglePage { false };
    std::optional<cg::Color> m_pageTint;
    std::optional<cg::Color> m_currentPageTint;
};

} // namespace ui
