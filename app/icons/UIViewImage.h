#pragma once

#include <memory>
#include <string>

#include <foundation/Error.h>
#include <graphics/Forward.h>
#include <uikit/Forward.h>

// Snapshots of a view: the view's layer tree as it looks now, drawn into a transparent bitmap
// of its bounds at its content scale (the screen's), with cached drawings brought up to date
// first. Main thread.
class UIViewImage {
public:
    [[nodiscard]] static std::shared_ptr<cg::Image> image(ui::View& view);
    // Writes the PNG encoding of the snapshot to the path.
    [[nodiscard]] static ns::Status savePNG(ui::View& view, const std::string& path);
    // Writes the JPEG encoding of the snapshot at `quality` (0.0 to 1.0) to the path.
    [[nodiscard]] static ns::Status saveJPEG(ui::View& view, const std::string& path, double quality);
};
