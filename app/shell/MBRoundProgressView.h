#pragma once

#include <memory>

#include <uikit/ProgressView.h>

// The progress overlay's determinate indicator: a 37-point ring whose white sector grows
// clockwise from twelve o'clock with the progress (0 to 1). Main thread.
class MBRoundProgressView : public ui::ProgressView {
public:
    static constexpr double kDefaultSize = 37;

    [[nodiscard]] static std::shared_ptr<MBRoundProgressView> initWithDefaultSize();

    void drawRect(cg::Context& context, const cg::Rect& rect) override;
    [[nodiscard]] std::string className() const override { return "MBRoundProgressView"; }

    explicit MBRoundProgressView(const cg::Rect& frame);
};
