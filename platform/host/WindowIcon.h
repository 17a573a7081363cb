#pragma once

struct SDL_Window;

namespace host {

// Gives the window the application's icon, the bundle's desktop/ulvenka.png (drawn with the
// artwork the installed icon theme sizes are rendered from). Without it the window keeps the
// display server's default icon.
void setApplicationIcon(SDL_Window* window);

} // namespace host
