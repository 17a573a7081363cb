/*
 * Turns lines of script text into calls on a HeadlessHost, and prints the command help from the
 * table it dispatches on. run() reads the lines, runLine() trims, counts and splits each one, and
 * execute() finds the name in kCommands and packs a Call for that entry's handler. The handler
 * checks its arguments and acts on the host. Errors travel back as ns::Status and get the script's
 * name and line only in runLine(). The quit handler sets the runner's m_quit through the Call, and
 * run() and runLine() both test it, so nothing runs after a quit.
 */
#include <host/ScriptRunner.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <vector>

#include <foundation/DateFormatter.h>
#include <foundation/Locale.h>
#include <foundation/TimeZone.h>
#include <host/CommandLine.h>
#include <host/HeadlessHost.h>
#include <uikit/SystemSound.h>

namespace host {

namespace {

constexpr const char* kErrorDomain = "host.ScriptRunner";
// A wait or drag longer than this is surely a typing mistake (and would run for long).
constexpr double kMaximumSeconds = 24 * 3600.0;

// Every error made here has code 1, so callers can tell them apart only by the description.
ns::Error scriptError(const std::string& message) { return ns::Error::make(kErrorDomain, 1, message); }

// The key command's help, with the names HeadlessHost::keyNamed knows; the error repeats them.
constexpr std::string_view kKeyPrefix = "presses a key: ";
// Has to start with kKeyPrefix character for character, because kKeyNames is cut out by length
// alone.
constexpr const char kKeyDescription[]
    = "presses a key: return, backspace, tab, shift+tab, space, escape, left, right, up, down, pageup, pagedown, delete, home, end, "
      "ctrl+a, ctrl+c, ctrl+x, ctrl+v, ctrl+s, ctrl+n, ctrl+t, ctrl+e, ctrl+k, ctrl+return, ctrl+pagedown, ctrl+pageup, ctrl+left, "
      "ctrl+right, "
      "ctrl+home, ctrl+end, shift+left, shift+right, shift+up, shift+down, shift+home, shift+end, ctrl+shift+left, ctrl+shift+right, "
      "ctrl+shift+home, ctrl+shift+end, ctrl+z, ctrl+shift+z, ctrl+y";
// Drops the 15 characters of the prefix, leaving "return, backspace, ...". It is a view into the
// static array above, so nothing is copied.
constexpr std::string_view kKeyNames = std::string_view(kKeyDescription).substr(kKeyPrefix.size());

// Narrows the half-open range [begin, end) from both sides. Text that is empty or all white space
// ends with begin == end and gives an empty string.
std::string trim(std::string_view text)
{
    std::size_t begin = 0;
    std::size_t end = text.size();
    // The cast matters for bytes above 127: std::isspace is undefined for a negative char.
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin])))
        ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1])))
        --end;
    return std::string(text.substr(begin, end - begin));
}

// Splits at runs of white space, so repeated spaces give no empty words and blank text gives an
// empty list.
std::vector<std::string> words(const std::string& text)
{
    std::istringstream stream(text);
    std::vector<std::string> result;
    std::string word;
    while (stream >> word)
        result.push_back(word);
    return result;
}

// A finite number written in full ("12", "-3.5"); nothing else, no trailing text.
bool parseNumber(const std::string& text, double& value)
{
    // Without this test empty text would pass as 0: strtod reads nothing and leaves `end` at the
    // start, which is also the end.
    if (text.empty())
        return false;
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    // "12abc" stops strtod at the "a" and is refused, and "1e999" overflows to infinity and is
    // refused too. `value` has been written even when the result is false.
    return end == text.c_str() + text.size() && std::isfinite(value);
}

// If the zone cannot be found, the formatter keeps the one that wire() gave it.
ns::DateFormatter stockholmFormatter(const char* format)
{
    auto formatter = ns::DateFormatter::wire(format);
    if (auto zone = ns::TimeZone::named("Europe/Stockholm"))
        formatter.setTimeZone(*zone);
    return formatter;
}

// What a command's handler works on: the host, the text after the command's name, and where
// the script's relative files are.
struct Call {
    HeadlessHost& host;
    const std::string& name;
    // The command's arguments as its synopsis names them ("X Y NOTCHES").
    const char* arguments;
    const std::string& rest;
    const std::filesystem::path& base;
    // The runner's own m_quit: setting it here stops the script.
    bool& quit;

