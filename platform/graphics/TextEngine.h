#pragma once

// Internal to the graphics library: the pango side of fonts and text. Not for other layers.

#include <pango/pangocairo.h>

namespace cg {

class Font;

// The calling thread's pango context: fontconfig fonts, 72 dpi (one pango point = one user
// unit), no hinting of metrics, glyph positions not rounded, so that measured and drawn text
// agree at every scale. Checks once per process that the fonts are installed.
PangoContext* textContext();
// A new description for the font; the caller frees it.
PangoFontDescription* newFontDescription(const Font& font);

} // namespace cg
