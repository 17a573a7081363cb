#include <uikit/TiledBacking.h>

#include <algorithm>
#include <cairo.h>
#include <cmath>

#include <foundation/Verify.h>
#include <graphics/Context.h>
#include <graphics/Image.h>
#include <uikit/Screen.h>
#include <uikit/View.h>

namespace ui {

namespace {

cairo_matrix_t toCairo(const cg::AffineTransform& t)
{
    cairo_matrix_t m;
    cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.tx, t.ty);
    return m;
}

// The nearest of -scale, 0 and scale.
double snapped(double value, double scale) { return std::abs(value) < scale / 2 ? 0 : std::copysign(scale, value); }

} // namespace

double TiledBacking::startAlong(const cg::Rect& rect) const
{
    return m_axis == TileAxis::Columns ? rect.minX() - m_bounds.minX() : rect.minY() - m_bounds.minY();
}

double TiledBacking::endAlong(const cg::Rect& rect) const
{
    return m_axis == TileAxis::Columns ? rect.maxX() - m_bounds.minX() : rect.maxY() - m_bounds.minY();
}

std::int64_t TiledBacking::tileCountAlong() const { return static_cast<std::int64_t>(std::ceil(endAlong(m_bounds) / kTileLength - 1e-9)); }

cg::Rect TiledBacking::tileRect(std::int64_t index) const
{
    double start = static_cast<double>(index) * kTileLength;
    double length = std::min(kTileLength, endAlong(m_bounds) - start);
    if (m_axis == TileAxis::Columns)
        return { m_bounds.minX() + start, m_bounds.minY(), length, m_bounds.height() };
    return { m_bounds.minX(), m_bounds.minY() + start, m_bounds.width(), length };
}

void TiledBacking::render(cg::Context& context, const cg::Rect& bounds, View& view)
{
    double screenScale = Screen::mainScreen().scale();
    if (screenScale != m_scale) {
        m_tiles.clear();
        m_scale = screenScale;
        m_pixelGrid = cg::AffineTransform::makeScale(screenScale, screenScale);
    }
    if (bounds != m_bounds || view.tileAxis() != m_axis) {
        m_tiles.clear();
        m_bounds = bounds;
        m_axis = view.tileAxis();
        m_shownLast = m_shownFirst - 1;
    }
    std::int64_t first = 0;
    std::int64_t last = -1;
    cg::Rect shown = bounds.width() > 0 && bounds.height() > 0 ? context.clipBoundingBox().intersection(bounds) : cg::Rect {};
    if (!shown.isEmpty()) {
        first = std::max<std::int64_t>(0, static_cast<std::int64_t>(std::floor(startAlong(shown) / kTileLength)));
        last = std::min(tileCountAlong() - 1, static_cast<std::int64_t>(std::ceil(endAlong(shown) / kTileLength)) - 1);
    }
    // One tile kept on either side, so that a strip scrolled to and fro across a tile's edge
    // does not draw the same tile over and over.
    std::erase_if(m_tiles, [&](const auto& entry) { return last < first || entry.first < first - 1 || entry.first > last + 1; });
    m_shownFirst = first;
    m_shownLast = last;
    if (last < first) {
        DEBUG_ASSERT_INVARIANTS();
        return;
    }

    context.saveGState();
    // Tiles meet on whole device pixels: a grid at a fraction of a pixel (a strip coming to
    // rest mid-pixel) would blend each seam with the background, and whole pixels copy fast.
    cairo_t* cr = context.cairo();
    double originX = bounds.minX();
    double originY = bounds.minY();
    cairo_user_to_device(cr, &originX, &originY);
    double shiftX = std::round(originX) - originX;
    double shiftY = std::round(originY) - originY;
    cairo_device_to_user_distance(cr, &shiftX, &shiftY);
    context.translateCTM(shiftX, shiftY);
    // A view only moved, or turned by quarters (the landscape report), at the screen scale
    // meets the screen's pixel grid: its tiles are then kept in that grid, so composing them
    // is a plain copy where a turned image would be resampled pixel by pixel every frame.
    cairo_matrix_t ctm;
    cairo_get_matrix(cr, &ctm);
    double scale = Screen::mainScreen().scale();
    cg::AffineTransform grid { snapped(ctm.xx, scale), snapped(ctm.yx, scale), snapped(ctm.xy, scale), snapped(ctm.yy, scale), 0, 0 };
    bool pixelAligned = std::abs(ctm.xx - grid.a) < 1e-9 && std::abs(ctm.yx - grid.b) < 1e-9 && std::abs(ctm.xy - grid.c) < 1e-9
        && std::abs(ctm.yy - grid.d) < 1e-9 && std::abs(grid.a * grid.d - grid.b * grid.c) > 0;
    if (pixelAligned && grid != m_pixelGrid) {
        m_tiles.clear();
        m_pixelGrid = grid;
    }
    for (std::int64_t index = first; index <= last; ++index) {
        cg::Rect rect = tileRect(index);
        auto [entry, missing] = m_tiles.try_emplace(index);
        if (missing) {
            makeTile(entry->second, rect, view, pixelAligned);
            ++m_drawnTiles;
        }
        if (entry->second.image)
            paintTile(context, entry->second, rect, pixelAligned);
    }
    context.restoreGState();
    DEBUG_ASSERT_INVARIANTS();
}

