#pragma once

#include <string>

namespace cg {

// Plain geometry values in points, origin top-left, y growing downward. The free functions
// keep the platform's names and rules: a rectangle is standardised (negative sizes flipped)
// before it is measured, and the null rectangle (infinite origin) is what an empty
// intersection gives.

struct Point {
    double x { 0 };
    double y { 0 };

    bool operator==(const Point&) const = default;
};

struct Size {
    double width { 0 };
    double height { 0 };

    bool operator==(const Size&) const = default;
};

struct Rect {
    Point origin;
    Size size;

    Rect() = default;
    Rect(double x, double y, double width, double height)
        : origin { x, y }
        , size { width, height }
    { }
    Rect(Point o, Size s)
        : origin(o)
        , size(s)
    { }

    [[nodiscard]] double x() const { return origin.x; }
    [[nodiscard]] double y() const { return origin.y; }
    [[nodiscard]] double width() const { return size.width; }
    [[nodiscard]] double height() const { return size.height; }

    [[nodiscard]] double minX() const;
    [[nodiscard]] double midX() const;
    [[nodiscard]] double maxX() const;
    [[nodiscard]] double minY() const;
    [[nodiscard]] double midY() const;
    [[nodiscard]] double maxY() const;

    // The null rectangle: the result of intersecting rectangles that do not meet.
    [[nodiscard]] static Rect null();
    [[nodiscard]] static Rect zero() { return {}; }
    [[nodiscard]] bool isNull() const;
    // Null, or zero width or height.
    [[nodiscard]] bool isEmpty() const;
    [[nodiscard]] Rect standardized() const;

    [[nodiscard]] Rect insetBy(double dx, double dy) const;
    [[nodiscard]] Rect offsetBy(double dx, double dy) const;
    [[nodiscard]] Rect unionWith(const Rect& other) const;
    [[nodiscard]] Rect intersection(const Rect& other) const;
    [[nodiscard]] bool intersects(const Rect& other) const;
    // Contains the point when minX <= x < maxX and minY <= y < maxY.
    [[nodiscard]] bool contains(Point p) const;
    [[nodiscard]] bool contains(const Rect& other) const;
    // The smallest rectangle with whole-number edges that contains this one.
    [[nodiscard]] Rect integral() const;

    bool operator==(const Rect&) const = default;
};

// Insets from the four edges, as caps of a stretchable image or margins of a layout.
struct EdgeInsets {
    double top { 0 };
    double left { 0 };
    double bottom { 0 };
    double right { 0 };

    bool operator==(const EdgeInsets&) const = default;
};

[[nodiscard]] Rect insetRect(const Rect& rect, const EdgeInsets& insets);

// Equality within a tolerance, for comparisons of computed geometry.
[[nodiscard]] bool nearlyEqual(double a, double b, double tolerance = 1e-9);
[[nodiscard]] bool nearlyEqual(Point a, Point b, double tolerance = 1e-9);
[[nodiscard]] bool nearlyEqual(Size a, Size b, double tolerance = 1e-9);
[[nodiscard]] bool nearlyEqual(const Rect& a, const Rect& b, double tolerance = 1e-9);

// Texts as the platform writes them: "{10, 20}", "{{0, 0}, {320, 480}}". Whole numbers are
// written without decimals, others with the shortest exact form ("{22.5, 10}").
[[nodiscard]] std::string stringFromPoint(Point p);
[[nodiscard]] std::string stringFromSize(Size s);
[[nodiscard]] std::string stringFromRect(const Rect& r);

} // namespace cg
