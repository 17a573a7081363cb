/*
 * Builds, combines, inverts and applies 2-D affine transforms as values; no method changes the
 * object it is called on. translated(), scaled() and rotated() go through concat(), so the order
 * of application is decided in one place, and a rectangle is mapped through the point version of
 * apply().
 */
#include <graphics/AffineTransform.h>

#include <algorithm>
#include <cmath>

namespace cg {

AffineTransform AffineTransform::makeTranslation(double tx, double ty) { return { 1, 0, 0, 1, tx, ty }; }

AffineTransform AffineTransform::makeScale(double sx, double sy) { return { sx, 0, 0, sy, 0, 0 }; }

AffineTransform AffineTransform::makeRotation(double angle)
{
    double s = std::sin(angle);
    double c = std::cos(angle);
    // A quarter turn is exact (cos(pi / 2) comes out as 6e-17): drawing under it then meets
    // whole pixels, which keeps images sharp and lets them be copied rather than resampled.
    if (std::abs(s) < 1e-15)
        s = 0;
    if (std::abs(c) < 1e-15)
        c = 0;
    return { c, s, -s, c, 0, 0 };
}

// The platform's CGAffineTransformTranslate/Scale/Rotate prepend the new step: it acts in the
// transform's own (inner) coordinates, before the existing transform.
AffineTransform AffineTransform::translated(double x, double y) const { return makeTranslation(x, y).concat(*this); }

AffineTransform AffineTransform::scaled(double sx, double sy) const { return makeScale(sx, sy).concat(*this); }

AffineTransform AffineTransform::rotated(double angle) const { return makeRotation(angle).concat(*this); }

// The matrix product of this and o. A shift by 10 followed by a scale of 2 gives tx = 10 * 2 + 0 =
// 20: the second step scales the first one's offset too.
AffineTransform AffineTransform::concat(const AffineTransform& o) const
{
    return {
        a * o.a + b * o.c,
        a * o.b + b * o.d,
        c * o.a + d * o.c,
        c * o.b + d * o.d,
        tx * o.a + ty * o.c + o.tx,
        tx * o.b + ty * o.d + o.ty,
    };
}

std::optional<AffineTransform> AffineTransform::inverted() const
{
    // A determinant of 0 means the plane collapses to a line or a point, which nothing can undo.
    double det = a * d - b * c;
    if (det == 0 || !std::isfinite(det))
        return std::nullopt;
    AffineTransform r;
    r.a = d / det;
    r.b = -b / det;
    r.c = -c / det;
    r.d = a / det;
    // For a scale of 2 with tx 10, det is 4 and the new tx is (0 - 2 * 10) / 4 = -5: 3 maps to 16,
    // and 16 / 2 - 5 is 3 again.
    r.tx = (c * ty - d * tx) / det;
    r.ty = (b * tx - a * ty) / det;
    return r;
}

// An exact comparison: a transform that is off by rounding is not the identity; nearlyEqual()
// allows for that.
bool AffineTransform::isIdentity() const { return *this == AffineTransform {}; }

Point AffineTransform::apply(Point p) const { return { a * p.x + c * p.y + tx, b * p.x + d * p.y + ty }; }

Size AffineTransform::apply(Size s) const { return { a * s.width + c * s.height, b * s.width + d * s.height }; }

Rect AffineTransform::apply(const Rect& rect) const
{
    if (rect.isNull())
        return rect;
    Rect r = rect.standardized();
    // A turn can make any corner the extreme one. A quarter turn of (0, 0, 10, 20) gives (-20, 0,
    // 20, 10).
    Point corners[4] = {
        apply(Point { r.minX(), r.minY() }),
        apply(Point { r.maxX(), r.minY() }),
        apply(Point { r.minX(), r.maxY() }),
        apply(Point { r.maxX(), r.maxY() }),
    };
    double x0 = corners[0].x, x1 = corners[0].x, y0 = corners[0].y, y1 = corners[0].y;
    for (auto& p : corners) {
        x0 = std::min(x0, p.x);
        x1 = std::max(x1, p.x);
        y0 = std::min(y0, p.y);
        y1 = std::max(y1, p.y);
    }
    return { x0, y0, x1 - x0, y1 - y0 };
}

bool nearlyEqual(const AffineTransform& x, const AffineTransform& y, double tolerance)
{
    return nearlyEqual(x.a, y.a, tolerance) && nearlyEqual(x.b, y.b, tolerance) && nearlyEqual(x.c, y.c, tolerance)
        && nearlyEqual(x.d, y.d, tolerance) && nearlyEqual(x.tx, y.tx, tolerance) && nearlyEqual(x.ty, y.ty, tolerance);
}

} // namespace cg
