#pragma once

#include <memory>
#include <vector>

#include <graphics/Color.h>
#include <graphics/Geometry.h>
#include <uikit/Layer.h>

namespace ui {

// A layer that fills its bounds with a linear gradient, as the platform's gradient layer:
// colours with optional locations (evenly spread when empty), from startPoint to endPoint in
// unit coordinates of the bounds (by default top centre to bottom centre). Drawn directly each
// frame, at any size.
class GradientLayer : public Layer {
public:
    [[nodiscard]] static std::shared_ptr<GradientLayer> create();

    [[nodiscard]] const std::vector<cg::Color>& colors() const { return m_colors; }
    void setColors(std::vector<cg::Color> colors);
    [[nodiscard]] const std::vector<double>& locations() const { return m_locations; }
    void setLocations(std::vector<double> locations);
    [[nodiscard]] cg::Point startPoint() const { return m_startPoint; }
    void setStartPoint(cg::Point point);
    [[nodiscard]] cg::Point endPoint() const { return m_endPoint; }
    void setEndPoint(cg::Point point);

    void renderContent(cg::Context& context, const cg::Rect& bounds) const override;

    GradientLayer() = default;

private:
    std::vector<cg::Color> m_colors;
    std::vector<double> m_locations;
    cg::Point m_startPoint { 0.5, 0 };
    cg::Point m_endPoint { 0.5, 1 };
};

} // namespace ui
