/*
 * Computes colour palettes in two independent ways and draws one gradient image. The wheel
 * palettes turn each angle and radius into a whole point, which getColor turns back into a hue and
 * a distance for hsv2rgb. Pick steps through hues instead and packs each colour with HSL2RGB and
 * ToRGB1. No state is kept between calls, so their order does not matter.
 */
#include <piechart/ColorPicker.h>

#include <foundation/Log.h>
#include <graphics/Context.h>
#include <graphics/Gradient.h>
#include <graphics/ImageContext.h>

#include <cmath>
#include <numbers>

namespace {

constexpr double kPi = std::numbers::pi;

// A wheel position from an angle and radius, cut toward zero.
int wheelX(float angle, double radius) { return static_cast<int>(std::cos(static_cast<double>(angle)) * radius + 128); }
int wheelY(float angle, double radius) { return static_cast<int>(std::sin(static_cast<double>(angle)) * radius + 128); }

} // namespace

std::vector<ColorPicker::ColorEntry> ColorPicker::getHarmonizingColors(int count, float intensity) const
{
    std::vector<ColorEntry> colors;
    if (count <= 0)
        return colors;
    const auto step = static_cast<float>(2 * kPi / count);
    // Cut to a whole number: an intensity of 0.9 gives 57, not 57.6.
    const int radius = static_cast<int>(intensity * 64);
    float angle = 0;
    for (int i = 0; i < count; ++i) {
        // The step is added before the first use, so four colours lie at a quarter, a half, three
        // quarters and a full turn, and none at angle 0.
        angle += step;
        if (auto color = getColor(wheelX(angle, radius), wheelY(angle, radius), angle))
            colors.push_back(*color);
    }
    return colors;
}

std::vector<ColorPicker::ColorEntry> ColorPicker::getShadeColors(int count, float angle) const
{
    ns::logDebug("getShadeColors");
    std::vector<ColorEntry> colors;
    if (count <= 0)
        return colors;
    // Whole-number division: three shades get a step of 26 and the radii 32, 58 and 84. Above 80
    // shades the step is 0 and all of them come out the same.
    const auto step = static_cast<float>(80 / count);
    for (int j = 0; j < count; ++j) {
        const float radius = 32 + static_cast<float>(j) * step;
        if (auto color = getColor(wheelX(angle, radius), wheelY(angle, radius), angle))
            colors.push_back(*color);
    }
    return colors;
}

std::optional<ColorPicker::ColorEntry> ColorPicker::getColorAtAngle(float angle, float intensity) const
{
    const int radius = static_cast<int>(intensity * 64);
    return getColor(wheelX(angle, radius), wheelY(angle, radius), angle);
}

std::optional<ColorPicker::ColorEntry> ColorPicker::getColor(int x, int y, float angle) const
{
    if (x >= 296 || y > 256)
        return std::nullopt;
    const int dx = x - 128;
    // Wheel y grows downward, so the subtraction is turned round to make dy positive above the
    // centre.
    const int dy = 128 - y;
    const auto dist = static_cast<float>(std::sqrt(static_cast<double>(dx * dx + dy * dy)));
    const float d = dist / 128;
    // The centre has no direction, and the division for the hue would be by zero.
    if (dist == 0)
        return ColorEntry { 0, 0, 0, angle };
    double hue = std::acos(dx / static_cast<double>(dist));
    // acos covers only the upper half turn, so points below the centre are mirrored: (128, 185)
    // has dx 0 and dy -57, acos gives 90 degrees and the hue becomes 270.
    if (dy < 0)
        hue = 2 * kPi - hue;
    const auto degrees = static_cast<float>(hue * 360 / (2 * kPi));
    if (d <= 1) {
        // Inner half: the value climbs to 1 at full saturation. At distance 32, d is 0.25 and the
        // value 0.5.
        if (d < 0.5f)
            return hsv2rgb(degrees, 1, 2 * d, angle);
        // Outer half: the value stays 1 and the saturation falls. At distance 96, d is 0.75 and
        // the saturation 0.5.
        return hsv2rgb(degrees, 1 - 2 * (d - 0.5f), 1, angle);
    }
    return ColorEntry { 1, 1, 1, angle };
}

