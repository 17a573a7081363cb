#pragma once

#include <optional>

#include <graphics/Geometry.h>

namespace cg {

// A 2-D affine transform in the platform's row-vector form: a point (x, y) maps to
// (a x + c y + tx, b x + d y + ty). `concat(t1, t2)` applies t1 first, then t2.
struct AffineTransform {
    double a { 1 };
    double b { 0 };
    double c { 0 };
    double d { 1 };
    double tx { 0 };
    double ty { 0 };

    [[nodiscard]] static AffineTransform identity() { return {}; }
    [[nodiscard]] static AffineTransform makeTranslation(double tx, double ty);
    [[nodiscard]] static AffineTransform makeScale(double sx, double sy);
    // Angle in radians; positive angles turn +x toward +y (clockwise on a y-down screen).
    [[nodiscard]] static AffineTransform makeRotation(double angle);

    [[nodiscard]] AffineTransform translated(double tx, double ty) const;
    [[nodiscard]] AffineTransform scaled(double sx, double sy) const;
    [[nodiscard]] AffineTransform rotated(double angle) const;
    // This transform followed by `other`.
    [[nodiscard]] AffineTransform concat(const AffineTransform& other) const;
    // The inverse; nothing for a singular transform (the platform returns the input then).
    [[nodiscard]] std::optional<AffineTransform> inverted() const;
    [[nodiscard]] bool isIdentity() const;

    [[nodiscard]] Point apply(Point p) const;
    // Sizes ignore the translation.
    [[nodiscard]] Size apply(Size s) const;
    // The bounding box of the transformed rectangle.
    [[nodiscard]] Rect apply(const Rect& r) const;

    bool operator==(const AffineTransform&) const = default;
};

[[nodiscard]] bool nearlyEqual(const AffineTransform& x, const AffineTransform& y, double tolerance = 1e-9);

} // namespace cg
