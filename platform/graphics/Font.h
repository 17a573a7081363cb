#pragma once

#include <string>
#include <string_view>

#include <foundation/Error.h>

namespace cg {

// A font by the platform's names, mapped to the fonts installed here: the Helvetica family,
// Arial, the system font and the other sans-serif names draw in Liberation Sans (metrically
// the same as Helvetica and Arial), serif names in Liberation Serif, fixed-width names in
// Liberation Mono. A name's style words pick the face: "Bold", "BoldMT", "W6" and heavier give
// the bold face, "Oblique" and "Italic" the italic one. Sizes are in points. A small value;
// copy it freely.
class Font {
public:
    Font() = default;
    [[nodiscard]] static Font fontWithName(std::string_view name, double pointSize);
    [[nodiscard]] static Font systemFontOfSize(double pointSize);
    [[nodiscard]] static Font boldSystemFontOfSize(double pointSize);
    [[nodiscard]] static Font italicSystemFontOfSize(double pointSize);

    [[nodiscard]] Font fontWithSize(double pointSize) const;

    // The name asked for ("HelveticaNeue-Bold") and the installed family that draws it.
    [[nodiscard]] const std::string& fontName() const { return m_name; }
    [[nodiscard]] const std::string& familyName() const { return m_family; }
    [[nodiscard]] bool isBold() const { return m_bold; }
    [[nodiscard]] bool isItalic() const { return m_italic; }
    [[nodiscard]] double pointSize() const { return m_size; }

    // Metrics in points, as the platform gives them: the ascender above the baseline
    // (positive), the descender below it (negative), the line height (ascender − descender),
    // the height of capitals and of a lower-case x.
    [[nodiscard]] double ascender() const;
    [[nodiscard]] double descender() const;
    [[nodiscard]] double lineHeight() const;
    [[nodiscard]] double capHeight() const;
    [[nodiscard]] double xHeight() const;

    // Pango's description of the face ("Liberation Sans Bold 17").
    [[nodiscard]] std::string description() const;

    // Checks that fontconfig finds the Liberation faces the names map to (regular and bold
    // Liberation Sans). Text drawing stops the process with this message when they are missing.
    [[nodiscard]] static ns::Status verifyInstalledFonts();

    // Makes the calling thread's text engine now, so that reading fontconfig's configuration
    // and caches (tens of milliseconds, which pango does on a thread of its own) overlaps with
    // other start-up work instead of holding up the first text measured. Call it early on the
    // thread that draws; returns at once, and is harmless when the engine is already there.
    static void beginLoadingFonts();

    bool operator==(const Font&) const = default;

private:
    std::string m_name { "Helvetica" };
    std::string m_family { "Liberation Sans" };
    bool m_bold { false };
    bool m_italic { false };
    double m_size { 12 };
};

} // namespace cg
