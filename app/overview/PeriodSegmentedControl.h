#pragma once

#include <uikit/SegmentedControl.h>

#include <memory>
#include <string>
#include <vector>

// The overview's week / month / year selector. A tap on the segment that is already selected
// sends value-changed as a change does (the overview turns it into a return to the current
// period); the base control sends nothing then. Main thread.
class PeriodSegmentedControl : public ui::SegmentedControl {
public:
    [[nodiscard]] static std::shared_ptr<PeriodSegmentedControl> initWithItems(const std::vector<std::string>& titles);

    void touchesBegan(const ui::TouchSet& touches, const ui::Event& event) override;
    [[nodiscard]] std::string className() const override { return "PeriodSegmentedControl"; }
};
