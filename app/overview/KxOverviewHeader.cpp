/*
 * Builds the band above the overview once and then moves its labels between resting places. A
 * title and period name stand as one centred group between two arrow buttons, over expense, income
 * and balance totals. Two clipped strips hold the moving labels, and what the current level does
 * not need is parked outside its strip or made transparent. Level, transaction type and the index
 * of the shown date label decide which labels are in place; the layout code reads them, so they
 * are updated before it runs. Presses go to a weakly held delegate, and values, type and level
 * come back in through the setters.
 */
#include "KxOverviewHeader.h"

#include "OverviewArtwork.h"

#include <foundation/Bundle.h>
#include <foundation/Verify.h>
#include <graphics/Font.h>
#include <graphics/StringDrawing.h>
#include <shell/ShellArtwork.h>
#include <uikit/Button.h>
#include <uikit/ImageView.h>
#include <uikit/Label.h>

#include <algorithm>

namespace {

constexpr double kAnimationSeconds = 0.3;
// Columns start at 0, 0.1 and 0.2 seconds, so a cascade of 0.3 second moves is over after 0.5.
constexpr double kColumnDelaySeconds = 0.1;
// The rise of a value label between levels, and of a title (a strip's height).
constexpr double kValueRise = 15;
constexpr double kTitleRise = 24;
// Over this the title and period name do not fit side by side; the title then gets 125.
constexpr double kGroupWidthLimit = 244;
constexpr double kShortTitleWidth = 125;
// The space between title and period name. It is taken off the room available before the texts are
// fitted.
constexpr double kGroupGap = 10;
// The arrows' width at each end: the group must stand between them.
constexpr double kArrowWidth = 44;
// A group too wide for the room between the arrows shrinks, both texts alike, to this share of
// their sizes at most (the period still reads at 11 points); beyond, the title is cut.
constexpr double kMinimumFontScale = 0.75;
constexpr const char* kUpperFontName = "HelveticaNeue-Bold";
constexpr double kTitleFontSize = 19;
constexpr double kPeriodFontSize = 15;

const cg::Rect kArrowExpenses { 46, 86, 13, 5 };
const cg::Rect kArrowIncome { 155, 86, 13, 5 };

// The tags let two buttons share one handler, which tells them apart by tag.
enum ButtonTag { ExpenseButton = 12, IncomeButton = 11, PreviousButton = 14, NextButton = 15 };

std::shared_ptr<ui::Label> makeLabel(const cg::Rect& frame, const char* fontName, double size, double white)
{
    auto label = ui::Label::create(frame);
    label->setBackgroundColor(cg::Color::clearColor());
    label->setTextAlignment(cg::TextAlignment::Center);
    label->setShadowColor(cg::Color::whiteColor());
    label->setShadowOffset({ 0, 1 });
    label->setUserInteractionEnabled(false);
    label->setFont(cg::Font::fontWithName(fontName, size));
    label->setTextColor(cg::Color::colorWithWhite(white));
    return label;
}

// Inside an animation block setting an unchanged frame still animates (from the model value),
// which would cut short a move under way; unchanged frames are left alone.
void place(ui::View& view, const cg::Rect& frame)
{
    if (view.frame() != frame)
        view.setFrame(frame);
}

// Changes only the height; x and size stay as they are. It goes through place, so a label already
// at y is not animated again.
void placeY(ui::View& view, double y)
{
    auto frame = view.frame();
    frame.origin.y = y;
    place(view, frame);
}

cg::Font upperFont(double size, double scale) { return cg::Font::fontWithName(kUpperFontName, size * scale); }

// An empty text counts as 0 wide without being measured. The gap is still added to the group, so a
// period name without a title stands 5 points right of the centre.
double textWidth(const std::string& text, const cg::Font& font) { return text.empty() ? 0 : cg::sizeWithFont(text, font).width; }

// Clipping is what hides a label parked above or below. The title strip spans the full width and
// is added after the arrow buttons, so it must not take touches, or it would cover the middle of
// both arrows.
std::shared_ptr<ui::View> strip(const cg::Rect& frame)
{
    auto view = ui::View::create(frame);
    view->setBackgroundColor(cg::Color::clearColor());
    view->setClipsToBounds(true);
    view->setUserInteractionEnabled(false);
    return view;
}

} // namespace

