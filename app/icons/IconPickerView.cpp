/*
 * Shows icons as a grid of buttons spread over side-by-side pages and keeps at most one of them
 * highlighted. The create functions construct the picker and then call build, which makes the
 * scroll view and page control before the buttons that depend on them. A button's tag is its
 * icon's position plus kFirstTag, and selection, lookup and taps convert through that number. Taps
 * reach didPressIcon, which moves the highlight and tells the delegate, while scrolling updates
 * the page control.
 */
#include "IconPickerView.h"

#include <algorithm>
#include <cmath>

#include <foundation/StringUtils.h>
#include <graphics/Image.h>
#include <uikit/Button.h>
#include <uikit/Device.h>
#include <uikit/GradientLayer.h>
#include <uikit/PageControl.h>
#include <uikit/ScrollView.h>

#include "IconHelper.h"

std::shared_ptr<IconPickerView> IconPickerView::initWithDelegate(std::weak_ptr<IconPickerViewDelegate> delegate)
{
    auto picker = create({ 0, 0, 320, 216 });
    picker->setDelegate(std::move(delegate));
    return picker;
}

std::shared_ptr<IconPickerView> IconPickerView::create(const cg::Rect& frame)
{
    return create(frame, IconHelper::sharedInstance().icons());
}

std::shared_ptr<IconPickerView> IconPickerView::create(const cg::Rect& frame, std::vector<std::string> icons)
{
    auto picker = std::make_shared<IconPickerView>(frame, std::move(icons));
    // Building waits until a shared_ptr owns the picker, since createIconButtons calls
    // sharedFromThis, which cannot work inside the constructor.
    picker->build();
    return picker;
}

IconPickerView::IconPickerView(const cg::Rect& frame, std::vector<std::string> icons)
    : View(frame)
    , m_icons(std::move(icons))
{ }

IconPickerView::~IconPickerView()
{
    // contentView() hands out shared ownership, so the scroll view may outlive the picker and must
    // not keep the raw pointer.
    if (m_contentView)
        m_contentView->setDelegate(nullptr);
}

void IconPickerView::build()
{
    auto area = bounds();
    auto gradient = ui::GradientLayer::create();
    gradient->setFrame(area);
    gradient->setColors({ cg::Color::colorWithWhite(0.95, 1), cg::Color::colorWithWhite(0.85, 1) });
    layer().insertSublayerAtIndex(gradient, 0);

    m_contentView = ui::ScrollView::create(area);
    m_contentView->setPagingEnabled(true);
    m_contentView->setShowsHorizontalScrollIndicator(false);
    m_contentView->setBounces(false);
    // The scroll view is ours and cleared in the destructor, so the raw delegate never dangles.
    m_contentView->setDelegate(this);
    addSubview(m_contentView);

    m_pageControl = ui::PageControl::create({ 0, area.height() - kPageControlHeight, area.width(), kPageControlHeight });
    addSubview(m_pageControl);

    createIconButtons();
}

int IconPickerView::columns() const { return static_cast<int>(std::floor((bounds().width() - 2 * kSpacing) / kPitch)); }

// Reserves 40 points, which leaves room for the page control: at height 216, 176 / 48 = 3.67 gives
// 3 rows.
int IconPickerView::rows() const { return static_cast<int>(std::floor((bounds().height() - 4 * kSpacing) / kPitch)); }

int IconPickerView::pages() const
{
    int perPage = columns() * rows();
    if (perPage <= 0)
        return 0;
    // Rounds up so that a partly filled last page counts: 40 icons at 18 a page give 3. The cast
    // avoids integer division, which would give 2.
    return static_cast<int>(std::ceil(static_cast<double>(m_icons.size()) / perPage));
}

