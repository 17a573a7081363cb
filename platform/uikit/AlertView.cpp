/*
 * Measures, stacks, pops up and paints a centred panel holding a title, a scrollable message, text
 * fields and buttons, with ModalPanel providing the window. show builds the views, hides the alert
 * it covers, puts itself on a shared stack, measures with layoutHeight and presents itself;
 * layoutSubviews runs the same layoutHeight to place the parts. When an alert has left,
 * panelDidLeave takes it off the stack and, if it was on top, brings back the one beneath. The
 * stack is shared by all alerts, and its last entry is the one on top.
 */
#include <uikit/AlertView.h>

#include <algorithm>
#include <cmath>

#include <graphics/Context.h>
#include <graphics/Image.h>
#include <uikit/Application.h>
#include <uikit/Button.h>
#include <uikit/Label.h>
#include <uikit/ScrollView.h>
#include <uikit/TextField.h>
#include <uikit/Window.h>

namespace ui {

namespace {

constexpr double kPadding = 12;
constexpr double kButtonHeight = 43;
constexpr double kButtonCornerRadius = 6;
constexpr double kButtonGap = 8;
constexpr double kFieldHeight = 29;
// The room an alert leaves to the screen's edges (and the status bar), and the centre of an alert
// with text fields (above the keyboard).
constexpr double kScreenMargin = 10;
constexpr double kCentreWithFieldsY = 132;
// A message is measured whole, however long: only then can the alert tell that it must scroll.
constexpr double kUnboundedHeight = 1e6;

// In order of showing, the newest last. The shared pointers keep a shown alert alive until
// panelDidLeave erases it, even if its creator has let go.
std::vector<std::shared_ptr<AlertView>>& visibleStack()
{
    static std::vector<std::shared_ptr<AlertView>> s_visible;
    return s_visible;
}

// A resizable button face: a rounded, glossy translucent rectangle.
std::shared_ptr<const cg::Image> buttonFace(double topWhite, double bottomWhite, double alpha)
{
    // The last two colours follow from bottomWhite, so the face darkens and then lightens a
    // little: 0.75 and 0.45 give 0.75, 0.45, 0.27, 0.36.
    return ModalButtonFace { kButtonHeight, kButtonCornerRadius, 10,
        { cg::Color::colorWithWhite(topWhite, alpha), cg::Color::colorWithWhite(bottomWhite, alpha),
            cg::Color::colorWithWhite(bottomWhite * 0.6, alpha), cg::Color::colorWithWhite(bottomWhite * 0.8, alpha) },
        cg::Color::colorWithWhite(0, 0.55), cg::Color::colorWithWhite(1, 0.35) }
        .image();
}

} // namespace

// The cancel button is added first and so has index 0 with the others from 1; without it the
// others start at 0.
std::shared_ptr<AlertView> AlertView::create(std::string title, std::string message, std::weak_ptr<AlertViewDelegate> delegate,
    std::optional<std::string> cancelButtonTitle, std::vector<std::string> otherButtonTitles)
{
    auto alert = std::make_shared<AlertView>();
    alert->setTitle(std::move(title));
    alert->m_message = std::move(message);
    alert->m_delegate = std::move(delegate);
    if (cancelButtonTitle)
        alert->setCancelButtonIndex(alert->addButtonWithTitle(std::move(*cancelButtonTitle)));
    for (auto& other : otherButtonTitles)
        alert->addButtonWithTitle(std::move(other));
    return alert;
}

AlertView::AlertView()
    : ModalPanel({ 0, 0, kWidth, 120 })
{
    // A filled background would show as square corners around the rounded panel that drawRect
    // paints.
    setBackgroundColor(cg::Color::clearColor());
    layer().setShadowColor(cg::Color::blackColor());
    layer().setShadowOpacity(0.6);
    layer().setShadowOffset({ 0, 3 });
    layer().setShadowRadius(6);
}

AlertView::~AlertView() = default;

void AlertView::setMessage(std::string message)
{
    m_message = std::move(message);
    // The label exists only after the first build; until then the text waits in m_message and
    // build copies it over.
    if (m_messageLabel)
        m_messageLabel->setText(m_message);
    setNeedsLayout();
}

void AlertView::setAlertViewStyle(AlertViewStyle style)
{
    // The fields count towards the height and decide the centre, both of which show has already
    // used, so a visible alert keeps its style.
    if (style == m_style || isVisible())
        return;
    m_style = style;
    // The old fields must leave the panel before the vector lets go of them, or they would stay on
    // it out of reach. Text typed into them is lost.
    for (auto& field : m_textFields)
        field->removeFromSuperview();
    m_textFields.clear();
    int count = style == AlertViewStyle::Default ? 0 : style == AlertViewStyle::LoginAndPasswordInput ? 2 : 1;
    for (int i = 0; i < count; ++i) {
        auto field = TextField::create({ 0, 0, kWidth - 2 * kPadding, kFieldHeight });
        field->setBorderStyle(TextBorderStyle::Line);
        field->setBackgroundColor(cg::Color::whiteColor());
        field->setFont(cg::Font::systemFontOfSize(16));
        // The only field of SecureTextInput is secure, and so is the second of the login pair.
        bool secure = style == AlertViewStyle::SecureTextInput || (style == AlertViewStyle::LoginAndPasswordInput && i == 1);
        field->setSecureTextEntry(secure);
        if (style == AlertViewStyle::LoginAndPasswordInput)
            field->setPlaceholder(i == 0 ? "Login" : "Password");
        m_textFields.push_back(field);
        addSubview(field);
    }
    setNeedsLayout();
}

// An index out of range gives null, as does any index in the default style, which has no fields.
std::shared_ptr<TextField> AlertView::textFieldAtIndex(int index) const
{
    if (index < 0 || static_cast<std::size_t>(index) >= m_textFields.size())
        return nullptr;
    return m_textFields[static_cast<std::size_t>(index)];
}

// Returns a copy, so a caller can walk it while alerts come and go, and it keeps those alerts
// alive meanwhile.
std::vector<std::shared_ptr<AlertView>> AlertView::visibleAlerts() { return visibleStack(); }

void AlertView::build()
{
    // The title, the message label and its scroll view are made together, so the presence of the
    // title label stands for all three.
    if (!titleLabel()) {
        auto title = makeLabel(cg::Font::boldSystemFontOfSize(18), cg::Color::whiteColor());
        m_messageLabel = makeLabel(cg::Font::systemFontOfSize(16), cg::Color::whiteColor());
        m_messageScroll = ScrollView::create();
        m_messageScroll->setBackgroundColor(cg::Color::clearColor());
        m_messageScroll->addSubview(m_messageLabel);
        addSubview(title);
        addSubview(m_messageScroll);
        setTitleLabel(title);
    }
    m_messageLabel->setText(m_message);
    if (areButtonsBuilt())
        return;
    auto normal = buttonFace(0.75, 0.45, 0.35);
    auto cancel = buttonFace(0.45, 0.2, 0.35);
    auto pressed = buttonFace(0.35, 0.1, 0.6);
    // Only the cancel button of a pair looks set apart; stacked, it is told by its place.
    int setApart = numberOfButtons() == 2 ? cancelButtonIndex() : -1;
    // With two buttons and cancel at 0, button 0 gets the cancel face; with three, setApart is -1
    // and matches no index, so all look alike.
    buildButtons([&](Button& button, int index) {
        button.setTitleColor(cg::Color::whiteColor(), ControlStateBit::Normal);
        button.setTitleShadowColor(cg::Color::colorWithWhite(0, 0.5), ControlStateBit::Normal);
        button.titleLabel()->setFont(cg::Font::boldSystemFontOfSize(18));
        button.titleLabel()->setShadowOffset({ 0, -1 });
        button.setBackgroundImage(index == setApart ? cancel : normal, ControlStateBit::Normal);
        button.setBackgroundImage(pressed, ControlStateBit::Highlighted);
    });
}

// The tallest alert that fits around its fixed centre. The nearer edge sets the limit, and twice
// the room on that side is the height. On a 320 by 480 screen with a 20-point status bar this
// gives 2 * (220 - 10) = 420, or 2 * (112 - 10) = 204 with text fields.
double AlertView::maximumHeight() const
{
    const cg::Rect screen = screenBounds();
    // The status bar is drawn over every window: the alert stays clear of it where it spans the
    // top, as in portrait.
    const cg::Rect statusBar = Application::sharedApplication().statusBarFrame();
    // The bar counts only when it lies along the top edge over the full width; otherwise the
    // screen's own edge is the limit.
    const double top = statusBar.minY() <= screen.minY() && statusBar.width() >= screen.width() ? statusBar.maxY() : screen.minY();
    const double centreY = m_textFields.empty() ? screen.midY() : kCentreWithFieldsY;
    return std::max(0.0, 2 * (std::min(centreY - top, screen.maxY() - centreY) - kScreenMargin));
}

// Works in two passes: it first adds up all but the message to find the room left for it, then
// walks down the panel with y. The gaps in around must match those of the walk; changing one alone
// would give the message the wrong room. A title of 22, a message of 40 and two buttons make
// around 116 and the result 156.
double AlertView::layoutHeight(bool apply)
{
    const double inner = kWidth - 2 * kPadding;
    // The parts around the message first: the message gets what is left of the screen's height
    // and scrolls when it needs more, so that the buttons always stay on screen.
    auto heightOf = [&](const std::shared_ptr<Label>& label, const std::string& text) {
        // A missing label or an empty text counts as 0, which also removes the gap that would
        // follow it.
        return label && !text.empty() ? std::ceil(label->sizeThatFits({ inner, kUnboundedHeight }).height) : 0.0;
    };
    const double titleHeight = heightOf(titleLabel(), title());
    const double messageHeight = heightOf(m_messageLabel, m_message);
    const double fieldsHeight = m_textFields.empty() ? 0 : static_cast<double>(m_textFields.size()) * (kFieldHeight + 6) + 6;
    const auto& buttons = this->buttons();
    int count = static_cast<int>(buttons.size());
    // Two buttons share one row of 43; three are stacked and take 3 * 43 + 2 * 8 = 145.
    const double buttonsHeight = count == 0 ? 0 : count == 2 ? kButtonHeight : count * kButtonHeight + (count - 1) * kButtonGap;
    const double around
        = 16 + (titleHeight > 0 ? titleHeight + 8 : 0) + (messageHeight > 0 ? 8 : 0) + 4 + fieldsHeight + buttonsHeight + 15;
    // With a limit of 420 and 116 around it, a message of 600 is shown 304 high and scrolls. When
    // the other parts already use up the limit, it gets 0 and not a negative height.
    const double messageShown = std::min(messageHeight, std::max(0.0, std::floor(maximumHeight() - around)));

    double y = 16;
    if (titleLabel()) {
        titleLabel()->setHidden(titleHeight == 0);
        if (apply && titleHeight > 0)
            titleLabel()->setFrame({ kPadding, y, inner, titleHeight });
    }
    if (titleHeight > 0)
        y += titleHeight + 8;
    if (m_messageScroll) {
        m_messageScroll->setHidden(messageHeight == 0);
        if (apply && messageHeight > 0) {
            m_messageScroll->setFrame({ kPadding, y, inner, messageShown });
            // The content keeps the full height while the frame has only the shown part; that
            // difference is what there is to scroll.
            m_messageScroll->setContentSize({ inner, messageHeight });
            m_messageLabel->setFrame({ 0, 0, inner, messageHeight });
        }
    }
    if (messageHeight > 0)
        y += messageShown + 8;
    y += 4;
    for (auto& field : m_textFields) {
        if (apply)
            field->setFrame({ kPadding, y, inner, kFieldHeight });
        y += kFieldHeight + 6;
    }
    if (!m_textFields.empty())
        y += 6;
    if (count == 2) {
        double width = (kWidth - 2 * 11 - kButtonGap) / 2;
        // The cancel button stands on the left of a pair.
        int left = cancelButtonIndex() == 1 ? 1 : 0;
        if (apply) {
            buttons[static_cast<std::size_t>(left)]->setFrame({ 11, y, width, kButtonHeight });
            buttons[static_cast<std::size_t>(1 - left)]->setFrame({ 11 + width + kButtonGap, y, width, kButtonHeight });
        }
        y += kButtonHeight;
    } else if (count > 0) {
        // Places from top to bottom, cancel last whatever its index: three buttons with cancel at
        // 0 are stacked as 1, 2, 0.
        std::vector<int> order;
        for (int i = 0; i < count; ++i) {
            if (i != cancelButtonIndex())
                order.push_back(i);
        }
        if (cancelButtonIndex() >= 0 && cancelButtonIndex() < count)
            order.push_back(cancelButtonIndex());
        for (std::size_t k = 0; k < order.size(); ++k) {
            if (k)
                y += kButtonGap;
            if (apply)
                buttons[static_cast<std::size_t>(order[k])]->setFrame({ 11, y, kWidth - 22, kButtonHeight });
            y += kButtonHeight;
        }
    }
    return y + 15;
}

void AlertView::layoutSubviews() { layoutHeight(true); }

void AlertView::show()
{
    if (isVisible())
        return;
    auto protector = std::static_pointer_cast<AlertView>(sharedFromThis());
    build();
    auto& stack = visibleStack();
    // Done before the push, while the last entry is still the alert being covered. Its window is
    // only hidden, so panelDidLeave can show it again.
    if (!stack.empty())
        stack.back()->window()->setHidden(true);
    stack.push_back(protector);
    double height = layoutHeight(false);
    // Alerts with text fields sit above the keyboard.
    double centreY = m_textFields.empty() ? screenBounds().size.height / 2 : kCentreWithFieldsY;
    presentInOwnWindow({ std::round((screenBounds().size.width - kWidth) / 2), std::round(centreY - height / 2), kWidth, height }, 0.45);
    // The first field takes the focus once the alert is in its window, before the arrival has
    // played.
    if (!m_textFields.empty())
        m_textFields.front()->becomeFirstResponder();
    beginArrival();
}

// Three steps, each started by the end of the one before: 0.2 s up to 1.1, 0.1 s down to 0.9 and
// 0.1 s to full size. The backdrop fades in during the first.
void AlertView::animateArrival(std::function<void()> done)
{
    // The pop: grow past full size, shrink a little under it, settle.
    auto dimming = dimmingView();
    dimming->setAlpha(0);
    setTransform(cg::AffineTransform::makeScale(0.01, 0.01));
    View::animateWithDuration(0.2, [dimming] { dimming->setAlpha(1); });
    // The completions hold the alert weakly: if it is gone between two steps the chain ends there,
    // and done is not called.
    std::weak_ptr<View> weakSelf = sharedFromThis();
    View::animateWithDuration(
        0.2, [self = sharedFromThis()] { self->setTransform(cg::AffineTransform::makeScale(1.1, 1.1)); },
        [weakSelf, done](bool) {
            auto self = weakSelf.lock();
            if (!self)
                return;
            View::animateWithDuration(
                0.1, [self] { self->setTransform(cg::AffineTransform::makeScale(0.9, 0.9)); },
                [weakSelf, done](bool) {
                    auto self = weakSelf.lock();
                    if (!self)
                        return;
                    View::animateWithDuration(
                        0.1, [self] { self->setTransform(cg::AffineTransform::identity()); }, [done](bool) { done(); });
                });
        });
}

void AlertView::animateLeaving(std::function<void()> done)
{
    // The animation holds the alert, so it lives through its own fade.
    auto self = sharedFromThis();
    auto dimming = dimmingView();
    View::animateWithDuration(
        0.2,
        [self, dimming] {
            self->setAlpha(0);
            if (dimming)
                dimming->setAlpha(0);
        },
        [done = std::move(done)](bool) { done(); });
}

// With A, B and C shown in that order, C leaving shows B again and makes its window key. B leaving
// while covered changes nothing on screen. The last one to leave, or one not on the stack, goes
// through ModalPanel's own handling.
void AlertView::panelDidLeave()
{
    auto& stack = visibleStack();
    auto position = std::find_if(stack.begin(), stack.end(), [this](const auto& entry) { return entry.get() == this; });
    if (position == stack.end()) {
        ModalPanel::panelDidLeave();
        return;
    }
    // Worked out before the erase, which makes position invalid; the neighbour above is reached
    // through it for the same reason.
    bool wasTop = position + 1 == stack.end();
    // Covered, it gives the one above the window to give back when the last alert goes.
    if (!wasTop)
        handPreviousKeyWindowTo(**(position + 1));
    stack.erase(position);
    if (!wasTop)
        return;
    if (stack.empty()) {
        ModalPanel::panelDidLeave();
        return;
    }
    Window* below = stack.back()->window();
    below->setHidden(false);
    below->makeKeyAndVisible();
}

double AlertView::buttonCornerRadius() const { return kButtonCornerRadius; }

void AlertView::tellDelegate(ModalPanelEvent event, int buttonIndex)
{
    // The places in this table count: click, will present, did present, will dismiss, did dismiss.
    static constexpr ModalPanelDelegateMethods<AlertView, AlertViewDelegate> kMethods {
        &AlertViewDelegate::alertViewClickedButtonAtIndex,
        &AlertViewDelegate::willPresentAlertView,
        &AlertViewDelegate::didPresentAlertView,
        &AlertViewDelegate::alertViewWillDismissWithButtonIndex,
        &AlertViewDelegate::alertViewDidDismissWithButtonIndex,
    };
    kMethods.send(m_delegate.lock().get(), *this, event, buttonIndex);
}

void AlertView::drawRect(cg::Context& context, const cg::Rect&)
{
    // The 2-point border is centred on this outline and reaches 1 point beyond it, so the inset of
    // 1.5 keeps it inside the bounds.
    cg::Rect panel = bounds().insetBy(1.5, 1.5);
    context.saveGState();
    context.beginPath();
    context.addRoundedRect(panel, 9);
    context.clip();
    context.setFillColor(cg::Color::colorWithRed(0.02, 0.08, 0.27, 0.84));
    context.fillRect(panel);
    // The gloss: a wide light ellipse over the top of the panel.
    context.setFillColor(cg::Color::colorWithWhite(1, 0.14));
    // Twice as wide as the panel and starting 60 points above it, the 100-point ellipse reaches 40
    // points into the panel at the middle and less towards the sides. The clip cuts off the rest.
    context.fillEllipseInRect({ panel.origin.x - panel.size.width * 0.5, panel.origin.y - 60, panel.size.width * 2, 100 });
    // Lifts the clip before the border is drawn; otherwise the outer half of the line would be cut
    // away.
    context.restoreGState();
    context.setLineWidth(2);
    context.setStrokeColor(cg::Color::colorWithWhite(0.9, 0.85));
    context.beginPath();
    context.addRoundedRect(panel, 9);
    context.strokePath();
}

std::string AlertView::describeExtra() const { return describePanel(); }

} // namespace ui
