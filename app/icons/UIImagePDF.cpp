/*
 * Turns PDF pages into bitmaps and recolours them, with a PNG cache on disk in front of the
 * renderer. Requests by name, by height or by width all come down to imageWithPDFURLAtSize, which
 * works out the cache path, tries the file there, and otherwise draws a PDFView offscreen and
 * stores the result. Requests that give one dimension first take page 1's proportions from a
 * mutex-guarded map that lives as long as the process. The tinting functions work on finished
 * images, so coloured variants are not written to the cache.
 */
#include "UIImagePDF.h"

#include <cmath>
#include <mutex>
#include <unordered_map>

#include <foundation/Bundle.h>
#include <foundation/FileManager.h>
#include <foundation/Paths.h>
#include <foundation/StringUtils.h>
#include <graphics/Context.h>
#include <graphics/Gradient.h>
#include <graphics/Image.h>
#include <graphics/ImageContext.h>

#include "NSStringMD5.h"
#include "PDFView.h"
#include "UIViewImage.h"

namespace {

// Page 1's crop box, remembered per file identity (path, size, modification date): opening a
// PDF costs far more than reading the cached PNG, and every icon request sizes from the box.
cg::Rect firstPageBox(const std::optional<ns::URL>& url)
{
    if (!url)
        return cg::Rect::null();
    auto attributes = ns::FileManager::defaultManager().attributesOfItemAtPath(url->path());
    // Without attributes there is no identity to key on, so the box is read afresh and not
    // remembered.
    if (!attributes)
        return PDFView::mediaRectForURL(url);
    // A file replaced in place gets a new entry through its size or date; the old entry stays in
    // the map, since nothing here removes one.
    std::string identity = url->path() + "\n" + std::to_string(attributes->size) + "\n"
        + std::to_string(attributes->modificationDate.timeIntervalSinceReferenceDate());
    static std::mutex mutex;
    static std::unordered_map<std::string, cg::Rect> boxes;
    {
        std::lock_guard lock(mutex);
        if (auto found = boxes.find(identity); found != boxes.end())
            return found->second;
    }
    // Measured outside the lock, so a slow open holds up no other lookup. Two threads may both
    // miss and measure the same file; emplace then keeps the first entry and drops the second.
    auto box = PDFView::mediaRectForURL(url);
    std::lock_guard lock(mutex);
    // A null box is stored as well, so an unreadable file is not opened again from here until its
    // size or date changes.
    boxes.emplace(identity, box);
    return box;
}

// Width over height of page 1's crop box, in single precision as the sizing rules have it;
// nothing when the file has no usable page.
std::optional<float> aspectRatio(const std::optional<ns::URL>& url)
{
    auto box = firstPageBox(url);
    // The height test prevents a division by zero below, and the width test prevents one in
    // imageWithPDFURLAtWidth, which divides by the ratio.
    if (box.isNull() || box.width() <= 0 || box.height() <= 0)
        return std::nullopt;
    return static_cast<float>(box.width()) / static_cast<float>(box.height());
}

// Rounds to the nearest pixel: 33.3 points at scale 2 are 66.6, so 67. If this disagreed with the
// bitmap's real size, readCachedImage would reject the file on every request and the cache would
// save nothing.
int pixels(double points, double scale) { return static_cast<int>(std::lround(points * scale)); }

// A cache file is used only when it decodes to the pixel size the rendering would have; a
// truncated or foreign file is rendered again (and replaced).
std::shared_ptr<cg::Image> readCachedImage(const std::string& path, cg::Size size, double scale)
{
    auto bytes = ns::FileManager::defaultManager().contentsAtPath(path);
    if (!bytes)
        return nullptr;
    // Decoding at the rendering's scale makes a file 40 pixels wide report 20 points at scale 2,
    // just as the fresh image did.
    auto image = cg::Image::imageWithData(*bytes, scale);
    if (!image)
        return nullptr;
    if ((*image)->pixelWidth() != pixels(size.width, scale) || (*image)->pixelHeight() != pixels(size.height, scale))
        return nullptr;
    return *image;
}

// The text after the last dot, with its case kept. A dot inside a folder name does not count:
// "a.b/icon" has no extension. "tag." has an empty one, which still counts as present.
std::optional<std::string> extension(const std::string& name)
{
    auto slash = name.find_last_of('/');
    auto dot = name.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return std::nullopt;
    return name.substr(dot + 1);
}

// Source-atop paints only in proportion to the alpha already in the bitmap, so with an opaque fill
// a half-transparent pixel takes the new colour and stays half transparent. The image has to be
// drawn before the blend mode changes; drawn source-atop onto the empty bitmap, it would leave
// nothing.
std::shared_ptr<cg::Image> tinted(const cg::Image& image, const cg::Color& fill)
{
    auto size = image.size();
    auto imageContext = cg::ImageContext::begin(size, false, image.scale());
    auto& context = imageContext->context();
    cg::Rect area { {}, size };
    context.drawImage(image, area);
    context.setFillColor(fill);
    context.setBlendMode(cg::BlendMode::SourceAtop);
    context.fillRect(area);
    auto result = imageContext->image();
    imageContext->end();
    return result;
}

} // namespace

