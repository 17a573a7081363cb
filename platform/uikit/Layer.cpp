/*
 * Keeps a tree of layers, each with a geometry model, a look and drawn content. Geometry setters
 * tell the shared Animator before the model changes, and presentationAt lays the running
 * animations over a copy of that model for a given time. Drawing has two steps: displayIfNeeded
 * brings the backing or tiles up to date, then renderContent paints what is there. Parents hold
 * sublayers by shared pointer and sublayers point back with a raw one, so insertion, removal and
 * destruction must keep both sides in step.
 */
#include <uikit/Layer.h>

#include <algorithm>
#include <cmath>

#include <foundation/Clock.h>
#include <graphics/Context.h>
#include <graphics/Image.h>
#include <uikit/Animator.h>
#include <uikit/Application.h>
#include <uikit/Compositor.h>
#include <uikit/Screen.h>
#include <uikit/TiledBacking.h>
#include <uikit/View.h>

namespace ui {

std::shared_ptr<Layer> Layer::create() { return std::make_shared<Layer>(); }

Layer::Layer() = default;

Layer::~Layer()
{
    // The engine completes the blocks of these animations unfinished at its next frame; no
    // call goes out from here.
    for (auto& animation : m_animations)
        animation->state = PropertyAnimation::State::Removed;
    if (m_transition)
        m_transition->state = PropertyAnimation::State::Removed;
    // A sublayer can outlive this layer through another shared pointer, so its raw back pointer
    // must not be left dangling.
    for (auto& sublayer : m_sublayers)
        sublayer->m_superlayer = nullptr;
}

namespace {

void markFrameNeeded() { Application::sharedApplication().setNeedsFrame(); }

} // namespace

// Replaces the whole geometry at once. Unlike the setters below, it neither tells the Animator nor
// calls the view's boundsSizeDidChange.
void Layer::setModelDirect(const LayerGeometry& geometry)
{
    bool sizeChanged = geometry.bounds.size != m_model.bounds.size;
    m_model = geometry;
    geometryChanged(sizeChanged);
}

void Layer::geometryChanged(bool sizeChanged)
{
    markFrameNeeded();
    // Only a layer without a view is marked here; for one with a view the setters call
    // boundsSizeDidChange instead.
    if (sizeChanged && m_view == nullptr && m_contentMode == ContentMode::Redraw)
        m_needsDisplay = true;
}

void Layer::lookChanged() { markFrameNeeded(); }

// Every animatable setter goes through here: the engine sees old and new model values (and
// records an animation inside an open block), then the model changes and the view learns of a
// new bounds size.
#define ULVENKA_SET_GEOMETRY(property, member, value)                         \
    do {                                                                      \
        Animator& animator = Animator::shared();                              \
        if (m_model.member == (value) && !animator.willAnimateChanges())      \
            return;                                                           \
        LayerGeometry old = m_model;                                          \
        LayerGeometry changed = m_model;                                      \
        changed.member = (value);                                             \
        animator.propertyWillChange(*this, Animator::property, old, changed); \
        m_model = changed;                                                    \
        bool sizeChanged = old.bounds.size != changed.bounds.size;            \
        geometryChanged(sizeChanged);                                         \
        if (sizeChanged && m_view)                                            \
            m_view->boundsSizeDidChange(old.bounds.size);                     \
    } while (0)

// An equal value is dropped only when willAnimateChanges() is false; otherwise it still reaches
// propertyWillChange. The view hears of a new size last, when the model already holds it.
void Layer::setBounds(const cg::Rect& bounds) { ULVENKA_SET_GEOMETRY(kBounds, bounds, bounds); }

void Layer::setPosition(cg::Point position) { ULVENKA_SET_GEOMETRY(kPosition, position, position); }

void Layer::setAffineTransform(const cg::AffineTransform& transform) { ULVENKA_SET_GEOMETRY(kTransform, transform, transform); }

void Layer::setOpacity(double opacity)
{
    // Clamped before the comparison, so setting 1.5 on a layer at 1 counts as no change.
    opacity = std::clamp(opacity, 0.0, 1.0);
    ULVENKA_SET_GEOMETRY(kOpacity, opacity, opacity);
}

void Layer::setBackgroundColor(const cg::Color& color) { ULVENKA_SET_GEOMETRY(kBackgroundColor, backgroundColor, color); }

#undef ULVENKA_SET_GEOMETRY

cg::Rect Layer::frame() const
{
    const auto& b = m_model.bounds;
    // The position is the centre of the layer: position (50, 40) with bounds of 20 by 10 gives the
    // origin (40, 35).
    if (m_model.transform.isIdentity())
        return { m_model.position.x - b.width() / 2, m_model.position.y - b.height() / 2, b.width(), b.height() };
    return transformToSuperlayer().apply(b);
}

void Layer::setFrame(const cg::Rect& frame)
{
    cg::Rect f = frame.standardized();
    // Position goes first, so that boundsSizeDidChange, sent from setBounds, finds both values
    // new. The bounds origin is kept, and with it any scrolled offset.
    setPosition({ f.x() + f.width() / 2, f.y() + f.height() / 2 });
    setBounds({ m_model.bounds.origin, f.size });
}

void Layer::setHidden(bool hidden)
{
    if (m_hidden == hidden)
        return;
    m_hidden = hidden;
    lookChanged();
}

LayerGeometry Layer::presentation() const { return presentationAt(ns::Clock::monotonic()); }

// Works on a copy, so the model stays as it is. Animations are applied in list order, each on what
// the earlier ones left; with none running the answer is the model itself.
LayerGeometry Layer::presentationAt(double time) const
{
    LayerGeometry geometry = m_model;
    for (const auto& animation : m_animations) {
        if (animation->state == PropertyAnimation::State::Running)
            animation->apply(geometry, time);
    }
    return geometry;
}

// Returns from the setter on an equal value, so nothing placed after it in a setter is sure to
// run. The value is evaluated twice and must have no side effects. These properties bypass the
// Animator and change at once.
#define ULVENKA_SET_LOOK(member, value) \
    do {                                \
        if (member == (value))          \
            return;                     \
        member = (value);               \
        lookChanged();                  \
    } while (0)

void Layer::setCornerRadius(double radius) { ULVENKA_SET_LOOK(m_cornerRadius, std::max(0.0, radius)); }
void Layer::setMasksToBounds(bool masks) { ULVENKA_SET_LOOK(m_masksToBounds, masks); }
void Layer::setBorderWidth(double width) { ULVENKA_SET_LOOK(m_borderWidth, std::max(0.0, width)); }
void Layer::setBorderColor(const cg::Color& color) { ULVENKA_SET_LOOK(m_borderColor, color); }
void Layer::setShadowColor(const cg::Color& color) { ULVENKA_SET_LOOK(m_shadowColor, color); }
void Layer::setShadowOpacity(double opacity) { ULVENKA_SET_LOOK(m_shadowOpacity, std::clamp(opacity, 0.0, 1.0)); }
void Layer::setShadowOffset(cg::Size offset) { ULVENKA_SET_LOOK(m_shadowOffset, offset); }
void Layer::setShadowRadius(double radius) { ULVENKA_SET_LOOK(m_shadowRadius, std::max(0.0, radius)); }
void Layer::setShadowPath(std::shared_ptr<const cg::Path> path) { ULVENKA_SET_LOOK(m_shadowPath, path); }
void Layer::setOpaque(bool opaque) { ULVENKA_SET_LOOK(m_opaque, opaque); }
void Layer::setContents(std::shared_ptr<const cg::Image> image) { ULVENKA_SET_LOOK(m_contents, image); }
void Layer::setContentMode(ContentMode mode) { ULVENKA_SET_LOOK(m_contentMode, mode); }

#undef ULVENKA_SET_LOOK

void Layer::addSublayer(std::shared_ptr<Layer> layer) { insertSublayerAtIndex(std::move(layer), m_sublayers.size()); }

void Layer::insertSublayerAtIndex(std::shared_ptr<Layer> layer, std::size_t index)
{
    if (!layer || layer.get() == this)
        return;
    auto keep = layer;
    // A layer whose m_superlayer is this one must be in m_sublayers; the erase below relies on
    // that and does not check the result of the search.
    if (layer->m_superlayer == this) {
        auto it = std::find(m_sublayers.begin(), m_sublayers.end(), layer);
        std::size_t current = static_cast<std::size_t>(it - m_sublayers.begin());
        m_sublayers.erase(it);
        // The index was counted with the layer still in the list. Moving A to 2 in [A, B, C]
        // erases A first, so 2 becomes 1 and the list ends as B, A, C.
        if (index > current)
            --index;
    } else if (layer->m_superlayer) {
        // Leaves the old parent first, so a layer is never in two lists.
        layer->removeFromSuperlayer();
    }
    // An index past the end appends.
    index = std::min(index, m_sublayers.size());
    m_sublayers.insert(m_sublayers.begin() + static_cast<std::ptrdiff_t>(index), layer);
    layer->m_superlayer = this;
    lookChanged();
}

void Layer::insertSublayerBelow(std::shared_ptr<Layer> layer, const Layer* sibling)
{
    auto it = std::find_if(m_sublayers.begin(), m_sublayers.end(), [&](auto& l) { return l.get() == sibling; });
    // A sibling that is null or not in this layer puts the new one at the start of the list. A
    // layer given as its own sibling stays where it is.
    std::size_t index = it == m_sublayers.end() ? 0 : static_cast<std::size_t>(it - m_sublayers.begin());
    insertSublayerAtIndex(std::move(layer), index);
}

void Layer::insertSublayerAbove(std::shared_ptr<Layer> layer, const Layer* sibling)
{
    auto it = std::find_if(m_sublayers.begin(), m_sublayers.end(), [&](auto& l) { return l.get() == sibling; });
    // Here a sibling that is not found means the end of the list. Otherwise the place is one past
    // it: above the sibling at 1 asks for index 2.
    std::size_t index = it == m_sublayers.end() ? m_sublayers.size() : static_cast<std::size_t>(it - m_sublayers.begin()) + 1;
    insertSublayerAtIndex(std::move(layer), index);
}

void Layer::removeFromSuperlayer()
{
    Layer* parent = m_superlayer;
    if (!parent)
        return;
    // The parent's list may hold the last reference; without this one the erase could destroy the
    // layer before m_superlayer is cleared.
    auto keep = shared_from_this();
    auto it = std::find_if(parent->m_sublayers.begin(), parent->m_sublayers.end(), [&](auto& l) { return l.get() == this; });
    if (it != parent->m_sublayers.end())
        parent->m_sublayers.erase(it);
    m_superlayer = nullptr;
    parent->lookChanged();
}

// Moves the centre of the bounds to the origin, applies the transform around it, then moves it to
// the position. With bounds (0, 0, 20, 10), position (50, 40) and no transform, the corner (0, 0)
// goes to (-10, -5) and then to (40, 35).
cg::AffineTransform Layer::transformToSuperlayer(const LayerGeometry& g)
{
    double cx = g.bounds.x() + g.bounds.width() / 2;
    double cy = g.bounds.y() + g.bounds.height() / 2;
    return cg::AffineTransform::makeTranslation(-cx, -cy)
        .concat(g.transform)
        .concat(cg::AffineTransform::makeTranslation(g.position.x, g.position.y));
}

cg::AffineTransform Layer::transformToSuperlayer() const { return transformToSuperlayer(m_model); }

namespace {

// The transform from a layer's coordinates to those of the root of its tree.
cg::AffineTransform transformToRoot(const Layer* layer)
{
    cg::AffineTransform t;
    // Stops at the layer without a superlayer, so the root's own position and transform are left
    // out.
    for (const Layer* l = layer; l && l->superlayer(); l = l->superlayer())
        t = t.concat(l->transformToSuperlayer());
    return t;
}

} // namespace

cg::Point Layer::convertPointToLayer(cg::Point point, const Layer* layer) const
{
    cg::Point inRoot = transformToRoot(this).apply(point);
    if (!layer)
        return inRoot;
    // Both layers need a common root for the answer to mean anything. When the target's transform
    // has no inverse, as with a scale of 0, the point comes back in root coordinates.
    auto inverse = transformToRoot(layer).inverted();
    return inverse ? inverse->apply(inRoot) : inRoot;
}

cg::Point Layer::convertPointFromLayer(cg::Point point, const Layer* layer) const
{
    // A null layer means the point is already in root coordinates.
    cg::Point inRoot = layer ? transformToRoot(layer).apply(point) : point;
    auto inverse = transformToRoot(this).inverted();
    return inverse ? inverse->apply(inRoot) : inRoot;
}

void Layer::setNeedsDisplay()
{
    m_needsDisplay = true;
    if (m_tiledBacking)
        m_tiledBacking->invalidate();
    // A view nobody can see draws when it shows again (showing it asks for the frame), so its
    // redraw alone is no reason for one.
    if (m_view && !m_view->isShownOnScreen())
        return;
    markFrameNeeded();
}

void Layer::setNeedsDisplayInRect(const cg::Rect& rect)
{
    // Only tiles can be redrawn in part; a single backing is redrawn whole. With tiles
    // m_needsDisplay is left alone, since the invalidated rectangle is noted in the tiled backing.
    if (!m_tiledBacking) {
        setNeedsDisplay();
        return;
    }
    m_tiledBacking->invalidateRect(rect);
    if (m_view && !m_view->isShownOnScreen())
        return;
    markFrameNeeded();
}

void Layer::displayIfNeeded()
{
    // A drawing made before the screen's scale changed is made again, at the new scale, rather
    // than shown stretched.
    if (m_backing && m_backingScale != Screen::mainScreen().scale())
        m_needsDisplay = true;
    if (!m_needsDisplay)
        return;
    // Cleared before drawing, so a setNeedsDisplay made while the view draws is kept for the next
    // pass.
    m_needsDisplay = false;
    if (m_view && m_view->drawsInTiles()) {
        // Tiles are drawn as the compositor meets them (renderContent).
        m_backing.reset();
        // Existing tiles are kept; setNeedsDisplay has already invalidated them.
        if (!m_tiledBacking)
            m_tiledBacking = std::make_unique<TiledBacking>();
        return;
    }
    // A layer has one kind of backing at a time. Tiles left here would win over the new backing in
    // renderContent.
    m_tiledBacking.reset();
    if (m_view) {
        // renderBacking runs the view's code, which could let go of this layer; the reference
        // keeps it alive for the writes that follow.
        auto keep = shared_from_this();
        m_backing = m_view->renderBacking();
        // Size and scale are noted with the drawing: renderContent compares the size to choose
        // between placing and stretching, and the next call here compares the scale.
        m_backingSize = m_model.bounds.size;
        m_backingScale = Screen::mainScreen().scale();
    }
}

namespace {

// Answers where content of the given size lies in the bounds. The result can reach outside them
// (aspect fill, or unscaled content larger than the bounds), and nothing is clipped here.
cg::Rect contentRect(ContentMode mode, cg::Size content, const cg::Rect& bounds)
{
    double w = content.width, h = content.height;
    double bx = bounds.x(), by = bounds.y(), bw = bounds.width(), bh = bounds.height();
    switch (mode) {
    case ContentMode::ScaleToFill:
    case ContentMode::Redraw:
        return bounds;
    case ContentMode::ScaleAspectFit:
    case ContentMode::ScaleAspectFill: {
        // An empty size would divide by zero below.
        if (w <= 0 || h <= 0)
            return bounds;
        double sx = bw / w, sy = bh / h;
        // Content of 200 by 100 in bounds of 100 by 100 gives sx 0.5 and sy 1. Fit takes 0.5: 100
        // by 50, 25 points down. Fill takes 1: 200 by 100, starting 50 points left of the bounds.
        double s = mode == ContentMode::ScaleAspectFit ? std::min(sx, sy) : std::max(sx, sy);
        return { bx + (bw - w * s) / 2, by + (bh - h * s) / 2, w * s, h * s };
    }
    case ContentMode::Center:
        return { bx + (bw - w) / 2, by + (bh - h) / 2, w, h };
    case ContentMode::Top:
        return { bx + (bw - w) / 2, by, w, h };
    case ContentMode::Bottom:
        return { bx + (bw - w) / 2, by + bh - h, w, h };
    case ContentMode::Left:
        return { bx, by + (bh - h) / 2, w, h };
    case ContentMode::Right:
        return { bx + bw - w, by + (bh - h) / 2, w, h };
    case ContentMode::TopLeft:
        return { bx, by, w, h };
    case ContentMode::TopRight:
        return { bx + bw - w, by, w, h };
    case ContentMode::BottomLeft:
        return { bx, by + bh - h, w, h };
    case ContentMode::BottomRight:
        return { bx + bw - w, by + bh - h, w, h };
    }
    return bounds;
}

} // namespace

// Paints the contents image first and the view's own drawing over it. The bounds are the caller's
// and can differ from the model's while a size change is animated.
void Layer::renderContent(cg::Context& context, const cg::Rect& bounds) const
{
    if (m_contents) {
        cg::Rect shown = contentRect(m_contentMode, m_contents->size(), bounds);
        if (shown.size == m_contents->size())
            context.drawImageOnPixelGrid(*m_contents, shown.origin);
        else
            context.drawImage(*m_contents, shown);
    }
    if (m_tiledBacking && m_view) {
        // Laid on the model bounds, which the view's drawRect reads; a running change of size
        // shows the new drawing at once.
        m_tiledBacking->render(context, { bounds.origin, m_model.bounds.size }, *m_view);
        return;
    }
    if (m_backing) {
        cg::Size drawnSize = m_backingSize;
        // A drawing of the same size is placed unscaled on the pixel grid. Otherwise the content
        // mode places it, and Redraw stretches it over the bounds until a new drawing is made.
        if (drawnSize == bounds.size)
            context.drawImageOnPixelGrid(*m_backing, bounds.origin);
        else
            context.drawImage(*m_backing, contentRect(m_contentMode, drawnSize, bounds));
    }
}

void Layer::renderInContext(cg::Context& context)
{
    // Must come first: renderContent is const and paints only backings that already exist.
    Compositor::displayTree(*this);
    Compositor::renderLayerContents(context, *this, ns::Clock::monotonic());
}

void Layer::addTransition(const Transition& transition)
{
    // Brings pending drawing up to date, so that the snapshot shows it. The snapshot is the old
    // look, so the call belongs before the change that the transition is to show.
    Compositor::displayTree(*this);
    auto active = std::make_shared<ActiveTransition>();
    // One clock reading serves both the snapshot and the start, so the transition begins at the
    // moment its picture shows.
    double now = ns::Clock::monotonic();
    active->snapshot = Compositor::snapshot(*this, now);
    active->snapshotBounds = m_model.bounds;
    switch (transition.type) {
    case Transition::Type::Fade:
        active->kind = ActiveTransition::Kind::Fade;
        break;
    case Transition::Type::MoveIn:
        active->kind = ActiveTransition::Kind::MoveIn;
        break;
    case Transition::Type::Push:
        active->kind = ActiveTransition::Kind::Push;
        break;
    case Transition::Type::Reveal:
        active->kind = ActiveTransition::Kind::Reveal;
        break;
    }
    active->subtype = transition.subtype;
    active->duration = transition.duration;
    active->curve = transition.curve;
    active->start = now;
    active->scheduled = true;
    Animator::shared().addTransition(*this, std::move(active), false);
}

void Layer::removeAllAnimations() { Animator::shared().removeAnimations(*this); }

bool Layer::hasAnimations() const
{
    // An animation in the list counts whatever its state, a transition only while it runs.
    return !m_animations.empty() || (m_transition && m_transition->state == PropertyAnimation::State::Running);
}

void Layer::setActiveTransition(std::shared_ptr<ActiveTransition> transition)
{
    // A running transition that gives way to another, or to null, is marked as removed; setting
    // the same one again leaves its state alone.
    if (m_transition && m_transition != transition && m_transition->state == PropertyAnimation::State::Running)
        m_transition->state = PropertyAnimation::State::Removed;
    m_transition = std::move(transition);
    markFrameNeeded();
}

} // namespace ui