ColorPicker::ColorEntry ColorPicker::hsv2rgb(float hue, float saturation, float value, float angle) const
{
    if (saturation == 0)
        return { value, value, value, angle };
    // The whole part picks one of six sectors and f is the position inside it. Hue 90 at full
    // saturation and value gives k 1, f 0.5, p 0 and q 0.5, so the result is (0.5, 1, 0).
    const float sector = hue / 60;
    const auto k = static_cast<int>(std::floor(sector));
    const float f = sector - static_cast<float>(k);
    const float p = value * (1 - saturation);
    const float q = value * (1 - saturation * f);
    const float t = value * (1 - saturation * (1 - f));
    switch (k) {
    case 0:
        return { value, t, p, angle };
    case 1:
        return { q, value, p, angle };
    case 2:
        return { p, value, t, angle };
    case 3:
        return { p, q, value, angle };
    case 4:
        return { t, p, value, angle };
    default:
        return { value, p, q, angle };
    }
}

std::vector<unsigned long> ColorPicker::Pick(int count, int brightness) const
{
    std::vector<unsigned long> colors;
    if (count <= 0)
        return colors;
    // Above 360 colours the step is 0; the test in the loop condition then yields an empty palette
    // instead of an endless loop.
    const int step = 360 / count;
    for (int hue = 0; hue < 360 && step > 0; hue += step)
        colors.push_back(HSL2RGB(hue, 100, brightness));
    return colors;
}

unsigned long ColorPicker::HSL2RGB(int hue, int saturation, int lightness) const
{
    const float s = static_cast<float>(saturation) / 100;
    const float l = static_cast<float>(lightness) / 100;
    unsigned long red, green, blue;
    if (s == 0) {
        red = green = blue = static_cast<unsigned char>(l * 255);
    } else {
        // m1 and m2 are the lowest and highest level a component can take: 0 and 1 at full
        // saturation and lightness 0.5.
        const float m2 = l <= 0.5f ? l * (1 + s) : l + s - l * s;
        const float m1 = 2 * l - m2;
        // The components read the same curve 120 degrees apart. For hue 0 red reads at 120 and
        // gets m2, while green at 0 and blue at -120 get m1: pure red.
        red = ToRGB1(m1, m2, static_cast<float>(hue + 120));
        green = ToRGB1(m1, m2, static_cast<float>(hue));
        blue = ToRGB1(m1, m2, static_cast<float>(hue - 120));
    }
    return red | (green << 8) | (blue << 16);
}

unsigned char ColorPicker::ToRGB1(float m1, float m2, float hue) const
{
    // One turn is enough for hues from 0 to 360, since the caller shifts them by at most 120.
    if (hue > 360)
        hue -= 360;
    else if (hue < 0)
        hue += 360;
    float v;
    if (hue < 60)
        v = m1 + (m2 - m1) * hue / 60;
    else if (hue < 180)
        v = m2;
    else if (hue < 240)
        v = m1 + (m2 - m1) * (240 - hue) / 60;
    else
        v = m1;
    return static_cast<unsigned char>(v * 255);
}

std::shared_ptr<cg::Image> Visualtools::createTextGradientImageUsingRect(const cg::Rect& rect, const cg::Color& endColor)
{
    auto image = cg::ImageContext::begin(rect.size, false, 1);
    const auto half = cg::Color::colorWithRed(endColor.red(), endColor.green(), endColor.blue(), 0.5);
    // The stops at 0.1 and 0.5 hold the given colour, so the fade stays between 10 % and 50 % of
    // the height.
    auto gradient = cg::Gradient::create({ endColor, endColor, half, endColor, endColor }, { 0, 0.1, 0.3, 0.5, 1.0 });
    image->context().drawLinearGradient(*gradient, { rect.size.width / 2, 0 }, { rect.size.width / 2, rect.size.height }, {});
    auto result = image->image();
    image->end();
    return result;
}
