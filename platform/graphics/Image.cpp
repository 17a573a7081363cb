/*
 * Builds bitmaps from PNG, JPEG or raw RGBA bytes, derives rescaled, resizable and masked ones
 * from them, and encodes or compares their pixels. The loaders end in a premultiplied ARGB32 cairo
 * surface, whose reference the Image constructor takes over and the destructor drops. Derived
 * images with the same pixels take a further reference to that surface, while masking makes a new
 * one. Before reading pixel memory directly the code flushes the surface, and after writing it
 * marks it dirty. pixelAt, rgbaData and compare work on straight RGBA, produced by unpremultiply.
 */
#include <graphics/Image.h>

#include <algorithm>
#include <cairo.h>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <turbojpeg.h>

#include <graphics/Context.h>

namespace cg {

namespace {

// The path key is set only for a non-empty path, so errors about in-memory data carry no file
// entry.
ns::Error imageError(Image::ErrorCode code, const std::string& description, const std::string& path = {})
{
    ns::Value::Dictionary info;
    if (!path.empty())
        info.set(ns::Error::kFilePathKey, ns::Value(path));
    return ns::Error::make(Image::kErrorDomain, code, description, std::move(info));
}

// The length test must come first: with a suffix longer than the string, the unsigned subtraction
// would wrap round.
bool endsWith(const std::string& s, const std::string& suffix)
{
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Read position over bytes that stay owned by the caller, handed to cairo as the closure of
// readFromBuffer.
struct ReadBuffer {
    const std::vector<std::uint8_t>* bytes;
    std::size_t offset;
};

// Copies exactly `length` bytes and advances, or fails without copying. At offset 8 of 10 bytes, a
// request for 4 is an error, so a PNG cut short is reported rather than read past its end.
cairo_status_t readFromBuffer(void* closure, unsigned char* data, unsigned int length)
{
    auto* buffer = static_cast<ReadBuffer*>(closure);
    if (buffer->offset + length > buffer->bytes->size())
        return CAIRO_STATUS_READ_ERROR;
    std::memcpy(data, buffer->bytes->data() + buffer->offset, length);
    buffer->offset += length;
    return CAIRO_STATUS_SUCCESS;
}

// Cairo hands over the encoded PNG in successive pieces, so each call appends to what is already
// there.
cairo_status_t writeToVector(void* closure, const unsigned char* data, unsigned int length)
{
    auto* out = static_cast<std::vector<std::uint8_t>*>(closure);
    out->insert(out->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}

// PNGs come back as RGB24 when they have no alpha; everything here works on ARGB32.
cairo_surface_t* toARGB32(cairo_surface_t* surface)
{
    // The caller's reference is consumed either way: the same surface is handed back here, or it
    // is destroyed below once its pixels are copied. Callers must go on with the returned pointer
    // only.
    if (cairo_image_surface_get_format(surface) == CAIRO_FORMAT_ARGB32)
        return surface;
    int w = cairo_image_surface_get_width(surface);
    int h = cairo_image_surface_get_height(surface);
    cairo_surface_t* converted = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(converted);
    cairo_set_source_surface(cr, surface, 0, 0);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return converted;
}

// Undoes premultiplication, rounding to nearest by adding half the divisor. Red 64 at alpha 128
// gives (64 * 255 + 64) / 128 = 128.
std::array<std::uint8_t, 4> unpremultiply(std::uint32_t argb)
{
    std::uint32_t a = argb >> 24;
    std::uint32_t r = (argb >> 16) & 0xff, g = (argb >> 8) & 0xff, b = argb & 0xff;
    // With alpha 0 the colour cannot be recovered, and dividing by it would fail.
    if (a == 0)
        return { 0, 0, 0, 0 };
    if (a < 255) {
        r = (r * 255 + a / 2) / a;
        g = (g * 255 + a / 2) / a;
        b = (b * 255 + a / 2) / a;
    }
    // A channel larger than its alpha, which proper premultiplied data does not have, would exceed
    // 255 and wrap in the cast: 200 at alpha 100 gives 510, held to 255.
    return { static_cast<std::uint8_t>(std::min(r, 255u)), static_cast<std::uint8_t>(std::min(g, 255u)),
        static_cast<std::uint8_t>(std::min(b, 255u)), static_cast<std::uint8_t>(a) };
}

} // namespace

// Takes over the caller's reference to the surface. A scale that is zero, negative or NaN becomes
// 1, so size() can divide by it.
Image::Image(cairo_surface_t* surface, double scale)
    : m_surface(surface)
    , m_scale(scale > 0 ? scale : 1)
{ }

Image::~Image() { cairo_surface_destroy(m_surface); }

ns::Result<std::shared_ptr<Image>> Image::imageWithContentsOfFile(const std::string& path, double screenScale)
{
    std::string chosen = path;
    double scale = 1;
    namespace fs = std::filesystem;
    // A path that already names the "@2x" file is taken as it is, so no "@2x@2x" name is tried.
    if (endsWith(path, "@2x.png")) {
        scale = 2;
    } else if (screenScale >= 2 && endsWith(path, ".png")) {
        std::string retina = path.substr(0, path.size() - 4) + "@2x.png";
        std::error_code ec;
        if (fs::is_regular_file(retina, ec)) {
            chosen = retina;
            scale = 2;
        }
    }
    std::error_code ec;
    // Checked before decoding so that a missing file and an unreadable one get different error
    // codes. A directory counts as missing too, and the error_code form reports trouble without
    // throwing.
    if (!fs::is_regular_file(chosen, ec))
        return imageError(kFileNotFound, "The image file does not exist.", chosen);
    cairo_surface_t* surface = cairo_image_surface_create_from_png(chosen.c_str());
    // Cairo reports failure through a surface in an error state, not a null pointer. Its status
    // has to be read before the surface is destroyed.
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        std::string reason = cairo_status_to_string(cairo_surface_status(surface));
        cairo_surface_destroy(surface);
        return imageError(kDecodingFailed, "The image file could not be read: " + reason, chosen);
    }
    return std::make_shared<Image>(toARGB32(surface), scale);
}

ns::Result<std::shared_ptr<Image>> Image::imageWithData(const std::vector<std::uint8_t>& png, double scale)
{
    // The buffer can live on the stack because cairo reads the whole stream before the call
    // returns.
    ReadBuffer buffer { &png, 0 };
    cairo_surface_t* surface = cairo_image_surface_create_from_png_stream(readFromBuffer, &buffer);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        std::string reason = cairo_status_to_string(cairo_surface_status(surface));
        cairo_surface_destroy(surface);
        return imageError(kDecodingFailed, "The image data could not be read: " + reason);
    }
    return std::make_shared<Image>(toARGB32(surface), scale);
}

std::shared_ptr<Image> Image::imageWithRGBA(int pixelWidth, int pixelHeight, const std::vector<std::uint8_t>& rgba, double scale)
{
    // Negative dimensions become 0, and the loops below then do not run.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, std::max(pixelWidth, 0), std::max(pixelHeight, 0));
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < pixelHeight; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
        for (int x = 0; x < pixelWidth; ++x) {
            std::size_t i = (static_cast<std::size_t>(y) * pixelWidth + x) * 4;
            // Input that is too short leaves the remaining pixels transparent instead of reading
            // past its end.
            if (i + 3 >= rgba.size()) {
                row[x] = 0;
                continue;
            }
            std::uint32_t a = rgba[i + 3];
            // Premultiplies with rounding: 128 at alpha 128 gives (16384 + 127) / 255 = 64, which
            // unpremultiply turns back into 128.
            std::uint32_t r = (rgba[i] * a + 127) / 255;
            std::uint32_t g = (rgba[i + 1] * a + 127) / 255;
            std::uint32_t b = (rgba[i + 2] * a + 127) / 255;
            row[x] = (a << 24) | (r << 16) | (g << 8) | b;
        }
    }
    // Cairo must be told that the memory changed behind its back, or it may go on using cached
    // content.
    cairo_surface_mark_dirty(surface);
    return std::make_shared<Image>(surface, scale);
}

