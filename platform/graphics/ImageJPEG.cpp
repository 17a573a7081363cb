// JPEG in and out through libjpeg-turbo's TurboJPEG interface, straight from and into the cairo
// surface's memory: cairo's ARGB32 is B, G, R, A in memory on this little-endian platform.

#include <graphics/Image.h>

#include <algorithm>
#include <cairo.h>
#include <cmath>
#include <fstream>
#include <iterator>
#include <turbojpeg.h>

namespace cg {

namespace {

// The path enters the error's info only when there is one, so errors about in-memory data carry no
// file path.
ns::Error jpegError(Image::ErrorCode code, const std::string& description, const std::string& path = {})
{
    ns::Value::Dictionary info;
    if (!path.empty())
        info.set(ns::Error::kFilePathKey, ns::Value(path));
    return ns::Error::make(Image::kErrorDomain, code, description, std::move(info));
}

// Owns one TurboJPEG handle, so every return below releases it. Copying is deleted because two
// owners would destroy the same handle twice.
struct Handle {
    tjhandle handle;
    explicit Handle(tjhandle h)
        : handle(h)
    {
    }
    ~Handle()
    {
        // The handle is null when TurboJPEG could not start.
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
        return jpegError(kEncodingFailed, "An empty image has no JPEG encoding");
    Handle compressor(tjInitCompress());
    if (!compressor.handle)
        return jpegError(kEncodingFailed, "The JPEG encoder cannot start");
    // Finishes pending cairo drawing, since the encoder reads the surface's memory directly.
    cairo_surface_flush(m_surface);
    // Premultiplied colour is the colour over black, which is what a format without alpha shows.
    const unsigned char* pixels = cairo_image_surface_get_data(m_surface);
    int stride = cairo_image_surface_get_stride(m_surface);
    // Maps 0...1 to TurboJPEG's 1...100: 0.85 gives 85, while 0 gives 1 and anything above 1 gives
    // 100.
    int jpegQuality = std::clamp(static_cast<int>(std::lround(quality * 100)), 1, 100);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // With `out` null and `size` 0, TurboJPEG allocates the output buffer itself. From quality 90
    // up, colour keeps its full resolution; below that it is halved in both directions for a
    // smaller file.
    int status = tjCompress2(compressor.handle, pixels, width, stride, height, TJPF_BGRA, &out, &size,
        jpegQuality >= 90 ? TJSAMP_444 : TJSAMP_420, jpegQuality, TJFLAG_ACCURATEDCT);
    if (status != 0) {
        tjFree(out);
        return jpegError(kEncodingFailed, std::string("The image could not be encoded: ") + tjGetErrorStr2(compressor.handle));
    }
    // The buffer came from TurboJPEG's allocator and must go back through `tjFree`, so the bytes
    // are copied out first.
    std::vector<std::uint8_t> bytes(out, out + size);
    tjFree(out);
    return bytes;
}

ns::Status Image::writeJPEG(const std::string& path, double quality) const
{
    // Encoding comes before opening the file: opening truncates it, so a failed encoding leaves an
    // existing file as it was.
    auto bytes = jpegData(quality);
    if (!bytes.ok())
        return bytes.error();
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.value().data()), static_cast<std::streamsize>(bytes.value().size()));
    // Closing writes out what is still buffered, so the state is tested only afterwards. A failed
    // open or write ends in the same check.
    file.close();
    if (!file)
        return jpegError(kWriteFailed, "The image could not be written", path);
    return ns::Status::success();
}

ns::Result<std::shared_ptr<Image>> Image::imageWithJPEGData(const std::vector<std::uint8_t>& jpeg, double scale)
{
    Handle decompressor(tjInitDecompress());
    if (!decompressor.handle)
        return jpegError(kDecodingFailed, "The JPEG decoder cannot start");
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    // The order matters: the empty check keeps the parser from being handed no data, and the sizes
    // mean something only once the header has been read.
    if (jpeg.empty()
        || tjDecompressHeader3(decompressor.handle, jpeg.data(), jpeg.size(), &width, &height, &subsampling, &colorspace) != 0
        || width <= 0 || height <= 0)
        return jpegError(kDecodingFailed, "The data is not a JPEG image");
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    // Cairo reports failure through the surface's status, not a null pointer. JPEG allows sides up
    // to 65535 pixels, so a 40000-pixel one gets here and is refused by cairo.
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return jpegError(kDecodingFailed, "The JPEG image is too large");
    }
    cairo_surface_flush(surface);
    // Opaque: the decoder fills the alpha byte with 255.
    int status = tjDecompress2(decompressor.handle, jpeg.data(), jpeg.size(), cairo_image_surface_get_data(surface), width,
        cairo_image_surface_get_stride(surface), height, TJPF_BGRA, TJFLAG_ACCURATEDCT);
    // TurboJPEG also returns nonzero for mere warnings, such as data that ends early. Only a fatal
    // error rejects the image; otherwise what was decoded is kept.
    if (status != 0 && tjGetErrorCode(decompressor.handle) == TJERR_FATAL) {
        cairo_surface_destroy(surface);
        return jpegError(kDecodingFailed, std::string("The JPEG image could not be decoded: ") + tjGetErrorStr2(decompressor.handle));
    }
    // Tells cairo that the pixels changed behind its back; it pairs with the flush before
    // decoding.
    cairo_surface_mark_dirty(surface);
    return std::make_shared<Image>(surface, scale);
}

ns::Result<std::shared_ptr<Image>> Image::imageWithJPEGFile(const std::string& path, double scale)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return jpegError(kFileNotFound, "No image file", path);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    return imageWithJPEGData(bytes, scale);
}

} // namespace cg