// The header has to be owned by a shared_ptr, because notify takes a strong reference through
// sharedFromThis.
std::shared_ptr<KxOverviewHeader> KxOverviewHeader::init() { return std::make_shared<KxOverviewHeader>(); }

// setup runs inside the constructor, before a shared_ptr owns the object, so nothing it calls
// directly may use sharedFromThis.
KxOverviewHeader::KxOverviewHeader()
    : View({ 0, 0, kWidth, kHeight })
{
    setClipsToBounds(true);
    setup();
}

// The order of addSubview is the stacking order: background first, the translucent type buttons
// last, over the values and captions they cover. The labels must exist before the closing
// repositionUpperLabels, which dereferences them.
void KxOverviewHeader::setup()
{
    // The band is a column of pixels (see OverviewArtwork).
    if (auto background = ShellArtwork::stretchedAcross(OverviewArtwork::imageNamed("account_background.png")))
        addSubview(background);

    auto arrowButton = [this](const cg::Rect& frame, const char* image, int tag, const char* hint) {
        auto button = ui::Button::buttonWithType(ui::ButtonType::Custom);
        button->setFrame(frame);
        button->setImage(OverviewArtwork::imageNamed(image), ui::ControlStateBit::Normal);
        button->setTag(tag);
        button->setAccessibilityHint(ns::localized(hint));
        // On the keyboard the arrow keys step the period as these arrows do.
        button->addKeyEquivalent(tag == PreviousButton ? ui::Key::Left : ui::Key::Right);
        button->addTarget([this](ui::Control& sender) { btnNavigationPressed(static_cast<ui::Button&>(sender)); },
            ui::ControlEvent::TouchUpInside);
        addSubview(button);
    };
    arrowButton({ 0, 0, 44, 44 }, "leftarrow.png", PreviousButton, "Föregående");
    arrowButton({ kWidth - 44, 0, 44, 44 }, "rightarrow.png", NextButton, "Nästa");

    const double half = kWidth / 2;
    auto titles = strip({ 0, 10, kWidth, 24 });
    m_accountLabel = makeLabel({ 0, 0, half, 24 }, kUpperFontName, kTitleFontSize, 56 / 255.0);
    // Starts one strip height down, just below the clipped area, which is its place at level 0.
    m_subcategoryLabel = makeLabel({ 0, kTitleRise, half, 24 }, kUpperFontName, kTitleFontSize, 56 / 255.0);
    m_dateLabel = makeLabel({ half, 0, half, 24 }, kUpperFontName, kPeriodFontSize, 140 / 255.0);
    m_nextDateLabel = makeLabel({ half, 0, half, 24 }, kUpperFontName, kPeriodFontSize, 140 / 255.0);
    // Both date labels share one place and take turns. This one stays hidden until the first
    // period change brings it in.
    m_nextDateLabel->setHidden(true);
    for (const auto& label : { m_accountLabel, m_subcategoryLabel, m_dateLabel, m_nextDateLabel }) {
        // Needed for titles that groupFrames makes narrower than their text.
        label->setLineBreakMode(cg::LineBreakMode::TailTruncation);
        titles->addSubview(label);
    }
    addSubview(titles);

    m_expenseLabel = makeLabel({ 5, 69, 98, 16 }, "AppleSDGothicNeo-Medium", 12, 192 / 255.0);
    m_incomeLabel = makeLabel({ 110, 69, 98, 16 }, "AppleSDGothicNeo-Medium", 12, 192 / 255.0);
    m_balanceLabel = makeLabel({ 218, 69, 98, 16 }, "AppleSDGothicNeo-Medium", 12, 192 / 255.0);
    m_expenseLabel->setText(ns::localized("Utgifter"));
    m_incomeLabel->setText(ns::localized("Inkomster"));
    m_balanceLabel->setText(ns::localized("Balans"));
    addSubview(m_expenseLabel);
    addSubview(m_incomeLabel);
    addSubview(m_balanceLabel);

    auto values = strip({ 0, 52, kWidth, 16 });
    // Fills the two members passed by reference and leaves them as level 0 requires: total in
    // place, detail below and transparent. The strip is 16 high but the rise is 15, so one point
    // of a parked label stays within the strip; the alpha hides that remainder.
    auto valuePair = [&values](double x, std::shared_ptr<ui::Label>& value, std::shared_ptr<ui::Label>& detail) {
        value = makeLabel({ x, 0, 98, 16 }, "HelveticaNeue-Bold", 13, 170 / 255.0);
        detail = makeLabel({ x, kValueRise, 98, 16 }, "HelveticaNeue-Bold", 13, 170 / 255.0);
        detail->setAlpha(0);
        values->addSubview(value);
        values->addSubview(detail);
    };
    valuePair(4, m_expenseValueLabel, m_expenseDetailValueLabel);
    valuePair(110, m_incomeValueLabel, m_incomeDetailValueLabel);
    valuePair(218, m_balanceValueLabel, m_balanceDetailValueLabel);
    addSubview(values);

    m_overviewArrow = ui::ImageView::create({ 46, 87, 14, 6 });
    m_overviewArrow->setImage(OverviewArtwork::imageNamed("arrow_selection.png"));
    addSubview(m_overviewArrow);

    // Covers a column's value and most of its caption, so a press on either selects the type. The
    // balance column has no button, as it is no transaction type.
    auto typeButton = [this](const cg::Rect& frame, int tag) {
        auto button = ui::Button::buttonWithType(ui::ButtonType::Custom);
        button->setFrame(frame);
        button->setBackgroundColor(cg::Color::colorWithWhite(1, 0.2));
        button->setTag(tag);
        button->addTarget([this](ui::Control& sender) { toggleTransactionType(static_cast<ui::Button&>(sender)); },
            ui::ControlEvent::TouchUpInside);
        addSubview(button);
        return button;
    };
    m_expenseButton = typeButton({ 5, 52, 95, 30 }, ExpenseButton);
    m_incomeButton = typeButton({ 111, 52, 95, 30 }, IncomeButton);

    repositionUpperLabels();
}

