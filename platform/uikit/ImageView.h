#pragma once

#include <memory>
#include <vector>

#include <foundation/Timer.h>
#include <graphics/Forward.h>
#include <uikit/View.h>

namespace ui {

// A view that shows an image by its content mode (scale to fill by default; a resizable image
// is drawn in its nine parts), or the highlighted image while highlighted, or a sequence of
// images in turn while animating. The image is the layer's contents, so showing it costs no
// drawing. Takes no touches by default. A view made with an image takes the image's size.
class ImageView : public View {
public:
    [[nodiscard]] static std::shared_ptr<ImageView> create(const cg::Rect& frame = {});
    [[nodiscard]] static std::shared_ptr<ImageView> initWithImage(std::shared_ptr<const cg::Image> image);

    [[nodiscard]] const std::shared_ptr<const cg::Image>& image() const { return m_image; }
    void setImage(std::shared_ptr<const cg::Image> image);
    [[nodiscard]] const std::shared_ptr<const cg::Image>& highlightedImage() const { return m_highlightedImage; }
    void setHighlightedImage(std::shared_ptr<const cg::Image> image);
    [[nodiscard]] bool isHighlighted() const { return m_highlighted; }
    void setHighlighted(bool highlighted);

    // Animation: the images one after another over animationDuration (default: 1/30 s per
    // image), repeated animationRepeatCount times (0: forever), on the main run loop's clock.
    [[nodiscard]] const std::vector<std::shared_ptr<const cg::Image>>& animationImages() const { return m_animationImages; }
    void setAnimationImages(std::vector<std::shared_ptr<const cg::Image>> images);
    [[nodiscard]] double animationDuration() const { return m_animationDuration; }
    void setAnimationDuration(double seconds) { m_animationDuration = seconds; }
    [[nodiscard]] int animationRepeatCount() const { return m_animationRepeatCount; }
    void setAnimationRepeatCount(int count) { m_animationRepeatCount = count; }
    void startAnimating();
    void stopAnimating();
    [[nodiscard]] bool isAnimating() const { return m_animationTimer.isPending(); }

    // The image's size (zero without one).
    [[nodiscard]] cg::Size sizeThatFits(cg::Size size) const override;
    [[nodiscard]] std::string className() const override { return "ImageView"; }

    explicit ImageView(const cg::Rect& frame = {});

private:
    void showCurrent();
    [[nodiscard]] double frameDuration() const;

    std::shared_ptr<const cg::Image> m_image;
    std::shared_ptr<const cg::Image> m_highlightedImage;
    bool m_highlighted { false };
    std::vector<std::shared_ptr<const cg::Image>> m_animationImages;
    double m_animationDuration { 0 };
    int m_animationRepeatCount { 0 };
    double m_animationStart { 0 };
    ns::ScopedTimer m_animationTimer;
};

} // namespace ui
