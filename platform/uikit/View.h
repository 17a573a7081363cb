#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <graphics/AffineTransform.h>
#include <graphics/Color.h>
#include <graphics/Forward.h>
#include <graphics/Geometry.h>
#include <uikit/Animation.h>
#include <uikit/Forward.h>
#include <uikit/Layer.h>
#include <uikit/Responder.h>

namespace ui {

// Autoresizing mask bits, the platform's values.
using AutoresizingMask = unsigned;
namespace Autoresizing {
constexpr AutoresizingMask None = 0;
constexpr AutoresizingMask FlexibleLeftMargin = 1u << 0;
constexpr AutoresizingMask FlexibleWidth = 1u << 1;
constexpr AutoresizingMask FlexibleRightMargin = 1u << 2;
constexpr AutoresizingMask FlexibleTopMargin = 1u << 3;
constexpr AutoresizingMask FlexibleHeight = 1u << 4;
constexpr AutoresizingMask FlexibleBottomMargin = 1u << 5;
} // namespace Autoresizing

// How a view that draws in tiles is cut (View::setDrawsInTiles): into columns of full height
// (a wide strip) or rows of full width (a tall page).
enum class TileAxis { Columns, Rows };

// A rectangle of the screen that draws and takes touches, in the manner of the platform's view.
// Geometry, alpha and background live in its Layer (one per view); the view adds the tree of
// subviews, drawing (drawRect into the layer's cached backing image), layout, hit testing and
// the responder chain. Made with create() (or a subclass's factory) and owned by its superview
// (subviews are held strongly; the superview pointer is raw and cleared on removal). Main
// thread only.
//
// Setters return early when nothing changes. Inside an animation block (animateWithDuration,
// beginAnimations) frame, bounds, center, transform, alpha and backgroundColor change in the
// model at once and are animated on screen by the Animator.
//
// Drawing: by default drawRect runs once for the whole bounds into one backing image at the
// screen scale, redrawn after setNeedsDisplay. That image grows with the view: a strip of years
// of a chart 70 points a month wide would need tens of MiB, and beyond 16,383 points the image
// cannot hold it. Such a view opts in with setDrawsInTiles(true): it is then drawn in columns of
// TiledBacking::kTileLength points and full height (or, with TileAxis::Rows, for a view much
// taller than it shows, such as a long page, in rows of that height and full width), each by
// drawRect with the tile's rectangle (into an image of that size), only where the view shows (in
// a scroll view, what its bounds show) and only while a frame is composed; tiles that scroll out
// of sight are dropped. The opt-in is the view's because only a drawRect that reads the rectangle
// it is given (its extent across the axis for the full size, its range along it for what to
// draw) draws a tile right; views whose drawRect reads the bounds keep the single image.
// setNeedsDisplayInRect then redraws only the tiles the rectangle meets.
class View : public Responder {
public:
    [[nodiscard]] static std::shared_ptr<View> create(const cg::Rect& frame = {});
    ~View() override;

    [[nodiscard]] std::shared_ptr<View> sharedFromThis();
    [[nodiscard]] std::shared_ptr<const View> sharedFromThis() const;

    // Geometry (model values). The frame is in the superview's bounds coordinates.
    [[nodiscard]] cg::Rect frame() const;
    void setFrame(const cg::Rect& frame);
    [[nodiscard]] cg::Rect bounds() const;
    void setBounds(const cg::Rect& bounds);
    [[nodiscard]] cg::Point center() const;
    void setCenter(cg::Point center);
    [[nodiscard]] cg::AffineTransform transform() const;
    void setTransform(const cg::AffineTransform& transform);

