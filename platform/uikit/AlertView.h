#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <uikit/View.h>

namespace ui {

class AlertView;
class Button;
class Label;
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
//
// An alert shown while another is up covers it; the one below comes back when the top one goes.
// A shown alert keeps itself alive until it is dismissed. The delegate is held weakly. Main
// thread only.
class AlertView : public View {
public:
    static constexpr double kWidth = 284;

    [[nodiscard]] static std::shared_ptr<AlertView> create(std::string title, std::string message,
        std::weak_ptr<AlertViewDelegate> delegate = {}, std::optional<std::string> cancelButtonTitle = std::nullopt,
        std::vector<std::string> otherButtonTitles = {});
    ~AlertView() override;

    [[nodiscard]] const std::string& title() const { return m_title; }
    void setTitle(std::string title);
    [[nodiscard]] const std::string& message() const { return m_message; }
    void setMessage(std::string message);
    [[nodiscard]] std::shared_ptr<AlertViewDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(std::weak_ptr<AlertViewDelegate> delegate) { m_delegate = std::move(delegate); }
    [[nodiscard]] AlertViewStyle alertViewStyle() const { return m_style; }
    void setAlertViewStyle(AlertViewStyle style);
    // The text fields of the input styles (0: the text or login, 1: the password); null else.
    [[nodiscard]] std::shared_ptr<TextField> textFieldAtIndex(int index) const;

    int addButtonWithTitle(std::string title);
    [[nodiscard]] std::string buttonTitleAtIndex(int index) const;
    [[nodiscard]] int numberOfButtons() const { return static_cast<int>(m_buttonTitles.size()); }
    [[nodiscard]] int cancelButtonIndex() const { return m_cancelButtonIndex; }
    void setCancelButtonIndex(int index);
    // -1 when there is no other button.
    [[nodiscard]] int firstOtherButtonIndex() const;
    // The button shown for an index (null before show()).
    [[nodiscard]] std::shared_ptr<Button> buttonAtIndex(int index) const;

    [[nodiscard]] bool isVisible() const { return m_visible; }
    void show();
    // Dismisses as if the button had been tapped, without clickedButtonAtIndex.
    void dismissWithClickedButtonIndex(int index, bool animated);
    // The alerts on screen now, bottom first.
    [[nodiscard]] static std::vector<std::shared_ptr<AlertView>> visibleAlerts();

    void layoutSubviews() override;
    void drawRect(cg::Context& context, const cg::Rect& rect) override;
    [[nodiscard]] std::string className() const override { return "AlertView"; }
    [[nodiscard]] std::string describeExtra() const override;

    AlertView();

private:
    void build();
    void buttonTapped(int index);
    double layoutHeight(bool apply);
    void finishDismiss(int index);

    std::string m_title;
    std::string m_message;
    std::weak_ptr<AlertViewDelegate> m_delegate;
    AlertViewStyle m_style { AlertViewStyle::Default };
    std::vector<std::string> m_buttonTitles;
    int m_cancelButtonIndex { -1 };
    std::vector<std::shared_ptr<Button>> m_buttons;
    std::vector<std::shared_ptr<TextField>> m_textFields;
    std::shared_ptr<Label> m_titleLabel;
    std::shared_ptr<Label> m_messageLabel;
    std::shared_ptr<Window> m_window;
    std::shared_ptr<View> m_dimmingView;
    std::weak_ptr<View> m_previousKeyWindow;
    bool m_visible { false };
    bool m_dismissing { false };
};

} // namespace ui
