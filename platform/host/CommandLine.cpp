/*
 * Turns program arguments into a CommandLine value and applies the parts that concern the whole
 * process. Parsing is one pass from left to right that stops at the first error and changes
 * nothing outside its result. The apply methods come afterwards, when the caller chooses, and
 * touch the home override and the application's input view host. Environment fallback for the
 * keyboard switch happens at that later point, not during parsing.
 */
#include <host/CommandLine.h>

#include <cctype>
#include <cstdlib>

#include <foundation/Paths.h>
#include <host/WindowScale.h>
#include <uikit/Application.h>
#include <uikit/InputViewHost.h>

namespace host {

namespace {

constexpr const char* kErrorDomain = "host.CommandLine";
constexpr std::size_t kMaximumURLLength = 8192;

ns::Error usageError(const std::string& message) { return ns::Error::make(kErrorDomain, 1, message); }

// Accepts exactly "0" and "1". Anything else, such as "true" or an empty text, gives no value, so
// "--touch-keyboard=" is an error.
std::optional<bool> parseSwitch(const std::string& value)
{
    if (value == "1")
        return true;
    if (value == "0")
        return false;
    return std::nullopt;
}

} // namespace

ns::Result<CommandLine> CommandLine::parse(int argc, const char* const* argv)
{
    std::vector<std::string> arguments;
    // Starts at 1 to skip the program name. A null entry becomes an empty text, which the other
    // overload keeps as a plain argument.
    for (int i = 1; i < argc; ++i)
        arguments.emplace_back(argv[i] ? argv[i] : "");
    return parse(arguments);
}

// An option given twice keeps its last value, as each one simply overwrites the field.
ns::Result<CommandLine> CommandLine::parse(const std::vector<std::string>& arguments)
{
    CommandLine result;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // Short texts, including the empty one and "-", are plain arguments, and so is everything
        // after "--".
        if (optionsEnded || argument.size() < 2 || argument[0] != '-' || argument == "-") {
            result.arguments.push_back(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        if (argument == "--help" || argument == "-h") {
            // The pass goes on, so an unknown option after --help is still reported as an error.
            result.help = true;
            continue;
        }
        std::string name = argument;
        std::optional<std::string> value;
        // Splits at the first "=", so the value may hold more of them: "--open-url=app:x?a=b"
        // gives the value "app:x?a=b".
        if (auto equals = argument.find('='); equals != std::string::npos) {
            name = argument.substr(0, equals);
            value = argument.substr(equals + 1);
        }
        // Handled before the step that fetches a missing value from the next argument, which this
        // option must not do.
        if (name == "--touch-keyboard") {
            auto on = parseSwitch(value.value_or("1"));
            if (!on)
                return usageError("--touch-keyboard takes 0 or 1 (--touch-keyboard=0)");
            result.touchKeyboard = *on;
            continue;
        }
        // The name is checked before its value is fetched, so a mistyped option at the end is
        // called unknown and not short of a value.
        if (name != "--home" && name != "--open-url" && name != "--scale")
            return usageError("unknown option " + name);
        if (!value) {
            if (i + 1 >= arguments.size())
                return usageError(name + " needs a value");
            // Takes the next argument whatever it looks like: "--home --help" makes "--help" the
            // folder. Advancing the index keeps it from being read again as an option.
            value = arguments[++i];
        }
        if (name == "--scale") {
            result.scale = WindowScale::parse(*value);
            if (!result.scale)
                return usageError("--scale needs " + WindowScale::rangeText());
        } else if (name == "--home") {
            if (value->empty())
                return usageError("--home needs a folder");
            result.home = *value;
        } else {
            if (!isAcceptableURL(*value))
                return usageError("--open-url needs a URL such as scheme:rest, without control characters");
            result.openURL = *value;
        }
    }
    return result;
}

std::string CommandLine::usage(const std::string& program, const std::string& extraUsage, const std::string& extraHelp)
{
    std::string text = "Usage: " + program + " [--home DIR] [--open-url URL] [--scale S] [--touch-keyboard[=0|1]]";
    if (!extraUsage.empty())
        text += " " + extraUsage;
    text += "\n\n"
            "  --home DIR       use DIR as the application's home folder\n"
            "  --open-url URL   hand URL to the running application (or start it with URL)\n";
    // The range comes from WindowScale, so the help and the error for a bad --scale name the same
    // limits.
    text += "  --scale S        pixels per point, " + WindowScale::rangeText() + " (default: $ULVENKA_SCALE, or the\n";
    text += "                   scale of the size last given to the window, or the largest step of 1/4\n"
            "                   at which the window fits the display)\n"
            "  --touch-keyboard[=0|1]\n"
            "                   text fields bring up the on-screen keyboard (1) or take the real\n"
            "                   keyboard alone (0); default: $ULVENKA_TOUCH_KEYBOARD, else 0 in\n"
            "                   the window and 1 in the driver\n"
            "  --help           show this text\n";
    if (!extraHelp.empty())
        text += "\n" + extraHelp;
    return text;
}

bool CommandLine::isAcceptableURL(const std::string& url)
{
    if (url.empty() || url.size() > kMaximumURLLength)
        return false;
    // Read as unsigned, so that the bytes of non-ASCII UTF-8 characters, 0x80 and above, do not
    // look negative and fail the test.
    for (unsigned char c : url) {
        if (c < 0x20 || c == 0x7F)
            return false;
    }
    auto colon = url.find(':');
    // A scheme needs at least one character before the colon, so ":rest" is refused. Nothing is
    // asked of what follows it: "mailto:" passes.
    if (colon == std::string::npos || colon == 0)
        return false;
    if (!std::isalpha(static_cast<unsigned char>(url[0])))
        return false;
    // After a leading letter, a scheme may hold letters, digits, "+", "-" and ".": "a1+b:x"
    // passes, "1a:x" and "a_b:x" do not.
    for (std::size_t i = 1; i < colon; ++i) {
        unsigned char c = static_cast<unsigned char>(url[i]);
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.')
            return false;
    }
    return true;
}

void CommandLine::applyHome() const
{
    if (home)
        ns::setHomeOverride(*home);
}

// The option wins over the variable, and the variable over the default. An unset or empty variable
// gives the default without a warning.
bool CommandLine::resolvedTouchKeyboard(bool programDefault, std::string* warning) const
{
    if (touchKeyboard)
        return *touchKeyboard;
    const char* chosen = std::getenv("ULVENKA_TOUCH_KEYBOARD");
    if (!chosen || !*chosen)
        return programDefault;
    if (auto on = parseSwitch(chosen))
        return *on;
    // The text is written in this case alone, so a caller that tests it for content must pass in
    // an empty string, as applyTouchKeyboard() does.
    if (warning)
        *warning = std::string("warning: ULVENKA_TOUCH_KEYBOARD takes 0 or 1, not \"") + chosen + "\"; the on-screen keyboard is "
            + (programDefault ? "on" : "off");
    return programDefault;
}

std::optional<std::string> CommandLine::applyTouchKeyboard(bool programDefault) const
{
    std::string warning;
    bool on = resolvedTouchKeyboard(programDefault, &warning);
    // Set even when there is a warning; the value is then the program's default.
    ui::Application::sharedApplication().inputViewHost().setTouchKeyboardEnabled(on);
    if (warning.empty())
        return std::nullopt;
    return warning;
}

} // namespace host
