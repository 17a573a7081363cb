/*
 * Makes a cairo bitmap, wraps it in a drawing context and keeps that context current until the
 * image context ends. `begin()` creates the surface and pushes the context, `end()` pops it, and
 * `image()` or `takeImage()` turns the pixels into an `Image`. The screen scale is one
 * process-wide atomic, used when `begin()` gets no usable scale.
 */
#include <graphics/ImageContext.h>

#include <algorithm>
#include <atomic>
#include <cairo.h>
#include <cmath>

#include <graphics/Context.h>
#include <graphics/Image.h>

namespace cg {

namespace {

std::atomic<double> s_screenScale { 2 };

} // namespace

double ImageContext::screenScale() { return s_screenScale.load(std::memory_order_relaxed); }

void ImageContext::setScreenScale(double scale)
{
    if (scale > 0 && std::isfinite(scale))
        s_screenScale.store(scale, std::memory_order_relaxed);
}

std::shared_ptr<ImageContext> ImageContext::begin(Size size, bool opaque, double scale)
{
    if (!(scale > 0) || !std::isfinite(scale))
        scale = screenScale();
    // Cairo's image surfaces stop at 32767 pixels a side.
    auto pixels = [scale](double points) {
        // A partly covered pixel counts as a whole one: 33.4 points at scale 2 give 67. The 1e-9
        // absorbs rounding noise, as 100 points at 1.1 come out just above 110 and would otherwise
        // need 111.
        double v = std::ceil(std::clamp(points, 0.0, 1e6) * scale - 1e-9);
        return static_cast<int>(std::clamp(v, 0.0, 32767.0));
    };
    int w = pixels(size.width);
    int h = pixels(size.height);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, std::max(w, 0), std::max(h, 0));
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
{ }

ImageContext::~ImageContext() { end(); }

void ImageContext::end()
{
    if (m_ended)
        return;
    m_ended = true;
    // Pops only its own context, so ending while another one is current leaves that one in place.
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
    // The scale is read and the surface referenced before the reset, which may destroy the
    // context.
    double scale = m_context->scale();
    m_context.reset();
    cairo_surface_flush(surface);
    return Image::imageWithSurface(surface, scale);
}

} // namespace cg
