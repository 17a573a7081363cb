/*
 * Reports who the phone is and passes on device-wide signals. The name comes from the host and the
 * vendor identifier from hashing the machine's identity. Orientation changes go out through the
 * notification center, and key clicks go to the system sound when the shown input views ask for
 * them. The orientation and the count of notification requests are atomics, which lets other
 * threads read them while the main thread changes them.
 */
#include <uikit/Device.h>

#include <cstdio>
#include <fstream>

#include <unistd.h>

#include <foundation/Bundle.h>
#include <foundation/Digest.h>
#include <foundation/NotificationCenter.h>
#include <uikit/Application.h>
#include <uikit/InputViewAudioFeedback.h>
#include <uikit/InputViewHost.h>
#include <uikit/SystemSound.h>
#include <uikit/View.h>

namespace ui {

Device& Device::currentDevice()
{
    static Device* device = new Device;
    return *device;
}

std::string Device::name() const
{
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) != 0 || host[0] == '\0')
        return "iPhone";
    return host;
}

std::string Device::identifierForVendor() const
{
    // Derived from the machine's identity and the vendor's name: stable on this machine, the
    // same for every run, different on another machine.
    std::string machine;
    // The first file that yields a non-empty first line wins. Without either, the host name is
    // hashed instead, and the identifier then changes if the host is renamed.
    for (const char* path : { "/etc/machine-id", "/var/lib/dbus/machine-id" }) {
        std::ifstream in(path);
        if (in && std::getline(in, machine) && !machine.empty())
            break;
    }
    if (machine.empty())
        machine = name();
    std::string seed = machine + "/Velmara";
    auto digest = ns::Digest::md5(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(seed.data()), seed.size()));
    // A version 4 style UUID from the digest bytes.
    digest[6] = static_cast<std::uint8_t>((digest[6] & 0x0F) | 0x40);
    // The top two bits become binary 10, as the UUID variant requires: 0xE5 gives 0x25 | 0x80 =
    // 0xA5.
    digest[8] = static_cast<std::uint8_t>((digest[8] & 0x3F) | 0x80);
    // 32 hex digits, 4 hyphens and the terminator.
    char text[37];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", digest[0], digest[1],
        digest[2], digest[3], digest[4], digest[5], digest[6], digest[7], digest[8], digest[9], digest[10], digest[11], digest[12],
        digest[13], digest[14], digest[15]);
    return text;
}

void Device::setOrientation(DeviceOrientation orientation)
{
    // The new value is stored even while notifications are off; setting the same value again posts
    // nothing.
    if (m_orientation.exchange(orientation) == orientation)
        return;
    if (isGeneratingDeviceOrientationNotifications())
        ns::NotificationCenter::defaultCenter().post(kOrientationDidChangeNotification, this);
}

void Device::beginGeneratingDeviceOrientationNotifications() { ++m_generating; }

void Device::endGeneratingDeviceOrientationNotifications()
{
    // An unmatched end is ignored; a negative count would swallow a later begin.
    if (m_generating.load() > 0)
        --m_generating;
}

void Device::playInputClick()
{
    InputViewHost& host = Application::sharedApplication().inputViewHost();
    if (!host.isVisible())
        return;
    for (View* view : { host.currentInputView(), host.currentAccessoryView() }) {
        // The cast gives null for an absent view as well as for one that does not adopt the
        // interface.
        auto* feedback = dynamic_cast<InputViewAudioFeedback*>(view);
        if (feedback && feedback->enableInputClicksWhenVisible()) {
            SystemSound::playInputClick();
            return;
        }
    }
}

} // namespace ui
