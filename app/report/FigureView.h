#pragma once

#include <report/IndicatorArrow.h>

#include <graphics/Color.h>
#include <uikit/View.h>

#include <memory>
#include <string>

namespace ui {
class Label;
}

// One figure tile of the report's detail panel: a small caption, a large coloured amount and,
// at the left, the change against the previous period as a percentage beside a green up-arrow
// (the value grew) or a red down-arrow (it fell), over a thin underline. Until the first
// comparison it shows a random placeholder change. Main thread.
class FigureView : public ui::View {
public:
    [[nodiscard]] static std::shared_ptr<FigureView> initWithFrame(const cg::Rect& frame);
    explicit FigureView(const cg::Rect& frame);

    [[nodiscard]] const std::string& figureName() const { return m_figureName; }
    void setFigureName(std::string name);
    [[nodiscard]] const std::string& bigNumber() const { return m_bigNumber; }
    void setBigNumber(std::string number);
    [[nodiscard]] const cg::Color& figureColor() const { return m_figureColor; }
    void setFigureColor(const cg::Color& color);
    // Arrow and percentage visible.
    [[nodiscard]] bool showChangeIndicator() const { return m_showChangeIndicator; }
    void setShowChangeIndicator(bool show);
    [[nodiscard]] bool showUnderline() const { return m_showUnderline; }
    void setShowUnderline(bool show);

    // 1 the green up-arrow, 2 the red down-arrow (arrow and percentage take the colour); other
    // values change only the arrow's direction.
    void setArrowIndicator(int direction);
    // Compares the current value with the previous one and shows the change; no change, or a
    // change from 0 (no finite ratio), hides the indicator.
    void setChangePercent(double current, double previous);
    // Shows |percent| without touching the arrow.
    void setChangePercent(double percent);
    [[nodiscard]] double changePercent() const { return m_changePercent; }

    [[nodiscard]] const std::shared_ptr<ui::Label>& lblBigNumber() const { return m_lblBigNumber; }
    [[nodiscard]] const std::shared_ptr<ui::Label>& lblDescription() const { return m_lblDescription; }
    [[nodiscard]] const std::shared_ptr<ui::Label>& lblChange() const { return m_lblChange; }
    [[nodiscard]] const std::shared_ptr<IndicatorArrow>& arrIndicator() const { return m_arrIndicator; }
    [[nodiscard]] const std::shared_ptr<ui::View>& underline() const { return m_underline; }

    [[nodiscard]] std::string className() const override { return "FigureView"; }
    // "caption: amount" and, when shown, the arrow and the percentage.
    [[nodiscard]] std::string describeExtra() const override;

private:
    std::string m_figureName;
    std::string m_bigNumber;
    cg::Color m_figureColor { cg::Color::whiteColor() };
    bool m_showChangeIndicator { true };
    bool m_showUnderline { true };
    double m_changePercent { 0 };
    std::shared_ptr<ui::Label> m_lblBigNumber;
    std::shared_ptr<ui::Label> m_lblDescription;
    std::shared_ptr<ui::Label> m_lblChange;
    std::shared_ptr<IndicatorArrow> m_arrIndicator;
    std::shared_ptr<ui::View> m_underline;
};
