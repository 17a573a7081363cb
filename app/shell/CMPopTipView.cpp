/*
 * Shows a bubble with a pointer at a view or a bar button item, holding wrapped text or a custom
 * view. Both ways of presenting meet in present(), which measures the content, chooses the side
 * and stores m_bubbleSize, m_targetPoint and m_pointDirection before showAtFrame places the view.
 * Layout and drawing derive their rectangles from these three, so they mean nothing until
 * present() has run. A touch, unless disabled, or a call to dismissAnimated ends in
 * finaliseDismiss, which takes the view out of its container and forgets the target.
 */
#include "CMPopTipView.h"

#include <cmath>

#include <foundation/Log.h>
#include <graphics/Context.h>
#include <graphics/Gradient.h>
#include <graphics/Path.h>
#include <graphics/StringDrawing.h>
#include <uikit/BarButtonItem.h>
#include <uikit/Device.h>
#include <uikit/NavigationBar.h>
#include <uikit/NavigationController.h>
#include <uikit/Toolbar.h>

namespace {

// The platform's default duration of a plain view animation.
constexpr double kDefaultAnimationSeconds = 0.2;
// How far, in points, the tip rises when it slides in and sinks when it is dismissed.
constexpr double kSlideDistance = 10;

} // namespace

// Presenting and dismissing call sharedFromThis, so a tip has to be owned by a shared_ptr, as it
// is here.
std::shared_ptr<CMPopTipView> CMPopTipView::create(const cg::Rect& frame) { return std::make_shared<CMPopTipView>(frame); }

std::shared_ptr<CMPopTipView> CMPopTipView::initWithMessage(std::string message)
{
    auto tip = create();
    tip->setMessage(std::move(message));
    return tip;
}

// The view's size must be set before the tip is presented, because present() reads it from the
// view's frame to size the bubble.
std::shared_ptr<CMPopTipView> CMPopTipView::initWithCustomView(std::shared_ptr<ui::View> view)
{
    auto tip = create();
    tip->setCustomView(view);
    if (view)
        tip->addSubview(view);
    return tip;
}

CMPopTipView::CMPopTipView(const cg::Rect& frame)
    : View(frame)
{
    // The view is larger than the bubble, and what lies behind must show around the rounded
    // corners and the pointer.
    setOpaque(false);
}

// In the tip's own coordinates. The bubble begins kPointerSize below the pointer's end when that
// points up, and ends kPointerSize above it when it points down.
cg::Rect CMPopTipView::bubbleFrame() const
{
    double y
        = m_pointDirection == PointDirection::Up ? m_targetPoint.y + kPointerSize : m_targetPoint.y - kPointerSize - m_bubbleSize.height;
    return { kSidePadding, y, m_bubbleSize.width, m_bubbleSize.height };
}

// Takes off the corner radius on each side that present() added, so the content gets exactly its
// measured size.
cg::Rect CMPopTipView::contentFrame() const { return bubbleFrame().insetBy(kCornerRadius, kCornerRadius); }

void CMPopTipView::layoutSubviews()
{
    if (m_customView)
        m_customView->setFrame(contentFrame());
}

void CMPopTipView::presentPointingAtView(const std::shared_ptr<ui::View>& target, const std::shared_ptr<ui::View>& container, bool animated)
{
    // A target already stored is kept; finaliseDismiss clears it, so the next presentation can
    // store its own.
    if (!m_targetObject)
        m_targetObject = target;
    present(target, container, animated);
}

