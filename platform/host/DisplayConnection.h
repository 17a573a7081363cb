#pragma once

struct SDL_Window;

namespace host {

// The file descriptor of the X server connection that SDL reads the window's events from, or -1
// when the window is not on X11 (Wayland, or SDL's offscreen driver). In a file of its own:
// Xlib's headers define macros (Status, None, Bool) that clash with the names of the rest.
[[nodiscard]] int x11ConnectionDescriptor(SDL_Window* window);

} // namespace host
