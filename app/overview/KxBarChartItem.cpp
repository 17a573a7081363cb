#include "KxBarChartItem.h"

#include "OverviewArtwork.h"

#include <data/ExpenseCategory.h>
#include <graphics/Font.h>
#include <graphics/Image.h>
#include <icons/IconHelper.h>
#include <uikit/Button.h>
#include <uikit/ImageView.h>
#include <uikit/Label.h>

#include <cstdio>

namespace {

const cg::Rect kCollapsedBar { KxBarChartItem::kBarX, 21, 0, 18 };
const cg::Rect kPercentFrame { KxBarChartItem::kBarX, 24, 30, 12 };
// Below this length the percentage stands after the bar's end, else inside it.
constexpr double kPercentInsideFrom = 33;
// The greys of the texts on the track: dark enough to read 4.5:1 on its darkest part, the bottom
// edge (240, 241, 238); the share a shade lighter than the amount.
constexpr double kAmountWhite = 96;
constexpr double kPercentOnTrackWhite = 100;

std::shared_ptr<ui::Label> makeLabel(const cg::Rect& frame, std::string text, double white)
{
    auto label = ui::Label::create(frame);
    label->setText(std::move(text));
    label->setFont(cg::Font::boldSystemFontOfSize(11));
    label->setTextColor(cg::Color::colorWithWhite(white));
    label->setBackgroundColor(cg::Color::clearColor());
    return label;
}

std::string percentText(double fraction)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.0f%%", fraction * 100);
    return text;
}

} // namespace

std::shared_ptr<KxBarChartItem> KxBarChartItem::initWithCategory(std::shared_ptr<ExpenseCategory> category, CategoryType type,
    double amount, std::string amountLabel, double total, double highest, std::optional<cg::Color> iconColor,
    KxBarChartItemDelegate* delegate)
{
    auto item = std::make_shared<KxBarChartItem>();
    item->m_category = std::move(category);
    item->m_transactionType = type;
    item->m_amount = amount;
    item->m_amountLabel = std::move(amountLabel);
    item->m_percentage = total != 0 ? amount / total : 0;
    item->m_highest = highest;
    item->m_iconColor = iconColor.value_or(cg::Color::colorWithWhite(192 / 255.0));
    item->m_delegate = delegate;
    item->setup();
    return item;
}

KxBarChartItem::KxBarChartItem()
    : View({ 7, 0, kRowWidth, kRowHeight })
{ }

double KxBarChartItem::barLength() const { return m_highest > 0 ? kFullBarLength * m_amount / m_highest : 0; }

void KxBarChartItem::setup()
{
    auto background = ui::ImageView::create({ 0, 0, kRowWidth, kRowHeight });
    background->setImage(OverviewArtwork::imageNamed("account_bar.png"));
    addSubview(background);

    std::optional<std::string> iconKey;
    if (m_category)
        iconKey = m_category->icon();
    auto iconImage = IconHelper::sharedInstance().getIconForKey(iconKey, 23, m_iconColor);
    auto icon = ui::ImageView::initWithImage(iconImage);
    icon->setCenter({ 23, 24 });
    icon->setAlpha(0.4);
    icon->setAutoresizesSubviews(false);
    addSubview(icon);

    std::string title = m_category ? m_category->title().value_or("") : "";
    addSubview(makeLabel({ 53, 5, 150, 12 }, title, 56 / 255.0));
    auto amount = makeLabel({ 210, 5, 86, 12 }, m_amountLabel, kAmountWhite / 255.0);
    amount->setTextAlignment(cg::TextAlignment::Right);
    addSubview(amount);

    auto barImage = OverviewArtwork::imageNamed(m_transactionType == CategoryType::Expense ? "barchartredbar.png" : "barchartgreenbar.png");
    m_imgBar = ui::ImageView::create({ kBarX, 21, 5, 18 });
    if (barImage)
        m_imgBar->setImage(barImage->resizableImageWithCapInsets({ 0, 4, 0, 4 }));
    addSubview(m_imgBar);

    // The row's own share from the start: the row slides in with it, on the empty track, before
    // its bar grows.
    m_lblPercent = makeLabel(kPercentFrame, percentText(m_percentage), 1);
    m_lblPercent->setTextAlignment(cg::TextAlignment::Center);
    setPercentLook(false);
    addSubview(m_lblPercent);

    m_barHighlight = ui::View::create(m_imgBar->frame());
    m_barHighlight->setBackgroundColor(cg::Color::clearColor());
    addSubview(m_barHighlight);

    // The zones hold the row weakly: a finger on a zone keeps its button alive after the chart
    // has replaced the row.
    std::weak_ptr<KxBarChartItem> weakThis = std::static_pointer_cast<KxBarChartItem>(sharedFromThis());
    auto zone = [&](const cg::Rect& frame, void (KxBarChartItem::*pressed)()) {
        auto button = ui::Button::buttonWithType(ui::ButtonType::Custom);
        button->setFrame(frame);
        button->setBackgroundColor(cg::Color::clearColor());
        button->addTarget(
            [weakThis, pressed] {
                if (auto self = weakThis.lock())
                    (self.get()->*pressed)();
            },
            ui::ControlEvent::TouchUpInside);
        addSubview(button);
    };
    zone({ 0, 0, 46, kRowHeight }, &KxBarChartItem::btnTransactionsPressed);
    zone({ 46, 0, 260, kRowHeight }, &KxBarChartItem::btnDrillDownPressed);
}

