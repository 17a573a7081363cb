/*
 * Keeps a button's title, colours and images per control state and shows the ones for the current
 * state through an image view, a label and optional background and glow views. Content setters,
 * state changes and window moves all run updateContent, which picks the content, fills the
 * subviews and asks for layout; layoutSubviews then places them. The background view calls back
 * into drawBackground for images, the rounded rectangle or the built-in symbols. Lookups share one
 * rule: the value of the exact state, else that of Normal.
 */
#include <uikit/Button.h>

#include <algorithm>
#include <cmath>

#include <graphics/Context.h>
#include <graphics/Gradient.h>
#include <graphics/Image.h>
#include <graphics/ImageContext.h>
#include <graphics/Path.h>
#include <graphics/StringDrawing.h>
#include <uikit/ImageView.h>
#include <uikit/Label.h>

namespace ui {

namespace {

// The rounded-rect button's title blue and its highlight gradient.
const cg::Color kRoundedTitleBlue = cg::Color::colorWithRed(0.196, 0.310, 0.522);
const cg::Color kSymbolBlue = cg::Color::colorWithRed(0.14, 0.44, 0.89);
constexpr double kRoundedCornerRadius = 9;

// The natural size of the drawn symbols, used for the initial frame, for sizeThatFits and for
// centring in drawSymbol. Custom and RoundedRect have none and give an empty size.
cg::Size symbolSize(ButtonType type)
{
    switch (type) {
    case ButtonType::InfoLight:
    case ButtonType::InfoDark:
        return { 18, 19 };
    case ButtonType::DetailDisclosure:
        return { 29, 31 };
    case ButtonType::ContactAdd:
        return { 29, 29 };
    default:
        return {};
    }
}

// A type counts as a symbol unless it is named here, so a new type also needs a size in symbolSize
// and a case in drawSymbol.
bool isSymbol(ButtonType type) { return type != ButtonType::Custom && type != ButtonType::RoundedRect; }

// The soft white light a button shows under the finger when it shows touches.
class ButtonGlowView : public View {
public:
    explicit ButtonGlowView(const cg::Rect& frame)
        : View(frame)
    {
        // The glow lies over the button's content, so it must not take the touches meant for the
        // button.
        setUserInteractionEnabled(false);
    }

    void drawRect(cg::Context& context, const cg::Rect&) override
    {
        cg::Rect b = bounds();
        // Fades to fully clear at the rim so that no edge shows. With the 40-point frame from
        // layoutSubviews the radius is 20, and the light has dropped to 0.45 at 7 points from the
        // centre.
        auto gradient = cg::Gradient::create(
            { cg::Color::colorWithWhite(1, 0.9), cg::Color::colorWithWhite(1, 0.45), cg::Color::colorWithWhite(1, 0) }, { 0, 0.35, 1 });
        cg::Point c { b.midX(), b.midY() };
        context.drawRadialGradient(*gradient, c, 0, c, b.width() / 2, cg::GradientDrawingOptions::None);
    }
    [[nodiscard]] std::string className() const override { return "ButtonGlowView"; }
};

// The view under a button's title and image that draws its background; the button owns it and
// clears the back pointer when it goes.
class ButtonBackgroundView : public View {
public:
    explicit ButtonBackgroundView(const Button* button)
        : m_button(button)
    {
        setUserInteractionEnabled(false);
        // The drawing depends on the bounds, so a resize has to redraw it instead of stretching
        // the old picture.
        setContentMode(ContentMode::Redraw);
    }

    // The view is shared and may outlive its button; after this call drawRect draws nothing
    // instead of reaching a destroyed button.
    void detach() { m_button = nullptr; }

