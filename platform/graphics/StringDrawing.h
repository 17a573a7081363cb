#pragma once

#include <string_view>

#include <graphics/Font.h>
#include <graphics/Forward.h>
#include <graphics/Geometry.h>

namespace cg {

// The platform's line break modes, same values.
enum class LineBreakMode {
    WordWrap = 0,
    CharacterWrap = 1,
    Clip = 2,
    HeadTruncation = 3,
    TailTruncation = 4,
    MiddleTruncation = 5,
};

enum class TextAlignment { Left = 0, Center = 1, Right = 2 };

// Measuring and drawing UTF-8 text as the platform's string drawing does, through pango at
// 72 dpi (one pango point is one point here). Text is drawn in the context's fill colour and
// takes its shadow, alpha and blend mode. The top of the first line (its ascender) sits at the
// top of the rectangle or at the point; lines are the font's line height apart.
//
// Multi-line layout (`constrainedToSize`, `drawInRect`): every mode breaks lines at words
// (character wrapping breaks anywhere); a word longer than the width is broken where it must
// be, except in clip mode, which cuts it at the edge. A break adds nothing to the text (no
// hyphen): what is drawn is the text's own characters. Only whole lines that fit the height are
// kept, at least one; in the truncating modes the last kept line ends (or starts, or is cut in
// the middle) with an ellipsis when text was left out. Sizes are rounded up to whole points.

// One line, no width limit.
[[nodiscard]] Size sizeWithFont(std::string_view text, const Font& font);
// One line within a width: truncated or clipped by the mode.
[[nodiscard]] Size sizeWithFont(std::string_view text, const Font& font, double forWidth, LineBreakMode mode);
// One line within a width, shrinking the font (in whole points, not below `minFontSize`) until
// the text fits; the size used is stored in `actualFontSize` when given. What still does not fit
// at the smallest size is truncated or clipped by the mode.
[[nodiscard]] Size sizeWithFont(std::string_view text, const Font& font, double minFontSize, double* actualFontSize, double forWidth,
    LineBreakMode mode);
// Wrapped within a width and a height.
[[nodiscard]] Size sizeWithFont(std::string_view text, const Font& font, Size constrainedToSize,
    LineBreakMode mode = LineBreakMode::WordWrap);

Size drawAtPoint(Context& context, std::string_view text, Point point, const Font& font);
Size drawAtPoint(Context& context, std::string_view text, Point point, double forWidth, const Font& font, LineBreakMode mode);
Size drawInRect(Context& context, std::string_view text, const Rect& rect, const Font& font, LineBreakMode mode = LineBreakMode::WordWrap,
    TextAlignment alignment = TextAlignment::Left);

} // namespace cg
