#pragma once

#include <graphics/Color.h>
#include <uikit/View.h>

#include <memory>
#include <string>

// The small filled triangle beside a figure tile's percentage: up, down or sideways, filled in
// `arrowColor` over the whole bounds. Only setArrowType redraws; the colour and shadow setters
// are meant to be used before it. Main thread.
class IndicatorArrow : public ui::View {
public:
    enum Direction : int { Sideways = 0, Up = 1, Down = 2 };

    [[nodiscard]] static std::shared_ptr<IndicatorArrow> initWithFrame(const cg::Rect& frame);
    explicit IndicatorArrow(const cg::Rect& frame);

    // 0 sideways, 1 up, 2 down; any other value draws nothing.
    void setArrowType(int direction);
    [[nodiscard]] int arrowDirection() const { return m_arrowDirection; }

    [[nodiscard]] const cg::Color& arrowColor() const { return m_arrowColor; }
    void setArrowColor(const cg::Color& color) { m_arrowColor = color; }
    // A sideways arrow's shadow: drawn first, moved up by the offset, when the offset is not 0.
    [[nodiscard]] const cg::Color& arrowShadowColor() const { return m_arrowShadowColor; }
    void setArrowShadowColor(const cg::Color& color) { m_arrowShadowColor = color; }
    [[nodiscard]] float arrowShadowOffset() const { return m_arrowShadowOffset; }
    void setArrowShadowOffset(float offset) { m_arrowShadowOffset = offset; }
    // Whether a sideways arrow points right.
    [[nodiscard]] bool isRight() const { return m_isRight; }
    void setIsRight(bool right) { m_isRight = right; }

    void drawRect(cg::Context& context, const cg::Rect& rect) override;
    [[nodiscard]] std::string className() const override { return "IndicatorArrow"; }
    [[nodiscard]] std::string describeExtra() const override;

private:
    cg::Color m_arrowColor;
    cg::Color m_arrowShadowColor;
    float m_arrowShadowOffset { 0 };
    int m_arrowDirection { Sideways };
    bool m_isRight { true };
};
