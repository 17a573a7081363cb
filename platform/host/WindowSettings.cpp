#include <host/WindowSettings.h>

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
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/')
        return xdg;
    if (const char* home = std::getenv("HOME"); home && *home == '/')
        return std::string(home) + "/.config";
    return {};
}

} // namespace

std::string WindowSettings::path()
{
    std::string folder = configurationHome();
    return folder.empty() ? std::string() : folder + "/ulvenka/window";
}

std::optional<double> WindowSettings::rememberedScale()
{
    std::string file = path();
    if (file.empty())
        return std::nullopt;
    auto text = ns::FileManager::defaultManager().stringContentsAtPath(file);
    if (!text)
        return std::nullopt;
    std::string_view rest = text.value();
    while (!rest.empty()) {
        std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (line.starts_with(kScaleKey))
            return WindowScale::parse(line.substr(kScaleKey.size()));
    }
    return std::nullopt;
}

ns::Status WindowSettings::rememberScale(double scale)
{
    std::string file = path();
    if (file.empty())
        return ns::Error::make("host.WindowSettings", 1, "no configuration folder (neither XDG_CONFIG_HOME nor HOME is set)");
    auto& files = ns::FileManager::defaultManager();
    if (auto made = files.createDirectoryAtPath(file.substr(0, file.rfind('/'))); !made)
        return made;
    // Scales are multiples of 1/160: nine significant digits write each one back exactly.
    char line[64];
    std::snprintf(line, sizeof line, "%s%.9g\n", kScaleKey.data(), WindowScale::quantized(scale));
    return files.writeAtomically(file, std::string_view(line), 0600);
}

} // namespace host
