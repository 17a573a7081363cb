#pragma once

#include <atomic>
#include <string>

namespace ui {

// The platform's device orientations (same values).
enum class DeviceOrientation {
    Unknown = 0,
    Portrait = 1,
    PortraitUpsideDown = 2,
    LandscapeLeft = 3,
    LandscapeRight = 4,
    FaceUp = 5,
    FaceDown = 6,
};

enum class UserInterfaceIdiom { Phone = 0, Pad = 1 };

// The phone as the application sees it: model, system and its version, a stable vendor
// identifier, and the orientation that the host changes (Ctrl+Left / Ctrl+Right). While
// orientation notifications are being generated, a change posts
// "UIDeviceOrientationDidChangeNotification" (sender: the device) on the main thread.
// The readers are thread-safe; setOrientation and playInputClick belong to the main thread.
class Device {
public:
    static constexpr const char* kOrientationDidChangeNotification = "UIDeviceOrientationDidChangeNotification";

    [[nodiscard]] static Device& currentDevice();

    [[nodiscard]] std::string model() const { return "iPhone"; }
    [[nodiscard]] std::string localizedModel() const { return "iPhone"; }
    [[nodiscard]] std::string systemName() const { return "iPhone OS"; }
    [[nodiscard]] std::string systemVersion() const { return "6.1"; }
    // The user's name for the phone: the machine's host name.
    [[nodiscard]] std::string name() const;
    // A UUID string that stays the same on this machine for this application.
    [[nodiscard]] std::string identifierForVendor() const;
    [[nodiscard]] UserInterfaceIdiom userInterfaceIdiom() const { return UserInterfaceIdiom::Phone; }
    [[nodiscard]] bool isMultitaskingSupported() const { return true; }

    [[nodiscard]] DeviceOrientation orientation() const { return m_orientation.load(); }
    // Sets the orientation (the host's turn of the phone); posts the notification when it
    // changed and notifications are on.
    void setOrientation(DeviceOrientation orientation);
    // Counted: notifications are on while begins outnumber ends.
    void beginGeneratingDeviceOrientationNotifications();
    void endGeneratingDeviceOrientationNotifications();
    [[nodiscard]] bool isGeneratingDeviceOrientationNotifications() const { return m_generating.load() > 0; }

    // The keyboard click: heard only while the shown input view (or its accessory) adopts
    // InputViewAudioFeedback and enables clicks; silent without a sound device.
    void playInputClick();

private:
    Device() = default;
    std::atomic<DeviceOrientation> m_orientation { DeviceOrientation::Portrait };
    std::atomic<int> m_generating { 0 };
};

} // namespace ui
