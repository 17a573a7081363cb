/*
 * Drives a page control with injected taps and with setters, checking that the page stays in range
 * and that setting it from code sends no ValueChanged, then compares its drawing with a reference.
 */
#include "ControlsTestSupport.h"

#include <uikit/PageControl.h>

namespace {

using namespace ui;
using controls_test::ControlsTest;
using controls_test::expectMatchesReference;
using controls_test::renderView;

class PageControlTest : public ControlsTest { };

TEST_F(PageControlTest, TapsOnEitherHalfTurnOnePageWithinTheEnds)
{
    auto pages = PageControl::create({ 60, 100, 200, 36 });
    add(pages);
    pages->setNumberOfPages(3);
    std::vector<int> changes;
    // The new page is already set when the event arrives, so the list holds the pages turned to.
    pages->addTarget([&](Control& sender) { changes.push_back(static_cast<PageControl&>(sender).currentPage()); },
        ControlEvent::ValueChanged);
    EventInjector::tap({ 80, 118 }); // left half on the first page: nothing
    EventInjector::tap({ 240, 118 });
    EventInjector::tap({ 240, 118 });
    EventInjector::tap({ 240, 118 }); // already on the last page
    EventInjector::tap({ 80, 118 });
    EXPECT_EQ(changes, (std::vector<int> { 1, 2, 1 }));
    // The page does move here, from 1 to the last index, 2, yet the list keeps its three entries.
    pages->setCurrentPage(7);
    EXPECT_EQ(pages->currentPage(), 2);
    EXPECT_EQ(changes.size(), 3u);
    pages->setNumberOfPages(1);
    EXPECT_EQ(pages->currentPage(), 0);
}

TEST_F(PageControlTest, SizeAndDrawing)
{
    auto pages = PageControl::create({ 0, 0, 80, 36 });
    // The width follows the argument, not the frame: 32 for two pages in a control 80 wide.
    EXPECT_EQ(pages->sizeForNumberOfPages(2), (cg::Size { 32, 36 }));
    pages->setNumberOfPages(4);
    pages->setCurrentPage(1);
    expectMatchesReference(*renderView(*pages, cg::Color::colorWithWhite(0.2)), "page-control");
}

} // namespace