void TiledBacking::makeTile(Tile& tile, const cg::Rect& rect, View& view, bool pixelAligned)
{
    tile.image = view.renderTile(rect);
    tile.toPixels = cg::AffineTransform::makeScale(Screen::mainScreen().scale(), Screen::mainScreen().scale());
    if (!tile.image)
        return;
    tile.size = tile.image->size();
    if (!pixelAligned || m_pixelGrid == tile.toPixels)
        return;
    // Turned into the screen's grid once, a pixel for a pixel (the grid is the screen scale
    // times a quarter turn or a flip), where composing would otherwise turn it every frame.
    double w = tile.image->pixelWidth();
    double h = tile.image->pixelHeight();
    const cg::AffineTransform& g = m_pixelGrid;
    double s = Screen::mainScreen().scale();
    double xs[] = { 0, g.a / s * w, g.c / s * h, (g.a * w + g.c * h) / s };
    double ys[] = { 0, g.b / s * w, g.d / s * h, (g.b * w + g.d * h) / s };
    double minX = *std::min_element(std::begin(xs), std::end(xs));
    double minY = *std::min_element(std::begin(ys), std::end(ys));
    int width = static_cast<int>(std::lround(*std::max_element(std::begin(xs), std::end(xs)) - minX));
    int height = static_cast<int>(std::lround(*std::max_element(std::begin(ys), std::end(ys)) - minY));
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(surface);
    cairo_matrix_t turn;
    cairo_matrix_init(&turn, g.a / s, g.b / s, g.c / s, g.d / s, -minX, -minY);
    cairo_set_matrix(cr, &turn);
    cairo_set_source_surface(cr, tile.image->surface(), 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
    tile.image = cg::Image::imageWithSurface(surface, Screen::mainScreen().scale());
    tile.toPixels = { g.a, g.b, g.c, g.d, -minX, -minY };
}

void TiledBacking::paintTile(cg::Context& context, const Tile& tile, const cg::Rect& rect, bool pixelAligned) const
{
    cg::Rect area { rect.origin, tile.size };
    context.drawWithCairo(area, [&](cairo_t* cr) {
        cairo_pattern_t* pattern = cairo_pattern_create_for_surface(tile.image->surface());
        // User space to the image's pixels: to the tile's origin, then toPixels.
        cairo_matrix_t fromOrigin;
        cairo_matrix_init_translate(&fromOrigin, -rect.x(), -rect.y());
        cairo_matrix_t toPixels = toCairo(tile.toPixels);
        cairo_matrix_t matrix;
        cairo_matrix_multiply(&matrix, &fromOrigin, &toPixels);
        cairo_pattern_set_matrix(pattern, &matrix);
        cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
        cairo_pattern_set_filter(pattern, pixelAligned ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_GOOD);
        cairo_set_source(cr, pattern);
        cairo_new_path(cr);
        cairo_rectangle(cr, area.x(), area.y(), area.width(), area.height());
        cairo_fill(cr);
        cairo_pattern_destroy(pattern);
    });
}

void TiledBacking::invalidate() { m_tiles.clear(); }

void TiledBacking::invalidateRect(const cg::Rect& rect)
{
    std::erase_if(m_tiles, [&](const auto& entry) { return !tileRect(entry.first).intersection(rect).isEmpty(); });
}

std::size_t TiledBacking::byteCount() const
{
    std::size_t bytes = 0;
    for (const auto& [index, tile] : m_tiles) {
        if (tile.image)
            bytes += static_cast<std::size_t>(tile.image->pixelWidth()) * static_cast<std::size_t>(tile.image->pixelHeight()) * 4;
    }
    return bytes;
}

void TiledBacking::assertInvariants() const
{
    bool nothingShown = m_shownLast < m_shownFirst;
    for (const auto& [index, tile] : m_tiles) {
        bool far = nothingShown || index < m_shownFirst - 1 || index > m_shownLast + 1;
        VERIFY(index >= 0 && index < tileCountAlong(), "a tile lies outside the view");
        VERIFY(!far, "a tile is kept that is neither shown nor next to what is shown");
    }
}

} // namespace ui
