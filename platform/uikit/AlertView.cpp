#include <uikit/AlertView.h>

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
#include <uikit/TextField.h>
#include <uikit/Window.h>

namespace ui {

namespace {

constexpr double kPadding = 12;
constexpr double kButtonHeight = 43;
constexpr double kButtonGap = 8;
constexpr double kFieldHeight = 29;

std::vector<std::shared_ptr<AlertView>>& visibleStack()
{
    static std::vector<std::shared_ptr<AlertView>> s_visible;
    return s_visible;
}

// A resizable button face: a rounded, glossy translucent rectangle.
std::shared_ptr<const cg::Image> buttonFace(double topWhite, double bottomWhite, double alpha)
{
    const cg::Size size { 30, kButtonHeight };
    auto imageContext = cg::ImageContext::begin(size, false, Screen::kScale);
    cg::Context& context = imageContext->context();
    cg::Rect rect { 0.5, 0.5, size.width - 1, size.height - 2 };
    context.saveGState();
    context.beginPath();
    context.addRoundedRect(rect, 6);
    context.clip();
    auto gradient = cg::Gradient::create({ cg::Color::colorWithWhite(topWhite, alpha), cg::Color::colorWithWhite(bottomWhite, alpha),
                                             cg::Color::colorWithWhite(bottomWhite * 0.6, alpha), cg::Color::colorWithWhite(bottomWhite * 0.8, alpha) },
        { 0, 0.5, 0.5, 1 });
    context.drawLinearGradient(*gradient, { 0, 0 }, { 0, size.height }, cg::GradientDrawingOptions::None);
    context.restoreGState();
    context.setLineWidth(1);
    context.setStrokeColor(cg::Color::colorWithWhite(0, 0.55));
    context.beginPath();
    context.addRoundedRect(rect, 6);
    context.strokePath();
    context.setStrokeColor(cg::Color::colorWithWhite(1, 0.35));
    context.beginPath();
    context.addRoundedRect(rect.insetBy(1, 1), 5);
    context.strokePath();
    auto image = imageContext->image();
    imageContext->end();
    return image->resizableImageWithCapInsets({ 10, 10, 10, 10 });
}

cg::Rect screenBounds() { return Screen::mainScreen().bounds(); }

} // namespace

std::shared_ptr<AlertView> AlertView::create(std::string title, std::string message, std::weak_ptr<AlertViewDelegate> delegate,
    std::optional<std::string> cancelButtonTitle, std::vector<std::string> otherButtonTitles)
{
    auto alert = std::make_shared<AlertView>();
    alert->m_title = std::move(title);
    alert->m_message = std::move(message);
    alert->m_delegate = std::move(delegate);
    if (cancelButtonTitle)
        alert->m_cancelButtonIndex = alert->addButtonWithTitle(std::move(*cancelButtonTitle));
    for (auto& other : otherButtonTitles)
        alert->addButtonWithTitle(std::move(other));
    return alert;
}

AlertView::AlertView()
    : View({ 0, 0, kWidth, 120 })
{
    setBackgroundColor(cg::Color::clearColor());
    layer().setShadowColor(cg::Color::blackColor());
    layer().setShadowOpacity(0.6);
    layer().setShadowOffset({ 0, 3 });
    layer().setShadowRadius(6);
}

AlertView::~AlertView() = default;

void AlertView::setTitle(std::string title)
{
    m_title = std::move(title);
    if (m_titleLabel)
        m_titleLabel->setText(m_title);
    setNeedsLayout();
}

void AlertView::setMessage(std::string message)
{
    m_message = std::move(message);
    if (m_messageLabel)
        m_messageLabel->setText(m_message);
    setNeedsLayout();
}

void AlertView::setAlertViewStyle(AlertViewStyle style)
{
    if (style == m_style || m_visible)
        return;
    m_style = style;
    for (auto& field : m_textFields)
        field->removeFromSuperview();
    m_textFields.clear();
    int count = style == AlertViewStyle::Default ? 0 : style == AlertViewStyle::LoginAndPasswordInput ? 2 : 1;
    for (int i = 0; i < count; ++i) {
        auto field = TextField::create({ 0, 0, kWidth - 2 * kPadding, kFieldHeight });
        field->setBorderStyle(TextBorderStyle::Line);
        field->setBackgroundColor(cg::Color::whiteColor());
        field->setFont(cg::Font::systemFontOfSize(16));
        bool secure = style == AlertViewStyle::SecureTextInput || (style == AlertViewStyle::LoginAndPasswordInput && i == 1);
        field->setSecureTextEntry(secure);
        if (style == AlertViewStyle::LoginAndPasswordInput)
            field->setPlaceholder(i == 0 ? "Login" : "Password");
        m_textFields.push_back(field);
        addSubview(field);
    }
    setNeedsLayout();
}

std::shared_ptr<TextField> AlertView::textFieldAtIndex(int index) const
{
    if (index < 0 || static_cast<std::size_t>(index) >= m_textFields.size())
        return nullptr;
    return m_textFields[static_cast<std::size_t>(index)];
}

int AlertView::addButtonWithTitle(std::string title)
{
    m_buttonTitles.push_back(std::move(title));
    m_buttons.clear();
    return static_cast<int>(m_buttonTitles.size()) - 1;
}

std::string AlertView::buttonTitleAtIndex(int index) const
{
    if (index < 0 || index >= numberOfButtons())
        return {};
    return m_buttonTitles[static_cast<std::size_t>(index)];
}

void AlertView::setCancelButtonIndex(int index)
{
    m_cancelButtonIndex = index >= 0 && index < numberOfButtons() ? index : -1;
    m_buttons.clear();
}

int AlertView::firstOtherButtonIndex() const
{
    for (int i = 0; i < numberOfButtons(); ++i) {
        if (i != m_cancelButtonIndex)
            return i;
    }
    return -1;
}

std::shared_ptr<Button> AlertView::buttonAtIndex(int index) const
{
    if (index < 0 || static_cast<std::size_t>(index) >= m_buttons.size())
        return nullptr;
    return m_buttons[static_cast<std::size_t>(index)];
}

std::vector<std::shared_ptr<AlertView>> AlertView::visibleAlerts() { return visibleStack(); }

void AlertView::build()
{
    if (!m_titleLabel) {
        m_titleLabel = Label::create();
        m_titleLabel->setFont(cg::Font::boldSystemFontOfSize(18));
        m_titleLabel->setNumberOfLines(0);
        m_messageLabel = Label::create();
        m_messageLabel->setFont(cg::Font::systemFontOfSize(16));
        m_messageLabel->setNumberOfLines(0);
        for (auto& label : { m_titleLabel, m_messageLabel }) {
            label->setTextColor(cg::Color::whiteColor());
            label->setBackgroundColor(cg::Color::clearColor());
            label->setTextAlignment(cg::TextAlignment::Center);
            label->setShadowColor(cg::Color::colorWithWhite(0, 0.5));
            label->setShadowOffset({ 0, -1 });
            addSubview(label);
        }
    }
    m_titleLabel->setText(m_title);
    m_messageLabel->setText(m_message);
    if (m_buttons.size() == m_buttonTitles.size())
        return;
    for (auto& button : m_buttons)
        button->removeFromSuperview();
    m_buttons.clear();
    auto normal = buttonFace(0.75, 0.45, 0.35);
    auto cancel = buttonFace(0.45, 0.2, 0.35);
    auto pressed = buttonFace(0.35, 0.1, 0.6);
    std::weak_ptr<AlertView> weakSelf = std::static_pointer_cast<AlertView>(sharedFromThis());
    for (int i = 0; i < numberOfButtons(); ++i) {
        auto button = Button::buttonWithType(ButtonType::Custom);
        button->setTitle(m_buttonTitles[static_cast<std::size_t>(i)], ControlStateBit::Normal);
        button->setTitleColor(cg::Color::whiteColor(), ControlStateBit::Normal);
        button->setTitleShadowColor(cg::Color::colorWithWhite(0, 0.5), ControlStateBit::Normal);
        button->titleLabel()->setFont(cg::Font::boldSystemFontOfSize(18));
        button->titleLabel()->setShadowOffset({ 0, -1 });
        bool isCancel = i == m_cancelButtonIndex && numberOfButtons() == 2;
        button->setBackgroundImage(isCancel ? cancel : normal, ControlStateBit::Normal);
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

double AlertView::layoutHeight(bool apply)
{
    const double inner = kWidth - 2 * kPadding;
    double y = 16;
    auto place = [&](const std::shared_ptr<Label>& label, const std::string& text, double gap) {
        if (!label)
            return;
        label->setHidden(text.empty());
        if (text.empty())
            return;
        cg::Size size = label->sizeThatFits({ inner, 1000 });
        if (apply)
            label->setFrame({ kPadding, y, inner, std::ceil(size.height) });
        y += std::ceil(size.height) + gap;
    };
    place(m_titleLabel, m_title, 8);
    place(m_messageLabel, m_message, 8);
    y += 4;
    for (auto& field : m_textFields) {
        if (apply)
            field->setFrame({ kPadding, y, inner, kFieldHeight });
        y += kFieldHeight + 6;
    }
    if (!m_textFields.empty())
        y += 6;
    int count = static_cast<int>(m_buttons.size());
    if (count == 2) {
        double width = (kWidth - 2 * 11 - kButtonGap) / 2;
        // The cancel button stands on the left of a pair.
        int left = m_cancelButtonIndex == 1 ? 1 : 0;
        if (apply) {
            m_buttons[static_cast<std::size_t>(left)]->setFrame({ 11, y, width, kButtonHeight });
            m_buttons[static_cast<std::size_t>(1 - left)]->setFrame({ 11 + width + kButtonGap, y, width, kButtonHeight });
        }
        y += kButtonHeight;
    } else if (count > 0) {
        std::vector<int> order;
        for (int i = 0; i < count; ++i) {
            if (i != m_cancelButtonIndex)
                order.push_back(i);
        }
        if (m_cancelButtonIndex >= 0 && m_cancelButtonIndex < count)
            order.push_back(m_cancelButtonIndex);
        for (std::size_t k = 0; k < order.size(); ++k) {
            if (k)
                y += kButtonGap;
            if (apply)
                m_buttons[static_cast<std::size_t>(order[k])]->setFrame({ 11, y, kWidth - 22, kButtonHeight });
            y += kButtonHeight;
        }
    }
    return y + 15;
}

void AlertView::layoutSubviews() { layoutHeight(true); }

void AlertView::show()
{
    if (m_visible)
        return;
    auto protector = std::static_pointer_cast<AlertView>(sharedFromThis());
    build();
    Application& application = Application::sharedApplication();
    if (Window* key = application.keyWindow(); key && visibleStack().empty())
        m_previousKeyWindow = key->sharedFromThis();
    if (!visibleStack().empty())
        visibleStack().back()->m_window->setHidden(true);
    visibleStack().push_back(protector);
    m_visible = true;

    m_window = Window::create(screenBounds());
    m_window->setWindowLevel(kWindowLevelAlert);
    m_window->setBackgroundColor(cg::Color::clearColor());
    m_dimmingView = View::create(screenBounds());
    m_dimmingView->setBackgroundColor(cg::Color::colorWithWhite(0, 0.45));
    m_window->addSubview(m_dimmingView);
    double height = layoutHeight(false);
    // Alerts with text fields sit above the keyboard.
    double centreY = m_textFields.empty() ? screenBounds().size.height / 2 : 132;
    setTransform(cg::AffineTransform::identity());
    setAlpha(1);
    setFrame({ std::round((screenBounds().size.width - kWidth) / 2), std::round(centreY - height / 2), kWidth, height });
    layoutIfNeeded();
    m_window->addSubview(protector);
    m_window->makeKeyAndVisible();
    if (auto delegate = m_delegate.lock())
        delegate->willPresentAlertView(*this);
    if (!m_textFields.empty())
        m_textFields.front()->becomeFirstResponder();

    std::weak_ptr<AlertView> weakSelf = protector;
    auto presented = [weakSelf](bool) {
        auto self = weakSelf.lock();
        if (!self || !self->m_visible)
            return;
        if (auto delegate = self->m_delegate.lock())
            delegate->didPresentAlertView(*self);
    };
    if (!View::areAnimationsEnabled()) {
        presented(true);
        return;
    }
    // The pop: grow past full size, shrink a little under it, settle.
    m_dimmingView->setAlpha(0);
    setTransform(cg::AffineTransform::makeScale(0.01, 0.01));
    auto dimming = m_dimmingView;
    View::animateWithDuration(0.2, [dimming] { dimming->setAlpha(1); });
    View::animateWithDuration(0.2, [protector] { protector->setTransform(cg::AffineTransform::makeScale(1.1, 1.1)); },
        [weakSelf, presented](bool) {
            auto self = weakSelf.lock();
            if (!self)
                return;
            View::animateWithDuration(0.1, [self] { self->setTransform(cg::AffineTransform::makeScale(0.9, 0.9)); },
                [weakSelf, presented](bool) {
                    auto self = weakSelf.lock();
                    if (!self)
                        return;
                    View::animateWithDuration(0.1, [self] { self->setTransform(cg::AffineTransform::identity()); }, presented);
                });
        });
}

void AlertView::buttonTapped(int index)
{
    if (!m_visible || m_dismissing)
        return;
    auto protector = sharedFromThis();
    if (auto delegate = m_delegate.lock())
        delegate->alertViewClickedButtonAtIndex(*this, index);
    dismissWithClickedButtonIndex(index, true);
}

void AlertView::dismissWithClickedButtonIndex(int index, bool animated)
{
    if (!m_visible || m_dismissing)
        return;
    auto protector = std::static_pointer_cast<AlertView>(sharedFromThis());
    m_dismissing = true;
    endEditing(true);
    if (auto delegate = m_delegate.lock())
        delegate->alertViewWillDismissWithButtonIndex(*this, index);
    if (!animated || !View::areAnimationsEnabled() || !m_window) {
        finishDismiss(index);
        return;
    }
    auto dimming = m_dimmingView;
    View::animateWithDuration(0.2, [protector, dimming] {
        protector->setAlpha(0);
        if (dimming)
            dimming->setAlpha(0);
    },
        [protector, index](bool) { protector->finishDismiss(index); });
}

void AlertView::finishDismiss(int index)
{
    if (!m_visible)
        return;
    auto protector = std::static_pointer_cast<AlertView>(sharedFromThis());
    auto& stack = visibleStack();
    bool wasTop = !stack.empty() && stack.back() == protector;
    stack.erase(std::remove(stack.begin(), stack.end(), protector), stack.end());
    removeFromSuperview();
    if (m_window) {
        m_window->setHidden(true);
        m_window.reset();
    }
    m_dimmingView.reset();
    m_visible = false;
    m_dismissing = false;
    setAlpha(1);
    setTransform(cg::AffineTransform::identity());
    if (wasTop) {
        if (!stack.empty()) {
            stack.back()->m_window->setHidden(false);
            stack.back()->m_window->makeKeyAndVisible();
        } else if (auto previous = std::dynamic_pointer_cast<Window>(m_previousKeyWindow.lock())) {
            previous->makeKeyWindow();
        }
    }
    if (auto delegate = m_delegate.lock())
        delegate->alertViewDidDismissWithButtonIndex(*this, index);
}

void AlertView::drawRect(cg::Context& context, const cg::Rect&)
{
    cg::Rect panel = bounds().insetBy(1.5, 1.5);
    context.saveGState();
    context.beginPath();
    context.addRoundedRect(panel, 9);
    context.clip();
    context.setFillColor(cg::Color::colorWithRed(0.02, 0.08, 0.27, 0.84));
    context.fillRect(panel);
    // The gloss: a wide light ellipse over the top of the panel.
    context.setFillColor(cg::Color::colorWithWhite(1, 0.14));
    context.fillEllipseInRect({ panel.origin.x - panel.size.width * 0.5, panel.origin.y - 60, panel.size.width * 2, 100 });
    context.restoreGState();
    context.setLineWidth(2);
    context.setStrokeColor(cg::Color::colorWithWhite(0.9, 0.85));
    context.beginPath();
    context.addRoundedRect(panel, 9);
    context.strokePath();
}

std::string AlertView::describeExtra() const
{
    std::string text = "\"" + m_title + "\"";
    for (int i = 0; i < numberOfButtons(); ++i)
        text += (i ? ", " : " [") + m_buttonTitles[static_cast<std::size_t>(i)] + (i == m_cancelButtonIndex ? " (cancel)" : "");
    if (numberOfButtons())
        text += "]";
    return text;
}

} // namespace ui
