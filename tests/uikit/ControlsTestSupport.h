/*
 * Gives the control tests a fixture that puts views into the key window, and a check of a rendered
 * image against its reference under controls/, within the tolerance for views.
 */
#pragma once

#include <support/ReferenceImage.h>
#include <support/uikit/UIKitTestSupport.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace controls_test {

class ControlsTest : public uitest::KeyWindowTest {
protected:
    void add(const std::shared_ptr<ui::View>& view) { window->addSubview(view); }
};

using uitest::renderView;

// Compares with tests/uikit/data/controls/<name>.png (support::matchesReference).
inline void expectMatchesReference(const cg::Image& image, const std::string& name)
{
    EXPECT_TRUE(support::matchesReference(image, "uikit", "controls/" + name, support::kViewTolerance));
}

} // namespace controls_test
