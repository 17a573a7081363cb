/*
 * Draws paths, gradients, images and PDF pages through cairo onto an image surface, adding
 * shadows, image masks and an alpha for a whole drawing. State lives in two places, cairo's own
 * (transform, clip, line settings) and GraphicsState, and saveGState() and restoreGState() move
 * both together. A drawing call works out a box of device pixels and hands composite() a callback
 * that paints; composite() runs it on the target directly or in a group. clearRect() and the raw
 * cairo access go round composite(). cairo's current path is also the context's path, so code that
 * needs one of its own sets the caller's aside with PathKeeper.
 */
#include <graphics/Context.h>

#include <algorithm>
#include <cairo.h>
#include <cmath>
#include <cstdlib>
#include <numbers>

#include <graphics/Image.h>
#include <graphics/PDFDocument.h>
#include <graphics/PopplerLibrary.h>
#include <graphics/ShadowBlur.h>

namespace cg {

namespace {

// Offset and blur are in points of the base space: they are multiplied by the context's scale, not
// by the current transform.
struct Shadow {
    Size offset;
    double blur { 0 };
    Color color;
};

// A rectangle of whole device pixels.
struct PixelBox {
    // x1 and y1 are exclusive, so the width is x1 - x0 and a box with equal edges is empty.
    int x0 { 0 }, y0 { 0 }, x1 { 0 }, y1 { 0 };
    [[nodiscard]] bool empty() const { return x1 <= x0 || y1 <= y0; }
};

using SurfaceRef = std::shared_ptr<cairo_surface_t>;

// Takes over the caller's reference; the last copy of the shared pointer releases it.
SurfaceRef adoptSurface(cairo_surface_t* surface) { return SurfaceRef(surface, cairo_surface_destroy); }

cairo_operator_t cairoOperator(BlendMode mode)
{
    switch (mode) {
    case BlendMode::Normal:
        return CAIRO_OPERATOR_OVER;
    case BlendMode::Multiply:
        return CAIRO_OPERATOR_MULTIPLY;
    case BlendMode::Screen:
        return CAIRO_OPERATOR_SCREEN;
    case BlendMode::Overlay:
        return CAIRO_OPERATOR_OVERLAY;
    case BlendMode::Darken:
        return CAIRO_OPERATOR_DARKEN;
    case BlendMode::Lighten:
        return CAIRO_OPERATOR_LIGHTEN;
    case BlendMode::ColorDodge:
        return CAIRO_OPERATOR_COLOR_DODGE;
    case BlendMode::ColorBurn:
        return CAIRO_OPERATOR_COLOR_BURN;
    case BlendMode::SoftLight:
        return CAIRO_OPERATOR_SOFT_LIGHT;
    case BlendMode::HardLight:
        return CAIRO_OPERATOR_HARD_LIGHT;
    case BlendMode::Difference:
        return CAIRO_OPERATOR_DIFFERENCE;
    case BlendMode::Exclusion:
        return CAIRO_OPERATOR_EXCLUSION;
    case BlendMode::Hue:
        return CAIRO_OPERATOR_HSL_HUE;
    case BlendMode::Saturation:
        return CAIRO_OPERATOR_HSL_SATURATION;
    case BlendMode::Color:
        return CAIRO_OPERATOR_HSL_COLOR;
    case BlendMode::Luminosity:
        return CAIRO_OPERATOR_HSL_LUMINOSITY;
    case BlendMode::Clear:
        return CAIRO_OPERATOR_CLEAR;
    case BlendMode::Copy:
        return CAIRO_OPERATOR_SOURCE;
    case BlendMode::SourceIn:
        return CAIRO_OPERATOR_IN;
    case BlendMode::SourceOut:
        return CAIRO_OPERATOR_OUT;
    case BlendMode::SourceAtop:
        return CAIRO_OPERATOR_ATOP;
    case BlendMode::DestinationOver:
        return CAIRO_OPERATOR_DEST_OVER;
    case BlendMode::DestinationIn:
        return CAIRO_OPERATOR_DEST_IN;
    case BlendMode::DestinationOut:
        return CAIRO_OPERATOR_DEST_OUT;
    case BlendMode::DestinationAtop:
        return CAIRO_OPERATOR_DEST_ATOP;
    case BlendMode::XOR:
        return CAIRO_OPERATOR_XOR;
    case BlendMode::PlusLighter:
        return CAIRO_OPERATOR_ADD;
    }
    // Reached only for a value outside the enumeration; it then draws as Normal.
    return CAIRO_OPERATOR_OVER;
}

// Cairo applies these operators outside the drawn shape too (clearing what lies there); the
// platform leaves everything outside what is drawn alone. They are kept to the drawing's box.
bool isUnbounded(BlendMode mode)
{
    return mode == BlendMode::SourceIn || mode == BlendMode::SourceOut || mode == BlendMode::DestinationIn
        || mode == BlendMode::DestinationAtop;
}

void appendElements(cairo_t* cr, const std::vector<PathElement>& elements)
{
    for (auto& e : elements) {
        switch (e.type) {
        case PathElement::Type::MoveTo:
            cairo_move_to(cr, e.points[0].x, e.points[0].y);
            break;
        case PathElement::Type::LineTo:
            cairo_line_to(cr, e.points[0].x, e.points[0].y);
            break;
        case PathElement::Type::CurveTo:
            cairo_curve_to(cr, e.points[0].x, e.points[0].y, e.points[1].x, e.points[1].y, e.points[2].x, e.points[2].y);
            break;
        case PathElement::Type::Close:
            cairo_close_path(cr);
            break;
        }
    }
}

// Keeps the current path aside while the caller uses the path for something else.
class PathKeeper {
public:
    // The path is copied in user space and put back in user space, so the transform must be the
    // same at both ends of this object's life, or the path comes back moved.
    explicit PathKeeper(cairo_t* cr)
        : m_cr(cr)
        , m_path(cairo_copy_path(cr))
    {
        cairo_new_path(cr);
    }
    ~PathKeeper()
    {
        cairo_new_path(m_cr);
        // Appending a path whose copy failed would put the context into a lasting error state.
        if (m_path->status == CAIRO_STATUS_SUCCESS)
            cairo_append_path(m_cr, m_path);
        cairo_path_destroy(m_path);
    }
    PathKeeper(const PathKeeper&) = delete;
    PathKeeper& operator=(const PathKeeper&) = delete;

private:
    cairo_t* m_cr;
    cairo_path_t* m_path;
};

// One stack per thread, so a context made current on one thread is not current on another. The
// entries share ownership.
thread_local std::vector<std::shared_ptr<Context>> t_currentStack;

} // namespace

// The part of the graphics state that cairo has no place for. Transform, clip, line settings and
// dash stay in cairo's own state.
struct GraphicsState {
    Color fill { Color::blackColor() };
    Color stroke { Color::blackColor() };
    double alpha { 1 };
    BlendMode blend { BlendMode::Normal };
    std::optional<Shadow> shadow;
    SurfaceRef clipMask; // A8, the size of the target, or none
};

// An open transparency layer: cairo draws into a group pushed at its begin.
struct TransparencyLayer {
    // The depth of the saved states once the layer's own state was saved: restores inside the
    // layer stop there.
    std::size_t savedDepth { 0 };
    // Where the layer is put down: the clip's box at begin.
    PixelBox box;
    // Whether anything had been drawn before the layer began (see Context::hasDrawn()).
    bool drewBefore { false };
};

// saved runs parallel to cairo's save stack: one entry here for each cairo_save made by
// saveGState(). A cairo_save made elsewhere must be undone within the same call, or the two get
// out of step.
struct Context::Impl {
    cairo_t* cr { nullptr };
    cairo_surface_t* surface { nullptr };
    double scale { 1 };
    int pixelWidth { 0 };
    int pixelHeight { 0 };
    GraphicsState state;
    std::vector<GraphicsState> saved;
    std::vector<TransparencyLayer> layers;
    // Set where drawing may reach the surface; see Context::hasDrawn().
    mutable bool drew { false };

    ~Impl()
    {
        // The context and the surface are separate references, both taken in createForSurface().
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }

