#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <graphics/Color.h>
#include <uikit/BarDrawing.h>
#include <uikit/Control.h>

namespace ui {

enum class SegmentedControlStyle { Plain = 0, Bordered = 1, Bar = 2, Bezeled = 3 };

// A row of segments of which one is chosen, in the manner of the platform's segmented control:
// titles or images, widths (0: a share of what the fixed widths leave), segments that can be
// disabled, and a momentary mode in which no segment stays chosen. A finger selects the segment
// under it as it comes down and sends value-changed at once, as the phone of this generation
// does (so a subclass's touchesBegan sees the new selection after the base class has run); a
// second quick tap also sends touch-down-repeat. Setting the selection by code sends nothing.
//
// Drawn as a rounded bar in the tint (bar style) or as white segments with a blue chosen one
// (plain and bordered), or with the background and divider images set here or through the
// appearance. Main thread only.
class SegmentedControl : public Control {
public:
    static constexpr int kNoSegment = -1;
    using Content = std::variant<std::string, std::shared_ptr<const cg::Image>>;

    struct Appearance {
        std::optional<cg::Color> tintColor;
        std::map<ControlState, std::shared_ptr<const cg::Image>> backgroundImages;
        std::map<std::pair<ControlState, ControlState>, std::shared_ptr<const cg::Image>> dividerImages;
        std::map<ControlState, TextAttributes> titleTextAttributes;
    };
    [[nodiscard]] static Appearance& appearance();
    static void resetAppearance();

    // Sized to fit its segments.
    [[nodiscard]] static std::shared_ptr<SegmentedControl> create(std::vector<Content> items = {});

    [[nodiscard]] int numberOfSegments() const { return static_cast<int>(m_segments.size()); }
    void insertSegmentWithTitle(std::string title, int index, bool animated = false);
    void insertSegmentWithImage(std::shared_ptr<const cg::Image> image, int index, bool animated = false);
    void removeSegmentAtIndex(int index, bool animated = false);
    void removeAllSegments();
    void setTitle(std::string title, int index);
    [[nodiscard]] std::string titleForSegmentAtIndex(int index) const;
    void setImage(std::shared_ptr<const cg::Image> image, int index);
    [[nodiscard]] std::shared_ptr<const cg::Image> imageForSegmentAtIndex(int index) const;
    void setWidth(double width, int index);
    [[nodiscard]] double widthForSegmentAtIndex(int index) const;
    void setEnabledForSegmentAtIndex(bool enabled, int index);
    [[nodiscard]] bool isEnabledForSegmentAtIndex(int index) const;
    // A key that chooses the segment as a finger does, value-changed included, while the segment
    // and the control are enabled and on screen (Window::keyPressed); it goes with the segment.
    void setKeyEquivalentForSegmentAtIndex(Key key, int index);
    using Control::pressFromKeyboard;
    bool pressFromKeyboard(Key key) override;

    [[nodiscard]] int selectedSegmentIndex() const { return m_selectedIndex; }
    void setSelectedSegmentIndex(int index);
    [[nodiscard]] bool isMomentary() const { return m_momentary; }
    void setMomentary(bool momentary);
    [[nodiscard]] SegmentedControlStyle segmentedControlStyle() const { return m_style; }
    void setSegmentedControlStyle(SegmentedControlStyle style);
    [[nodiscard]] const std::optional<cg::Color>& tintColor() const { return m_tintColor; }
    void setTintColor(std::optional<cg::Color> color);

    void setBackgroundImage(std::shared_ptr<const cg::Image> image, ControlState state, BarMetrics metrics = BarMetrics::Default);
    void setDividerImage(std::shared_ptr<const cg::Image> image, ControlState left, ControlState right,
        BarMetrics metrics = BarMetrics::Default);
    void setTitleTextAttributes(TextAttributes attributes, ControlState state);

    // The segment's rectangle in bounds coordinates, and the segment under a point (-1: none).
    [[nodiscard]] cg::Rect rectForSegmentAtIndex(int index) const;
    [[nodiscard]] int segmentAtPoint(cg::Point point) const;

    bool beginTracking(const Touch& touch, const Event* event) override;
    void endTracking(const Touch* touch, const Event* event) override;
    void cancelTracking(const Event* event) override;
    [[nodiscard]] cg::Size sizeThatFits(cg::Size size) const override;
    void drawRect(cg::Context& context, const cg::Rect& rect) override;
    [[nodiscard]] std::string className() const override { return "SegmentedControl"; }
    [[nodiscard]] std::string describeExtra() const override;

    SegmentedControl();

private:
    struct Segment {
        std::string title;
        std::shared_ptr<const cg::Image> image;
        double width { 0 };
        bool enabled { true };
        std::optional<Key> key;
    };
    [[nodiscard]] std::vector<double> segmentWidths(double total) const;
    [[nodiscard]] double contentWidth(const Segment& segment) const;
    [[nodiscard]] std::shared_ptr<const cg::Image> backgroundImage(ControlState state) const;
    [[nodiscard]] std::shared_ptr<const cg::Image> dividerImage(ControlState left, ControlState right) const;
    [[nodiscard]] TextAttributes textAttributes(ControlState state) const;
    [[nodiscard]] cg::Color effectiveTint() const;
    [[nodiscard]] bool shows(int index) const;
    void insertSegment(Segment segment, int index);

    std::vector<Segment> m_segments;
    int m_selectedIndex { kNoSegment };
    int m_pressedIndex { kNoSegment };
    bool m_momentary { false };
    SegmentedControlStyle m_style { SegmentedControlStyle::Plain };
    std::optional<cg::Color> m_tintColor;
    std::map<ControlState, std::shared_ptr<const cg::Image>> m_backgroundImages;
    std::map<std::pair<ControlState, ControlState>, std::shared_ptr<const cg::Image>> m_dividerImages;
    std::map<ControlState, TextAttributes> m_titleTextAttributes;
};

} // namespace ui
