/*
 * Builds vector paths as a flat list of moves, lines, cubic curves and closes. Arcs, ellipses,
 * rounded corners and quadratic curves are all turned into cubics on the way in. The adding
 * methods share the current point and the subpath's start, which have to stay in step with the
 * list because later segments and `closePath()` continue from them. Filling, stroking and clipping
 * hand the finished path to a `Context`.
 */
#include <graphics/Path.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include <graphics/Context.h>

namespace cg {

namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;

Point pointOnCircle(Point c, double r, double angle) { return { c.x + r * std::cos(angle), c.y + r * std::sin(angle) }; }

} // namespace

// Going from 0 to -π/2 with growing angles gives a difference of -π/2, which wraps to 3π/2; with
// falling angles the result is -π/2. A forward difference beyond a full turn is cut to 2π, not
// wrapped, so that it still draws a whole circle.
double arcSweep(double startAngle, double endAngle, bool increasing)
{
    double sweep = increasing ? endAngle - startAngle : startAngle - endAngle;
    if (sweep < 0) {
        sweep = std::fmod(sweep, kTwoPi);
        if (sweep < 0)
            sweep += kTwoPi;
    }
    sweep = std::min(sweep, kTwoPi);
    return increasing ? sweep : -sweep;
}

void appendArcCurves(std::vector<PathElement>& out, Point center, double radius, double startAngle, double sweep)
{
    if (sweep == 0)
        return;
    // Each cubic covers at most a quarter turn, where it stays very close to the circle: 100
    // degrees make two pieces of 50, a full turn makes four. The 1e-9 keeps rounding from adding a
    // fifth.
    int segments = std::max(1, static_cast<int>(std::ceil(std::fabs(sweep) / (std::numbers::pi / 2) - 1e-9)));
    double step = sweep / segments;
    // Control distance of a cubic that best matches a circular arc of `step` radians.
    double k = 4.0 / 3.0 * std::tan(step / 4);
    double angle = startAngle;
    for (int i = 0; i < segments; ++i) {
        double a0 = angle;
        // The last piece ends at the exact end angle, so that rounding from the repeated additions
        // does not build up there.
        double a1 = (i == segments - 1) ? startAngle + sweep : angle + step;
        Point p0 = pointOnCircle(center, radius, a0);
        Point p1 = pointOnCircle(center, radius, a1);
        PathElement e;
        e.type = PathElement::Type::CurveTo;
        // The control points lie on the tangents at both ends. `k` takes the sign of `step`, so a
        // negative sweep turns the tangents round without a separate case; for a quarter turn it
        // is about 0.552.
        e.points[0] = { p0.x - k * radius * std::sin(a0), p0.y + k * radius * std::cos(a0) };
        e.points[1] = { p1.x + k * radius * std::sin(a1), p1.y - k * radius * std::cos(a1) };
        e.points[2] = p1;
        out.push_back(e);
        angle = a1;
    }
}

std::shared_ptr<Path> Path::create() { return std::make_shared<Path>(); }

std::shared_ptr<Path> Path::bezierPathWithRect(const Rect& rect)
{
    auto p = create();
    p->addRect(rect);
    return p;
}

std::shared_ptr<Path> Path::bezierPathWithOvalInRect(const Rect& rect)
{
    auto p = create();
    p->addEllipseInRect(rect);
    return p;
}

std::shared_ptr<Path> Path::bezierPathWithRoundedRect(const Rect& rect, double cornerRadius)
{
    auto p = create();
    p->addRoundedRect(rect, cornerRadius);
    return p;
}

std::shared_ptr<Path> Path::bezierPathWithArcCenter(Point center, double radius, double startAngle, double endAngle, bool clockwise)
{
    auto p = create();
    p->addArc(center, radius, startAngle, endAngle, clockwise);
    return p;
}

void Path::moveToPoint(Point p)
{
    m_elements.push_back({ PathElement::Type::MoveTo, { p } });
    m_current = p;
    m_subpathStart = p;
}

// A line or curve without a current point starts a subpath where it begins, as the platform does.
void Path::ensureStart(Point p)
{
    if (!m_current)
        moveToPoint(p);
}

