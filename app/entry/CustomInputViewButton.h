#pragma once

#include <uikit/Button.h>

#include <memory>

// A button that can become first responder and carries an input view: tapping a form row makes
// it first responder, and its keypad or wheel slides up where the keyboard would. The desktop's
// paste (Ctrl+V) goes to a keypad input view (KeyPad::paste). Main thread.
class CustomInputViewButton : public ui::Button {
public:
    [[nodiscard]] static std::shared_ptr<CustomInputViewButton> buttonWithType(ui::ButtonType type);
    explicit CustomInputViewButton(ui::ButtonType type);

    [[nodiscard]] bool canBecomeFirstResponder() const override { return true; }
    [[nodiscard]] std::shared_ptr<ui::View> inputView() const override { return m_inputView; }
    void setInputView(std::shared_ptr<ui::View> view) { m_inputView = std::move(view); }
    [[nodiscard]] std::shared_ptr<ui::View> inputAccessoryView() const override { return m_inputAccessoryView; }
    void setInputAccessoryView(std::shared_ptr<ui::View> view) { m_inputAccessoryView = std::move(view); }

    bool keyPressed(ui::Key key) override;

    [[nodiscard]] std::string className() const override { return "CustomInputViewButton"; }

private:
    std::shared_ptr<ui::View> m_inputView;
    std::shared_ptr<ui::View> m_inputAccessoryView;
};
