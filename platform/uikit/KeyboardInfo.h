#pragma once

#include <optional>

#include <foundation/NotificationCenter.h>
#include <graphics/Geometry.h>
#include <uikit/Animation.h>

namespace ui {

// The keyboard notifications and what they carry. They are posted (sender null) when the panel
// at the bottom of the screen (an input view or the system keyboard) comes up, goes down or
// changes. The user info holds the platform's keys: the frames as rectangle texts
// ("{{0, 264}, {320, 216}}", screen points), the duration (a double, 0.25) and the curve
// (an integer, ease-in-out 0); the payload holds the same as a KeyboardInfo value, which
// from() reads.
struct KeyboardInfo {
    static constexpr const char* kWillShowNotification = "UIKeyboardWillShowNotification";
    static constexpr const char* kDidShowNotification = "UIKeyboardDidShowNotification";
    static constexpr const char* kWillHideNotification = "UIKeyboardWillHideNotification";
    static constexpr const char* kDidHideNotification = "UIKeyboardDidHideNotification";
    static constexpr const char* kFrameBeginUserInfoKey = "UIKeyboardFrameBeginUserInfoKey";
    static constexpr const char* kFrameEndUserInfoKey = "UIKeyboardFrameEndUserInfoKey";
    static constexpr const char* kAnimationDurationUserInfoKey = "UIKeyboardAnimationDurationUserInfoKey";
    static constexpr const char* kAnimationCurveUserInfoKey = "UIKeyboardAnimationCurveUserInfoKey";
    static constexpr double kAnimationDuration = 0.25;

    cg::Rect frameBegin;
    cg::Rect frameEnd;
    double animationDuration { kAnimationDuration };
    AnimationCurve animationCurve { AnimationCurve::EaseInOut };

    [[nodiscard]] static std::optional<KeyboardInfo> from(const ns::Notification& notification);
    // The user info dictionary of the notification.
    [[nodiscard]] ns::Value userInfo() const;
};

} // namespace ui
