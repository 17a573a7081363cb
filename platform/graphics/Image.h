#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <foundation/Error.h>
#include <graphics/Forward.h>
#include <graphics/Geometry.h>

struct _cairo_surface;

namespace cg {

// How the middle parts of a resizable image fill their space.
enum class ResizingMode { Tile, Stretch };

// Result of comparing two images pixel by pixel, channels 0-255 of straight RGBA.
struct ImageDifference {
    bool sameSize { false };
    int maxChannelDifference { 0 };
    double meanChannelDifference { 0 };
};

// An immutable bitmap with a scale factor (pixels per point), as the platform's image object:
// its size in points is its pixel size divided by the scale. It may carry cap insets, which
// make it draw as a nine-part resizable image. Pixels are premultiplied ARGB32 in a cairo
// image surface, shared by the images derived from it. Any thread may read an image.
class Image {
public:
    static constexpr const char* kErrorDomain = "cg.ImageErrorDomain";
    enum ErrorCode : std::int64_t { kFileNotFound = 1, kDecodingFailed = 2, kEncodingFailed = 3, kWriteFailed = 4 };

    // Reads a PNG file. When `screenScale` is 2 and "name@2x.png" exists beside "name.png" it is
    // read instead, with scale 2; a file named "...@2x.png" has scale 2 in any case.
    [[nodiscard]] static ns::Result<std::shared_ptr<Image>> imageWithContentsOfFile(const std::string& path, double screenScale = 2);
    [[nodiscard]] static ns::Result<std::shared_ptr<Image>> imageWithData(const std::vector<std::uint8_t>& png, double scale = 1);
    // Straight (not premultiplied) RGBA bytes, row by row, 4 per pixel.
    [[nodiscard]] static std::shared_ptr<Image> imageWithRGBA(int pixelWidth, int pixelHeight, const std::vector<std::uint8_t>& rgba,
        double scale = 1);
    // Takes over a reference to an ARGB32 cairo image surface.
    [[nodiscard]] static std::shared_ptr<Image> imageWithSurface(_cairo_surface* surface, double scale);

    ~Image();
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    [[nodiscard]] double scale() const { return m_scale; }
    [[nodiscard]] Size size() const;
    [[nodiscard]] int pixelWidth() const;
    [[nodiscard]] int pixelHeight() const;

    // The same pixels at another scale (so another size in points); caps are dropped.
    [[nodiscard]] std::shared_ptr<Image> imageWithScale(double scale) const;

    // Nine-part images. Caps are in points. The stretchable form has a one-point middle:
    // right cap = width - left - 1, bottom cap = height - top - 1 (a cap of 0 stretches
    // that whole axis).
    [[nodiscard]] std::shared_ptr<Image> resizableImageWithCapInsets(const EdgeInsets& capInsets,
        ResizingMode mode = ResizingMode::Tile) const;
    [[nodiscard]] std::shared_ptr<Image> stretchableImageWithLeftCapWidth(int leftCapWidth, int topCapHeight) const;
    [[nodiscard]] const EdgeInsets& capInsets() const { return m_capInsets; }
    [[nodiscard]] bool isResizable() const { return m_resizable; }
    [[nodiscard]] ResizingMode resizingMode() const { return m_resizingMode; }
    [[nodiscard]] double leftCapWidth() const { return m_capInsets.left; }
    [[nodiscard]] double topCapHeight() const { return m_capInsets.top; }

    // The image seen through an image mask: where the mask (over white, by luminance) is dark
    // the image shows, where it is light it is hidden; greys give partial alpha. The mask is
    // stretched to the image's pixel size. Same scale as `this`.
    [[nodiscard]] std::shared_ptr<Image> imageMaskedWith(const Image& mask) const;

    // PNG encoding of the pixels (the scale is not stored; name the file "@2x" for that).
    [[nodiscard]] ns::Result<std::vector<std::uint8_t>> pngData() const;
    [[nodiscard]] ns::Status writePNG(const std::string& path) const;
    // JPEG encoding at `quality` (0.0 to 1.0, clamped; 1.0 is the finest). JPEG has no alpha:
    // transparent parts come out black, as over a black background.
    [[nodiscard]] ns::Result<std::vector<std::uint8_t>> jpegData(double quality) const;
    [[nodiscard]] ns::Status writeJPEG(const std::string& path, double quality) const;
    // Reads JPEG data or a JPEG file (opaque pixels).
    [[nodiscard]] static ns::Result<std::shared_ptr<Image>> imageWithJPEGData(const std::vector<std::uint8_t>& jpeg, double scale = 1);
    [[nodiscard]] static ns::Result<std::shared_ptr<Image>> imageWithJPEGFile(const std::string& path, double scale = 1);

    // Straight RGBA of one pixel (pixel coordinates), and of the whole image row by row.
    [[nodiscard]] std::array<std::uint8_t, 4> pixelAt(int x, int y) const;
    [[nodiscard]] std::vector<std::uint8_t> rgbaData() const;
    [[nodiscard]] static ImageDifference compare(const Image& a, const Image& b);

    void drawInRect(Context& context, const Rect& rect) const;
    void drawAtPoint(Context& context, Point point) const;

    [[nodiscard]] _cairo_surface* surface() const { return m_surface; }

    Image(_cairo_surface* surface, double scale);

private:
    _cairo_surface* m_surface { nullptr };
    double m_scale { 1 };
    EdgeInsets m_capInsets;
    bool m_resizable { false };
    ResizingMode m_resizingMode { ResizingMode::Tile };
};

} // namespace cg