const std::shared_ptr<ui::Label>& KxOverviewHeader::shownDateLabel() const
{
    return m_intDateLabelState == 0 ? m_dateLabel : m_nextDateLabel;
}

// The meaning of level depends on the key. For the three totals it picks the level 0 label or the
// level 1 detail, and other levels are ignored; for PeriodName it is the direction of the slide;
// for the titles it is unused. A title's text is replaced without laying out the group, which
// happens at the next cascade or period change.
void KxOverviewHeader::setHeaderValue(int key, const std::string& value, int level)
{
    auto valueAtLevel = [&](const std::shared_ptr<ui::Label>& total, const std::shared_ptr<ui::Label>& detail) {
        if (level == 0)
            total->setText(value);
        else if (level == 1)
            detail->setText(value);
    };
    switch (key) {
    case ExpenseTotal:
        valueAtLevel(m_expenseValueLabel, m_expenseDetailValueLabel);
        break;
    case IncomeTotal:
        valueAtLevel(m_incomeValueLabel, m_incomeDetailValueLabel);
        break;
    case Balance:
        valueAtLevel(m_balanceValueLabel, m_balanceDetailValueLabel);
        break;
    case CategoryTitle:
        m_subcategoryLabel->setText(value);
        break;
    case AccountTitle:
        m_accountLabel->setText(value);
        break;
    case PeriodName:
        animateDateLabel(value, level);
        break;
    default:
        break;
    }
}

