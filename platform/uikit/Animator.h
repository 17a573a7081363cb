#pragma once

#include <memory>
#include <string>
#include <vector>

#include <foundation/Timer.h>
#include <uikit/Animation.h>
#include <uikit/Forward.h>
#include <uikit/Layer.h>

namespace ui {

// The animation engine behind the view animation calls.
//
// Terms: a *block* (AnimationGroup) is one animateWithDuration call or one begin/commit pair;
// it has parameters (duration, delay, curve, options) and a completion. While a block's
// animations closure runs, it is *open*: setters of animatable layer properties (bounds,
// position, transform, opacity, background colour) ask the engine to record a
// *property animation* (from -> to, start time, duration, curve) on the layer, which replaces
// a running animation of the same property (that one ends *removed*). Model values change at
// once; Layer::presentation() interpolates the running animations at the clock's time.
//
// States of a property animation: running -> finished (its time is up, at a frame tick) or
// removed (replaced, layer removed or destroyed). A block completes once all its animations
// have left running, on a frame tick, with finished = true only when none was removed; a
// block without animations completes on the next tick (finished).
//
// Frames: a repeating ~60 Hz timer on the main run loop, scheduled only while blocks are
// pending; in virtual time RunLoop::advanceBy drives it deterministically.
//
// Invariants (assertInvariants): every pending block has completed == false; every property
// animation on a layer is running and belongs to a pending block; the timer is scheduled iff
// blocks are pending.
class Animator {
public:
    static constexpr double kFrameInterval = 1.0 / 60;

    struct Parameters {
        double duration { 0.2 };
        double delay { 0 };
        AnimationCurve curve { AnimationCurve::EaseInOut };
        AnimationOptions options { 0 };
        double repeatCount { 0 };
        bool autoreverses { false };
    };

    struct Group;

    [[nodiscard]] static Animator& shared();

    // Opens a block; closed by closeBlock. Nested blocks inherit duration and curve unless the
    // options override them.
    void openBlock(Parameters parameters, AnimationCompletion completion);
    void closeBlock();
    [[nodiscard]] bool isBlockOpen() const { return !m_stack.empty(); }
    // Whether a property set now would be animated (a block is open, animations are on).
    [[nodiscard]] bool willAnimateChanges() const { return !m_stack.empty() && m_enabled && m_suppressed == 0; }
    // The begin/commit style's parameters apply to the innermost open block.
    Group* currentGroup();

    void setEnabled(bool enabled) { m_enabled = enabled; }
    [[nodiscard]] bool isEnabled() const { return m_enabled; }
    // Inside transitionWithView without AllowAnimatedContent property changes are not animated.
    void pushSuppressed();
    void popSuppressed();

    // Called by Layer setters before the model changes: records an animation when a block is
    // open and animations are on. `oldModel` is the model before the change.
    void propertyWillChange(Layer& layer, int property, const LayerGeometry& oldModel, const LayerGeometry& newModel);
    // Transitions (layer and view transitions) complete with the block when given one.
    void addTransition(Layer& layer, std::shared_ptr<Layer::ActiveTransition> transition, bool inBlock);
    // Ends every running animation of the layer as removed.
    void removeAnimations(Layer& layer);

    // A frame: ends the animations whose time is up and completes blocks. Called by the timer.
    void tick();
    [[nodiscard]] bool hasRunningAnimations() const { return !m_pending.empty(); }
    [[nodiscard]] std::size_t pendingBlockCount() const { return m_pending.size(); }
    void assertInvariants() const;
    // Drops everything without completing (tests).
    void reset();

    // Property identifiers.
    enum Property { kBounds = 0, kPosition = 1, kTransform = 2, kOpacity = 3, kBackgroundColor = 4 };

private:
    Animator() = default;
    void ensureTimer();
    void attachGroup(const std::shared_ptr<Group>& group);

    std::vector<std::shared_ptr<Group>> m_stack;
    std::vector<std::shared_ptr<Group>> m_pending;
    std::vector<std::weak_ptr<Layer>> m_layers;
    ns::ScopedTimer m_timer;
    bool m_enabled { true };
    int m_suppressed { 0 };
};

// A running change of one property of one layer (see Animator).
struct Layer::PropertyAnimation {
    enum class State { Running, Finished, Removed };
    int property { 0 };
    LayerGeometry from;
    LayerGeometry to;
    // Start and duration are fixed when the block closes; until then the animation shows its
    // start value.
    double start { 0 };
    double duration { 0 };
    AnimationCurve curve { AnimationCurve::EaseInOut };
    double repeatCount { 0 };
    bool autoreverses { false };
    bool allowsInteraction { false };
    bool scheduled { false };
    State state { State::Running };

    // Total time from start to end (infinite when repeating forever).
    [[nodiscard]] double totalDuration() const;
    [[nodiscard]] double endTime() const { return start + totalDuration(); }
    // Writes the property's value at `time` into `geometry`.
    void apply(LayerGeometry& geometry, double time) const;
};

// A transition of a layer: the snapshot of its old look gives way to its live look.
struct Layer::ActiveTransition {
    enum class Kind { Fade, MoveIn, Push, Reveal, FlipFromLeft, FlipFromRight, FlipFromTop, FlipFromBottom, CurlUp, CurlDown };
    std::shared_ptr<cg::Image> snapshot;
    cg::Rect snapshotBounds;
    Kind kind { Kind::Fade };
    Transition::Subtype subtype { Transition::Subtype::FromLeft };
    double start { 0 };
    double duration { 0 };
    AnimationCurve curve { AnimationCurve::EaseInOut };
    bool scheduled { false };
    PropertyAnimation::State state { PropertyAnimation::State::Running };

    // Eased progress 0..1 at `time` (0 before it is scheduled).
    [[nodiscard]] double progress(double time) const;
};

// One animation block (see Animator).
struct Animator::Group {
    Parameters parameters;
    AnimationCompletion completion;
    std::string animationID;
    void* context { nullptr };
    std::shared_ptr<void> delegate;
    AnimationWillStart willStart;
    AnimationDidStop didStop;
    bool beginCommitStyle { false };
    bool closed { false };
    bool completed { false };
    std::vector<std::shared_ptr<Layer::PropertyAnimation>> animations;
    std::vector<std::shared_ptr<Layer::ActiveTransition>> transitions;
    // Begin/commit transitions wait for the commit: the layer and its pending transition.
    std::vector<std::pair<std::weak_ptr<Layer>, std::shared_ptr<Layer::ActiveTransition>>> pendingTransitions;
};

} // namespace ui
