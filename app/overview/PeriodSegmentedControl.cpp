/*
 * Builds a segmented control from a list of titles, and sends value-changed itself when a touch
 * leaves the selection as it was.
 */
#include "PeriodSegmentedControl.h"

std::shared_ptr<PeriodSegmentedControl> PeriodSegmentedControl::initWithItems(const std::vector<std::string>& titles)
{
    auto control = std::make_shared<PeriodSegmentedControl>();
    for (const auto& title : titles)
        control->insertSegmentWithTitle(title, control->numberOfSegments());
    control->sizeToFit();
    return control;
}

void PeriodSegmentedControl::touchesBegan(const ui::TouchSet& touches, const ui::Event& event)
{
    // Keeps the control alive should a handler run by the base call release it; the selection is
    // read afterwards.
    auto protector = sharedFromThis();
    const int before = selectedSegmentIndex();
    SegmentedControl::touchesBegan(touches, event);
    if (selectedSegmentIndex() == before)
        sendActionsForControlEvents(ui::ControlEvent::ValueChanged);
}
