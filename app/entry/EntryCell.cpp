/*
 * Maps a field type to the row's icon and repaints the row when its type or selection changes.
 * Both setCellType and setSelected go through EntryRowChrome::show, which picks the icon variant
 * from the selection and m_hasValue. Layout only passes the new size on to the chrome.
 */
#include "EntryCell.h"

#include <foundation/Bundle.h>

std::shared_ptr<EntryCell> EntryCell::initWithStyle(ui::TableViewCellStyle style, std::string reuseIdentifier)
{
    return std::make_shared<EntryCell>(style, std::move(reuseIdentifier));
}

EntryCell::EntryCell(ui::TableViewCellStyle style, std::string reuseIdentifier)
    : ui::TableViewCell(style, std::move(reuseIdentifier))
    , m_chrome(*this)
{
    setSelectionStyle(ui::TableViewCellSelectionStyle::None);
}

std::pair<std::string, std::string> EntryCell::typeInfo(int type)
{
    static const std::pair<const char*, const char*> types[]
        = { { "cellimage_category", "Kategori" }, { "cellimage_description", "Beskrivning" }, { "cellimage_amount", "Belopp" },
              { "cellimage_tag", "Etikett" }, { "cellimage_date", "Datum" }, { "cellimage_repeat", "Upprepa" },
              { "cellimage_enddate", "Slutdatum" }, { "cellimage_star", "Förvald" }, { "cellimage_account", "Konto" } };
    if (type < 0 || type > 8)
        return {};
    return { types[type].first, ns::localized(types[type].second) };
}

void EntryCell::setCellType(int type)
{
    m_cellType = type;
    auto [name, title] = typeInfo(type);
    // An unknown type returns an empty name and leaves the icon's image alone, so m_iconName keeps
    // naming the image still shown.
    if (auto icon = m_chrome.show(*this, name, title, m_hasValue); !icon.empty())
        m_iconName = icon;
}

void EntryCell::setSelected(bool selected, bool animated)
{
    // The base call goes first because show reads isSelected().
    ui::TableViewCell::setSelected(selected, animated);
    setCellType(m_cellType);
}

void EntryCell::layoutSubviews()
{
    ui::TableViewCell::layoutSubviews();
    m_chrome.layout(frame().size);
}
