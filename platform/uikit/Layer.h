#pragma once

#include <memory>
#include <optional>
#include <vector>

#include <graphics/AffineTransform.h>
#include <graphics/Color.h>
#include <graphics/Forward.h>
#include <graphics/Geometry.h>
#include <uikit/Animation.h>
#include <uikit/Forward.h>

namespace ui {

// How content (drawn or an image) meets bounds of another size; the platform's values.
enum class ContentMode {
    ScaleToFill = 0,
    ScaleAspectFit = 1,
    ScaleAspectFill = 2,
    Redraw = 3,
    Center = 4,
    Top = 5,
    Bottom = 6,
    Left = 7,
    Right = 8,
    TopLeft = 9,
    TopRight = 10,
    BottomLeft = 11,
    BottomRight = 12,
};

// The values the animation engine interpolates; the model holds the latest set values, the
// presentation what is on screen now.
struct LayerGeometry {
    cg::Rect bounds;
    cg::Point position;
    cg::AffineTransform transform;
    double opacity { 1 };
    cg::Color backgroundColor;
};

// A node of the render tree, in the manner of the platform's CALayer. Every view has one (its
// backing layer, whose delegate is the view); standalone layers (a gradient, say) can be added
// as sublayers of any layer. The layer tree is what the compositor draws: a view's subviews'
// layers are sublayers of the view's layer, interleaved with standalone sublayers in the order
// they were added. Anchor point is fixed at the centre: position is where the centre of the
// bounds sits in the superlayer's bounds coordinates.
//
// Geometry setters take the animation engine's path: inside an animation block the model
// changes at once and the presentation follows over time (Animator). Standalone layers are not
// implicitly animated. Main thread only. The superlayer owns its sublayers; the back pointer is
// raw and cleared on removal.
class Layer : public std::enable_shared_from_this<Layer> {
public:
    [[nodiscard]] static std::shared_ptr<Layer> create();
    virtual ~Layer();
    Layer(const Layer&) = delete;
    Layer& operator=(const Layer&) = delete;

    // Model geometry.
    [[nodiscard]] const cg::Rect& bounds() const { return m_model.bounds; }
    void setBounds(const cg::Rect& bounds);
    [[nodiscard]] cg::Point position() const { return m_model.position; }
    void setPosition(cg::Point position);
    // The bounding box of the transformed bounds in the superlayer; setting it with a
    // non-identity transform is not meaningful (as on the platform).
    [[nodiscard]] cg::Rect frame() const;
    void setFrame(const cg::Rect& frame);
    [[nodiscard]] const cg::AffineTransform& affineTransform() const { return m_model.transform; }
    void setAffineTransform(const cg::AffineTransform& transform);
    [[nodiscard]] double opacity() const { return m_model.opacity; }
    void setOpacity(double opacity);
    [[nodiscard]] const cg::Color& backgroundColor() const { return m_model.backgroundColor; }
    void setBackgroundColor(const cg::Color& color);
    [[nodiscard]] bool isHidden() const { return m_hidden; }
    void setHidden(bool hidden);
    [[nodiscard]] const LayerGeometry& model() const { return m_model; }

    // What is on screen now: the model with running animations applied at the clock's time.
    [[nodiscard]] LayerGeometry presentation() const;
    [[nodiscard]] LayerGeometry presentationAt(double time) const;

    // Look.
    [[nodiscard]] double cornerRadius() const { return m_cornerRadius; }
    void setCornerRadius(double radius);
    [[nodiscard]] bool masksToBounds() const { return m_masksToBounds; }
    void setMasksToBounds(bool masks);
    [[nodiscard]] double borderWidth() const { return m_borderWidth; }
    void setBorderWidth(double width);
    [[nodiscard]] const cg::Color& borderColor() const { return m_borderColor; }
    void setBorderColor(const cg::Color& color);
    [[nodiscard]] const cg::Color& shadowColor() const { return m_shadowColor; }
    void setShadowColor(const cg::Color& color);
    [[nodiscard]] double shadowOpacity() const { return m_shadowOpacity; }
    void setShadowOpacity(double opacity);
    [[nodiscard]] cg::Size shadowOffset() const { return m_shadowOffset; }
    void setShadowOffset(cg::Size offset);
    [[nodiscard]] double shadowRadius() const { return m_shadowRadius; }
    void setShadowRadius(double radius);
    [[nodiscard]] const std::shared_ptr<const cg::Path>& shadowPath() const { return m_shadowPath; }
    void setShadowPath(std::shared_ptr<const cg::Path> path);
    [[nodiscard]] bool isOpaque() const { return m_opaque; }
    void setOpaque(bool opaque);
    // An image shown in the bounds by the content mode (for views that show an image).
    [[nodiscard]] const std::shared_ptr<const cg::Image>& contents() const { return m_contents; }
    void setContents(std::shared_ptr<const cg::Image> image);
    [[nodiscard]] ContentMode contentMode() const { return m_contentMode; }
    void setContentMode(ContentMode mode);

    // Tree.
    [[nodiscard]] Layer* superlayer() const { return m_superlayer; }
    [[nodiscard]] const std::vector<std::shared_ptr<Layer>>& sublayers() const { return m_sublayers; }
    void addSublayer(std::shared_ptr<Layer> layer);
    void insertSublayerAtIndex(std::shared_ptr<Layer> layer, std::size_t index);
    void insertSublayerBelow(std::shared_ptr<Layer> layer, const Layer* sibling);
    void insertSublayerAbove(std::shared_ptr<Layer> layer, const Layer* sibling);
    void removeFromSuperlayer();
    // The view this layer backs; null for standalone layers.
    [[nodiscard]] View* delegateView() const { return m_view; }