    // Look.
    [[nodiscard]] double alpha() const;
    void setAlpha(double alpha);
    [[nodiscard]] bool isHidden() const;
    // The platform spells the getter `hidden`; both read the same flag.
    [[nodiscard]] bool hidden() const { return isHidden(); }
    void setHidden(bool hidden);
    // Clear by default (no background).
    [[nodiscard]] cg::Color backgroundColor() const;
    void setBackgroundColor(const cg::Color& color);
    [[nodiscard]] bool isOpaque() const;
    void setOpaque(bool opaque);
    [[nodiscard]] bool clipsToBounds() const;
    void setClipsToBounds(bool clips);
    [[nodiscard]] ContentMode contentMode() const;
    void setContentMode(ContentMode mode);
    // Whether drawing starts from a transparent backing (the platform's default YES).
    [[nodiscard]] bool clearsContextBeforeDrawing() const { return m_clearsContextBeforeDrawing; }
    void setClearsContextBeforeDrawing(bool clears) { m_clearsContextBeforeDrawing = clears; }
    [[nodiscard]] Layer& layer() const { return *m_layer; }
    [[nodiscard]] const std::shared_ptr<Layer>& layerPointer() const { return m_layer; }
    // The screen scale that drawing uses (2).
    [[nodiscard]] double contentScaleFactor() const;

    // Identity.
    [[nodiscard]] int tag() const { return m_tag; }
    void setTag(int tag) { m_tag = tag; }
    // Spoken hints for assistive technology; kept so that screens can set them, not read yet.
    [[nodiscard]] const std::string& accessibilityHint() const { return m_accessibilityHint; }
    void setAccessibilityHint(std::string hint) { m_accessibilityHint = std::move(hint); }
    [[nodiscard]] const std::string& accessibilityLabel() const { return m_accessibilityLabel; }
    void setAccessibilityLabel(std::string label) { m_accessibilityLabel = std::move(label); }
    // This view when its tag matches, else the first match depth first among the subviews.
    [[nodiscard]] View* viewWithTag(int tag) const;
    [[nodiscard]] std::shared_ptr<View> viewWithTagShared(int tag) const;

    // Interaction.
    [[nodiscard]] bool isUserInteractionEnabled() const { return m_userInteractionEnabled; }
    void setUserInteractionEnabled(bool enabled) { m_userInteractionEnabled = enabled; }
    [[nodiscard]] bool isMultipleTouchEnabled() const { return m_multipleTouchEnabled; }
    void setMultipleTouchEnabled(bool enabled) { m_multipleTouchEnabled = enabled; }
    [[nodiscard]] bool isExclusiveTouch() const { return m_exclusiveTouch; }
    void setExclusiveTouch(bool exclusive) { m_exclusiveTouch = exclusive; }
    // A view that takes every input of its window while it shows (a progress overlay over work
    // the user must not walk away from): see Window::viewTakingEveryInput. The responder chain
    // ends at it, so nothing behind it hears what reaches it. Off by default.
    [[nodiscard]] bool takesEveryInput() const { return m_takesEveryInput; }
    void setTakesEveryInput(bool takes) { m_takesEveryInput = takes; }

    // Autoresizing: how this view follows a change of its superview's bounds size.
    [[nodiscard]] AutoresizingMask autoresizingMask() const { return m_autoresizingMask; }
    void setAutoresizingMask(AutoresizingMask mask) { m_autoresizingMask = mask; }
    [[nodiscard]] bool autoresizesSubviews() const { return m_autoresizesSubviews; }
    void setAutoresizesSubviews(bool autoresizes) { m_autoresizesSubviews = autoresizes; }

    // Tree. Adding a view that has another superview moves it.
    [[nodiscard]] View* superview() const { return m_superview; }
    [[nodiscard]] const std::vector<std::shared_ptr<View>>& subviews() const { return m_subviews; }
    [[nodiscard]] Window* window() const;
    void addSubview(std::shared_ptr<View> view);
    void insertSubviewAtIndex(std::shared_ptr<View> view, std::size_t index);
    void insertSubviewAboveSubview(std::shared_ptr<View> view, const View* sibling);
    void insertSubviewBelowSubview(std::shared_ptr<View> view, const View* sibling);
    void removeFromSuperview();
    void bringSubviewToFront(const View* view);
    void sendSubviewToBack(const View* view);
    void exchangeSubviewAtIndex(std::size_t index1, std::size_t index2);
    [[nodiscard]] bool isDescendantOfView(const View* view) const;

    // Hooks around tree changes (defaults do nothing).
    virtual void willMoveToSuperview(View* newSuperview);
    virtual void didMoveToSuperview();
    virtual void willMoveToWindow(Window* newWindow);
    virtual void didMoveToWindow();
    virtual void didAddSubview(View* subview);
    virtual void willRemoveSubview(View* subview);