// Recolours the columns and moves the selection arrow on each call, but runs a cascade only when
// the level differs from the stored one. Repeating a call is therefore harmless to the labels'
// positions. Levels other than 0 and 1 are stored without a cascade.
void KxOverviewHeader::setHeaderMode(CategoryType type, int level)
{
    const cg::Color black = cg::Color::colorWithWhite(0);
    const cg::Color grey = cg::Color::colorWithWhite(100 / 255.0);
    const cg::Color expenseColour = type == CategoryType::Expense ? black : grey;
    const cg::Color incomeColour = type == CategoryType::Expense ? grey : black;
    ui::View::animateWithDuration(kAnimationSeconds, [&] {
        for (const auto& label : { m_expenseLabel, m_expenseValueLabel, m_expenseDetailValueLabel })
            label->setTextColor(expenseColour);
        for (const auto& label : { m_incomeLabel, m_incomeValueLabel, m_incomeDetailValueLabel })
            label->setTextColor(incomeColour);
        if (type == CategoryType::Expense)
            place(*m_overviewArrow, kArrowExpenses);
        else if (type == CategoryType::Income)
            place(*m_overviewArrow, kArrowIncome);
    });
    m_currentTransactionType = type;
    if (level != m_intCurrentLevel) {
        // Stored before the cascade starts, because placeTitles asks titleLabel which title
        // belongs to the new level.
        m_intCurrentLevel = level;
        if (level == 1) {
            // The incoming title takes the outgoing one's width first, so that its change to its
            // own width starts from there.
            auto frame = m_subcategoryLabel->frame();
            frame.size.width = m_accountLabel->frame().width();
            m_subcategoryLabel->setFrame(frame);
            descendingCascade();
        } else if (level == 0) {
            ascendingCascade();
        }
    }
    // Reads the type and level stored above, so it has to come after them.
    updateBackKey();
    DEBUG_ASSERT_INVARIANTS();
}

// At level 1 Escape belongs to the button of the current type, whose press leads back to level 0.
// The other button, and both at level 0, get nullopt, which takes away a key set earlier.
void KxOverviewHeader::updateBackKey()
{
    auto backKey = [this](CategoryType type) {
        return m_intCurrentLevel == 1 && m_currentTransactionType == type ? std::optional(ui::Key::Escape) : std::nullopt;
    };
    m_expenseButton->setFallbackKeyEquivalent(backKey(CategoryType::Expense));
    m_incomeButton->setFallbackKeyEquivalent(backKey(CategoryType::Income));
}

void KxOverviewHeader::descendingCascade()
{
    // Into level 1, left to right: each column's total rises out as its detail rises in.
    const std::shared_ptr<ui::Label> columns[3][2] = {
        { m_expenseValueLabel, m_expenseDetailValueLabel },
        { m_incomeValueLabel, m_incomeDetailValueLabel },
        { m_balanceValueLabel, m_balanceDetailValueLabel },
    };
    for (int column = 0; column < 3; ++column) {
        auto value = columns[column][0];
        auto detail = columns[column][1];
        // The delay holds back the motion, not the block: the block captures column by reference,
        // and the invariants are checked against the new frames right after the cascade.
        ui::View::animateWithDuration(kAnimationSeconds, kColumnDelaySeconds * column, ui::AnimationOption::None, [&, value, detail] {
            value->setAlpha(0);
            placeY(*value, -kValueRise);
            detail->setAlpha(1);
            placeY(*detail, 0);
            // The titles move once, with the undelayed column, not once per column.
            if (column == 0)
                placeTitles(-kTitleRise, 0);
        });
    }
}

