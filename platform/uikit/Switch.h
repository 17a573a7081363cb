#pragma once

#include <memory>
#include <optional>

#include <foundation/Timer.h>
#include <graphics/Color.h>
#include <uikit/Control.h>
#include <uikit/MotionTimer.h>

namespace ui {

// An on/off control: a rounded track, blue on the side the knob has left, with a white round
// knob that sits right when on. A tap toggles it; a drag carries the knob and it settles on the
// nearer side when let go. A change by the finger slides the knob (0.2 s) and sends
// ValueChanged; setOn from code sends nothing. Always 79 x 27 points, as the platform keeps it.
class Switch : public Control {
public:
    static constexpr double kWidth = 79;
    static constexpr double kHeight = 27;
    static constexpr double kSlideSeconds = 0.2;

    [[nodiscard]] static std::shared_ptr<Switch> create(const cg::Rect& frame = {});

    [[nodiscard]] bool isOn() const { return m_on; }
    void setOn(bool on, bool animated = false);
    // What a tap on it does, from the keyboard (Return on its row): the other state, slid to,
    // and ValueChanged. Nothing when it is disabled or takes no touches, nor while the
    // application ignores touches. Returns whether it acted.
    bool toggleFromKeyboard();
    [[nodiscard]] const std::optional<cg::Color>& onTintColor() const { return m_onTint; }
    void setOnTintColor(std::optional<cg::Color> color);
    // Where the knob is drawn: 0 at the left (off) to 1 at the right (on).
    [[nodiscard]] double knobPosition() const { return m_knob; }

    bool beginTracking(const Touch& touch, const Event* event) override;
    bool continueTracking(const Touch& touch, const Event* event) override;
    void endTracking(const Touch* touch, const Event* event) override;
    void cancelTracking(const Event* event) override;

    [[nodiscard]] cg::Size sizeThatFits(cg::Size size) const override;
    void drawRect(cg::Context& context, const cg::Rect& rect) override;
    [[nodiscard]] std::string className() const override { return "Switch"; }
    [[nodiscard]] std::string describeExtra() const override { return m_on ? "on" : "off"; }

    explicit Switch(const cg::Rect& frame = {});

private:
    void slideKnobTo(double position, bool animated);
    void stepSlide();
    void setKnob(double position);

    bool m_on { false };
    std::optional<cg::Color> m_onTint;
    double m_knob { 0 };
    double m_slideFrom { 0 };
    double m_slideTo { 0 };
    double m_slideStart { 0 };
    MotionTimer m_slideTimer;
    double m_trackStartX { 0 };
    double m_trackStartKnob { 0 };
    bool m_moved { false };
};

} // namespace ui