    // An absolute path stays as written, and with no base folder a relative one is left to the
    // current directory. Empty text would name the base folder itself, so the handlers that use
    // this refuse it first.
    [[nodiscard]] std::filesystem::path file() const
    {
        std::filesystem::path path(rest);
        if (path.is_relative() && !base.empty())
            return base / path;
        return path;
    }
};

// The arguments as numbers, one for each that the synopsis names; a SECONDS among them is a
// span of virtual time up to kMaximumSeconds.
ns::Status numbers(const Call& call, std::vector<double>& values)
{
    const auto names = words(call.arguments);
    const auto parts = words(call.rest);
    if (parts.size() != names.size())
        return scriptError(call.name + " needs " + call.arguments);
    values.clear();
    for (const auto& part : parts) {
        double value = 0;
        if (!parseNumber(part, value))
            return scriptError(call.name + ": \"" + part + "\" is not a number");
        values.push_back(value);
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
        // Matches the exact word SECONDS, and both limits are allowed: "wait 86400" passes, "wait
        // 86400.5" does not.
        if (names[i] == "SECONDS" && (values[i] < 0 || values[i] > kMaximumSeconds))
            return scriptError(call.name + ": seconds must be between 0 and 86400");
    }
    return {};
}

ns::Status writeText(const Call& call, const std::string& text)
{
    auto path = call.file();
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    // Closing flushes the buffer, so a write that fails only then still shows in the test of the
    // stream below.
    out.close();
    if (!out)
        return scriptError(call.name + ": cannot write " + path.string());
    return {};
}

ns::Status tap(Call& call)
{
    std::vector<double> v;
    if (auto status = numbers(call, v); !status)
        return status;
    call.host.tap(v[0], v[1]);
    return {};
}

ns::Status drag(Call& call)
{
    std::vector<double> v;
    if (auto status = numbers(call, v); !status)
        return status;
    call.host.drag(v[0], v[1], v[2], v[3], v[4]);
    return {};
}

ns::Status wheel(Call& call)
{
    std::vector<double> v;
    if (auto status = numbers(call, v); !status)
        return status;
    // 1.5 is refused here instead of being cut to 1 by the cast below, and the bound of 1000 keeps
    // the value well inside an int.
    if (v[2] != std::round(v[2]) || std::abs(v[2]) > 1000)
        return scriptError("wheel needs a whole number of notches (positive: toward you)");
    call.host.wheel(v[0], v[1], static_cast<int>(v[2]));
    return {};
}

ns::Status type(Call& call)
{
    if (call.rest.empty())
        return scriptError("type needs text");
    call.host.type(call.rest);
    return {};
}

ns::Status key(Call& call)
{
    auto key = HeadlessHost::keyNamed(call.rest);
    // The error lists the accepted names, so a script's author needs no other reference.
    if (!key)
        return scriptError("unknown key \"" + call.rest + "\" (" + std::string(kKeyNames) + ")");
    call.host.key(*key);
    return {};
}

ns::Status wait(Call& call)
{
    std::vector<double> v;
    if (auto status = numbers(call, v); !status)
        return status;
    call.host.wait(v[0]);
    return {};
}

ns::Status settle(Call& call)
{
    // The host reports only true or false; this turns false into an error that stops the script.
    if (!call.host.settle())
        return scriptError("settle: still busy after 10 seconds");
    return {};
}

ns::Status drain(Call& call)
{
    if (!call.host.drain())
        return scriptError("drain: background work still running after 10 seconds");
    return {};
}

ns::Status now(Call& call)
{
    auto formatter = stockholmFormatter("yyyy-MM-dd HH:mm");
    // The pattern is exactly 16 characters long ("2027-03-01 09:30"), so a short form such as
    // "2027-3-1 9:30" is refused by its length before the formatter sees it.
    auto date = call.rest.size() == 16 ? formatter.dateFromString(call.rest) : std::nullopt;
    if (!date)
        return scriptError("now needs YYYY-MM-DD HH:MM");
    call.host.setNow(*date);
    return {};
}

ns::Status rotate(Call& call)
{
    if (call.rest == "left")
        call.host.rotate(HeadlessHost::Orientation::Left);
    else if (call.rest == "right")
        call.host.rotate(HeadlessHost::Orientation::Right);
    else if (call.rest == "portrait")
        call.host.rotate(HeadlessHost::Orientation::Portrait);
    else
        return scriptError("rotate needs left, right or portrait");
    return {};
}

ns::Status background(Call& call)
{
    call.host.background();
    return {};
}

ns::Status foreground(Call& call)
{
    call.host.foreground();
    return {};
}