// The reverse of descendingCascade: totals come down from -15 to 0 while details sink to 15 and
// fade. Balance moves first, and the titles move with it.
void KxOverviewHeader::ascendingCascade()
{
    // Back to level 0, right to left.
    const std::shared_ptr<ui::Label> columns[3][2] = {
        { m_balanceValueLabel, m_balanceDetailValueLabel },
        { m_incomeValueLabel, m_incomeDetailValueLabel },
        { m_expenseValueLabel, m_expenseDetailValueLabel },
    };
    for (int column = 0; column < 3; ++column) {
        auto value = columns[column][0];
        auto detail = columns[column][1];
        ui::View::animateWithDuration(kAnimationSeconds, kColumnDelaySeconds * column, ui::AnimationOption::None, [&, value, detail] {
            value->setAlpha(1);
            placeY(*value, 0);
            detail->setAlpha(0);
            placeY(*detail, kValueRise);
            if (column == 0)
                placeTitles(0, kTitleRise);
        });
    }
}

void KxOverviewHeader::placeTitles(double accountY, double subcategoryY)
{
    // Each title's frame is set once (its place in the group and its height in the strip), so
    // its sideways and vertical moves run as one animation.
    const auto frames = groupFrames(*titleLabel(), *shownDateLabel());
    // Only the current level's title takes its place in the group. The other keeps its x and width
    // and just changes height, so it leaves straight up or down.
    auto account = titleLabel() == m_accountLabel ? frames.left : m_accountLabel->frame();
    auto subcategory = titleLabel() == m_subcategoryLabel ? frames.left : m_subcategoryLabel->frame();
    account.origin.y = accountY;
    subcategory.origin.y = subcategoryY;
    setGroupFonts(*titleLabel(), *shownDateLabel(), frames.fontScale);
    place(*m_accountLabel, account);
    place(*m_subcategoryLabel, subcategory);
    place(*shownDateLabel(), frames.right);
}

// State 0 lifts the level 0 totals out of sight and any other state puts them back; other levels
// do nothing. Bringing them back is valid only while the header is at level 0, as the check below
// rejects totals in place at level 1.
void KxOverviewHeader::fadeLabels(int level, int state)
{
    placeTotals(level, state);
    DEBUG_ASSERT_INVARIANTS();
}

// Calls placeTotals and not fadeLabels, because the header may still be at level 1 here and the
// check in fadeLabels would fail. setHeaderMode checks once the new level is stored.
void KxOverviewHeader::fadeInLabels(CategoryType type, int level)
{
    placeTotals(level, 1);
    setHeaderMode(type, level);
}

// Starts no animation of its own; whether the totals glide or jump depends on the block the caller
// is in.
void KxOverviewHeader::placeTotals(int level, int state)
{
    if (level != 0)
        return;
    for (const auto& label : { m_expenseValueLabel, m_incomeValueLabel, m_balanceValueLabel }) {
        label->setAlpha(state == 0 ? 0 : 1);
        placeY(*label, state == 0 ? -kValueRise : 0);
    }
}

// Direction 1 brings the new name from y 24 up to 0 while the old goes to -24; -1 mirrors this.
// Any other value cross-fades the two in place. The text is not compared with the shown one, so
// the same name is animated too.
void KxOverviewHeader::animateDateLabel(const std::string& text, int direction)
{
    auto current = shownDateLabel();
    auto incoming = m_intDateLabelState == 0 ? m_nextDateLabel : m_dateLabel;
    incoming->setText(text);
    // The new name starts where it will stand in the group, so that the group's repositioning
    // afterwards moves only the title and the slide stays one animation.
    const auto group = groupFrames(*titleLabel(), *incoming);
    auto start = group.right;
    // The label may still be parked at 24 or -24 from an earlier slide, and groupFrames keeps that
    // height.
    start.origin.y = 0;
    // The caller may be inside an animation block; without this the label would be seen travelling
    // to its starting place.
    ui::View::performWithoutAnimation([&] {
        incoming->setFont(upperFont(kPeriodFontSize, group.fontScale));
        // An earlier cross-fade may have left this label transparent.
        incoming->setAlpha(1);
        incoming->setHidden(false);
        if (direction == 1 || direction == -1) {
            // Next: the new name rises from below; previous: it comes down from above.
            auto below = start;
            below.origin.y = direction * kTitleRise;
            incoming->setFrame(below);
        } else {
            incoming->setFrame(start);
            incoming->setAlpha(0);
        }
    });
    ui::View::animateWithDuration(kAnimationSeconds, [&] {
        if (direction == 1 || direction == -1) {
            placeY(*incoming, 0);
            placeY(*current, -direction * kTitleRise);
        } else {
            current->setAlpha(0);
            incoming->setAlpha(1);
        }
    });
    finishDateAnimation();
}

