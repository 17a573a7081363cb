#pragma once

#include <memory>
#include <vector>

#include <graphics/Color.h>

namespace cg {

// Which ends of a gradient keep their colour beyond the start and end points.
enum class GradientDrawingOptions : unsigned {
    None = 0,
    DrawsBeforeStartLocation = 1,
    DrawsAfterEndLocation = 2,
    DrawsBeforeAndAfter = 3,
};

[[nodiscard]] inline bool hasOption(GradientDrawingOptions set, GradientDrawingOptions flag)
{
    return (static_cast<unsigned>(set) & static_cast<unsigned>(flag)) != 0;
}

// Colour stops of a linear or radial gradient, in device RGB. Immutable once made.
class Gradient {
public:
    struct Stop {
        double location;
        double red, green, blue, alpha;
    };

    // Locations from 0 to 1, one per colour; an empty list spreads the colours evenly
    // (colour j at j / (n - 1)). Pattern colours count as transparent black.
    [[nodiscard]] static std::shared_ptr<const Gradient> create(const std::vector<Color>& colors,
        const std::vector<double>& locations = {});
    // Components r, g, b, a per stop, as the platform's component form takes them.
    [[nodiscard]] static std::shared_ptr<const Gradient> createWithComponents(const std::vector<double>& rgba,
        const std::vector<double>& locations = {});

    [[nodiscard]] const std::vector<Stop>& stops() const { return m_stops; }

    explicit Gradient(std::vector<Stop> stops)
        : m_stops(std::move(stops))
    { }

private:
    std::vector<Stop> m_stops;
};

} // namespace cg
