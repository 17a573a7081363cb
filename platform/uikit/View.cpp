/*
 * Implements the view tree on top of a parallel tree of layers. Geometry, opacity and visibility
 * live in the layer, the subview order and the window in the view, and insertion, removal and
 * reordering change both trees together. Drawing and layout are first marked as needed and done
 * later: renderBacking or renderTile returns an image or null, and layoutRecursive works from the
 * top down. The animation functions open a group on the shared Animator, run or await the caller's
 * changes, then close it, so the order of those calls matters.
 */
#include <uikit/View.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <cairo.h>

#include <foundation/Clock.h>
#include <graphics/Context.h>
#include <graphics/Image.h>
#include <graphics/ImageContext.h>
#include <uikit/Animator.h>
#include <uikit/Application.h>
#include <uikit/Compositor.h>
#include <uikit/Screen.h>
#include <uikit/Window.h>

namespace ui {

std::shared_ptr<View> View::create(const cg::Rect& frame) { return std::make_shared<View>(frame); }

View::View(const cg::Rect& frame)
    : m_layer(Layer::create())
{
    m_layer->setDelegateView(this);
    // The first frame is not animated, even inside an animation block.
    LayerGeometry geometry = m_layer->model();
    // A negative width or height is turned positive first. The layer stores a centre instead of an
    // origin: a frame of { 10, 20, 100, 50 } gives bounds { 0, 0, 100, 50 } and position { 60, 45
    // }.
    cg::Rect f = frame.standardized();
    geometry.bounds = { 0, 0, f.width(), f.height() };
    geometry.position = { f.x() + f.width() / 2, f.y() + f.height() / 2 };
    m_layer->setModelDirect(geometry);
}

View::~View()
{
    // The layer and the subviews are shared and may outlive this view, while their links back to
    // it are plain pointers, so both are cleared here.
    m_layer->setDelegateView(nullptr);
    for (auto& subview : m_subviews)
        subview->m_superview = nullptr;
}

// Works only while a shared_ptr owns the view. Called from a constructor, shared_from_this throws
// std::bad_weak_ptr.
std::shared_ptr<View> View::sharedFromThis() { return std::static_pointer_cast<View>(shared_from_this()); }

std::shared_ptr<const View> View::sharedFromThis() const { return std::static_pointer_cast<const View>(shared_from_this()); }

// From here to setContentMode the layer holds the only copy of each value. Setters go through it,
// so the view has no second state to keep in step.
cg::Rect View::frame() const { return m_layer->frame(); }
void View::setFrame(const cg::Rect& frame) { m_layer->setFrame(frame); }
cg::Rect View::bounds() const { return m_layer->bounds(); }
void View::setBounds(const cg::Rect& bounds) { m_layer->setBounds(bounds); }
cg::Point View::center() const { return m_layer->position(); }
void View::setCenter(cg::Point center) { m_layer->setPosition(center); }
cg::AffineTransform View::transform() const { return m_layer->affineTransform(); }
void View::setTransform(const cg::AffineTransform& transform) { m_layer->setAffineTransform(transform); }
double View::alpha() const { return m_layer->opacity(); }
void View::setAlpha(double alpha) { m_layer->setOpacity(alpha); }
bool View::isHidden() const { return m_layer->isHidden(); }
void View::setHidden(bool hidden) { m_layer->setHidden(hidden); }
cg::Color View::backgroundColor() const { return m_layer->backgroundColor(); }
void View::setBackgroundColor(const cg::Color& color) { m_layer->setBackgroundColor(color); }
bool View::isOpaque() const { return m_layer->isOpaque(); }
void View::setOpaque(bool opaque) { m_layer->setOpaque(opaque); }
bool View::clipsToBounds() const { return m_layer->masksToBounds(); }
void View::setClipsToBounds(bool clips) { m_layer->setMasksToBounds(clips); }
ContentMode View::contentMode() const { return m_layer->contentMode(); }
void View::setContentMode(ContentMode mode) { m_layer->setContentMode(mode); }
// The same for each view: the scale of the main screen, whatever window the view is in.
double View::contentScaleFactor() const { return Screen::mainScreen().scale(); }

// Searches depth first, starting with this view itself and then its subviews from back to front.
// When several views share a tag, the first one met on that path is returned.
View* View::viewWithTag(int tag) const
{
    if (m_tag == tag)
        return const_cast<View*>(this);
    for (auto& subview : m_subviews) {
        if (View* found = subview->viewWithTag(tag))
            return found;
    }
    return nullptr;
}

std::shared_ptr<View> View::viewWithTagShared(int tag) const
{
    View* found = viewWithTag(tag);
    return found ? found->sharedFromThis() : nullptr;
}

Window* View::window() const { return m_window; }

void View::addSubview(std::shared_ptr<View> view) { insertSubviewAt(std::move(view), m_subviews.size()); }

void View::insertSubviewAtIndex(std::shared_ptr<View> view, std::size_t index) { insertSubviewAt(std::move(view), index); }

void View::insertSubviewAboveSubview(std::shared_ptr<View> view, const View* sibling)
{
    auto it = std::find_if(m_subviews.begin(), m_subviews.end(), [&](auto& v) { return v.get() == sibling; });
    // An unknown sibling puts the view on top; a known one at index 1 gives index 2, the place
    // just above it.
    std::size_t index = it == m_subviews.end() ? m_subviews.size() : static_cast<std::size_t>(it - m_subviews.begin()) + 1;
    insertSubviewAt(std::move(view), index);
}

void View::insertSubviewBelowSubview(std::shared_ptr<View> view, const View* sibling)
{
    auto it = std::find_if(m_subviews.begin(), m_subviews.end(), [&](auto& v) { return v.get() == sibling; });
    // An unknown sibling puts the view at the very back, the opposite end from the function above.
    // Taking the sibling's own index pushes the sibling up by one.
    std::size_t index = it == m_subviews.end() ? 0 : static_cast<std::size_t>(it - m_subviews.begin());
    insertSubviewAt(std::move(view), index);
}

// Keeps the layer order in step with the subview order: the subview's layer goes just below the
// layer of the subview that follows it, or on top of all sublayers when it is the last one
// (standalone sublayers added earlier stay beneath it, later ones above).
void View::syncSublayerPosition(View* view, std::size_t index)
{
    if (index + 1 < m_subviews.size())
        m_layer->insertSublayerBelow(view->m_layer, m_subviews[index + 1]->m_layer.get());
    else
        m_layer->addSublayer(view->m_layer);
}

// The single path by which a view enters a parent. A view already here is only reordered; one from
// elsewhere is announced to the hooks, detached from its old parent, attached here, and then
// announced again. The window hooks run only when the window really changes.
void View::insertSubviewAt(std::shared_ptr<View> view, std::size_t index)
{
    // Refuses null, the view itself and any of its ancestors, since a loop in the tree would make
    // the recursive walks endless.
    if (!view || view.get() == this || isDescendantOfView(view.get()))
        return;
    auto protector = view;
    if (view->m_superview == this) {
        auto it = std::find(m_subviews.begin(), m_subviews.end(), view);
        std::size_t current = static_cast<std::size_t>(it - m_subviews.begin());
        m_subviews.erase(it);
        // The index was meant for the list before the removal, so it shifts down when the view
        // came from below it. With A, B, C, moving A to index 2 becomes 1 and gives B, A, C. No
        // hooks run, because the parent and the window stay the same.
        if (index > current)
            --index;
        index = std::min(index, m_subviews.size());
        m_subviews.insert(m_subviews.begin() + static_cast<std::ptrdiff_t>(index), view);
        syncSublayerPosition(view.get(), index);
        return;
    }

    Window* oldWindow = view->m_window;
    Window* newWindow = m_window;
    view->willMoveToSuperview(this);
    // This pass runs while the view still has its old parent and window, so its subtree can react,
    // and give up first responder, before anything is detached.
    if (oldWindow != newWindow)
        view->moveToWindowRecursive(oldWindow, newWindow, true);
    if (View* oldParent = view->m_superview) {
        oldParent->willRemoveSubview(view.get());
        auto& siblings = oldParent->m_subviews;
        siblings.erase(std::find(siblings.begin(), siblings.end(), view));
        view->m_layer->removeFromSuperlayer();
        oldParent->setNeedsLayout();
    }
    // Clamped only now, after the hooks, which may have changed the number of subviews.
    index = std::min(index, m_subviews.size());
    m_subviews.insert(m_subviews.begin() + static_cast<std::ptrdiff_t>(index), view);
    view->m_superview = this;
    // Needs the view already in m_subviews at this index, because the layer is placed by looking
    // at the subview that follows.
    syncSublayerPosition(view.get(), index);
    // The second pass sets m_window throughout the subtree. It comes after the parent and layer
    // links are in place, so didMoveToWindow sees a view that is fully attached.
    if (oldWindow != newWindow)
        view->moveToWindowRecursive(oldWindow, newWindow, false);
    view->didMoveToSuperview();
    didAddSubview(view.get());
    setNeedsLayout();
}

void View::removeFromSuperview()
{
    View* parent = m_superview;
    if (!parent)
        return;
    // The parent's list may hold the last reference; without this one the erase below could
    // destroy the view in the middle of the function.
    auto protector = sharedFromThis();
    Window* oldWindow = m_window;
    parent->willRemoveSubview(this);
    willMoveToSuperview(nullptr);
    if (oldWindow)
        moveToWindowRecursive(oldWindow, nullptr, true);
    // The hooks may have moved the view already.
    if (m_superview != parent)
        return;
    auto& siblings = parent->m_subviews;
    siblings.erase(std::find(siblings.begin(), siblings.end(), protector));
    m_layer->removeFromSuperlayer();
    m_superview = nullptr;
    if (oldWindow)
        moveToWindowRecursive(oldWindow, nullptr, false);
    didMoveToSuperview();
    parent->setNeedsLayout();
}

// Walks the subtree twice for each change of window. The pass with before set announces the move
// and leaves m_window alone; the other stores the new window and reports it. In both, a view is
// handled before its subviews.
void View::moveToWindowRecursive(Window* oldWindow, Window* newWindow, bool before)
{
    if (before) {
        if (oldWindow && oldWindow->firstResponder() == this) {
            resignFirstResponder();
            // If the view is still first responder after being asked to resign, the old window is
            // told directly that it left.
            if (oldWindow->firstResponder() == this)
                oldWindow->viewLeftWindow(this);
        }
        willMoveToWindow(newWindow);
    } else {
        m_window = newWindow;
        didMoveToWindow();
    }
    // A copy, since the hooks may add or remove subviews during the walk; it also keeps each child
    // alive until its turn.
    auto children = m_subviews;
    for (auto& child : children)
        child->moveToWindowRecursive(oldWindow, newWindow, before);
}

// Moves the view to the end of the subview list and its layer above all sublayers, standalone ones
// included. A view that is not a subview is ignored. No hooks run.
void View::bringSubviewToFront(const View* view)
{
    auto it = std::find_if(m_subviews.begin(), m_subviews.end(), [&](auto& v) { return v.get() == view; });
    if (it == m_subviews.end())
        return;
    // Holds a reference across the erase, which would otherwise drop the list's hold on the view
    // and invalidate the iterator.
    auto keep = *it;
    m_subviews.erase(it);
    m_subviews.push_back(keep);
    m_layer->addSublayer(keep->m_layer);
}

void View::sendSubviewToBack(const View* view)
{
    auto it = std::find_if(m_subviews.begin(), m_subviews.end(), [&](auto& v) { return v.get() == view; });
    if (it == m_subviews.end())
        return;
    auto keep = *it;
    m_subviews.erase(it);
    m_subviews.insert(m_subviews.begin(), keep);
    // Index 0 also puts the layer beneath standalone sublayers, not just beneath those of the
    // other subviews.
    m_layer->insertSublayerAtIndex(keep->m_layer, 0);
}

void View::exchangeSubviewAtIndex(std::size_t index1, std::size_t index2)
{
    if (index1 >= m_subviews.size() || index2 >= m_subviews.size() || index1 == index2)
        return;
    std::swap(m_subviews[index1], m_subviews[index2]);
    // Rebuild the order of the subviews' layers among the sublayers, leaving standalone layers.
    std::vector<std::size_t> slots;
    // Places are gathered before any layer moves. If the subviews' layers stand at 1 and 3 among
    // four sublayers, the first subview in the new order goes to 1 and the second to 3, so the
    // standalone layers at 0 and 2 keep their places.
    const auto& sublayers = m_layer->sublayers();
    for (std::size_t i = 0; i < sublayers.size(); ++i) {
        if (sublayers[i]->delegateView() && sublayers[i]->delegateView()->m_superview == this)
            slots.push_back(i);
    }
    for (std::size_t k = 0; k < slots.size() && k < m_subviews.size(); ++k)
        m_layer->insertSublayerAtIndex(m_subviews[k]->m_layer, slots[k]);
}

// A view counts as its own descendant, which findFirstResponder relies on to find itself. A null
// argument gives false, because the loop ends before comparing it.
bool View::isDescendantOfView(const View* view) const
{
    for (const View* v = this; v; v = v->m_superview) {
        if (v == view)
            return true;
    }
    return false;
}

void View::willMoveToSuperview(View*) { }
void View::didMoveToSuperview() { }
void View::willMoveToWindow(Window*) { }
void View::didMoveToWindow() { }
void View::didAddSubview(View*) { }
void View::willRemoveSubview(View*) { }

// The base version leaves a mark instead of drawing. drawIntoImage reads it to learn that a
// subclass either does not override this method or called up to it.
void View::drawRect(cg::Context&, const cg::Rect&) { m_drawsNothing = true; }

void View::setNeedsDisplay()
{
    // A view once found to draw nothing is skipped by renderBacking and renderTile. Clearing the
    // flag lets drawRect be asked again, as its answer may have changed.
    m_drawsNothing = false;
    m_layer->setNeedsDisplay();
}

void View::setNeedsDisplayInRect(const cg::Rect& rect)
{
    m_drawsNothing = false;
    m_layer->setNeedsDisplayInRect(rect);
}

void View::setDrawsInTiles(bool tiles, TileAxis axis)
{
    // A repeated call with the same values costs no redraw; a change of either makes the cached
    // drawing unusable.
    if (m_drawsInTiles == tiles && m_tileAxis == axis)
        return;
    m_drawsInTiles = tiles;
    m_tileAxis = axis;
    setNeedsDisplay();
}

namespace {

bool isFullyTransparent(const cg::Image& image)
{
    cairo_surface_t* surface = image.surface();
    // Cairo requires a flush before pixels are read directly, so that pending drawing reaches
    // memory.
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    int stride = cairo_image_surface_get_stride(surface);
    int width = cairo_image_surface_get_width(surface);
    int height = cairo_image_surface_get_height(surface);
    for (int y = 0; y < height; ++y) {
        // The stride is in bytes and may exceed the width of the pixels, so each row is located in
        // bytes before it is read as 32-bit values.
        const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
        for (int x = 0; x < width; ++x) {
            // The top 8 bits hold alpha. One pixel with any alpha settles the answer, so the whole
            // image is read only when it is empty.
            if (row[x] >> 24)
                return false;
        }
    }
    return true;
}

} // namespace

// Draws the whole bounds into one image. Null means there is nothing to show: the view is known to
// draw nothing, has no area, or is over the size limit.
std::shared_ptr<cg::Image> View::renderBacking()
{
    cg::Rect b = bounds();
    if (m_drawsNothing || b.width() <= 0 || b.height() <= 0)
        return nullptr;
    // Very large views (a long scroll content) draw nothing of their own as a rule; keep the
    // backing within reason all the same.
    if (b.width() * b.height() > 4096.0 * 4096.0)
        return nullptr;
    return drawIntoImage(b);
}

// Draws one part of the bounds, given in bounds coordinates. It has no size limit of its own; the
// caller keeps the rectangle small.
std::shared_ptr<cg::Image> View::renderTile(const cg::Rect& rect)
{
    if (m_drawsNothing || rect.isEmpty())
        return nullptr;
    return drawIntoImage(rect);
}

// Shared by whole backings and tiles. It sets up a context in which the view's own coordinates
// apply, runs drawRect, and gives null instead of an image when nothing came out.
std::shared_ptr<cg::Image> View::drawIntoImage(const cg::Rect& rect)
{
    double scale = Screen::mainScreen().scale();
    auto imageContext = cg::ImageContext::begin(rect.size, false, scale);
    cg::Context& context = imageContext->context();
    // The rectangle stretched to the image's whole pixels (by less than a pixel): at a scale
    // where it ends inside a pixel, what fills it would otherwise cover the last row and column
    // only in part. The compositor copies the image from the device pixel nearest to the view's
    // corner, so two drawings that meet inside a pixel would leave a row there that both cover
    // in part, where what lies beneath shows through as a line; whole, the next one's first row
    // simply covers the last.
    // The size is read from the context, not its cairo surface: handing that out would count as
    // drawing, and every view that draws nothing would then have its pixels read to find so.
    double sx = context.pixelWidth() / (rect.width() * scale);
    // For example, a height of 10.3 points at scale 2 is 20.6 pixels; in an image of 21 rows the
    // factor is 21 / 20.6, about 1.019.
    double sy = context.pixelHeight() / (rect.height() * scale);
    if (sx != 1 || sy != 1)
        context.scaleCTM(sx, sy);
    // Applied after the stretch, so the offset is in points. The rectangle's corner lands on the
    // image's first pixel, and drawRect can use bounds coordinates for a tile far from the origin.
    context.translateCTM(-rect.x(), -rect.y());
    bool before = m_drawsNothing;
    // The flag is borrowed as a probe: cleared here, set by the base drawRect if it runs, then
    // read and put back. Without the restore, a subclass that calls the base and also draws would
    // be taken for an empty view.
    m_drawsNothing = false;
    drawRect(context, rect);
    bool baseCalled = m_drawsNothing;
    m_drawsNothing = before;
    // The base drawRect ran: unless a subclass drew around it, there is nothing to keep. Most
    // views draw nothing at all, and the context tells so without a look at the pixels.
    if (baseCalled && !context.hasDrawn()) {
        m_drawsNothing = true;
        return nullptr;
    }
    auto image = imageContext->takeImage();
    if (baseCalled && isFullyTransparent(*image)) {
        m_drawsNothing = true;
        return nullptr;
    }
    return image;
}

// Walks up to the root, since one hidden or nearly transparent ancestor hides everything below it.
// Each alpha is tested alone, not multiplied along the way. An application in the background shows
// nothing.
bool View::isShownOnScreen() const
{
    if (!m_window)
        return false;
    for (const View* view = this; view; view = view->m_superview) {
        if (view->isHidden() || view->alpha() < 0.01)
            return false;
    }
    return Application::sharedApplication().applicationState() != ApplicationState::Background;
}

void View::layoutSubviews() { }

// Only marks the view and asks for a frame, so several changes in a row lead to a single
// layoutSubviews.
void View::setNeedsLayout()
{
    m_needsLayout = true;
    Application::sharedApplication().setNeedsFrame();
}

// Starts at this view and goes down; marks on its superviews are left for their own pass.
void View::layoutIfNeeded() { layoutRecursive(); }

void View::layoutRecursive()
{
    auto protector = sharedFromThis();
    if (m_needsLayout) {
        // Cleared before the call, so a setNeedsLayout made inside layoutSubviews survives for the
        // next pass.
        m_needsLayout = false;
        layoutSubviews();
    }
    // Taken after this view's own layout, so subviews it has just added or resized are laid out in
    // the same pass. The walk visits them even when this view was not marked, since a mark may sit
    // deeper down.
    auto children = m_subviews;
    for (auto& child : children)
        child->layoutRecursive();
}

// By default the current size already fits, so sizeToFit changes nothing unless a subclass
// overrides this.
cg::Size View::sizeThatFits(cg::Size) const { return bounds().size; }

void View::sizeToFit()
{
    cg::Size size = sizeThatFits(bounds().size);
    cg::Rect f = frame();
    setFrame({ f.origin, size });
}

// Autoresizing moves the subviews at once, using the old size; layoutSubviews follows later and so
// has the last word on their frames.
void View::boundsSizeDidChange(cg::Size oldSize)
{
    if (m_autoresizesSubviews)
        resizeSubviewsWithOldSize(oldSize);
    setNeedsLayout();
    if (contentMode() == ContentMode::Redraw)
        m_layer->setNeedsDisplay();
}

namespace {

// Shares `delta` among the flexible parts of one axis in proportion to their sizes (evenly
// when they are all zero), as the platform's autoresizing does.
void distribute(double delta, bool flexLead, bool flexSize, bool flexTrail, double& lead, double& size, double trail)
{
    // Only flexible parts count. With lead 20, size 60 and trail 20, a growth of 50 and a fixed
    // lead, the total is 80: the size gains 50 * 60 / 80 = 37.5, and the trail's 12.5 is simply
    // what remains.
    double total = (flexLead ? lead : 0) + (flexSize ? size : 0) + (flexTrail ? trail : 0);
    int count = (flexLead ? 1 : 0) + (flexSize ? 1 : 0) + (flexTrail ? 1 : 0);
    // With nothing flexible, the subview keeps its distance from the left or top edge.
    if (count == 0)
        return;
    auto share = [&](bool flexible, double value) {
        if (!flexible)
            return 0.0;
        return total != 0 ? delta * value / total : delta / count;
    };
    double leadShare = share(flexLead, lead);
    double sizeShare = share(flexSize, size);
    lead += leadShare;
    size += sizeShare;
}

} // namespace

// Handles the two axes independently. The trailing margin is measured against the old size, as the
// frames still match it; measured against the new one, the change would be counted twice.
void View::resizeSubviewsWithOldSize(cg::Size oldSize)
{
    cg::Size newSize = bounds().size;
    double dw = newSize.width - oldSize.width;
    double dh = newSize.height - oldSize.height;
    auto children = m_subviews;
    for (auto& child : children) {
        AutoresizingMask mask = child->m_autoresizingMask;
        if (mask == Autoresizing::None)
            continue;
        cg::Rect f = child->frame();
        double x = f.x(), w = f.width(), y = f.y(), h = f.height();
        distribute(dw, mask & Autoresizing::FlexibleLeftMargin, mask & Autoresizing::FlexibleWidth,
            mask & Autoresizing::FlexibleRightMargin, x, w, oldSize.width - f.maxX());
        distribute(dh, mask & Autoresizing::FlexibleTopMargin, mask & Autoresizing::FlexibleHeight,
            mask & Autoresizing::FlexibleBottomMargin, y, h, oldSize.height - f.maxY());
        if (child->transform().isIdentity()) {
            // A fixed margin can take more than the size has: a width of 20 that alone absorbs a
            // loss of 30 comes to -10 and is held at 0.
            child->setFrame({ x, y, std::max(0.0, w), std::max(0.0, h) });
        } else {
            // A transformed view keeps its transform: move its centre, resize its bounds.
            child->setCenter({ x + w / 2, y + h / 2 });
            cg::Rect b = child->bounds();
            child->setBounds({ b.origin, { b.width() + (w - f.width()), b.height() + (h - f.height()) } });
        }
    }
}

// A null view passes a null layer, which stands for window coordinates here and in the functions
// below.
cg::Point View::convertPointToView(cg::Point point, const View* view) const
{
    return m_layer->convertPointToLayer(point, view ? view->m_layer.get() : nullptr);
}

cg::Point View::convertPointFromView(cg::Point point, const View* view) const
{
    return m_layer->convertPointFromLayer(point, view ? view->m_layer.get() : nullptr);
}

namespace {

cg::Rect boundingBox(const cg::Point (&corners)[4])
{
    double minX = corners[0].x, maxX = corners[0].x, minY = corners[0].y, maxY = corners[0].y;
    for (const auto& p : corners) {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    return { minX, minY, maxX - minX, maxY - minY };
}

} // namespace

// All four corners are converted, because a rotation between the views can make any of them the
// outermost. The result is the upright box around them: a square of 10 turned by 45 degrees gives
// a box about 14.1 wide.
cg::Rect View::convertRectToView(const cg::Rect& rect, const View* view) const
{
    cg::Rect r = rect.standardized();
    cg::Point corners[4] = { convertPointToView(r.origin, view), convertPointToView({ r.maxX(), r.minY() }, view),
        convertPointToView({ r.minX(), r.maxY() }, view), convertPointToView({ r.maxX(), r.maxY() }, view) };
    return boundingBox(corners);
}

cg::Rect View::convertRectFromView(const cg::Rect& rect, const View* view) const
{
    cg::Rect r = rect.standardized();
    cg::Point corners[4] = { convertPointFromView(r.origin, view), convertPointFromView({ r.maxX(), r.minY() }, view),
        convertPointFromView({ r.minX(), r.maxY() }, view), convertPointFromView({ r.maxX(), r.maxY() }, view) };
    return boundingBox(corners);
}

// True while a running animation that does not allow interaction has time left. Checking the end
// time as well means that one which is over, but still listed, no longer blocks touches.
bool View::isAnimatingWithoutInteraction() const
{
    double now = ns::Clock::monotonic();
    for (const auto& animation : m_layer->animations()) {
        if (animation->state == Layer::PropertyAnimation::State::Running && !animation->allowsInteraction && animation->scheduled
            && now < animation->endTime())
            return true;
    }
    return false;
}

// The point is in this view's coordinates. A view that refuses the point hides its whole subtree
// from the search, so a subview reaching outside its parent's bounds is not hit there.
View* View::hitTest(cg::Point point, const Event* event)
{
    if (isHidden() || !m_userInteractionEnabled || alpha() < 0.01 || isAnimatingWithoutInteraction())
        return nullptr;
    if (!pointInside(point, event))
        return nullptr;
    auto children = m_subviews;
    // Later subviews lie on top, so the search runs from the end and the first hit wins.
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        auto inverse = (*it)->m_layer->transformToSuperlayer().inverted();
        // A transform without an inverse, such as a scale of 0, leaves the subview no area to hit.
        if (!inverse)
            continue;
        if (View* hit = (*it)->hitTest(inverse->apply(point), event))
            return hit;
    }
    return this;
}

bool View::pointInside(cg::Point point, const Event*) const { return bounds().contains(point); }

// Gives the window's first responder only when it is this view or lies beneath it; a responder
// that is not a view gives null.
Responder* View::findFirstResponder() const
{
    Window* w = window();
    if (!w)
        return nullptr;
    Responder* responder = w->firstResponder();
    auto* view = dynamic_cast<View*>(responder);
    if (view && view->isDescendantOfView(this))
        return responder;
    return nullptr;
}

bool View::endEditing(bool force)
{
    Responder* responder = findFirstResponder();
    if (!responder)
        return true;
    // Without force, a responder that declines is left in place and the function returns false.
    // With force it is asked regardless, and if it still holds on, the window's first responder is
    // cleared directly.
    if (force || responder->canResignFirstResponder())
        responder->resignFirstResponder();
    if (force && responder->isFirstResponder()) {
        if (Window* w = window())
            w->setFirstResponder(nullptr);
    }
    return findFirstResponder() == nullptr;
}

// A view that takes every input ends the chain. Otherwise the delegate, when set, comes before the
// superview.
Responder* View::nextResponder() const
{
    if (m_takesEveryInput)
        return nullptr;
    if (m_viewDelegate)
        return m_viewDelegate;
    return m_superview;
}

// Animations.

void View::animateWithDuration(double duration, double delay, AnimationOptions options, const AnimationBlock& animations,
    AnimationCompletion completion)
{
    Animator::Parameters parameters;
    parameters.duration = duration;
    parameters.delay = delay;
    parameters.curve = curveFromOptions(options);
    parameters.options = options;
    Animator& animator = Animator::shared();
    // Changes made between openBlock and closeBlock belong to this group, so the caller's block
    // must run between the two.
    animator.openBlock(parameters, std::move(completion));
    if (animations)
        animations();
    if (options & AnimationOption::LayoutSubviews) {
        // Layout that the changes asked for runs inside the block, so it is animated too.
        for (Window* window : Application::sharedApplication().visibleWindowsBackToFront())
            window->layoutIfNeeded();
    }
    animator.closeBlock();
}

void View::animateWithDuration(double duration, const AnimationBlock& animations, AnimationCompletion completion)
{
    animateWithDuration(duration, 0, AnimationOption::None, animations, std::move(completion));
}

namespace {

// Captures how the layer looks now, so it has to run before the changes it is meant to animate.
std::shared_ptr<Layer::ActiveTransition> makeTransition(Layer& layer, Layer::ActiveTransition::Kind kind)
{
    // Brings pending drawing up to date first; otherwise the snapshot could show old contents.
    Compositor::displayTree(layer);
    auto transition = std::make_shared<Layer::ActiveTransition>();
    transition->kind = kind;
    transition->snapshot = Compositor::snapshot(layer, ns::Clock::monotonic());
    transition->snapshotBounds = layer.bounds();
    return transition;
}

std::optional<Layer::ActiveTransition::Kind> transitionKind(AnimationOptions options)
{
    using Kind = Layer::ActiveTransition::Kind;
    // The kind is stored as a number from bit 20 upward: 3 << 20 gives CurlUp. Zero, or a number
    // outside the list, means no transition.
    switch ((options & AnimationOption::TransitionMask) >> 20) {
    case 1:
        return Kind::FlipFromLeft;
    case 2:
        return Kind::FlipFromRight;
    case 3:
        return Kind::CurlUp;
    case 4:
        return Kind::CurlDown;
    case 5:
        return Kind::Fade;
    case 6:
        return Kind::FlipFromTop;
    case 7:
        return Kind::FlipFromBottom;
    default:
        return std::nullopt;
    }
}

} // namespace

void View::transitionWithView(const std::shared_ptr<View>& view, double duration, AnimationOptions options,
    const AnimationBlock& animations, AnimationCompletion completion)
{
    Animator& animator = Animator::shared();
    std::shared_ptr<Layer::ActiveTransition> transition;
    auto kind = transitionKind(options);
    if (view && kind && animator.isEnabled())
        transition = makeTransition(view->layer(), *kind);
    Animator::Parameters parameters;
    parameters.duration = duration;
    parameters.curve = curveFromOptions(options);
    parameters.options = options | AnimationOption::OverrideInheritedDuration | AnimationOption::OverrideInheritedCurve;
    animator.openBlock(parameters, std::move(completion));
    bool suppress = !(options & AnimationOption::AllowAnimatedContent);
    // Unless animated content is allowed, changes in the block take effect without animations of
    // their own, and only the transition shows them. This holds even when the options name no
    // transition.
    if (suppress)
        animator.pushSuppressed();
    if (animations)
        animations();
    if (suppress)
        animator.popSuppressed();
    // Added before the group closes, so it shares the group's timing and completion.
    if (transition)
        animator.addTransition(view->layer(), transition, true);
    animator.closeBlock();
}

void View::transitionFromView(const std::shared_ptr<View>& fromView, const std::shared_ptr<View>& toView, double duration,
    AnimationOptions options, AnimationCompletion completion)
{
    if (!fromView || !toView)
        return;
    View* parent = fromView->superview();
    if (!parent) {
        // Without a parent there is nothing to swap: toView is not inserted, but an empty
        // animation of zero length still carries the completion.
        animateWithDuration(0, nullptr, std::move(completion));
        return;
    }
    auto parentPointer = parent->sharedFromThis();
    // The parent is the view in transition, as it contains both the old and the new state. The
    // block captures by reference, which works because transitionWithView runs it before
    // returning.
    transitionWithView(
        parentPointer, duration, options,
        [&] {
            // Inserted before fromView leaves, since fromView marks the place; once it was gone,
            // toView would go to the top instead.
            parentPointer->insertSubviewAboveSubview(toView, fromView.get());
            fromView->removeFromSuperview();
        },
        std::move(completion));
}

// Opens a group that stays open after the return. The setters below adjust it until
// commitAnimations closes it, so each call here needs a matching commit.
void View::beginAnimations(const std::string& animationID, void* context)
{
    Animator& animator = Animator::shared();
    Animator::Parameters parameters;
    parameters.options = AnimationOption::OverrideInheritedDuration | AnimationOption::OverrideInheritedCurve;
    animator.openBlock(parameters, {});
    Animator::Group* group = animator.currentGroup();
    group->beginCommitStyle = true;
    group->animationID = animationID;
    group->context = context;
}

void View::commitAnimations()
{
    Animator& animator = Animator::shared();
    // Closes only a group opened by beginAnimations; a stray commit inside a block animation, or
    // with no group open, does nothing.
    if (Animator::Group* group = animator.currentGroup(); group && group->beginCommitStyle)
        animator.closeBlock();
}

namespace {

// Gives the innermost group when beginAnimations opened it, else null. The setters below therefore
// have no effect outside such a pair or inside a block animation.
Animator::Group* beginCommitGroup()
{
    Animator::Group* group = Animator::shared().currentGroup();
    return group && group->beginCommitStyle ? group : nullptr;
}

} // namespace

void View::setAnimationDuration(double duration)
{
    if (auto* group = beginCommitGroup())
        group->parameters.duration = duration;
}

void View::setAnimationDelay(double delay)
{
    if (auto* group = beginCommitGroup())
        group->parameters.delay = delay;
}

void View::setAnimationCurve(AnimationCurve curve)
{
    if (auto* group = beginCommitGroup())
        group->parameters.curve = curve;
}

void View::setAnimationBeginsFromCurrentState(bool fromCurrentState)
{
    if (auto* group = beginCommitGroup()) {
        // Changes this one bit and keeps the rest, including the override options set by
        // beginAnimations.
        if (fromCurrentState)
            group->parameters.options |= AnimationOption::BeginFromCurrentState;
        else
            group->parameters.options &= ~AnimationOption::BeginFromCurrentState;
    }
}

void View::setAnimationRepeatCount(double count)
{
    if (auto* group = beginCommitGroup())
        group->parameters.repeatCount = count;
}

void View::setAnimationRepeatAutoreverses(bool autoreverses)
{
    if (auto* group = beginCommitGroup())
        group->parameters.autoreverses = autoreverses;
}

// Takes the snapshot at the time of this call, so it belongs before the changes it should show.
// Changes already made in the group are part of the starting picture.
void View::setAnimationTransition(AnimationTransition transition, const std::shared_ptr<View>& view, bool)
{
    auto* group = beginCommitGroup();
    if (!group || !view || transition == AnimationTransition::None || !Animator::shared().isEnabled())
        return;
    using Kind = Layer::ActiveTransition::Kind;
    Kind kind = Kind::FlipFromLeft;
    switch (transition) {
    case AnimationTransition::FlipFromLeft:
        kind = Kind::FlipFromLeft;
        break;
    case AnimationTransition::FlipFromRight:
        kind = Kind::FlipFromRight;
        break;
    case AnimationTransition::CurlUp:
        kind = Kind::CurlUp;
        break;
    case AnimationTransition::CurlDown:
        kind = Kind::CurlDown;
        break;
    case AnimationTransition::None:
        break;
    }
    // The layer is kept by shared pointer, so it stays alive while the transition waits in the
    // group.
    group->pendingTransitions.emplace_back(view->layerPointer(), makeTransition(view->layer(), kind));
}

void View::setAnimationDelegate(std::shared_ptr<void> delegate)
{
    if (auto* group = beginCommitGroup())
        group->delegate = std::move(delegate);
}

void View::setAnimationWillStartSelector(AnimationWillStart selector)
{
    if (auto* group = beginCommitGroup())
        group->willStart = std::move(selector);
}

void View::setAnimationDidStopSelector(AnimationDidStop selector)
{
    if (auto* group = beginCommitGroup())
        group->didStop = std::move(selector);
}

void View::setAnimationsEnabled(bool enabled) { Animator::shared().setEnabled(enabled); }

bool View::areAnimationsEnabled() { return Animator::shared().isEnabled(); }

void View::performWithoutAnimation(const AnimationBlock& block)
{
    // Restores the earlier setting instead of turning animations on, so nested calls, or a call
    // while they are disabled, leave them off.
    bool was = areAnimationsEnabled();
    setAnimationsEnabled(false);
    if (block)
        block();
    setAnimationsEnabled(was);
}

// Description.

namespace {

std::string formatNumber(double value)
{
    char buffer[32];
    // Six significant digits without trailing zeros: 0.5 prints as 0.5, and a third as 0.333333.
    std::snprintf(buffer, sizeof buffer, "%.6g", value);
    return buffer;
}

} // namespace

std::string View::describe() const
{
    std::string out;
    describeInto(out, 0);
    return out;
}

// Writes one line for this view, indented two spaces for each level, then its subviews from back
// to front. Details at their usual value are left out, which keeps the dumps short and easy to
// compare.
void View::describeInto(std::string& out, int depth) const
{
    out.append(static_cast<std::size_t>(depth) * 2, ' ');
    out += className();
    out += ' ';
    cg::Rect inWindow = m_superview ? convertRectToView(bounds(), nullptr) : frame();
    // Rounding to thousandths hides floating-point noise from conversions, so 10.0000001 becomes
    // 10. Adding 0.0 turns a negative zero into a plain one, which would otherwise print with a
    // minus sign.
    auto rounded = [](double v) { return std::round(v * 1000) / 1000 + 0.0; };
    inWindow = { rounded(inWindow.x()), rounded(inWindow.y()), rounded(inWindow.width()), rounded(inWindow.height()) };
    out += cg::stringFromRect(inWindow);
    if (m_tag != 0)
        out += " tag=" + std::to_string(m_tag);
    if (isHidden())
        out += " hidden";
    if (alpha() != 1)
        out += " alpha=" + formatNumber(alpha());
    std::string extra = describeExtra();
    if (!extra.empty())
        out += " " + extra;
    out += '\n';
    for (const auto& subview : m_subviews)
        subview->describeInto(out, depth + 1);
}

} // namespace ui
