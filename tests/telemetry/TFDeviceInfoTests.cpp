/*
 * Checks the device description, the device identifier, and the digest and UUID helpers. The
 * fixture clears both places an identifier can live, the user defaults and the session cache, so
 * its tests start from a fresh one. The identifier test then drops just the cache, which forces
 * the next read back to the user defaults.
 */
#include <telemetry/TFDeviceInfo.h>

#include <telemetry/TFCrypto.h>
#include <telemetry/TF_OpenUDID.h>

#include <foundation/UserDefaults.h>

#include <support/PlatformTest.h>

#include <regex>

namespace {

class TFDeviceInfoTest : public support::PlatformTest {
protected:
    TFDeviceInfoTest()
    {
        ns::UserDefaults::resetStandardUserDefaults();
        TF_OpenUDID::clearSessionCache();
    }
    ~TFDeviceInfoTest() override { ns::UserDefaults::resetStandardUserDefaults(); }
};

TEST_F(TFDeviceInfoTest, DescribesTheDeviceWithoutWhatTheDesktopLacks)
{
    ns::Value info = TFDeviceInfo::deviceInformation();
    for (const char* key : { "device_model", "device_architecture", "system_name", "os_version", "firmware", "locale", "language",
             "connection_state", "time_zone", "time_zone_offset", "open_udid" }) {
        SCOPED_TRACE(key);
        EXPECT_FALSE(info[key].isNull());
    }
    // A null value alone does not prove that the key is there, so contains() is asked as well.
    EXPECT_TRUE(info.asDictionary().contains("carrier") && info["carrier"].isNull()) << "no carrier is sent as nil";
    EXPECT_FALSE(info.asDictionary().contains("ad_id"));
    EXPECT_EQ(info["connection_state"], ns::Value("Wifi Active"));

    TFDeviceInfo::addCustomEnvironmentInformation(std::string("blue"), "theme");
    EXPECT_EQ(TFDeviceInfo::deviceInformation()["custom_environment"]["theme"], ns::Value("blue"));
    // Removing the one custom value must take the whole custom_environment entry with it, not
    // leave an empty dictionary.
    TFDeviceInfo::addCustomEnvironmentInformation(std::nullopt, "theme");
    EXPECT_FALSE(TFDeviceInfo::deviceInformation().asDictionary().contains("custom_environment"));
}

TEST_F(TFDeviceInfoTest, TheDeviceIdentifierIsMadeOnceAndKept)
{
    std::string first = TF_OpenUDID::value();
    EXPECT_TRUE(std::regex_match(first, std::regex("[0-9a-f]{40}"))) << first;
    TF_OpenUDID::clearSessionCache();
    EXPECT_EQ(TF_OpenUDID::value(), first) << "kept in the user defaults";
    // Opting out hides the identifier behind forty zeros without discarding it: once opted in
    // again, the first value returns.
    TF_OpenUDID::setOptOut(true);
    EXPECT_EQ(TF_OpenUDID::value(), std::string(40, '0'));
    TF_OpenUDID::setOptOut(false);
    EXPECT_EQ(TF_OpenUDID::value(), first);
}

TEST(TFCrypto, DigestsAndIdentifiers)
{
    EXPECT_EQ(TFCrypto::sha1(""), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    EXPECT_EQ(TFCrypto::sha1("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
    std::string uuid = TFCrypto::newUUIDString();
    // The pattern pins the version digit to 4 and the variant digit to 8, 9, A or B, as a random
    // UUID has them.
    EXPECT_TRUE(std::regex_match(uuid, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}"))) << uuid;
    EXPECT_NE(uuid, TFCrypto::newUUIDString());
}

} // namespace
