/*
 * Holds what one navigation level shows and tells the bar of changes to it. Each setter returns
 * early when the value is the same (the title view and buttons are compared by pointer), then
 * stores the new value before calling changed(), so the handler already reads the new state.
 */
#include <uikit/NavigationItem.h>

#include <uikit/BarButtonItem.h>
#include <uikit/View.h>

namespace ui {

std::shared_ptr<NavigationItem> NavigationItem::create(std::string title)
{
    auto item = std::make_shared<NavigationItem>();
    item->m_title = std::move(title);
    return item;
}

void NavigationItem::changed(bool animated)
{
    if (m_changeHandler) {
        // Runs a copy, because the handler may replace or clear m_changeHandler, which would
        // destroy the function while it is still running.
        auto handler = m_changeHandler;
        handler(animated);
    }
}

void NavigationItem::setTitle(std::string title)
{
    if (title == m_title)
        return;
    m_title = std::move(title);
    changed(false);
}

void NavigationItem::setTitleView(std::shared_ptr<View> view)
{
    if (view == m_titleView)
        return;
    m_titleView = std::move(view);
    changed(false);
}

void NavigationItem::setLeftBarButtonItem(std::shared_ptr<BarButtonItem> item, bool animated)
{
    if (item == m_left)
        return;
    m_left = std::move(item);
    changed(animated);
}

void NavigationItem::setRightBarButtonItem(std::shared_ptr<BarButtonItem> item, bool animated)
{
    if (item == m_right)
        return;
    m_right = std::move(item);
    changed(animated);
}

void NavigationItem::setBackBarButtonItem(std::shared_ptr<BarButtonItem> item)
{
    if (item == m_back)
        return;
    m_back = std::move(item);
    changed(false);
}

void NavigationItem::setHidesBackButton(bool hides, bool animated)
{
    if (hides == m_hidesBackButton)
        return;
    m_hidesBackButton = hides;
    changed(animated);
}

} // namespace ui
