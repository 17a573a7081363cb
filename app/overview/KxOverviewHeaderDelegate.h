#pragma once

class KxOverviewHeader;
namespace ui {
class Button;
}

// What the overview's header reports: a type button (0 expenses, 1 income, with the level the
// header showed when it was pressed) and the two period arrows.
class KxOverviewHeaderDelegate {
public:
    virtual ~KxOverviewHeaderDelegate() = default;
    virtual void kxOverviewHeaderDidToggleTransactionTypeInLevel(KxOverviewHeader& /*header*/, int /*type*/, int /*level*/) { }
    virtual void kxOverviewHeaderDidPressNavigationButtonPrevious(KxOverviewHeader& /*header*/, ui::Button& /*button*/) { }
    virtual void kxOverviewHeaderDidPressNavigationButtonNext(KxOverviewHeader& /*header*/, ui::Button& /*button*/) { }
};
