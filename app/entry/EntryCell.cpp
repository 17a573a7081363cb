#include "EntryCell.h"

#include "EntryArtwork.h"

#include <foundation/Bundle.h>
#include <graphics/Color.h>
#include <uikit/ImageView.h>

std::shared_ptr<EntryCell> EntryCell::initWithStyle(ui::TableViewCellStyle style, std::string reuseIdentifier)
{
    return std::make_shared<EntryCell>(style, std::move(reuseIdentifier));
}

EntryCell::EntryCell(ui::TableViewCellStyle style, std::string reuseIdentifier)
    : ui::TableViewCell(style, std::move(reuseIdentifier))
{
    setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    auto size = frame().size;
    m_background = ui::View::create({ 0, 0, size.width, size.height - 4 });
    m_background->setBackgroundColor(cg::Color::colorWithWhite(0.97));
    m_labelBackground = ui::View::create({ 0, 0, 50, size.height - 4 });
    m_labelBackground->setBackgroundColor(cg::Color::colorWithWhite(0.92));
    m_horizontalSeparator = ui::View::create({ 0, size.height - 4, size.width, 1 });
    m_horizontalSeparator->setBackgroundColor(cg::Color::colorWithWhite(0.89));
    m_background->addSubview(m_labelBackground);
    m_background->addSubview(m_horizontalSeparator);
    setBackgroundView(m_background);
}

std::pair<std::string, std::string> EntryCell::typeInfo(int type)
{
    static const std::pair<const char*, const char*> types[] = { { "cellimage_category", "Kategori" },
        { "cellimage_description", "Beskrivning" }, { "cellimage_amount", "Belopp" }, { "cellimage_tag", "Etikett" },
        { "cellimage_date", "Datum" }, { "cellimage_repeat", "Upprepa" }, { "cellimage_enddate", "Slutdatum" },
        { "cellimage_star", "Förvald" }, { "cellimage_account", "Konto" } };
    if (type < 0 || type > 8)
        return {};
    return { types[type].first, ns::localized(types[type].second) };
}

void EntryCell::setCellType(int type)
{
    m_cellType = type;
    auto [name, title] = typeInfo(type);
    auto* icon = dynamic_cast<ui::ImageView*>(contentView()->viewWithTag(kIconTag));
    if (!icon) {
        auto made = ui::ImageView::create({ 14, 10, 22, 22 });
        made->setTag(kIconTag);
        made->setAccessibilityHint(title);
        contentView()->addSubview(made);
        icon = made.get();
    }
    if (isSelected()) {
        if (!name.empty())
            name += "_on";
        m_labelBackground->setBackgroundColor(cg::Color::fromRGB255(165, 218, 109));
        m_background->setBackgroundColor(cg::Color::colorWithWhite(1.0));
        m_horizontalSeparator->setBackgroundColor(cg::Color::colorWithWhite(0.79));
    } else {
        if (m_hasValue && !name.empty())
            name += "_on";
        m_labelBackground->setBackgroundColor(cg::Color::colorWithWhite(0.92));
        m_background->setBackgroundColor(cg::Color::colorWithWhite(0.97));
        m_horizontalSeparator->setBackgroundColor(cg::Color::colorWithWhite(0.89));
    }
    if (!name.empty()) {
        m_iconName = name + ".png";
        icon->setImage(EntryArtwork::imageNamed(m_iconName));
    }
}

void EntryCell::setSelected(bool selected, bool animated)
{
    ui::TableViewCell::setSelected(selected, animated);
    setCellType(m_cellType);
}

void EntryCell::layoutSubviews()
{
    ui::TableViewCell::layoutSubviews();
    auto size = frame().size;
    m_background->setFrame({ 0, 0, size.width, size.height - 1 });
    m_labelBackground->setFrame({ 0, 0, 50, size.height - 1 });
    m_horizontalSeparator->setFrame({ 0, size.height - 1, size.width, 1 });
}
