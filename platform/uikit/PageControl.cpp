/*
 * Keeps a page count and a current page, draws them as dots and turns taps into page steps. The
 * current page is clamped against the count at the time of the call, so the count has to be set
 * first: with no pages yet, asking for page 2 gives 0.
 */
#include <uikit/PageControl.h>

#include <algorithm>
#include <cmath>

#include <graphics/Context.h>
#include <uikit/Touch.h>

namespace ui {

std::shared_ptr<PageControl> PageControl::create(const cg::Rect& frame) { return std::make_shared<PageControl>(frame); }

PageControl::PageControl(const cg::Rect& frame)
    : Control(frame)
{
    setContentMode(ContentMode::Redraw);
}

void PageControl::setNumberOfPages(int pages)
{
    pages = std::max(0, pages);
    if (m_numberOfPages == pages)
        return;
    m_numberOfPages = pages;
    // Fewer pages pull the current one back: page 4 of 5 becomes page 2 when the count drops to 3.
    m_currentPage = std::clamp(m_currentPage, 0, std::max(0, pages - 1));
    setNeedsDisplay();
}

void PageControl::setCurrentPage(int page)
{
    page = std::clamp(page, 0, std::max(0, m_numberOfPages - 1));
    if (m_currentPage == page)
        return;
    m_currentPage = page;
    setNeedsDisplay();
}

void PageControl::setHidesForSinglePage(bool hides)
{
    if (m_hidesForSinglePage == hides)
        return;
    m_hidesForSinglePage = hides;
    setNeedsDisplay();
}

void PageControl::setPageIndicatorTintColor(std::optional<cg::Color> color)
{
    m_pageTint = std::move(color);
    setNeedsDisplay();
}

void PageControl::setCurrentPageIndicatorTintColor(std::optional<cg::Color> color)
{
    m_currentPageTint = std::move(color);
    setNeedsDisplay();
}

cg::Size PageControl::sizeForNumberOfPages(int pages) const { return { std::max(0, pages) * kDotSpacing, kHeight }; }

cg::Size PageControl::sizeThatFits(cg::Size) const { return sizeForNumberOfPages(m_numberOfPages); }

void PageControl::endTracking(const Touch* touch, const Event* event)
{
    if (!touch || m_numberOfPages < 2)
        return;
    cg::Point location = touch->locationInView(this);
    if (!bounds().contains(location))
        return;
    // With 3 pages in a width of 100, a tap at x = 70 on page 0 leads to page 1; a tap at x = 20
    // gives -1, clamped back to 0, and nothing is sent.
    int page = location.x < bounds().midX() ? m_currentPage - 1 : m_currentPage + 1;
    page = std::clamp(page, 0, m_numberOfPages - 1);
    if (page == m_currentPage)
        return;
    setCurrentPage(page);
    sendActionsForControlEvents(ControlEvent::ValueChanged, event);
}

void PageControl::drawRect(cg::Context& context, const cg::Rect&)
{
    if (m_numberOfPages == 0 || (m_hidesForSinglePage && m_numberOfPages == 1))
        return;
    cg::Rect b = bounds();
    double width = m_numberOfPages * kDotSpacing;
    // Each dot sits in the middle of its own slot. Three dots in a width of 100 take 48, so the
    // first starts at 50 - 24 + 4.5 = 30.5 and the last ends at 69.5.
    double x = b.midX() - width / 2 + (kDotSpacing - kDotDiameter) / 2;
    double y = b.midY() - kDotDiameter / 2;
    for (int i = 0; i < m_numberOfPages; ++i) {
        bool current = i == m_currentPage;
        context.setFillColor(
            current ? m_currentPageTint.value_or(cg::Color::whiteColor()) : m_pageTint.value_or(cg::Color::colorWithWhite(1, 0.3)));
        context.fillEllipseInRect({ x + i * kDotSpacing, y, kDotDiameter, kDotDiameter });
    }
}

std::string PageControl::describeExtra() const
{
    return "page " + std::to_string(m_currentPage + 1) + "/" + std::to_string(m_numberOfPages);
}

} // namespace ui