    void setSource(const Color& color) const;
    PixelBox deviceBox(double x1, double y1, double x2, double y2) const;
    Size deviceExtent(const Rect& rect) const;
    bool isBelowDevicePixel(const Rect& rect) const;
    void composite(PixelBox box, BlendMode mode, double alpha, const std::function<void()>& draw);
    void paintShadow(cairo_surface_t* group, double alpha);
    void clipToBox(PixelBox box) const;
    cairo_pattern_t* devicePattern(cairo_surface_t* pixels, double deviceX, double deviceY) const;
};

// The lengths of the rectangle's sides on the device, in pixels: through the whole current
// transform, so a turned rectangle keeps its lengths and a squeezed one loses them.
Size Context::Impl::deviceExtent(const Rect& rect) const
{
    // The sides are mapped as distances, which leaves out the translation. A 10 x 5 rectangle at
    // scale 2 gives 20 x 10, and still does after a quarter turn.
    double wx = rect.width(), wy = 0, hx = 0, hy = rect.height();
    cairo_user_to_device_distance(cr, &wx, &wy);
    cairo_user_to_device_distance(cr, &hx, &hy);
    return { std::hypot(wx, wy), std::hypot(hx, hy) };
}

// A picture reduced below one device pixel shows as nothing anyway, and reducing it that far
// breaks cairo: the reduction no longer fits pixman's fixed-point matrix (a 110-pixel label
// into 0.001 point is a factor of 55,000), the draw fails with "out of memory" and the context
// stays in that error, so everything drawn after it is lost.
bool Context::Impl::isBelowDevicePixel(const Rect& rect) const
{
    Size extent = deviceExtent(rect);
    // Written as a negation so that a NaN length counts as too small. One short side is enough:
    // 100 x 0.5 pixels is below the limit.
    return !(extent.width >= 1 && extent.height >= 1);
}

// Intersects the clip with a box of device pixels, keeping the current path.
void Context::Impl::clipToBox(PixelBox box) const
{
    PathKeeper keep(cr);
    cairo_save(cr);
    // The path is not part of what cairo saves, so the rectangle built under the identity matrix
    // outlives the restore. The clip has to come after the restore, which would otherwise undo it.
    cairo_identity_matrix(cr);
    cairo_rectangle(cr, box.x0, box.y0, box.x1 - box.x0, box.y1 - box.y0);
    cairo_restore(cr);
    cairo_clip(cr);
}

// A pattern of a pixel surface whose pixel (0, 0) lies at device (deviceX, deviceY), for use
// in the current user space.
cairo_pattern_t* Context::Impl::devicePattern(cairo_surface_t* pixels, double deviceX, double deviceY) const
{
    cairo_matrix_t ctm;
    cairo_get_matrix(cr, &ctm);
    cairo_matrix_t shift;
    cairo_matrix_init_translate(&shift, -deviceX, -deviceY);
    cairo_matrix_t m;
    // cairo's pattern matrix runs from user space to pattern space. The product applies ctm first
    // (user to device), then shift (device to surface pixel). The caller destroys the pattern.
    cairo_matrix_multiply(&m, &ctm, &shift);
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(pixels);
    cairo_pattern_set_matrix(pattern, &m);
    return pattern;
}

void Context::Impl::setSource(const Color& color) const
{
    // A pattern colour that has no image paints nothing: its alpha is taken as 0.
    if (!color.isPattern() || !color.patternImage()) {
        cairo_set_source_rgba(cr, color.red(), color.green(), color.blue(), color.isPattern() ? 0 : color.alpha());
        return;
    }
    const Image& image = *color.patternImage();
    // A reference of its own lets both branches end with the same cairo_surface_destroy below; the
    // pattern then holds the tile.
    cairo_surface_t* tile = cairo_surface_reference(image.surface());
    if (color.alpha() < 1) {
        // Cairo cannot fade a surface pattern, so the tile itself is faded.
        cairo_surface_t* faded = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, image.pixelWidth(), image.pixelHeight());
        cairo_t* fcr = cairo_create(faded);
        cairo_set_source_surface(fcr, tile, 0, 0);
        cairo_paint_with_alpha(fcr, color.alpha());
        cairo_destroy(fcr);
        cairo_surface_destroy(tile);
        tile = faded;
    }
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(tile);
    cairo_surface_destroy(tile);
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
    // Tiles line up with the base space (points from the surface's corner), not with the
    // current transform: user -> device -> points -> image pixels.
    cairo_matrix_t ctm;
    cairo_get_matrix(cr, &ctm);
    cairo_matrix_t toPixels;
    // For a scale-1 tile in a scale-2 context the factor is 0.5: device pixel 4 falls on tile
    // pixel 2.
    cairo_matrix_init_scale(&toPixels, image.scale() / scale, image.scale() / scale);
    cairo_matrix_t m;
    cairo_matrix_multiply(&m, &ctm, &toPixels);
    cairo_pattern_set_matrix(pattern, &m);
    // Device pixels map to tile pixels by scale alone; at a whole ratio (a scale-1 tile on the
    // scale-2 screen) each tile pixel becomes a crisp block, as the platform draws it.
    double ratio = scale / image.scale();
    bool whole = ratio >= 1 && std::fabs(ratio - std::round(ratio)) < 1e-9;
    cairo_pattern_set_filter(pattern, whole ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_GOOD);
    cairo_set_source(cr, pattern);
    cairo_pattern_destroy(pattern);
}

PixelBox Context::Impl::deviceBox(double x1, double y1, double x2, double y2) const
{
    // All four corners are mapped, since under a turn any of them may be the outermost.
    double xs[4] = { x1, x2, x1, x2 };
    double ys[4] = { y1, y1, y2, y2 };
    double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
    for (int i = 0; i < 4; ++i) {
        double x = xs[i], y = ys[i];
        cairo_user_to_device(cr, &x, &y);
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
    }
    // Coordinates that are not finite give the empty box, for which composite() draws nothing.
    if (!std::isfinite(minX) || !std::isfinite(minY) || !std::isfinite(maxX) || !std::isfinite(maxY))
        return {};
    PixelBox box;
    // One pixel is added on each side for antialiased edges: 10.2 to 20.5 points at scale 2 is
    // 20.4 to 41, so the box runs from 19 to 42. The clamp comes before the cast because a double
    // beyond the range of int must not be converted.
    box.x0 = static_cast<int>(std::clamp(std::floor(minX) - 1, -1e7, 1e7));
    box.y0 = static_cast<int>(std::clamp(std::floor(minY) - 1, -1e7, 1e7));
    box.x1 = static_cast<int>(std::clamp(std::ceil(maxX) + 1, -1e7, 1e7));
    box.y1 = static_cast<int>(std::clamp(std::ceil(maxY) + 1, -1e7, 1e7));
    // What lies far outside the surface can neither show nor cast a visible shadow.
    int margin = 0;
    if (state.shadow) {
        // How far the shadow can reach: three sigmas of blur, with sigma = blur * scale / 2 as in
        // paintShadow(), plus two pixels and the larger offset. Blur 10 and offset 3 at scale 2
        // give 30 + 2 + 6 = 38 pixels.
        margin = static_cast<int>(std::min(1e6,
            std::ceil(3 * state.shadow->blur * scale / 2 + 2
                + scale * std::max(std::fabs(state.shadow->offset.width), std::fabs(state.shadow->offset.height)))));
    }
    // Trimming to the surface keeps groups small. A box that lies wholly outside ends up with x1
    // <= x0 and so counts as empty.
    box.x0 = std::max(box.x0, -margin);
    box.y0 = std::max(box.y0, -margin);
    box.x1 = std::min(box.x1, pixelWidth + margin);
    box.y1 = std::min(box.y1, pixelHeight + margin);
    return box;
}

