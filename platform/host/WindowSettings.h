#pragma once

#include <optional>
#include <string>

#include <foundation/Error.h>

namespace host {

// What the window remembers between starts: the scale of the size the user last gave it (the
// window's size is the screen's 320 x 480 points times it). Kept apart from the user's data, in
// the desktop's configuration folder: $XDG_CONFIG_HOME/ulvenka/window, or
// ~/.config/ulvenka/window. The file is a line of text, "scale=2.1875"; one that cannot be read
// or makes no sense is as if there were none. Read and written on the main thread, at start and
// when the window closes.
class WindowSettings {
public:
    // The file's path (resolved on every call, so a test can point XDG_CONFIG_HOME elsewhere);
    // empty when neither XDG_CONFIG_HOME nor HOME says where the configuration folder is.
    [[nodiscard]] static std::string path();

    // The remembered scale, within WindowScale's range; nullopt without one.
    [[nodiscard]] static std::optional<double> rememberedScale();
    // Writes the scale (atomically, making the folder), for the next start.
    [[nodiscard]] static ns::Status rememberScale(double scale);
};

} // namespace host
