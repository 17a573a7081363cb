/*
 * Turns colours or flat r, g, b, a numbers into the stop list of a shared gradient, both factories
 * taking each stop's place from locationAt.
 */
#include <graphics/Gradient.h>

#include <algorithm>

namespace cg {

namespace {

// A given location is clamped to 0..1. Stops past the end of the list are spaced by index instead:
// stop 1 of 5 lands at 1 / 4 = 0.25.
double locationAt(const std::vector<double>& locations, std::size_t i, std::size_t count)
{
    if (i < locations.size())
        return std::clamp(locations[i], 0.0, 1.0);
    // A lone stop would otherwise divide by zero below.
    if (count < 2)
        return 0;
    return static_cast<double>(i) / static_cast<double>(count - 1);
}

} // namespace

std::shared_ptr<const Gradient> Gradient::create(const std::vector<Color>& colors, const std::vector<double>& locations)
{
    std::vector<Stop> stops;
    for (std::size_t i = 0; i < colors.size(); ++i) {
        const Color& c = colors[i];
        double location = locationAt(locations, i, colors.size());
        if (c.isPattern())
            stops.push_back({ location, 0, 0, 0, 0 });
        else
            stops.push_back({ location, c.red(), c.green(), c.blue(), c.alpha() });
    }
    return std::make_shared<const Gradient>(std::move(stops));
}

std::shared_ptr<const Gradient> Gradient::createWithComponents(const std::vector<double>& rgba, const std::vector<double>& locations)
{
    std::vector<Stop> stops;
    // Integer division drops trailing numbers that do not fill a stop: 10 numbers give 2 stops.
    std::size_t count = rgba.size() / 4;
    for (std::size_t i = 0; i < count; ++i) {
        stops.push_back({ locationAt(locations, i, count), rgba[4 * i], rgba[4 * i + 1], rgba[4 * i + 2], rgba[4 * i + 3] });
    }
    return std::make_shared<const Gradient>(std::move(stops));
}

} // namespace cg
