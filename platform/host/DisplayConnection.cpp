/*
 * Reads the X connection's descriptor from the native window details that SDL reports.
 */
#include <host/DisplayConnection.h>

#include <SDL.h>
#include <SDL_syswm.h>

namespace host {

int x11ConnectionDescriptor(SDL_Window* window)
{
    SDL_SysWMinfo info;
    // SDL fills the structure only if the caller first states the version it was built with.
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11 || !info.info.x11.display)
        return -1;
    return ConnectionNumber(info.info.x11.display);
}

} // namespace host