void IconPickerView::createIconButtons()
{
    auto area = bounds();
    int columnCount = columns();
    int rowCount = rows();
    int pageCount = pages();
    int horizontalSlack = static_cast<int>(area.width() - columnCount * kPitch);
    int verticalSlack = static_cast<int>(area.height() - rowCount * kPitch);

    if (pageCount < 2)
        m_pageControl->setHidden(true);
    else
        m_pageControl->setNumberOfPages(pageCount);

    for (int page = 0; page < pageCount; ++page) {
        for (int row = 0; row < rowCount; ++row) {
            for (int column = 0; column < columnCount; ++column) {
                // Icons run along a row, then down, then on to the next page: with 6 x 3 cells,
                // column 2 of row 1 on page 1 is 2 + 6 + 18 = 26.
                std::size_t index = static_cast<std::size_t>(column + row * columnCount + page * columnCount * rowCount);
                if (index >= m_icons.size())
                    continue;
                auto button = ui::Button::buttonWithType(ui::ButtonType::Custom);
                button->setImage(IconHelper::sharedInstance().getIconForKey(m_icons[index], kIconHeight), ui::ControlStateBit::Normal);
                button->setShowsTouchWhenHighlighted(true);
                button->setAlpha(kNormalAlpha);
                button->setTag(static_cast<int>(index) + kFirstTag);
                // A strong capture would form a cycle, as the picker owns the scroll view that
                // holds the button.
                std::weak_ptr<IconPickerView> weakSelf = std::static_pointer_cast<IconPickerView>(sharedFromThis());
                button->addTarget(
                    [weakSelf](ui::Control& sender) {
                        if (auto self = weakSelf.lock())
                            self->didPressIcon(static_cast<ui::Button&>(sender));
                    },
                    ui::ControlEvent::TouchUpInside);
                // At 320 x 216 the slack is 32 and 72, so the first cell sits at (21, 31) and the
                // sixth column ends at 299, leaving 21 on both sides. Vertically the grid sits 10
                // points above centre, away from the page control.
                button->setFrame({ page * area.width() + column * kPitch + horizontalSlack / 2 + 5, row * kPitch + verticalSlack / 2 - 5,
                    kCellSize, kCellSize });
                m_contentView->addSubview(button);
            }
        }
    }
    m_contentView->setContentSize({ area.width() * pageCount, area.height() });
}

std::shared_ptr<ui::Button> IconPickerView::buttonForIcon(std::size_t index) const
{
    return std::dynamic_pointer_cast<ui::Button>(m_contentView->viewWithTagShared(static_cast<int>(index) + kFirstTag));
}

void IconPickerView::setSelectedIcon(const std::optional<std::string>& name)
{
    std::string icon = name && !name->empty() ? *name : "tag";
    std::string fileName = icon + ".pdf";
    if (m_currentButtonID != kNoSelection)
        return;
    auto found = std::find(m_icons.begin(), m_icons.end(), fileName);
    if (found != m_icons.end()) {
        auto index = static_cast<std::size_t>(found - m_icons.begin());
        if (auto button = buttonForIcon(index))
            button->setAlpha(kHighlightedAlpha);
        m_currentButtonID = static_cast<int>(index) + kFirstTag;
    }
    // Position 20 has tag 30; at 18 a page that is (30 - 10) / 18 = page 1, shown from x = 320.
    // The minimum of 1 prevents a division by zero.
    int perPage = std::max(1, columns() * rows());
    // With nothing highlighted the position is -1, whose page is the first.
    int page = m_currentButtonID == kNoSelection ? 0 : (m_currentButtonID - kFirstTag) / perPage;
    auto area = bounds();
    m_contentView->scrollRectToVisible({ page * area.width(), 0, area.width(), area.height() }, false);
}

void IconPickerView::didPressIcon(ui::Button& button)
{
    // Holds the picker alive if the delegate releases it during the callback.
    auto protector = sharedFromThis();
    int tag = button.tag();
    ui::View::animateWithDuration(kHighlightSeconds, [&] {
        if (m_currentButtonID != kNoSelection) {
            if (auto* current = m_contentView->viewWithTag(m_currentButtonID))
                current->setAlpha(kNormalAlpha);
        }
        if (tag == m_currentButtonID) {
            m_currentButtonID = kNoSelection;
            button.setAlpha(kNormalAlpha);
        } else {
            m_currentButtonID = tag;
            button.setAlpha(kHighlightedAlpha);
        }
    });
    ui::Device::currentDevice().playInputClick();

    // A tag below kFirstTag wraps to a huge unsigned value, so the one check below rejects both
    // ends.
    auto index = static_cast<std::size_t>(tag - kFirstTag);
    if (index >= m_icons.size())
        return;
    std::string name = ns::replace(m_icons[index], ".pdf", "");
    if (auto delegate = m_delegate.lock())
        delegate->iconPickerviewDidSelectIcon(*this, name);
}

void IconPickerView::scrollViewDidScroll(ui::ScrollView& scrollView)
{
    double width = scrollView.bounds().width();
    if (width <= 0)
        return;
    // Going forward, rounding down changes the indicator only once a page is fully reached: at
    // width 320, offset 319 is page 0 and 320 is page 1. Negative offsets count as page 0.
    double page = std::floor(scrollView.contentOffset().x / width);
    m_pageControl->setCurrentPage(static_cast<int>(std::max(0.0, page)));
}