    // Coordinates between layers of one tree (model values, through transforms).
    [[nodiscard]] cg::Point convertPointToLayer(cg::Point point, const Layer* layer) const;
    [[nodiscard]] cg::Point convertPointFromLayer(cg::Point point, const Layer* layer) const;
    // The transform from this layer's bounds coordinates to its superlayer's (model, or the
    // presentation when given).
    [[nodiscard]] cg::AffineTransform transformToSuperlayer() const;
    [[nodiscard]] static cg::AffineTransform transformToSuperlayer(const LayerGeometry& geometry);

    // Drawing. The content of a view's layer is its drawRect, drawn into a cached backing image
    // at the screen scale and drawn again only after setNeedsDisplay; a view that draws in tiles
    // (View::setDrawsInTiles) has a TiledBacking instead, drawn while composing. Subclasses of
    // Layer may draw themselves directly every frame instead (renderContent).
    void setNeedsDisplay();
    // For a tiled view, drops only the tiles the rectangle (bounds coordinates) meets; otherwise
    // the same as setNeedsDisplay.
    void setNeedsDisplayInRect(const cg::Rect& rect);
    [[nodiscard]] bool needsDisplay() const { return m_needsDisplay; }
    // Brings the backing image up to date when needed (calls the view's drawRect).
    void displayIfNeeded();
    // Draws the layer's own content (not background, border or sublayers) in its bounds
    // coordinates. The default draws the backing image or the contents image.
    virtual void renderContent(cg::Context& context, const cg::Rect& bounds) const;
    // The cached drawing, for tests and snapshots; null when the view draws nothing or draws in
    // tiles.
    [[nodiscard]] const std::shared_ptr<cg::Image>& backingImage() const { return m_backing; }
    // The tiles of a view that draws in tiles, for tests and measurements; null otherwise.
    [[nodiscard]] const TiledBacking* tiledBacking() const { return m_tiledBacking.get(); }

    // Draws the layer's look and sublayers as they are on screen now, in its bounds coordinates
    // (the platform's renderInContext), bringing cached drawings up to date first.
    void renderInContext(cg::Context& context);
    // Stored only: the compositor always draws from cached drawings.
    [[nodiscard]] bool shouldRasterize() const { return m_shouldRasterize; }
    void setShouldRasterize(bool rasterize) { m_shouldRasterize = rasterize; }

    // Animations: the platform's CATransition (Animation.h). The look of the layer now is kept
    // and gives way to its live look over the transition's duration.
    void addTransition(const Transition& transition);
    // Removes every running animation of the layer (their blocks complete unfinished).
    void removeAllAnimations();
    [[nodiscard]] bool hasAnimations() const;

    // For the animation engine and the compositor.
    struct PropertyAnimation;
    struct ActiveTransition;
    [[nodiscard]] const std::vector<std::shared_ptr<PropertyAnimation>>& animations() const { return m_animations; }
    std::vector<std::shared_ptr<PropertyAnimation>>& mutableAnimations() { return m_animations; }
    [[nodiscard]] const std::shared_ptr<ActiveTransition>& activeTransition() const { return m_transition; }
    void setActiveTransition(std::shared_ptr<ActiveTransition> transition);
    // Called by View when it backs itself with this layer.
    void setDelegateView(View* view) { m_view = view; }
    // Model setters that bypass the animation engine (for the engine itself and for values
    // set outside any animation).
    void setModelDirect(const LayerGeometry& geometry);

    Layer();

private:
    void geometryChanged(bool sizeChanged);
    void lookChanged();

    LayerGeometry m_model;
    bool m_hidden { false };
    double m_cornerRadius { 0 };
    bool m_masksToBounds { false };
    double m_borderWidth { 0 };
    cg::Color m_borderColor { cg::Color::blackColor() };
    cg::Color m_shadowColor { cg::Color::blackColor() };
    double m_shadowOpacity { 0 };
    cg::Size m_shadowOffset { 0, -3 };
    double m_shadowRadius { 3 };
    std::shared_ptr<const cg::Path> m_shadowPath;
    bool m_opaque { false };
    std::shared_ptr<const cg::Image> m_contents;
    ContentMode m_contentMode { ContentMode::ScaleToFill };

    Layer* m_superlayer { nullptr };
    std::vector<std::shared_ptr<Layer>> m_sublayers;
    View* m_view { nullptr };

    bool m_shouldRasterize { false };
    bool m_needsDisplay { true };
    std::shared_ptr<cg::Image> m_backing;
    cg::Size m_backingSize;
    // The screen scale the backing was drawn at; a backing of another scale is drawn again.
    double m_backingScale { 0 };
    // Mutable because what shows of a tiled view is known only while the compositor draws it,
    // through the const drawing path; the tiles are a cache, not part of the layer's value.
    mutable std::unique_ptr<TiledBacking> m_tiledBacking;

    std::vector<std::shared_ptr<PropertyAnimation>> m_animations;
    std::shared_ptr<ActiveTransition> m_transition;
};

} // namespace ui
