#include <host/WindowIcon.h>

#include <cstdint>
#include <vector>

#include <SDL.h>

#include <foundation/Bundle.h>
#include <graphics/Image.h>

namespace host {

void setApplicationIcon(SDL_Window* window)
{
    // A PNG, not the PDF artwork: reading it needs no PDF renderer, which the start would
    // otherwise load for this alone.
    auto path = ns::Bundle::mainBundle().pathForResource("ulvenka", "png", "desktop");
    if (!path)
        return;
    auto image = cg::Image::imageWithContentsOfFile(*path, 1);
    if (!image)
        return;
    int width = (*image)->pixelWidth();
    int height = (*image)->pixelHeight();
    std::vector<std::uint8_t> rgba = (*image)->rgbaData();
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(rgba.data(), width, height, 32, width * 4, SDL_PIXELFORMAT_RGBA32);
    if (!surface)
        return;
    // The window keeps its own copy of the pixels.
    SDL_SetWindowIcon(window, surface);
    SDL_FreeSurface(surface);
}

} // namespace host