std::shared_ptr<Image> Image::imageWithSurface(cairo_surface_t* surface, double scale) { return std::make_shared<Image>(surface, scale); }

// 640 pixels at scale 2 measure 320 points.
Size Image::size() const { return { pixelWidth() / m_scale, pixelHeight() / m_scale }; }

int Image::pixelWidth() const { return cairo_image_surface_get_width(m_surface); }

int Image::pixelHeight() const { return cairo_image_surface_get_height(m_surface); }

std::shared_ptr<Image> Image::imageWithScale(double scale) const
{
    // Both images share the pixels, and each destructor drops one reference. Without the extra
    // reference the surface would be released twice.
    return std::make_shared<Image>(cairo_surface_reference(m_surface), scale);
}

// Makes a second image over the same surface and sets the caps there, leaving `this` unchanged.
std::shared_ptr<Image> Image::resizableImageWithCapInsets(const EdgeInsets& capInsets, ResizingMode mode) const
{
    auto image = std::make_shared<Image>(cairo_surface_reference(m_surface), m_scale);
    Size s = size();
    EdgeInsets caps = capInsets;
    // Left and top are settled first, and the opposite caps get at most what remains, so a pair
    // never exceeds the image. At width 20, caps of 15 and 10 become 15 and 5.
    caps.left = std::clamp(caps.left, 0.0, s.width);
    caps.right = std::clamp(caps.right, 0.0, s.width - caps.left);
    caps.top = std::clamp(caps.top, 0.0, s.height);
    caps.bottom = std::clamp(caps.bottom, 0.0, s.height - caps.top);
    image->m_capInsets = caps;
    image->m_resizable = true;
    image->m_resizingMode = mode;
    return image;
}