    void drawRect(cg::Context& context, const cg::Rect&) override
    {
        if (m_button)
            m_button->drawBackground(context, bounds());
    }
    [[nodiscard]] std::string className() const override { return "ButtonBackgroundView"; }

private:
    const Button* m_button;
};

// Gives the left edge for content of `width`. The centred offset is rounded down to whole points:
// 40 in a region of 101 starts at 30, not 30.5. Fill starts at the left like Left, and
// titleRectForContentRect does the stretching itself.
double alignedX(ControlContentHorizontalAlignment alignment, const cg::Rect& region, double width)
{
    switch (alignment) {
    case ControlContentHorizontalAlignment::Left:
    case ControlContentHorizontalAlignment::Fill:
        return region.x();
    case ControlContentHorizontalAlignment::Right:
        return region.maxX() - width;
    case ControlContentHorizontalAlignment::Center:
        break;
    }
    return region.x() + std::floor((region.width() - width) / 2);
}

// Vertical placement of an item of `height` in the region; Fill stretches it.
cg::Rect alignedY(ControlContentVerticalAlignment alignment, const cg::Rect& region, double x, double width, double height)
{
    switch (alignment) {
    case ControlContentVerticalAlignment::Top:
        return { x, region.y(), width, height };
    case ControlContentVerticalAlignment::Bottom:
        return { x, region.maxY() - height, width, height };
    case ControlContentVerticalAlignment::Fill:
        return { x, region.y(), width, region.height() };
    case ControlContentVerticalAlignment::Center:
        break;
    }
    // Content taller than the region sticks out at both ends; a height of 31 in 20 starts 6 points
    // above it, as -5.5 rounds down.
    return { x, region.y() + std::floor((region.height() - height) / 2), width, height };
}

} // namespace

std::shared_ptr<Button> Button::buttonWithType(ButtonType type)
{
    // Symbol buttons start at their natural size. The other types start empty and need a frame
    // before they show.
    return std::make_shared<Button>(type, cg::Rect { {}, symbolSize(type) });
}

std::shared_ptr<Button> Button::create(const cg::Rect& frame) { return std::make_shared<Button>(ButtonType::Custom, frame); }

Button::Button(ButtonType type, const cg::Rect& frame)
    : Control(frame)
    , m_type(type)
{
    // The image view and the label must exist before updateContent runs, which uses both without a
    // null check.
    m_imageView = ImageView::create();
    m_imageView->setContentMode(ContentMode::Center);
    addSubview(m_imageView);
    m_titleLabel = Label::create();
    m_titleLabel->setBackgroundColor(cg::Color::clearColor());
    m_titleLabel->setOpaque(false);
    m_titleLabel->setFont(cg::Font::boldSystemFontOfSize(15));
    m_titleLabel->setLineBreakMode(cg::LineBreakMode::MiddleTruncation);
    m_titleLabel->setShadowOffset({ 0, 0 });
    // A new font or text of the title (set through titleLabel()) moves the content.
    m_titleLabel->m_contentSizeObserver = [this] { setNeedsLayout(); };
    addSubview(m_titleLabel);

    if (type == ButtonType::RoundedRect) {
        // The titles turn white when highlighted or selected because drawRoundedRect fills the
        // button with blue in exactly these states.
        m_content[ControlStateBit::Normal].titleColor = kRoundedTitleBlue;
        m_content[ControlStateBit::Highlighted].titleColor = cg::Color::whiteColor();
        m_content[ControlStateBit::Selected].titleColor = cg::Color::whiteColor();
    } else {
        m_content[ControlStateBit::Normal].titleColor = cg::Color::whiteColor();
    }
    if (type == ButtonType::InfoLight || type == ButtonType::InfoDark)
        m_showsTouchWhenHighlighted = true;
    setContentMode(ContentMode::Redraw);
    // Comes last because it reads the title colours and the touch flag set above.
    updateContent();
}

Button::~Button()
{
    // The observer captures this button, and the label can live on if someone else holds it, so
    // the link has to be cut here.
    m_titleLabel->m_contentSizeObserver = nullptr;
    // updateContent is where this view is made, always as a ButtonBackgroundView, which is what
    // makes the static cast valid.
    if (m_backgroundView)
        static_cast<ButtonBackgroundView&>(*m_backgroundView).detach();
}

// A combination of states is a key of its own: content set for Highlighted is not found for
// Highlighted with Selected. Null means nothing was ever set for that state.
const Button::StateContent* Button::exact(ControlState state) const
{
    auto it = m_content.find(state);
    return it == m_content.end() ? nullptr : &it->second;
}

void Button::setTitle(std::optional<std::string> title, ControlState state)
{
    // Creates the state's entry if needed; its other members stay unset and keep falling back to
    // Normal. Passing nullopt brings the fallback back for the title.
    m_content[state].title = std::move(title);
    updateContent();
}

std::optional<std::string> Button::titleForState(ControlState state) const
{
    const StateContent* content = exact(state);
    // An empty string counts as set, so a state can show no title although Normal has one.
    if (content && content->title)
        return content->title;
    if (const StateContent* normal = exact(ControlStateBit::Normal))
        return normal->title;
    return std::nullopt;
}

void Button::setTitleColor(std::optional<cg::Color> color, ControlState state)
{
    m_content[state].titleColor = std::move(color);
    updateContent();
}

std::optional<cg::Color> Button::titleColorForState(ControlState state) const
{
    const StateContent* content = exact(state);
    if (content && content->titleColor)
        return content->titleColor;
    if (const StateContent* normal = exact(ControlStateBit::Normal))
        return normal->titleColor;
    return std::nullopt;
}

void Button::setTitleShadowColor(std::optional<cg::Color> color, ControlState state)
{
    m_content[state].titleShadowColor = std::move(color);
    updateContent();
}

std::optional<cg::Color> Button::titleShadowColorForState(ControlState state) const
{
    const StateContent* content = exact(state);
    if (content && content->titleShadowColor)
        return content->titleShadowColor;
    if (const StateContent* normal = exact(ControlStateBit::Normal))
        return normal->titleShadowColor;
    return std::nullopt;
}

void Button::setImage(std::shared_ptr<const cg::Image> image, ControlState state)
{
    m_content[state].image = std::move(image);
    updateContent();
}

std::shared_ptr<const cg::Image> Button::imageForState(ControlState state) const
{
    const StateContent* content = exact(state);
    // A null image counts as unset, so unlike a title, an image cannot be blanked for a single
    // state.
    if (content && content->image)
        return content->image;
    const StateContent* normal = exact(ControlStateBit::Normal);
    return normal ? normal->image : nullptr;
}

void Button::setBackgroundImage(std::shared_ptr<const cg::Image> image, ControlState state)
{
    m_content[state].backgroundImage = std::move(image);
    updateContent();
}

std::shared_ptr<const cg::Image> Button::backgroundImageForState(ControlState state) const
{
    const StateContent* content = exact(state);
    if (content && content->backgroundImage)
        return content->backgroundImage;
    const StateContent* normal = exact(ControlStateBit::Normal);
    return normal ? normal->backgroundImage : nullptr;
}

// No title at all becomes an empty string, for which updateContent hides the label.
std::string Button::currentTitle() const { return titleForState(state()).value_or(std::string {}); }

cg::Color Button::currentTitleColor() const { return titleColorForState(state()).value_or(cg::Color::whiteColor()); }

std::optional<cg::Color> Button::currentTitleShadowColor() const { return titleShadowColorForState(state()); }

std::shared_ptr<const cg::Image> Button::currentImage() const { return imageForState(state()); }

std::shared_ptr<const cg::Image> Button::currentBackgroundImage() const { return backgroundImageForState(state()); }

void Button::setContentEdgeInsets(const cg::EdgeInsets& insets)
{
    // Insets only move the content, so a new layout is enough and the state's content need not be
    // picked again.
    if (m_contentEdgeInsets == insets)
        return;
    m_contentEdgeInsets = insets;
    setNeedsLayout();
}

void Button::setTitleEdgeInsets(const cg::EdgeInsets& insets)
{
    if (m_titleEdgeInsets == insets)
        return;
    m_titleEdgeInsets = insets;
    setNeedsLayout();
}

void Button::setImageEdgeInsets(const cg::EdgeInsets& insets)
{
    if (m_imageEdgeInsets == insets)
        return;
    m_imageEdgeInsets = insets;
    setNeedsLayout();
}

void Button::setShowsTouchWhenHighlighted(bool shows)
{
    if (m_showsTouchWhenHighlighted == shows)
        return;
    // The button may be highlighted at this moment, so the content is refreshed at once to show or
    // hide the glow.
    m_showsTouchWhenHighlighted = shows;
    updateContent();
}

void Button::setAdjustsImageWhenHighlighted(bool adjusts)
{
    if (m_adjustsImageWhenHighlighted == adjusts)
        return;
    m_adjustsImageWhenHighlighted = adjusts;
    updateContent();
}

void Button::setAdjustsImageWhenDisabled(bool adjusts)
{
    if (m_adjustsImageWhenDisabled == adjusts)
        return;
    m_adjustsImageWhenDisabled = adjusts;
    updateContent();
}

void Button::setReversesTitleShadowWhenHighlighted(bool reverses)
{
    if (m_reversesTitleShadow == reverses)
        return;
    m_reversesTitleShadow = reverses;
    updateContent();
}

void Button::stateDidChange() { updateContent(); }

void Button::didMoveToWindow()
{
    Control::didMoveToWindow();
    updateContent();
}

// Brings the subviews in line with the current state. It may run any number of times: the
// background and glow views are made when first needed and afterwards only shown or hidden.
void Button::updateContent()
{
    ControlState current = state();
    std::string title = currentTitle();
    m_titleLabel->setText(title);
    m_titleLabel->setHidden(title.empty());
    m_titleLabel->setTextColor(currentTitleColor());
    m_titleLabel->setShadowColor(currentTitleShadowColor());
    cg::Size offset = m_titleLabel->shadowOffset();
    // The label keeps the offset the application gave it; reversing flips it while highlighted
    // and back afterwards.
    bool wantReversed = m_reversesTitleShadow && (current & ControlStateBit::Highlighted);
    // The offset is flipped only when the wanted direction changes, so repeated updates while
    // highlighted do not flip it back. An offset of { 0, -1 } becomes { 0, 1 } on press and { 0,
    // -1 } again on release.
    if (wantReversed != m_titleShadowReversed) {
        m_titleLabel->setShadowOffset({ -offset.width, -offset.height });
        m_titleShadowReversed = wantReversed;
    }

    std::shared_ptr<const cg::Image> image = currentImage();
    // An image set for exactly this state is shown as it is. With an image for Highlighted only, a
    // button that is highlighted and selected falls back to the Normal image, and that one is
    // darkened.
    bool ownHighlightImage = exact(current) && exact(current)->image;
    if (image && (current & ControlStateBit::Highlighted) && m_adjustsImageWhenHighlighted && !ownHighlightImage) {
        // The darkened copy is kept together with the image it came from, so repeated presses
        // reuse it until the source image changes.
        if (m_darkenedSource != image) {
            auto imageContext = cg::ImageContext::begin(image->size(), false, image->scale());
            cg::Context& context = imageContext->context();
            context.drawImage(*image, { {}, image->size() });
            // Paints the black only where the image already has colour, so its transparent parts
            // stay clear. An opaque component of 0.8 comes out as 0.52.
            context.setBlendMode(cg::BlendMode::SourceAtop);
            context.setFillColor(cg::Color::colorWithWhite(0, 0.35));
            context.fillRect({ {}, image->size() });
            m_darkened = imageContext->image();
            m_darkenedSource = image;
        }
        image = m_darkened;
    }
    m_imageView->setImage(image);
    m_imageView->setHidden(image == nullptr);
    m_imageView->setAlpha((current & ControlStateBit::Disabled) && m_adjustsImageWhenDisabled && image ? 0.5 : 1);

    // Types other than Custom draw a shape or symbol in the background view, so they always need
    // it. A Custom button needs it only while it has a background image.
    bool background = m_type != ButtonType::Custom || currentBackgroundImage();
    if (background && !m_backgroundView) {
        m_backgroundView = std::make_shared<ButtonBackgroundView>(this);
        // Index 0 keeps the background beneath the image and the title, which were added in the
        // constructor.
        insertSubviewAtIndex(m_backgroundView, 0);
    }
    if (m_backgroundView) {
        m_backgroundView->setHidden(!background);
        // What the view draws depends on the button's state, which the view cannot notice by
        // itself.
        m_backgroundView->setNeedsDisplay();
    }

    bool glow = m_showsTouchWhenHighlighted && (current & ControlStateBit::Highlighted);
    if (glow && !m_glowView) {
        // Starts with an empty frame; the layout requested at the end of this method gives it its
        // size.
        m_glowView = std::make_shared<ButtonGlowView>(cg::Rect {});
        addSubview(m_glowView);
    }
    if (m_glowView)
        m_glowView->setHidden(!glow);
    setNeedsLayout();
}

// An empty title takes up no room at all, neither in the layout nor in sizeThatFits.
cg::Size Button::titleSize() const
{
    if (m_titleLabel->text().empty())
        return {};
    return m_titleLabel->sizeThatFits({});
}

cg::Size Button::imageSize() const
{
    // Reads the image actually shown, as updateContent chose it. The darkened copy has the size of
    // its source, so a press does not move the content.
    auto image = m_imageView->image();
    return image ? image->size() : cg::Size {};
}

cg::Rect Button::contentRectForBounds(const cg::Rect& bounds) const { return cg::insetRect(bounds, m_contentEdgeInsets); }

cg::Rect Button::imageRectForContentRect(const cg::Rect& contentRect) const
{
    cg::Size image = imageSize();
    // Without an image the result is an empty rectangle in the middle of the content.
    if (image.width <= 0)
        return { cg::Point { contentRect.midX(), contentRect.midY() }, cg::Size {} };
    cg::Rect region = cg::insetRect(contentRect, m_imageEdgeInsets);
    // Image and title are aligned as one block, with the image on the left. In a region 100 wide,
    // an image of 20 and a title of 50 make a block of 70, so the image starts at 15 and the title
    // at 35.
    double titleWidth = std::min(titleSize().width, std::max(0.0, region.width() - image.width));
    double x = alignedX(contentHorizontalAlignment(), region, image.width + titleWidth);
    return alignedY(contentVerticalAlignment(), region, x, image.width, image.height);
}

cg::Rect Button::titleRectForContentRect(const cg::Rect& contentRect) const
{
    cg::Size title = titleSize();
    // The title uses its own insets and the image uses the image insets, so each can be shifted
    // without moving the other.
    cg::Rect region = cg::insetRect(contentRect, m_titleEdgeInsets);
    double imageWidth = imageSize().width;
    // The title gives way when room is short: a title of 120 beside an image of 20 in a region of
    // 100 gets 80, and never less than 0.
    double width = std::min(title.width, std::max(0.0, region.width() - imageWidth));
    // With Fill the title takes all the width the image leaves, however short its text is.
    if (contentHorizontalAlignment() == ControlContentHorizontalAlignment::Fill)
        width = std::max(0.0, region.width() - imageWidth);
    double x = alignedX(contentHorizontalAlignment(), region, imageWidth + width) + imageWidth;
    return alignedY(contentVerticalAlignment(), region, x, width, title.height);
}

void Button::layoutSubviews()
{
    cg::Rect content = contentRectForBounds(bounds());
    m_imageView->setFrame(imageRectForContentRect(content));
    m_titleLabel->setFrame(titleRectForContentRect(content));
    // The background covers the whole bounds; the content insets do not apply to it.
    if (m_backgroundView)
        m_backgroundView->setFrame(bounds());
    if (m_glowView) {
        cg::Rect b = bounds();
        double side = 40;
        // The glow has a fixed size, so on a small button it reaches past the edges: with a width
        // of 29 it starts 5.5 points to the left.
        m_glowView->setFrame({ b.midX() - side / 2, b.midY() - side / 2, side, side });
        // Raised on every layout so that it also lies above subviews added after it.
        bringSubviewToFront(m_glowView.get());
    }
}

// The proposed size is ignored; the answer comes from the content alone.
cg::Size Button::sizeThatFits(cg::Size) const
{
    if (isSymbol(m_type))
        return symbolSize(m_type);
    cg::Size title = titleSize();
    cg::Size image = imageSize();
    // Image and title sit side by side, so widths add up while the taller one sets the height.
    // Only the content insets count; those of title and image do not enlarge the button.
    cg::Size size { title.width + image.width + m_contentEdgeInsets.left + m_contentEdgeInsets.right,
        std::max(title.height, image.height) + m_contentEdgeInsets.top + m_contentEdgeInsets.bottom };
    // A background image sets a minimum size, so the button is never sized smaller than its
    // picture.
    if (auto background = currentBackgroundImage()) {
        size.width = std::max(size.width, background->size().width);
        size.height = std::max(size.height, background->size().height);
    }
    if (m_type == ButtonType::RoundedRect)
        size = { size.width + 24, std::max(size.height + 12, 37.0) };
    return size;
}

void Button::drawRoundedRect(cg::Context& context, const cg::Rect& rect) const
{
    // The half-point inset keeps the one-point border, which is centred on the path, inside the
    // rectangle.
    cg::Rect r = rect.insetBy(0.5, 0.5);
    bool highlighted = state() & (ControlStateBit::Highlighted | ControlStateBit::Selected);
    auto path = cg::Path::bezierPathWithRoundedRect(r, kRoundedCornerRadius);
    context.saveGState();
    if (highlighted) {
        context.addPath(*path);
        context.clip();
        auto gradient = cg::Gradient::create({ cg::Color::colorWithRed(0.02, 0.55, 0.96), cg::Color::colorWithRed(0.01, 0.36, 0.88) });
        context.drawLinearGradient(*gradient, { r.midX(), r.minY() }, { r.midX(), r.maxY() },
            cg::GradientDrawingOptions::DrawsBeforeAndAfter);
    } else {
        context.setFillColor(cg::Color::whiteColor());
        path->fill(context);
    }
    // Ends the clip before the border is drawn; otherwise the outer half of the line would be cut
    // off.
    context.restoreGState();
    context.setStrokeColor(cg::Color::colorWithWhite(0.55, isEnabled() ? 1 : 0.5));
    path->lineWidth = 1;
    path->stroke(context);
}

void Button::drawSymbol(cg::Context& context, const cg::Rect& rect) const
{
    cg::Size size = symbolSize(m_type);
    // The symbol keeps its natural size in the middle, however large the button is.
    cg::Rect r { rect.midX() - size.width / 2, rect.midY() - size.height / 2, size.width, size.height };
    // Leaves a margin of one point on the shorter side: 18 by 19 gives a circle of 16, 29 by 31
    // one of 27.
    double diameter = std::min(r.width(), r.height()) - 2;
    cg::Rect circle { r.midX() - diameter / 2, r.midY() - diameter / 2, diameter, diameter };
    cg::Point c { circle.midX(), circle.midY() };
    switch (m_type) {
    case ButtonType::InfoLight:
    case ButtonType::InfoDark: {
        cg::Color ink = m_type == ButtonType::InfoLight ? cg::Color::whiteColor() : cg::Color::colorWithWhite(0.25);
        context.setStrokeColor(ink);
        context.setLineWidth(1.5);
        // The inset is half the line width, so the outer edge of the ring falls on the circle.
        context.strokeEllipseInRect(circle.insetBy(0.75, 0.75));
        context.setFillColor(ink);
        // The dot and the stem of the "i". With a diameter of 16 the dot spans 3.5 to 6 and the
        // stem 7 to 12.5 from the top, which leaves 3.5 points below it as well.
        context.fillEllipseInRect({ c.x - 1.25, circle.minY() + 3.5, 2.5, 2.5 });
        context.fillRect({ c.x - 1.1, circle.minY() + 7, 2.2, diameter - 10.5 });
        break;
    }
    case ButtonType::DetailDisclosure: {
        // The shadow belongs to the white disc only; restoring the state drops it before the blue
        // disc and the arrow are drawn.
        context.saveGState();
        context.setShadowWithColor({ 0, 1 }, 1.5, cg::Color::colorWithWhite(0, 0.45));
        context.setFillColor(cg::Color::whiteColor());
        context.fillEllipseInRect(circle);
        context.restoreGState();
        context.setFillColor(kSymbolBlue);
        // The smaller blue disc leaves a white ring two points wide around it.
        context.fillEllipseInRect(circle.insetBy(2, 2));
        context.setStrokeColor(cg::Color::whiteColor());
        context.setLineWidth(3);
        context.setLineCap(cg::LineCap::Round);
        context.setLineJoin(cg::LineJoin::Round);
        // An arrowhead pointing right, 11 points high around the centre, drawn as one path so that
        // the tip gets a round join.
        context.moveToPoint(c.x - 2.5, c.y - 5.5);
        context.addLineToPoint(c.x + 3, c.y);
        context.addLineToPoint(c.x - 2.5, c.y + 5.5);
        context.strokePath();
        break;
    }
    case ButtonType::ContactAdd: {
        context.setStrokeColor(kSymbolBlue);
        context.setLineWidth(1.5);
        context.strokeEllipseInRect(circle.insetBy(0.75, 0.75));
        context.setFillColor(kSymbolBlue);
        // Two bars of 14 by 2.5 points cross at the centre to form the plus sign.
        context.fillRect({ c.x - 1.25, c.y - 7, 2.5, 14 });
        context.fillRect({ c.x - 7, c.y - 1.25, 14, 2.5 });
        break;
    }
    default:
        break;
    }
}

// Called by the background view with its own bounds. A background image replaces the rounded
// rectangle, while a symbol is drawn on top of a background image.
void Button::drawBackground(cg::Context& context, const cg::Rect& b) const
{
    if (auto background = currentBackgroundImage()) {
        context.drawImage(*background, backgroundRectForBounds(b));
    } else if (m_type == ButtonType::RoundedRect) {
        drawRoundedRect(context, b);
    }
    if (isSymbol(m_type)) {
        // The saved state confines the fading of a pressed symbol to this drawing.
        context.saveGState();
        if (isHighlighted())
            context.setAlpha(0.6);
        drawSymbol(context, b);
        context.restoreGState();
    }
}

std::string Button::describeExtra() const
{
    std::string title = currentTitle();
    // Puts the current title in quotes; a button without one adds nothing to its description.
    return title.empty() ? std::string {} : "\"" + title + "\"";
}

} // namespace ui
