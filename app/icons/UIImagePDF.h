#pragma once

#include <memory>
#include <optional>
#include <string>

#include <foundation/URL.h>
#include <graphics/Color.h>
#include <graphics/Forward.h>
#include <graphics/Geometry.h>

// PDF pages as images: sizing from one dimension, rendering at the screen's scale through the
// icon cache, and tinting. Sizes are in points; the images carry the rendering's scale, so
// their size in points is the size asked for. A name is the full file name of a main-bundle
// resource ("tag.pdf"); a URL is a file URL. Functions give nothing when the file is missing or
// not a readable PDF. Main thread (rendering draws a view).
//
// The icon cache: every rendering is kept as a PNG file in <Caches>/__PDF_CACHE__, named by the
// MD5 of "<file name> - <file size> - <modification date> - {<pixel width>, <pixel height>} -
// <page>", so that a changed PDF gets a new name. Cache files are written atomically, and a
// cache file that does not decode to the expected pixel size is rendered (and written) again.
class UIImagePDF {
public:
    static constexpr const char* kCacheFolderName = "__PDF_CACHE__";

    // Rendering, through the cache.
    [[nodiscard]] static std::shared_ptr<cg::Image> imageWithPDFURLAtSize(const std::optional<ns::URL>& url, cg::Size size, int page = 1);
    // Width from the aspect of page 1's crop box W x H: ceilf(height * W / H).
    [[nodiscard]] static std::shared_ptr<cg::Image> imageWithPDFURLAtHeight(const std::optional<ns::URL>& url, double height, int page = 1);
    // Height from the aspect: ceilf(width / (W / H)).
    [[nodiscard]] static std::shared_ptr<cg::Image> imageWithPDFURLAtWidth(const std::optional<ns::URL>& url, double width, int page = 1);
    // At the crop box's own size.
    [[nodiscard]] static std::shared_ptr<cg::Image> originalSizeImageWithPDFURL(const std::optional<ns::URL>& url, int page = 1);

    // The same, for a resource of the main bundle.
    [[nodiscard]] static std::shared_ptr<cg::Image> imageWithPDFNamedAtSize(const std::string& name, cg::Size size, int page = 1);
    [[nodiscard]] static std::shared_ptr<cg::Image> imageWithPDFNamedAtHeight(const std::string& name, double height, int page = 1);
    [[nodiscard]] static std::shared_ptr<cg::Image> imageWithPDFNamedAtWidth(const std::string& name, double width, int page = 1);
    [[nodiscard]] static std::shared_ptr<cg::Image> originalSizeImageWithPDFNamed(const std::string& name, int page = 1);
    [[nodiscard]] static std::shared_ptr<cg::Image> imageWithPDFNamedAtHeightInColor(const std::string& name, double height,
        const cg::Color& color);
    [[nodiscard]] static std::shared_ptr<cg::Image> imageWithPDFNamedAtHeightFromColorToColor(const std::string& name, double height,
        const cg::Color& fromColor, const cg::Color& toColor);

    // Tints: every pixel takes the colour (or the vertical gradient, first colour at the top)
    // and keeps the image's alpha.
    [[nodiscard]] static std::shared_ptr<cg::Image> ipMaskedImageNamedColor(const cg::Image& image, const cg::Color& color);
    [[nodiscard]] static std::shared_ptr<cg::Image> ipMaskedImageNamedFromColorToColor(const cg::Image& image, const cg::Color& fromColor,
        const cg::Color& toColor);
    // A vertical gradient at one pixel per point: the first colour at the top edge, the second
    // at the bottom edge.
    [[nodiscard]] static std::shared_ptr<cg::Image> gradientImageSize(cg::Size size, const cg::Color& fromColor, const cg::Color& toColor);

    // A PDF ("pdf" extension, exactly) at its own size, else the bundle's PNG image.
    [[nodiscard]] static std::shared_ptr<cg::Image> imageOrPDFNamed(const std::string& name);
    [[nodiscard]] static std::shared_ptr<cg::Image> imageOrPDFWithContentsOfFile(const std::string& path);

    // The colour seen through the image used as an image mask (dark shows, light hides).
    [[nodiscard]] static std::shared_ptr<cg::Image> createIconFromImage(const cg::Image& image, const cg::Color& color);
    [[nodiscard]] static std::shared_ptr<cg::Image> maskImage(const cg::Image& image, const cg::Image& mask);
    // A bitmap of the size at the screen's scale filled with the colour.
    [[nodiscard]] static std::shared_ptr<cg::Image> createBackgroundImageWithColor(const cg::Color& color, cg::Size size);

    // The cache file's path for a rendering (the cache folder is made when missing); nothing for
    // no URL.
    [[nodiscard]] static std::optional<std::string> cacheFilenameForURL(const std::optional<ns::URL>& url, cg::Size size,
        double scaleFactor, int page);
};