    // Drawing: draws the view's content in its bounds coordinates into the cached backing image
    // (at the screen scale); called when the view is first shown and after setNeedsDisplay. The
    // context is also the thread's current context. A view that does not override it draws
    // nothing and keeps no backing image.
    virtual void drawRect(cg::Context& context, const cg::Rect& rect);
    void setNeedsDisplay();
    void setNeedsDisplayInRect(const cg::Rect& rect);
    // Whether the view draws in tiles (see the class comment); off by default. Changing it draws
    // the view again.
    [[nodiscard]] bool drawsInTiles() const { return m_drawsInTiles; }
    [[nodiscard]] TileAxis tileAxis() const { return m_tileAxis; }
    void setDrawsInTiles(bool tiles, TileAxis axis = TileAxis::Columns);

    // Layout: layoutSubviews runs before the next frame after setNeedsLayout (and after a change
    // of the bounds size); layoutIfNeeded runs it now for this view and those below it.
    virtual void layoutSubviews();
    void setNeedsLayout();
    void layoutIfNeeded();
    [[nodiscard]] bool needsLayout() const { return m_needsLayout; }

    // Sizing: the size that fits the content (default: the current size); sizeToFit resizes to
    // it, keeping the origin.
    [[nodiscard]] virtual cg::Size sizeThatFits(cg::Size size) const;
    void sizeToFit();

    // Coordinates between views of one window (or one tree), through transforms. A null view
    // means the window.
    [[nodiscard]] cg::Point convertPointToView(cg::Point point, const View* view) const;
    [[nodiscard]] cg::Point convertPointFromView(cg::Point point, const View* view) const;
    [[nodiscard]] cg::Rect convertRectToView(const cg::Rect& rect, const View* view) const;
    [[nodiscard]] cg::Rect convertRectFromView(const cg::Rect& rect, const View* view) const;

    // Whether the view can be seen now: it is in a window, neither it nor any view above it
    // (the window included) is hidden or below alpha 0.01 (model values), and the application
    // is not in the background. Self-moving views (a spinner) tick only while it holds.
    [[nodiscard]] bool isShownOnScreen() const;

    // Hit testing: the deepest visible, interactive view (alpha >= 0.01) that contains the
    // point (in this view's bounds coordinates), front to back; null when none.
    [[nodiscard]] virtual View* hitTest(cg::Point point, const Event* event);
    [[nodiscard]] virtual bool pointInside(cg::Point point, const Event* event) const;

    // First responder inside this view's tree resigns; with force, also one that would refuse.
    // Returns whether none is left.
    bool endEditing(bool force);
    // The first responder in this tree, or null.
    [[nodiscard]] Responder* findFirstResponder() const;

    // Responder.
    [[nodiscard]] Responder* nextResponder() const override;
    [[nodiscard]] Window* responderWindow() const override { return window(); }
    // The object that stands between this view and its superview in the responder chain (its
    // view controller); never owning: the controller clears it when it lets the view go.
    void setViewDelegate(Responder* controller) { m_viewDelegate = controller; }
    [[nodiscard]] Responder* viewDelegate() const { return m_viewDelegate; }

    // Animations (the platform's class methods). Values set inside `animations` animate from
    // their current model value (or the presentation with BeginFromCurrentState) to the new
    // one. A block that animates nothing completes (finished) on the next frame. A later
    // animation of the same property replaces a running one, whose block then completes with
    // finished = false. Nested blocks inherit the outer duration and curve unless they pass
    // the Override options.
    static void animateWithDuration(double duration, double delay, AnimationOptions options, const AnimationBlock& animations,
        AnimationCompletion completion = {});
    static void animateWithDuration(double duration, const AnimationBlock& animations, AnimationCompletion completion = {});
    // Runs `animations` with the view's old look kept as a snapshot that gives way to the new
    // look by the transition in the options (cross-dissolve; flips and curls drawn as 2-D
    // approximations). Property changes inside are not animated on their own unless
    // AllowAnimatedContent is given.
    static void transitionWithView(const std::shared_ptr<View>& view, double duration, AnimationOptions options,
        const AnimationBlock& animations, AnimationCompletion completion = {});
    // Replaces fromView by toView in fromView's superview with the transition of the options.
    static void transitionFromView(const std::shared_ptr<View>& fromView, const std::shared_ptr<View>& toView, double duration,
        AnimationOptions options, AnimationCompletion completion = {});

