/*
 * Runs block animations and layer transitions from a single shared object. Opening a block pushes
 * a group on a stack, property changes made while it is open become animations in the innermost
 * group, and closing the block stamps them with one common start time and moves the group to the
 * pending list. From then on a repeating timer drives the tick, which retires what has ended,
 * finds groups with nothing left running and only then calls their callbacks. A layer and its
 * group share each animation object, so the state set on one side is how the other learns whether
 * it finished or was cut.
 */
#include <uikit/Animator.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include <foundation/Clock.h>
#include <foundation/RunLoop.h>
#include <foundation/Verify.h>
#include <uikit/Application.h>

namespace ui {

namespace {

// Start time of an animation whose block is still open: no clock reading reaches it, and
// closeBlock replaces it with the real one.
constexpr double kNotScheduled = std::numeric_limits<double>::infinity();

double lerp(double a, double b, double t) { return a + (b - a) * t; }

cg::Color lerpColor(const cg::Color& a, const cg::Color& b, double t)
{
    // A pattern has no components to mix, so the colour switches over at the halfway point.
    if (a.isPattern() || b.isPattern())
        return t < 0.5 ? a : b;
    auto rgba = [](const cg::Color& c) {
        if (auto w = c.white())
            return std::array<double, 4> { *w, *w, *w, c.alpha() };
        return std::array<double, 4> { c.red(), c.green(), c.blue(), c.alpha() };
    };
    auto x = rgba(a), y = rgba(b);
    // A clear end takes the other end's hue, so a fade to clear does not pass through black.
    if (x[3] == 0)
        x = { y[0], y[1], y[2], 0 };
    // Clear black to opaque red at t = 0.5 thus gives red at half alpha, (1, 0, 0, 0.5), and not
    // the dark (0.5, 0, 0, 0.5). When both ends are clear, both take the second one's hue and the
    // result stays clear.
    if (y[3] == 0)
        y = { x[0], x[1], x[2], 0 };
    return cg::Color::colorWithRed(lerp(x[0], y[0], t), lerp(x[1], y[1], t), lerp(x[2], y[2], t), lerp(x[3], y[3], t));
}

// Affine transforms interpolate through translation, rotation and scale (as the platform
// interpolates transforms), so a turn animates as a turn and not as a squeeze.
struct Decomposed {
    double tx, ty, sx, sy, angle, shear;
};

// Splits the matrix so that recompose can rebuild it. The angle and x scale come from the first
// axis (a, b); the y scale is the determinant over the x scale, so a mirrored matrix gets a
// negative one. For a = 0, b = 1, c = -1, d = 0 this gives a quarter turn, both scales 1 and no
// shear. A first axis of length zero has no direction, so the angle and shear are set to 0 instead
// of dividing by zero.
Decomposed decompose(const cg::AffineTransform& m)
{
    Decomposed d {};
    d.tx = m.tx;
    d.ty = m.ty;
    d.sx = std::hypot(m.a, m.b);
    d.angle = d.sx > 0 ? std::atan2(m.b, m.a) : 0;
    double det = m.a * m.d - m.b * m.c;
    d.sy = d.sx > 0 ? det / d.sx : std::hypot(m.c, m.d);
    // Shear: the part of (c, d) along the rotated x axis.
    d.shear = d.sx > 0 ? (m.a * m.c + m.b * m.d) / (d.sx * d.sx) : 0;
    return d;
}

cg::AffineTransform recompose(const Decomposed& d)
{
    double cs = std::cos(d.angle), sn = std::sin(d.angle);
    cg::AffineTransform m;
    m.a = d.sx * cs;
    m.b = d.sx * sn;
    m.c = -d.sy * sn + d.shear * m.a;
    m.d = d.sy * cs + d.shear * m.b;
    m.tx = d.tx;
    m.ty = d.ty;
    return m;
}

cg::AffineTransform lerpTransform(const cg::AffineTransform& a, const cg::AffineTransform& b, double t)
{
    // Equal ends are returned as they are, which keeps them exact instead of passing them through
    // the trigonometry.
    if (a == b)
        return a;
    Decomposed x = decompose(a), y = decompose(b);
    double turn = y.angle - x.angle;
    // Takes the shorter way round: from 170 to -170 degrees the raw difference is -340, which
    // becomes +20, so the layer turns 20 degrees on and not almost a full circle back.
    while (turn > std::numbers::pi)
        turn -= 2 * std::numbers::pi;
    while (turn < -std::numbers::pi)
        turn += 2 * std::numbers::pi;
    Decomposed r { lerp(x.tx, y.tx, t), lerp(x.ty, y.ty, t), lerp(x.sx, y.sx, t), lerp(x.sy, y.sy, t), x.angle + turn * t,
        lerp(x.shear, y.shear, t) };
    return recompose(r);
}

cg::Rect lerpRect(const cg::Rect& a, const cg::Rect& b, double t)
{
    return { lerp(a.x(), b.x(), t), lerp(a.y(), b.y(), t), lerp(a.width(), b.width(), t), lerp(a.height(), b.height(), t) };
}

// The from and to of an animation are whole geometries, but only the animated property may be
// taken from them. Copying the rest would overwrite what other animations of the same layer have
// already applied.
void copyProperty(int property, const LayerGeometry& from, LayerGeometry& to)
{
    switch (property) {
    case Animator::kBounds:
        to.bounds = from.bounds;
        break;
    case Animator::kPosition:
        to.position = from.position;
        break;
    case Animator::kTransform:
        to.transform = from.transform;
        break;
    case Animator::kOpacity:
        to.opacity = from.opacity;
        break;
    case Animator::kBackgroundColor:
        to.backgroundColor = from.backgroundColor;
        break;
    }
}

} // namespace

// A repeat count of zero or less means one run, and autoreversing doubles each run: 0.3 s repeated
// twice with autoreverse lasts 1.2 s. An endless repeat returns infinity early, so its end time is
// never reached.
double Layer::PropertyAnimation::totalDuration() const
{
    double cycles = repeatCount > 0 ? repeatCount : 1;
    if (std::isinf(cycles))
        return std::numeric_limits<double>::infinity();
    return duration * cycles * (autoreverses ? 2 : 1);
}

// Writes the animated property's value at the given time into the geometry and leaves the other
// properties alone. While the block is open or its delay is running, t stays 0 and the start value
// shows, so the layer does not jump to its new model value early.
void Layer::PropertyAnimation::apply(LayerGeometry& geometry, double time) const
{
    double t = 0;
    if (scheduled && duration > 0 && time > start) {
        double elapsed = time - start;
        double total = totalDuration();
        if (elapsed >= total) {
            // Past the end (the frame that ends it has not come yet): the model value.
            copyProperty(property, to, geometry);
            return;
        }
        double cycle = elapsed / duration;
        double whole = std::floor(cycle);
        double fraction = cycle - whole;
        if (autoreverses) {
            // Each repetition goes there and back: two durations.
            double phase = std::fmod(cycle, 2.0);
            // The second half of each there-and-back pair runs backwards: with a duration of 0.3
            // s, 0.45 s after the start is cycle 1.5, so the fraction is 2 - 1.5 = 0.5 on the way
            // back.
            fraction = phase <= 1 ? phase : 2 - phase;
        }
        t = evaluateCurve(curve, fraction);
    } else if (scheduled && duration <= 0 && time >= start) {
        // With no duration there is nothing to interpolate, and dividing by it must be avoided:
        // the target shows as soon as the start time comes.
        copyProperty(property, to, geometry);
        return;
    }
    switch (property) {
    case Animator::kBounds:
        geometry.bounds = lerpRect(from.bounds, to.bounds, t);
        break;
    case Animator::kPosition:
        geometry.position = { lerp(from.position.x, to.position.x, t), lerp(from.position.y, to.position.y, t) };
        break;
    case Animator::kTransform:
        geometry.transform = lerpTransform(from.transform, to.transform, t);
        break;
    case Animator::kOpacity:
        geometry.opacity = lerp(from.opacity, to.opacity, t);
        break;
    case Animator::kBackgroundColor:
        geometry.backgroundColor = lerpColor(from.backgroundColor, to.backgroundColor, t);
        break;
    }
}

// Goes from 0 up to the start time to 1 at the end, with the curve applied between. A linear
// transition of 0.25 s is at 0.4 after 0.1 s.
double Layer::ActiveTransition::progress(double time) const
{
    if (!scheduled || time <= start)
        return 0;
    if (duration <= 0 || time >= start + duration)
        return 1;
    return evaluateCurve(curve, (time - start) / duration);
}

Animator& Animator::shared()
{
    // Allocated once and never deleted, so it is still there for code that runs during static
    // destruction.
    static Animator* animator = new Animator;
    return *animator;
}

void Animator::openBlock(Parameters parameters, AnimationCompletion completion)
{
    DEBUG_ASSERT_INVARIANTS();
    if (!m_stack.empty()) {
        const Parameters& outer = m_stack.back()->parameters;
        // A nested block takes the duration and curve of the block around it unless its options
        // override them or the outer one is of the begin/commit style. Delay and repeat settings
        // are not inherited. As the outer values may themselves be inherited, they pass down
        // through several levels.
        if (!(parameters.options & AnimationOption::OverrideInheritedDuration) && !m_stack.back()->beginCommitStyle)
            parameters.duration = outer.duration;
        if (!(parameters.options & AnimationOption::OverrideInheritedCurve) && !m_stack.back()->beginCommitStyle)
            parameters.curve = outer.curve;
    }
    if (parameters.options & AnimationOption::Repeat)
        parameters.repeatCount = std::numeric_limits<double>::infinity();
    if (parameters.options & AnimationOption::Autoreverse)
        parameters.autoreverses = true;
    auto group = std::make_shared<Group>();
    group->parameters = parameters;
    group->completion = std::move(completion);
    m_stack.push_back(std::move(group));
}

Animator::Group* Animator::currentGroup() { return m_stack.empty() ? nullptr : m_stack.back().get(); }

void Animator::closeBlock()
{
    if (m_stack.empty())
        return;
    // The group leaves the stack before willStart runs, so property changes made by that callback
    // do not join a block that has already been timed.
    auto group = m_stack.back();
    m_stack.pop_back();
    const Parameters& p = group->parameters;
    // The clock is read once, so everything in the block starts together.
    double now = ns::Clock::monotonic();
    double start = now + std::max(0.0, p.delay);
    for (auto& animation : group->animations) {
        animation->start = start;
        animation->duration = std::max(0.0, p.duration);
        animation->curve = p.curve;
        animation->repeatCount = p.repeatCount;
        animation->autoreverses = p.autoreverses;
        animation->allowsInteraction = (p.options & AnimationOption::AllowUserInteraction) != 0;
        animation->scheduled = true;
    }
    // Transitions added inside the block reach their layers only now, when their timing is known.
    // One whose layer has gone is dropped and does not hold up the completion.
    for (auto& [weakLayer, transition] : group->pendingTransitions) {
        auto layer = weakLayer.lock();
        if (!layer)
            continue;
        transition->start = start;
        transition->duration = std::max(0.0, p.duration);
        transition->curve = p.curve;
        transition->scheduled = true;
        group->transitions.push_back(transition);
        layer->setActiveTransition(transition);
        m_layers.push_back(layer);
    }
    group->pendingTransitions.clear();
    group->closed = true;
    if (group->willStart) {
        auto willStart = group->willStart;
        willStart(group->animationID, group->context);
    }
    // An empty block is attached too: it has nothing running, so the tick completes it as
    // finished, and its completion is not called from inside this method.
    attachGroup(group);
    Application::sharedApplication().setNeedsFrame();
}

void Animator::attachGroup(const std::shared_ptr<Group>& group)
{
    m_pending.push_back(group);
    ensureTimer();
}

void Animator::pushSuppressed() { ++m_suppressed; }

// Suppression is counted so that pairs can nest; a pop without a push leaves the count at zero.
void Animator::popSuppressed()
{
    if (m_suppressed > 0)
        --m_suppressed;
}

// Keeps at most one animation per property on a layer: the existing one is taken out first, then
// either retargeted, or marked removed and perhaps replaced.
void Animator::propertyWillChange(Layer& layer, int property, const LayerGeometry& oldModel, const LayerGeometry& newModel)
{
    auto& list = layer.mutableAnimations();
    std::shared_ptr<Layer::PropertyAnimation> previous;
    for (auto it = list.begin(); it != list.end(); ++it) {
        if ((*it)->property == property) {
            previous = *it;
            list.erase(it);
            break;
        }
    }
    // Without an open block, or while animations are disabled or suppressed, the change takes
    // effect at once and still cuts a running animation of that property.
    bool animate = !m_stack.empty() && m_enabled && m_suppressed == 0;
    // A second set of the property inside the same open block only moves the target: the
    // animation keeps its start value and nothing is reported as cut.
    if (previous && animate && !previous->scheduled) {
        auto& members = m_stack.back()->animations;
        auto it = std::find(members.begin(), members.end(), previous);
        if (it != members.end()) {
            // Setting x from 0 to 10 and then to 20 in one block leaves a single animation from 0
            // to 20. An unscheduled animation that belongs to an outer block is not found here and
            // is replaced below.
            members.erase(it);
            previous->to = newModel;
            list.push_back(previous);
            members.push_back(previous);
            return;
        }
    }
    if (previous) {
        // Replaced by a new animation or by a plain set: its block ends unfinished.
        previous->state = Layer::PropertyAnimation::State::Removed;
        ensureTimer();
    }
    if (!animate)
        return;

    Group& group = *m_stack.back();
    auto animation = std::make_shared<Layer::PropertyAnimation>();
    animation->property = property;
    if (group.parameters.options & AnimationOption::BeginFromCurrentState) {
        // Starts from what is on screen: if a linear move from 0 to 100 is halfway when the target
        // becomes 0, the new one starts at 50. Without the option it would start at the old model
        // value, 100.
        LayerGeometry current = oldModel;
        if (previous)
            previous->apply(current, ns::Clock::monotonic());
        animation->from = current;
    } else {
        animation->from = oldModel;
    }
    animation->to = newModel;
    animation->start = kNotScheduled;
    animation->duration = group.parameters.duration;
    animation->curve = group.parameters.curve;
    list.push_back(animation);
    group.animations.push_back(animation);
    m_layers.push_back(layer.weak_from_this());
}

// Inside a block the transition waits for closeBlock, which gives it the block's timing. Otherwise
// it keeps the timing it came with and gets a closed group of its own, so the tick can track it
// like any other.
void Animator::addTransition(Layer& layer, std::shared_ptr<Layer::ActiveTransition> transition, bool inBlock)
{
    if (inBlock && !m_stack.empty()) {
        m_stack.back()->pendingTransitions.emplace_back(layer.weak_from_this(), std::move(transition));
        return;
    }
    auto group = std::make_shared<Group>();
    group->closed = true;
    group->transitions.push_back(transition);
    layer.setActiveTransition(std::move(transition));
    m_layers.push_back(layer.weak_from_this());
    attachGroup(group);
}

void Animator::removeAnimations(Layer& layer)
{
    // The state must be set before the list is cleared, since the groups still hold these
    // animations and read it to report the block as unfinished. A transition needs no mark: once
    // the layer lets go, the tick sees the group as its only owner.
    for (auto& animation : layer.mutableAnimations())
        animation->state = Layer::PropertyAnimation::State::Removed;
    layer.mutableAnimations().clear();
    if (layer.activeTransition())
        layer.setActiveTransition(nullptr);
    ensureTimer();
    Application::sharedApplication().setNeedsFrame();
}

// One repeating timer serves all groups. It has to run even when only a removal is left to report,
// because completions are delivered from the tick.
void Animator::ensureTimer()
{
    if (m_timer.isPending())
        return;
    auto timer = ns::Timer::create(kFrameInterval, true, [](ns::Timer&) { Animator::shared().tick(); });
    ns::RunLoop::main().addTimer(timer);
    m_timer = timer;
}

void Animator::tick()
{
    using State = Layer::PropertyAnimation::State;
    double now = ns::Clock::monotonic();

    // Animations whose time is up end finished; their layers show the model from now on.
    std::vector<std::weak_ptr<Layer>> layers;
    // The list is emptied and rebuilt with only the layers that still have animations, each once,
    // although a layer is added for every animation it gets.
    layers.swap(m_layers);
    for (auto& weak : layers) {
        auto layer = weak.lock();
        if (!layer)
            continue;
        auto& list = layer->mutableAnimations();
        for (auto it = list.begin(); it != list.end();) {
            if ((*it)->scheduled && now >= (*it)->endTime()) {
                (*it)->state = State::Finished;
                it = list.erase(it);
            } else {
                ++it;
            }
        }
        auto transition = layer->activeTransition();
        if (transition && transition->scheduled && now >= transition->start + transition->duration) {
            transition->state = State::Finished;
            layer->setActiveTransition(nullptr);
        }
        if (layer->hasAnimations()) {
            if (std::none_of(m_layers.begin(), m_layers.end(), [&](auto& w) { return w.lock() == layer; }))
                m_layers.push_back(layer);
        }
    }

    // Blocks whose animations have all ended complete, in the order they were made.
    std::vector<std::shared_ptr<Group>> done;
    for (auto it = m_pending.begin(); it != m_pending.end();) {
        auto& group = *it;
        bool running = false;
        for (auto& a : group->animations) {
            // A running animation whose layer is gone counts as removed.
            if (a->state == State::Running && a.use_count() == 1)
                a->state = State::Removed;
            running = running || a->state == State::Running;
        }
        for (auto& t : group->transitions) {
            if (t->state == State::Running && t.use_count() == 1)
                t->state = State::Removed;
            running = running || t->state == State::Running;
        }
        if (group->closed && !running) {
            done.push_back(group);
            it = m_pending.erase(it);
        } else {
            ++it;
        }
    }
    // The timer stops before the callbacks run; a callback that closes a new block starts it again
    // through attachGroup.
    if (m_pending.empty())
        m_timer.reset();
    Application::sharedApplication().setNeedsFrame();

    // Callbacks come last, from a local list, so they may open blocks, cut animations or reset the
    // animator without disturbing the loops above.
    for (auto& group : done) {
        if (group->completed)
            continue;
        group->completed = true;
        // One removed member is enough to report the whole block as unfinished, even if the others
        // ran to their end.
        bool finished = std::none_of(group->animations.begin(), group->animations.end(), [](auto& a) { return a->state == State::Removed; })
            && std::none_of(group->transitions.begin(), group->transitions.end(), [](auto& t) { return t->state == State::Removed; });
        if (group->completion) {
            // Moved out so that the callback and what it captures are released right after the
            // call.
            auto completion = std::move(group->completion);
            completion(finished);
        }
        if (group->didStop) {
            auto didStop = std::move(group->didStop);
            didStop(group->animationID, finished, group->context);
        }
        group->delegate.reset();
    }
}

// The rules between calls: completed groups have left the pending list, an animation leaves its
// layer's list whenever its state stops being running, and pending groups have a timer to finish
// them.
void Animator::assertInvariants() const
{
    for (auto& group : m_pending)
        VERIFY(!group->completed, "a completed animation block is still pending");
    for (auto& weak : m_layers) {
        auto layer = weak.lock();
        if (!layer)
            continue;
        for (auto& a : layer->animations())
            VERIFY(a->state == Layer::PropertyAnimation::State::Running, "a layer holds an animation that is not running");
    }
    VERIFY(m_pending.empty() || m_timer.isPending(), "animation blocks are pending with no frame timer");
}

// Drops everything without calling a completion or did-stop callback, open blocks included. Layers
// are cleared first, while the list that finds them still exists.
void Animator::reset()
{
    DEBUG_ASSERT_INVARIANTS();
    for (auto& weak : m_layers) {
        if (auto layer = weak.lock()) {
            layer->mutableAnimations().clear();
            layer->setActiveTransition(nullptr);
        }
    }
    m_layers.clear();
    m_pending.clear();
    m_stack.clear();
    m_timer.reset();
    m_enabled = true;
    m_suppressed = 0;
}

} // namespace ui
