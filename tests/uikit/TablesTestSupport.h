#pragma once

#include <support/uikit/UIKitTestSupport.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace tables_test {

// The key window of KeyWindowTest, with no sound device.
class TablesTest : public uitest::KeyWindowTest {
protected:
    void SetUp() override
    {
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        uitest::KeyWindowTest::SetUp();
    }
};

using uitest::renderView;

// Compares with tests/uikit/data/tables/<name>.png; ULVENKA_UPDATE_REFERENCES=1 rewrites it.
inline void expectMatchesReference(const cg::Image& image, const std::string& name, int maxChannel = 48,
    double maxMean = 0.8)
{
    uitest::expectMatchesReferenceIn("tables", image, name, maxChannel, maxMean);
}

} // namespace tables_test
