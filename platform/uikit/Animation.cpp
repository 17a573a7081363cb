#include <uikit/Animation.h>

#include <algorithm>
#include <cmath>

namespace ui {

AnimationCurve curveFromOptions(AnimationOptions options)
{
    switch ((options & AnimationOption::CurveMask) >> 16) {
    case 1:
        return AnimationCurve::EaseIn;
    case 2:
        return AnimationCurve::EaseOut;
    case 3:
        return AnimationCurve::Linear;
    default:
        return AnimationCurve::EaseInOut;
    }
}

namespace {

// Cubic Bézier timing function from (0, 0) to (1, 1) with control points (x1, y1), (x2, y2):
// solves x(s) = t for s by bisection (x is monotonic for these control points) and returns y(s).
double cubicTiming(double x1, double y1, double x2, double y2, double t)
{
    auto bezier = [](double p1, double p2, double s) {
        double u = 1 - s;
        return 3 * u * u * s * p1 + 3 * u * s * s * p2 + s * s * s;
    };
    double lo = 0, hi = 1, s = t;
    for (int i = 0; i < 60; ++i) {
        s = (lo + hi) / 2;
        double x = bezier(x1, x2, s);
        if (std::abs(x - t) < 1e-9)
            break;
        if (x < t)
            lo = s;
        else
            hi = s;
    }
    return bezier(y1, y2, s);
}

} // namespace

double evaluateCurve(AnimationCurve curve, double t)
{
    t = std::clamp(t, 0.0, 1.0);
    if (t <= 0 || t >= 1)
        return t;
    switch (curve) {
    case AnimationCurve::EaseInOut:
        return cubicTiming(0.42, 0, 0.58, 1, t);
    case AnimationCurve::EaseIn:
        return cubicTiming(0.42, 0, 1, 1, t);
    case AnimationCurve::EaseOut:
        return cubicTiming(0, 0, 0.58, 1, t);
    case AnimationCurve::Linear:
        return t;
    }
    return t;
}

} // namespace ui