void CMPopTipView::present(const std::shared_ptr<ui::View>& target, const std::shared_ptr<ui::View>& container, bool animated)
{
    if (!target || !container)
        return;
    container->addSubview(sharedFromThis());

    // Text width limit.
    double containerWidth = container->frame().width();
    bool tablet = ui::Device::currentDevice().userInterfaceIdiom() == ui::UserInterfaceIdiom::Pad;
    double limit;
    // A maximum of 0 means automatic. In a container 320 wide on a phone, 0 gives 213 (two thirds,
    // cut to a whole number), 200 gives 200, and 400 gives 310. On a tablet 768 wide, 0 gives 256.
    // The limit is for the text alone; the corner radii are added afterwards.
    if (m_maxWidth != 0)
        limit = m_maxWidth < containerWidth ? m_maxWidth : containerWidth - (tablet ? 20 : 10);
    else
        limit = std::trunc(tablet ? containerWidth / 3 : containerWidth * 2 / 3);

    cg::Size content;
    // The height is as good as unlimited, so only the width makes the text wrap.
    if (m_message)
        content = cg::sizeWithFont(*m_message, m_textFont, cg::Size { limit, 99999 }, cg::LineBreakMode::WordWrap);
    // With both a message and a custom view, the custom view's size decides.
    if (m_customView)
        content = m_customView->frame().size;
    m_bubbleSize = { content.width + 2 * kCornerRadius, content.height + 2 * kCornerRadius };

    // Vertical placement, in the container's superview (or the window when it has none).
    const ui::View* outer = container->superview();
    // The container's frame origin is in its superview's coordinates, so the target's origin has
    // to be converted to the same space before the two are compared.
    cg::Point targetOrigin
        = target->superview() ? target->superview()->convertPointToView(target->frame().origin, outer) : target->frame().origin;
    cg::Point containerOrigin = container->frame().origin;
    double targetHeight = target->bounds().height();
    double containerHeight = container->bounds().height();
    double pointerY;
    // A target wholly above or below the container, such as a button in a bar, puts the pointer at
    // the container's nearest edge. A target that overlaps its height takes the last branch, which
    // works in the container's own coordinates.
    if (targetOrigin.y + targetHeight < containerOrigin.y) {
        pointerY = 0;
        m_pointDirection = PointDirection::Up;
    } else if (targetOrigin.y > containerOrigin.y + containerHeight) {
        pointerY = containerHeight;
        m_pointDirection = PointDirection::Down;
    } else {
        cg::Point p = target->convertPointToView({ 0, 0 }, container.get());
        // Compares the room below the target's top edge with the room above it. In a container 460
        // high, a target 40 high at y 100 has 360 against 100, so the tip goes under it with the
        // pointer at 140; at y 300 it is 160 against 300, so the tip goes above with the pointer
        // at 300.
        if (containerHeight - p.y > p.y) {
            pointerY = p.y + targetHeight;
            m_pointDirection = PointDirection::Up;
        } else {
            pointerY = p.y;
            m_pointDirection = PointDirection::Down;
        }
    }

    // Horizontal placement: the bubble stays inside the container, the pointer clear of the
    // rounded corners.
    double x = target->superview() ? target->superview()->convertPointToView(target->center(), container.get()).x : target->center().x;
    // Centred on the target with the half width rounded: a bubble 101 wide around x 160 starts at
    // 160 - 51 = 109.
    double left = x - std::round(m_bubbleSize.width / 2);
    if (left < kSidePadding)
        left = kSidePadding;
    if (left + m_bubbleSize.width + kSidePadding > containerWidth)
        left = containerWidth - m_bubbleSize.width - kSidePadding;
    // Runs after the bubble's left edge is final, since the limits are measured from it. The
    // pointer's base reaches kPointerSize to each side of x, so a target near the container's edge
    // gets a pointer moved inwards.
    if (x - kPointerSize < left + kCornerRadius)
        x = left + kCornerRadius + kPointerSize;
    if (x + kPointerSize > left + m_bubbleSize.width - kCornerRadius)
        x = left + m_bubbleSize.width - kCornerRadius - kPointerSize;

    // Pointing up, the 10 spare points lie below the bubble; pointing down, 8 lie above it and 2
    // below the pointer's end.
    double fullHeight = m_bubbleSize.height + kPointerSize + 10;
    double viewY;
    if (m_pointDirection == PointDirection::Up) {
        viewY = kTopMargin + pointerY;
        m_targetPoint = { x - left, 0 };
    } else {
        viewY = pointerY - fullHeight;
        m_targetPoint = { x - left, fullHeight - 2 };
    }
    showAtFrame({ left - kSidePadding, viewY, m_bubbleSize.width + 2 * kSidePadding, fullHeight }, animated);
}

