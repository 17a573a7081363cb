/*
 * Checks how a button picks its content for a state, lays it out, reacts to touches and draws.
 * Titles, colours and images are stored per state, and the image view and title label show what
 * the lookup gives for the current state. Layout tests read the frames of those two subviews after
 * layoutIfNeeded; drawing tests render the button into an image and compare it with a named
 * reference or read single pixels. Touch tests first put the button in the window with add,
 * because events are aimed at window points.
 */
#include "ControlsTestSupport.h"

#include <graphics/ImageContext.h>
#include <uikit/Button.h>
#include <uikit/ImageView.h>
#include <uikit/Label.h>

namespace {

using namespace ui;
using controls_test::ControlsTest;
using controls_test::expectMatchesReference;
using controls_test::renderView;

// A 20 x 20 point image: a filled circle of the colour.
std::shared_ptr<const cg::Image> dot(const cg::Color& color, double side = 20)
{
    // At scale 2 a side of 20 points becomes 40 pixels. The corners outside the circle stay
    // transparent, which the background test further down relies on.
    auto imageContext = cg::ImageContext::begin({ side, side }, false, 2);
    imageContext->context().setFillColor(color);
    imageContext->context().fillEllipseInRect({ 0, 0, side, side });
    auto image = imageContext->image();
    imageContext->end();
    return image;
}

class ButtonTest : public ControlsTest { };

TEST_F(ButtonTest, StatesWithoutTheirOwnContentShowTheNormalOne)
{
    auto button = Button::buttonWithType(ButtonType::Custom);
    button->setFrame({ 100, 100, 120, 44 });
    add(button);
    auto normalImage = dot(cg::Color::blueColor());
    button->setTitle("Spara", ControlStateBit::Normal);
    button->setTitleColor(cg::Color::blackColor(), ControlStateBit::Normal);
    button->setImage(normalImage, ControlStateBit::Normal);
    button->setTitle("Sparar", ControlStateBit::Selected);

    EXPECT_EQ(button->titleForState(ControlStateBit::Highlighted), "Spara");
    EXPECT_EQ(button->titleForState(ControlStateBit::Selected), "Sparar");
    // The combined state has no title of its own: the normal one, not the selected one.
    EXPECT_EQ(button->titleForState(ControlStateBit::Selected | ControlStateBit::Highlighted), "Spara");
    // The fallback returns the very image that was set, not a copy. With no background set for any
    // state the result below is null.
    EXPECT_EQ(button->imageForState(ControlStateBit::Disabled), normalImage);
    EXPECT_EQ(button->backgroundImageForState(ControlStateBit::Highlighted), nullptr);

    // While the finger is down the highlighted state shows; the image is darkened.
    touch(TouchPhase::Began, { 160, 122 });
    // The touch at (160, 122) is the middle of the button: 100 + 120 / 2 and 100 + 44 / 2.
    EXPECT_TRUE(button->isHighlighted());
    EXPECT_EQ(button->currentTitle(), "Spara");
    EXPECT_EQ(button->currentTitleColor(), cg::Color::blackColor());
    // The image shown while pressed is a different object made from the normal one. The null check
    // comes first, as a missing image would also differ from normalImage.
    ASSERT_NE(button->imageView()->image(), nullptr);
    EXPECT_NE(button->imageView()->image(), normalImage);
    touch(TouchPhase::Ended, { 160, 122 });
    EXPECT_EQ(button->imageView()->image(), normalImage);

    // Selected has its own title, so the label shows it at once, without a layout call.
    button->setSelected(true);
    EXPECT_EQ(button->titleLabel()->text(), "Sparar");
    EXPECT_NE(button->describe().find("\"Sparar\""), std::string::npos);
}

TEST_F(ButtonTest, RoundedRectKeepsThePlatformTitleColours)
{
    auto button = Button::buttonWithType(ButtonType::RoundedRect);
    // Highlighted has a colour of its own, while disabled has none and gives the normal one.
    EXPECT_EQ(button->titleColorForState(ControlStateBit::Normal), cg::Color::colorWithRed(0.196, 0.310, 0.522));
    EXPECT_EQ(button->titleColorForState(ControlStateBit::Highlighted), cg::Color::whiteColor());
    EXPECT_EQ(button->titleColorForState(ControlStateBit::Disabled), button->titleColorForState(ControlStateBit::Normal));
}

TEST_F(ButtonTest, SymbolTypesComeAtTheirSizes)
{
    const std::pair<ButtonType, cg::Size> cases[] = {
        { ButtonType::InfoLight, { 18, 19 } },
        { ButtonType::InfoDark, { 18, 19 } },
        { ButtonType::DetailDisclosure, { 29, 31 } },
        { ButtonType::ContactAdd, { 29, 29 } },
    };
    // No frame is set here: the size comes from the type when the button is made.
    for (const auto& [type, size] : cases) {
        SCOPED_TRACE(static_cast<int>(type));
        EXPECT_EQ(Button::buttonWithType(type)->frame().size, size);
    }
}

TEST_F(ButtonTest, LaysOutImageAndTitleByAlignmentAndInsets)
{
    auto button = Button::buttonWithType(ButtonType::Custom);
    button->setFrame({ 0, 0, 200, 40 });
    button->setImage(dot(cg::Color::redColor()), ControlStateBit::Normal);
    button->setTitle("Konto", ControlStateBit::Normal);
    button->layoutIfNeeded();
    cg::Rect image = button->imageView()->frame();
    cg::Rect title = button->titleLabel()->frame();
    // Centred as one block, image first.
    EXPECT_EQ(image.size, (cg::Size { 20, 20 }));
    // Image and title touch, without a gap. The free space to the left of the image equals that to
    // the right of the title within a point, and the image is centred in height: (40 - 20) / 2 =
    // 10.
    EXPECT_DOUBLE_EQ(title.minX(), image.maxX());
    EXPECT_NEAR(image.minX() - 0, 200 - title.maxX(), 1);
    EXPECT_EQ(image.y(), 10);

    // A larger title font, set through the title label, moves the content.
    button->titleLabel()->setFont(cg::Font::boldSystemFontOfSize(30));
    EXPECT_TRUE(button->needsLayout());
    button->layoutIfNeeded();
    // A wider title makes the centred block wider, so its left edge, the image, moves left.
    EXPECT_LT(button->imageView()->frame().x(), image.x());
    EXPECT_GT(button->titleLabel()->frame().height(), title.height());

    button->setContentHorizontalAlignment(ControlContentHorizontalAlignment::Left);
    button->setContentEdgeInsets({ 0, 10, 0, 0 });
    button->setTitleEdgeInsets({ 0, 5, 0, 0 });
    button->layoutIfNeeded();
    // The content inset puts the image at 10, so it ends at 10 + 20 = 30; the title's own inset of
    // 5 moves the title to 35.
    EXPECT_EQ(button->imageView()->frame().x(), 10);
    EXPECT_EQ(button->titleLabel()->frame().x(), 35);
}

TEST_F(ButtonTest, DisabledButtonSendsNothing)
{
    auto button = Button::buttonWithType(ButtonType::RoundedRect);
    button->setFrame({ 100, 100, 100, 37 });
    add(button);
    int taps = 0;
    button->addTarget([&] { ++taps; }, ControlEvent::TouchUpInside);
    // The first tap shows that the point really hits the button, so the missing second count is
    // due to disabling: 1 and not 2.
    EventInjector::tap({ 150, 118 });
    button->setEnabled(false);
    EventInjector::tap({ 150, 118 });
    EXPECT_EQ(taps, 1);
}

TEST_F(ButtonTest, DrawsTheTypesInTheirStates)
{
    struct Case {
        const char* name;
        ButtonType type;
        cg::Size size;
        bool highlighted;
    };
    const Case cases[] = {
        { "button-rounded", ButtonType::RoundedRect, { 100, 37 }, false },
        { "button-rounded-highlighted", ButtonType::RoundedRect, { 100, 37 }, true },
        { "button-custom-image", ButtonType::Custom, { 100, 37 }, false },
        { "button-custom-image-highlighted", ButtonType::Custom, { 100, 37 }, true },
        { "button-info-dark", ButtonType::InfoDark, { 18, 19 }, false },
        { "button-info-light-glowing", ButtonType::InfoLight, { 44, 44 }, true },
        { "button-detail-disclosure", ButtonType::DetailDisclosure, { 29, 31 }, false },
        { "button-contact-add", ButtonType::ContactAdd, { 29, 29 }, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto button = Button::buttonWithType(c.type);
        // Overrides the size the type came with; the glowing info button thus gets 44 x 44 instead
        // of 18 x 19.
        button->setFrame({ { 0, 0 }, c.size });
        if (c.type == ButtonType::RoundedRect)
            button->setTitle("Lägg till", ControlStateBit::Normal);
        if (c.type == ButtonType::Custom) {
            button->setTitle("Ok", ControlStateBit::Normal);
            button->setTitleColor(cg::Color::blackColor(), ControlStateBit::Normal);
            button->setImage(dot(cg::Color::colorWithRed(0.2, 0.7, 0.3)), ControlStateBit::Normal);
        }
        // The state is set directly, so no window or touch is needed to draw the pressed look.
        button->setHighlighted(c.highlighted);
        expectMatchesReference(*renderView(*button, cg::Color::colorWithWhite(0.8)), c.name);
    }
}

// A subclass that draws itself, as the application's chart buttons do.
class DrawingButton : public Button {
public:
    DrawingButton()
        : Button(ButtonType::Custom, { 0, 0, 60, 30 })
    { }
    // Fills the whole bounds whatever part is asked for, so red shows wherever nothing lies above
    // it.
    void drawRect(cg::Context& context, const cg::Rect&) override
    {
        context.setFillColor(cg::Color::redColor());
        context.fillRect(bounds());
    }
};

TEST_F(ButtonTest, OnlyButtonsWithABackgroundDrawOne)
{
    auto plain = Button::buttonWithType(ButtonType::Custom);
    plain->setFrame({ 0, 0, 60, 30 });
    plain->setTitle("A", ControlStateBit::Normal);
    (void)renderView(*plain);
    // Without a background or drawing of its own the button's layer holds no image; the title is
    // drawn by the label, a subview.
    EXPECT_EQ(plain->layer().backingImage(), nullptr);
    EXPECT_EQ(plain->subviews().size(), 2u); // image view and title label

    // A subclass's own drawing lies under the background image, title and image.
    auto drawing = std::make_shared<DrawingButton>();
    // With empty cap insets the 10 point circle stretches as a whole into an ellipse over 60 x 30
    // points.
    drawing->setBackgroundImage(dot(cg::Color::blueColor(), 10)->resizableImageWithCapInsets({}, cg::ResizingMode::Stretch),
        ControlStateBit::Normal);
    auto image = renderView(*drawing);
    // The picture is 120 x 60 pixels, so (60, 30) is its middle, covered by the blue ellipse.
    // Pixel (1, 1) lies outside the ellipse and shows the red of drawRect. Index 0 is red and 2 is
    // blue.
    auto centre = image->pixelAt(60, 30);
    EXPECT_EQ(centre[2], 255);
    EXPECT_EQ(centre[0], 0);
    auto corner = image->pixelAt(1, 1);
    EXPECT_EQ(corner[0], 255);
}

TEST_F(ButtonTest, BackgroundImageStretchesInNineParts)
{
    auto imageContext = cg::ImageContext::begin({ 21, 21 }, false, 2);
    imageContext->context().setFillColor(cg::Color::colorWithRed(0.1, 0.3, 0.8));
    imageContext->context().fillRect({ 0, 0, 21, 21 });
    imageContext->context().setFillColor(cg::Color::whiteColor());
    // The white square starts at 3 and ends at 18 of 21, which leaves a blue border of 3 points on
    // each side.
    imageContext->context().fillRect({ 3, 3, 15, 15 });
    auto source = imageContext->image();
    imageContext->end();
    auto button = Button::buttonWithType(ButtonType::Custom);
    button->setFrame({ 0, 0, 120, 40 });
    // Caps of 10 split the 21 points into 10 + 1 + 10, so one point in the middle stretches: to
    // 100 across the width of 120 and to 20 down the height of 40. The border lies within the caps
    // and keeps its 3 points.
    button->setBackgroundImage(source->stretchableImageWithLeftCapWidth(10, 10), ControlStateBit::Normal);
    button->setTitle("Nio delar", ControlStateBit::Normal);
    button->setTitleColor(cg::Color::blackColor(), ControlStateBit::Normal);
    expectMatchesReference(*renderView(*button), "button-background-nine-part");
}

} // namespace
