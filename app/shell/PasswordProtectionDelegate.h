#pragma once

// Told by the lock screen before and after it goes away (both optional).
class PasswordProtectionDelegate {
public:
    virtual ~PasswordProtectionDelegate() = default;
    virtual void willHidePasswordProtection() { }
    virtual void didHidePasswordProtection() { }
};
