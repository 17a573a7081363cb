#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>

#include <graphics/AffineTransform.h>
#include <graphics/Forward.h>
#include <graphics/Geometry.h>
#include <uikit/Forward.h>
#include <uikit/View.h>

namespace ui {

// The cached drawing of a view that draws in tiles (View::setDrawsInTiles): its bounds cut
// along the view's tile axis into tiles kTileLength points long and as wide as the bounds
// across it (columns as high as the bounds, or rows as wide), each drawn by the view's drawRect
// with the tile's rectangle, at the screen scale. It serves views much longer than what shows of
// them (a chart strip of years, a page of thousands of lines, in a scroll view), whose whole
// drawing would not fit in memory or in one image, and should not be paid for at once. Owned by
// the view's layer; main thread only.
//
// Terms: a tile is tile i of the grid that starts at the bounds' left edge (columns) or top edge
// (rows); it is present once drawn; the shown tiles are those that meet the area the compositor
// draws now (the context's clip within the bounds).
// Invariants (assertInvariants, checked after each render() in debug builds):
//   1. Every present tile belongs to the bounds and the axis it was drawn for (m_bounds,
//      m_axis), its index within them; a change of either drops them all.
//   2. After render(), only tiles within one tile of the shown ones are present, so memory stays
//      bounded by the length that shows, whatever the view's length.
//   3. A tile is drawn only inside render(), so only while a frame is composed: a still screen
//      draws nothing, and a tile that never shows is never drawn.
//   4. A tile made while the view met whole screen pixels (moved, or turned by quarters, at the
//      screen scale) is kept in the screen's pixel grid of that moment (m_pixelGrid); meeting
//      another such grid (the phone turned the other way) drops them all. Composing is then a
//      copy; under any other transform (a zoom running) tiles are resampled, not redrawn.
// State changes: render() draws missing shown tiles and drops far ones; invalidate() (the
// view's setNeedsDisplay) drops them all, invalidateRect() those it meets.
class TiledBacking {
public:
    static constexpr double kTileLength = 256;

    // Draws the shown part of the view's content into the context (in the view's bounds
    // coordinates), drawing the tiles it lacks.
    void render(cg::Context& context, const cg::Rect& bounds, View& view);
    void invalidate();
    void invalidateRect(const cg::Rect& rect);

    // For tests and measurements.
    [[nodiscard]] std::size_t tileCount() const { return m_tiles.size(); }
    [[nodiscard]] std::size_t byteCount() const;
    // How many tiles have been drawn over the backing's life (a still screen adds none).
    [[nodiscard]] std::size_t drawnTileCount() const { return m_drawnTiles; }
    void assertInvariants() const;

private:
    [[nodiscard]] cg::Rect tileRect(std::int64_t index) const;
    [[nodiscard]] std::int64_t tileCountAlong() const;
    // Where a rectangle starts and ends along the axis, from the bounds' start.
    [[nodiscard]] double startAlong(const cg::Rect& rect) const;
    [[nodiscard]] double endAlong(const cg::Rect& rect) const;

    struct Tile {
        // Null when the view drew nothing in this tile.
        std::shared_ptr<cg::Image> image;
        // From points (relative to the tile's origin) to the image's pixels: the screen scale,
        // or the screen's own pixel grid for a view turned a quarter (see render()).
        cg::AffineTransform toPixels;
        // The points the image covers from the tile's origin (whole pixels).
        cg::Size size;
    };
    void makeTile(Tile& tile, const cg::Rect& rect, View& view, bool pixelAligned);
    void paintTile(cg::Context& context, const Tile& tile, const cg::Rect& rect, bool pixelAligned) const;
    std::map<std::int64_t, Tile> m_tiles;
    cg::Rect m_bounds;
    TileAxis m_axis { TileAxis::Columns };
    // How points map to screen pixels (no translation) when the tiles were made on whole pixels.
    cg::AffineTransform m_pixelGrid { cg::AffineTransform::makeScale(2, 2) };
    // The screen scale the tiles were drawn at; a change of scale drops them.
    double m_scale { 0 };
    // The tiles shown at the last render (none when last < first).
    std::int64_t m_shownFirst { 0 };
    std::int64_t m_shownLast { -1 };
    std::size_t m_drawnTiles { 0 };
};

} // namespace ui
