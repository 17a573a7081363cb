/*
 * Checks the device object: it posts orientation changes only between begin and end calls, which
 * nest, and it describes itself with a model, a system version and a stable identifier. The device
 * is shared, so the fixture puts its state back after each test.
 */
#include <uikit/Device.h>

#include <regex>
#include <vector>

#include <foundation/NotificationCenter.h>

#include <support/uikit/UIKitTestSupport.h>

namespace {

using uitest::UIKitTest;
using namespace ui;

class DeviceTest : public UIKitTest {
protected:
    // A test that stops early may leave begin calls open, so they are ended until none is left.
    // The orientation is reset after that, when it no longer causes a post.
    ~DeviceTest() override
    {
        Device& device = Device::currentDevice();
        while (device.isGeneratingDeviceOrientationNotifications())
            device.endGeneratingDeviceOrientationNotifications();
        device.setOrientation(DeviceOrientation::Portrait);
    }
};

TEST_F(DeviceTest, OrientationNotificationsOnlyWhileGenerating)
{
    Device& device = Device::currentDevice();
    int posts = 0;
    auto token = ns::NotificationCenter::defaultCenter().addObserver(Device::kOrientationDidChangeNotification, &device,
        [&](const ns::Notification&) { ++posts; });
    device.setOrientation(DeviceOrientation::LandscapeLeft);
    EXPECT_EQ(posts, 0);
    device.beginGeneratingDeviceOrientationNotifications();
    // Two begins and one end leave one begin open, so the next change is still posted.
    device.beginGeneratingDeviceOrientationNotifications();
    device.endGeneratingDeviceOrientationNotifications();
    device.setOrientation(DeviceOrientation::LandscapeRight);
    device.setOrientation(DeviceOrientation::LandscapeRight); // no change, no post
    EXPECT_EQ(posts, 1);
    EXPECT_EQ(device.orientation(), DeviceOrientation::LandscapeRight);
    device.endGeneratingDeviceOrientationNotifications();
    device.setOrientation(DeviceOrientation::Portrait);
    EXPECT_EQ(posts, 1);
}

TEST_F(DeviceTest, DescribesThePhone)
{
    Device& device = Device::currentDevice();
    EXPECT_EQ(device.model(), "iPhone");
    EXPECT_EQ(device.systemVersion(), "6.1");
    EXPECT_FALSE(device.name().empty());
    std::string id = device.identifierForVendor();
    // The pattern is that of a random (version 4) UUID in capitals: the third group starts with 4,
    // the fourth with 8, 9, A or B.
    EXPECT_TRUE(std::regex_match(id, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}"))) << id;
    EXPECT_EQ(device.identifierForVendor(), id);
}

} // namespace
