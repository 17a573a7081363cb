#pragma once

#include <data/CategoryType.h>

class KxOverviewHeader;
namespace ui {
class Button;
}

// What the overview's header reports: a type button (Expense or Income, with the level the
// header showed when it was pressed) and the two period arrows.
class KxOverviewHeaderDelegate {
public:
    virtual ~KxOverviewHeaderDelegate() = default;
    virtual void kxOverviewHeaderDidToggleTransactionTypeInLevel(KxOverviewHeader& /*header*/, CategoryType /*type*/, int /*level*/) { }
    virtual void kxOverviewHeaderDidPressNavigationButtonPrevious(KxOverviewHeader& /*header*/, ui::Button& /*button*/) { }
    virtual void kxOverviewHeaderDidPressNavigationButtonNext(KxOverviewHeader& /*header*/, ui::Button& /*button*/) { }
};
