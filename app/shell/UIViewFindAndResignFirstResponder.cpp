#include "UIViewFindAndResignFirstResponder.h"

#include <uikit/View.h>

bool findAndResignFirstResponder(ui::View& view)
{
    if (view.isFirstResponder()) {
        (void)view.resignFirstResponder();
        return true;
    }
    // A copy: resigning may change the tree (an input view leaves the window).
    auto subviews = view.subviews();
    for (const auto& subview : subviews) {
        if (findAndResignFirstResponder(*subview))
            return true;
    }
    return false;
}
