#pragma once

#include <cstdlib>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include <foundation/RunLoop.h>
#include <graphics/Image.h>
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

// Compares with tests/shell/data/<name>.png within a tolerance for anti-aliasing. A missing
// reference (or ULVENKA_UPDATE_REFERENCES=1) writes the image there and fails, so that a new
// reference is looked at before it is committed.
inline ::testing::AssertionResult matchesReference(const cg::Image& image, const std::string& name)
{
    return uitest::matchesReferenceOrWrite("tests/shell/data", image, name, 40, 0.8);
}

} // namespace shell_test
