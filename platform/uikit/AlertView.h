#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <uikit/ModalPanel.h>

namespace ui {

class AlertView;
class Label;
class ScrollView;
class TextField;

enum class AlertViewStyle { Default = 0, SecureTextInput = 1, PlainTextInput = 2, LoginAndPasswordInput = 3 };

// The calls an alert makes, in this order for a tap: clickedButtonAtIndex, then
// willDismissWithButtonIndex, then (after the fade) didDismissWithButtonIndex.
class AlertViewDelegate {
public:
    virtual ~AlertViewDelegate() = default;
    virtual void alertViewClickedButtonAtIndex(AlertView&, int) { }
    virtual void willPresentAlertView(AlertView&) { }
    virtual void didPresentAlertView(AlertView&) { }
    virtual void alertViewWillDismissWithButtonIndex(AlertView&, int) { }
    virtual void alertViewDidDismissWithButtonIndex(AlertView&, int) { }
};

// A modal message with buttons, in the manner of the platform's alert view: a rounded dark-blue
// translucent panel with the title, the message, text fields for the input styles and the
// buttons, in a window of its own above everything (alert level) over a dimmed backdrop. It
// pops in with a bounce and fades out. Button indexes: the cancel button (when given) is 0, the
// other titles follow in order, addButtonWithTitle appends. Two buttons stand side by side
// (cancel on the left); one or three and more are stacked with the cancel button last.
// The alert fits the screen (above the keyboard's place when it has text fields): a message too
// long for the room left by the title, the fields and the buttons scrolls, so the buttons are
// always on screen, where a tap and the keys reach them.
// Escape presses the cancel button and Return the default one (ModalPanel::defaultButtonIndex):
// an alert that asks before data is destroyed or replaced marks that button
// (setDestructiveButtonIndex, which changes nothing of its look), so that Return cancels it.
//
// An alert shown while another is up covers it; the one below comes back when the top one goes.
// A shown alert keeps itself alive until it is dismissed. The delegate is held weakly. Main
// thread only.
class AlertView : public ModalPanel {
public:
    static constexpr double kWidth = 284;

    [[nodiscard]] static std::shared_ptr<AlertView> create(std::string title, std::string message,
        std::weak_ptr<AlertViewDelegate> delegate = {}, std::optional<std::string> cancelButtonTitle = std::nullopt,
        std::vector<std::string> otherButtonTitles = {});
    ~AlertView() override;

    [[nodiscard]] const std::string& message() const { return m_message; }
    void setMessage(std::string message);
    [[nodiscard]] std::shared_ptr<AlertViewDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(std::weak_ptr<AlertViewDelegate> delegate) { m_delegate = std::move(delegate); }
    [[nodiscard]] AlertViewStyle alertViewStyle() const { return m_style; }
    void setAlertViewStyle(AlertViewStyle style);
    // The text fields of the input styles (0: the text or login, 1: the password); null else.
    [[nodiscard]] std::shared_ptr<TextField> textFieldAtIndex(int index) const;

    // -1 when there is no other button.
    [[nodiscard]] int firstOtherButtonIndex() const { return firstButtonIndexExcept(cancelButtonIndex()); }

    void show();
    // The alerts on screen now, bottom first.
    [[nodiscard]] static std::vector<std::shared_ptr<AlertView>> visibleAlerts();

    void layoutSubviews() override;
    void drawRect(cg::Context& context, const cg::Rect& rect) override;
    [[nodiscard]] std::string className() const override { return "AlertView"; }
    [[nodiscard]] std::string describeExtra() const override;

    AlertView();

private:
    void tellDelegate(ModalPanelEvent event, int buttonIndex) override;
    void animateArrival(std::function<void()> done) override;
    void animateLeaving(std::function<void()> done) override;
    void panelDidLeave() override;
    [[nodiscard]] double buttonCornerRadius() const override;
    void build();
    // The panel's height for its contents; lays them out when `apply`.
    double layoutHeight(bool apply);
    // The tallest the panel may be on this screen.
    [[nodiscard]] double maximumHeight() const;

    std::string m_message;
    std::weak_ptr<AlertViewDelegate> m_delegate;
    AlertViewStyle m_style { AlertViewStyle::Default };
    std::vector<std::shared_ptr<TextField>> m_textFields;
    std::shared_ptr<Label> m_messageLabel;
    // Holds the message label: it scrolls when the message is taller than the room it has.
    std::shared_ptr<ScrollView> m_messageScroll;
};

} // namespace ui
