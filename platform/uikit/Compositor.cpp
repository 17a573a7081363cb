#include <uikit/Compositor.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include <cairo.h>

#include <graphics/Context.h>
#include <graphics/Image.h>
#include <graphics/ImageContext.h>
#include <graphics/Path.h>
#include <uikit/Animator.h>
#include <uikit/Layer.h>
#include <uikit/Screen.h>
#include <uikit/View.h>

namespace ui {

namespace {

using Kind = Layer::ActiveTransition::Kind;

void addShape(cg::Context& context, const cg::Rect& rect, double radius)
{
    if (radius > 0)
        context.addRoundedRect(rect, std::min(radius, std::min(rect.width(), rect.height()) / 2));
    else
        context.addRect(rect);
}

// Background, content, sublayers and border of one layer, in its bounds coordinates.
void renderBody(cg::Context& context, const Layer& layer, const LayerGeometry& g, double time)
{
    const cg::Rect& bounds = g.bounds;
    double radius = layer.cornerRadius();
    if (g.backgroundColor.alpha() > 0) {
        context.setFillColor(g.backgroundColor);
        context.beginPath();
        addShape(context, bounds, radius);
        context.fillPath();
    }
    bool masks = layer.masksToBounds();
    context.saveGState();
    if (masks) {
        context.beginPath();
        addShape(context, bounds, radius);
        context.clip();
    }
    {
        // Content is not clipped to the bounds (an image in a centring or filling content mode
        // may stand out, as on the platform); masksToBounds clips it above.
        context.saveGState();
        layer.renderContent(context, bounds);
        context.restoreGState();
    }
    for (const auto& sublayer : layer.sublayers())
        Compositor::renderLayer(context, *sublayer, time);
    context.restoreGState();
    if (layer.borderWidth() > 0 && layer.borderColor().alpha() > 0) {
        double w = layer.borderWidth();
        context.saveGState();
        context.setStrokeColor(layer.borderColor());
        context.setLineWidth(w);
        context.beginPath();
        addShape(context, bounds.insetBy(w / 2, w / 2), std::max(0.0, radius - w / 2));
        context.strokePath();
        context.restoreGState();
    }
}

void paintImage(cg::Context& context, const cg::Image& image, const cg::Rect& rect, double alpha)
{
    if (alpha <= 0)
        return;
    context.drawImage(image, rect, cg::BlendMode::Normal, std::min(1.0, alpha));
}

// The live look of a layer as a cairo pattern (a group).
cairo_pattern_t* renderBodyToPattern(cg::Context& context, const Layer& layer, const LayerGeometry& g, double time)
{
    cairo_t* cr = context.cairo();
    cairo_push_group(cr);
    renderBody(context, layer, g, time);
    return cairo_pop_group(cr);
}

void paintPattern(cg::Context& context, cairo_pattern_t* pattern, double alpha, double dx = 0, double dy = 0)
{
    cairo_t* cr = context.cairo();
    cairo_save(cr);
    cairo_translate(cr, dx, dy);
    // The group's pattern matrix maps user space at the time of the group; shifting the user
    // space shifts what is painted.
    cairo_set_source(cr, pattern);
    cairo_paint_with_alpha(cr, std::clamp(alpha, 0.0, 1.0));
    cairo_restore(cr);
}

void renderWithTransition(cg::Context& context, const Layer& layer, const LayerGeometry& g, double time, const Layer::ActiveTransition& t)
{
    double p = t.progress(time);
    const cg::Rect& b = g.bounds;
    cairo_pattern_t* live = renderBodyToPattern(context, layer, g, time);
    const cg::Image* old = t.snapshot.get();
    cg::Rect oldRect = { b.origin, t.snapshotBounds.size };
    double w = b.width(), h = b.height();
    auto direction = [&]() -> cg::Point {
        switch (t.subtype) {
        case Transition::Subtype::FromRight:
            return { 1, 0 };
        case Transition::Subtype::FromLeft:
            return { -1, 0 };
        case Transition::Subtype::FromTop:
            return { 0, -1 };
        case Transition::Subtype::FromBottom:
            return { 0, 1 };
        }
        return { 1, 0 };
    }();
    context.saveGState();
    switch (t.kind) {
    case Kind::Fade: {
        // old x (1 - p) + new x p, added in a group so that neither shows through the other.
        cairo_t* cr = context.cairo();
        cairo_push_group(cr);
        if (old)
            paintImage(context, *old, oldRect, 1 - p);
        cairo_set_operator(cr, CAIRO_OPERATOR_ADD);
        paintPattern(context, live, p);
        cairo_pop_group_to_source(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
        cairo_paint(cr);
        break;
    }
    case Kind::Push:
    case Kind::MoveIn:
    case Kind::Reveal: {
        context.clipToRect(b);
        double inX = direction.x * w * (1 - p), inY = direction.y * h * (1 - p);
        double outX = -direction.x * w * p, outY = -direction.y * h * p;
        if (t.kind == Kind::Reveal) {
            paintPattern(context, live, 1);
            if (old)
                paintImage(context, *old, oldRect.offsetBy(outX, outY), 1);
        } else {
            if (old)
                paintImage(context, *old, t.kind == Kind::Push ? oldRect.offsetBy(outX, outY) : oldRect, 1);
            paintPattern(context, live, 1, inX, inY);
        }
        break;
    }
    case Kind::FlipFromLeft:
    case Kind::FlipFromRight:
    case Kind::FlipFromTop:
    case Kind::FlipFromBottom: {
        // A turn about the middle seen flat: the old face narrows to an edge, the new one
        // widens from it.
        bool horizontal = t.kind == Kind::FlipFromLeft || t.kind == Kind::FlipFromRight;
        double scale = std::abs(std::cos(p * std::numbers::pi));
        double cx = b.midX(), cy = b.midY();
        context.translateCTM(cx, cy);
        context.scaleCTM(horizontal ? std::max(scale, 0.001) : 1, horizontal ? 1 : std::max(scale, 0.001));
        context.translateCTM(-cx, -cy);
        if (p < 0.5) {
            if (old)
                paintImage(context, *old, oldRect, 1);
        } else {
            paintPattern(context, live, 1);
        }
        break;
    }
    case Kind::CurlUp:
        // The old page lifts away upward, uncovering the new one.
        paintPattern(context, live, 1);
        if (old) {
            context.clipToRect({ b.x(), b.y(), w, h * (1 - p) });
            paintImage(context, *old, oldRect, 1);
        }
        break;
    case Kind::CurlDown:
        // The new page comes down over the old one.
        if (old)
            paintImage(context, *old, oldRect, 1);
        context.clipToRect({ b.x(), b.y(), w, h * p });
        paintPattern(context, live, 1);
        break;
    }
    context.restoreGState();
    cairo_pattern_destroy(live);
}

// How far a layer's shadow reaches beyond what it draws: the blur's spread and the offset.
cg::Rect withShadowReach(const cg::Rect& rect, const Layer& layer)
{
    if (!(layer.shadowOpacity() > 0) || !(layer.shadowColor().alpha() > 0))
        return rect;
    const double reach = 2 * layer.shadowRadius() + 1;
    return rect.insetBy(-(reach + std::abs(layer.shadowOffset().width)), -(reach + std::abs(layer.shadowOffset().height)));
}

// Where a layer and the layers below it can draw, in its bounds coordinates: its bounds and, unless
// it masks to them, its sublayers' extents with their own shadows. A shadow needs blurring only
// there: blurring the whole clip (the screen) made every shadowed label cost a screen of blur.
cg::Rect drawingExtent(const Layer& layer, const LayerGeometry& g, double time)
{
    cg::Rect extent = g.bounds;
    if (layer.masksToBounds())
        return extent;
    for (const auto& sublayer : layer.sublayers()) {
        if (sublayer->isHidden())
            continue;
        const LayerGeometry sg = sublayer->presentationAt(time);
        const cg::Rect inner = withShadowReach(drawingExtent(*sublayer, sg, time), *sublayer);
        extent = extent.unionWith(Layer::transformToSuperlayer(sg).apply(inner));
    }
    return extent;
}

void renderContentsAt(cg::Context& context, const Layer& layer, const LayerGeometry& g, double time)
{
    const auto& transition = layer.activeTransition();
    if (transition && transition->state == Layer::PropertyAnimation::State::Running)
        renderWithTransition(context, layer, g, time, *transition);
    else
        renderBody(context, layer, g, time);
}

} // namespace

void Compositor::renderLayer(cg::Context& context, const Layer& layer, double time)
{
    if (layer.isHidden())
        return;
    LayerGeometry g = layer.presentationAt(time);
    if (g.opacity <= 0)
        return;
    context.saveGState();
    context.concatCTM(Layer::transformToSuperlayer(g));
    bool shadow = layer.shadowOpacity() > 0 && layer.shadowColor().alpha() > 0;
    // The offset is in the layer's own coordinates, so the shadow turns (and scales) with the
    // layer; the context takes it in its base space.
    const cg::Size shadowOffset = context.getCTM().apply(layer.shadowOffset());
    cg::Color shadowColor = layer.shadowColor().colorWithAlphaComponent(layer.shadowColor().alpha() * layer.shadowOpacity());
    if (shadow && layer.shadowPath()) {
        // The shadow of the given shape alone: the shape is drawn with its shadow in a group and
        // then cut out again, so only the shadow outside the shape remains (what the content
        // covers in the usual case).
        cairo_t* cr = context.cairo();
        context.saveGState();
        cairo_push_group(cr);
        context.setShadowWithColor(shadowOffset, layer.shadowRadius(), shadowColor);
        context.setFillColor(cg::Color::blackColor());
        context.fillPath(*layer.shadowPath());
        context.clearShadow();
        context.setBlendMode(cg::BlendMode::DestinationOut);
        context.fillPath(*layer.shadowPath());
        cairo_pop_group_to_source(cr);
        cairo_paint_with_alpha(cr, g.opacity);
        context.restoreGState();
        shadow = false;
    }
    if (shadow) {
        // Without a shadow path the shadow follows the alpha of everything the layer draws.
        cairo_t* cr = context.cairo();
        cairo_push_group(cr);
        renderContentsAt(context, layer, g, time);
        cairo_pattern_t* pattern = cairo_pop_group(cr);
        context.setShadowWithColor(shadowOffset, layer.shadowRadius(), shadowColor);
        context.setAlpha(g.opacity);
        const cg::Rect area = context.clipBoundingBox().intersection(drawingExtent(layer, g, time));
        if (!area.isNull() && !area.isEmpty()) {
            context.drawWithCairo(area, [&](cairo_t* c) {
                cairo_set_source(c, pattern);
                cairo_paint(c);
            });
        }
        cairo_pattern_destroy(pattern);
    } else if (g.opacity < 1) {
        cairo_t* cr = context.cairo();
        cairo_push_group(cr);
        renderContentsAt(context, layer, g, time);
        cairo_pop_group_to_source(cr);
        cairo_paint_with_alpha(cr, g.opacity);
    } else {
        renderContentsAt(context, layer, g, time);
    }
    context.restoreGState();
}

void Compositor::renderLayerContents(cg::Context& context, const Layer& layer, double time)
{
    LayerGeometry g = layer.presentationAt(time);
    renderContentsAt(context, layer, g, time);
}

std::shared_ptr<cg::Image> Compositor::snapshot(const Layer& layer, double time)
{
    LayerGeometry g = layer.presentationAt(time);
    if (g.bounds.width() <= 0 || g.bounds.height() <= 0)
        return nullptr;
    auto imageContext = cg::ImageContext::begin(g.bounds.size, false, Screen::mainScreen().scale());
    cg::Context& context = imageContext->context();
    context.translateCTM(-g.bounds.x(), -g.bounds.y());
    renderBody(context, layer, g, time);
    auto image = imageContext->image();
    imageContext->end();
    return image;
}

void Compositor::displayTree(Layer& layer)
{
    // Nothing of a hidden or transparent tree shows: its drawings wait until it does (a
    // transparent layer that is fading counts as shown, its animation still draws it).
    if (layer.isHidden() || (layer.opacity() <= 0 && !layer.hasAnimations()))
        return;
    layer.displayIfNeeded();
    auto sublayers = layer.sublayers();
    for (auto& sublayer : sublayers)
        displayTree(*sublayer);
}

} // namespace ui
