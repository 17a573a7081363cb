#include <uikit/ActionSheet.h>

#include <algorithm>
#include <cmath>

#include <graphics/Context.h>
#include <graphics/Gradient.h>
#include <graphics/Image.h>
#include <graphics/ImageContext.h>
#include <uikit/Application.h>
#include <uikit/Button.h>
#include <uikit/Label.h>
#include <uikit/Screen.h>
#include <uikit/Window.h>

namespace ui {

namespace {

constexpr double kMargin = 20;
constexpr double kButtonHeight = 44;
constexpr double kButtonGap = 8;
constexpr double kCancelGap = 14;
constexpr double kSlideDuration = 0.3;

enum class Face { Normal, Destructive, Cancel, Pressed };

// A resizable button face of the sheet.
std::shared_ptr<const cg::Image> buttonFace(Face face)
{
    const cg::Size size { 30, kButtonHeight };
    auto imageContext = cg::ImageContext::begin(size, false, Screen::kScale);
    cg::Context& context = imageContext->context();
    cg::Rect rect { 0.5, 0.5, size.width - 1, size.height - 2 };
    std::vector<cg::Color> colors;
    switch (face) {
    case Face::Normal:
        colors = { cg::Color::colorWithWhite(1), cg::Color::colorWithWhite(0.93), cg::Color::colorWithWhite(0.87), cg::Color::colorWithWhite(0.9) };
        break;
    case Face::Destructive:
        colors = { cg::Color::colorWithRed(0.95, 0.45, 0.45), cg::Color::colorWithRed(0.85, 0.2, 0.2),
            cg::Color::colorWithRed(0.75, 0.05, 0.05), cg::Color::colorWithRed(0.8, 0.1, 0.1) };
        break;
    case Face::Cancel:
        colors = { cg::Color::colorWithWhite(0.45), cg::Color::colorWithWhite(0.3), cg::Color::colorWithWhite(0.2), cg::Color::colorWithWhite(0.24) };
        break;
    case Face::Pressed:
        colors = { cg::Color::colorWithRed(0.35, 0.55, 0.95), cg::Color::colorWithRed(0.2, 0.4, 0.9),
            cg::Color::colorWithRed(0.05, 0.3, 0.85), cg::Color::colorWithRed(0.1, 0.35, 0.9) };
        break;
    }
    context.saveGState();
    context.beginPath();
    context.addRoundedRect(rect, 9);
    context.clip();
    auto gradient = cg::Gradient::create(colors, { 0, 0.5, 0.5, 1 });
    context.drawLinearGradient(*gradient, { 0, 0 }, { 0, size.height }, cg::GradientDrawingOptions::None);
    context.restoreGState();
    context.setLineWidth(1);
    context.setStrokeColor(cg::Color::colorWithWhite(0, 0.6));
    context.beginPath();
    context.addRoundedRect(rect, 9);
    context.strokePath();
    auto image = imageContext->image();
    imageContext->end();
    return image->resizableImageWithCapInsets({ 12, 12, 12, 12 });
}

cg::Rect screenBounds() { return Screen::mainScreen().bounds(); }

} // namespace

std::shared_ptr<ActionSheet> ActionSheet::create(std::string title, std::weak_ptr<ActionSheetDelegate> delegate,
    std::optional<std::string> cancelButtonTitle, std::optional<std::string> destructiveButtonTitle,
    std::vector<std::string> otherButtonTitles)
{
    auto sheet = std::make_shared<ActionSheet>();
    sheet->m_title = std::move(title);
    sheet->m_delegate = std::move(delegate);
    if (destructiveButtonTitle)
        sheet->m_destructiveButtonIndex = sheet->addButtonWithTitle(std::move(*destructiveButtonTitle));
    for (auto& other : otherButtonTitles)
        sheet->addButtonWithTitle(std::move(other));
    if (cancelButtonTitle)
        sheet->m_cancelButtonIndex = sheet->addButtonWithTitle(std::move(*cancelButtonTitle));
    return sheet;
}

ActionSheet::ActionSheet()
    : View({ 0, 0, 320, 44 })
{
    setBackgroundColor(cg::Color::clearColor());
    setOpaque(false);
}

ActionSheet::~ActionSheet() = default;

void ActionSheet::setTitle(std::string title)
{
    m_title = std::move(title);
    if (m_titleLabel)
        m_titleLabel->setText(m_title);
    setNeedsLayout();
}

void ActionSheet::setActionSheetStyle(ActionSheetStyle style)
{
    m_style = style;
    setNeedsDisplay();
}

int ActionSheet::addButtonWithTitle(std::string title)
{
    m_buttonTitles.push_back(std::move(title));
    for (auto& button : m_buttons)
        button->removeFromSuperview();
    m_buttons.clear();
    return static_cast<int>(m_buttonTitles.size()) - 1;
}

std::string ActionSheet::buttonTitleAtIndex(int index) const
{
    if (index < 0 || index >= numberOfButtons())
        return {};
    return m_buttonTitles[static_cast<std::size_t>(index)];
}

void ActionSheet::setCancelButtonIndex(int index)
{
    m_cancelButtonIndex = index >= 0 && index < numberOfButtons() ? index : -1;
    m_buttons.clear();
}

void ActionSheet::setDestructiveButtonIndex(int index)
{
    m_destructiveButtonIndex = index >= 0 && index < numberOfButtons() ? index : -1;
    m_buttons.clear();
}

int ActionSheet::firstOtherButtonIndex() const
{
    for (int i = 0; i < numberOfButtons(); ++i) {
        if (i != m_cancelButtonIndex && i != m_destructiveButtonIndex)
            return i;
    }
    return -1;
}

std::shared_ptr<Button> ActionSheet::buttonAtIndex(int index) const
{
    if (index < 0 || static_cast<std::size_t>(index) >= m_buttons.size())
        return nullptr;
    return m_buttons[static_cast<std::size_t>(index)];
}

void ActionSheet::build()
{
    if (!m_titleLabel) {
        m_titleLabel = Label::create();
        m_titleLabel->setFont(cg::Font::systemFontOfSize(13));
        m_titleLabel->setNumberOfLines(0);
        m_titleLabel->setTextColor(cg::Color::colorWithWhite(0.9));
        m_titleLabel->setBackgroundColor(cg::Color::clearColor());
        m_titleLabel->setTextAlignment(cg::TextAlignment::Center);
        m_titleLabel->setShadowColor(cg::Color::colorWithWhite(0, 0.5));
        m_titleLabel->setShadowOffset({ 0, -1 });
        insertSubviewAtIndex(m_titleLabel, 0);
    }
    m_titleLabel->setText(m_title);
    if (m_buttons.size() == m_buttonTitles.size())
        return;
    for (auto& button : m_buttons)
        button->removeFromSuperview();
    m_buttons.clear();
    auto pressed = buttonFace(Face::Pressed);
    std::weak_ptr<ActionSheet> weakSelf = std::static_pointer_cast<ActionSheet>(sharedFromThis());
    for (int i = 0; i < numberOfButtons(); ++i) {
        Face face = i == m_cancelButtonIndex ? Face::Cancel : i == m_destructiveButtonIndex ? Face::Destructive : Face::Normal;
        auto button = Button::buttonWithType(ButtonType::Custom);
        button->setTitle(m_buttonTitles[static_cast<std::size_t>(i)], ControlStateBit::Normal);
        bool light = face != Face::Normal;
        button->setTitleColor(light ? cg::Color::whiteColor() : cg::Color::blackColor(), ControlStateBit::Normal);
        button->setTitleColor(cg::Color::whiteColor(), ControlStateBit::Highlighted);
        button->titleLabel()->setFont(cg::Font::boldSystemFontOfSize(19));
        button->setBackgroundImage(buttonFace(face), ControlStateBit::Normal);
        button->setBackgroundImage(pressed, ControlStateBit::Highlighted);
        button->addTarget(
            [weakSelf, i] {
                if (auto self = weakSelf.lock())
                    self->buttonTapped(i);
            },
            ControlEvent::TouchUpInside);
        m_buttons.push_back(button);
        addSubview(button);
    }
}

double ActionSheet::layoutHeight(bool apply)
{
    cg::Rect bounds = this->bounds();
    double width = 320;
    double y = 12;
    if (m_titleLabel && !m_title.empty()) {
        cg::Size size = m_titleLabel->sizeThatFits({ width - 2 * kMargin, 1000 });
        if (apply)
            m_titleLabel->setFrame({ bounds.origin.x + kMargin, bounds.origin.y + y, width - 2 * kMargin, std::ceil(size.height) });
        y += std::ceil(size.height) + 12;
    }
    if (m_titleLabel)
        m_titleLabel->setHidden(m_title.empty());
    bool first = true;
    for (int i = 0; i < static_cast<int>(m_buttons.size()); ++i) {
        if (i == m_cancelButtonIndex)
            continue;
        if (!first)
            y += kButtonGap;
        first = false;
        if (apply)
            m_buttons[static_cast<std::size_t>(i)]->setFrame({ bounds.origin.x + kMargin, bounds.origin.y + y, width - 2 * kMargin, kButtonHeight });
        y += kButtonHeight;
    }
    if (m_cancelButtonIndex >= 0 && static_cast<std::size_t>(m_cancelButtonIndex) < m_buttons.size()) {
        if (!first)
            y += kCancelGap;
        if (apply)
            m_buttons[static_cast<std::size_t>(m_cancelButtonIndex)]->setFrame({ bounds.origin.x + kMargin, bounds.origin.y + y, width - 2 * kMargin, kButtonHeight });
        y += kButtonHeight;
    }
    return y + (m_buttons.empty() ? 4 : 20);
}

void ActionSheet::layoutSubviews() { layoutHeight(true); }

void ActionSheet::showInView(View*)
{
    if (m_visible)
        return;
    auto protector = std::static_pointer_cast<ActionSheet>(sharedFromThis());
    build();
    m_keepAlive = protector;
    m_visible = true;
    if (Window* key = Application::sharedApplication().keyWindow())
        m_previousKeyWindow = key->sharedFromThis();

    m_window = Window::create(screenBounds());
    m_window->setWindowLevel(kWindowLevelAlert);
    m_window->setBackgroundColor(cg::Color::clearColor());
    m_dimmingView = View::create(screenBounds());
    m_dimmingView->setBackgroundColor(cg::Color::colorWithWhite(0, 0.4));
    m_window->addSubview(m_dimmingView);
    setAlpha(1);
    setTransform(cg::AffineTransform::identity());
    setBounds({ 0, 0, screenBounds().size.width, 44 });
    double height = layoutHeight(false);
    cg::Rect finalFrame { 0, screenBounds().size.height - height, screenBounds().size.width, height };
    setFrame(finalFrame);
    layoutIfNeeded();
    m_window->addSubview(protector);
    m_window->makeKeyAndVisible();
    if (auto delegate = m_delegate.lock())
        delegate->willPresentActionSheet(*this);

    std::weak_ptr<ActionSheet> weakSelf = protector;
    auto presented = [weakSelf](bool) {
        auto self = weakSelf.lock();
        if (self && self->m_visible && !self->m_dismissing) {
            if (auto delegate = self->m_delegate.lock())
                delegate->didPresentActionSheet(*self);
        }
    };
    if (!View::areAnimationsEnabled()) {
        presented(true);
        return;
    }
    // Only the centre moves, so that bounds set by the caller right after showing apply at once.
    cg::Point centre = this->center();
    setCenter({ centre.x, centre.y + height });
    m_dimmingView->setAlpha(0);
    auto dimming = m_dimmingView;
    View::animateWithDuration(kSlideDuration, 0, AnimationOption::CurveEaseOut,
        [protector, dimming, centre] {
            protector->setCenter(centre);
            dimming->setAlpha(1);
        },
        presented);
}

void ActionSheet::buttonTapped(int index)
{
    if (!m_visible || m_dismissing)
        return;
    auto protector = sharedFromThis();
    if (auto delegate = m_delegate.lock())
        delegate->actionSheetClickedButtonAtIndex(*this, index);
    dismissWithClickedButtonIndex(index, true);
}

void ActionSheet::dismissWithClickedButtonIndex(int index, bool animated)
{
    if (!m_visible || m_dismissing)
        return;
    auto protector = std::static_pointer_cast<ActionSheet>(sharedFromThis());
    m_dismissing = true;
    endEditing(true);
    if (auto delegate = m_delegate.lock())
        delegate->actionSheetWillDismissWithButtonIndex(*this, index);
    if (!animated || !View::areAnimationsEnabled() || !m_window) {
        finishDismiss(index);
        return;
    }
    cg::Point centre = center();
    double drop = screenBounds().size.height - frame().origin.y;
    auto dimming = m_dimmingView;
    View::animateWithDuration(kSlideDuration, 0, AnimationOption::CurveEaseIn,
        [protector, dimming, centre, drop] {
            protector->setCenter({ centre.x, centre.y + drop });
            if (dimming)
                dimming->setAlpha(0);
        },
        [protector, index](bool) { protector->finishDismiss(index); });
}

void ActionSheet::finishDismiss(int index)
{
    if (!m_visible)
        return;
    auto protector = std::move(m_keepAlive);
    removeFromSuperview();
    if (m_window) {
        m_window->setHidden(true);
        m_window.reset();
    }
    m_dimmingView.reset();
    m_visible = false;
    m_dismissing = false;
    if (auto previous = std::dynamic_pointer_cast<Window>(m_previousKeyWindow.lock()))
        previous->makeKeyWindow();
    if (auto delegate = m_delegate.lock())
        delegate->actionSheetDidDismissWithButtonIndex(*this, index);
}

void ActionSheet::drawRect(cg::Context& context, const cg::Rect&)
{
    cg::Rect bounds = this->bounds();
    bool opaque = m_style == ActionSheetStyle::BlackOpaque;
    double alpha = opaque ? 1 : 0.9;
    auto gradient = cg::Gradient::create({ cg::Color::colorWithRed(0.36, 0.39, 0.45, alpha), cg::Color::colorWithRed(0.16, 0.18, 0.23, alpha) });
    context.drawLinearGradient(*gradient, bounds.origin, { bounds.origin.x, bounds.origin.y + std::min(bounds.size.height, 120.0) },
        cg::GradientDrawingOptions::DrawsAfterEndLocation);
    context.setFillColor(cg::Color::colorWithWhite(1, 0.35));
    context.fillRect({ bounds.origin.x, bounds.origin.y, bounds.size.width, 1 });
}

std::string ActionSheet::describeExtra() const
{
    std::string text = "\"" + m_title + "\"";
    for (int i = 0; i < numberOfButtons(); ++i) {
        text += (i ? ", " : " [") + m_buttonTitles[static_cast<std::size_t>(i)];
        if (i == m_cancelButtonIndex)
            text += " (cancel)";
        if (i == m_destructiveButtonIndex)
            text += " (destructive)";
    }
    if (numberOfButtons())
        text += "]";
    return text;
}

} // namespace ui
