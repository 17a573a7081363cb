#pragma once

#include <graphics/Color.h>
#include <graphics/Geometry.h>
#include <graphics/Image.h>

#include <array>
#include <memory>
#include <optional>
#include <vector>

// Colour palettes from a virtual colour wheel of 256 x 256 points: the direction from the centre
// (128, 128) gives the hue (0, red, to the right; 90 above), the distance the shade (black at the
// centre, the pure hue at 64, white from 128 on). A colour entry is [red, green, blue, angle]: the
// components from 0 to 1 and the wheel angle (radians) the caller asked for, passed through.
//
// Angles are accumulated in float and the trigonometry is done in double; wheel positions are cut
// toward zero to whole points, so the palettes come out exactly as listed in the tests.
class ColorPicker {
public:
    using ColorEntry = std::array<float, 4>;

    // n colours evenly spaced in hue on the circle of radius intensity x 64: colour k (from 1) at
    // angle k x 2 pi / n.
    [[nodiscard]] std::vector<ColorEntry> getHarmonizingColors(int count, float intensity) const;
    // n shades of the hue at `angle`, from radius 32 outward in steps of 80 / n: darkest first.
    [[nodiscard]] std::vector<ColorEntry> getShadeColors(int count, float angle) const;
    [[nodiscard]] std::optional<ColorEntry> getColorAtAngle(float angle, float intensity) const;
    // The colour at a wheel position; nullopt for x of 296 or more or y above 256.
    [[nodiscard]] std::optional<ColorEntry> getColor(int x, int y, float angle) const;
    [[nodiscard]] ColorEntry hsv2rgb(float hue, float saturation, float value, float angle) const;

    // A second palette on HSL: `count` hues at full saturation and the given lightness (percent),
    // each as 0x00BBGGRR.
    [[nodiscard]] std::vector<unsigned long> Pick(int count, int brightness) const;
    [[nodiscard]] unsigned long HSL2RGB(int hue, int saturation, int lightness) const;
    [[nodiscard]] unsigned char ToRGB1(float m1, float m2, float hue) const;
};

class Visualtools {
public:
    // A vertical gradient of the colour over the rectangle's size, half transparent at 30 %.
    [[nodiscard]] static std::shared_ptr<cg::Image> createTextGradientImageUsingRect(const cg::Rect& rect, const cg::Color& endColor);
};
