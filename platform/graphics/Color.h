#pragma once

#include <memory>
#include <optional>
#include <vector>

#include <graphics/Forward.h>

namespace cg {

// A colour as the platform's colour object has it: an RGB colour, a grey colour (white level
// and alpha, two components), or a pattern that tiles an image. Values are immutable and cheap
// to copy; a pattern colour shares its image.
class Color {
public:
    enum class Space { RGB, Gray, Pattern };

    Color() = default; // clear: grey 0 at alpha 0
    [[nodiscard]] static Color colorWithRed(double red, double green, double blue, double alpha = 1);
    [[nodiscard]] static Color colorWithWhite(double white, double alpha = 1);
    // RGB in 255ths, as the drawing code often gives them.
    [[nodiscard]] static Color fromRGB255(int red, int green, int blue, double alpha = 1);
    // Tiles the image; the tiles line up with the origin of the context's base space.
    [[nodiscard]] static Color colorWithPatternImage(std::shared_ptr<const Image> image);

    [[nodiscard]] static Color blackColor() { return colorWithWhite(0); }
    [[nodiscard]] static Color darkGrayColor() { return colorWithWhite(1.0 / 3); }
    [[nodiscard]] static Color lightGrayColor() { return colorWithWhite(2.0 / 3); }
    [[nodiscard]] static Color whiteColor() { return colorWithWhite(1); }
    [[nodiscard]] static Color grayColor() { return colorWithWhite(0.5); }
    [[nodiscard]] static Color clearColor() { return colorWithWhite(0, 0); }
    [[nodiscard]] static Color redColor() { return colorWithRed(1, 0, 0); }
    [[nodiscard]] static Color greenColor() { return colorWithRed(0, 1, 0); }
    [[nodiscard]] static Color blueColor() { return colorWithRed(0, 0, 1); }
    [[nodiscard]] static Color cyanColor() { return colorWithRed(0, 1, 1); }
    [[nodiscard]] static Color yellowColor() { return colorWithRed(1, 1, 0); }
    [[nodiscard]] static Color magentaColor() { return colorWithRed(1, 0, 1); }
    [[nodiscard]] static Color orangeColor() { return colorWithRed(1, 0.5, 0); }
    [[nodiscard]] static Color purpleColor() { return colorWithRed(0.5, 0, 0.5); }
    [[nodiscard]] static Color brownColor() { return colorWithRed(0.6, 0.4, 0.2); }

    // The same colour at another alpha (a pattern keeps its image and takes the alpha).
    [[nodiscard]] Color colorWithAlphaComponent(double alpha) const;

    [[nodiscard]] Space space() const { return m_space; }
    [[nodiscard]] bool isPattern() const { return m_space == Space::Pattern; }
    // The components in the colour's own space: 4 for RGB (r, g, b, a), 2 for grey (w, a),
    // none for a pattern.
    [[nodiscard]] std::vector<double> components() const;
    [[nodiscard]] double red() const { return m_red; }
    [[nodiscard]] double green() const { return m_green; }
    [[nodiscard]] double blue() const { return m_blue; }
    [[nodiscard]] double alpha() const { return m_alpha; }
    // The white level of a grey colour; nothing for the other spaces.
    [[nodiscard]] std::optional<double> white() const;
    [[nodiscard]] const std::shared_ptr<const Image>& patternImage() const { return m_pattern; }

    bool operator==(const Color& other) const;

private:
    Space m_space { Space::Gray };
    double m_red { 0 };
    double m_green { 0 };
    double m_blue { 0 };
    double m_alpha { 0 };
    std::shared_ptr<const Image> m_pattern;
};

} // namespace cg