std::shared_ptr<Image> Image::stretchableImageWithLeftCapWidth(int leftCapWidth, int topCapHeight) const
{
    Size s = size();
    EdgeInsets caps;
    // At width 21 a left cap of 10 gives a right cap of 10 and a one-point middle. A left cap of
    // 30 at width 20 gives a right cap of 0, and resizableImageWithCapInsets then cuts the left
    // one to 20.
    if (leftCapWidth > 0) {
        caps.left = leftCapWidth;
        caps.right = std::max(0.0, s.width - leftCapWidth - 1);
    }
    if (topCapHeight > 0) {
        caps.top = topCapHeight;
        caps.bottom = std::max(0.0, s.height - topCapHeight - 1);
    }
    return resizableImageWithCapInsets(caps, ResizingMode::Stretch);
}

// Draws the mask to a white surface of the image's size, then scales each image pixel by how dark
// the mask is there. The result is a plain image without caps.
std::shared_ptr<Image> Image::imageMaskedWith(const Image& mask) const
{
    int w = pixelWidth(), h = pixelHeight();
    // The mask at the image's pixel size, flattened over white so that transparent parts hide.
    cairo_surface_t* flat = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    {
        cairo_t* cr = cairo_create(flat);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        // An empty mask would divide by zero here. Skipping it leaves the surface white, so the
        // whole image comes out transparent.
        if (mask.pixelWidth() > 0 && mask.pixelHeight() > 0) {
            // Maps mask pixels to image pixels: a mask 50 wide over an image 100 wide is drawn at
            // factor 2.
            cairo_scale(cr, static_cast<double>(w) / mask.pixelWidth(), static_cast<double>(h) / mask.pixelHeight());
            cairo_set_source_surface(cr, mask.m_surface, 0, 0);
            // Nearest sampling keeps hard mask edges hard, where smoothing would add greys and so
            // partial alpha.
            cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
            cairo_paint(cr);
        }
        cairo_destroy(cr);
    }
    cairo_surface_t* result = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_surface_flush(flat);
    cairo_surface_flush(m_surface);
    const unsigned char* maskData = cairo_image_surface_get_data(flat);
    const unsigned char* src = cairo_image_surface_get_data(m_surface);
    unsigned char* dst = cairo_image_surface_get_data(result);
    int maskStride = cairo_image_surface_get_stride(flat);
    int srcStride = cairo_image_surface_get_stride(m_surface);
    int dstStride = cairo_image_surface_get_stride(result);
    for (int y = 0; y < h; ++y) {
        auto* m = reinterpret_cast<const std::uint32_t*>(maskData + static_cast<std::ptrdiff_t>(y) * maskStride);
        auto* s = reinterpret_cast<const std::uint32_t*>(src + static_cast<std::ptrdiff_t>(y) * srcStride);
        auto* d = reinterpret_cast<std::uint32_t*>(dst + static_cast<std::ptrdiff_t>(y) * dstStride);
        for (int x = 0; x < w; ++x) {
            // The flattened mask is opaque, so its colours can be used without unpremultiplying.
            std::uint32_t r = (m[x] >> 16) & 0xff, g = (m[x] >> 8) & 0xff, b = m[x] & 0xff;
            // The weights add up to 256, so the shift brings the sum back to 0..255: white gives
            // 65408 >> 8 = 255 and keeps nothing, black gives 0 and keeps everything.
            std::uint32_t luminance = (r * 77 + g * 150 + b * 29 + 128) >> 8;
            std::uint32_t keep = 255 - luminance;
            std::uint32_t p = s[x];
            std::uint32_t out = 0;
            // Alpha is scaled along with the colours, which keeps the pixel correctly
            // premultiplied. With keep 127, a channel of 255 becomes 127.
            for (int shift = 0; shift < 32; shift += 8) {
                std::uint32_t c = (p >> shift) & 0xff;
                out |= ((c * keep + 127) / 255) << shift;
            }
            d[x] = out;
        }
    }
    cairo_surface_mark_dirty(result);
    cairo_surface_destroy(flat);
    return std::make_shared<Image>(result, m_scale);
}

