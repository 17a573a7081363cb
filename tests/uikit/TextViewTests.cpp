/*
 * Drives a text view with injected taps, typing and drags, and checks its text, its size and
 * scrolling, and what its delegate and notification observers hear. The fixture puts one view in
 * place with a delegate that logs its calls, and the tests read that log back. The last test
 * compares the drawn view with a stored picture instead.
 */
#include "ControlsTestSupport.h"

#include <foundation/NotificationCenter.h>
#include <uikit/TextView.h>

namespace {

using namespace ui;
using controls_test::ControlsTest;
using controls_test::expectMatchesReference;
using controls_test::renderView;

struct ViewDelegate : TextViewDelegate {
    std::vector<std::string> calls;
    bool refuseDigits = false;
    bool textViewShouldBeginEditing(TextView&) override
    {
        calls.push_back("should-begin");
        return true;
    }
    void textViewDidBeginEditing(TextView&) override { calls.push_back("did-begin"); }
    void textViewDidEndEditing(TextView&) override { calls.push_back("did-end"); }
    // Looks at the first byte only, which is enough when typing is offered one character at a
    // time. The cast matters: a byte of å may be negative as a char, which isdigit must not be
    // given. Deletions come with empty text and pass.
    bool textViewShouldChangeTextInRangeReplacementText(TextView&, TextRange, const std::string& text) override
    {
        return !(refuseDigits && !text.empty() && std::isdigit(static_cast<unsigned char>(text[0])));
    }
    void textViewDidChange(TextView&) override { calls.push_back("did-change"); }
};

class TextViewTest : public ControlsTest {
protected:
    void SetUp() override
    {
        ControlsTest::SetUp();
        textView = TextView::create({ 20, 40, 200, 100 });
        textView->setDelegate(&delegate);
        add(textView);
    }
    void TearDown() override
    {
        // The delegate is declared after the view and so destroyed before it; the view must let go
        // of it first.
        textView->setDelegate(nullptr);
        ControlsTest::TearDown();
    }
    std::shared_ptr<TextView> textView;
    ViewDelegate delegate;
};

TEST_F(TextViewTest, ATapBeginsEditingAndReturnStartsANewLine)
{
    int notifications = 0;
    auto token = ns::NotificationCenter::defaultCenter().addObserver(TextView::kTextDidChangeNotification, textView.get(),
        [&](const ns::Notification&) { ++notifications; });
    EventInjector::tap({ 100, 80 });
    ASSERT_TRUE(textView->isEditing());
    double oneLine = textView->contentSize().height;
    delegate.refuseDigits = true;
    // Thirteen characters are typed and the 1 is refused, which makes twelve changes. Backspace
    // below makes the thirteenth.
    EventInjector::type("Rad 1\nRad två");
    EXPECT_EQ(textView->text(), "Rad \nRad två");
    EXPECT_GT(textView->contentSize().height, oneLine);
    EventInjector::key(Key::Backspace);
    EXPECT_EQ(textView->text(), "Rad \nRad tv");
    EXPECT_EQ(notifications, 13);
    EXPECT_EQ(std::count(delegate.calls.begin(), delegate.calls.end(), "did-change"), 13);
    // Text set by the program is not announced as a change, so the count stays.
    textView->setText("Kod");
    EXPECT_EQ(notifications, 13);
    EXPECT_TRUE(textView->resignFirstResponder());
    EXPECT_EQ(delegate.calls.back(), "did-end");
}

TEST_F(TextViewTest, ANonEditableViewOnlyScrolls)
{
    textView->setEditable(false);
    EventInjector::tap({ 100, 80 });
    EXPECT_FALSE(textView->isEditing());
    // Not even the question whether editing should begin is asked.
    EXPECT_TRUE(delegate.calls.empty());
    std::string text;
    for (int i = 0; i < 20; ++i)
        text += "Rad " + std::to_string(i) + "\n";
    textView->setText(text);
    // More than twice the height of the view, so there is room to scroll.
    EXPECT_GT(textView->contentSize().height, 200);
    EventInjector::drag({ 100, 130 }, { 100, 60 }, 0.2);
    // Time for the scrolling to come to rest before the offset is read.
    EventInjector::wait(3);
    EXPECT_GT(textView->contentOffset().y, 0);
}

TEST_F(TextViewTest, DrawsWrappedText)
{
    // A fixed size keeps the wrapping, and with it the picture, independent of the view's default
    // font.
    textView->setFont(cg::Font::systemFontOfSize(14));
    textView->setText("Ingen anslutning till servern. Försök igen om en stund.");
    expectMatchesReference(*renderView(*textView), "text-view");
}

} // namespace
