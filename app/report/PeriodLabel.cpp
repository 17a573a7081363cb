/*
 * Lays the strip out as plain subviews and keeps track of the one highlighted column. Storing the
 * periods drops every subview and builds one button per period, so the column sizes must already
 * be set. Each button carries its list index as its tag; a tap turns that tag back into a period,
 * moves the highlight and passes both period and button to the delegate. The delegate decides when
 * the highlight ends by calling clearSelection, which a second tap on the same column asks for.
 */
#include "PeriodLabel.h"

#include <data/CommonTools.h>
#include <data/Period.h>
#include <foundation/Calendar.h>
#include <foundation/DateFormatter.h>
#include <graphics/Font.h>
#include <uikit/Button.h>
#include <uikit/Label.h>

#include <cstdio>
#include <optional>

namespace {

// The lines fall at 40, 80 and so on down to 280 points.
constexpr int kGridLines = 7;
constexpr double kGridSpacing = 40;

std::shared_ptr<ui::Label> makeLabel(const cg::Rect& frame, const cg::Color& color, double fontSize, std::string text)
{
    auto label = ui::Label::create(frame);
    label->setTextColor(color);
    // A clear background lets the column's highlight colour show behind the text.
    label->setBackgroundColor(cg::Color::clearColor());
    label->setTextAlignment(cg::TextAlignment::Left);
    label->setFont(cg::Font::fontWithName("Futura-Medium", fontSize));
    label->setText(std::move(text));
    return label;
}

} // namespace

std::shared_ptr<PeriodLabel> PeriodLabel::initWithFrame(const cg::Rect& frame) { return std::make_shared<PeriodLabel>(frame); }

PeriodLabel::PeriodLabel(const cg::Rect& frame)
    : View(frame)
{
    setBackgroundColor(cg::Color::clearColor());
}

void PeriodLabel::setChartData(std::vector<std::shared_ptr<Period>> periods)
{
    m_chartData = std::move(periods);
    refreshGrid();
}

void PeriodLabel::refreshGrid()
{
    // Loops over a copy, because taking a view out of its superview changes the list being walked.
    for (const auto& subview : std::vector(subviews()))
        subview->removeFromSuperview();

    // With accounting months that start on the 1st the month alone names a column; otherwise
    // the start day is part of the name ("25 jan.").
    ns::DateFormatter formatter(CommonTools::firstDayOfMonth() == 1 ? "MMM" : "d MMM");
    const auto calendar = ns::Calendar::gregorian();
    // Empty at first, so the first column with an end date gets its year whatever that year is.
    std::optional<int> previousYear;
    const double width = m_barWidth;
    const double height = m_barHeight;

    for (std::size_t i = 0; i < m_chartData.size(); ++i) {
        const auto& period = m_chartData[i];
        const double left = static_cast<double>(i) * width;
        auto button = ui::Button::buttonWithType(ui::ButtonType::Custom);
        button->setTag(static_cast<int>(i));
        // With a width of 70, column 2 has its separator at 140 and its button from 141 to 211.
        // The separator of column 3, at 210, is added later and so lies over that button's last
        // point.
        button->setFrame({ left + 1, 0, width, height });
        button->setUserInteractionEnabled(true);
        // Weak on both sides: the button holds this action, so a strong pointer to the button
        // would be a cycle that keeps it alive. The strip must already be owned by a shared_ptr
        // here, which rules out building columns in the constructor.
        std::weak_ptr<PeriodLabel> weakSelf = std::static_pointer_cast<PeriodLabel>(sharedFromThis());
        std::weak_ptr<ui::Button> weakButton = button;
        button->addTarget(
            [weakSelf, weakButton] {
                auto self = weakSelf.lock();
                auto pressed = weakButton.lock();
                if (self && pressed)
                    self->pressedPeriod(pressed);
            },
            ui::ControlEvent::TouchUpInside);

        // The separator sits in the 1-point gap left of each column but the first.
        if (i > 0) {
            auto separator = ui::View::create({ left, 0, 1, height });
            separator->setBackgroundColor(separatorColor());
            addSubview(separator);
        }

        // A missing period or start date leaves the text empty but still makes the column, so tags
        // keep matching list indices.
        std::string monthText;
        if (period && period->fromDate())
            monthText = formatter.stringFromDate(*period->fromDate());
        button->addSubview(makeLabel({ 5, 20, width - 10, 16 }, cg::Color::grayColor(), 11, std::move(monthText)));

        // A period belongs to the year in which it ends, so a December period that runs into
        // January carries the new year.
        if (period && period->toDate()) {
            const int year = calendar.component(ns::CalendarUnit::Year, *period->toDate());
            if (year != previousYear) {
                char text[16];
                std::snprintf(text, sizeof text, "%d", year);
                button->addSubview(makeLabel({ 5, 3, width - 10, 15 }, cg::Color::blackColor(), 15, text));
                previousYear = year;
            }
        }
        addSubview(button);
    }

    // Added after the columns so that they lie over them.
    for (int k = 0; k < kGridLines; ++k) {
        auto line = ui::View::create({ 0, kGridSpacing * k + kGridSpacing, frame().width(), 1 });
        // The strong lines are k = 0, 3 and 6, at 40, 160 and 280 points. The report's scale
        // labels start one point below each, so a change to the spacing must be made there as
        // well.
        line->setBackgroundColor(k % 3 == 0 ? strongGridColor() : lightGridColor());
        addSubview(line);
    }
}

void PeriodLabel::clearSelection()
{
    if (!m_btnCurrentSelected)
        return;
    // The animation gets its own pointer because the member is reset right after. It fades to the
    // same colour at alpha 0, so only the opacity changes.
    auto fading = m_btnCurrentSelected;
    ui::View::animateWithDuration(kHighlightSeconds, [fading] { fading->setBackgroundColor(highlightColor().colorWithAlphaComponent(0)); });
    m_btnCurrentSelected.reset();
}

void PeriodLabel::pressedPeriod(const std::shared_ptr<ui::Button>& button)
{
    if (!button)
        return;
    // The delegate may let the strip go while it answers.
    auto protector = sharedFromThis();
    // The highlight stays as it is here; a delegate that closes its panel calls clearSelection
    // itself.
    if (button == m_btnCurrentSelected) {
        if (auto delegate = m_delegate.lock())
            delegate->periodLabelHideSelection();
        return;
    }
    // Must come before the new button is stored, since it resets the member after fading the old
    // column.
    clearSelection();
    m_btnCurrentSelected = button;
    const int index = button->tag();
    // Stays null for a tag outside the list or an empty entry; the delegate is told all the same
    // and has to cope with null.
    std::shared_ptr<Period> period;
    if (index >= 0 && static_cast<std::size_t>(index) < m_chartData.size())
        period = m_chartData[static_cast<std::size_t>(index)];
    ui::View::animateWithDuration(kHighlightSeconds, [button] { button->setBackgroundColor(highlightColor()); });
    if (auto delegate = m_delegate.lock())
        delegate->periodLabelSelected(period, button);
}

std::vector<std::shared_ptr<ui::Button>> PeriodLabel::columns() const
{
    std::vector<std::shared_ptr<ui::Button>> result;
    // Separators and grid lines are plain views and fail the cast, which leaves the buttons in the
    // order they were added.
    for (const auto& subview : subviews())
        if (auto button = std::dynamic_pointer_cast<ui::Button>(subview))
            result.push_back(button);
    return result;
}
