/*
 * Turns a window scale into lines of a small text file and back. Reading and writing both resolve
 * the path afresh and build the same per-screen key, so a scale is found again only under the same
 * rounded screen size. Reading takes the file apart line by line and leaves the number check to
 * WindowScale::parse; writing rebuilds the whole text from the old one and replaces the file in
 * one step.
 */
#include <host/WindowSettings.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include <foundation/FileManager.h>
#include <host/WindowScale.h>

namespace host {

namespace {

constexpr std::string_view kScaleKey = "scale=";

std::string configurationHome()
{
    // An unset, empty or relative value falls through to HOME, so the path never depends on the
    // working directory.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/')
        return xdg;
    if (const char* home = std::getenv("HOME"); home && *home == '/')
        return std::string(home) + "/.config";
    return {};
}

// "scale@1366x768=": the key of what was given on a screen of that size.
std::string screenKey(cg::Size screenPixels)
{
    // The closing "=" keeps one size from matching as the prefix of another: "scale@1366x76=" does
    // not match a line for 1366x768.
    return "scale@" + std::to_string(std::lround(screenPixels.width)) + "x" + std::to_string(std::lround(screenPixels.height)) + "=";
}

// Calls visit with each line of the text, without its line break.
template<typename Visit>
void forEachLine(const std::string& text, Visit visit)
{
    std::string_view rest = text;
    while (!rest.empty()) {
        std::size_t end = rest.find('\n');
        visit(rest.substr(0, end));
        // A final line break leaves nothing behind it, so it yields no extra empty line.
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
}

} // namespace

std::string WindowSettings::path()
{
    std::string folder = configurationHome();
    return folder.empty() ? std::string() : folder + "/ulvenka/window";
}

WindowSettings::Remembered WindowSettings::remembered(cg::Size screenPixels)
{
    Remembered result;
    std::string file = path();
    if (file.empty())
        return result;
    auto text = ns::FileManager::defaultManager().stringContentsAtPath(file);
    if (!text)
        return result;
    std::string key = screenKey(screenPixels);
    bool seenLast = false;
    bool seenScreen = false;
    forEachLine(text.value(), [&](std::string_view line) {
        // The first line with each key decides. "scale@..." lines cannot match here, as kScaleKey
        // has "=" where they have "@".
        if (!seenLast && line.starts_with(kScaleKey)) {
            seenLast = true;
            result.last = WindowScale::parse(line.substr(kScaleKey.size()));
        } else if (!seenScreen && line.starts_with(key)) {
            seenScreen = true;
            result.onThisScreen = WindowScale::parse(line.substr(key.size()));
        }
    });
    return result;
}

ns::Status WindowSettings::rememberScale(double scale, cg::Size screenPixels)
{
    std::string file = path();
    if (file.empty())
        return ns::Error::make("host.WindowSettings", 1, "no configuration folder (neither XDG_CONFIG_HOME nor HOME is set)");
    auto& files = ns::FileManager::defaultManager();
    if (auto made = files.createDirectoryAtPath(file.substr(0, file.rfind('/'))); !made)
        return made;
    // Scales are multiples of 1/160: nine significant digits write each one back exactly.
    char value[32];
    // The line break is part of value, which ends both lines written: 1.2531 becomes 200/160,
    // "1.25\n".
    std::snprintf(value, sizeof value, "%.9g\n", WindowScale::quantized(scale));
    std::string key = screenKey(screenPixels);
    std::string contents = std::string(kScaleKey) + value;
    // What was given on other screens stays, in its order; this screen's line comes last.
    if (auto old = files.stringContentsAtPath(file)) {
        forEachLine(old.value(), [&](std::string_view line) {
            // Dropping the old lines for both keys keeps repeated saves from piling up duplicates.
            if (!line.empty() && !line.starts_with(kScaleKey) && !line.starts_with(key))
                contents.append(line).append("\n");
        });
    }
    contents += key + value;
    return files.writeAtomically(file, std::string_view(contents), 0600);
}

} // namespace host
