/*
 * Rectangle arithmetic, comparison within a tolerance, and text forms for points, sizes and
 * rectangles. A rectangle may carry a negative width or height, so the Rect methods first bring it
 * to standardized form, with the origin at the smallest corner. An infinite origin marks the null
 * rectangle, meaning no area anywhere, and is handled before any arithmetic because infinity would
 * spread into the results. insetRect is the exception: it works on the fields as they stand.
 */
#include <graphics/Geometry.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace cg {

double Rect::minX() const { return standardized().origin.x; }
double Rect::midX() const
{
    auto r = standardized();
    return r.origin.x + r.size.width / 2;
}
double Rect::maxX() const
{
    auto r = standardized();
    return r.origin.x + r.size.width;
}
double Rect::minY() const { return standardized().origin.y; }
double Rect::midY() const
{
    auto r = standardized();
    return r.origin.y + r.size.height / 2;
}
double Rect::maxY() const
{
    auto r = standardized();
    return r.origin.y + r.size.height;
}

// The result when there is no rectangle to give. It differs from an empty one, which still has a
// position.
Rect Rect::null()
{
    double inf = std::numeric_limits<double>::infinity();
    return { inf, inf, 0, 0 };
}

bool Rect::isNull() const { return std::isinf(origin.x) || std::isinf(origin.y); }

// A negative width or height is not empty: it describes a real area measured from the opposite
// corner.
bool Rect::isEmpty() const { return isNull() || size.width == 0 || size.height == 0; }

Rect Rect::standardized() const
{
    if (isNull())
        return *this;
    Rect r = *this;
    // Moves the origin to the other edge and flips the sign, leaving the covered area alone: x 10
    // with width -4 becomes x 6 with width 4.
    if (r.size.width < 0) {
        r.origin.x += r.size.width;
        r.size.width = -r.size.width;
    }
    if (r.size.height < 0) {
        r.origin.y += r.size.height;
        r.size.height = -r.size.height;
    }
    return r;
}

// Negative amounts grow the rectangle. Insetting a width of 10 by 5 leaves a zero-width rectangle,
// while 6 would leave -2 and gives null.
Rect Rect::insetBy(double dx, double dy) const
{
    if (isNull())
        return *this;
    Rect r = standardized();
    r.origin.x += dx;
    r.origin.y += dy;
    r.size.width -= 2 * dx;
    r.size.height -= 2 * dy;
    if (r.size.width < 0 || r.size.height < 0)
        return null();
    return r;
}

Rect Rect::offsetBy(double dx, double dy) const
{
    if (isNull())
        return *this;
    Rect r = standardized();
    r.origin.x += dx;
    r.origin.y += dy;
    return r;
}

Rect Rect::unionWith(const Rect& other) const
{
    // Null adds nothing to a union. Without these checks its infinite maximum would make the
    // result infinitely wide. An empty rectangle, by contrast, still stretches the union to its
    // position.
    if (isNull())
        return other.standardized();
    if (other.isNull())
        return standardized();
    double x0 = std::min(minX(), other.minX());
    double y0 = std::min(minY(), other.minY());
    double x1 = std::max(maxX(), other.maxX());
    double y1 = std::max(maxY(), other.maxY());
    return { x0, y0, x1 - x0, y1 - y0 };
}

Rect Rect::intersection(const Rect& other) const
{
    if (isNull() || other.isNull())
        return null();
    double x0 = std::max(minX(), other.minX());
    double y0 = std::max(minY(), other.minY());
    double x1 = std::min(maxX(), other.maxX());
    double y1 = std::min(maxY(), other.maxY());
    // Strictly less, so rectangles that merely share an edge yield a zero-width or zero-height
    // result with a position, not null.
    if (x1 < x0 || y1 < y0)
        return null();
    return { x0, y0, x1 - x0, y1 - y0 };
}

bool Rect::intersects(const Rect& other) const
{
    Rect r = intersection(other);
    // Demands real area, so touching edges do not count here although intersection() returns a
    // non-null rectangle for them.
    return !r.isNull() && r.size.width > 0 && r.size.height > 0;
}

bool Rect::contains(Point p) const
{
    if (isNull())
        return false;
    // The minimum edges belong to the rectangle and the maximum edges do not, so a point on the
    // border between two adjoining rectangles falls in just one.
    return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY();
}

bool Rect::contains(const Rect& other) const
{
    if (isNull() || other.isNull())
        return false;
    // Here all edges are inclusive, so a rectangle contains itself.
    return other.minX() >= minX() && other.maxX() <= maxX() && other.minY() >= minY() && other.maxY() <= maxY();
}

Rect Rect::integral() const
{
    if (isNull())
        return *this;
    double x0 = std::floor(minX());
    double y0 = std::floor(minY());
    double x1 = std::ceil(maxX());
    double y1 = std::ceil(maxY());
    return { x0, y0, x1 - x0, y1 - y0 };
}

// Neither standardizes nor checks for null, so insets larger than the rectangle leave a negative
// size.
Rect insetRect(const Rect& rect, const EdgeInsets& insets)
{
    return { rect.origin.x + insets.left, rect.origin.y + insets.top, rect.size.width - insets.left - insets.right,
        rect.size.height - insets.top - insets.bottom };
}

bool nearlyEqual(double a, double b, double tolerance)
{
    // Needed for infinities: their difference is NaN, which fails the tolerance test, and two null
    // rectangles would then compare unequal.
    if (a == b)
        return true;
    return std::fabs(a - b) <= tolerance;
}

bool nearlyEqual(Point a, Point b, double tolerance) { return nearlyEqual(a.x, b.x, tolerance) && nearlyEqual(a.y, b.y, tolerance); }

bool nearlyEqual(Size a, Size b, double tolerance)
{
    return nearlyEqual(a.width, b.width, tolerance) && nearlyEqual(a.height, b.height, tolerance);
}

bool nearlyEqual(const Rect& a, const Rect& b, double tolerance)
{
    return nearlyEqual(a.origin, b.origin, tolerance) && nearlyEqual(a.size, b.size, tolerance);
}

namespace {

std::string number(double v)
{
    // Negative zero compares equal to zero, so this replaces it with the positive one.
    if (v == 0)
        v = 0; // no "-0"
    char buffer[64];
    // Writes the shortest digits that read back as the same double, whatever the locale, so 0.1
    // gives "0.1". 64 characters are ample for that form, hence no error check.
    auto result = std::to_chars(buffer, buffer + sizeof buffer, v);
    return std::string(buffer, result.ptr);
}

} // namespace

// Built with append: GCC 12 warns falsely (-Wrestrict) about "{" + std::string at -O3.
std::string stringFromPoint(Point p)
{
    std::string out("{");
    out.append(number(p.x)).append(", ").append(number(p.y)).append("}");
    return out;
}

std::string stringFromSize(Size s)
{
    std::string out("{");
    out.append(number(s.width)).append(", ").append(number(s.height)).append("}");
    return out;
}

// Nests the other two forms: origin 1, 2 and size 3, 4 give "{{1, 2}, {3, 4}}". The fields are
// written as stored, without standardizing.
std::string stringFromRect(const Rect& r)
{
    std::string out("{");
    out.append(stringFromPoint(r.origin)).append(", ").append(stringFromSize(r.size)).append("}");
    return out;
}

} // namespace cg
