#include <host/WindowIcon.h>

#include <cstdint>
#include <vector>

#include <SDL.h>

#include <foundation/Bundle.h>
#include <graphics/Context.h>
#include <graphics/Image.h>
#include <graphics/ImageContext.h>
#include <graphics/PDFDocument.h>

namespace host {

namespace {

// Window managers scale the icon down for title bars and task switchers; 128 pixels stays sharp
// in an Alt+Tab switcher.
constexpr int kIconPixels = 128;

} // namespace

void setApplicationIcon(SDL_Window* window)
{
    auto path = ns::Bundle::mainBundle().pathForResource("ulvenka", "pdf", "desktop");
    if (!path)
        return;
    auto document = cg::PDFDocument::open(*path);
    auto page = document ? (*document)->page(1) : nullptr;
    if (!page)
        return;
    constexpr auto kSide = static_cast<double>(kIconPixels);
    auto drawing = cg::ImageContext::begin({ kSide, kSide }, false, 1);
    drawing->context().drawPDFPage(*page, { 0, 0, kSide, kSide }, cg::PDFScaling::AspectFit);
    std::vector<std::uint8_t> rgba = drawing->takeImage()->rgbaData();
    SDL_Surface* surface
        = SDL_CreateRGBSurfaceWithFormatFrom(rgba.data(), kIconPixels, kIconPixels, 32, kIconPixels * 4, SDL_PIXELFORMAT_RGBA32);
    if (!surface)
        return;
    // The window keeps its own copy of the pixels.
    SDL_SetWindowIcon(window, surface);
    SDL_FreeSurface(surface);
}

} // namespace host
