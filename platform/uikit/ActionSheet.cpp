/*
 * Builds, measures, slides and paints a panel of full-width buttons at the bottom of the screen,
 * on top of ModalPanel's windows and button handling. showInView makes the views, measures them
 * with layoutHeight, hands over a frame of that height and then starts the arrival. Later layout
 * passes run the same layoutHeight again to place the views. Building must come before measuring,
 * because only built buttons add to the height. The button indexes kept by the panel decide both
 * the face and the place of each button.
 */
#include <uikit/ActionSheet.h>

#include <algorithm>
#include <cmath>

#include <graphics/Context.h>
#include <graphics/Gradient.h>
#include <graphics/Image.h>
#include <uikit/Button.h>
#include <uikit/Label.h>

namespace ui {

namespace {

constexpr double kMargin = 20;
constexpr double kButtonHeight = 44;
constexpr double kButtonCornerRadius = 9;
constexpr double kButtonGap = 8;
constexpr double kCancelGap = 14;
constexpr double kSlideDuration = 0.3;

enum class Face { Normal, Destructive, Cancel, Pressed };

// A resizable button face of the sheet.
std::shared_ptr<const cg::Image> buttonFace(Face face)
{
    std::vector<cg::Color> colors;
    switch (face) {
    case Face::Normal:
        colors = { cg::Color::colorWithWhite(1), cg::Color::colorWithWhite(0.93), cg::Color::colorWithWhite(0.87),
            cg::Color::colorWithWhite(0.9) };
        break;
    case Face::Destructive:
        colors = { cg::Color::colorWithRed(0.95, 0.45, 0.45), cg::Color::colorWithRed(0.85, 0.2, 0.2),
            cg::Color::colorWithRed(0.75, 0.05, 0.05), cg::Color::colorWithRed(0.8, 0.1, 0.1) };
        break;
    case Face::Cancel:
        colors = { cg::Color::colorWithWhite(0.45), cg::Color::colorWithWhite(0.3), cg::Color::colorWithWhite(0.2),
            cg::Color::colorWithWhite(0.24) };
        break;
    case Face::Pressed:
        colors = { cg::Color::colorWithRed(0.35, 0.55, 0.95), cg::Color::colorWithRed(0.2, 0.4, 0.9),
            cg::Color::colorWithRed(0.05, 0.3, 0.85), cg::Color::colorWithRed(0.1, 0.35, 0.9) };
        break;
    }
    return ModalButtonFace { kButtonHeight, kButtonCornerRadius, 12, std::move(colors), cg::Color::colorWithWhite(0, 0.6), std::nullopt }
        .image();
}

} // namespace

// The order of the additions fixes the indexes. With a destructive title, two others and a cancel
// title they are 0, then 1 and 2, then 3; without a destructive title the others start at 0.
std::shared_ptr<ActionSheet> ActionSheet::create(std::string title, std::weak_ptr<ActionSheetDelegate> delegate,
    std::optional<std::string> cancelButtonTitle, std::optional<std::string> destructiveButtonTitle,
    std::vector<std::string> otherButtonTitles)
{
    auto sheet = std::make_shared<ActionSheet>();
    sheet->setTitle(std::move(title));
    sheet->m_delegate = std::move(delegate);
    if (destructiveButtonTitle)
        sheet->setDestructiveButtonIndex(sheet->addButtonWithTitle(std::move(*destructiveButtonTitle)));
    for (auto& other : otherButtonTitles)
        sheet->addButtonWithTitle(std::move(other));
    if (cancelButtonTitle)
        sheet->setCancelButtonIndex(sheet->addButtonWithTitle(std::move(*cancelButtonTitle)));
    return sheet;
}

ActionSheet::ActionSheet()
    : ModalPanel({ 0, 0, 320, 44 })
{
    // drawRect paints most styles at 0.9 alpha, so the view must not claim to be opaque or hide
    // what lies behind it under a background of its own.
    setBackgroundColor(cg::Color::clearColor());
    setOpaque(false);
}

ActionSheet::~ActionSheet() = default;

void ActionSheet::setActionSheetStyle(ActionSheetStyle style)
{
    m_style = style;
    // The style changes only the alpha used in drawRect, so a redraw is enough and no layout is
    // needed.
    setNeedsDisplay();
}

// Can run at every showing: the title label is made only when there is none, and the faces are
// drawn only when the buttons still have to be built.
void ActionSheet::build()
{
    if (!titleLabel()) {
        auto title = makeLabel(cg::Font::systemFontOfSize(13), cg::Color::colorWithWhite(0.9));
        // Below whatever the caller added to the sheet.
        insertSubviewAtIndex(title, 0);
        setTitleLabel(title);
    }
    if (areButtonsBuilt())
        return;
    // The pressed face is the same for all buttons, so it is drawn once and shared.
    auto pressed = buttonFace(Face::Pressed);
    buildButtons([&](Button& button, int index) {
        // Cancel is tested first, so an index set as both gets the cancel face. With destructive 0
        // and cancel 3, button 0 is red, 3 is dark, and 1 and 2 are light with black text.
        Face face = index == cancelButtonIndex() ? Face::Cancel : index == destructiveButtonIndex() ? Face::Destructive : Face::Normal;
        bool light = face != Face::Normal;
        button.setTitleColor(light ? cg::Color::whiteColor() : cg::Color::blackColor(), ControlStateBit::Normal);
        button.setTitleColor(cg::Color::whiteColor(), ControlStateBit::Highlighted);
        button.titleLabel()->setFont(cg::Font::boldSystemFontOfSize(19));
        button.setBackgroundImage(buttonFace(face), ControlStateBit::Normal);
        button.setBackgroundImage(pressed, ControlStateBit::Highlighted);
    });
}

// One walk down the sheet both measures and places, so the height given to the window and the
// frames set later cannot disagree. With apply false no frame changes, though the title's hidden
// state is still updated. Without a title, two buttons and a cancel button give 12 + 44 + 8 + 44 +
// 14 + 44 + 20 = 186. Frames are offset by the bounds' origin, which need not be zero once a
// caller has changed the bounds.
double ActionSheet::layoutHeight(bool apply)
{
    cg::Rect bounds = this->bounds();
    double width = 320;
    double y = 12;
    const auto& titleLabel = this->titleLabel();
    if (titleLabel && !title().empty()) {
        // Measured against 280 points, the width the label is then given. The height is rounded up
        // so that no fraction of a line is cut off.
        cg::Size size = titleLabel->sizeThatFits({ width - 2 * kMargin, 1000 });
        if (apply)
            titleLabel->setFrame({ bounds.origin.x + kMargin, bounds.origin.y + y, width - 2 * kMargin, std::ceil(size.height) });
        y += std::ceil(size.height) + 12;
    }
    if (titleLabel)
        titleLabel->setHidden(title().empty());
    const auto& buttons = this->buttons();
    int cancel = cancelButtonIndex();
    bool first = true;
    for (int i = 0; i < static_cast<int>(buttons.size()); ++i) {
        // Cancel is left for the end whatever its index, so its place does not depend on the order
        // of the titles.
        if (i == cancel)
            continue;
        if (!first)
            y += kButtonGap;
        first = false;
        if (apply)
            buttons[static_cast<std::size_t>(i)]->setFrame(
                { bounds.origin.x + kMargin, bounds.origin.y + y, width - 2 * kMargin, kButtonHeight });
        y += kButtonHeight;
    }
    // The index may be negative when there is no cancel button, or lie past the built ones. When
    // cancel is the only button, first is still true and no gap is added above it.
    if (cancel >= 0 && static_cast<std::size_t>(cancel) < buttons.size()) {
        if (!first)
            y += kCancelGap;
        if (apply)
            buttons[static_cast<std::size_t>(cancel)]->setFrame(
                { bounds.origin.x + kMargin, bounds.origin.y + y, width - 2 * kMargin, kButtonHeight });
        y += kButtonHeight;
    }
    return y + (buttons.empty() ? 4 : 20);
}

void ActionSheet::layoutSubviews() { layoutHeight(true); }

void ActionSheet::showInView(View*)
{
    if (isVisible())
        return;
    build();
    // The height of 44 is provisional, as the measured one follows. This also puts the bounds'
    // origin back to zero if an earlier showing left it elsewhere.
    setBounds({ 0, 0, screenBounds().size.width, 44 });
    double height = layoutHeight(false);
    // The bottom edge meets the screen's: on a screen 480 points high, a sheet of 186 starts at y
    // = 294.
    presentInOwnWindow({ 0, screenBounds().size.height - height, screenBounds().size.width, height }, 0.4);
    beginArrival();
}

void ActionSheet::animateArrival(std::function<void()> done)
{
    // Only the centre moves, so that bounds set by the caller right after showing apply at once.
    cg::Point centre = center();
    // The sheet already has its final place; it is pushed down by its own height and slides back
    // to the remembered centre.
    setCenter({ centre.x, centre.y + frame().size.height });
    auto dimming = dimmingView();
    dimming->setAlpha(0);
    View::animateWithDuration(
        kSlideDuration, 0, AnimationOption::CurveEaseOut,
        [self = sharedFromThis(), dimming, centre] {
            self->setCenter(centre);
            dimming->setAlpha(1);
        },
        [done = std::move(done)](bool) { done(); });
}

void ActionSheet::animateLeaving(std::function<void()> done)
{
    auto self = sharedFromThis();
    cg::Point centre = center();
    // Measured from the present top edge and not from the height, so a sheet moved or resized
    // while shown still leaves the screen whole. With its top at 200 on a 480-point screen it
    // drops 280.
    double drop = screenBounds().size.height - frame().origin.y;
    auto dimming = dimmingView();
    View::animateWithDuration(
        kSlideDuration, 0, AnimationOption::CurveEaseIn,
        [self, dimming, centre, drop] {
            self->setCenter({ centre.x, centre.y + drop });
            if (dimming)
                dimming->setAlpha(0);
        },
        [done = std::move(done)](bool) { done(); });
}

double ActionSheet::buttonCornerRadius() const { return kButtonCornerRadius; }

void ActionSheet::tellDelegate(ModalPanelEvent event, int buttonIndex)
{
    static constexpr ModalPanelDelegateMethods<ActionSheet, ActionSheetDelegate> kMethods {
        &ActionSheetDelegate::actionSheetClickedButtonAtIndex,
        &ActionSheetDelegate::willPresentActionSheet,
        &ActionSheetDelegate::didPresentActionSheet,
        &ActionSheetDelegate::actionSheetWillDismissWithButtonIndex,
        &ActionSheetDelegate::actionSheetDidDismissWithButtonIndex,
    };
    // The locked pointer is a temporary that lasts until send returns, so the delegate cannot be
    // destroyed during the call.
    kMethods.send(m_delegate.lock().get(), *this, event, buttonIndex);
}

void ActionSheet::drawRect(cg::Context& context, const cg::Rect&)
{
    cg::Rect bounds = this->bounds();
    bool opaque = m_style == ActionSheetStyle::BlackOpaque;
    double alpha = opaque ? 1 : 0.9;
    auto gradient
        = cg::Gradient::create({ cg::Color::colorWithRed(0.36, 0.39, 0.45, alpha), cg::Color::colorWithRed(0.16, 0.18, 0.23, alpha) });
    // The shading covers at most the top 120 points; below that the end colour goes on, so a
    // 186-point sheet has 66 flat points at the bottom.
    context.drawLinearGradient(*gradient, bounds.origin, { bounds.origin.x, bounds.origin.y + std::min(bounds.size.height, 120.0) },
        cg::GradientDrawingOptions::DrawsAfterEndLocation);
    context.setFillColor(cg::Color::colorWithWhite(1, 0.35));
    context.fillRect({ bounds.origin.x, bounds.origin.y, bounds.size.width, 1 });
}

std::string ActionSheet::describeExtra() const { return describePanel(); }

} // namespace ui
