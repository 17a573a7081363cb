#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <graphics/AffineTransform.h>
#include <graphics/Color.h>
#include <graphics/Forward.h>
#include <graphics/Geometry.h>
#include <graphics/Gradient.h>
#include <graphics/Path.h>

struct _cairo;
struct _cairo_surface;

namespace cg {

enum class BlendMode {
    Normal,
    Multiply,
    Screen,
    Overlay,
    Darken,
    Lighten,
    ColorDodge,
    ColorBurn,
    SoftLight,
    HardLight,
    Difference,
    Exclusion,
    Hue,
    Saturation,
    Color,
    Luminosity,
    Clear,
    Copy,
    SourceIn,
    SourceOut,
    SourceAtop,
    DestinationOver,
    DestinationIn,
    DestinationOut,
    DestinationAtop,
    XOR,
    PlusLighter,
};

enum class PathDrawingMode { Fill, EOFill, Stroke, FillStroke, EOFillStroke };

// How a PDF page meets the rectangle it is drawn into.
enum class PDFScaling { Stretch, AspectFit };

// A drawing context over a cairo image surface, in points with the origin at the top left and
// y growing downward, as the phone's views draw. The surface has a device scale (2 on the
// screen): one point is `scale()` pixels. The graphics state (colours, line settings, clip,
// transform, alpha, blend mode, shadow) is saved and restored as a stack. Fills, strokes, images,
// gradients and text go through one compositing step that applies the shadow, the alpha, the
// blend mode and any image mask. One thread uses a context at a time.
//
// Arcs: `addArc` takes the flag of the platform's context call. A flag of 0 runs with growing
// angles, which turn clockwise on the y-down screen; 1 runs the other way. (A Path's addArc
// takes the Bézier path object's flag, which is the reverse: YES means clockwise on screen.)
class Context : public std::enable_shared_from_this<Context> {
public:
    // Draws into `surface` (an ARGB32 image surface, kept alive by the context) at `scale`
    // pixels per point.
    [[nodiscard]] static std::shared_ptr<Context> createForSurface(_cairo_surface* surface, double scale);
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    // The context that drawing code without an explicit context draws into (the platform's
    // current graphics context): the top of a per-thread stack.
    [[nodiscard]] static std::shared_ptr<Context> current();
    static void pushCurrent(std::shared_ptr<Context> context);
    static void popCurrent();

    [[nodiscard]] double scale() const;
    // The surface size in points.
    [[nodiscard]] Size size() const;
    // The surface size in pixels. Reading it is not drawing (see hasDrawn()).
    [[nodiscard]] int pixelWidth() const;
    [[nodiscard]] int pixelHeight() const;

    void saveGState();
    void restoreGState();

    // Transparency layers: between begin and end, drawing goes into a transparent picture of
    // its own, which end puts down as one drawing with the alpha, blend mode, shadow and image
    // mask in force at begin (inside they start over: alpha 1, Normal, no shadow, no mask; the
    // clip and the transform carry on). Begin saves the graphics state and end restores it,
    // with whatever the layer left saved; a restore inside a layer without its save there is
    // ignored, as is an end without a begin. Layers nest.
    //
    // Shapes that tile an area (sharing edges, never overlapping), such as the faces of a box,
    // meet without a seam when added into a layer with BlendMode::PlusLighter: on a shared edge
    // the two smoothed coverages add up to the whole pixel. Painted one over the other, each
    // half-covers that pixel and what lies below shows through as a light line.
    void beginTransparencyLayer();
    void endTransparencyLayer();

    // Colours.
    void setFillColor(const Color& color);
    void setStrokeColor(const Color& color);
    [[nodiscard]] const Color& fillColor() const;
    [[nodiscard]] const Color& strokeColor() const;
    void setAlpha(double alpha);
    void setBlendMode(BlendMode mode);
    [[nodiscard]] BlendMode blendMode() const;

    // Shadow of everything drawn while it is set. Offset and blur are in points of the
    // context's base space (the current transform does not change them); a positive height
    // moves the shadow down the screen. The colour defaults to black at alpha 1/3.
    void setShadow(Size offset, double blur);
    void setShadowWithColor(Size offset, double blur, std::optional<Color> color);
    void clearShadow();

    // Line settings.
    void setLineWidth(double width);
    void setLineCap(LineCap cap);
    void setLineJoin(LineJoin join);
    void setMiterLimit(double limit);
    void setLineDash(double phase, const std::vector<double>& lengths);
    void setShouldAntialias(bool antialias);

    // The current path, in user space at the time each piece is added.
    void beginPath();
    void moveToPoint(double x, double y);
    void addLineToPoint(double x, double y);
    void addCurveToPoint(double cp1x, double cp1y, double cp2x, double cp2y, double x, double y);
    void addQuadCurveToPoint(double cpx, double cpy, double x, double y);
    void addArc(double x, double y, double radius, double startAngle, double endAngle, int clockwise);
    void addArcToPoint(double x1, double y1, double x2, double y2, double radius);
    void addRect(const Rect& rect);
    void addRects(const std::vector<Rect>& rects);
    void addEllipseInRect(const Rect& rect);
    void addRoundedRect(const Rect& rect, double cornerRadius);
    void addLines(const std::vector<Point>& points);
    void addPath(const Path& path);
    void closePath();
    [[nodiscard]] bool isPathEmpty() const;
    [[nodiscard]] std::optional<Point> pathCurrentPoint() const;

