/*
 * Builds tab items and reports changes to the handler set by the bar showing them. Setters return
 * early when the value is the same, so the handler runs only for real changes.
 */
#include <uikit/TabBarItem.h>

namespace ui {

std::shared_ptr<TabBarItem> TabBarItem::create(std::string title, std::shared_ptr<const cg::Image> image, int tag)
{
    auto item = std::make_shared<TabBarItem>();
    item->m_title = std::move(title);
    item->m_image = std::move(image);
    item->m_tag = tag;
    return item;
}

void TabBarItem::changed()
{
    if (m_changeHandler) {
        // Called through a copy, so that the handler may replace or clear m_changeHandler while it
        // runs.
        auto handler = m_changeHandler;
        handler();
    }
}

void TabBarItem::setTitle(std::string title)
{
    if (title == m_title)
        return;
    m_title = std::move(title);
    changed();
}

void TabBarItem::setImage(std::shared_ptr<const cg::Image> image)
{
    if (image == m_image)
        return;
    m_image = std::move(image);
    changed();
}

void TabBarItem::setBadgeValue(std::optional<std::string> value)
{
    if (value == m_badgeValue)
        return;
    m_badgeValue = std::move(value);
    changed();
}

void TabBarItem::setEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    changed();
}

} // namespace ui
