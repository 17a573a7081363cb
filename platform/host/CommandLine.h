#pragma once

#include <optional>
#include <string>
#include <vector>

#include <foundation/Error.h>

namespace host {

// The options that the window (`ulvenka`) and the end-to-end driver (`ulvenka-drive`) share:
//
//   --home DIR       the application's home folder (in place of $ULVENKA_HOME and the default)
//   --open-url URL   hand URL to the running application, or start with it
//   --scale S        pixels per point of the window (WindowScale's range; the window program's)
//   --touch-keyboard[=0|1]
//                    whether text fields bring up the on-screen keyboard (see touchKeyboard())
//   --help           print the usage and stop
//
// Both "--home DIR" and "--home=DIR" are understood; --touch-keyboard takes its value only
// after "=" (alone it means 1), so that it never swallows the argument after it. Arguments that are not options are kept
// in order (the driver's script file). A value object; parse() never touches the process.
struct CommandLine {
    std::optional<std::string> home;
    std::optional<std::string> openURL;
    std::optional<double> scale;
    std::optional<bool> touchKeyboard;
    bool help { false };
    std::vector<std::string> arguments;

    // Reads argv[1..]. An unknown option, a missing value or an unusable URL is an error whose
    // description is a line for the user.
    [[nodiscard]] static ns::Result<CommandLine> parse(int argc, const char* const* argv);
    [[nodiscard]] static ns::Result<CommandLine> parse(const std::vector<std::string>& arguments);

    // The usage text of a program; `extraUsage` names its own arguments (may be empty) and
    // `extraHelp` is appended as it stands.
    [[nodiscard]] static std::string usage(const std::string& program, const std::string& extraUsage = {},
        const std::string& extraHelp = {});

    // Whether a URL may be handed over: not empty, at most 8 KiB, no control characters (a
    // line break would split the message between instances), and a scheme ("name:").
    [[nodiscard]] static bool isAcceptableURL(const std::string& url);

    // Applies --home to the process (ns::setHomeOverride) when given.
    void applyHome() const;

    // Whether text inputs without an input view of their own bring up the on-screen keyboard
    // (ui::InputViewHost): --touch-keyboard, else $ULVENKA_TOUCH_KEYBOARD ("0" or "1"), else the
    // program's default (the window: 0, a desktop has a keyboard; the driver: 1, the phone). A
    // variable of another value is ignored with a warning (a line for the user) in `warning`.
    [[nodiscard]] bool resolvedTouchKeyboard(bool programDefault, std::string* warning = nullptr) const;
    // Sets the resolved value on the application's input view host; returns the warning, if any.
    [[nodiscard]] std::optional<std::string> applyTouchKeyboard(bool programDefault) const;
};

} // namespace host