void CMPopTipView::showAtFrame(const cg::Rect& finalFrame, bool animated)
{
    if (!animated) {
        setNeedsDisplay();
        setFrame(finalFrame);
        setNeedsLayout();
        return;
    }
    // Slide starts transparent and kSlideDistance below the final place, then rises into it while
    // fading in.
    if (m_animation == Animation::Slide) {
        setAlpha(0);
        setFrame(finalFrame.offsetBy(0, kSlideDistance));
        setNeedsDisplay();
        setNeedsLayout();
        ui::View::animateWithDuration(kDefaultAnimationSeconds, [this, finalFrame] {
            setAlpha(1);
            setFrame(finalFrame);
        });
        return;
    }
    // The other animation is a pop: from three quarters size to 1.1 in 0.15 seconds, then back to
    // full size in 0.1. The frame is set before the scale, so that it describes the unscaled view.
    setFrame(finalFrame);
    setNeedsLayout();
    setAlpha(0.5);
    setTransform(cg::AffineTransform::makeScale(0.75, 0.75));
    std::weak_ptr<ui::View> weakSelf = sharedFromThis();
    ui::View::animateWithDuration(
        0.15,
        [this] {
            setTransform(cg::AffineTransform::makeScale(1.1, 1.1));
            setAlpha(1);
        },
        [weakSelf](bool) {
            if (auto self = weakSelf.lock())
                ui::View::animateWithDuration(0.1, [self] { self->setTransform(cg::AffineTransform::identity()); });
        });
    setNeedsDisplay();
}

// An item is not a view, so the container is derived from the bar its view sits in: the top
// controller's view for a navigation bar, the bar's superview for a toolbar. When neither can be
// found, this is logged and nothing is shown.
void CMPopTipView::presentPointingAtBarButtonItem(const std::shared_ptr<ui::BarButtonItem>& item, bool animated)
{
    auto itemView = item ? item->view() : nullptr;
    std::shared_ptr<ui::View> container;
    if (itemView && itemView->superview()) {
        ui::View* bar = itemView->superview();
        if (dynamic_cast<ui::NavigationBar*>(bar)) {
            // The bar's navigation controller stands in the responder chain of a view above it.
            for (ui::View* view = bar; view && !container; view = view->superview()) {
                if (auto* controller = dynamic_cast<ui::NavigationController*>(view->viewDelegate())) {
                    if (auto* top = controller->topViewController())
                        container = top->view();
                }
            }
        } else if (dynamic_cast<ui::Toolbar*>(bar) && bar->superview()) {
            container = bar->superview()->sharedFromThis();
        }
    }
    if (!container) {
        ns::log("Cannot determine container view from UIBarButtonItem: %s", item ? "<UIBarButtonItem>" : "(null)");
        m_targetObject = nullptr;
        return;
    }
    // Stores the item itself, not its view, and replaces an earlier target; that is why present()
    // is called directly and not through presentPointingAtView.
    m_targetObject = item;
    present(itemView, container, animated);
}

