#pragma once

#include <memory>
#include <string>

namespace cg {
class Image;
}

// The artwork of the transaction and recurring lists, drawn in code at first use and kept for
// the process: the period bar's arrows, the edit and accounts segments, the add button and its
// background, the section header and footer cards, the search badge and the small marks of the
// rows (repeat, transfer, switched off). Main thread.
class ListsArtwork {
public:
    ListsArtwork() = delete;

    // Null for a name it does not know.
    [[nodiscard]] static std::shared_ptr<const cg::Image> imageNamed(const std::string& name);
};
