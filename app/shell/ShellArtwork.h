#pragma once

#include <memory>
#include <string>

namespace cg {
class Image;
}
namespace ui {
class ImageView;
}

// The shell's artwork, drawn in code at first use and kept for the process: the five tab icons,
// the background behind every screen, the lock screen's header, and the bar, bar button and
// segment images of the application-wide look. A name that a bundle image of the same name
// exists for (resources/<name> or its @2x variant) is loaded from the bundle instead, so
// artwork can be replaced without code. Main thread.
class ShellArtwork {
public:
    ShellArtwork() = delete;

    // "tab_overview.png", "tab_transactions.png", "tab_recurring.png", "tab_categories.png",
    // "tab_settings.png", "background", "overview_header.png", "upper_bar.png", "barbutton.png",
    // "backbutton.png", "segment_bar_selected.png", "segment_bar_unselected.png",
    // "segment_bar_divider.png". Null for a name it does not know.
    [[nodiscard]] static std::shared_ptr<const cg::Image> imageNamed(const std::string& name);
    // The background behind a screen, as an image view over the whole screen. Its drawing changes
    // only from top to bottom, so it is made one point wide and stretched across: a column of
    // pixels instead of a screen of them (9.4 MiB at scale 4, kept for the process). Null when
    // there is no "background".
    [[nodiscard]] static std::shared_ptr<ui::ImageView> backgroundView();
    // An artwork drawn as such a column (or any narrower than the screen), as an image view at
    // the top left, as tall as the artwork and stretched across the screen's width: the one way
    // to show one, as a view of the image's own size would be a stripe. A wider image keeps its
    // width. Null for a null image.
    [[nodiscard]] static std::shared_ptr<ui::ImageView> stretchedAcross(std::shared_ptr<const cg::Image> column);
};
