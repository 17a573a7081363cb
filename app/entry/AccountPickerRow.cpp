/*
 * Builds a row from an icon at the left edge, centred in height, and a label that takes the
 * remaining width. The constructor lays both out once from the given frame; setAccount then
 * changes only the label.
 */
#include "AccountPickerRow.h"

#include "EntryArtwork.h"

#include <data/KxAccount.h>
#include <foundation/Bundle.h>
#include <graphics/Color.h>
#include <graphics/Font.h>
#include <graphics/Image.h>
#include <uikit/ImageView.h>
#include <uikit/Label.h>
#include <uikit/Layer.h>

std::shared_ptr<AccountPickerRow> AccountPickerRow::initWithFrame(const cg::Rect& frame)
{
    return std::make_shared<AccountPickerRow>(frame);
}

AccountPickerRow::AccountPickerRow(const cg::Rect& frame)
    : ui::View(frame)
{
    auto image = EntryArtwork::imageNamed("cellimage_account_on.png");
    auto icon = ui::ImageView::initWithImage(image);
    auto iconSize = icon->frame().size;
    icon->setFrame({ 0, frame.size.height / 2 - iconSize.height / 2, iconSize.width, iconSize.height });
    addSubview(icon);
    // With a 260 x 40 frame and an icon 30 wide, the label starts at x = 40 and is 260 - 30 - 10 =
    // 220 wide and 40 - 10 = 30 high.
    m_lblAccountName = ui::Label::create({ iconSize.width + 10, 5, frame.size.width - iconSize.width - 10, frame.size.height - 10 });
    m_lblAccountName->setBackgroundColor(cg::Color::clearColor());
    m_lblAccountName->setFont(cg::Font::fontWithName("HelveticaNeue-Bold", 18));
    m_lblAccountName->layer().setShadowColor(cg::Color::whiteColor());
    m_lblAccountName->layer().setShadowOffset({ 0, 1 });
    m_lblAccountName->layer().setShadowOpacity(1);
    m_lblAccountName->layer().setShadowRadius(0);
    addSubview(m_lblAccountName);
}

void AccountPickerRow::setAccount(std::shared_ptr<KxAccount> account)
{
    m_account = std::move(account);
    if (!m_account)
        return;
    if (auto title = m_account->title()) {
        m_lblAccountName->setText(*title);
        m_lblAccountName->setAccessibilityHint(ns::localized("Kontonamn"));
    } else {
        // An account without a title shows a general word in place of its name.
        m_lblAccountName->setText(ns::localized("Konto"));
    }
}
