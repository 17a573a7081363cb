#pragma once

#include <graphics/Geometry.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace cg {
class Context;
class Image;
} // namespace cg

// A screen's artwork drawn in code: a table of names, each with its size in points and the code
// that paints it. An image is drawn at the screen's scale on its first request and kept while
// that scale holds, so that rows asking for their images at every layout cost a look-up. With
// `BundleImages::Replace` a bundle image of the name is taken in place of the drawn one (and a
// name the table lacks may still come from the bundle), so artwork can be replaced without code.
// Each artwork class owns one as a function-local static. Main thread.
class DrawnArtwork {
public:
    using Painter = std::function<void(cg::Context&)>;
    struct Drawing {
        cg::Size size;
        Painter paint;
        // Drawn into a bitmap without alpha: for backgrounds that cover every pixel.
        bool opaque { false };
    };
    using Drawings = std::map<std::string, Drawing>;
    enum class BundleImages { Replace, Ignore };

    DrawnArtwork(Drawings drawings, BundleImages bundleImages);

    // Null for a name that neither the table nor (with Replace) the bundle has.
    [[nodiscard]] std::shared_ptr<const cg::Image> imageNamed(const std::string& name);

    // The bundle's image of the name: "<base>@2x.<type>" first, then "<base>.<type>", where a name
    // without an extension is a PNG. Null when there is none that decodes.
    [[nodiscard]] static std::shared_ptr<const cg::Image> bundleImageNamed(const std::string& name);

    // Fills the closed polygon through `corners` (in a new path): the arrow heads, tags and marks
    // of the glyphs.
    static void fillPolygon(cg::Context& c, const std::vector<cg::Point>& corners);

private:
    [[nodiscard]] std::shared_ptr<const cg::Image> make(const std::string& name) const;

    Drawings m_drawings;
    BundleImages m_bundleImages;
    // Every answer, the null ones included, so a name missing from the bundle is looked for once.
    std::map<std::string, std::shared_ptr<const cg::Image>> m_images;
    // The screen scale the kept images were drawn at.
    double m_scale { 0 };
};
