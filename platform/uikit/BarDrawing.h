#pragma once

#include <optional>
#include <string>

#include <graphics/Color.h>
#include <graphics/Font.h>
#include <graphics/Forward.h>
#include <graphics/Geometry.h>

namespace ui {

// The platform's bar styles (navigation bars, toolbars, search bars), same values.
enum class BarStyle { Default = 0, Black = 1, BlackTranslucent = 2 };
// Bar metrics of the appearance calls; this phone only ever shows the default ones.
enum class BarMetrics { Default = 0, LandscapePhone = 1 };

// The text attributes that bars and segmented controls take through their appearance calls;
// unset members keep the control's own look.
struct TextAttributes {
    std::optional<cg::Font> font;
    std::optional<cg::Color> textColor;
    std::optional<cg::Color> textShadowColor;
    std::optional<cg::Size> textShadowOffset;
};

// How a bar button is outlined: the shapes of the phone's bar buttons.
enum class BarButtonShape { Plain, Bordered, Done, Back };

// The drawing the bars share, in the phone's look of this generation: a bar is a vertical
// gradient in its tint colour with a light line on top and a dark line below; bordered buttons
// are rounded rectangles in a darker shade of the bar; done buttons are blue; the back button
// has a pointed left end. Stateless; main thread.
class BarDrawing {
public:
    // The colour a bar of this style takes when no tint is set.
    [[nodiscard]] static cg::Color baseColor(BarStyle style);
    // The bar's background in `rect`.
    static void drawBar(cg::Context& context, const cg::Rect& rect, const cg::Color& tint, bool translucent);
    // A button background in `rect` (Plain draws nothing but the highlight glow).
    static void drawButton(cg::Context& context, const cg::Rect& rect, BarButtonShape shape, const cg::Color& tint, bool highlighted);
    // Text with the attributes' colour, shadow and font (white with a dark shadow by default),
    // centred in `rect` on one line, truncated at the tail.
    static void drawCenteredText(cg::Context& context, const std::string& text, const cg::Rect& rect, const TextAttributes& attributes,
        const cg::Font& defaultFont, double alpha = 1);
    // An image drawn as a template: its alpha filled with `color`, centred in `rect`.
    static void drawTemplate(cg::Context& context, const cg::Image& image, const cg::Rect& rect, const cg::Color& color, double alpha = 1);
    // A shade of a colour: factor < 1 darker, > 1 lighter (towards white).
    [[nodiscard]] static cg::Color shade(const cg::Color& color, double factor);
    // A text of the platform's own controls ("Done", "Cancel", "Edit", "Back", ...) in the
    // language of the main bundle's localisation: Swedish with a Swedish bundle, else English.
    [[nodiscard]] static std::string systemText(const std::string& english);
};

} // namespace ui
