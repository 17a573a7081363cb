#pragma once

// What the progress overlay tells its delegate.
class MBProgressHUDDelegate {
public:
    virtual ~MBProgressHUDDelegate() = default;
    // The overlay has been hidden (after its fade, if any).
    virtual void hudWasHidden() { }
};
