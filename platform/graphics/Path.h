#pragma once

#include <memory>
#include <optional>
#include <vector>

#include <graphics/AffineTransform.h>
#include <graphics/Forward.h>
#include <graphics/Geometry.h>

namespace cg {

enum class LineCap { Butt, Round, Square };
enum class LineJoin { Miter, Round, Bevel };
enum class FillRule { Winding, EvenOdd };

// One step of a path: arcs, ellipses and quadratic curves are stored as cubic Béziers, so a
// path is plain data that any transform or renderer can take as it is.
struct PathElement {
    enum class Type { MoveTo, LineTo, CurveTo, Close };
    Type type { Type::MoveTo };
    Point points[3] {}; // MoveTo/LineTo: points[0]; CurveTo: control 1, control 2, end

    bool operator==(const PathElement&) const = default;
};

// A reusable vector path with its own stroke settings, as the platform's Bézier path object
// (and its immutable path underneath) has it. Coordinates are user-space points, y downward.
// Made with `create()` or a factory; owned by whoever draws with it; not shared across threads
// while it is being changed.
class Path {
public:
    [[nodiscard]] static std::shared_ptr<Path> create();
    [[nodiscard]] static std::shared_ptr<Path> bezierPathWithRect(const Rect& rect);
    [[nodiscard]] static std::shared_ptr<Path> bezierPathWithOvalInRect(const Rect& rect);
    [[nodiscard]] static std::shared_ptr<Path> bezierPathWithRoundedRect(const Rect& rect, double cornerRadius);
    // Same `clockwise` rule as addArc below.
    [[nodiscard]] static std::shared_ptr<Path> bezierPathWithArcCenter(Point center, double radius, double startAngle, double endAngle,
        bool clockwise);

    void moveToPoint(Point p);
    void addLineToPoint(Point p);
    void addCurveToPoint(Point end, Point control1, Point control2);
    void addQuadCurveToPoint(Point end, Point control);
    // Angles in radians, 0 along +x, growing toward +y. `clockwise` as the Bézier path object
    // has it on screen: YES runs with growing angles, which turn clockwise on the y-down screen.
    // The context's addArc takes the opposite flag (see Context). Joins the current point to the
    // arc's start with a line; the arc covers at most one full turn.
    void addArc(Point center, double radius, double startAngle, double endAngle, bool clockwise);
    // A circular arc of the radius tangent to the line from the current point to `tangent1` and
    // to the line from `tangent1` to `tangent2`, joined to the current point with a line. Only a
    // line to `tangent1` when the points are in a line or the radius is 0.
    void addArcToPoint(Point tangent1, Point tangent2, double radius);
    void addRect(const Rect& rect);
    void addEllipseInRect(const Rect& rect);
    void addRoundedRect(const Rect& rect, double cornerRadius);
    void closePath();
    void appendPath(const Path& other);
    void applyTransform(const AffineTransform& transform);
    void removeAllPoints();

    [[nodiscard]] bool isEmpty() const { return m_elements.empty(); }
    [[nodiscard]] std::optional<Point> currentPoint() const { return m_current; }
    // The bounding box of all points, control points included; null for an empty path.
    [[nodiscard]] Rect bounds() const;
    [[nodiscard]] const std::vector<PathElement>& elements() const { return m_elements; }

    // Stroke settings used by the path's own fill/stroke (through a Context).
    double lineWidth { 1 };
    LineCap lineCapStyle { LineCap::Butt };
    LineJoin lineJoinStyle { LineJoin::Miter };
    double miterLimit { 10 };
    bool usesEvenOddFillRule { false };
    std::vector<double> dashPattern;
    double dashPhase { 0 };

    // Draw the path in the context's fill or stroke colour, with the path's settings, leaving
    // the context's own path and state as they were.
    void fill(Context& context) const;
    void stroke(Context& context) const;
    // Intersect the context's clip with the path (by its fill rule).
    void addClip(Context& context) const;

private:
    void ensureStart(Point p);

    std::vector<PathElement> m_elements;
    std::optional<Point> m_current;
    std::optional<Point> m_subpathStart;
};

// Appends the cubic Béziers of a circular arc (no move or line to its start) to `out`.
// `sweep` is signed: positive runs with growing angles.
void appendArcCurves(std::vector<PathElement>& out, Point center, double radius, double startAngle, double sweep);

// Sweep of an arc from start to end in the given direction, within one full turn.
[[nodiscard]] double arcSweep(double startAngle, double endAngle, bool increasing);

} // namespace cg
