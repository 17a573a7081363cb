#pragma once

#include <support/ReferenceImage.h>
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

// Compares with tests/uikit/data/tables/<name>.png (support::matchesReference).
inline void expectMatchesReference(const cg::Image& image, const std::string& name)
{
    EXPECT_TRUE(support::matchesReference(image, "uikit", "tables/" + name, support::kTableTolerance));
}

} // namespace tables_test
