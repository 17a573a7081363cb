#pragma once

#include <memory>

#include <graphics/Forward.h>
#include <graphics/Geometry.h>

namespace cg {

// An offscreen bitmap to draw an image in (the platform's image context): begin at a size in
// points and a scale, draw through `context()`, take the image. While it lives it is the
// thread's current context; `end()` (or destruction) gives that back. A scale of 0 means the
// screen's scale.
class ImageContext {
public:
    // Pixels per point of the screen: 2 unless the host chose another (at start, or when the
    // window's size changed). Any thread may read it; the host sets it on the main thread.
    [[nodiscard]] static double screenScale();
    static void setScreenScale(double scale);

    [[nodiscard]] static std::shared_ptr<ImageContext> begin(Size size, bool opaque = false, double scale = 0);
    ~ImageContext();
    ImageContext(const ImageContext&) = delete;
    ImageContext& operator=(const ImageContext&) = delete;

    [[nodiscard]] Context& context() const { return *m_context; }
    [[nodiscard]] const std::shared_ptr<Context>& contextPointer() const { return m_context; }
    // A copy of what has been drawn so far, at the context's scale.
    [[nodiscard]] std::shared_ptr<Image> image() const;
    // Ends the context and hands its bitmap over as the image, without copying it. The image
    // context is spent afterwards: context() may no longer be used. When something else still
    // holds the context (and could draw into the image later) the image is a copy after all.
    [[nodiscard]] std::shared_ptr<Image> takeImage();
    void end();

    explicit ImageContext(std::shared_ptr<Context> context);

private:
    std::shared_ptr<Context> m_context;
    bool m_ended { false };
};

} // namespace cg
