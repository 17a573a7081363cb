#pragma once

#include <graphics/Geometry.h>

namespace ui {

class ScrollView;

// What a scroll view tells its delegate, as the platform's protocol: every method is optional.
class ScrollViewDelegate {
public:
    virtual ~ScrollViewDelegate() = default;

    // After every change of the content offset (by the finger, deceleration, animation or code).
    virtual void scrollViewDidScroll(ScrollView&) { }
    virtual void scrollViewWillBeginDragging(ScrollView&) { }
    // The finger let go; `velocity` in points per second; the delegate may move the place where
    // the content comes to rest (not used when paging).
    virtual void scrollViewWillEndDragging(ScrollView&, cg::Point /*velocity*/, cg::Point* /*targetContentOffset*/) { }
    virtual void scrollViewDidEndDragging(ScrollView&, bool /*willDecelerate*/) { }
    virtual void scrollViewWillBeginDecelerating(ScrollView&) { }
    virtual void scrollViewDidEndDecelerating(ScrollView&) { }
    // An animated setContentOffset or scrollRectToVisible finished.
    virtual void scrollViewDidEndScrollingAnimation(ScrollView&) { }
    [[nodiscard]] virtual bool scrollViewShouldScrollToTop(ScrollView&) { return true; }
    virtual void scrollViewDidScrollToTop(ScrollView&) { }
};

} // namespace ui
