#pragma once

#include <memory>

#include <graphics/Forward.h>
#include <graphics/Geometry.h>
#include <uikit/Forward.h>

namespace ui {

// Draws layer trees with their presentation values into a cg::Context: for each visible layer
// (not hidden, opacity above 0) its transform, shadow, background (rounded by the corner
// radius), content (a view's cached drawing, an image, a gradient), border, sublayers (clipped
// to the rounded bounds when it masks to bounds), with an alpha group when its opacity is
// below 1, and running transitions. Stateless; main thread.
class Compositor {
public:
    // Draws the layer as it sits in its superlayer's coordinates (the context's current space).
    static void renderLayer(cg::Context& context, const Layer& layer, double time);
    // Draws the layer's own look and sublayers in its bounds coordinates (no position or
    // transform), as a snapshot of it would show.
    static void renderLayerContents(cg::Context& context, const Layer& layer, double time);
    // A picture of the layer's bounds at the screen scale.
    [[nodiscard]] static std::shared_ptr<cg::Image> snapshot(const Layer& layer, double time);
    // Brings cached drawings of the tree up to date (drawRect of views that need display).
    static void displayTree(Layer& layer);
};

} // namespace ui
