/*
 * Checks findAndResignFirstResponder on a small view tree with two text fields at different
 * depths. Each field counts the resign requests it gets, so the tests can tell a field that was
 * asked from one that was passed over. The return value is checked apart from the field's state,
 * because it reports that a first responder was found, not that it let go.
 */
#include "ShellTestSupport.h"

#include <shell/UIViewFindAndResignFirstResponder.h>
#include <uikit/TextField.h>

namespace {

using FindAndResignFirstResponderTest = shell_test::ShellTest;

// A field that can be made to refuse to give up the keyboard.
class StubbornField : public ui::TextField {
public:
    using TextField::TextField;
    [[nodiscard]] bool canResignFirstResponder() const override { return !stubborn; }
    bool resignFirstResponder() override
    {
        // Counted before the base class decides, so a refused request is counted too.
        ++resignRequests;
        return TextField::resignFirstResponder();
    }
    bool stubborn { false };
    int resignRequests { 0 };
};

class FindAndResignTest : public FindAndResignFirstResponderTest {
protected:
    void SetUp() override
    {
        // The base fixture goes first: the window used below is inherited from it.
        FindAndResignFirstResponderTest::SetUp();
        container = ui::View::create({ 0, 0, 320, 200 });
        auto inner = ui::View::create({ 0, 0, 320, 100 });
        first = std::make_shared<StubbornField>(cg::Rect { 10, 10, 200, 30 });
        second = std::make_shared<StubbornField>(cg::Rect { 10, 50, 200, 30 });
        // One level deeper than second, which hangs directly on the container.
        inner->addSubview(first);
        container->addSubview(inner);
        container->addSubview(second);
        window->addSubview(container);
    }

    std::shared_ptr<ui::View> container;
    std::shared_ptr<StubbornField> first;
    std::shared_ptr<StubbornField> second;
};

TEST_F(FindAndResignTest, ResignsTheOneFirstResponderDeepInTheTree)
{
    EXPECT_FALSE(findAndResignFirstResponder(*window)) << "nothing holds the keyboard";
    // Counts only grow from zero, so a zero sum means neither field was asked.
    EXPECT_EQ(first->resignRequests + second->resignRequests, 0);

    ASSERT_TRUE(first->becomeFirstResponder());
    EXPECT_TRUE(findAndResignFirstResponder(*window));
    EXPECT_FALSE(first->isFirstResponder());
    EXPECT_EQ(first->resignRequests, 1);
    EXPECT_EQ(second->resignRequests, 0);

    // Found in another branch: the search looks at every subtree.
    ASSERT_TRUE(second->becomeFirstResponder());
    EXPECT_TRUE(findAndResignFirstResponder(*container));
    EXPECT_FALSE(second->isFirstResponder());
}

TEST_F(FindAndResignTest, AFirstResponderThatRefusesStillCounts)
{
    ASSERT_TRUE(second->becomeFirstResponder());
    second->stubborn = true;
    // True although the field keeps the keyboard: one request was made and refused.
    EXPECT_TRUE(findAndResignFirstResponder(*window));
    EXPECT_TRUE(second->isFirstResponder());
    EXPECT_EQ(second->resignRequests, 1);
    second->stubborn = false;
}

} // namespace
