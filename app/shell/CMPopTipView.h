#pragma once

#include <any>
#include <memory>
#include <optional>
#include <string>

#include <graphics/Color.h>
#include <graphics/Font.h>
#include <uikit/View.h>

namespace ui {
class BarButtonItem;
}

class CMPopTipView;

// What a tip bubble tells its delegate.
class CMPopTipViewDelegate {
public:
    virtual ~CMPopTipViewDelegate() = default;
    // A tap started the dismissal.
    virtual void popTipViewWasDismissedByUser(CMPopTipView& popTipView) { (void)popTipView; }
};

// A self-drawn speech bubble that points at a view (or a bar button item) and shows a short
// message or a custom view. It places itself above or below its target inside a container
// view, slides or pops into sight and goes away when tapped, telling its delegate. Presenting
// adds it to the container (which then owns it); the dismissal takes it out. Main thread.
class CMPopTipView : public ui::View {
public:
    enum class PointDirection { Up = 0, Down = 1 };
    enum class Animation { Slide = 0, Pop = 1 };

    static constexpr double kCornerRadius = 10;
    static constexpr double kPointerSize = 12;
    static constexpr double kSidePadding = 2;
    static constexpr double kTopMargin = 2;

    [[nodiscard]] static std::shared_ptr<CMPopTipView> create(const cg::Rect& frame = {});
    [[nodiscard]] static std::shared_ptr<CMPopTipView> initWithMessage(std::string message);
    [[nodiscard]] static std::shared_ptr<CMPopTipView> initWithCustomView(std::shared_ptr<ui::View> view);

    void presentPointingAtView(const std::shared_ptr<ui::View>& target, const std::shared_ptr<ui::View>& container, bool animated);
    // The item's view on its bar: in a navigation bar the bubble goes into the view of the top
    // controller, on a toolbar into the toolbar's superview; on neither it logs and shows nothing.
    void presentPointingAtBarButtonItem(const std::shared_ptr<ui::BarButtonItem>& item, bool animated);
    void dismissAnimated(bool animated);
    void finaliseDismiss();

    // The rounded rectangle inside the view, and the part of it the content takes.
    [[nodiscard]] cg::Rect bubbleFrame() const;
    [[nodiscard]] cg::Rect contentFrame() const;
    [[nodiscard]] PointDirection getPointDirection() const { return m_pointDirection; }
    [[nodiscard]] cg::Point targetPoint() const { return m_targetPoint; }
    [[nodiscard]] cg::Size bubbleSize() const { return m_bubbleSize; }
    [[nodiscard]] bool highlight() const { return m_highlight; }

    // The bubble's own colour; the view's background stays clear.
    [[nodiscard]] const cg::Color& bubbleColor() const { return m_backgroundColor; }
    void setBubbleColor(const cg::Color& color) { m_backgroundColor = color; }
    [[nodiscard]] std::shared_ptr<CMPopTipViewDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(std::weak_ptr<CMPopTipViewDelegate> delegate) { m_delegate = std::move(delegate); }
    [[nodiscard]] bool disableTapToDismiss() const { return m_disableTapToDismiss; }
    void setDisableTapToDismiss(bool disable) { m_disableTapToDismiss = disable; }
    [[nodiscard]] const std::optional<std::string>& message() const { return m_message; }
    void setMessage(std::optional<std::string> message) { m_message = std::move(message); }
    [[nodiscard]] const std::shared_ptr<ui::View>& customView() const { return m_customView; }
    void setCustomView(std::shared_ptr<ui::View> view) { m_customView = std::move(view); }
    // What the bubble points at (a view or a bar button item); cleared by the dismissal.
    [[nodiscard]] const std::shared_ptr<void>& targetObject() const { return m_targetObject; }
    void setTargetObject(std::shared_ptr<void> target) { m_targetObject = std::move(target); }
    [[nodiscard]] const cg::Color& textColor() const { return m_textColor; }
    void setTextColor(const cg::Color& color) { m_textColor = color; }
    [[nodiscard]] const cg::Font& textFont() const { return m_textFont; }
    void setTextFont(const cg::Font& font) { m_textFont = font; }
    // Stored only: the message is always drawn centred.
    [[nodiscard]] int textAlignment() const { return m_textAlignment; }
    void setTextAlignment(int alignment) { m_textAlignment = alignment; }
    [[nodiscard]] Animation animation() const { return m_animation; }
    void setAnimation(Animation animation) { m_animation = animation; }
    // 0: two thirds of the container's width.
    [[nodiscard]] double maxWidth() const { return m_maxWidth; }
    void setMaxWidth(double width) { m_maxWidth = width; }

    void layoutSubviews() override;
    void drawRect(cg::Context& context, const cg::Rect& rect) override;
    void touchesBegan(const ui::TouchSet& touches, const ui::Event& event) override;
    [[nodiscard]] std::string className() const override { return "CMPopTipView"; }

    explicit CMPopTipView(const cg::Rect& frame);

private:
    void present(const std::shared_ptr<ui::View>& target, const std::shared_ptr<ui::View>& container, bool animated);
    // Takes the frame worked out by present(), with the chosen animation.
    void showAtFrame(const cg::Rect& finalFrame, bool animated);

    cg::Color m_backgroundColor { cg::Color::colorWithRed(62.0 / 255, 60.0 / 255, 154.0 / 255, 1) };
    std::weak_ptr<CMPopTipViewDelegate> m_delegate;
    bool m_disableTapToDismiss { false };
    std::optional<std::string> m_message;
    std::shared_ptr<ui::View> m_customView;
    std::shared_ptr<void> m_targetObject;
    cg::Color m_textColor { cg::Color::whiteColor() };
    cg::Font m_textFont { cg::Font::boldSystemFontOfSize(14) };
    int m_textAlignment { 1 };
    Animation m_animation { Animation::Slide };
    double m_maxWidth { 0 };

    cg::Size m_bubbleSize;
    PointDirection m_pointDirection { PointDirection::Up };
    cg::Point m_targetPoint;
    bool m_highlight { false };
};