    // The begin/commit style. Defaults: duration 0.2 s, no delay, ease-in-out.
    static void beginAnimations(const std::string& animationID = {}, void* context = nullptr);
    static void commitAnimations();
    static void setAnimationDuration(double duration);
    static void setAnimationDelay(double delay);
    static void setAnimationCurve(AnimationCurve curve);
    static void setAnimationBeginsFromCurrentState(bool fromCurrentState);
    static void setAnimationRepeatCount(double count);
    static void setAnimationRepeatAutoreverses(bool autoreverses);
    static void setAnimationTransition(AnimationTransition transition, const std::shared_ptr<View>& view, bool cache);
    // The delegate is kept alive until the animation has stopped, as the platform keeps it;
    // the selectors are the calls made on start and stop.
    static void setAnimationDelegate(std::shared_ptr<void> delegate);
    static void setAnimationWillStartSelector(AnimationWillStart selector);
    static void setAnimationDidStopSelector(AnimationDidStop selector);
    static void setAnimationsEnabled(bool enabled);
    [[nodiscard]] static bool areAnimationsEnabled();
    // Runs the block with animations off, then restores the previous setting.
    static void performWithoutAnimation(const AnimationBlock& block);

    // The tree as text for tests: one line per view, indented two spaces per level:
    //   View {{10, 20}, {100, 50}} tag=3 hidden alpha=0.5 <describeExtra()>
    // The frame is in window points (through transforms, the bounding box), tag shown when
    // non-zero, hidden and alpha only when not the defaults.
    [[nodiscard]] std::string describe() const;
    // The class name that describe() shows; subclasses return their own.
    [[nodiscard]] virtual std::string className() const { return "View"; }
    // Extra text of a subclass for describe() (a label's text, say); empty by default.
    [[nodiscard]] virtual std::string describeExtra() const { return {}; }

    // For the layer: draws the view's content (drawRect) into a fresh backing image; returns
    // null when the view draws nothing.
    [[nodiscard]] std::shared_ptr<cg::Image> renderBacking();
    // For the tiles: draws the part `rect` (bounds coordinates) of the content into an image of
    // its size; null when the view draws nothing there.
    [[nodiscard]] std::shared_ptr<cg::Image> renderTile(const cg::Rect& rect);
    // For the engine: whether a running animation without AllowUserInteraction covers the view.
    [[nodiscard]] bool isAnimatingWithoutInteraction() const;

    explicit View(const cg::Rect& frame = {});

protected:
    // Called when the bounds size changed: lays out subviews by their autoresizing masks and
    // marks the view for layout (and for display with ContentMode::Redraw).
    virtual void boundsSizeDidChange(cg::Size oldSize);

private:
    friend class Layer;
    friend class Window;
    void describeInto(std::string& out, int depth) const;
    void resizeSubviewsWithOldSize(cg::Size oldSize);
    void insertSubviewAt(std::shared_ptr<View> view, std::size_t index);
    void syncSublayerPosition(View* view, std::size_t index);
    void moveToWindowRecursive(Window* oldWindow, Window* newWindow, bool before);
    void layoutRecursive();
    [[nodiscard]] std::shared_ptr<cg::Image> drawIntoImage(const cg::Rect& rect);

    std::shared_ptr<Layer> m_layer;
    View* m_superview { nullptr };
    std::vector<std::shared_ptr<View>> m_subviews;
    Responder* m_viewDelegate { nullptr };
    std::string m_accessibilityHint;
    std::string m_accessibilityLabel;
    int m_tag { 0 };
    bool m_userInteractionEnabled { true };
    bool m_multipleTouchEnabled { false };
    bool m_exclusiveTouch { false };
    bool m_takesEveryInput { false };
    AutoresizingMask m_autoresizingMask { Autoresizing::None };
    bool m_autoresizesSubviews { true };
    bool m_clearsContextBeforeDrawing { true };
    bool m_needsLayout { true };
    bool m_drawsNothing { false };
    bool m_drawsInTiles { false };
    TileAxis m_tileAxis { TileAxis::Columns };

protected:
    Window* m_window { nullptr };
};

} // namespace ui