std::shared_ptr<cg::Image> UIImagePDF::imageWithPDFURLAtSize(const std::optional<ns::URL>& url, cg::Size size, int page)
{
    if (!url || size.width <= 0 || size.height <= 0)
        return nullptr;
    // The view is made even when the cache will answer, because its content scale decides the
    // pixel size and with it the cache file's name.
    auto view = PDFView::create({ 0, 0, size.width, size.height });
    double scale = view->contentScaleFactor();
    auto path = cacheFilenameForURL(url, size, scale, page);
    // A file that fails the check falls through to rendering, and the write below replaces it
    // under the same name.
    if (path && ns::FileManager::defaultManager().fileExistsAtPath(*path)) {
        if (auto cached = readCachedImage(*path, size, scale))
            return cached;
    }
    // With a clear background the view adds no backing of its own to the page; the tints need that
    // transparency to keep an icon's shape.
    view->setBackgroundColor(cg::Color::clearColor());
    view->setPage(page);
    view->setResourceURL(url);
    auto image = UIViewImage::image(*view);
    if (path) {
        // A failed write costs only a later rendering; the fresh image is returned all the same.
        if (auto png = image->pngData())
            (void)ns::FileManager::defaultManager().writeAtomically(*path, std::span<const std::uint8_t>(*png));
    }
    return image;
}

std::shared_ptr<cg::Image> UIImagePDF::imageWithPDFURLAtHeight(const std::optional<ns::URL>& url, double height, int page)
{
    auto ratio = aspectRatio(url);
    if (!ratio)
        return nullptr;
    // For a box of 200 by 300 and a height of 50, the ratio 0.667 gives 33.3, rounded up to 34. A
    // height of zero gives a zero width, which imageWithPDFURLAtSize turns away.
    float width = std::ceil(static_cast<float>(height) * *ratio);
    return imageWithPDFURLAtSize(url, { width, height }, page);
}

std::shared_ptr<cg::Image> UIImagePDF::imageWithPDFURLAtWidth(const std::optional<ns::URL>& url, double width, int page)
{
    auto ratio = aspectRatio(url);
    if (!ratio)
        return nullptr;
    // For a box of 300 by 200 and a width of 50, the ratio 1.5 gives 33.3, rounded up to 34.
    float height = std::ceil(static_cast<float>(width) / *ratio);
    return imageWithPDFURLAtSize(url, { width, height }, page);
}

std::shared_ptr<cg::Image> UIImagePDF::originalSizeImageWithPDFURL(const std::optional<ns::URL>& url, int page)
{
    // Measured anew instead of through firstPageBox. The page number plays no part in the size,
    // only in what is drawn.
    auto box = PDFView::mediaRectForURL(url);
    if (box.isNull())
        return nullptr;
    return imageWithPDFURLAtSize(url, box.size, page);
}

std::shared_ptr<cg::Image> UIImagePDF::imageWithPDFNamedAtSize(const std::string& name, cg::Size size, int page)
{
    return imageWithPDFURLAtSize(PDFView::resourceURLForName(name), size, page);
}

std::shared_ptr<cg::Image> UIImagePDF::imageWithPDFNamedAtHeight(const std::string& name, double height, int page)
{
    return imageWithPDFURLAtHeight(PDFView::resourceURLForName(name), height, page);
}

std::shared_ptr<cg::Image> UIImagePDF::imageWithPDFNamedAtWidth(const std::string& name, double width, int page)
{
    return imageWithPDFURLAtWidth(PDFView::resourceURLForName(name), width, page);
}

std::shared_ptr<cg::Image> UIImagePDF::originalSizeImageWithPDFNamed(const std::string& name, int page)
{
    return originalSizeImageWithPDFURL(PDFView::resourceURLForName(name), page);
}

std::shared_ptr<cg::Image> UIImagePDF::imageWithPDFNamedAtHeightInColor(const std::string& name, double height, const cg::Color& color)
{
    // Page 1 by default. The cache holds the plain rendering, so one file serves every colour and
    // the tint is applied again on each call.
    auto image = imageWithPDFNamedAtHeight(name, height);
    return image ? ipMaskedImageNamedColor(*image, color) : nullptr;
}

