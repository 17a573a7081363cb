#pragma once

namespace ui {
class View;
}

// Finds whatever holds first-responder status in the view's tree (depth first, the view before
// its subviews, back to front) and tells it to resign. True when one was found, whether or not
// it agreed to resign; at most one view is asked. Main thread.
bool findAndResignFirstResponder(ui::View& view);