// The one place where drawing meets the target. Plain drawing goes straight to the surface with
// the blend mode as cairo operator. With a shadow, an alpha below 1 or an image mask, the drawing
// is first rendered into a group bounded by `box`; the group's alpha, blurred and offset, is
// painted in the shadow colour, then the group itself, through the mask when there is one.
void Context::Impl::composite(PixelBox box, BlendMode mode, double alpha, const std::function<void()>& draw)
{
    bool hasShadow = state.shadow && state.shadow->color.alpha() > 0;
    // The path is dropped here as well, so that it is used up whether or not anything was painted.
    if (box.empty() || alpha <= 0) {
        cairo_new_path(cr);
        return;
    }
    // Set once the box and alpha leave something to draw; endTransparencyLayer() relies on it to
    // tell an empty layer from a used one.
    drew = true;
    // The direct way, without a group. The save and restore round draw() undo the operator as well
    // as a clip or transform the callback sets.
    if (!hasShadow && alpha >= 1 && !state.clipMask) {
        cairo_save(cr);
        if (isUnbounded(mode))
            clipToBox(box);
        cairo_set_operator(cr, cairoOperator(mode));
        draw();
        cairo_restore(cr);
        return;
    }

    cairo_save(cr);
    // Bounds the group that cairo allocates next. clipToBox() must keep the current path, because
    // the callback of drawPath() paints exactly that path.
    clipToBox(box);
    cairo_push_group(cr);
    // Inside the group parts are simply laid over one another. The blend mode and alpha are
    // applied later to the whole, so a fill and stroke at alpha 0.5 fade as one picture and the
    // fill does not shine through the stroke.
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    draw();
    cairo_pattern_t* content = cairo_pop_group(cr);
    cairo_restore(cr);
    cairo_new_path(cr);

    // Everything below stays in the user space; the pixel surfaces (shadow, mask) are mapped
    // through pattern matrices built from the current transform.
    cairo_save(cr);
    if (isUnbounded(mode))
        clipToBox(box);
    cairo_operator_t op = cairoOperator(mode);
    // Shadow and content are first joined in a second group and then pass the mask together; the
    // blend mode moves from this group's painting to the final cairo_mask.
    if (state.clipMask) {
        cairo_push_group(cr);
        op = CAIRO_OPERATOR_OVER;
    }
    cairo_set_operator(cr, op);
    if (hasShadow) {
        cairo_surface_t* groupSurface = nullptr;
        // The surface is borrowed from content, so it is not destroyed here.
        if (cairo_pattern_get_surface(content, &groupSurface) == CAIRO_STATUS_SUCCESS)
            paintShadow(groupSurface, alpha);
    }
    // The shadow is painted before this, so it lies below the content. The group's pattern was set
    // up for the user space at its pop, so the transform must not change in between.
    cairo_set_source(cr, content);
    cairo_paint_with_alpha(cr, alpha);
    if (state.clipMask) {
        cairo_pop_group_to_source(cr);
        // Popping brought back the operator from before the group, so the blend mode is set again.
        cairo_set_operator(cr, cairoOperator(mode));
        // The mask has the size of the target, hence its pixel (0, 0) sits at device (0, 0).
        cairo_pattern_t* mask = devicePattern(state.clipMask.get(), 0, 0);
        cairo_mask(cr, mask);
        cairo_pattern_destroy(mask);
    }
    cairo_restore(cr);
    cairo_pattern_destroy(content);
}

void Context::Impl::paintShadow(cairo_surface_t* group, double alpha)
{
    const Shadow& shadow = *state.shadow;
    double dx = 0, dy = 0;
    // The group may cover just a part of the target; its device offset says where. An offset of
    // -19 means its first column is device column 19.
    cairo_surface_get_device_offset(group, &dx, &dy);
    cairo_surface_t* image = cairo_surface_map_to_image(group, nullptr);
    int w = cairo_image_surface_get_width(image);
    int h = cairo_image_surface_get_height(image);
    int stride = cairo_image_surface_get_stride(image);
    const unsigned char* data = cairo_image_surface_get_data(image);
    double sigma = shadow.blur * scale / 2;
    // Room for the blur to spread on each side. Blur 10 at scale 2 gives sigma 10 and pad 31, so a
    // group 100 pixels wide needs a plane of 162.
    int pad = static_cast<int>(std::ceil(3 * sigma)) + 1;
    int mw = w + 2 * pad, mh = h + 2 * pad;
    std::vector<std::uint8_t> plane(static_cast<std::size_t>(mw) * mh, 0);
    if (data) {
        for (int y = 0; y < h; ++y) {
            // Rows are stepped by the stride, which may be longer than the pixels in a row. In
            // ARGB32 the alpha is the top byte of each 32-bit pixel, hence the shift by 24.
            auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
            std::uint8_t* out = &plane[static_cast<std::size_t>(y + pad) * mw + pad];
            for (int x = 0; x < w; ++x)
                out[x] = static_cast<std::uint8_t>(row[x] >> 24);
        }
    }
    cairo_surface_unmap_image(group, image);
    blurAlpha(plane, mw, mh, sigma);

    cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, mw, mh);
    // cairo asks for a flush before pixels are touched directly and for mark_dirty afterwards;
    // without the latter it may go on using what it knew of the surface before.
    cairo_surface_flush(mask);
    unsigned char* maskData = cairo_image_surface_get_data(mask);
    int maskStride = cairo_image_surface_get_stride(mask);
    // Copied row by row because an A8 surface pads its rows, while plane has none.
    for (int y = 0; y < mh; ++y)
        std::copy_n(&plane[static_cast<std::size_t>(y) * mw], mw, maskData + static_cast<std::ptrdiff_t>(y) * maskStride);
    cairo_surface_mark_dirty(mask);

    // The group's pixel (0, 0) lies at device (-dx, -dy).
    double x = -dx - pad + shadow.offset.width * scale;
    // Taking pad off lines the plane up with the group, then the offset moves it. With dy = -19,
    // pad 31 and an offset of 3 points at scale 2, the mask starts at 19 - 31 + 6 = -6.
    double y = -dy - pad + shadow.offset.height * scale;
    const Color& c = shadow.color;
    // The shadow fades with its drawing: a shadow colour at alpha 0.5 under a drawing alpha of 0.5
    // is painted at 0.25.
    cairo_set_source_rgba(cr, c.red(), c.green(), c.blue(), c.alpha() * alpha);
    cairo_pattern_t* pattern = devicePattern(mask, x, y);
    cairo_mask(cr, pattern);
    cairo_pattern_destroy(pattern);
    cairo_surface_destroy(mask);
}

Context::Context(std::unique_ptr<Impl> impl)
    : m_impl(std::move(impl))
{ }

Context::~Context() = default;

std::shared_ptr<Context> Context::createForSurface(cairo_surface_t* surface, double scale)
{
    auto impl = std::make_unique<Impl>();
    // The context holds its own reference, so the caller may release the surface.
    impl->surface = cairo_surface_reference(surface);
    impl->scale = scale > 0 ? scale : 1;
    // These calls give the size of image surfaces only; for another kind of surface cairo answers
    // 0.
    impl->pixelWidth = cairo_image_surface_get_width(surface);
    impl->pixelHeight = cairo_image_surface_get_height(surface);
    impl->cr = cairo_create(surface);
    // User space starts out in points: at scale 2 one unit covers two pixels.
    cairo_scale(impl->cr, impl->scale, impl->scale);
    return std::make_shared<Context>(std::move(impl));
}

std::shared_ptr<Context> Context::current() { return t_currentStack.empty() ? nullptr : t_currentStack.back(); }

void Context::pushCurrent(std::shared_ptr<Context> context) { t_currentStack.push_back(std::move(context)); }

void Context::popCurrent()
{
    if (!t_currentStack.empty())
        t_currentStack.pop_back();
}

double Context::scale() const { return m_impl->scale; }

// In points: 200 pixels at scale 2 are 100.
Size Context::size() const { return { m_impl->pixelWidth / m_impl->scale, m_impl->pixelHeight / m_impl->scale }; }

int Context::pixelWidth() const { return m_impl->pixelWidth; }

int Context::pixelHeight() const { return m_impl->pixelHeight; }

cairo_t* Context::cairo() const
{
    // What the caller does with the raw pointer cannot be seen from here, so handing it out counts
    // as drawing. surface() does the same.
    m_impl->drew = true;
    return m_impl->cr;
}

