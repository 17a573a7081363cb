#pragma once

#include <optional>
#include <string>

#include <foundation/Error.h>
#include <graphics/Geometry.h>

namespace host {

// What the window remembers between starts: the scale of the size the user last gave it (the
// window's size is the screen's 320 x 480 points times it), for each size of screen it was given
// on, and the last one given on any screen. Kept apart from the user's data, in the desktop's
// configuration folder: $XDG_CONFIG_HOME/ulvenka/window, or ~/.config/ulvenka/window. The file
// is lines of text: "scale=2.1875" (the last one given; the whole file of earlier versions) and
// "scale@1366x768=1.25" (the one given on a screen of 1366 x 768 pixels). A file that cannot be
// read is as if there were none, a line that makes no sense as if it were not there. Read and
// written on the main thread, at start and when the window closes.
class WindowSettings {
public:
    // The file's path (resolved on every call, so a test can point XDG_CONFIG_HOME elsewhere);
    // empty when neither XDG_CONFIG_HOME nor HOME says where the configuration folder is.
    [[nodiscard]] static std::string path();

    struct Remembered {
        // Given on a screen of the size asked about.
        std::optional<double> onThisScreen;
        // The last one given, on whatever screen (or by an earlier version, which kept no more).
        std::optional<double> last;
    };
    // The remembered scales, within WindowScale's range, for a screen of `screenPixels`.
    [[nodiscard]] static Remembered remembered(cg::Size screenPixels);
    // Writes the scale given on a screen of `screenPixels` (atomically, making the folder), for
    // the next start; what was remembered for other screens stays.
    [[nodiscard]] static ns::Status rememberScale(double scale, cg::Size screenPixels);
};

} // namespace host
