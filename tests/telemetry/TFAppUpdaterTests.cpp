/*
 * Checks how an offer dictionary becomes an update alert, when the alert is withheld, and how
 * bundle information and a provisioning profile are read. The updater tests start from the
 * complete offer() and change a copy of it. A skipped build is remembered between calls, so the
 * order of the clicks within a test matters, and the fixture resets the user defaults around each
 * test.
 */
#include <telemetry/TFAppUpdater.h>

#include <telemetry/TFApplicationInformation.h>

#include <foundation/UserDefaults.h>

#include <support/PlatformTest.h>

namespace {

// Returns a new dictionary on each call, so a test can change its copy freely. There is no
// force_upgrade entry, which shows that this one field may be absent.
ns::Value::Dictionary offer()
{
    return ns::Value::Dictionary {
        { "version", ns::Value("2.1") },
        { "title", ns::Value("Ulvenka") },
        { "release_notes", ns::Value("Faster lists.") },
        { "plist_url", ns::Value("https://example.invalid/install.plist") },
        { "release_date", ns::Value("2026-12-01") },
        { "size", ns::Value("12 MB") },
        { "company_name", ns::Value("Velmara") },
    };
}

class TFAppUpdaterTest : public support::PlatformTest {
protected:
    // The base class's members are built before this body and destroyed after the destructor's, so
    // both resets happen while ULVENKA_HOME still points at the test's own folder.
    TFAppUpdaterTest() { ns::UserDefaults::resetStandardUserDefaults(); }
    ~TFAppUpdaterTest() override { ns::UserDefaults::resetStandardUserDefaults(); }
};

TEST_F(TFAppUpdaterTest, AnOfferNeedsEveryFieldAsText)
{
    auto alert = TFAppUpdater::updateAlert(offer(), true);
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title, "Ulvenka 2.1\nNow Available");
    // rfind with position 0 matches only at the start, so this is a prefix check. The text after
    // "Current Version: " depends on the running program and is left open.
    EXPECT_EQ(alert->message.rfind(
                  "Faster lists.\n\n---\nUlvenka 2.1\nSize: 12 MB\nRelease Date: 2026-12-01\nCompany: Velmara\n\n(Current Version: ", 0),
        0u)
        << alert->message;
    EXPECT_EQ(alert->buttons, (std::vector<std::string> { "Install", "Not Now", "Skip This Build" }));
    // The index counts from 0, so 2 is "Skip This Build" and not "Not Now".
    EXPECT_EQ(alert->cancelButtonIndex, std::optional<int>(2));

    struct Case {
        const char* name;
        std::function<void(ns::Value::Dictionary&)> change;
    };
    // Each case spoils one field of a valid offer, so a refusal can come only from that field.
    // Text "1" is not taken for a true force_upgrade; it voids the whole offer.
    const Case broken[] = {
        { "no company", [](auto& d) { d.remove("company_name"); } },
        { "size as a number", [](auto& d) { d.set("size", ns::Value(12)); } },
        { "empty version", [](auto& d) { d.set("version", ns::Value("")); } },
        { "force_upgrade as text", [](auto& d) { d.set("force_upgrade", ns::Value("1")); } },
    };
    for (const auto& c : broken) {
        SCOPED_TRACE(c.name);
        auto d = offer();
        c.change(d);
        EXPECT_FALSE(TFAppUpdater::updateAlert(d, true));
    }
    EXPECT_FALSE(TFAppUpdater::updateAlert(offer(), false)) << "a build that may not update itself";
    // The switch is turned back by hand below. The check between uses EXPECT, which carries on
    // after a failure, so the switch does not stay on for later tests.
    TFAppUpdater::setInAppUpdatesDisabled(true);
    EXPECT_FALSE(TFAppUpdater::updateAlert(offer(), true));
    TFAppUpdater::setInAppUpdatesDisabled(false);
}

TEST_F(TFAppUpdaterTest, SkippingABuildHoldsUntilItIsForced)
{
    // Not Now comes first, while nothing is stored; after the skip, an unforced 2.1 would be
    // withheld anyway.
    TFAppUpdater::clickedButtonAtIndex(offer(), TFAppUpdater::kNotNowButton);
    EXPECT_TRUE(TFAppUpdater::updateAlert(offer(), true)) << "Not Now stores nothing";
    TFAppUpdater::clickedButtonAtIndex(offer(), TFAppUpdater::kSkipButton);
    EXPECT_TRUE(TFAppUpdater::shouldSkipVersion("2.1"));
    EXPECT_FALSE(TFAppUpdater::updateAlert(offer(), true));
    // The skip of 2.1 is still stored here, so this alert shows that force_upgrade overrides it.
    // It also leaves Install as the only button.
    auto forced = offer();
    forced.set("force_upgrade", ns::Value(true));
    auto alert = TFAppUpdater::updateAlert(forced, true);
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->buttons, (std::vector<std::string> { "Install" }));
    EXPECT_EQ(TFAppUpdater::messageForOrientation(*alert, 3), alert->message) << "a forced offer keeps its message in landscape";
}

TEST_F(TFAppUpdaterTest, ANormalOfferHidesItsMessageInLandscape)
{
    auto alert = TFAppUpdater::updateAlert(offer(), true);
    ASSERT_TRUE(alert);
    EXPECT_EQ(TFAppUpdater::messageForOrientation(*alert, 1), alert->message);
    EXPECT_EQ(TFAppUpdater::messageForOrientation(*alert, 2), alert->message);
    // The result is an optional: orientation 4 gives no message at all, rather than an empty one.
    EXPECT_FALSE(TFAppUpdater::messageForOrientation(*alert, 4));
}

TEST(TFApplicationInformation, VersionStringAndDistributionMethod)
{
    using Info = ns::Value::Dictionary;
    EXPECT_EQ(TFApplicationInformation::applicationVersion(
                  Info { { "CFBundleShortVersionString", ns::Value("1.2") }, { "CFBundleVersion", ns::Value("45") } }),
        "1.2 (45)");
    EXPECT_EQ(TFApplicationInformation::applicationVersion(Info { { "CFBundleVersion", ns::Value("45") } }), "45");
    EXPECT_EQ(TFApplicationInformation::applicationVersion(Info {}), "unknown_version");

    // The literal is split after \x82 because b is a hex digit: written in one piece, the escape
    // would run on into "binary". The leading bytes stand before the XML, so the reader has to
    // find the plist inside other data.
    std::string head = "\x30\x82"
                       "binary<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>ProvisionedDevices</key>";
    EXPECT_EQ(TFApplicationInformation::distributionMethodForProfile(head + "<array><string>d1</string></array></dict></plist>tail"),
        "ad_hoc");
    // The device list decides: one device gave "ad_hoc" above, an empty list gives "enterprise".
    // Without the closing plist tag the answer is "unknown", and without a profile
    // "not_encrypted".
    EXPECT_EQ(TFApplicationInformation::distributionMethodForProfile(head + "<array/></dict></plist>"), "enterprise");
    EXPECT_EQ(TFApplicationInformation::distributionMethodForProfile(head + "<array/></dict>"), "unknown");
    EXPECT_EQ(TFApplicationInformation::distributionMethodForProfile(std::nullopt), "not_encrypted");
    EXPECT_TRUE(TFApplicationInformation::methodAllowsUpdates("unknown"));
    EXPECT_FALSE(TFApplicationInformation::methodAllowsUpdates("not_encrypted"));
}

} // namespace
