/*
 * Routes the paste key to a keypad used as the button's input view and leaves other keys to
 * ui::Button.
 */
#include "CustomInputViewButton.h"

#include "KeyPad.h"

#include <uikit/Pasteboard.h>

std::shared_ptr<CustomInputViewButton> CustomInputViewButton::buttonWithType(ui::ButtonType type)
{
    return std::make_shared<CustomInputViewButton>(type);
}

CustomInputViewButton::CustomInputViewButton(ui::ButtonType type)
    : ui::Button(type)
{ }

bool CustomInputViewButton::keyPressed(ui::Key key)
{
    if (key == ui::Key::Paste) {
        if (auto keyPad = std::dynamic_pointer_cast<KeyPad>(m_inputView)) {
            if (auto text = ui::Pasteboard::generalPasteboard().string())
                (void)keyPad->paste(*text);
            // Counts as handled even when the pasteboard has no text; with any other input view
            // the base class gets the key.
            return true;
        }
    }
    return ui::Button::keyPressed(key);
}