void Path::addLineToPoint(Point p)
{
    ensureStart(p);
    m_elements.push_back({ PathElement::Type::LineTo, { p } });
    m_current = p;
}

void Path::addCurveToPoint(Point end, Point control1, Point control2)
{
    // Without a current point the curve starts at its first control point.
    ensureStart(control1);
    m_elements.push_back({ PathElement::Type::CurveTo, { control1, control2, end } });
    m_current = end;
}

void Path::addQuadCurveToPoint(Point end, Point control)
{
    ensureStart(control);
    // `ensureStart()` has made sure that there is a current point.
    Point p0 = *m_current;
    // A cubic equals the quadratic when its controls lie two thirds of the way from each end to
    // the quadratic's control. From (0, 0) to (6, 0) with control (3, 3) they are (2, 2) and (4,
    // 2).
    Point c1 { p0.x + 2.0 / 3.0 * (control.x - p0.x), p0.y + 2.0 / 3.0 * (control.y - p0.y) };
    Point c2 { end.x + 2.0 / 3.0 * (control.x - end.x), end.y + 2.0 / 3.0 * (control.y - end.y) };
    addCurveToPoint(end, c1, c2);
}

void Path::addArc(Point center, double radius, double startAngle, double endAngle, bool clockwise)
{
    Point start = pointOnCircle(center, radius, startAngle);
    if (m_current)
        addLineToPoint(start);
    else
        moveToPoint(start);
    double sweep = arcSweep(startAngle, endAngle, clockwise);
    appendArcCurves(m_elements, center, radius, startAngle, sweep);
    // `appendArcCurves()` writes to the list only, so the current point must be moved here;
    // otherwise the next segment would continue from the arc's start.
    m_current = pointOnCircle(center, radius, startAngle + sweep);
}

void Path::addArcToPoint(Point t1, Point t2, double radius)
{
    if (!m_current) {
        moveToPoint(t1);
        return;
    }
    Point p0 = *m_current;
    double v1x = p0.x - t1.x, v1y = p0.y - t1.y;
    double v2x = t2.x - t1.x, v2y = t2.y - t1.y;
    double l1 = std::hypot(v1x, v1y), l2 = std::hypot(v2x, v2y);
    double cross = v1x * v2y - v1y * v2x;
    // The cross product is l1 · l2 · sin of the angle, so comparing it with l1 · l2 tests the
    // angle alone, whatever the lengths. Points in a line would make the divisions below blow up.
    if (radius <= 0 || l1 == 0 || l2 == 0 || std::fabs(cross) < 1e-12 * l1 * l2) {
        addLineToPoint(t1);
        return;
    }
    v1x /= l1, v1y /= l1, v2x /= l2, v2y /= l2;
    double cosTheta = std::clamp(v1x * v2x + v1y * v2y, -1.0, 1.0);
    double theta = std::acos(cosTheta); // angle at t1 between the two lines
    // Example: from (0, 0) with t1 (10, 0), t2 (10, 10) and radius 2, the angle is 90 degrees and
    // the tangent distance 2. The arc runs from (8, 0) to (10, 2) around (8, 2), a sweep of π/2.
    double tangentDistance = radius / std::tan(theta / 2);
    double centerDistance = radius / std::sin(theta / 2);
    // The sum of the two unit vectors points along the bisector, on which the centre lies.
    double bx = v1x + v2x, by = v1y + v2y;
    double bl = std::hypot(bx, by);
    Point center { t1.x + bx / bl * centerDistance, t1.y + by / bl * centerDistance };
    Point start { t1.x + v1x * tangentDistance, t1.y + v1y * tangentDistance };
    Point end { t1.x + v2x * tangentDistance, t1.y + v2y * tangentDistance };
    double a0 = std::atan2(start.y - center.y, start.x - center.x);
    double a1 = std::atan2(end.y - center.y, end.x - center.x);
    double sweep = a1 - a0;
    // Picks the short way round, as a corner's arc is always under half a turn. Angles from 3 to
    // -3 differ by -6, which becomes about 0.28.
    while (sweep > std::numbers::pi)
        sweep -= kTwoPi;
    while (sweep < -std::numbers::pi)
        sweep += kTwoPi;
    addLineToPoint(start);
    appendArcCurves(m_elements, center, radius, a0, sweep);
    m_current = end;
}

