// ulvenka-icongen: draws the bundle's category icons and the small artwork of the shared widgets.
//
//   ulvenka-icongen <icon font .ttf> <glyph codepoints .scss> <icon table> <output folder>
//
// Each icon of the table becomes "<key>.pdf": one 30 x 30 point page holding the glyph's
// outline as a filled black path (no embedded font), centred on the page. The codepoints come
// from the font package's Sass map ("name": hex,). The output is deterministic, so the files can
// be committed and regenerated without spurious changes. Beside the icons it writes the
// "tableshadowtop" strip (PNG at scale 1 and 2) and the application's icon, "desktop/ulvenka.pdf":
// a white wallet on a green rounded square, from which the build renders the desktop's icon sizes,
// with "desktop/ulvenka.png" beside it (128 pixels), the window's icon.

#include <cairo-ft.h>
#include <cairo-pdf.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr double kPageSize = 30;
constexpr double kGlyphSize = 30; // font size: the font's 24-unit grid fills the page

struct Icon {
    std::string key;
    std::string glyph;
};

std::map<std::string, unsigned long> readCodepoints(const std::string& path)
{
    std::map<std::string, unsigned long> codepoints;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        auto open = line.find('"');
        if (open == std::string::npos)
            continue;
        auto close = line.find('"', open + 1);
        auto colon = line.find(':', close == std::string::npos ? 0 : close);
        if (close == std::string::npos || colon == std::string::npos)
            continue;
        std::string name = line.substr(open + 1, close - open - 1);
        std::string hex;
        for (std::size_t i = colon + 1; i < line.size(); ++i) {
            if (std::isxdigit(static_cast<unsigned char>(line[i])))
                hex += line[i];
            else if (!hex.empty())
                break;
        }
        if (!hex.empty())
            codepoints[name] = std::stoul(hex, nullptr, 16);
    }
    return codepoints;
}

std::vector<Icon> readTable(const std::string& path)
{
    std::vector<Icon> icons;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream words(line);
        Icon icon;
        if (words >> icon.key >> icon.glyph)
            icons.push_back(icon);
    }
    return icons;
}

// One square PDF page of `side` points drawn by `draw`.
bool writePDFPage(const std::string& path, double side, const std::function<void(cairo_t*)>& draw)
{
    cairo_surface_t* surface = cairo_pdf_surface_create(path.c_str(), side, side);
    // Fixed dates keep the file the same from run to run.
    cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATE_DATE, "2026-01-01T00:00:00Z");
    cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_MOD_DATE, "2026-01-01T00:00:00Z");
    cairo_t* cr = cairo_create(surface);
    draw(cr);
    cairo_show_page(cr);
    bool ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    ok = ok && cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    return ok;
}

// The glyph's outline at `fontSize`, centred on a page of `side` points, filled with the source.
void fillCentredGlyph(cairo_t* cr, cairo_font_face_t* face, unsigned long glyphIndex, double fontSize, double side)
{
    cairo_set_font_face(cr, face);
    cairo_set_font_size(cr, fontSize);
    cairo_glyph_t glyph { glyphIndex, 0, 0 };
    cairo_text_extents_t extents;
    cairo_glyph_extents(cr, &glyph, 1, &extents);
    glyph.x = (side - extents.width) / 2 - extents.x_bearing;
    glyph.y = (side - extents.height) / 2 - extents.y_bearing;
    cairo_glyph_path(cr, &glyph, 1);
    cairo_fill(cr);
}

bool writeIcon(const std::string& path, cairo_font_face_t* face, unsigned long glyphIndex)
{
    return writePDFPage(path, kPageSize, [&](cairo_t* cr) {
        cairo_set_source_rgb(cr, 0, 0, 0);
        fillCentredGlyph(cr, face, glyphIndex, kGlyphSize, kPageSize);
    });
}

// The application icon on a 256-unit square: transparent around a rounded square (the margin and
// corner of a desktop icon) in a green gradient with a white glyph in its middle.
constexpr double kAppIconSide = 256;

void drawAppIcon(cairo_t* cr, cairo_font_face_t* face, unsigned long glyphIndex)
{
    constexpr double kMargin = 16;
    constexpr double kRadius = 44;
    constexpr double pi = std::numbers::pi;
    double low = kMargin, high = kAppIconSide - kMargin;
    cairo_new_sub_path(cr);
    cairo_arc(cr, high - kRadius, low + kRadius, kRadius, -pi / 2, 0);
    cairo_arc(cr, high - kRadius, high - kRadius, kRadius, 0, pi / 2);
    cairo_arc(cr, low + kRadius, high - kRadius, kRadius, pi / 2, pi);
    cairo_arc(cr, low + kRadius, low + kRadius, kRadius, pi, 3 * pi / 2);
    cairo_close_path(cr);
    cairo_pattern_t* gradient = cairo_pattern_create_linear(0, low, 0, high);
    cairo_pattern_add_color_stop_rgb(gradient, 0, 0.40, 0.73, 0.42);
    cairo_pattern_add_color_stop_rgb(gradient, 1, 0.11, 0.42, 0.20);
    cairo_set_source(cr, gradient);
    cairo_fill(cr);
    cairo_pattern_destroy(gradient);
    cairo_set_source_rgb(cr, 1, 1, 1);
    fillCentredGlyph(cr, face, glyphIndex, 168, kAppIconSide);
}

