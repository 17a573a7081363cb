#pragma once

#include <string>

class KeyPad;

// What a keypad tells its user. Every method is optional.
class KeyPadDelegate {
public:
    virtual ~KeyPadDelegate() = default;
    // After every key and every setAmount: the amount as currency text and as a number.
    virtual void keyPadAmountChanged(KeyPad& /*keyPad*/, const std::string& /*amountText*/, double /*value*/) { }
    virtual void keyPadDoneKeypress() { }
    virtual void keyPadClearKeypress() { }
};