cairo_surface_t* Context::surface() const
{
    m_impl->drew = true;
    return m_impl->surface;
}

bool Context::hasDrawn() const { return m_impl->drew; }

std::optional<std::string> Context::failure() const
{
    // A cairo context keeps its first error and ignores later drawing, so asking once after a
    // series of calls is enough to notice a failure in any of them.
    cairo_status_t status = cairo_status(m_impl->cr);
    if (status == CAIRO_STATUS_SUCCESS)
        return std::nullopt;
    return std::string(cairo_status_to_string(status));
}

void Context::saveGState()
{
    // The two stacks grow together here and shrink together in restoreGState().
    m_impl->saved.push_back(m_impl->state);
    cairo_save(m_impl->cr);
}

void Context::restoreGState()
{
    // An unbalanced restore is ignored, as the platform only logs it; inside a layer, so is one
    // that would undo the layer's own save.
    if (m_impl->saved.empty() || (!m_impl->layers.empty() && m_impl->saved.size() <= m_impl->layers.back().savedDepth))
        return;
    m_impl->state = std::move(m_impl->saved.back());
    m_impl->saved.pop_back();
    cairo_restore(m_impl->cr);
}

void Context::beginTransparencyLayer()
{
    cairo_t* cr = m_impl->cr;
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
    // Taken before the state is reset below, since deviceBox() reads state.shadow for its margin.
    PixelBox box = m_impl->deviceBox(x1, y1, x2, y2);
    saveGState();
    // The depth is read after saveGState(), so it includes the layer's own entry. With two states
    // saved before, it is 3: a save inside makes 4, one restore returns to 3, and a further
    // restore is ignored.
    m_impl->layers.push_back({ m_impl->saved.size(), box, m_impl->drew });
    // Cleared so that the end of the layer can tell whether something was drawn inside it.
    m_impl->drew = false;
    GraphicsState& state = m_impl->state;
    // Alpha, blend mode, shadow and mask wait for the finished layer and act on it once. Left in
    // place they would act on each drawing inside and then again at the end. Colours, line
    // settings and the transform carry on.
    state.alpha = 1;
    state.blend = BlendMode::Normal;
    state.shadow.reset();
    state.clipMask.reset();
    cairo_push_group(cr);
}

void Context::endTransparencyLayer()
{
    if (m_impl->layers.empty())
        return;
    TransparencyLayer layer = m_impl->layers.back();
    // The layer comes off the list first: while it is there, restoreGState() refuses to go below
    // its depth, and the restore after the pop has to.
    m_impl->layers.pop_back();
    cairo_t* cr = m_impl->cr;
    // Undoes saves left open inside the layer. cairo_pop_group fails with a lasting error unless
    // its save stack is back at the level of the push.
    while (m_impl->saved.size() > layer.savedDepth)
        restoreGState();
    cairo_pattern_t* content = cairo_pop_group(cr);
    // Brings back the alpha, blend mode, shadow and mask from before the layer, which composite()
    // applies now.
    restoreGState();
    bool drewInside = m_impl->drew;
    // What was drawn inside reached only the group. composite() sets the flag again if the layer
    // really goes onto the target.
    m_impl->drew = layer.drewBefore;
    if (drewInside) {
        PathKeeper keep(cr);
        const GraphicsState& state = m_impl->state;
        m_impl->composite(layer.box, state.blend, state.alpha, [&] {
            cairo_set_source(cr, content);
            cairo_paint(cr);
        });
    }
    cairo_pattern_destroy(content);
}

void Context::setFillColor(const Color& color) { m_impl->state.fill = color; }
void Context::setStrokeColor(const Color& color) { m_impl->state.stroke = color; }
const Color& Context::fillColor() const { return m_impl->state.fill; }
const Color& Context::strokeColor() const { return m_impl->state.stroke; }
void Context::setAlpha(double alpha) { m_impl->state.alpha = std::clamp(alpha, 0.0, 1.0); }
void Context::setBlendMode(BlendMode mode) { m_impl->state.blend = mode; }
BlendMode Context::blendMode() const { return m_impl->state.blend; }

void Context::setShadow(Size offset, double blur) { setShadowWithColor(offset, blur, Color::colorWithWhite(0, 1.0 / 3)); }

void Context::setShadowWithColor(Size offset, double blur, std::optional<Color> color)
{
    // No colour, or one that cannot be seen, switches the shadow off, which also keeps composite()
    // on its direct way.
    if (!color || color->alpha() <= 0) {
        m_impl->state.shadow.reset();
        return;
    }
    // Blurs beyond a few hundred points look the same as none at all and would only cost time.
    double safeBlur = std::isfinite(blur) ? std::clamp(blur, 0.0, 500.0) : 0.0;
    // An offset that is not finite counts as 0. The bounds keep the pixel sums in deviceBox() and
    // paintShadow() within range.
    Size safeOffset { std::isfinite(offset.width) ? std::clamp(offset.width, -1e5, 1e5) : 0.0,
        std::isfinite(offset.height) ? std::clamp(offset.height, -1e5, 1e5) : 0.0 };
    m_impl->state.shadow = Shadow { safeOffset, safeBlur, *color };
}

void Context::clearShadow() { m_impl->state.shadow.reset(); }

void Context::setLineWidth(double width) { cairo_set_line_width(m_impl->cr, std::max(width, 0.0)); }

void Context::setLineCap(LineCap cap)
{
    cairo_line_cap_t c = cap == LineCap::Round ? CAIRO_LINE_CAP_ROUND
        : cap == LineCap::Square               ? CAIRO_LINE_CAP_SQUARE
                                               : CAIRO_LINE_CAP_BUTT;
    cairo_set_line_cap(m_impl->cr, c);
}

void Context::setLineJoin(LineJoin join)
{
    cairo_line_join_t j = join == LineJoin::Round ? CAIRO_LINE_JOIN_ROUND
        : join == LineJoin::Bevel                 ? CAIRO_LINE_JOIN_BEVEL
                                                  : CAIRO_LINE_JOIN_MITER;
    cairo_set_line_join(m_impl->cr, j);
}

void Context::setMiterLimit(double limit) { cairo_set_miter_limit(m_impl->cr, limit); }

void Context::setLineDash(double phase, const std::vector<double>& lengths)
{
    // A pattern of only zeros (or none) means a solid line.
    bool any = std::any_of(lengths.begin(), lengths.end(), [](double v) { return v > 0; });
    if (!any) {
        // An array of zeros handed to cairo would be an error that stays with the context.
        cairo_set_dash(m_impl->cr, nullptr, 0, 0);
        return;
    }
    cairo_set_dash(m_impl->cr, lengths.data(), static_cast<int>(lengths.size()), phase);
}

