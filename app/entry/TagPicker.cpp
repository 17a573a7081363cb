/*
 * Builds a demonstration tag panel and, on request, the bar that goes with it. The constructor
 * fills a tag collection with fixed titles and places a page control under it. The bar is made by
 * the first getInputAccessoryView call and kept, and its text field reports back to the picker,
 * which closes the keyboard on return.
 */
#include "TagPicker.h"

#include "EntryArtwork.h"
#include "TagCollection.h"

#include <graphics/Color.h>
#include <uikit/Button.h>
#include <uikit/ImageView.h>
#include <uikit/PageControl.h>
#include <uikit/TextField.h>

std::shared_ptr<TagPicker> TagPicker::initWithFrame(const cg::Rect& frame) { return std::make_shared<TagPicker>(frame); }

TagPicker::TagPicker(const cg::Rect& frame)
    : ui::View(frame)
{
    setBackgroundColor(cg::Color::colorWithPatternImage(EntryArtwork::imageNamed("keypad_background.png")));
    // The width has to stay 300, because TagCollection spaces its pages 300 points apart while the
    // scroll view pages by its own width. The collection ends at 10 + 185 = 195, where the page
    // control begins.
    m_tagCollection = TagCollection::initWithFrame({ 10, 10, 300, 185 });
    m_tagCollection->setBackgroundColor(cg::Color::clearColor());
    m_tagCollection->setTags({ "Hej", "På", "Dig", "Mig", "Och", "Nån", "Mer", "Hej", "På", "Dig", "Mig", "Och", "Nån", "Mer", "Hej", "På",
        "Dig", "Mig", "Och", "Nån", "Mer", "Hej", "På", "Dig", "Mig", "Sanslös", "Och", "Nån", "Mer", "Hej", "På", "Dig", "Mig", "Och",
        "Nån", "M22er", "Mer", "Hej", "Riboflavin", "På", "Dig", "Mig", "Och", "Nån", "Mer", "Hej", "På", "Dig", "Mig", "Och", "Nån", "Mer",
        "Hej", "På", "Dig", "Mer", "Hej", "På", "Dig", "Mig", "Och", "Nån", "Mer", "Hej", "På", "Dig", "Mig", "Och", "Nån", "Mer",
        "Deoderanter", "Hej", "På", "Dig" });
    addSubview(m_tagCollection);
    auto pages = ui::PageControl::create({ 10, 195, 300, 10 });
    pages->setNumberOfPages(3);
    pages->setCurrentPage(2);
    addSubview(pages);
}

std::shared_ptr<ui::View> TagPicker::getInputAccessoryView()
{
    // Later calls return the same bar, so text typed in its field survives.
    if (m_inputAccessoryView)
        return m_inputAccessoryView;
    m_inputAccessoryView = ui::View::create({ 0, 0, 320, 41 });
    m_inputAccessoryView->setBackgroundColor(cg::Color::colorWithRed(1, 0.5, 0));
    auto field = ui::TextField::create({ 5, 5, 200, 31 });
    field->setLeftView(ui::ImageView::initWithImage(EntryArtwork::imageNamed("cellimage_category_on.png")));
    field->setLeftViewMode(ui::TextFieldViewMode::Always);
    field->setReturnKeyType(ui::ReturnKeyType::Done);
    // The Done key stays usable while the field is empty.
    field->setEnablesReturnKeyAutomatically(false);
    field->setTag(101);
    field->setDelegate(this);
    m_inputAccessoryView->addSubview(field);
    auto add = ui::Button::buttonWithType(ui::ButtonType::RoundedRect);
    add->setFrame({ 210, 5, 40, 31 });
    add->setTitle("Add", ui::ControlStateBit::Normal);
    m_inputAccessoryView->addSubview(add);
    auto remove = ui::Button::buttonWithType(ui::ButtonType::RoundedRect);
    remove->setFrame({ 260, 5, 40, 31 });
    remove->setTitle("Delete", ui::ControlStateBit::Normal);
    m_inputAccessoryView->addSubview(remove);
    return m_inputAccessoryView;
}

bool TagPicker::textFieldShouldReturn(ui::TextField& field)
{
    // Giving up first responder status is what hides the keyboard; returning true alone would
    // leave it open.
    field.resignFirstResponder();
    return true;
}
