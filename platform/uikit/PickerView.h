#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <uikit/View.h>

namespace ui {

class PickerView;

// What a picker asks for its wheels, as the platform's protocol (both required).
class PickerViewDataSource {
public:
    virtual ~PickerViewDataSource() = default;
    [[nodiscard]] virtual int numberOfComponentsInPickerView(PickerView& pickerView) = 0;
    [[nodiscard]] virtual int pickerViewNumberOfRowsInComponent(PickerView& pickerView, int component) = 0;
};

// What a picker tells and asks its delegate; all optional. A width or row height of nullopt
// means "not implemented": the picker's own applies. A row shows the delegate's view when it
// gives one, else its title.
class PickerViewDelegate {
public:
    virtual ~PickerViewDelegate() = default;
    [[nodiscard]] virtual std::optional<double> pickerViewWidthForComponent(PickerView&, int /*component*/) { return std::nullopt; }
    [[nodiscard]] virtual std::optional<double> pickerViewRowHeightForComponent(PickerView&, int /*component*/) { return std::nullopt; }
    [[nodiscard]] virtual std::optional<std::string> pickerViewTitleForRowForComponent(PickerView&, int /*row*/, int /*component*/)
    {
        return std::nullopt;
    }
    // `reusingView` is a view this delegate returned before for a row that went out of sight.
    [[nodiscard]] virtual std::shared_ptr<View> pickerViewViewForRowForComponentReusingView(PickerView&, int /*row*/, int /*component*/,
        std::shared_ptr<View> /*reusingView*/)
    {
        return nullptr;
    }
    // Only when the user turned a wheel and it came to rest on another row.
    virtual void pickerViewDidSelectRowInComponent(PickerView&, int /*row*/, int /*component*/) { }
};

// The phone's spinning wheels, in the manner of the platform's picker view: one wheel per
// component side by side, rows from the data source and titles or views from the delegate, the
// selected row of each wheel under a glassy selection bar in the middle, curved shading above and
// below. 216 points high (the input-view size); a frame of another height keeps 216.
//
// A wheel is a scroll view: the finger spins it, a fling decelerates, and it always comes to rest
// with a row centred under the bar; a tap on a row turns the wheel to it. A finger that catches
// a turning wheel holds it, and when it lifts the wheel turns to the nearest row, as the user's
// choice. When a wheel the user moved settles on another row the delegate hears
// pickerViewDidSelectRowInComponent once; selectRow from code tells nobody. A wheel reloaded or
// selected from code while it turns by itself stops on its row (in or out of a window); while a
// finger holds it, it goes to its row at once and the finger keeps turning it from there; where
// it then comes to rest is the user's choice and is reported, so the wheels at rest show what the
// delegate was told. Whatever ends a motion the user started (its own end, a notch of the mouse
// wheel back to the row it still stands on, a finger) reports the row it rests on. The real
// keyboard turns the focused wheel while the picker is the input view in front (keyPressed).
// Only the rows in sight have views (the delegate's reusing view is one that left the sight).
// Delegate and data source are not owned: whoever sets them clears them before they go away.
// Main thread only.
class PickerView : public View {
public:
    static constexpr double kHeight = 216;
    static constexpr double kDefaultRowHeight = 44;
    static constexpr double kSideInset = 10;
    static constexpr double kComponentSpacing = 5;

    [[nodiscard]] static std::shared_ptr<PickerView> create(const cg::Rect& frame = { 0, 0, 320, kHeight });
    ~PickerView() override;

    // Non-owning: whoever sets the data source and the delegate clears them (with nullptr)
    // before they go away, or outlives the picker.
    void setDataSource(PickerViewDataSource* dataSource);
    [[nodiscard]] PickerViewDataSource* dataSource() const { return m_dataSource; }
    void setDelegate(PickerViewDelegate* delegate);
    [[nodiscard]] PickerViewDelegate* delegate() const { return m_delegate; }

    [[nodiscard]] bool showsSelectionIndicator() const { return m_showsSelectionIndicator; }
    void setShowsSelectionIndicator(bool shows);

    [[nodiscard]] int numberOfComponents() const;
    [[nodiscard]] int numberOfRowsInComponent(int component) const;
    // The width and row height of a component.
    [[nodiscard]] cg::Size rowSizeForComponent(int component) const;
    void reloadAllComponents();
    void reloadComponent(int component);
    // Turns a wheel to a row (clamped to its rows); the delegate hears nothing.
    void selectRow(int row, int component, bool animated);
    // -1 when the component has no rows.
    [[nodiscard]] int selectedRowInComponent(int component) const;
    // The view of a row in sight (the delegate's or the title label), or null.
    [[nodiscard]] std::shared_ptr<View> viewForRowForComponent(int row, int component) const;
    // For tests: the frame of a component's wheel in the picker.
    [[nodiscard]] cg::Rect frameOfComponent(int component) const;

    // The real keyboard, while the picker is the input view in front (Application::sendKeyEvent):
    // Up and Down turn the focused wheel one row, Page Up and Page Down a page (the rows in sight
    // but one), Home and End to its first and last row, at once, and the delegate hears the row
    // it rests on as after a user's turn; Left and Right move the focus to the wheel beside it. The focused wheel is the first one until a
    // finger or the mouse wheel moves another; once a key has reached the picker a frame marks
    // it, until the pointer is used again. Other keys are left (returns false) and not passed on:
    // the picker's own chain leads to the input view's window, not to the first responder.
    bool keyPressed(Key key) override;
    // Frames the focused wheel as a key would, turning nothing: for wheels the keyboard brought up
    // (a Tab onto their row), so that the keyboard's place shows before the first turn.
    void showKeyboardFocus();
    // The wheel the keys turn, -1 when no wheel has rows; whether the frame marks it.
    [[nodiscard]] int focusedComponent() const;
    [[nodiscard]] bool showsKeyboardFocus() const { return m_showsKeyboardFocus; }

    void setFrame(const cg::Rect& frame);
    void layoutSubviews() override;
    void drawRect(cg::Context& context, const cg::Rect& rect) override;
    [[nodiscard]] std::string className() const override { return "PickerView"; }
    // The selected row of each component: "rows=3,0".
    [[nodiscard]] std::string describeExtra() const override;

    explicit PickerView(const cg::Rect& frame);

    class Wheel;

private:
    friend class Wheel;
    void rebuildWheels();
    void wheelDidSettle(Wheel& wheel, bool byUser);
    // A finger or the mouse wheel is on a wheel: the keys turn that one from now on.
    void wheelTouched(const Wheel& wheel);
    // The usable wheel (one with rows) nearest `component` in the direction `step` (0: either).
    [[nodiscard]] int usableComponentFrom(int component, int step) const;
    void ensureLoaded() const;

    PickerViewDataSource* m_dataSource { nullptr };
    PickerViewDelegate* m_delegate { nullptr };
    bool m_showsSelectionIndicator { false };
    bool m_needsReload { true };
    int m_focusedComponent { 0 };
    bool m_showsKeyboardFocus { false };
    std::vector<std::shared_ptr<Wheel>> m_wheels;
    std::shared_ptr<View> m_overlay;
};

} // namespace ui