void Context::setShouldAntialias(bool antialias)
{
    cairo_set_antialias(m_impl->cr, antialias ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
}

void Context::beginPath() { cairo_new_path(m_impl->cr); }
void Context::moveToPoint(double x, double y) { cairo_move_to(m_impl->cr, x, y); }

void Context::addLineToPoint(double x, double y)
{
    cairo_line_to(m_impl->cr, x, y); // without a current point this is a move, as on the platform
}

void Context::addCurveToPoint(double cp1x, double cp1y, double cp2x, double cp2y, double x, double y)
{
    // Without a current point the curve starts at its first control point.
    if (!cairo_has_current_point(m_impl->cr))
        cairo_move_to(m_impl->cr, cp1x, cp1y);
    cairo_curve_to(m_impl->cr, cp1x, cp1y, cp2x, cp2y, x, y);
}

void Context::addQuadCurveToPoint(double cpx, double cpy, double x, double y)
{
    // cairo has no quadratic curve, so a Path turns it into elements that appendElements() can
    // replay.
    Path p;
    if (auto current = pathCurrentPoint())
        p.moveToPoint(*current);
    p.addQuadCurveToPoint({ x, y }, { cpx, cpy });
    // With a current point, element 0 is the move just made to it. cairo is already there, and
    // replaying the move would begin a new sub-path.
    std::vector<PathElement> elements(p.elements().begin() + 1, p.elements().end());
    if (!pathCurrentPoint())
        cairo_move_to(m_impl->cr, cpx, cpy);
    appendElements(m_impl->cr, elements);
}

void Context::addArc(double x, double y, double radius, double startAngle, double endAngle, int clockwise)
{
    // Flag 0 = growing angles = the Bézier path object's "clockwise".
    Path p;
    if (auto current = pathCurrentPoint())
        p.moveToPoint(*current);
    p.addArc({ x, y }, radius, startAngle, endAngle, clockwise == 0);
    // With a current point the first element is the move made above and is left out, so the arc
    // goes on from the open sub-path. Without one the list is replayed whole.
    auto& elements = p.elements();
    bool hadPoint = pathCurrentPoint().has_value();
    appendElements(m_impl->cr, std::vector<PathElement>(elements.begin() + (hadPoint ? 1 : 0), elements.end()));
}

void Context::addArcToPoint(double x1, double y1, double x2, double y2, double radius)
{
    auto current = pathCurrentPoint();
    // With no current point there is no line to round off, so the corner itself becomes the
    // current point.
    if (!current) {
        cairo_move_to(m_impl->cr, x1, y1);
        return;
    }
    Path p;
    p.moveToPoint(*current);
    p.addArcToPoint({ x1, y1 }, { x2, y2 }, radius);
    appendElements(m_impl->cr, std::vector<PathElement>(p.elements().begin() + 1, p.elements().end()));
}

void Context::addRect(const Rect& rect)
{
    // Negative sizes are turned round first, so rectangles run the same way and overlapping ones
    // add up under the winding rule.
    Rect r = rect.standardized();
    if (r.isNull())
        return;
    cairo_rectangle(m_impl->cr, r.x(), r.y(), r.width(), r.height());
}

void Context::addRects(const std::vector<Rect>& rects)
{
    for (auto& r : rects)
        addRect(r);
}

void Context::addEllipseInRect(const Rect& rect)
{
    Path p;
    p.addEllipseInRect(rect);
    addPath(p);
}

void Context::addRoundedRect(const Rect& rect, double cornerRadius)
{
    Path p;
    p.addRoundedRect(rect, cornerRadius);
    addPath(p);
}

void Context::addLines(const std::vector<Point>& points)
{
    // The first point is a move, so the lines form a sub-path of their own instead of joining on
    // to what was there.
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (i == 0)
            cairo_move_to(m_impl->cr, points[i].x, points[i].y);
        else
            cairo_line_to(m_impl->cr, points[i].x, points[i].y);
    }
}

void Context::addPath(const Path& path) { appendElements(m_impl->cr, path.elements()); }
void Context::closePath() { cairo_close_path(m_impl->cr); }

bool Context::isPathEmpty() const
{
    // A path with just a move in it is not empty, though it paints nothing when filled.
    cairo_path_t* path = cairo_copy_path(m_impl->cr);
    bool empty = path->num_data == 0;
    cairo_path_destroy(path);
    return empty;
}

std::optional<Point> Context::pathCurrentPoint() const
{
    if (!cairo_has_current_point(m_impl->cr))
        return std::nullopt;
    // In user space under the present transform: the same point reads differently after a change
    // to the transform.
    double x = 0, y = 0;
    cairo_get_current_point(m_impl->cr, &x, &y);
    return Point { x, y };
}