std::shared_ptr<cg::Image> UIImagePDF::imageWithPDFNamedAtHeightFromColorToColor(const std::string& name, double height,
    const cg::Color& fromColor, const cg::Color& toColor)
{
    auto image = imageWithPDFNamedAtHeight(name, height);
    return image ? ipMaskedImageNamedFromColorToColor(*image, fromColor, toColor) : nullptr;
}

std::shared_ptr<cg::Image> UIImagePDF::ipMaskedImageNamedColor(const cg::Image& image, const cg::Color& color)
{
    return tinted(image, color);
}

std::shared_ptr<cg::Image> UIImagePDF::ipMaskedImageNamedFromColorToColor(const cg::Image& image, const cg::Color& fromColor,
    const cg::Color& toColor)
{
    // The gradient has the image's own size in points, so a single pattern tile spans it from top
    // to bottom; a shorter tile would repeat the colours.
    return tinted(image, cg::Color::colorWithPatternImage(gradientImageSize(image.size(), fromColor, toColor)));
}

std::shared_ptr<cg::Image> UIImagePDF::gradientImageSize(cg::Size size, const cg::Color& fromColor, const cg::Color& toColor)
{
    auto imageContext = cg::ImageContext::begin(size, false, 1);
    auto& context = imageContext->context();
    auto gradient = cg::Gradient::create({ fromColor, toColor });
    // The end points lie on the top and bottom edges, so the gradient covers the bitmap without
    // options to extend it past its ends.
    context.drawLinearGradient(*gradient, { 0, 0 }, { 0, size.height }, cg::GradientDrawingOptions::None);
    auto image = imageContext->image();
    imageContext->end();
    return image;
}

std::shared_ptr<cg::Image> UIImagePDF::imageOrPDFNamed(const std::string& name)
{
    if (extension(name) == "pdf")
        return originalSizeImageWithPDFNamed(name);
    // A name with an extension is looked up as it stands and a bare one as a PNG: "tag" finds
    // tag.png. The test above minds case, so "tag.PDF" comes here too.
    auto path = ns::Bundle::mainBundle().pathForResource(name, extension(name) ? "" : "png");
    if (!path)
        return nullptr;
    auto image = cg::Image::imageWithContentsOfFile(*path);
    return image ? *image : nullptr;
}

std::shared_ptr<cg::Image> UIImagePDF::imageOrPDFWithContentsOfFile(const std::string& path)
{
    if (extension(path) == "pdf")
        return originalSizeImageWithPDFURL(ns::URL::fileURLWithPath(path));
    auto image = cg::Image::imageWithContentsOfFile(path);
    return image ? *image : nullptr;
}

std::shared_ptr<cg::Image> UIImagePDF::createIconFromImage(const cg::Image& image, const cg::Color& color)
{
    return maskImage(*createBackgroundImageWithColor(color, image.size()), image);
}

std::shared_ptr<cg::Image> UIImagePDF::maskImage(const cg::Image& image, const cg::Image& mask) { return image.imageMaskedWith(mask); }

std::shared_ptr<cg::Image> UIImagePDF::createBackgroundImageWithColor(const cg::Color& color, cg::Size size)
{
    // A scale of 0 stands for the screen's own scale.
    auto imageContext = cg::ImageContext::begin(size, false, 0);
    imageContext->context().setFillColor(color);
    imageContext->context().fillRect({ {}, size });
    auto image = imageContext->image();
    imageContext->end();
    return image;
}

std::optional<std::string> UIImagePDF::cacheFilenameForURL(const std::optional<ns::URL>& url, cg::Size size, double scaleFactor, int page)
{
    if (!url)
        return std::nullopt;
    auto& files = ns::FileManager::defaultManager();
    std::string path = url->path();
    // These placeholders stay in the key when the attributes cannot be read, so a path is still
    // returned.
    std::string fileSize = "(null)";
    std::string modified = "(null)";
    if (auto attributes = files.attributesOfItemAtPath(path)) {
        fileSize = std::to_string(attributes->size);
        modified = attributes->modificationDate.description();
    }
    // The key counts pixels, not points: 20 points at scale 2 and 40 points at scale 1 share one
    // file, which is then decoded at the scale of the request.
    cg::Size pixelSize { size.width * scaleFactor, size.height * scaleFactor };
    std::string key = url->lastPathComponent() + " - " + fileSize + " - " + modified + " - " + cg::stringFromSize(pixelSize) + " - "
        + std::to_string(page);

    auto caches = ns::searchPathForDirectoriesInDomains(ns::SearchPathDirectory::Caches);
    std::string folder = (caches.empty() ? ns::cachesDirectory() : caches.front()) + "/" + kCacheFolderName;
    (void)files.createDirectoryAtPath(folder, ns::FileManager::Intermediates::Yes);
    // The path is returned even if the folder could not be made; the later write then fails and
    // only the caching is lost.
    return folder + "/" + md5(key) + ".png";
}