void CMPopTipView::drawRect(cg::Context& context, const cg::Rect&)
{
    auto bubble = bubbleFrame();
    const double r = kCornerRadius;
    const double p = kPointerSize;
    cg::Path path;
    path.moveToPoint(m_targetPoint);
    // Both branches go clockwise from the pointer's end, along one side of the pointer, round the
    // four corners and back to its other side. addArcToPoint also draws the straight line up to
    // each arc, so the edges need no calls of their own.
    if (m_pointDirection == PointDirection::Up) {
        path.addLineToPoint({ m_targetPoint.x + p, m_targetPoint.y + p });
        path.addArcToPoint({ bubble.maxX(), bubble.minY() }, { bubble.maxX(), bubble.minY() + r }, r);
        path.addArcToPoint({ bubble.maxX(), bubble.maxY() }, { bubble.maxX() - r, bubble.maxY() }, r);
        path.addArcToPoint({ bubble.minX(), bubble.maxY() }, { bubble.minX(), bubble.maxY() - r }, r);
        path.addArcToPoint({ bubble.minX(), bubble.minY() }, { bubble.minX() + r, bubble.minY() }, r);
        path.addLineToPoint({ m_targetPoint.x - p, m_targetPoint.y + p });
    } else {
        path.addLineToPoint({ m_targetPoint.x - p, m_targetPoint.y - p });
        path.addArcToPoint({ bubble.minX(), bubble.maxY() }, { bubble.minX(), bubble.maxY() - r }, r);
        path.addArcToPoint({ bubble.minX(), bubble.minY() }, { bubble.minX() + r, bubble.minY() }, r);
        path.addArcToPoint({ bubble.maxX(), bubble.minY() }, { bubble.maxX(), bubble.minY() + r }, r);
        path.addArcToPoint({ bubble.maxX(), bubble.maxY() }, { bubble.maxX() - r, bubble.maxY() }, r);
        path.addLineToPoint({ m_targetPoint.x + p, m_targetPoint.y - p });
    }
    path.closePath();

    context.saveGState();
    // This fill is there to cast the shadow; the gradient covers it afterwards. It needs its own
    // saved state, because the clip set below would cut the shadow off and the shadow must not
    // apply to the later drawing.
    context.setShadow({ 0, 3 }, 5);
    context.setFillColor(cg::Color::colorWithWhite(0, 0.9));
    context.fillPath(path);
    context.restoreGState();

    // A glossy fill: lighter above the bubble's middle, with a sharp step there.
    context.saveGState();
    context.clipToPath(path);
    double viewHeight = bounds().height();
    // Gradient positions are fractions of the whole view's height, not the bubble's. A bubble 40
    // high at y 12 in a view 62 high has its middle at 32 / 62, about 0.516. A view without height
    // takes 0.5 and avoids the division by zero.
    double middle = viewHeight > 0 ? (bubble.minY() + bubble.height() / 2) / viewHeight : 0.5;
    // While the tip is highlighted by a touch, each colour channel is raised by 0.25; alpha is
    // left alone.
    double h = m_highlight ? 0.25 : 0;
    double red, green, blue, alpha;
    if (auto white = m_backgroundColor.white()) {
        red = green = blue = *white;
        alpha = m_backgroundColor.alpha();
    } else {
        red = m_backgroundColor.red();
        green = m_backgroundColor.green();
        blue = m_backgroundColor.blue();
        alpha = m_backgroundColor.alpha();
    }
    auto stop = [&](double factor) { return std::vector<double> { factor * red + h, factor * green + h, factor * blue + h, alpha }; };
    std::vector<double> components;
    // One factor for each of the five positions given to the gradient, so the two lists must stay
    // the same length. A red of 0.5 becomes 0.58, 0.58, 0.54, 0.5 and 0.5 from top to bottom, with
    // the change squeezed into 3 percent of the height on each side of the middle.
    for (double factor : { 1.16, 1.16, 1.08, 1.0, 1.0 }) {
        auto one = stop(factor);
        components.insert(components.end(), one.begin(), one.end());
    }
    auto gradient = cg::Gradient::createWithComponents(components, { 0, middle - 0.03, middle, middle + 0.03, 1 });
    context.drawLinearGradient(*gradient, { 0, 0 }, { 0, viewHeight }, cg::GradientDrawingOptions::None);
    context.restoreGState();

    context.setStrokeColor(cg::Color::colorWithRed(0.4, 0.4, 0.4, 1));
    context.setLineWidth(1);
    context.strokePath(path);

    if (m_message) {
        context.setFillColor(m_textColor);
        // Uses the font and wrapping that present() measured with; a difference would break the
        // lines elsewhere and the text might not fit.
        cg::drawInRect(context, *m_message, contentFrame(), m_textFont, cg::LineBreakMode::WordWrap, cg::TextAlignment::Center);
    }
}

void CMPopTipView::touchesBegan(const ui::TouchSet& touches, const ui::Event& event)
{
    if (m_disableTapToDismiss) {
        View::touchesBegan(touches, event);
        return;
    }
    // Keeps the tip alive to the end of this method, even if the dismissal or the delegate lets go
    // of the last other reference.
    auto protector = sharedFromThis();
    m_highlight = true;
    setNeedsDisplay();
    dismissAnimated(true);
    // The delegate is told as the dismissal begins and does not wait for the animation's
    // completion; a call to dismissAnimated from code does not tell it.
    if (auto delegate = m_delegate.lock())
        delegate->popTipViewWasDismissedByUser(*this);
}

// Leaves by fading and sinking, whichever animation brought the tip in. The view stays in its
// container until the completion runs finaliseDismiss; without animation that happens at once.
void CMPopTipView::dismissAnimated(bool animated)
{
    if (!animated) {
        finaliseDismiss();
        return;
    }
    std::weak_ptr<ui::View> weakSelf = sharedFromThis();
    auto target = frame().offsetBy(0, kSlideDistance);
    ui::View::animateWithDuration(
        kDefaultAnimationSeconds,
        [this, target] {
            setAlpha(0);
            setFrame(target);
        },
        [weakSelf](bool) {
            if (auto self = weakSelf.lock())
                static_cast<CMPopTipView&>(*self).finaliseDismiss();
        });
}

void CMPopTipView::finaliseDismiss()
{
    // The container may hold the last reference, and then removal would destroy the tip before the
    // members below are reset.
    auto protector = sharedFromThis();
    removeFromSuperview();
    m_highlight = false;
    m_targetObject = nullptr;
}
