#pragma once

#include <cstdlib>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include <foundation/RunLoop.h>
#include <graphics/Image.h>
#include <support/ReferenceImage.h>
#include <support/uikit/UIKitTestSupport.h>
#include <uikit/Application.h>
#include <uikit/Window.h>

namespace shell_test {

// A key window over the screen in virtual time with a fresh home; the application is reset
// around each test.
class ShellTest : public uitest::KeyWindowTest {
protected:
    void SetUp() override
    {
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        uitest::KeyWindowTest::SetUp();
    }
};

// Compares with tests/shell/data/<name>.png (support::matchesReference).
inline ::testing::AssertionResult matchesReference(const cg::Image& image, const std::string& name)
{
    return support::matchesReference(image, "shell", name, support::kViewTolerance);
}

} // namespace shell_test
