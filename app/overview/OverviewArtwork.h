#pragma once

#include <memory>
#include <string>

namespace cg {
class Image;
}

// The overview's artwork, drawn in code at first use and kept for the process: the screen's
// background pattern, the navigation bar's account and add images with the done button, the
// header's background, arrows and selection mark, and the chart row's strip and bars. A bundle
// image of the same name replaces the drawn one (as for the shell's artwork). Main thread.
class OverviewArtwork {
public:
    OverviewArtwork() = delete;

    // "background_portrait.png", "accounts.png", "addbutton", "barbutton_done.png",
    // "account_background.png", "leftarrow.png", "rightarrow.png", "arrow_selection.png",
    // "account_bar.png", "barchartredbar.png", "barchartgreenbar.png". Null for another name.
    [[nodiscard]] static std::shared_ptr<const cg::Image> imageNamed(const std::string& name);
};
