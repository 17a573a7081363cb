#pragma once

#include <memory>
#include <string>

namespace cg {
class Image;
}

// The artwork of the entry screens, drawn in code at first use and kept for the process: the
// keypad's background and key faces, the form's row icons with their "_on" variants, the
// transfer switch, the clear button and the account icons. A bundle image of the same name
// (resources/<name> or its @2x variant) replaces the drawn one. Main thread.
class EntryArtwork {
public:
    EntryArtwork() = delete;

    // Null for a name it does not know.
    [[nodiscard]] static std::shared_ptr<const cg::Image> imageNamed(const std::string& name);
};
