// ulvenka-iconrender: renders the application icon's artwork (a one-page PDF) into the desktop's
// icon theme layout, one square PNG per size:
//
//   ulvenka-iconrender <artwork.pdf> <output folder> <name> <size>...
//
// writes <output folder>/<size>x<size>/apps/<name>.png for each size (in pixels), the layout of
// share/icons/hicolor.
#include <graphics/Context.h>
#include <graphics/Image.h>
#include <graphics/ImageContext.h>
#include <graphics/PDFDocument.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// The arguments are checked and the PDF is opened once, then a single loop takes the sizes in the
// order given, drawing each into its own bitmap and writing it out. Sizes are validated inside
// that loop, so a bad one ends the run with the files before it already written. The exit status
// is 0 on success, 1 when reading or writing fails and 2 for bad arguments.
constexpr const char* kUsage = "usage: ulvenka-iconrender <artwork.pdf> <output folder> <name> <size>...\n"
                               "Renders the first page of the PDF into <output folder>/<size>x<size>/apps/<name>.png\n"
                               "for each size in pixels (the layout of an icon theme such as hicolor).\n";

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    // Five counts the program's own name, the three fixed arguments and at least one size.
    if (argc < 5) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    auto document = cg::PDFDocument::open(argv[1]);
    auto page = document ? (*document)->page(1) : nullptr;
    if (!page) {
        std::fprintf(stderr, "ulvenka-iconrender: cannot read %s\n", argv[1]);
        return 1;
    }
    const std::string output = argv[2];
    const std::string name = argv[3];
    for (int i = 4; i < argc; ++i) {
        // atoi gives 0 for text without a leading number, so the range check turns away words as
        // well as 0, negatives and sizes above 1024.
        int size = std::atoi(argv[i]);
        if (size <= 0 || size > 1024) {
            std::fprintf(stderr, "ulvenka-iconrender: not a size: %s\n", argv[i]);
            return 2;
        }
        auto side = static_cast<double>(size);
        auto drawing = cg::ImageContext::begin({ side, side }, false, 1);
        drawing->context().drawPDFPage(*page, { 0, 0, side, side }, cg::PDFScaling::AspectFit);
        auto image = drawing->takeImage();
        std::string folder = output + "/" + std::to_string(size) + "x" + std::to_string(size) + "/apps";
        std::error_code error;
        // A folder that already exists is no error here; for size 48 the path ends in
        // "/48x48/apps".
        std::filesystem::create_directories(folder, error);
        if (error || !image->writePNG(folder + "/" + name + ".png")) {
            std::fprintf(stderr, "ulvenka-iconrender: cannot write %s/%s.png\n", folder.c_str(), name.c_str());
            return 1;
        }
    }
    return 0;
}