// Runs as soon as the slide has been started, not when it ends. From here on shownDateLabel means
// the incoming label, so a further period change during the slide moves on from the newest name.
void KxOverviewHeader::finishDateAnimation()
{
    m_intDateLabelState = m_intDateLabelState == 1 ? 0 : 1;
    ui::View::animateWithDuration(kAnimationSeconds, [this] { repositionUpperLabels(); });
    DEBUG_ASSERT_INVARIANTS();
}

// Works out frames and font scale without touching the labels. For a header 320 wide the room is
// 320 - 88 - 10 = 222. A title of 120 and a period of 90 fit: the group starts at (310 - 210) / 2
// = 50 and the period at 180. With 200 and 110, the sum 310 passes 244, and 125 + 110 is still
// over 222; the scale 222 / 310 is raised to 0.75, the period takes about 82.5 and the title the
// remaining 139.5.
KxOverviewHeader::GroupFrames KxOverviewHeader::groupFrames(const ui::Label& left, const ui::Label& right) const
{
    // Measured in the labels' own sizes, whatever an earlier group made of them.
    double scale = 1;
    double titleWidth = textWidth(left.text(), upperFont(kTitleFontSize, scale));
    double rightWidth = textWidth(right.text(), upperFont(kPeriodFontSize, scale));
    double leftWidth = titleWidth + rightWidth > kGroupWidthLimit ? kShortTitleWidth : titleWidth;
    const double room = bounds().width() - 2 * kArrowWidth - kGroupGap;
    if (leftWidth + rightWidth > room) {
        // Too wide for the room between the arrows: both texts shrink alike, down to the floor
        // (measured again, as text does not scale exactly); what still does not fit is taken
        // from the title, which its label cuts with an ellipsis. The period is always whole.
        for (int step = 0; step < 3 && scale > kMinimumFontScale && titleWidth + rightWidth > room; ++step) {
            // The widths were measured at the current scale, so the correction multiplies it. The
            // loop ends when both texts fit, at the floor, or after three tries.
            scale = std::max(kMinimumFontScale, scale * room / (titleWidth + rightWidth));
            titleWidth = textWidth(left.text(), upperFont(kTitleFontSize, scale));
            rightWidth = textWidth(right.text(), upperFont(kPeriodFontSize, scale));
        }
        // The title gets no more than its text needs, and 0 when the period alone fills the room.
        leftWidth = std::clamp(room - rightWidth, 0.0, titleWidth);
    }
    const double x0 = (bounds().width() - kGroupGap - (leftWidth + rightWidth)) / 2;
    // Starting from the labels' own frames keeps their y and height; only x and width are computed
    // here, and callers set the height they want.
    GroupFrames frames { left.frame(), right.frame(), scale };
    frames.left.origin.x = x0;
    frames.left.size.width = leftWidth;
    frames.right.origin.x = x0 + leftWidth + kGroupGap;
    frames.right.size.width = rightWidth;
    return frames;
}

const std::shared_ptr<ui::Label>& KxOverviewHeader::titleLabel() const
{
    return m_intCurrentLevel == 0 ? m_accountLabel : m_subcategoryLabel;
}