ns::Status openURL(Call& call)
{
    // Checked before the host is called, so an unacceptable URL never reaches the application.
    if (!CommandLine::isAcceptableURL(call.rest))
        return scriptError("open-url needs a URL (scheme:rest)");
    call.host.openURL(call.rest);
    return {};
}

ns::Status shot(Call& call)
{
    if (call.rest.empty())
        return scriptError("shot needs a file");
    if (auto status = call.host.writeScreenshot(call.file()); !status)
        return scriptError("shot: " + status.error().localizedDescription());
    return {};
}

ns::Status tree(Call& call)
{
    if (call.rest.empty())
        return scriptError("tree needs a file");
    // Runs for each tree command, so launch() has to accept being called again on an application
    // that is already up.
    call.host.launch();
    return writeText(call, call.host.tree());
}

ns::Status sounds(Call& call)
{
    if (call.rest.empty())
        return scriptError("sounds needs a file");
    auto formatter = stockholmFormatter("yyyy-MM-dd HH:mm:ss.SSS");
    std::string text;
    // One line per sound in the log's order; when nothing has played, the file is still written,
    // empty.
    for (const auto& play : ui::SystemSound::playLog())
        text += formatter.stringFromDate(play.time) + " " + play.fileName + "\n";
    return writeText(call, text);
}

ns::Status quit(Call& call)
{
    call.host.terminate();
    // Seen by run() before it reads another line, so the rest of the stream stays unread.
    call.quit = true;
    return {};
}

// The driver's commands. The driver's --help and the README's table are printed from here, so
// a command's description is written once.
struct Command {
    const char* name;
    // The arguments as the help shows them; empty when it takes none (and then text after the
    // name is an error).
    const char* arguments;
    const char* description;
    ns::Status (*handler)(Call&);
    // The text after the name keeps its inner spaces as written (only the separator goes).
    bool keepsSpaces { false };
};

// Help and the Markdown table list the commands in this order. A name must hold no space or tab,
// since runLine() ends the name at the first one.
const Command kCommands[] = {
    { "tap", "X Y", "a finger down and up at a point", tap },
    { "drag", "X1 Y1 X2 Y2 SECONDS", "a finger down, moved to the second point over SECONDS of virtual time, and up", drag },
    { "wheel", "X Y NOTCHES", "turns the mouse wheel over a point by a whole number of notches (positive: toward you)", wheel },
    { "type", "TEXT",
        "the rest of the line, inner spaces kept, typed into the first responder (or on the keys of the keypad that is its input view)",
        type, true },
    { "key", "NAME", kKeyDescription, key },
    { "wait", "SECONDS", "lets virtual time pass, firing timers and animation frames on the way", wait },
    { "settle", "",
        "runs (moving the clock) until no animation runs, no scroll view or picker wheel is in motion, no switch or progress bar "
        "slides, and background work is done",
        settle },
    { "drain", "",
        "waits, without moving the clock, until no background task or pool job, no HTTP transfer in flight and no answer they "
        "posted is left; timers due later stay unfired",
        drain },
    { "now", "YYYY-MM-DD HH:MM",
        "sets the clock (Stockholm time): forward, time passes and the timers on the way fire; back, only the date steps back, "
        "as when a clock is set back (timers and animations go on)",
        now },
    { "rotate", "left|right|portrait", "turns the phone", rotate },
    { "background", "", "the home button: the application goes to the background", background },
    { "foreground", "", "the application comes back to the foreground", foreground },
    { "open-url", "URL", "the system hands a URL to the application", openURL },
    { "shot", "FILE.png",
        "writes the screen as shown as a PNG (at scale 2, or the driver's --scale); fails (after writing the picture) when the "
        "frame's drawing ended in an error",
        shot },
    { "tree", "FILE",
        "writes the view trees as text: each view's class (the application's own classes by their names), frame, tag, hidden "
        "and alpha, and its state: a label's or cell's text, a switch `on`/`off`, a cell's `accessory=checkmark`, "
        "`disclosure`, `detail-disclosure` or the class of a custom accessory view, a spinner `animating`, `paused` (started "
        "but out of sight) or `stopped`, a picker's selected `rows=3,0`",
        tree },
    { "sounds", "FILE",
        "writes the sounds played so far, one a line: `YYYY-MM-DD HH:MM:SS.mmm NAME` (Stockholm time, the sound file's name)", sounds },
    { "quit", "", "terminates the application and stops reading the script", quit },
};

// Compares exactly, including case. The pointer leads into the static table and stays valid; null
// means there is no such command.
const Command* commandNamed(const std::string& name)
{
    for (const auto& command : kCommands) {
        if (name == command.name)
            return &command;
    }
    return nullptr;
}

