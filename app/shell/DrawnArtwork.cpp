/*
 * Answers image requests from a cache, and fills that cache either from the bundle or by running a
 * painter into an off-screen bitmap. A change of screen scale empties the cache before the
 * look-up, so one map never mixes scales.
 */
#include "DrawnArtwork.h"

#include <foundation/Bundle.h>
#include <graphics/Context.h>
#include <graphics/Image.h>
#include <graphics/ImageContext.h>

DrawnArtwork::DrawnArtwork(Drawings drawings, BundleImages bundleImages)
    : m_drawings(std::move(drawings))
    , m_bundleImages(bundleImages)
{ }

std::shared_ptr<const cg::Image> DrawnArtwork::imageNamed(const std::string& name)
{
    // After the screen's scale changed (the window was resized) images are drawn anew at it.
    if (double scale = cg::ImageContext::screenScale(); scale != m_scale) {
        m_images.clear();
        m_scale = scale;
    }
    if (auto found = m_images.find(name); found != m_images.end())
        return found->second;
    auto image = make(name);
    m_images.emplace(name, image);
    return image;
}

std::shared_ptr<const cg::Image> DrawnArtwork::make(const std::string& name) const
{
    // With Replace the bundle goes first; the table is consulted when the bundle has nothing
    // usable.
    if (m_bundleImages == BundleImages::Replace) {
        if (auto bundled = bundleImageNamed(name))
            return bundled;
    }
    auto drawing = m_drawings.find(name);
    if (drawing == m_drawings.end())
        return nullptr;
    auto imageContext = cg::ImageContext::begin(drawing->second.size, drawing->second.opaque, cg::ImageContext::screenScale());
    drawing->second.paint(imageContext->context());
    auto image = imageContext->image();
    imageContext->end();
    return image;
}

std::shared_ptr<const cg::Image> DrawnArtwork::bundleImageNamed(const std::string& name)
{
    std::string base = name;
    std::string type = "png";
    // The last dot splits the name: "a.b.png" gives base "a.b" and type "png".
    if (auto dot = name.rfind('.'); dot != std::string::npos) {
        base = name.substr(0, dot);
        type = name.substr(dot + 1);
    }
    const auto& bundle = ns::Bundle::mainBundle();
    for (const auto& candidate : { base + "@2x", base }) {
        if (auto path = bundle.pathForResource(candidate, type)) {
            // A @2x file that fails to decode doesn't end the search; the plain name is tried
            // next.
            auto image = cg::Image::imageWithContentsOfFile(*path);
            if (image.ok())
                return image.value();
        }
    }
    return nullptr;
}

void DrawnArtwork::fillPolygon(cg::Context& c, const std::vector<cg::Point>& corners)
{
    c.beginPath();
    c.addLines(corners);
    c.closePath();
    c.fillPath();
}
