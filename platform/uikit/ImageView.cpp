/*
 * Chooses which of a view's images is on screen and hands it to the layer as its contents. The
 * setters and the animation timer all end in showCurrent, which works out the choice afresh from
 * the highlight flag and the clock. No frame counter is kept: the frame follows from the time
 * since startAnimating, so a late tick skips images instead of slowing the sequence.
 */
#include <uikit/ImageView.h>

#include <cmath>

#include <foundation/Clock.h>
#include <graphics/Image.h>

namespace ui {

std::shared_ptr<ImageView> ImageView::create(const cg::Rect& frame) { return std::make_shared<ImageView>(frame); }

std::shared_ptr<ImageView> ImageView::initWithImage(std::shared_ptr<const cg::Image> image)
{
    cg::Rect frame;
    if (image)
        frame.size = image->size();
    auto view = create(frame);
    view->setImage(std::move(image));
    return view;
}

ImageView::ImageView(const cg::Rect& frame)
    : View(frame)
{
    setUserInteractionEnabled(false);
    setContentMode(ContentMode::ScaleToFill);
}

void ImageView::setImage(std::shared_ptr<const cg::Image> image)
{
    if (m_image == image)
        return;
    m_image = std::move(image);
    showCurrent();
}

void ImageView::setHighlightedImage(std::shared_ptr<const cg::Image> image)
{
    if (m_highlightedImage == image)
        return;
    m_highlightedImage = std::move(image);
    showCurrent();
}

void ImageView::setHighlighted(bool highlighted)
{
    if (m_highlighted == highlighted)
        return;
    m_highlighted = highlighted;
    showCurrent();
}

void ImageView::setAnimationImages(std::vector<std::shared_ptr<const cg::Image>> images)
{
    m_animationImages = std::move(images);
    if (m_animationImages.empty())
        stopAnimating();
    showCurrent();
}

double ImageView::frameDuration() const
{
    // Without a set duration 15 images take 15 / 30 = 0.5 s. Call this only with images present,
    // since their count is the divisor.
    double total = m_animationDuration > 0 ? m_animationDuration : m_animationImages.size() / 30.0;
    return total / static_cast<double>(m_animationImages.size());
}

void ImageView::startAnimating()
{
    if (m_animationImages.empty() || isAnimating())
        return;
    m_animationStart = ns::Clock::monotonic();
    // The view owns the timer, so a strong reference in its callback would keep the view alive
    // while it animates.
    std::weak_ptr<View> weak = sharedFromThis();
    m_animationTimer = ns::Timer::scheduled(frameDuration(), true, [weak](ns::Timer&) {
        if (auto view = weak.lock())
            static_cast<ImageView&>(*view).showCurrent();
    });
    showCurrent();
}

void ImageView::stopAnimating()
{
    if (!isAnimating())
        return;
    m_animationTimer.reset();
    showCurrent();
}

void ImageView::showCurrent()
{
    std::shared_ptr<const cg::Image> shown = m_highlighted && m_highlightedImage ? m_highlightedImage : m_image;
    if (isAnimating() && !m_animationImages.empty()) {
        double step = frameDuration();
        auto count = static_cast<double>(m_animationImages.size());
        // The small addition absorbs rounding when a tick lands a hair early: 2.9999999 steps
        // count as frame 3, not 2.
        double frames = step > 0 ? std::floor((ns::Clock::monotonic() - m_animationStart) / step + 1e-6) : 0;
        // With 4 images and a repeat count of 2, frame 8 ends the run, and the still image chosen
        // above is shown.
        if (m_animationRepeatCount > 0 && frames >= count * m_animationRepeatCount) {
            m_animationTimer.reset();
        } else {
            shown = m_animationImages[static_cast<std::size_t>(std::fmod(frames, count))];
        }
    }
    layer().setContents(std::move(shown));
}

cg::Size ImageView::sizeThatFits(cg::Size) const { return m_image ? m_image->size() : cg::Size {}; }

} // namespace ui