void Context::drawPath(PathDrawingMode mode)
{
    cairo_t* cr = m_impl->cr;
    bool fill = mode != PathDrawingMode::Stroke;
    bool stroke = mode == PathDrawingMode::Stroke || mode == PathDrawingMode::FillStroke || mode == PathDrawingMode::EOFillStroke;
    bool evenOdd = mode == PathDrawingMode::EOFill || mode == PathDrawingMode::EOFillStroke;
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    // The box of a fill depends on the rule, so it is set before measuring. Outside such short
    // stretches the rule is kept at winding, which clipToRect() and clipToRects() count on.
    cairo_set_fill_rule(cr, evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    if (stroke)
        cairo_stroke_extents(cr, &x1, &y1, &x2, &y2);
    else
        cairo_fill_extents(cr, &x1, &y1, &x2, &y2);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    // Nothing to paint, for instance a fill of a single line, whose area is 0. The path is used up
    // all the same.
    if (x2 <= x1 || y2 <= y1) {
        cairo_new_path(cr);
        return;
    }
    auto& state = m_impl->state;
    m_impl->composite(m_impl->deviceBox(x1, y1, x2, y2), state.blend, state.alpha, [&] {
        // Set again because it was put back to winding above; the restore in composite() undoes
        // it.
        cairo_set_fill_rule(cr, evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
        if (fill) {
            m_impl->setSource(state.fill);
            // cairo_fill would clear the path, and the stroke still needs it.
            if (stroke)
                cairo_fill_preserve(cr);
            else
                cairo_fill(cr);
        }
        if (stroke) {
            m_impl->setSource(state.stroke);
            cairo_stroke(cr);
        }
    });
    // Drawing uses up the current path. Methods that draw a shape of their own therefore hold a
    // PathKeeper, which puts the caller's path back.
    cairo_new_path(cr);
}

void Context::fillPath() { drawPath(PathDrawingMode::Fill); }
void Context::eoFillPath() { drawPath(PathDrawingMode::EOFill); }
void Context::strokePath() { drawPath(PathDrawingMode::Stroke); }

void Context::fillRect(const Rect& rect)
{
    PathKeeper keep(m_impl->cr);
    addRect(rect);
    fillPath();
}

void Context::fillRects(const std::vector<Rect>& rects)
{
    PathKeeper keep(m_impl->cr);
    addRects(rects);
    fillPath();
}

void Context::strokeRect(const Rect& rect)
{
    PathKeeper keep(m_impl->cr);
    addRect(rect);
    strokePath();
}

void Context::strokeRectWithWidth(const Rect& rect, double width)
{
    // cairo's save alone is enough, since the line width is kept in cairo and GraphicsState does
    // not change.
    cairo_save(m_impl->cr);
    setLineWidth(width);
    strokeRect(rect);
    cairo_restore(m_impl->cr);
}

void Context::fillEllipseInRect(const Rect& rect)
{
    PathKeeper keep(m_impl->cr);
    addEllipseInRect(rect);
    fillPath();
}

void Context::strokeEllipseInRect(const Rect& rect)
{
    PathKeeper keep(m_impl->cr);
    addEllipseInRect(rect);
    strokePath();
}

void Context::strokeLineSegments(const std::vector<Point>& points)
{
    PathKeeper keep(m_impl->cr);
    // Points are taken in pairs, each pair a separate segment; a last point without a partner is
    // left out.
    for (std::size_t i = 0; i + 1 < points.size(); i += 2) {
        cairo_move_to(m_impl->cr, points[i].x, points[i].y);
        cairo_line_to(m_impl->cr, points[i + 1].x, points[i + 1].y);
    }
    strokePath();
}

void Context::clearRect(const Rect& rect)
{
    cairo_t* cr = m_impl->cr;
    // This goes to cairo directly, so the flag is set by hand. The clip still limits the clearing,
    // but alpha, blend mode, shadow and image mask have no part in it.
    m_impl->drew = true;
    PathKeeper keep(cr);
    cairo_save(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    addRect(rect);
    cairo_fill(cr);
    cairo_restore(cr);
}

namespace {

// Applies a path object's own stroke settings for the length of one call.
class PathSettings {
public:
    PathSettings(Context& context, const Path& path)
        : m_cr(context.cairo())
    {
        // Saved before the setters run, so the context's own line settings return when this object
        // goes.
        cairo_save(m_cr);
        context.setLineWidth(path.lineWidth);
        context.setLineCap(path.lineCapStyle);
        context.setLineJoin(path.lineJoinStyle);
        context.setMiterLimit(path.miterLimit);
        context.setLineDash(path.dashPhase, path.dashPattern);
    }
    ~PathSettings() { cairo_restore(m_cr); }
    PathSettings(const PathSettings&) = delete;
    PathSettings& operator=(const PathSettings&) = delete;

private:
    cairo_t* m_cr;
};

} // namespace

void Context::fillPath(const Path& path)
{
    PathKeeper keep(m_impl->cr);
    addPath(path);
    drawPath(path.usesEvenOddFillRule ? PathDrawingMode::EOFill : PathDrawingMode::Fill);
}

void Context::strokePath(const Path& path)
{
    PathKeeper keep(m_impl->cr);
    // Made after keep and so destroyed before it: the line settings are restored first, then the
    // caller's path.
    PathSettings settings(*this, path);
    addPath(path);
    strokePath();
}

void Context::clipToPath(const Path& path)
{
    cairo_t* cr = m_impl->cr;
    PathKeeper keep(cr);
    addPath(path);
    cairo_set_fill_rule(cr, path.usesEvenOddFillRule ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    cairo_clip(cr);
    // Back to winding, the rule the other clip and fill calls expect to find.
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
}

void Context::clip()
{
    cairo_set_fill_rule(m_impl->cr, CAIRO_FILL_RULE_WINDING);
    cairo_clip(m_impl->cr);
}

void Context::eoClip()
{
    cairo_set_fill_rule(m_impl->cr, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_clip(m_impl->cr);
    cairo_set_fill_rule(m_impl->cr, CAIRO_FILL_RULE_WINDING);
}

void Context::clipToRect(const Rect& rect)
{
    PathKeeper keep(m_impl->cr);
    addRect(rect);
    cairo_clip(m_impl->cr);
}

void Context::clipToRects(const std::vector<Rect>& rects)
{
    PathKeeper keep(m_impl->cr);
    // The rectangles go into one path, so the clip is limited to their union. Clipping to them one
    // after another would leave their intersection.
    addRects(rects);
    cairo_clip(m_impl->cr);
}

void Context::clipToMask(const Rect& rect, const Image& mask)
{
    cairo_t* cr = m_impl->cr;
    Rect r = rect.standardized();
    if (r.isEmpty() || mask.pixelWidth() == 0 || mask.pixelHeight() == 0 || m_impl->isBelowDevicePixel(r)) {
        // Nothing stays drawable.
        PathKeeper keep(cr);
        // An empty rectangle as clip shuts out all later drawing until a restoreGState().
        cairo_rectangle(cr, 0, 0, 0, 0);
        cairo_clip(cr);
        return;
    }
    // A new surface each time, because saved states share the old one: painting into that would
    // change the mask they return to.
    cairo_surface_t* combined = cairo_image_surface_create(CAIRO_FORMAT_A8, m_impl->pixelWidth, m_impl->pixelHeight);
    cairo_t* mcr = cairo_create(combined);
    // Starts from the mask in force, or from fully opaque when there is none, so that masks
    // multiply: 0.5 on top of 0.5 lets 0.25 through.
    if (m_impl->state.clipMask) {
        cairo_set_source_surface(mcr, m_impl->state.clipMask.get(), 0, 0);
        cairo_set_operator(mcr, CAIRO_OPERATOR_SOURCE);
        cairo_paint(mcr);
    } else {
        cairo_set_source_rgba(mcr, 0, 0, 0, 1);
        cairo_paint(mcr);
    }
    cairo_matrix_t ctm;
    cairo_get_matrix(cr, &ctm);
    // Set after the base was painted: the base maps pixel to pixel, the new mask goes through the
    // caller's transform.
    cairo_set_matrix(mcr, &ctm);
    cairo_translate(mcr, r.x(), r.y());
    // One unit is now one pixel of the mask image, stretched to fill r: 50 pixels over 100 points
    // are drawn at a factor of 2.
    cairo_scale(mcr, r.width() / mask.pixelWidth(), r.height() / mask.pixelHeight());
    cairo_set_source_surface(mcr, mask.surface(), 0, 0);
    // Beyond the image the source is transparent, and IN keeps the base only as far as the source
    // covers it, so what lies outside the rectangle becomes 0.
    cairo_pattern_set_extend(cairo_get_source(mcr), CAIRO_EXTEND_NONE);
    cairo_set_operator(mcr, CAIRO_OPERATOR_IN);
    cairo_paint(mcr);
    cairo_destroy(mcr);
    m_impl->state.clipMask = adoptSurface(combined);
    // Also narrows the ordinary clip, which gives gradients and layers a smaller box to work on.
    clipToRect(r);
}

Rect Context::clipBoundingBox() const
{
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    cairo_clip_extents(m_impl->cr, &x1, &y1, &x2, &y2);
    // In user space, so the numbers change with the transform though the clip itself stays put.
    return { x1, y1, x2 - x1, y2 - y1 };
}

void Context::translateCTM(double tx, double ty) { cairo_translate(m_impl->cr, tx, ty); }
void Context::scaleCTM(double sx, double sy)
{
    // A zero scale would make the cairo context unusable for good; the platform draws nothing.
    if (sx == 0 || sy == 0 || !std::isfinite(sx) || !std::isfinite(sy))
        sx = sy = 1e-9;
    // After such a replacement the transform can still be inverted, but shapes shrink to
    // practically nothing.
    cairo_scale(m_impl->cr, sx, sy);
}
void Context::rotateCTM(double angle) { cairo_rotate(m_impl->cr, angle); }

void Context::concatCTM(const AffineTransform& t)
{
    // A transform that cannot be inverted would put cairo into a lasting error, so it is ignored
    // and the present one stays.
    if (!t.inverted())
        return;
    // cairo's fields come in the order xx, yx, xy, yy, x0, y0, which matches a, b, c, d, tx, ty.
    // The new transform acts before the existing one, like AffineTransform::translated().
    cairo_matrix_t m { t.a, t.b, t.c, t.d, t.tx, t.ty };
    cairo_transform(m_impl->cr, &m);
}

AffineTransform Context::getCTM() const
{
    cairo_matrix_t m;
    cairo_get_matrix(m_impl->cr, &m);
    double s = m_impl->scale;
    // Takes out the context's scale, so a fresh context reports the identity. At scale 2 a shift
    // by 10 is stored as 20 and comes back as 10.
    return { m.xx / s, m.yx / s, m.xy / s, m.yy / s, m.x0 / s, m.y0 / s };
}

namespace {

void addStops(cairo_pattern_t* pattern, const Gradient& gradient)
{
    // Locations are passed on as they are: 0 stands for the pattern's start and 1 for its end.
    for (auto& stop : gradient.stops())
        cairo_pattern_add_color_stop_rgba(pattern, stop.location, stop.red, stop.green, stop.blue, stop.alpha);
}

// A half-plane of the line through `p`, on the side where `dir` points, as a large polygon.
void addHalfPlane(cairo_t* cr, Point p, double ux, double uy)
{
    constexpr double kFar = 1e5;
    // (ux, uy) has length 1 and (nx, ny) is at right angles to it. For p = (10, 0) and direction
    // (1, 0) the polygon spans x from 10 to 100010 and y from -100000 to 100000.
    double nx = -uy, ny = ux;
    cairo_move_to(cr, p.x + nx * kFar, p.y + ny * kFar);
    cairo_line_to(cr, p.x - nx * kFar, p.y - ny * kFar);
    cairo_line_to(cr, p.x - nx * kFar + ux * kFar, p.y - ny * kFar + uy * kFar);
    cairo_line_to(cr, p.x + nx * kFar + ux * kFar, p.y + ny * kFar + uy * kFar);
    cairo_close_path(cr);
}

} // namespace

void Context::drawLinearGradient(const Gradient& gradient, Point start, Point end, GradientDrawingOptions options)
{
    cairo_t* cr = m_impl->cr;
    double length = std::hypot(end.x - start.x, end.y - start.y);
    // Start and end at the same point give no direction, and the division by length below would
    // fail.
    if (gradient.stops().empty() || length == 0)
        return;
    bool before = hasOption(options, GradientDrawingOptions::DrawsBeforeStartLocation);
    bool after = hasOption(options, GradientDrawingOptions::DrawsAfterEndLocation);
    double ux = (end.x - start.x) / length, uy = (end.y - start.y) / length;
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
    PathKeeper keep(cr);
    // A gradient has no outline of its own: it fills the clip, so the clip's box is the box of the
    // drawing.
    m_impl->composite(m_impl->deviceBox(x1, y1, x2, y2), m_impl->state.blend, m_impl->state.alpha, [&] {
        cairo_pattern_t* pattern = cairo_pattern_create_linear(start.x, start.y, end.x, end.y);
        addStops(pattern, gradient);
        // cairo extends both ends or neither. NONE leaves the pattern transparent outside start
        // and end; PAD goes on with the end colours.
        cairo_pattern_set_extend(pattern, (before || after) ? CAIRO_EXTEND_PAD : CAIRO_EXTEND_NONE);
        if (before != after) {
            // Only one end extends: clip away the other side.
            if (before)
                addHalfPlane(cr, end, -ux, -uy);
            else
                addHalfPlane(cr, start, ux, uy);
            // Undone by composite(), which runs the callback inside a save. PathKeeper has emptied
            // the path, so the clip is made of the half-plane alone.
            cairo_clip(cr);
        }
        cairo_set_source(cr, pattern);
        cairo_paint(cr);
        cairo_pattern_destroy(pattern);
    });
}

void Context::drawRadialGradient(const Gradient& gradient, Point startCenter, double startRadius, Point endCenter, double endRadius,
    GradientDrawingOptions options)
{
    cairo_t* cr = m_impl->cr;
    if (gradient.stops().empty())
        return;
    bool before = hasOption(options, GradientDrawingOptions::DrawsBeforeStartLocation);
    bool after = hasOption(options, GradientDrawingOptions::DrawsAfterEndLocation);
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
    PathKeeper keep(cr);
    m_impl->composite(m_impl->deviceBox(x1, y1, x2, y2), m_impl->state.blend, m_impl->state.alpha, [&] {
        cairo_pattern_t* pattern
            = cairo_pattern_create_radial(startCenter.x, startCenter.y, startRadius, endCenter.x, endCenter.y, endRadius);
        addStops(pattern, gradient);
        cairo_pattern_set_extend(pattern, (before || after) ? CAIRO_EXTEND_PAD : CAIRO_EXTEND_NONE);
        if (before && !after) {
            // With the start circle inside the end circle, clipping to the end circle cuts off the
            // colour padded outwards and keeps the one padded into the start circle.
            cairo_arc(cr, endCenter.x, endCenter.y, std::max(endRadius, 0.0), 0, 2 * std::numbers::pi);
            cairo_clip(cr);
        } else if (after && !before) {
            cairo_rectangle(cr, x1, y1, x2 - x1, y2 - y1);
            // Without a new sub-path, cairo_arc would draw a line from the rectangle to the start
            // of the circle.
            cairo_new_sub_path(cr);
            cairo_arc(cr, startCenter.x, startCenter.y, std::max(startRadius, 0.0), 0, 2 * std::numbers::pi);
            // Even-odd makes the circle a hole in the rectangle, which leaves the start circle
            // unpainted.
            cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
            cairo_clip(cr);
        }
        cairo_set_source(cr, pattern);
        cairo_paint(cr);
        cairo_pattern_destroy(pattern);
    });
}

namespace {

// Fills `dest` (user space) with the pixel rectangle `src` of `pixels`: stretched, or tiled at
// `tileScale` pixels per point when that is above 0.
void fillWithPixels(cairo_t* cr, cairo_surface_t* pixels, double sx, double sy, double sw, double sh, const Rect& dest, double tileScale)
{
    // Also the way out for nine-part pieces that have shrunk to nothing, such as the middle when
    // the caps take up the whole image.
    if (sw <= 0 || sh <= 0 || dest.width() <= 0 || dest.height() <= 0)
        return;
    // A surface for just this part, so that repeating or padding works on the part's own edges and
    // not on the neighbouring pixels of the image.
    cairo_surface_t* part = cairo_surface_create_for_rectangle(pixels, sx, sy, sw, sh);
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(part);
    cairo_matrix_t m;
    if (tileScale > 0) {
        cairo_matrix_init_scale(&m, tileScale, tileScale);
        cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
    } else {
        // Runs from user space to pixels: 100 pixels over a width of 50 points give a factor of 2.
        cairo_matrix_init_scale(&m, sw / dest.width(), sh / dest.height());
        // Smoothing at the rim then meets repeated edge pixels; with NONE it would blend with
        // transparent ones and soften the border.
        cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    }
    // The translation acts before the scale, so dest's corner lands on pixel (0, 0). With dest.x()
    // = 10 and a factor of 2, user x 35 reads pixel 50.
    cairo_matrix_translate(&m, -dest.x(), -dest.y());
    cairo_pattern_set_matrix(pattern, &m);
    cairo_pattern_set_filter(pattern, CAIRO_FILTER_GOOD);
    cairo_set_source(cr, pattern);
    cairo_rectangle(cr, dest.x(), dest.y(), dest.width(), dest.height());
    cairo_fill(cr);
    cairo_pattern_destroy(pattern);
    cairo_surface_destroy(part);
}

// Draws the nine parts of a resizable image into `rect`, every edge between parts rounded to a
// whole pixel of the space the context draws in (`pixelsPerPointX`, `...Y`).
void drawNineParts(cairo_t* cr, const Image& image, const Rect& rect, double pixelsPerPointX, double pixelsPerPointY)
{
    Size size = image.size();
    EdgeInsets caps = image.capInsets();
    double s = image.scale();
    // Caps shrink together when the rectangle is smaller than they are.
    double capW = caps.left + caps.right, capH = caps.top + caps.bottom;
    // Caps of 10 and 10 in a width of 15 are scaled by 0.75 to 7.5 each and meet in the middle;
    // larger rectangles keep a factor of 1.
    double fx = (capW > rect.width() && capW > 0) ? rect.width() / capW : 1;
    double fy = (capH > rect.height() && capH > 0) ? rect.height() / capH : 1;
    // Snapping counts from the rectangle's own edge: 7.3 points in, at 2 pixels per point, is 14.6
    // pixels, which rounds to 15 and gives 7.5 points.
    auto snapX = [&](double x) { return rect.x() + std::round((x - rect.x()) * pixelsPerPointX) / pixelsPerPointX; };
    auto snapY = [&](double y) { return rect.y() + std::round((y - rect.y()) * pixelsPerPointY) / pixelsPerPointY; };
    // Source edges are in points of the image, from its own corner; pixelEdges() turns them into
    // pixels.
    double srcX[4] = { 0, caps.left, size.width - caps.right, size.width };
    double srcY[4] = { 0, caps.top, size.height - caps.bottom, size.height };
    double dstX[4] = { rect.x(), snapX(rect.x() + caps.left * fx), snapX(rect.maxX() - caps.right * fx), rect.maxX() };
    double dstY[4] = { rect.y(), snapY(rect.y() + caps.top * fy), snapY(rect.maxY() - caps.bottom * fy), rect.maxY() };
    // The image's pixels of each part, split on whole pixels: at a fractional scale a cap may
    // end inside a pixel, and a part cut there has a half transparent edge that shows as a line
    // (or, in the middle, is stretched along the whole part).
    auto pixelEdges = [s](const double* points, double* edges) {
        for (int i = 0; i < 4; ++i)
            edges[i] = points[i] * s;
        double inner = std::round(edges[1]);
        double outer = std::round(edges[2]);
        // Rounding must not swallow the middle: edges at 7.6 and 8.4 would both become 8, so they
        // are left as they are. A cap of 5 points at scale 1.5 ends at 7.5 and is moved to 8.
        if (outer > inner) {
            edges[1] = inner;
            edges[2] = outer;
        }
    };
    double pixelX[4];
    double pixelY[4];
    pixelEdges(srcX, pixelX);
    pixelEdges(srcY, pixelY);
    bool tile = image.resizingMode() == ResizingMode::Tile;
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
            Rect dest { dstX[col], dstY[row], dstX[col + 1] - dstX[col], dstY[row + 1] - dstY[row] };
            bool middle = row == 1 || col == 1;
            // The four corners are stretched even in tile mode. Edges and centre repeat at s
            // pixels per point, the image's natural size.
            fillWithPixels(cr, image.surface(), pixelX[col], pixelY[row], pixelX[col + 1] - pixelX[col], pixelY[row + 1] - pixelY[row],
                dest, tile && middle ? s : 0);
        }
    }
}

// Beyond this many pixels a nine-part picture is drawn part by part straight into the target
// rather than put together first (no seen image comes near it).
constexpr double kMaximumComposedPixels = 4096.0 * 4096.0;

// A resizable image put together as one picture of `pixels` (whole device pixels, the size of
// `size` points on the device), every part's edge on a pixel's edge. Drawn side by side
// straight into the target, two parts would each smooth their shared edge, and the two
// half-covered pixels let what lies below show through as a light seam.
SurfaceRef composeNineParts(const Image& image, Size size, int pixelWidth, int pixelHeight)
{
    SurfaceRef picture = adoptSurface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pixelWidth, pixelHeight));
    cairo_t* cr = cairo_create(picture.get());
    // Taken from the rounded pixel counts, so the parts fill the picture to its last column: 33.4
    // points on 50 pixels give about 1.497 pixels per point.
    double kx = pixelWidth / size.width, ky = pixelHeight / size.height;
    cairo_scale(cr, kx, ky);
    drawNineParts(cr, image, { 0, 0, size.width, size.height }, kx, ky);
    cairo_destroy(cr);
    return picture;
}

} // namespace

void Context::drawImage(const Image& image, const Rect& rect, BlendMode mode, double alpha)
{
    Rect r = rect.standardized();
    if (r.isEmpty() || m_impl->isBelowDevicePixel(r))
        return;
    cairo_t* cr = m_impl->cr;
    PathKeeper keep(cr);
    // Blend mode and alpha come from the arguments and not from the state; shadow and image mask
    // still come from the state.
    m_impl->composite(m_impl->deviceBox(r.minX(), r.minY(), r.maxX(), r.maxY()), mode, std::clamp(alpha, 0.0, 1.0), [&] {
        if (!image.isResizable()) {
            fillWithPixels(cr, image.surface(), 0, 0, image.pixelWidth(), image.pixelHeight(), r, 0);
            return;
        }
        Size extent = m_impl->deviceExtent(r);
        // Neither can round to 0, since a rectangle with a side below one device pixel was turned
        // away above.
        double pixelWidth = std::round(extent.width), pixelHeight = std::round(extent.height);
        // The limit is 16,777,216 pixels, 64 MiB at four bytes each. A 4000 x 4000 picture is
        // composed first, a 5000 x 5000 one is drawn part by part.
        if (pixelWidth * pixelHeight > kMaximumComposedPixels) {
            drawNineParts(cr, image, r, extent.width / r.width(), extent.height / r.height());
            return;
        }
        SurfaceRef picture = composeNineParts(image, r.size, static_cast<int>(pixelWidth), static_cast<int>(pixelHeight));
        // Laid down as a single picture, so the parts have no shared edges left to be smoothed.
        fillWithPixels(cr, picture.get(), 0, 0, pixelWidth, pixelHeight, r, 0);
    });
}

void Context::drawImageAtPoint(const Image& image, Point point, BlendMode mode, double alpha)
{
    drawImage(image, Rect { point, image.size() }, mode, alpha);
}

void Context::drawImageOnPixelGrid(const Image& image, Point point, double alpha)
{
    cairo_t* cr = m_impl->cr;
    cairo_matrix_t ctm;
    cairo_get_matrix(cr, &ctm);
    double s = image.scale();
    // One image pixel covers exactly one device pixel here: no turn, no flip and a scale equal to
    // the image's. In other cases a whole-pixel origin would not make the result sharp.
    bool oneToOne = !image.isResizable() && ctm.xy == 0 && ctm.yx == 0 && std::fabs(ctm.xx - s) < 1e-9 && std::fabs(ctm.yy - s) < 1e-9;
    if (!oneToOne) {
        drawImageAtPoint(image, point, BlendMode::Normal, alpha);
        return;
    }
    double x = point.x;
    double y = point.y;
    // Rounded in device pixels and taken back to user space: x = 10.3 at scale 2 is pixel 20.6,
    // becomes 21 and returns as 10.5.
    cairo_user_to_device(cr, &x, &y);
    x = std::round(x);
    y = std::round(y);
    cairo_device_to_user(cr, &x, &y);
    // The size is derived from the pixel counts, so the rectangle covers exactly as many device
    // pixels as the image has.
    drawImage(image, Rect { x, y, image.pixelWidth() / s, image.pixelHeight() / s }, BlendMode::Normal, alpha);
}

void Context::drawPDFPage(const PDFPage& page, const Rect& rect, PDFScaling scaling)
{
    Rect r = rect.standardized();
    Size pageSize = page.size();
    if (r.isEmpty() || pageSize.width <= 0 || pageSize.height <= 0 || !page.poppler() || m_impl->isBelowDevicePixel(r))
        return;
    cairo_t* cr = m_impl->cr;
    PathKeeper keep(cr);
    m_impl->composite(m_impl->deviceBox(r.minX(), r.minY(), r.maxX(), r.maxY()), m_impl->state.blend, m_impl->state.alpha, [&] {
        double sx = r.width() / pageSize.width, sy = r.height() / pageSize.height;
        double ox = r.x(), oy = r.y();
        if (scaling == PDFScaling::AspectFit) {
            // The smaller factor fits the whole page, and the rest is split evenly. A 100 x 200
            // page in a 100 x 100 box gets s = 0.5, is 50 wide and starts 25 in from the left.
            double s = std::min(sx, sy);
            ox += (r.width() - pageSize.width * s) / 2;
            oy += (r.height() - pageSize.height * s) / 2;
            sx = sy = s;
        }
        // The transform and the clip are changed freely here, because composite() restores both
        // after the callback.
        cairo_translate(cr, ox, oy);
        cairo_scale(cr, sx, sy);
        // Now in page units; keeps content that runs over the page's edge out of the surroundings.
        cairo_rectangle(cr, 0, 0, pageSize.width, pageSize.height);
        cairo_clip(cr);
        poppler().pageRender(page.poppler(), cr);
    });
}

void Context::drawPDFPage(const PDFPage& page)
{
    Rect box = page.cropBox();
    Size pageSize = page.size();
    if (box.isEmpty() || pageSize.width <= 0 || pageSize.height <= 0 || !page.poppler() || m_impl->isBelowDevicePixel(box))
        return;
    cairo_t* cr = m_impl->cr;
    PathKeeper keep(cr);
    m_impl->composite(m_impl->deviceBox(box.minX(), box.minY(), box.maxX(), box.maxY()), m_impl->state.blend, m_impl->state.alpha, [&] {
        // Poppler draws y-down from the crop box's top-left corner.
        cairo_translate(cr, box.minX(), box.maxY());
        // The negative height turns the page over in y: its top, y = 0, falls on box.maxY() and
        // its bottom on box.minY(). The box is taken in the current user space.
        cairo_scale(cr, box.width() / pageSize.width, -box.height() / pageSize.height);
        cairo_rectangle(cr, 0, 0, pageSize.width, pageSize.height);
        cairo_clip(cr);
        poppler().pageRender(page.poppler(), cr);
    });
}

void Context::drawWithCairo(const Rect& userBounds, const std::function<void(cairo_t*)>& draw)
{
    Rect r = userBounds.standardized();
    // Nothing is called for empty bounds, so the callback cannot count on being run.
    if (r.isEmpty())
        return;
    cairo_t* cr = m_impl->cr;
    PathKeeper keep(cr);
    // userBounds must enclose all that the callback draws: with a shadow, an alpha below 1 or a
    // mask, what lies outside the box is cut off.
    m_impl->composite(m_impl->deviceBox(r.minX(), r.minY(), r.maxX(), r.maxY()), m_impl->state.blend, m_impl->state.alpha, [&] {
        // The callback starts with the fill colour as source and may set another; composite()
        // undoes its changes to cairo's state.
        m_impl->setSource(m_impl->state.fill);
        draw(cr);
    });
}

} // namespace cg
