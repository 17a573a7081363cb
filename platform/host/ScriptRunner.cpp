#include <host/ScriptRunner.h>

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

ns::Error scriptError(const std::string& message)
{
    return ns::Error::make(kErrorDomain, 1, message);
}

std::string trim(std::string_view text)
{
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin])))
        ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1])))
        --end;
    return std::string(text.substr(begin, end - begin));
}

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
    if (text.empty())
        return false;
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return end == text.c_str() + text.size() && std::isfinite(value);
}

ns::Status numbers(const std::string& command, const std::string& rest, std::size_t count, const char* shape,
    std::vector<double>& values)
{
    auto parts = words(rest);
    if (parts.size() != count)
        return scriptError(command + " needs " + shape);
    values.clear();
    for (const auto& part : parts) {
        double value = 0;
        if (!parseNumber(part, value))
            return scriptError(command + ": \"" + part + "\" is not a number");
        values.push_back(value);
    }
    return {};
}

ns::DateFormatter stockholmFormatter(const char* format)
{
    auto formatter = ns::DateFormatter::wire(format);
    if (auto zone = ns::TimeZone::named("Europe/Stockholm"))
        formatter.setTimeZone(*zone);
    return formatter;
}

ns::Status checkSeconds(const std::string& command, double seconds)
{
    if (seconds < 0 || seconds > kMaximumSeconds)
        return scriptError(command + ": seconds must be between 0 and 86400");
    return {};
}

} // namespace

ScriptRunner::ScriptRunner(HeadlessHost& host, std::filesystem::path baseFolder)
    : m_host(host)
    , m_base(std::move(baseFolder))
{
}

std::filesystem::path ScriptRunner::resolve(const std::string& file) const
{
    std::filesystem::path path(file);
    if (path.is_relative() && !m_base.empty())
        return m_base / path;
    return path;
}

ns::Status ScriptRunner::run(std::istream& input, const std::string& scriptName)
{
    std::string line;
    int number = 0;
    while (!m_quit && std::getline(input, line)) {
        ++number;
        if (auto status = runLine(line, number, scriptName); !status)
            return status;
    }
    return {};
}

ns::Status ScriptRunner::runLine(std::string_view rawLine, int lineNumber, const std::string& scriptName)
{
    std::string line = trim(rawLine);
    if (line.empty() || line[0] == '#')
        return {};
    if (m_quit)
        return {};
    std::string command = line;
    std::string rest;
    if (auto space = line.find_first_of(" \t"); space != std::string::npos) {
        command = line.substr(0, space);
        rest = line.substr(space + 1);
        // The text of "type" keeps its inner spaces; only the separator goes.
        rest = command == "type" ? rest : trim(rest);
    }
    ++m_commands;
    auto status = execute(command, rest);
    if (!status) {
        return scriptError(scriptName + ":" + std::to_string(lineNumber) + ": " + status.error().localizedDescription());
    }
    return {};
}

ns::Status ScriptRunner::execute(const std::string& command, const std::string& rest)
{
    std::vector<double> v;
    if (command == "tap") {
        if (auto status = numbers(command, rest, 2, "X Y", v); !status)
            return status;
        m_host.tap(v[0], v[1]);
    } else if (command == "drag") {
        if (auto status = numbers(command, rest, 5, "X1 Y1 X2 Y2 SECONDS", v); !status)
            return status;
        if (auto status = checkSeconds(command, v[4]); !status)
            return status;
        m_host.drag(v[0], v[1], v[2], v[3], v[4]);
    } else if (command == "type") {
        if (rest.empty())
            return scriptError("type needs text");
        m_host.type(rest);
    } else if (command == "key") {
        auto key = HeadlessHost::keyNamed(rest);
        if (!key)
            return scriptError("unknown key \"" + rest + "\" (return, backspace, tab, escape, left, right, up, down, delete, home, end)");
        m_host.key(*key);
    } else if (command == "wheel") {
        if (auto status = numbers(command, rest, 3, "X Y NOTCHES", v); !status)
            return status;
        if (v[2] != std::round(v[2]) || std::abs(v[2]) > 1000)
            return scriptError("wheel needs a whole number of notches (positive: toward you)");
        m_host.wheel(v[0], v[1], static_cast<int>(v[2]));
    } else if (command == "wait") {
        if (auto status = numbers(command, rest, 1, "SECONDS", v); !status)
            return status;
        if (auto status = checkSeconds(command, v[0]); !status)
            return status;
        m_host.wait(v[0]);
    } else if (command == "settle") {
        if (!rest.empty())
            return scriptError("settle takes nothing");
        if (!m_host.settle())
            return scriptError("settle: still busy after 10 seconds");
    } else if (command == "drain") {
        if (!rest.empty())
            return scriptError("drain takes nothing");
        if (!m_host.drain())
            return scriptError("drain: background work still running after 10 seconds");
    } else if (command == "rotate") {
        if (rest == "left")
            m_host.rotate(HeadlessHost::Orientation::Left);
        else if (rest == "right")
            m_host.rotate(HeadlessHost::Orientation::Right);
        else if (rest == "portrait")
            m_host.rotate(HeadlessHost::Orientation::Portrait);
        else
            return scriptError("rotate needs left, right or portrait");
    } else if (command == "background" || command == "foreground") {
        if (!rest.empty())
            return scriptError(command + " takes nothing");
        if (command == "background")
            m_host.background();
        else
            m_host.foreground();
    } else if (command == "open-url") {
        if (!CommandLine::isAcceptableURL(rest))
            return scriptError("open-url needs a URL (scheme:rest)");
        m_host.openURL(rest);
    } else if (command == "now") {
        auto formatter = stockholmFormatter("yyyy-MM-dd HH:mm");
        auto date = rest.size() == 16 ? formatter.dateFromString(rest) : std::nullopt;
        if (!date)
            return scriptError("now needs YYYY-MM-DD HH:MM");
        m_host.setNow(*date);
    } else if (command == "shot") {
        if (rest.empty())
            return scriptError("shot needs a file");
        if (auto status = m_host.writeScreenshot(resolve(rest)); !status)
            return scriptError("shot: " + status.error().localizedDescription());
    } else if (command == "tree") {
        if (rest.empty())
            return scriptError("tree needs a file");
        m_host.launch();
        auto path = resolve(rest);
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << m_host.tree();
        out.close();
        if (!out)
            return scriptError("tree: cannot write " + path.string());
    } else if (command == "sounds") {
        if (rest.empty())
            return scriptError("sounds needs a file");
        auto formatter = stockholmFormatter("yyyy-MM-dd HH:mm:ss.SSS");
        std::string text;
        for (const auto& play : ui::SystemSound::playLog())
            text += formatter.stringFromDate(play.time) + " " + play.fileName + "\n";
        auto path = resolve(rest);
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << text;
        out.close();
        if (!out)
            return scriptError("sounds: cannot write " + path.string());
    } else if (command == "quit") {
        if (!rest.empty())
            return scriptError("quit takes nothing");
        m_host.terminate();
        m_quit = true;
    } else {
        return scriptError("unknown command \"" + command + "\"");
    }
    return {};
}

} // namespace host
