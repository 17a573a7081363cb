#pragma once

struct SDL_Window;

namespace host {

// Gives the window the application's icon, drawn from the bundle's artwork (desktop/ulvenka.pdf,
// the same picture the installed icon theme sizes are rendered from). Without the artwork the
// window keeps the display server's default icon.
void setApplicationIcon(SDL_Window* window);

} // namespace host
