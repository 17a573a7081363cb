#pragma once

// A colour as red, green, blue and alpha fractions of 1. The data layer names the three type
// colours without depending on the drawing library; views turn them into their colour type
// (cg::Color::colorWithRed(c.red, c.green, c.blue, c.alpha)).
struct ColorComponents {
    double red { 0 };
    double green { 0 };
    double blue { 0 };
    double alpha { 1 };

    bool operator==(const ColorComponents&) const = default;
};
