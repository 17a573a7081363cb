/*
 * Makes colour values in one of three spaces, clamping channels and alpha to the range 0 to 1. A
 * grey level is stored in red, green and blue alike, so drawing code can read those three without
 * asking for the space.
 */
#include <graphics/Color.h>

#include <algorithm>

namespace cg {

namespace {

double clamp01(double v) { return std::clamp(v, 0.0, 1.0); }

} // namespace

Color Color::colorWithRed(double red, double green, double blue, double alpha)
{
    Color c;
    c.m_space = Space::RGB;
    c.m_red = clamp01(red);
    c.m_green = clamp01(green);
    c.m_blue = clamp01(blue);
    c.m_alpha = clamp01(alpha);
    return c;
}

Color Color::colorWithWhite(double white, double alpha)
{
    Color c;
    c.m_space = Space::Gray;
    c.m_red = c.m_green = c.m_blue = clamp01(white);
    c.m_alpha = clamp01(alpha);
    return c;
}

Color Color::fromRGB255(int red, int green, int blue, double alpha)
{
    // Dividing by 255.0 keeps the fraction: 51 gives 0.2, while 300 gives about 1.18, which is
    // then clamped to 1.
    return colorWithRed(red / 255.0, green / 255.0, blue / 255.0, alpha);
}

Color Color::colorWithPatternImage(std::shared_ptr<const Image> image)
{
    Color c;
    c.m_space = Space::Pattern;
    c.m_alpha = 1;
    c.m_pattern = std::move(image);
    return c;
}

Color Color::colorWithAlphaComponent(double alpha) const
{
    Color c = *this;
    c.m_alpha = clamp01(alpha);
    return c;
}

std::vector<double> Color::components() const
{
    switch (m_space) {
    case Space::RGB:
        return { m_red, m_green, m_blue, m_alpha };
    case Space::Gray:
        return { m_red, m_alpha };
    case Space::Pattern:
        break;
    }
    return {};
}

std::optional<double> Color::white() const
{
    if (m_space != Space::Gray)
        return std::nullopt;
    return m_red;
}

bool Color::operator==(const Color& other) const
{
    // The space counts, so grey 0.5 differs from RGB (0.5, 0.5, 0.5). Patterns are equal when they
    // share the same image object; pixels are not compared.
    return m_space == other.m_space && m_red == other.m_red && m_green == other.m_green && m_blue == other.m_blue
        && m_alpha == other.m_alpha && m_pattern == other.m_pattern;
}

} // namespace cg
