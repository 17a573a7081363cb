#include "CustomInputViewButton.h"

std::shared_ptr<CustomInputViewButton> CustomInputViewButton::buttonWithType(ui::ButtonType type)
{
    return std::make_shared<CustomInputViewButton>(type);
}

CustomInputViewButton::CustomInputViewButton(ui::ButtonType type)
    : ui::Button(type)
{ }
