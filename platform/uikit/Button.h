#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include <graphics/Color.h>
#include <graphics/Forward.h>
#include <graphics/Geometry.h>
#include <uikit/Control.h>

namespace ui {

class ImageView;
class Label;

// The platform's button types, same values.
enum class ButtonType { Custom = 0, RoundedRect = 1, DetailDisclosure = 2, InfoLight = 3, InfoDark = 4, ContactAdd = 5 };

// A control that shows a title and an image over an optional background image, in the manner of
// the platform's button: each may be set per control state, and a state without its own value
// shows the normal state's. The title sits in `titleLabel()` and the image in `imageView()`
// (subviews, laid out side by side, image first, by the content alignments and the edge
// insets). The rounded-rect type draws the phone's white rounded button (blue title; a blue
// gradient with a white title while highlighted); the info, disclosure and contact-add types
// draw their round symbols at their fixed sizes. While highlighted a custom button darkens its
// image (adjustsImageWhenHighlighted) and may glow (showsTouchWhenHighlighted).
class Button : public Control {
public:
    [[nodiscard]] static std::shared_ptr<Button> buttonWithType(ButtonType type);
    [[nodiscard]] static std::shared_ptr<Button> create(const cg::Rect& frame = {});

    [[nodiscard]] ButtonType buttonType() const { return m_type; }

    // Per-state content. Setting a value for a state; reading the value set for that exact
    // state (none when unset) or, with the current-state accessors, what is shown now.
    void setTitle(std::optional<std::string> title, ControlState state);
    [[nodiscard]] std::optional<std::string> titleForState(ControlState state) const;
    void setTitleColor(std::optional<cg::Color> color, ControlState state);
    [[nodiscard]] std::optional<cg::Color> titleColorForState(ControlState state) const;
    void setTitleShadowColor(std::optional<cg::Color> color, ControlState state);
    [[nodiscard]] std::optional<cg::Color> titleShadowColorForState(ControlState state) const;
    void setImage(std::shared_ptr<const cg::Image> image, ControlState state);
    [[nodiscard]] std::shared_ptr<const cg::Image> imageForState(ControlState state) const;
    void setBackgroundImage(std::shared_ptr<const cg::Image> image, ControlState state);
    [[nodiscard]] std::shared_ptr<const cg::Image> backgroundImageForState(ControlState state) const;

    [[nodiscard]] std::string currentTitle() const;
    [[nodiscard]] cg::Color currentTitleColor() const;
    [[nodiscard]] std::optional<cg::Color> currentTitleShadowColor() const;
    [[nodiscard]] std::shared_ptr<const cg::Image> currentImage() const;
    [[nodiscard]] std::shared_ptr<const cg::Image> currentBackgroundImage() const;

    // Made with the button; the button sets their text, colours and image from its state.
    [[nodiscard]] const std::shared_ptr<Label>& titleLabel() const { return m_titleLabel; }
    [[nodiscard]] const std::shared_ptr<ImageView>& imageView() const { return m_imageView; }

    [[nodiscard]] cg::EdgeInsets contentEdgeInsets() const { return m_contentEdgeInsets; }
    void setContentEdgeInsets(const cg::EdgeInsets& insets);
    [[nodiscard]] cg::EdgeInsets titleEdgeInsets() const { return m_titleEdgeInsets; }
    void setTitleEdgeInsets(const cg::EdgeInsets& insets);
    [[nodiscard]] cg::EdgeInsets imageEdgeInsets() const { return m_imageEdgeInsets; }
    void setImageEdgeInsets(const cg::EdgeInsets& insets);

    [[nodiscard]] bool showsTouchWhenHighlighted() const { return m_showsTouchWhenHighlighted; }
    void setShowsTouchWhenHighlighted(bool shows);
    [[nodiscard]] bool adjustsImageWhenHighlighted() const { return m_adjustsImageWhenHighlighted; }
    void setAdjustsImageWhenHighlighted(bool adjusts);
    [[nodiscard]] bool adjustsImageWhenDisabled() const { return m_adjustsImageWhenDisabled; }
    void setAdjustsImageWhenDisabled(bool adjusts);
    [[nodiscard]] bool reversesTitleShadowWhenHighlighted() const { return m_reversesTitleShadow; }
    void setReversesTitleShadowWhenHighlighted(bool reverses);

    // Layout rectangles, as the platform's overridable geometry (bounds coordinates).
    [[nodiscard]] virtual cg::Rect contentRectForBounds(const cg::Rect& bounds) const;
    [[nodiscard]] virtual cg::Rect titleRectForContentRect(const cg::Rect& contentRect) const;
    [[nodiscard]] virtual cg::Rect imageRectForContentRect(const cg::Rect& contentRect) const;
    [[nodiscard]] virtual cg::Rect backgroundRectForBounds(const cg::Rect& bounds) const { return bounds; }

    [[nodiscard]] cg::Size sizeThatFits(cg::Size size) const override;
    void layoutSubviews() override;
    [[nodiscard]] std::string className() const override { return "Button"; }
    [[nodiscard]] std::string describeExtra() const override;

    explicit Button(ButtonType type = ButtonType::Custom, const cg::Rect& frame = {});
    ~Button() override;

    // Draws what lies under the title and image: the background image, the rounded-rect look or
    // the type's symbol (for the button's private background view; subclasses that draw in
    // drawRect draw beneath it, as on the platform).
    void drawBackground(cg::Context& context, const cg::Rect& rect) const;

protected:
    void stateDidChange() override;
    void didMoveToWindow() override;

private:
    struct StateContent {
        std::optional<std::string> title;
        std::optional<cg::Color> titleColor;
        std::optional<cg::Color> titleShadowColor;
        std::shared_ptr<const cg::Image> image;
        std::shared_ptr<const cg::Image> backgroundImage;
    };
    [[nodiscard]] const StateContent* exact(ControlState state) const;
    void updateContent();
    [[nodiscard]] cg::Size titleSize() const;
    [[nodiscard]] cg::Size imageSize() const;
    void drawRoundedRect(cg::Context& context, const cg::Rect& rect) const;
    void drawSymbol(cg::Context& context, const cg::Rect& rect) const;

    ButtonType m_type { ButtonType::Custom };
    std::map<ControlState, StateContent> m_content;
    std::shared_ptr<Label> m_titleLabel;
    std::shared_ptr<ImageView> m_imageView;
    std::shared_ptr<View> m_glowView;
    // Made when there is something to draw under the content (not for a plain custom button).
    std::shared_ptr<View> m_backgroundView;
    cg::EdgeInsets m_contentEdgeInsets;
    cg::EdgeInsets m_titleEdgeInsets;
    cg::EdgeInsets m_imageEdgeInsets;
    bool m_showsTouchWhenHighlighted { false };
    bool m_adjustsImageWhenHighlighted { true };
    bool m_adjustsImageWhenDisabled { true };
    bool m_reversesTitleShadow { false };
    bool m_titleShadowReversed { false };
    // The last image darkened for the highlight, kept so a held finger does not redo it.
    mutable std::shared_ptr<const cg::Image> m_darkenedSource;
    mutable std::shared_ptr<const cg::Image> m_darkened;
};

} // namespace ui