    // Drawing the current path (which is consumed, as the platform does).
    void fillPath();
    void eoFillPath();
    void strokePath();
    void drawPath(PathDrawingMode mode);
    void fillRect(const Rect& rect);
    void fillRects(const std::vector<Rect>& rects);
    void strokeRect(const Rect& rect);
    void strokeRectWithWidth(const Rect& rect, double width);
    void fillEllipseInRect(const Rect& rect);
    void strokeEllipseInRect(const Rect& rect);
    void strokeLineSegments(const std::vector<Point>& points);
    // Makes the rectangle transparent, whatever the blend mode, shadow or alpha.
    void clearRect(const Rect& rect);

    // Path objects, drawn with their own line settings and fill rule; the context's current
    // path is left as it was.
    void fillPath(const Path& path);
    void strokePath(const Path& path);
    void clipToPath(const Path& path);

    // Clipping: intersect the clip with the current path (consumed) or a rectangle.
    void clip();
    void eoClip();
    void clipToRect(const Rect& rect);
    void clipToRects(const std::vector<Rect>& rects);
    // Only where the image is opaque stays drawable (the image's alpha, stretched into rect).
    void clipToMask(const Rect& rect, const Image& mask);
    // The bounding box of the clip in user space.
    [[nodiscard]] Rect clipBoundingBox() const;

    // The transform from user space to the context's base space (points, top-left origin).
    void translateCTM(double tx, double ty);
    void scaleCTM(double sx, double sy);
    void rotateCTM(double angle);
    void concatCTM(const AffineTransform& transform);
    [[nodiscard]] AffineTransform getCTM() const;

    // Gradients fill the whole clip area.
    void drawLinearGradient(const Gradient& gradient, Point start, Point end, GradientDrawingOptions options);
    void drawRadialGradient(const Gradient& gradient, Point startCenter, double startRadius, Point endCenter, double endRadius,
        GradientDrawingOptions options);

    // Images upright, as the phone's image drawing has them (not the flipped raw image call).
    // A resizable image is drawn in nine parts: the caps at their size, the rest tiled or
    // stretched, put together first as one picture at whole device pixels so that no seam
    // shows where parts meet. Blend mode and alpha apply on top of the context's own.
    // A destination less than a device pixel wide or high (through the current transform)
    // draws nothing: the extreme reduction would cost the context its health (see failure()).
    void drawImage(const Image& image, const Rect& rect, BlendMode mode = BlendMode::Normal, double alpha = 1);
    void drawImageAtPoint(const Image& image, Point point, BlendMode mode = BlendMode::Normal, double alpha = 1);
    // An image at its own size whose pixels meet the device's one for one (the image's scale is
    // the context's and the transform only moves): drawn from the device pixel nearest to
    // `point`, copied rather than resampled, so that drawings made at a fractional screen scale
    // stay sharp wherever their view stands. Any other image is drawn as drawImageAtPoint.
    void drawImageOnPixelGrid(const Image& image, Point point, double alpha = 1);
    // The page's crop box scaled into the rectangle, page top at the rectangle's top. Upright
    // in this y-down space: no flip of the transform is needed first.
    void drawPDFPage(const PDFPage& page, const Rect& rect, PDFScaling scaling = PDFScaling::Stretch);
    // The page in its own coordinates, as the platform's raw page drawing has it: PDF units, y
    // growing upward from the bottom of the page, clipped to the crop box. Code that flips the
    // transform (scale y by -1, translate by the height) and then draws the page gets it upright.
    void drawPDFPage(const PDFPage& page);

    // Draws through the same compositing step as the built-in operations (shadow, alpha, blend
    // mode, mask): `draw` gets the cairo context with the fill colour as source and must stay
    // within `userBounds`. For layers above this one (text, view compositing).
    void drawWithCairo(const Rect& userBounds, const std::function<void(_cairo*)>& draw);

    // The cairo context and target, for code that needs cairo itself. Handing either out counts
    // as drawing (see hasDrawn()): what the caller does with it is not seen here.
    [[nodiscard]] _cairo* cairo() const;
    [[nodiscard]] _cairo_surface* surface() const;

    // Why the context stopped drawing, when it did: cairo keeps an error for good, and every
    // later operation on the context is then ignored. Nullopt while it is healthy.
    [[nodiscard]] std::optional<std::string> failure() const;

    // Whether anything may have changed the surface's pixels since the context was made: a fill,
    // stroke, image, gradient, text or clear, or the cairo context or surface handed out. False
    // means the pixels are exactly as the context found them, so a caller that gave it a fresh
    // transparent surface can tell "drew nothing" without reading the pixels.
    [[nodiscard]] bool hasDrawn() const;

    struct Impl;
    explicit Context(std::unique_ptr<Impl> impl);

private:
    std::unique_ptr<Impl> m_impl;
};

} // namespace cg
