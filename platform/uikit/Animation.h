#pragma once

#include <functional>
#include <string>

namespace ui {

// Options of the block animations, with the platform's bit values, combined with `|`.
using AnimationOptions = unsigned;
namespace AnimationOption {
constexpr AnimationOptions None = 0;
constexpr AnimationOptions LayoutSubviews = 1u << 0;
constexpr AnimationOptions AllowUserInteraction = 1u << 1;
constexpr AnimationOptions BeginFromCurrentState = 1u << 2;
constexpr AnimationOptions Repeat = 1u << 3;
constexpr AnimationOptions Autoreverse = 1u << 4;
constexpr AnimationOptions OverrideInheritedDuration = 1u << 5;
constexpr AnimationOptions OverrideInheritedCurve = 1u << 6;
constexpr AnimationOptions AllowAnimatedContent = 1u << 7;
constexpr AnimationOptions ShowHideTransitionViews = 1u << 8;
constexpr AnimationOptions CurveEaseInOut = 0u << 16;
constexpr AnimationOptions CurveEaseIn = 1u << 16;
constexpr AnimationOptions CurveEaseOut = 2u << 16;
constexpr AnimationOptions CurveLinear = 3u << 16;
constexpr AnimationOptions TransitionNone = 0u << 20;
constexpr AnimationOptions TransitionFlipFromLeft = 1u << 20;
constexpr AnimationOptions TransitionFlipFromRight = 2u << 20;
constexpr AnimationOptions TransitionCurlUp = 3u << 20;
constexpr AnimationOptions TransitionCurlDown = 4u << 20;
constexpr AnimationOptions TransitionCrossDissolve = 5u << 20;
constexpr AnimationOptions TransitionFlipFromTop = 6u << 20;
constexpr AnimationOptions TransitionFlipFromBottom = 7u << 20;
constexpr AnimationOptions CurveMask = 0xFu << 16;
constexpr AnimationOptions TransitionMask = 0xFu << 20;
} // namespace AnimationOption

// The platform's animation curves (same values as the begin/commit style takes them).
enum class AnimationCurve { EaseInOut = 0, EaseIn = 1, EaseOut = 2, Linear = 3 };

// The begin/commit style's transitions (setAnimationTransition), same values.
enum class AnimationTransition { None = 0, FlipFromLeft = 1, FlipFromRight = 2, CurlUp = 3, CurlDown = 4 };

// The curve in a set of options.
[[nodiscard]] AnimationCurve curveFromOptions(AnimationOptions options);
// The eased progress (0..1) of a curve at linear progress t (0..1): cubic Bézier timing
// functions as the platform's (ease-in-out 0.42,0,0.58,1; ease-in 0.42,0,1,1; ease-out
// 0,0,0.58,1; linear).
[[nodiscard]] double evaluateCurve(AnimationCurve curve, double t);

using AnimationBlock = std::function<void()>;
using AnimationCompletion = std::function<void(bool finished)>;
// The did-stop callback of the begin/commit style: (animation identifier, finished, context).
using AnimationDidStop = std::function<void(const std::string& animationID, bool finished, void* context)>;
using AnimationWillStart = std::function<void(const std::string& animationID, void* context)>;

// A layer transition in the manner of the platform's CATransition, added to a layer with
// Layer::addTransition: the layer's look at that moment is kept and replaced by its live look
// over `duration` seconds (fade: cross-dissolve; move in, push, reveal: slides from `subtype`).
struct Transition {
    enum class Type { Fade, MoveIn, Push, Reveal };
    enum class Subtype { FromRight, FromLeft, FromTop, FromBottom };
    Type type { Type::Fade };
    Subtype subtype { Subtype::FromLeft };
    double duration { 0.25 };
    AnimationCurve curve { AnimationCurve::Linear };
};

} // namespace ui
