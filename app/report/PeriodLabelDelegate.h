#pragma once

#include <memory>

class Period;

namespace ui {
class Button;
}

// Told of choices in the period strip. Both methods are optional (the defaults do nothing).
class PeriodLabelDelegate {
public:
    virtual ~PeriodLabelDelegate() = default;
    // The user chose this period's column; the button is the column.
    virtual void periodLabelSelected(const std::shared_ptr<Period>& period, const std::shared_ptr<ui::Button>& button)
    {
        (void)period;
        (void)button;
    }
    // The user tapped the highlighted column again.
    virtual void periodLabelHideSelection() { }
};
