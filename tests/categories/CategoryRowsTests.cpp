/*
 * Checks what a category row displays: the line that sums up its sub-categories, and the icon that
 * fades while the row is selected.
 */
#include <categories/CategoryCell.h>

#include "CategoriesTest.h"

#include <uikit/ImageView.h>

namespace {

using namespace categories_test;

class CategoryRowsTest : public CategoriesTest { };

TEST_F(CategoryRowsTest, TheSecondLineNamesTheFirstThreeSubCategoriesInOrder)
{
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, int>> subCategories; // title, order
        std::string expected;
    };
    // The orders are given out of sequence on purpose: C 2, A 0, B 1 must read "A, B, C". The dots
    // appear only from the fourth sub-category on.
    const Case cases[] = {
        { "none", {}, "Inga underkategorier" },
        { "one", { { "A", 0 } }, "A" },
        { "exactly three", { { "C", 2 }, { "A", 0 }, { "B", 1 } }, "A, B, C" },
        { "more than three", { { "A", 0 }, { "B", 1 }, { "C", 2 }, { "D", 3 } }, "A, B, C ..." },
        { "equal orders by title", { { "Y", 0 }, { "X", 0 } }, "X, Y" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a parent of its own, such as "P one", so that sub-categories of earlier
        // cases do not count in later ones.
        auto parent = category(std::string("P ") + c.name, 0);
        for (const auto& [title, order] : c.subCategories)
            category(title, 0, parent, order);
        EXPECT_EQ(CategoryCell::subCategoriesLine(*parent), c.expected);
    }
}

TEST_F(CategoryRowsTest, ASelectedRowDimsItsIcon)
{
    auto cell = CategoryCell::initWithReuseIdentifier("CategoryCell");
    cell->setCategory(named("Bostad"));
    cell->setSelected(true, false);
    EXPECT_EQ(cell->imageView()->alpha(), 0.5);
    cell->setSelected(false, false);
    EXPECT_EQ(cell->imageView()->alpha(), 1.0);
}

} // namespace
