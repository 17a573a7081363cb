/*
 * Gives the list screens their common look: the white card behind a row, the text colours, and
 * factories for labels, section headers and footers, and the add button. It keeps no state; each
 * factory returns a new object for the caller to place. Several positions are fixed numbers that
 * suit a width of 320 points.
 */
#include "ListStyle.h"

#include "ListsArtwork.h"

#include <data/ColorComponents.h>
#include <graphics/Color.h>
#include <graphics/Context.h>
#include <graphics/Font.h>
#include <graphics/Geometry.h>
#include <graphics/Image.h>
#include <uikit/BarButtonItem.h>
#include <uikit/ImageView.h>
#include <uikit/Label.h>

void ListStyle::drawCard(cg::Context& context, const cg::Rect& bounds)
{
    context.setFillColor(cg::Color::whiteColor());
    // Leaves 5 points free at each side: bounds 320 wide give a card from 5 to 315.
    context.fillRect({ bounds.origin.x + 5, bounds.origin.y, bounds.size.width - 10, bounds.size.height });
    context.setStrokeColor(cg::Color::colorWithWhite(0.95));
    context.setLineWidth(2);
    context.beginPath();
    // The stroke is 2 points thick and centred on y 0, so only its lower half falls inside bounds
    // that start at 0. Its ends are fixed and do not follow the width.
    context.moveToPoint(15, 0);
    context.addLineToPoint(305, 0);
    context.strokePath();
}

cg::Color ListStyle::categoryColor() { return cg::Color::colorWithRed(0.49, 0.64, 0.43); }

cg::Color ListStyle::color(const ColorComponents& c) { return cg::Color::colorWithRed(c.red, c.green, c.blue, c.alpha); }

std::shared_ptr<ui::Label> ListStyle::label(const cg::Rect& frame, const cg::Font& font, const cg::Color& textColor,
    ui::AutoresizingMask mask)
{
    auto made = ui::Label::create(frame);
    made->setFont(font);
    made->setTextColor(textColor);
    // White on the selection, as a selected row's own labels turn: the keys' mark shows the
    // selection on these rows, whose colours are made for the white card.
    made->setHighlightedTextColor(cg::Color::whiteColor());
    made->setBackgroundColor(cg::Color::clearColor());
    made->setAutoresizingMask(mask);
    return made;
}

std::shared_ptr<ui::View> ListStyle::sectionHeader(const std::shared_ptr<const cg::Image>& image, const std::string& title)
{
    auto header = ui::View::create({ 0, 0, 320, 31 });
    header->setOpaque(false);
    // Added before the label, so that the title lies above the image.
    header->addSubview(ui::ImageView::initWithImage(image));
    auto label = ui::Label::create({ 15, 4, 295, 25 });
    label->setText(title);
    label->setFont(cg::Font::boldSystemFontOfSize(14));
    label->setTextAlignment(cg::TextAlignment::Left);
    label->setBackgroundColor(cg::Color::whiteColor());
    label->setTextColor(cg::Color::blackColor());
    header->addSubview(label);
    return header;
}

std::shared_ptr<ui::View> ListStyle::sectionFooter(const std::shared_ptr<const cg::Image>& image, const std::string& text, int tag,
    double height)
{
    auto footer = ui::View::create({ 0, 0, 320, height });
    footer->setOpaque(false);
    footer->addSubview(ui::ImageView::initWithImage(image));
    // The right-aligned text ends at 295. The height argument changes only the footer view, not
    // this label.
    auto label = ui::Label::create({ 0, 5, 295, 25 });
    label->setText(text);
    label->setFont(cg::Font::systemFontOfSize(13));
    label->setTextAlignment(cg::TextAlignment::Right);
    label->setBackgroundColor(cg::Color::clearColor());
    // Only the outer view is returned; the tag lets the caller find this label again and change
    // its text.
    label->setTag(tag);
    footer->addSubview(label);
    return footer;
}

std::shared_ptr<ui::BarButtonItem> ListStyle::addButton(std::function<void()> pressed)
{
    // The function must not be empty: calling an empty std::function on a press would throw.
    auto button = ui::BarButtonItem::createWithImage(ListsArtwork::imageNamed("addbutton"), ui::BarButtonItemStyle::Done,
        [pressed = std::move(pressed)](ui::BarButtonItem&) { pressed(); });
    // The left 5 points keep their shape when the background is stretched to the button's width.
    if (auto background = ListsArtwork::imageNamed("barbutton_done.png"))
        button->setBackgroundImage(background->stretchableImageWithLeftCapWidth(5, 0), ui::ControlStateBit::Normal);
    button->addKeyEquivalent(ui::Key::New);
    return button;
}
