/*
 * Builds a row's background views once, then recolours and resizes them as the cell changes. The
 * constructor installs the background in the cell, show paints the current selection and icon, and
 * layout fits the views to the size given. The icon lives in the content view instead, found by
 * its tag.
 */
#include "EntryRowChrome.h"

#include "EntryArtwork.h"

#include <graphics/Color.h>
#include <uikit/ImageView.h>
#include <uikit/TableViewCell.h>

EntryRowChrome::EntryRowChrome(ui::TableViewCell& cell)
{
    auto size = cell.frame().size;
    // Provisional frames, replaced by layout: at height 44 the line starts at y = 40 and moves to
    // 43.
    m_background = ui::View::create({ 0, 0, size.width, size.height - 4 });
    m_background->setBackgroundColor(cg::Color::colorWithWhite(0.97));
    m_iconColumn = ui::View::create({ 0, 0, 50, size.height - 4 });
    m_iconColumn->setBackgroundColor(cg::Color::colorWithWhite(0.92));
    m_bottomLine = ui::View::create({ 0, size.height - 4, size.width, 1 });
    m_bottomLine->setBackgroundColor(cg::Color::colorWithWhite(0.89));
    m_background->addSubview(m_iconColumn);
    m_background->addSubview(m_bottomLine);
    cell.setBackgroundView(m_background);
}

std::string EntryRowChrome::show(ui::TableViewCell& cell, const std::string& iconBase, const std::string& title, bool hasValue)
{
    auto* icon = dynamic_cast<ui::ImageView*>(cell.contentView()->viewWithTag(kIconTag));
    if (!icon) {
        // Centred across the 50-point column: 14 + 22 + 14.
        auto made = ui::ImageView::create({ 14, 10, 22, 22 });
        made->setTag(kIconTag);
        made->setAccessibilityHint(title);
        cell.contentView()->addSubview(made);
        icon = made.get();
    }
    const bool selected = cell.isSelected();
    m_iconColumn->setBackgroundColor(selected ? cg::Color::fromRGB255(165, 218, 109) : cg::Color::colorWithWhite(0.92));
    m_background->setBackgroundColor(cg::Color::colorWithWhite(selected ? 1.0 : 0.97));
    m_bottomLine->setBackgroundColor(cg::Color::colorWithWhite(selected ? 0.79 : 0.89));
    // The colours above are already updated, so a row without a type still shows its selection.
    if (iconBase.empty())
        return {};
    // An unselected row with a value gives "cellimage_tag_on.png" on a grey column; without one,
    // "cellimage_tag.png".
    auto name = iconBase + (selected || hasValue ? "_on" : "") + ".png";
    icon->setImage(EntryArtwork::imageNamed(name));
    return name;
}

void EntryRowChrome::layout(cg::Size size)
{
    m_background->setFrame({ 0, 0, size.width, size.height - 1 });
    m_iconColumn->setFrame({ 0, 0, 50, size.height - 1 });
    m_bottomLine->setFrame({ 0, size.height - 1, size.width, 1 });
}
