/*
 * Runs support::matchesReferenceFile through a table of situations and checks its three effects
 * together: the verdict, what the reference file holds afterwards, and whether an actual image was
 * left behind. Each case gets its own temporary folder and its own setting of the update variable,
 * both undone at the end of the loop pass, so no case sees another's files or mode.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <graphics/Context.h>
#include <graphics/Image.h>
#include <support/ReferenceImage.h>
#include <support/TemporaryHome.h>

#include "RenderSupport.h"

namespace {

std::shared_ptr<cg::Image> grey(double white, cg::Size size = { 10, 10 })
{
    return cg::test::render(size, [&](cg::Context& c) {
        c.setFillColor(cg::Color::colorWithWhite(white));
        c.fillRect({ {}, size });
    });
}

// Sets or clears ULVENKA_UPDATE_REFERENCES for one scope, putting back what was there.
class UpdateMode {
public:
    explicit UpdateMode(bool on)
    {
        // Copied into a string at once, because the pointer from getenv may not survive the setenv
        // or unsetenv below.
        if (const char* previous = std::getenv("ULVENKA_UPDATE_REFERENCES"))
            m_previous = previous;
        if (on)
            setenv("ULVENKA_UPDATE_REFERENCES", "1", 1);
        else
            unsetenv("ULVENKA_UPDATE_REFERENCES");
    }
    ~UpdateMode()
    {
        if (m_previous)
            setenv("ULVENKA_UPDATE_REFERENCES", m_previous->c_str(), 1);
        else
            unsetenv("ULVENKA_UPDATE_REFERENCES");
    }

private:
    // Empty means the variable was not set at all, which the destructor restores by unsetting it;
    // a variable set to an empty string is kept as such.
    std::optional<std::string> m_previous;
};

} // namespace

TEST(ReferenceImage, OnlyAnImageWithinToleranceOfAnExistingReferencePassesAndEveryWriteFails)
{
    struct Case {
        const char* name;
        bool referenceExists;
        bool updateMode;
        std::shared_ptr<cg::Image> image;
        support::ImageTolerance tolerance;
        bool passes;
        bool referenceIsTheImageAfterwards;
        bool actualWritten;
    };
    const auto reference = grey(0.5);
    const support::ImageTolerance strict = support::kDrawingTolerance;
    const support::ImageTolerance loose { 8, 8 };
    // White 0.5 and 0.52 come to about 128 and 133 of 255, the step of 5 that the loose tolerance
    // of 8 accepts. A size mismatch fails whatever the tolerance, and leaves no actual image.
    const Case cases[] = {
        { "the same image passes", true, false, grey(0.5), strict, true, false, false },
        { "a grey step of 5 passes a tolerance of 8", true, false, grey(0.52), loose, true, false, false },
        { "the same step fails a mean tolerance below it and leaves the actual", true, false, grey(0.52), strict, false, false, true },
        { "another size fails", true, false, grey(0.5, { 12, 10 }), loose, false, false, false },
        { "a missing reference is written, and fails", false, false, grey(0.7), strict, false, true, false },
        { "update mode rewrites even a matching reference, and fails", true, true, grey(0.5), strict, false, true, false },
        { "update mode rewrites a differing reference, and fails", true, true, grey(0.7), strict, false, true, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        support::TemporaryHome folder;
        const auto referencePath = folder / "data/sub/image.png";
        const auto actualPath = folder / "image.actual.png";
        if (c.referenceExists) {
            // Done only when a reference should exist; otherwise data/sub is absent too, and the
            // function under test has to create the folders itself.
            std::filesystem::create_directories(referencePath.parent_path());
            ASSERT_TRUE(reference->writePNG(referencePath.string()).ok());
        }
        UpdateMode update(c.updateMode);
        // The result is reduced to a bool since failing is the right answer in most cases.
        EXPECT_EQ(static_cast<bool>(support::matchesReferenceFile(*c.image, referencePath, actualPath, c.tolerance)), c.passes);
        auto written = cg::Image::imageWithContentsOfFile(referencePath.string(), 1);
        ASSERT_TRUE(written.ok());
        const auto expectedReference = c.referenceIsTheImageAfterwards ? c.image : reference;
        // Exact equality, not tolerance: outside update mode an existing reference must stay
        // untouched, even after a failed comparison.
        EXPECT_EQ(cg::Image::compare(**written, *expectedReference).maxChannelDifference, 0);
        EXPECT_EQ(std::filesystem::exists(actualPath), c.actualWritten);
    }
}