void Path::addRect(const Rect& rect)
{
    Rect r = rect.standardized();
    moveToPoint({ r.minX(), r.minY() });
    addLineToPoint({ r.maxX(), r.minY() });
    addLineToPoint({ r.maxX(), r.maxY() });
    addLineToPoint({ r.minX(), r.maxY() });
    closePath();
}

void Path::addEllipseInRect(const Rect& rect)
{
    Rect r = rect.standardized();
    if (r.isNull())
        return;
    // A unit circle scaled into the rectangle, starting at its right-hand point.
    std::vector<PathElement> unit;
    // Scaling the control points scales the curve itself, so four quarter arcs of a circle serve
    // for any ellipse.
    appendArcCurves(unit, { 0, 0 }, 1, 0, kTwoPi);
    double cx = r.midX(), cy = r.midY(), rx = r.width() / 2, ry = r.height() / 2;
    auto map = [&](Point p) { return Point { cx + p.x * rx, cy + p.y * ry }; };
    moveToPoint(map({ 1, 0 }));
    for (auto& e : unit)
        addCurveToPoint(map(e.points[2]), map(e.points[0]), map(e.points[1]));
    closePath();
}

void Path::addRoundedRect(const Rect& rect, double cornerRadius)
{
    Rect r = rect.standardized();
    // At most half the shorter side, so that neighbouring corners cannot overlap: a 100 by 40
    // rectangle asked for 30 gets 20.
    double radius = std::clamp(cornerRadius, 0.0, std::min(r.width(), r.height()) / 2);
    if (radius <= 0) {
        addRect(r);
        return;
    }
    constexpr double pi = std::numbers::pi;
    // Starts on the minimum-y edge, just after the corner. Each `addArc()` draws the straight edge
    // up to its corner by joining the current point to its start, and the last arc ends back here.
    moveToPoint({ r.minX() + radius, r.minY() });
    addArc({ r.maxX() - radius, r.minY() + radius }, radius, -pi / 2, 0, true);
    addArc({ r.maxX() - radius, r.maxY() - radius }, radius, 0, pi / 2, true);
    addArc({ r.minX() + radius, r.maxY() - radius }, radius, pi / 2, pi, true);
    addArc({ r.minX() + radius, r.minY() + radius }, radius, pi, 3 * pi / 2, true);
    closePath();
}

void Path::closePath()
{
    if (!m_current)
        return;
    m_elements.push_back({ PathElement::Type::Close, {} });
    // A segment added after closing continues from the subpath's start.
    m_current = m_subpathStart;
}

void Path::appendPath(const Path& other)
{
    for (auto& e : other.m_elements)
        m_elements.push_back(e);
    // An empty `other` leaves this path's current point alone.
    if (other.m_current) {
        m_current = other.m_current;
        m_subpathStart = other.m_subpathStart;
    }
}

void Path::applyTransform(const AffineTransform& t)
{
    for (auto& e : m_elements) {
        for (auto& p : e.points)
            p = t.apply(p);
    }
    // The current point and subpath start move along, so that segments added later join the
    // transformed path.
    if (m_current)
        m_current = t.apply(*m_current);
    if (m_subpathStart)
        m_subpathStart = t.apply(*m_subpathStart);
}

void Path::removeAllPoints()
{
    m_elements.clear();
    m_current.reset();
    m_subpathStart.reset();
}

Rect Path::bounds() const
{
    Rect result = Rect::null();
    for (auto& e : m_elements) {
        // Counts only the points the element type uses; the unused slots would otherwise stretch
        // the box.
        int count = e.type == PathElement::Type::CurveTo ? 3 : (e.type == PathElement::Type::Close ? 0 : 1);
        for (int i = 0; i < count; ++i)
            result = result.unionWith(Rect { e.points[i], Size {} });
    }
    return result;
}

void Path::fill(Context& context) const { context.fillPath(*this); }

void Path::stroke(Context& context) const { context.strokePath(*this); }

void Path::addClip(Context& context) const { context.clipToPath(*this); }

} // namespace cg
