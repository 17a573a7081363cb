#include <graphics/ImageContext.h>

#include <algorithm>
#include <cairo.h>
#include <cmath>
#include <sys/mman.h>

#include <graphics/Context.h>
#include <graphics/Image.h>

namespace cg {

namespace {

// From this size on a bitmap is mapped fresh from the system rather than taken from the heap:
// the heap would clear the whole of a reused block before the first pixel is drawn, while fresh
// pages read as zero and cost only when touched. A view's backing is as large as the view and
// often mostly left transparent.
constexpr std::size_t kFreshPagesBytes = 256 * 1024;

struct Mapping {
    void* address;
    std::size_t length;
};

const cairo_user_data_key_t kMappingKey {};

void unmap(void* data)
{
    auto* mapping = static_cast<Mapping*>(data);
    munmap(mapping->address, mapping->length);
    delete mapping;
}

// A transparent ARGB32 surface of w x h pixels.
cairo_surface_t* createSurface(int w, int h)
{
    int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, w);
    std::size_t length = static_cast<std::size_t>(stride) * static_cast<std::size_t>(h);
    if (stride <= 0 || length < kFreshPagesBytes)
        return cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    void* address = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (address == MAP_FAILED)
        return cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_surface_t* surface = cairo_image_surface_create_for_data(static_cast<unsigned char*>(address), CAIRO_FORMAT_ARGB32, w, h, stride);
    auto* mapping = new Mapping { address, length };
    if (cairo_surface_set_user_data(surface, &kMappingKey, mapping, unmap) != CAIRO_STATUS_SUCCESS) {
        // The surface is in an error state and never touches the pages; nothing would free them.
        cairo_surface_destroy(surface);
        unmap(mapping);
        return cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    }
    return surface;
}

} // namespace

std::shared_ptr<ImageContext> ImageContext::begin(Size size, bool opaque, double scale)
{
    if (!(scale > 0) || !std::isfinite(scale))
        scale = kScreenScale;
    // Cairo's image surfaces stop at 32767 pixels a side.
    auto pixels = [scale](double points) {
        double v = std::ceil(std::clamp(points, 0.0, 1e6) * scale - 1e-9);
        return static_cast<int>(std::clamp(v, 0.0, 32767.0));
    };
    int w = pixels(size.width);
    int h = pixels(size.height);
    cairo_surface_t* surface = createSurface(std::max(w, 0), std::max(h, 0));
    auto context = Context::createForSurface(surface, scale);
    cairo_surface_destroy(surface);
    if (opaque) {
        // An opaque context starts black, as the platform's does.
        context->fillRect({ 0, 0, size.width, size.height });
    }
    auto imageContext = std::make_shared<ImageContext>(context);
    Context::pushCurrent(context);
    return imageContext;
}

ImageContext::ImageContext(std::shared_ptr<Context> context)
    : m_context(std::move(context))
{
}

ImageContext::~ImageContext()
{
    end();
}

void ImageContext::end()
{
    if (m_ended)
        return;
    m_ended = true;
    if (Context::current() == m_context)
        Context::popCurrent();
}

std::shared_ptr<Image> ImageContext::image() const
{
    cairo_surface_t* source = m_context->surface();
    cairo_surface_flush(source);
    int w = cairo_image_surface_get_width(source);
    int h = cairo_image_surface_get_height(source);
    cairo_surface_t* copy = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(copy);
    cairo_set_source_surface(cr, source, 0, 0);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
    return Image::imageWithSurface(copy, m_context->scale());
}

std::shared_ptr<Image> ImageContext::takeImage()
{
    end();
    if (m_context.use_count() > 1)
        return image();
    cairo_surface_t* surface = cairo_surface_reference(m_context->surface());
    double scale = m_context->scale();
    m_context.reset();
    cairo_surface_flush(surface);
    return Image::imageWithSurface(surface, scale);
}

} // namespace cg
