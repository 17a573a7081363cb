/*
 * Reads a keyboard notification's typed payload and builds the keyed dictionary form of the same
 * values.
 */
#include <uikit/KeyboardInfo.h>

namespace ui {

std::optional<KeyboardInfo> KeyboardInfo::from(const ns::Notification& notification)
{
    // The pointer form of any_cast yields null on another payload type rather than throwing.
    if (const auto* info = std::any_cast<KeyboardInfo>(&notification.payload))
        return *info;
    return std::nullopt;
}

ns::Value KeyboardInfo::userInfo() const
{
    ns::Value::Dictionary info;
    info.set(kFrameBeginUserInfoKey, cg::stringFromRect(frameBegin));
    info.set(kFrameEndUserInfoKey, cg::stringFromRect(frameEnd));
    info.set(kAnimationDurationUserInfoKey, animationDuration);
    info.set(kAnimationCurveUserInfoKey, static_cast<int>(animationCurve));
    return info;
}

} // namespace ui
