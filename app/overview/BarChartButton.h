#pragma once

#include <uikit/Button.h>

#include <memory>
#include <string>

// A button that paints one bar of BarChart: a rounded, gradient-filled bar, grey for the track,
// red or green for the value, the coloured ones with a soft inner edge. Main thread.
class BarChartButton : public ui::Button {
public:
    [[nodiscard]] static std::shared_ptr<BarChartButton> initWithFrame(const cg::Rect& frame);
    explicit BarChartButton(const cg::Rect& frame);

    [[nodiscard]] bool gray() const { return m_gray; }
    void setGray(bool gray) { m_gray = gray; }
    [[nodiscard]] bool red() const { return m_red; }
    void setRed(bool red) { m_red = red; }

    void drawRect(cg::Context& context, const cg::Rect& rect) override;
    [[nodiscard]] std::string className() const override { return "BarChartButton"; }

private:
    bool m_gray { false };
    bool m_red { false };
};
