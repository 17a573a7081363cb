/*
 * Fills a table row with an account's title and an icon picked by two facts: whether the display
 * order is 0 and whether the row is checked. setAccount puts in the title and the unchecked icon
 * but leaves the checked flag as it was, so on a reused row setIsChecked has to follow it. Both go
 * through setIcon, which keeps the image name in step with the image.
 */
#include "AccountCell.h"

#include "EntryArtwork.h"

#include <data/KxAccount.h>
#include <graphics/Color.h>
#include <graphics/Font.h>
#include <uikit/ImageView.h>
#include <uikit/Label.h>

std::shared_ptr<AccountCell> AccountCell::initWithStyle(ui::TableViewCellStyle style, std::string reuseIdentifier)
{
    return std::make_shared<AccountCell>(style, std::move(reuseIdentifier));
}

AccountCell::AccountCell(ui::TableViewCellStyle style, std::string reuseIdentifier)
    : ui::TableViewCell(style, std::move(reuseIdentifier))
{
    textLabel()->setFont(cg::Font::boldSystemFontOfSize(13));
    textLabel()->setTextColor(cg::Color::blackColor());
    // Not every cell style has a detail label, so its uses here and in setAccount are guarded.
    if (detailTextLabel()) {
        detailTextLabel()->setFont(cg::Font::systemFontOfSize(12));
        detailTextLabel()->setTextColor(cg::Color::colorWithWhite(151.0 / 255));
    }
    setEditingAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
    setShowsReorderControl(true);
    auto background = ui::ImageView::initWithImage(EntryArtwork::imageNamed("categorycellbackground"));
    background->setBackgroundColor(cg::Color::colorWithWhite(0.95));
    setBackgroundView(background);
    setSelectedBackgroundView(ui::ImageView::initWithImage(EntryArtwork::imageNamed("selectedcategorycellbackground")));
}

void AccountCell::setIcon(std::string name)
{
    m_iconName = std::move(name);
    imageView()->setImage(m_iconName.empty() ? nullptr : EntryArtwork::imageNamed(m_iconName));
    setNeedsLayout();
}

void AccountCell::setAccount(std::shared_ptr<KxAccount> account)
{
    m_account = std::move(account);
    // A row without an account loses both its title and its icon, so a reused cell does not show
    // the account it had before.
    if (!m_account) {
        textLabel()->setText("");
        if (detailTextLabel())
            detailTextLabel()->setText("");
        setIcon({});
        textLabel()->setTextColor(cg::Color::darkGrayColor());
        return;
    }
    if (auto title = m_account->title())
        textLabel()->setText(*title);
    textLabel()->setTextColor(cg::Color::blackColor());
    if (detailTextLabel())
        detailTextLabel()->setText("");
    if (auto order = m_account->displayOrder())
        setIcon(*order == 0 ? "cellimage_account_on.png" : "cellimage_account.png");
    setNeedsLayout();
}

void AccountCell::setIsChecked(bool checked)
{
    m_isChecked = checked;
    if (!m_account)
        return;
    // An account without a display order counts as the first one, since value_or(0) makes the
    // comparison true.
    bool first = m_account->displayOrder().value_or(0) == 0;
    if (first)
        setIcon(checked ? "cellimage_account_on_checked.png" : "cellimage_account_on.png");
    else
        setIcon(checked ? "cellimage_account_checked.png" : "cellimage_account.png");
}

void AccountCell::setIsChecked(bool checked, bool)
{
    auto icon = imageView();
    // setTransform replaces the current transform, so a replay starts from 0.9 again and not from
    // 0.9 * 0.9 = 0.81. The start values have to be set before the animation, whose block holds
    // only the end values.
    icon->setTransform(cg::AffineTransform::makeScale(0.9, 0.9));
    icon->setAlpha(0);
    setIsChecked(checked);
    icon->setAlpha(0.5);
    ui::View::animateWithDuration(0.2, 0, ui::AnimationOption::CurveEaseInOut, [icon] {
        icon->setTransform(cg::AffineTransform::identity());
        icon->setAlpha(1.0);
    });
}