// Must get the scale that came with the frames, or the texts would not match the widths measured
// for them.
void KxOverviewHeader::setGroupFonts(ui::Label& left, ui::Label& right, double scale)
{
    left.setFont(upperFont(kTitleFontSize, scale));
    right.setFont(upperFont(kPeriodFontSize, scale));
}

// Lays out just the title and date label in use; the parked ones are placed when they come in. It
// moves at once from setup and glides from finishDateAnimation, which wraps it in a block.
void KxOverviewHeader::repositionUpperLabels()
{
    const auto frames = groupFrames(*titleLabel(), *shownDateLabel());
    setGroupFonts(*titleLabel(), *shownDateLabel(), frames.fontScale);
    place(*titleLabel(), frames.left);
    place(*shownDateLabel(), frames.right);
}

void KxOverviewHeader::notify(const std::function<void(KxOverviewHeaderDelegate&)>& message)
{
    // Keeps the header alive through the message, in case the delegate lets go of it while
    // handling the press. With the delegate gone, nothing is sent.
    auto protector = sharedFromThis();
    if (auto target = m_delegate.lock())
        message(*target);
}

// Only passes the press on. The header's own text stays until a new period name arrives through
// setHeaderValue.
void KxOverviewHeader::btnNavigationPressed(ui::Button& button)
{
    if (button.tag() == PreviousButton)
        notify([&](KxOverviewHeaderDelegate& target) { target.kxOverviewHeaderDidPressNavigationButtonPrevious(*this, button); });
    else if (button.tag() == NextButton)
        notify([&](KxOverviewHeaderDelegate& target) { target.kxOverviewHeaderDidPressNavigationButtonNext(*this, button); });
}

void KxOverviewHeader::toggleTransactionType(ui::Button& button)
{
    const CategoryType type = button.tag() == ExpenseButton ? CategoryType::Expense : CategoryType::Income;
    // Read before the delegate is told, so it hears the level at which the press was made even if
    // it changes the mode in reply.
    const int level = m_intCurrentLevel;
    notify([&](KxOverviewHeaderDelegate& target) { target.kxOverviewHeaderDidToggleTransactionTypeInLevel(*this, type, level); });
    // The level is read again, as the delegate may already have switched the mode; then neither
    // branch runs. Otherwise either button leaves level 1 for level 0 with the pressed type:
    // Income pressed in an expense category gives Income at level 0. At level 0 the type already
    // selected does nothing.
    if (m_intCurrentLevel == 1)
        setHeaderMode(type, 0);
    else if (type != m_currentTransactionType)
        setHeaderMode(type, 0);
}

// Positions are compared exactly, which works because they are assigned from the same constants
// and not accumulated. At level 0 a total may be in place or lifted by fadeLabels; at other levels
// it must be lifted. The date label not in use is not checked, since it may rest above, below or
// faded in place.
void KxOverviewHeader::assertInvariants() const
{
    const bool top = m_intCurrentLevel == 0;
    for (const auto& value : { m_expenseValueLabel, m_incomeValueLabel, m_balanceValueLabel })
        VERIFY(value->frame().y() == (top ? 0 : -kValueRise) || value->frame().y() == -kValueRise,
            "a total sits neither in place nor risen");
    for (const auto& detail : { m_expenseDetailValueLabel, m_incomeDetailValueLabel, m_balanceDetailValueLabel })
        VERIFY(detail->frame().y() == (top ? kValueRise : 0) && detail->alpha() == (top ? 0 : 1),
            "a detail total is not where its level puts it");
    VERIFY(m_accountLabel->frame().y() == (top ? 0 : -kTitleRise) && m_subcategoryLabel->frame().y() == (top ? kTitleRise : 0),
        "the titles are not where the level puts them");
    VERIFY(shownDateLabel()->frame().y() == 0, "the shown date label is out of place");
}
