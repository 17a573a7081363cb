/*
 * Maps requested font names onto three installed families and measures the resulting faces through
 * Pango. A Font is a plain value: fontWithName picks its family and style, and newFontDescription
 * turns that into what Pango loads. Pango's font map and context belong to a thread and are made
 * on its first use. The first textContext() call in the process also checks that the sans faces
 * are really installed. Metrics are measured on demand and kept in a per-thread cache keyed by the
 * description string.
 */
#include <graphics/Font.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unordered_map>

#include <foundation/Verify.h>
#include <graphics/TextEngine.h>

namespace cg {

namespace {

// The text of verifyWith's error and the default m_family in the Font class spell this name out
// again, so a change here has to be made there too.
constexpr const char* kSans = "Liberation Sans";
constexpr const char* kSerif = "Liberation Serif";
constexpr const char* kMono = "Liberation Mono";

// The cast through unsigned char matters: std::tolower is undefined for negative values, which
// bytes of a non-ASCII name would be where char is signed.
std::string lower(std::string_view s)
{
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

bool contains(const std::string& s, const char* word) { return s.find(word) != std::string::npos; }

// In points, measured from the baseline with up as positive, so the descender is stored as a
// negative number.
struct Metrics {
    double ascender { 0 };
    double descender { 0 };
    double capHeight { 0 };
    double xHeight { 0 };
};

// Height in points of the drawn marks of `text`, not of its line box. For a flat letter that
// stands on the baseline this is its height above the baseline, which is how metricsFor gets the
// cap height and x-height.
double inkHeight(PangoContext* context, PangoFontDescription* description, const char* text)
{
    PangoLayout* layout = pango_layout_new(context);
    pango_layout_set_font_description(layout, description);
    pango_layout_set_text(layout, text, -1);
    PangoRectangle ink;
    pango_layout_get_extents(layout, &ink, nullptr);
    g_object_unref(layout);
    return static_cast<double>(ink.height) / PANGO_SCALE;
}

// The returned reference stays good until the thread ends: entries are never erased, and an
// unordered_map keeps its elements in place when it grows.
const Metrics& metricsFor(const Font& font)
{
    thread_local std::unordered_map<std::string, Metrics> cache;
    // The key holds family, weight, style and size but not the requested name, so "Arial" and
    // "Helvetica" at the same size share one entry.
    std::string key = font.description();
    auto it = cache.find(key);
    if (it != cache.end())
        return it->second;
    PangoContext* context = textContext();
    PangoFontDescription* description = newFontDescription(font);
    // With no language given, Pango measures for the language set on the context, so the one
    // chosen in TextContext has a say in ascent and descent.
    PangoFontMetrics* metrics = pango_context_get_metrics(context, description, nullptr);
    Metrics m;
    m.ascender = static_cast<double>(pango_font_metrics_get_ascent(metrics)) / PANGO_SCALE;
    // Pango reports the descent as a positive distance. Negating it lets lineHeight() subtract it:
    // an ascender of 11 and a descender of -3 give 14.
    m.descender = -static_cast<double>(pango_font_metrics_get_descent(metrics)) / PANGO_SCALE;
    pango_font_metrics_unref(metrics);
    m.capHeight = inkHeight(context, description, "H");
    m.xHeight = inkHeight(context, description, "x");
    pango_font_description_free(description);
    return cache.emplace(key, m).first->second;
}

// One thread's Pango font map and the context made from it. It owns a reference to both, hence no
// copying: two copies would release the same objects twice.
struct TextContext {
    PangoFontMap* fontMap { nullptr };
    PangoContext* context { nullptr };

    TextContext()
    {
        fontMap = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
        VERIFY(fontMap, "pango has no fontconfig font map; text cannot be drawn");
        context = pango_font_map_create_context(fontMap);
        // At 72 dots per inch a typographic point equals one user-space unit, so sizes given in
        // points and absolute sizes come out the same.
        pango_cairo_context_set_resolution(context, 72);
        cairo_font_options_t* options = cairo_font_options_create();
        // Hinting of metrics and outlines is off so that advances and shapes grow in proportion to
        // the size instead of snapping to whole pixels. Text measured at one scale then keeps its
        // layout when drawn at another.
        cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
        cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
        cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
        pango_cairo_context_set_font_options(context, options);
        cairo_font_options_destroy(options);
        // Without this Pango would round glyph positions to whole units, undoing the unhinted
        // fractional advances set up above.
        pango_context_set_round_glyph_positions(context, FALSE);
        PangoLanguage* language = pango_language_from_string("sv-se");
        pango_context_set_language(context, language);
    }
    ~TextContext()
    {
        g_object_unref(context);
        g_object_unref(fontMap);
    }
    TextContext(const TextContext&) = delete;
    TextContext& operator=(const TextContext&) = delete;
};

// Which installed face fontconfig gives for a family and weight.
std::string loadedFamily(PangoContext* context, const char* family, bool bold, bool* gotBold)
{
    // Fontconfig substitutes another face when the wanted one is absent, so a successful load
    // proves nothing. The loaded font is asked for its own family and weight instead. An empty
    // name means that nothing could be loaded.
    PangoFontDescription* description = pango_font_description_new();
    pango_font_description_set_family(description, family);
    pango_font_description_set_weight(description, bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_size(description, 12 * PANGO_SCALE);
    PangoFont* font = pango_context_load_font(context, description);
    pango_font_description_free(description);
    if (!font)
        return {};
    PangoFontDescription* actual = pango_font_describe(font);
    std::string name = pango_font_description_get_family(actual) ? pango_font_description_get_family(actual) : "";
    if (gotBold)
        *gotBold = pango_font_description_get_weight(actual) >= PANGO_WEIGHT_BOLD;
    pango_font_description_free(actual);
    g_object_unref(font);
    return name;
}

// Takes the context as a parameter because it runs inside textContext()'s one-time initialisation,
// where calling textContext() again would re-enter that static.
ns::Status verifyWith(PangoContext* context)
{
    for (bool bold : { false, true }) {
        bool gotBold = false;
        std::string family = loadedFamily(context, kSans, bold, &gotBold);
        // The weight has to match both ways: a bold face returned for the regular request fails
        // just as a regular one for bold does. An empty family from a failed load fails the name
        // comparison.
        if (lower(family) != lower(kSans) || gotBold != bold) {
            return ns::Error::make("cg.FontErrorDomain", 1,
                std::string("The font \"Liberation Sans") + (bold ? " Bold" : "") + "\" is not installed (fontconfig gave \"" + family
                    + "\"). Install the package fonts-liberation2.");
        }
    }
    return ns::Status::success();
}

} // namespace

namespace {

// Made on the thread's first call and destroyed when the thread ends, so the Pango objects must
// not be handed to another thread or kept beyond this one.
TextContext& threadTextContext()
{
    thread_local TextContext text;
    return text;
}

} // namespace

// The context stays owned by the thread's TextContext; callers must not release it.
PangoContext* textContext()
{
    TextContext& text = threadTextContext();
    // A function-local static is initialised once per process, so the check runs on the first
    // calling thread's context and later threads rely on its result.
    static bool checked = [&text] {
        ns::Status status = verifyWith(text.context);
        VERIFY(status.ok(), status.error().localizedDescription().c_str());
        return true;
    }();
    (void)checked;
    return text.context;
}

// The caller owns the result and frees it with pango_font_description_free.
PangoFontDescription* newFontDescription(const Font& font)
{
    PangoFontDescription* description = pango_font_description_new();
    pango_font_description_set_family(description, font.familyName().c_str());
    pango_font_description_set_weight(description, font.isBold() ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_style(description, font.isItalic() ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    // An absolute size is in device units and does not depend on the context's resolution. Pango
    // counts in 1/1024 units, so 17 points become 17408.
    pango_font_description_set_absolute_size(description, font.pointSize() * PANGO_SCALE);
    return description;
}

Font Font::fontWithName(std::string_view name, double pointSize)
{
    Font font;
    font.m_name = std::string(name);
    // Zero, negative and NaN sizes all fail this comparison and become 12.
    font.m_size = pointSize > 0 ? pointSize : 12;
    std::string n = lower(name);
    // Splits at the first hyphen: "HelveticaNeue-Bold" gives family "helveticaneue" and style
    // "bold". Without a hyphen the family is the whole name and the style is empty.
    std::string family = n.substr(0, n.find('-'));
    std::string style = n.find('-') == std::string::npos ? std::string() : n.substr(n.find('-') + 1);

    // Matching is by substring and the order counts. "Sans Serif" contains "serif" but is kept out
    // by the "sans" test, while a name such as "Sans Mono" reaches the fixed-width branch. Unknown
    // names end up sans-serif.
    if (contains(family, "georgia") || contains(family, "times") || contains(family, "palatino") || contains(family, "baskerville")
        || contains(family, "didot") || (contains(family, "serif") && !contains(family, "sans")))
        font.m_family = kSerif;
    else if (contains(family, "courier") || contains(family, "menlo") || contains(family, "mono"))
        font.m_family = kMono;
    else
        font.m_family = kSans;

    // Style words may also be glued to the family ("Helvetica Bold", "ArialBold").
    std::string words = style.empty() ? n : style;
    // Substrings again, so "semibold" and "boldmt" both count as bold. Weights without a listed
    // word, such as "medium" or "light", draw in the regular face.
    font.m_bold = contains(words, "bold") || contains(words, "heavy") || contains(words, "black") || contains(words, "w6")
        || contains(words, "w7") || contains(words, "w8") || contains(words, "w9");
    font.m_italic = contains(words, "italic") || contains(words, "oblique");
    return font;
}

Font Font::systemFontOfSize(double pointSize) { return fontWithName("Helvetica", pointSize); }

Font Font::boldSystemFontOfSize(double pointSize) { return fontWithName("Helvetica-Bold", pointSize); }

Font Font::italicSystemFontOfSize(double pointSize) { return fontWithName("Helvetica-Oblique", pointSize); }

Font Font::fontWithSize(double pointSize) const
{
    Font font = *this;
    // An unusable size keeps the present one, unlike fontWithName, which falls back to 12.
    font.m_size = pointSize > 0 ? pointSize : m_size;
    return font;
}

double Font::ascender() const { return metricsFor(*this).ascender; }
double Font::descender() const { return metricsFor(*this).descender; }
double Font::lineHeight() const { return ascender() - descender(); }
double Font::capHeight() const { return metricsFor(*this).capHeight; }
double Font::xHeight() const { return metricsFor(*this).xHeight; }

// Also serves as metricsFor's cache key, so whatever changes the measurements has to show up in
// this string.
std::string Font::description() const
{
    PangoFontDescription* description = newFontDescription(*this);
    char* text = pango_font_description_to_string(description);
    std::string result = text ? text : "";
    g_free(text);
    pango_font_description_free(description);
    return result;
}

// Stops short of textContext(), whose font check would load a face and so wait here for the very
// loading that should go on in the background.
void Font::beginLoadingFonts()
{
    // A new fontconfig font map starts loading the configuration in the background; only the
    // first font asked of it waits for that to end.
    (void)threadTextContext();
}

ns::Status Font::verifyInstalledFonts()
{
    // A context of its own, rather than textContext(), lets a missing face come back as an error
    // to the caller instead of stopping the process.
    TextContext text;
    return verifyWith(text.context);
}

} // namespace cg

#if defined(__SANITIZE_ADDRESS__)
// Fontconfig keeps what it parsed from its configuration files for the life of the process and
// never frees it, and SDL's use of libdbus leaves libdbus's process-wide state behind the same
// way; the leak checker of sanitizer builds would report that in every program that draws text
// or opens a window. Only those libraries' own allocations are excused.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\nleak:libdbus-1.so\n"; }
#endif