ns::Result<std::vector<std::uint8_t>> Image::pngData() const
{
    std::vector<std::uint8_t> out;
    cairo_status_t status = cairo_surface_write_to_png_stream(m_surface, writeToVector, &out);
    if (status != CAIRO_STATUS_SUCCESS)
        return imageError(kEncodingFailed, std::string("The image could not be encoded: ") + cairo_status_to_string(status));
    return out;
}

ns::Status Image::writePNG(const std::string& path) const
{
    cairo_status_t status = cairo_surface_write_to_png(m_surface, path.c_str());
    if (status != CAIRO_STATUS_SUCCESS)
        return imageError(kWriteFailed, std::string("The image could not be written: ") + cairo_status_to_string(status), path);
    return ns::Status::success();
}

std::array<std::uint8_t, 4> Image::pixelAt(int x, int y) const
{
    // Outside the bitmap the answer is transparent black, the same as for a fully transparent
    // pixel inside it.
    if (x < 0 || y < 0 || x >= pixelWidth() || y >= pixelHeight())
        return { 0, 0, 0, 0 };
    cairo_surface_flush(m_surface);
    const unsigned char* data = cairo_image_surface_get_data(m_surface);
    int stride = cairo_image_surface_get_stride(m_surface);
    auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    return unpremultiply(row[x]);
}

std::vector<std::uint8_t> Image::rgbaData() const
{
    int w = pixelWidth(), h = pixelHeight();
    // The output is packed with no row padding, while the surface is read by its own stride.
    // Widening before the multiplication keeps large images from overflowing int.
    std::vector<std::uint8_t> out(static_cast<std::size_t>(w) * h * 4);
    cairo_surface_flush(m_surface);
    const unsigned char* data = cairo_image_surface_get_data(m_surface);
    int stride = cairo_image_surface_get_stride(m_surface);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
        for (int x = 0; x < w; ++x) {
            auto px = unpremultiply(row[x]);
            std::memcpy(&out[(static_cast<std::size_t>(y) * w + x) * 4], px.data(), 4);
        }
    }
    return out;
}

// Compares straight RGBA, so colours are judged without their alpha factor. Images of different
// pixel size are not examined and get the largest difference. Two empty images of equal size count
// as the same, with zero differences.
ImageDifference Image::compare(const Image& a, const Image& b)
{
    ImageDifference result;
    if (a.pixelWidth() != b.pixelWidth() || a.pixelHeight() != b.pixelHeight()) {
        result.maxChannelDifference = 255;
        result.meanChannelDifference = 255;
        return result;
    }
    result.sameSize = true;
    auto pa = a.rgbaData();
    auto pb = b.rgbaData();
    double total = 0;
    for (std::size_t i = 0; i < pa.size(); ++i) {
        int d = std::abs(static_cast<int>(pa[i]) - static_cast<int>(pb[i]));
        // Colour channels of fully transparent pixels carry no meaning.
        if ((i % 4) != 3 && pa[i - i % 4 + 3] == 0 && pb[i - i % 4 + 3] == 0)
            d = 0;
        result.maxChannelDifference = std::max(result.maxChannelDifference, d);
        total += d;
    }
    // The mean runs over all channel bytes, alpha and ignored colours included: a single pixel
    // that is off by 8 in red alone gives 8 / 4 = 2.
    if (!pa.empty())
        result.meanChannelDifference = total / static_cast<double>(pa.size());
    return result;
}

void Image::drawInRect(Context& context, const Rect& rect) const { context.drawImage(*this, rect); }

void Image::drawAtPoint(Context& context, Point point) const { context.drawImageAtPoint(*this, point); }

// JPEG in and out through libjpeg-turbo's TurboJPEG interface, straight from and into the cairo
// surface's memory: cairo's ARGB32 is B, G, R, A in memory on this little-endian platform.

