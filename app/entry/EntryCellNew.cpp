/*
 * Builds a form row that, in kInputMode, adds a wide button with a value label on it and a clear
 * button beside it. A tap on the value runs showFirstResponder, which tells the delegate, brings
 * up the input view and selects the row; the clear button puts the default text back and then
 * tells the delegate. Type and selection changes both repaint through EntryRowChrome::show. In
 * other modes the three controls stay null, so the setters store their values without touching a
 * label or button.
 */
#include "EntryCellNew.h"

#include "CustomInputViewButton.h"
#include "EntryArtwork.h"

#include <foundation/Bundle.h>
#include <graphics/Font.h>
#include <uikit/ImageView.h>
#include <uikit/Label.h>

namespace {

std::pair<std::string, std::string> typeInfo(int type)
{
    static const std::pair<const char*, const char*> types[]
        = { { "cellimage_category", "Kategori" }, { "cellimage_description", "Beskrivning" }, { "cellimage_amount", "Belopp" },
              { "cellimage_tag", "Etikett" }, { "cellimage_date", "Datum" }, { "cellimage_repeat", "Upprepa" },
              { "cellimage_enddate", "Slutdatum" }, { "cellimage_star", "Förvald" }, { "cellimage_star", "Förvald" } };
    // The table has nine entries, so 0 to 8 are valid; anything else, such as the initial -1,
    // gives two empty strings.
    if (type < 0 || type > 8)
        return {};
    return { types[type].first, ns::localized(types[type].second) };
}

} // namespace

std::shared_ptr<EntryCellNew> EntryCellNew::initWithMode(int mode, std::string reuseIdentifier)
{
    return std::make_shared<EntryCellNew>(mode, std::move(reuseIdentifier));
}

EntryCellNew::EntryCellNew(int mode, std::string reuseIdentifier)
    : ui::TableViewCell(ui::TableViewCellStyle::Default, std::move(reuseIdentifier))
    , m_mode(mode)
    , m_chrome(*this)
{
    setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    if (m_mode != kInputMode)
        return;
    m_inputViewButton = CustomInputViewButton::buttonWithType(ui::ButtonType::Custom);
    // Starts where the 50-point icon column ends and reaches x = 50 + 235 = 285, where the clear
    // button begins.
    m_inputViewButton->setFrame({ 50, 8, 235, 25 });
    m_inputViewButton->setBackgroundColor(cg::Color::clearColor());
    m_inputViewButton->setTag(11);
    // The buttons are our subviews: capturing this cannot outlive us.
    m_inputViewButton->addTarget([this] { showFirstResponder(); }, ui::ControlEvent::TouchUpInside);
    contentView()->addSubview(m_inputViewButton);
    // In the button's coordinates: 15 + 220 = 235, so the label ends flush with the button's right
    // edge.
    m_cellLabel = ui::Label::create({ 15, 0, 220, 25 });
    m_cellLabel->setFont(cg::Font::fontWithName("HelveticaNeue", 17));
    m_cellLabel->setTextColor(cg::Color::darkGrayColor());
    m_cellLabel->setTag(10);
    m_cellLabel->setTextAlignment(cg::TextAlignment::Left);
    m_cellLabel->setBackgroundColor(cg::Color::clearColor());
    // Lets touches on the text reach the button underneath.
    m_cellLabel->setUserInteractionEnabled(false);
    m_inputViewButton->addSubview(m_cellLabel);
    m_btnClearValue = ui::Button::buttonWithType(ui::ButtonType::Custom);
    m_btnClearValue->setFrame({ 285, 5, 30, 30 });
    m_btnClearValue->setImage(EntryArtwork::imageNamed("cellimage_delete.png"), ui::ControlStateBit::Normal);
    m_btnClearValue->setBackgroundColor(cg::Color::clearColor());
    m_btnClearValue->setShowsTouchWhenHighlighted(true);
    m_btnClearValue->setTag(12);
    m_btnClearValue->addTarget([this] { clearButtonPressed(); }, ui::ControlEvent::TouchUpInside);
    m_btnClearValue->setHidden(true);
    contentView()->addSubview(m_btnClearValue);
}

void EntryCellNew::setCellType(int type)
{
    m_cellType = type;
    auto [name, title] = typeInfo(type);
    // Empty means the icon's image was left as it was, so the stored name stays too.
    if (auto icon = m_chrome.show(*this, name, title, m_hasValue); !icon.empty())
        m_iconName = icon;
}

// Title and value share one label, so whichever setter ran last decides the text.
void EntryCellNew::setCellTitle(const std::optional<std::string>& title)
{
    m_cellTitle = title.value_or("");
    if (m_cellLabel)
        m_cellLabel->setText(m_cellTitle);
}

void EntryCellNew::setCurrentValue(const std::optional<std::string>& value)
{
    m_currentValue = value.value_or("");
    // The label and the clear button are made together, so this check covers both.
    if (!m_cellLabel)
        return;
    m_cellLabel->setText(m_currentValue);
    m_cellLabel->setTextColor(m_currentValueColor);
    // With no value there is nothing to clear; "12" shows the button, null or "" hides it.
    m_btnClearValue->setHidden(m_currentValue.empty());
}

void EntryCellNew::setInputView(std::shared_ptr<ui::View> view)
{
    m_inputView = std::move(view);
    if (m_inputViewButton)
        m_inputViewButton->setInputView(m_inputView);
}

void EntryCellNew::showFirstResponder()
{
    if (!m_inputViewButton || !m_inputView)
        return;
    // The delegate hears first, while the input view is not yet up.
    if (m_delegate)
        m_delegate->willBecomeFirstResponder(*this);
    m_inputViewButton->becomeFirstResponder();
    setSelected(true, true);
}

void EntryCellNew::clearButtonPressed()
{
    if (m_mode == kInputMode) {
        // The input view is dismissed before the default text and its colour replace the value.
        m_inputViewButton->resignFirstResponder();
        m_cellLabel->setText(m_defaultValue);
        m_cellLabel->setTextColor(m_defaultValueColor);
        m_btnClearValue->setHidden(true);
    }
    if (m_delegate)
        m_delegate->didClearEntryCell(*this);
}

void EntryCellNew::setSelected(bool selected, bool animated)
{
    // The base class must record the selection before setCellType repaints from it.
    ui::TableViewCell::setSelected(selected, animated);
    setCellType(m_cellType);
}

void EntryCellNew::layoutSubviews()
{
    ui::TableViewCell::layoutSubviews();
    m_chrome.layout(frame().size);
}
