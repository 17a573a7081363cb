/*
 * Turns a list of titles into tag buttons placed left to right in rows, and spills rows that no
 * longer fit onto further pages of a scroll view. setTags stores the titles, raises m_shouldRedraw
 * and lays out at once; later layout passes stop early until the flag is raised again.
 */
#include "TagCollection.h"

#include "TagButton.h"

#include <graphics/Color.h>
#include <uikit/ScrollView.h>

std::shared_ptr<TagCollection> TagCollection::initWithFrame(const cg::Rect& frame) { return std::make_shared<TagCollection>(frame); }

TagCollection::TagCollection(const cg::Rect& frame)
    : ui::View(frame)
    , m_minHeight(frame.size.height)
{
    setClipsToBounds(true);
    setBackgroundColor(cg::Color::clearColor());
    m_buttonContainer = ui::ScrollView::create(bounds());
    m_buttonContainer->setBackgroundColor(cg::Color::clearColor());
    m_buttonContainer->setShowsHorizontalScrollIndicator(false);
    m_buttonContainer->setShowsVerticalScrollIndicator(false);
}

void TagCollection::setTags(const std::vector<std::string>& tags)
{
    m_tags = tags;
    m_shouldRedraw = true;
    layoutSubviews();
}

void TagCollection::layoutSubviews()
{
    ui::View::layoutSubviews();
    if (!m_shouldRedraw)
        return;
    // Old buttons must leave the scroll view before the list is cleared, or they would stay there
    // among the new ones.
    for (const auto& button : m_buttons)
        button->removeFromSuperview();
    m_buttons.clear();
    double width = frame().size.width;
    double height = frame().size.height;
    double x = 0;
    double y = 0;
    int page = 0;
    for (const auto& title : m_tags) {
        auto button = TagButton::create();
        button->setTitle(title);
        button->setIsEnabled(true);
        auto size = button->frame().size;
        // A button needs its width plus a 10-point gap: at width 300, five 50-point buttons fill a
        // row exactly (240 + 60 = 300) and the sixth wraps.
        if (x + size.width + 10 > width) {
            x = 0;
            y += size.height + 10;
        }
        // At height 185 a row starting at 145 or more opens a new page: with 22-point buttons,
        // rows start at 0, 32, 64, 96 and 128, and the next, at 160, moves on.
        if (y >= height - 40) {
            y = 0;
            ++page;
        }
        button->setFrame({ page * 300.0 + x, y, size.width, size.height });
        x += size.width + 10;
        m_buttonContainer->addSubview(button);
        m_buttons.push_back(button);
    }
    auto container = m_buttonContainer->frame();
    m_buttonContainer->setFrame({ container.origin.x, container.origin.y, container.size.width, height });
    if (page > 0) {
        m_buttonContainer->setContentSize({ container.size.width * (page + 1), height });
        m_buttonContainer->setPagingEnabled(true);
    }
    // A frame shorter than the one given at construction grows back to that height, and the
    // container moves down by half the difference: from 100 to 185 gives 42.5.
    if (height < m_minHeight) {
        auto current = m_buttonContainer->frame();
        m_buttonContainer->setFrame(
            { current.origin.x, current.origin.y + (m_minHeight - current.size.height) / 2, current.size.width, current.size.height });
        height = m_minHeight;
    }
    if (m_buttonContainer->superview() != this)
        addSubview(m_buttonContainer);
    auto origin = frame().origin;
    ui::View::animateWithDuration(0.2, [&] { setFrame({ origin.x, origin.y, width, height }); });
    m_shouldRedraw = false;
}