namespace {

// Owns a TurboJPEG handle so that every return path destroys it. Copying is deleted because two
// owners would destroy it twice.
struct Handle {
    tjhandle handle;
    explicit Handle(tjhandle h)
        : handle(h)
    { }
    ~Handle()
    {
        if (handle)
            tjDestroy(handle);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
};

} // namespace

ns::Result<std::vector<std::uint8_t>> Image::jpegData(double quality) const
{
    int width = pixelWidth(), height = pixelHeight();
    if (width <= 0 || height <= 0)
        return imageError(kEncodingFailed, "An empty image has no JPEG encoding");
    Handle compressor(tjInitCompress());
    if (!compressor.handle)
        return imageError(kEncodingFailed, "The JPEG encoder cannot start");
    cairo_surface_flush(m_surface);
    // Premultiplied colour is the colour over black, which is what a format without alpha shows.
    const unsigned char* pixels = cairo_image_surface_get_data(m_surface);
    int stride = cairo_image_surface_get_stride(m_surface);
    // Maps 0.85 to 85. Zero becomes 1, the lowest quality the encoder takes.
    int jpegQuality = std::clamp(static_cast<int>(std::lround(quality * 100)), 1, 100);
    // Starting from null makes the encoder allocate the output itself, which is why it must go
    // back through tjFree on both paths below.
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // From quality 90 up colour keeps its full resolution; below that it is halved in both
    // directions for a smaller file.
    int status = tjCompress2(compressor.handle, pixels, width, stride, height, TJPF_BGRA, &out, &size,
        jpegQuality >= 90 ? TJSAMP_444 : TJSAMP_420, jpegQuality, TJFLAG_ACCURATEDCT);
    if (status != 0) {
        tjFree(out);
        return imageError(kEncodingFailed, std::string("The image could not be encoded: ") + tjGetErrorStr2(compressor.handle));
    }
    std::vector<std::uint8_t> bytes(out, out + size);
    tjFree(out);
    return bytes;
}

ns::Status Image::writeJPEG(const std::string& path, double quality) const
{
    // Encoding comes before the file is opened, so a failed encoding does not truncate an existing
    // file.
    auto bytes = jpegData(quality);
    if (!bytes.ok())
        return bytes.error();
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.value().data()), static_cast<std::streamsize>(bytes.value().size()));
    // Closing before the test flushes buffered bytes, so a late write error is caught as well as a
    // failed open.
    file.close();
    if (!file)
        return imageError(kWriteFailed, "The image could not be written", path);
    return ns::Status::success();
}

// Reads the header first to learn the dimensions, then decodes straight into a surface of that
// size. Opaque pixels are the same premultiplied or not, so no conversion follows.
ns::Result<std::shared_ptr<Image>> Image::imageWithJPEGData(const std::vector<std::uint8_t>& jpeg, double scale)
{
    Handle decompressor(tjInitDecompress());
    if (!decompressor.handle)
        return imageError(kDecodingFailed, "The JPEG decoder cannot start");
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    if (jpeg.empty() || tjDecompressHeader3(decompressor.handle, jpeg.data(), jpeg.size(), &width, &height, &subsampling, &colorspace) != 0
        || width <= 0 || height <= 0)
        return imageError(kDecodingFailed, "The data is not a JPEG image");
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return imageError(kDecodingFailed, "The JPEG image is too large");
    }
    cairo_surface_flush(surface);
    // Opaque: the decoder fills the alpha byte with 255.
    int status = tjDecompress2(decompressor.handle, jpeg.data(), jpeg.size(), cairo_image_surface_get_data(surface), width,
        cairo_image_surface_get_stride(surface), height, TJPF_BGRA, TJFLAG_ACCURATEDCT);
    // Only a fatal error discards the image. After a warning, as damaged data can cause, whatever
    // was decoded is kept.
    if (status != 0 && tjGetErrorCode(decompressor.handle) == TJERR_FATAL) {
        cairo_surface_destroy(surface);
        return imageError(kDecodingFailed, std::string("The JPEG image could not be decoded: ") + tjGetErrorStr2(decompressor.handle));
    }
    cairo_surface_mark_dirty(surface);
    return std::make_shared<Image>(surface, scale);
}

ns::Result<std::shared_ptr<Image>> Image::imageWithJPEGFile(const std::string& path, double scale)
{
    // Any failure to open reports kFileNotFound. An empty file does open, and is then refused by
    // imageWithJPEGData as not being a JPEG.
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return imageError(kFileNotFound, "No image file", path);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    return imageWithJPEGData(bytes, scale);
}

} // namespace cg