std::string synopsis(const Command& command)
{
    std::string text = command.name;
    if (*command.arguments)
        text += std::string(" ") + command.arguments;
    return text;
}

// Words of `text` on lines of at most `width` characters, each after `indent` spaces but the
// first (which continues the line the caller started).
std::string wrapped(const std::string& text, std::size_t indent, std::size_t width)
{
    std::string result;
    std::size_t column = indent;
    for (const auto& word : words(text)) {
        // `column` beyond `indent` means the line already has a word. With a width of 100 and
        // column 95, a 4-character word fits after its space (95 + 1 + 4 = 100) and a 5-character
        // one moves down. A word wider than the whole line is put on a line of its own, never
        // split.
        if (column > indent && column + 1 + word.size() > width) {
            result += "\n" + std::string(indent, ' ');
            column = indent;
        } else if (column > indent) {
            result += ' ';
            ++column;
        }
        result += word;
        column += word.size();
    }
    return result;
}

} // namespace

// Keeps a reference to the host, which must outlive the runner.
ScriptRunner::ScriptRunner(HeadlessHost& host, std::filesystem::path baseFolder)
    : m_host(host)
    , m_base(std::move(baseFolder))
{ }

ns::Status ScriptRunner::run(std::istream& input, const std::string& scriptName)
{
    std::string line;
    int number = 0;
    // m_quit is tested before getline, so no line is taken from the stream after a quit.
    while (!m_quit && std::getline(input, line)) {
        ++number;
        if (auto status = runLine(line, number, scriptName); !status)
            return status;
    }
    return {};
}

ns::Status ScriptRunner::runLine(std::string_view rawLine, int lineNumber, const std::string& scriptName)
{
    // Also removes the carriage return of a line with Windows endings. A "#" counts as a comment
    // only at the line's start: "tap 1 2 # x" fails as four arguments instead of two.
    std::string line = trim(rawLine);
    if (line.empty() || line[0] == '#')
        return {};
    if (m_quit)
        return {};
    std::string name = line;
    std::string rest;
    // Only one separator is dropped, so "type  a" (two spaces) leaves " a" and types the space as
    // well.
    if (auto space = line.find_first_of(" \t"); space != std::string::npos) {
        name = line.substr(0, space);
        rest = line.substr(space + 1);
    }
    // Counted before it runs, so a command that fails or is unknown is in the count too.
    ++m_commands;
    auto status = execute(name, rest);
    if (!status) {
        // The place is added once, here, giving for example "script:3: wait needs SECONDS".
        return scriptError(scriptName + ":" + std::to_string(lineNumber) + ": " + status.error().localizedDescription());
    }
    return {};
}

ns::Status ScriptRunner::execute(const std::string& name, const std::string& rest)
{
    const Command* command = commandNamed(name);
    if (!command)
        return scriptError("unknown command \"" + name + "\" (ulvenka-drive --help lists the commands)");
    // For all but the commands that keep spaces, the handlers can compare the text directly, as
    // rotate does with "left".
    const std::string text = command->keepsSpaces ? rest : trim(rest);
    // Catches leftovers such as "quit now" before the handler has any effect.
    if (!*command->arguments && !text.empty())
        return scriptError(name + " takes nothing");
    Call call { m_host, name, command->arguments, text, m_base, m_quit };
    return command->handler(call);
}

std::string ScriptRunner::help()
{
    constexpr std::size_t kColumn = 30;
    constexpr std::size_t kWidth = 100;
    std::string text = "Script commands, one a line (# starts a comment):\n";
    for (const auto& command : kCommands) {
        std::string line = "  " + synopsis(command);
        // Pads the synopsis to the column where wrapped() assumes the text starts: drag's 26
        // characters become 30. One of 30 or more would still get a single space after it.
        line.resize(std::max(line.size() + 1, kColumn), ' ');
        text += line + wrapped(command.description, kColumn, kWidth) + "\n";
    }
    return text;
}

std::string ScriptRunner::markdownTable()
{
    std::string text = "| command | what it does |\n|---|---|\n";
    for (const auto& command : kCommands) {
        std::string cell;
        // A bar would end the table's cell.
        for (char c : synopsis(command))
            cell += c == '|' ? std::string("\\|") : std::string(1, c);
        // Only the synopsis is escaped, as in rotate's "left|right|portrait"; a description goes
        // in unchanged, so it must not contain a bar.
        text += "| `" + cell + "` | " + command.description + " |\n";
    }
    return text;
}

} // namespace host
