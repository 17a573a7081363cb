#pragma once

#include <memory>
#include <string>

namespace cg {
class Image;
}

// The artwork of the category and account screens, drawn in code at first use and kept for the
// process: the rows' card backgrounds ("categorycellbackground", "selectedcategorycellbackground")
// and the list's bottom shadow strip ("tableshadow"). Other names are the shell's (the top shadow
// strip "tableshadowtop"; the backdrop is `ShellArtwork::backgroundView`); the add button is the
// lists' (`ListStyle::addButton`). Main thread.
class CategoriesArtwork {
public:
    CategoriesArtwork() = delete;

    // Null for a name it does not know.
    [[nodiscard]] static std::shared_ptr<const cg::Image> imageNamed(const std::string& name);
};