void KxBarChartItem::setAnimationState(int state)
{
    if (state == 0) {
        m_imgBar->setFrame(kCollapsedBar);
        setPercentLook(false);
        return;
    }
    if (state != 1)
        return;
    const double length = barLength();
    const bool inside = length >= kPercentInsideFrom;
    m_lblPercent->setText(percentText(m_percentage));
    // Placed from its starting frame, not moved by an offset, so that a second call cannot
    // push it further.
    auto frame = kPercentFrame;
    frame.origin.x += inside ? length - 32 : length + 2;
    // While the bar grows the percentage runs ahead of its end, over the empty track: it turns
    // white when the growth is over (a nested block ends with the one it is in).
    std::weak_ptr<KxBarChartItem> weakThis = std::static_pointer_cast<KxBarChartItem>(sharedFromThis());
    setPercentLook(false);
    ui::View::animateWithDuration(
        0,
        [&] {
            m_lblPercent->setFrame(frame);
            m_imgBar->setFrame({ kBarX, 21, length, 18 });
        },
        [weakThis](bool) {
            if (auto self = weakThis.lock())
                self->setPercentLook(self->m_imgBar->frame().width() >= kPercentInsideFrom);
        });
}

void KxBarChartItem::setPercentLook(bool insideBar)
{
    if (insideBar) {
        m_lblPercent->setTextColor(cg::Color::colorWithWhite(252 / 255.0));
        m_lblPercent->setShadowColor(cg::Color::colorWithWhite(0, 0.5));
        m_lblPercent->setShadowOffset({ 0, -0.5 });
    } else {
        m_lblPercent->setTextColor(cg::Color::colorWithWhite(kPercentOnTrackWhite / 255.0));
        m_lblPercent->setShadowColor(std::nullopt);
    }
}

void KxBarChartItem::btnTransactionsPressed() { sendCommand(1); }

void KxBarChartItem::btnDrillDownPressed()
{
    // The delegate may drop this row (a level change); keep it until the flash is set up.
    auto protector = sharedFromThis();
    sendCommand(0);
    m_barHighlight->setFrame(m_imgBar->frame());
    m_barHighlight->setBackgroundColor(cg::Color::whiteColor());
    m_barHighlight->setAlpha(0.7);
    auto highlight = m_barHighlight;
    ui::View::animateWithDuration(
        0.5, [highlight] { highlight->setAlpha(0.2); },
        [highlight](bool) {
            highlight->setBackgroundColor(cg::Color::clearColor());
            highlight->setAlpha(1);
        });
}

void KxBarChartItem::setKeyboardMarked(bool marked)
{
    if (!m_keyboardMark) {
        // The application's green, light enough to read the row through it.
        m_keyboardMark = ui::View::create(bounds());
        m_keyboardMark->setBackgroundColor(cg::Color::fromRGB255(77, 144, 3, 0.25));
        m_keyboardMark->setUserInteractionEnabled(false);
        addSubview(m_keyboardMark);
    }
    m_keyboardMark->setHidden(!marked);
}

void KxBarChartItem::sendCommand(int command)
{
    if (m_delegate)
        m_delegate->barChartItemDidPressItemCommand(*this, command);
}