// The artwork as a PDF page (the desktop's icon sizes are rendered from it at build time).
bool writeAppIcon(const std::string& path, cairo_font_face_t* face, unsigned long glyphIndex)
{
    return writePDFPage(path, kAppIconSide, [&](cairo_t* cr) { drawAppIcon(cr, face, glyphIndex); });
}

// The window's icon: the same picture as a PNG of `pixels` square, which the window reads without
// starting the PDF renderer.
bool writeAppIconPNG(const std::string& path, cairo_font_face_t* face, unsigned long glyphIndex, int pixels)
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pixels, pixels);
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, pixels / kAppIconSide, pixels / kAppIconSide);
    drawAppIcon(cr, face, glyphIndex);
    bool ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(cr);
    ok = ok && cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    return ok;
}

// A soft shadow strip 8 points high: clear at its top edge, darkening toward its bottom edge.
bool writeShadowStrip(const std::string& path, int scale)
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 4 * scale, 8 * scale);
    cairo_t* cr = cairo_create(surface);
    cairo_pattern_t* gradient = cairo_pattern_create_linear(0, 0, 0, 8 * scale);
    cairo_pattern_add_color_stop_rgba(gradient, 0, 0, 0, 0, 0);
    cairo_pattern_add_color_stop_rgba(gradient, 1, 0, 0, 0, 0.45);
    cairo_set_source(cr, gradient);
    cairo_paint(cr);
    cairo_pattern_destroy(gradient);
    cairo_destroy(cr);
    bool ok = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    const char* usage = "usage: ulvenka-icongen <font.ttf> <codepoints.scss> <icon table> <output folder>\n"
                        "Draws the category icons of the table, the table shadow strip and the application\n"
                        "icon (desktop/ulvenka.pdf and .png) into the output folder (the bundle, resources/).\n";
    if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
        std::fputs(usage, stdout);
        return 0;
    }
    if (argc != 5) {
        std::fputs(usage, stderr);
        return 2;
    }
    const std::string fontPath = argv[1];
    const std::string output = argv[4];

    auto codepoints = readCodepoints(argv[2]);
    auto icons = readTable(argv[3]);
    if (codepoints.empty() || icons.empty()) {
        std::fprintf(stderr, "no codepoints or no icons read\n");
        return 1;
    }

    FT_Library library;
    FT_Face ftFace;
    if (FT_Init_FreeType(&library) != 0 || FT_New_Face(library, fontPath.c_str(), 0, &ftFace) != 0) {
        std::fprintf(stderr, "cannot open the font %s\n", fontPath.c_str());
        return 1;
    }
    cairo_font_face_t* face = cairo_ft_font_face_create_for_ft_face(ftFace, 0);

    int failures = 0;
    std::error_code ignored;
    std::filesystem::create_directories(output + "/desktop", ignored);
    for (const auto& icon : icons) {
        auto found = codepoints.find(icon.glyph);
        unsigned long index = found == codepoints.end() ? 0 : FT_Get_Char_Index(ftFace, found->second);
        if (index == 0) {
            std::fprintf(stderr, "no glyph \"%s\" for the icon \"%s\"\n", icon.glyph.c_str(), icon.key.c_str());
            ++failures;
            continue;
        }
        if (!writeIcon(output + "/" + icon.key + ".pdf", face, index)) {
            std::fprintf(stderr, "cannot write the icon \"%s\"\n", icon.key.c_str());
            ++failures;
        }
    }
    auto wallet = codepoints.find("account_balance_wallet");
    unsigned long walletIndex = wallet == codepoints.end() ? 0 : FT_Get_Char_Index(ftFace, wallet->second);
    if (walletIndex == 0 || !writeAppIcon(output + "/desktop/ulvenka.pdf", face, walletIndex)
        || !writeAppIconPNG(output + "/desktop/ulvenka.png", face, walletIndex, 128)) {
        std::fprintf(stderr, "cannot write the application icon\n");
        ++failures;
    }
    if (!writeShadowStrip(output + "/tableshadowtop.png", 1) || !writeShadowStrip(output + "/tableshadowtop@2x.png", 2))
        ++failures;

    cairo_font_face_destroy(face);
    FT_Done_Face(ftFace);
    FT_Done_FreeType(library);
    return failures == 0 ? 0 : 1;
}
