#pragma once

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

// Compares with tests/uikit/data/controls/<name>.png; ULVENKA_UPDATE_REFERENCES=1 rewrites it.
inline void expectMatchesReference(const cg::Image& image, const std::string& name, int maxChannel = 40,
    double maxMean = 0.8)
{
    uitest::expectMatchesReferenceIn("controls", image, name, maxChannel, maxMean);
}

} // namespace controls_test
