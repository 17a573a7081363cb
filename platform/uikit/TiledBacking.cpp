#include <uikit/TiledBacking.h>

#include <algorithm>
#include <cairo.h>
#include <cmath>
#include <cstdlib>

#include <graphics/Context.h>
#include <graphics/Image.h>
#include <uikit/View.h>

namespace ui {

std::int64_t TiledBacking::columnCount() const
{
    return static_cast<std::int64_t>(std::ceil(m_bounds.width() / kTileWidth - 1e-9));
}

cg::Rect TiledBacking::tileRect(std::int64_t index) const
{
    double x = m_bounds.minX() + static_cast<double>(index) * kTileWidth;
    return { x, m_bounds.minY(), std::min(kTileWidth, m_bounds.maxX() - x), m_bounds.height() };
}

void TiledBacking::render(cg::Context& context, const cg::Rect& bounds, View& view)
{
    if (bounds != m_bounds) {
        m_tiles.clear();
        m_bounds = bounds;
        m_shownLast = m_shownFirst - 1;
    }
    std::int64_t first = 0;
    std::int64_t last = -1;
    cg::Rect shown = bounds.width() > 0 && bounds.height() > 0 ? context.clipBoundingBox().intersection(bounds) : cg::Rect {};
    if (!shown.isEmpty()) {
        first = std::max<std::int64_t>(0, static_cast<std::int64_t>(std::floor((shown.minX() - bounds.minX()) / kTileWidth)));
        last = std::min(columnCount() - 1,
            static_cast<std::int64_t>(std::ceil((shown.maxX() - bounds.minX()) / kTileWidth)) - 1);
    }
    // One column kept on either side, so that a strip scrolled to and fro across a tile's
    // edge does not draw the same tile over and over.
    std::erase_if(m_tiles, [&](const auto& entry) { return last < first || entry.first < first - 1 || entry.first > last + 1; });
    m_shownFirst = first;
    m_shownLast = last;
    if (last < first)
        return;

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
    for (std::int64_t index = first; index <= last; ++index) {
        cg::Rect rect = tileRect(index);
        auto [entry, missing] = m_tiles.try_emplace(index);
        if (missing) {
            entry->second.image = view.renderTile(rect);
            ++m_drawnTiles;
        }
        // At the image's own size, a pixel per pixel, though the last column and the height
        // may end inside a pixel.
        if (const auto& image = entry->second.image)
            context.drawImage(*image, { rect.origin, image->size() });
    }
    context.restoreGState();
}

void TiledBacking::invalidate()
{
    m_tiles.clear();
}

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
        if (index < 0 || index >= columnCount() || far)
            std::abort();
    }
}

} // namespace ui
