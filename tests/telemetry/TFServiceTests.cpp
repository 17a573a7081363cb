#include <telemetry/TFService.h>

#include <foundation/Bundle.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

// Sets or clears the environment override for one test and puts the old value back.
class ServiceHostOverride {
public:
    explicit ServiceHostOverride(const char* value)
    {
        if (const char* old = std::getenv(TFService::kEnvironmentKey))
            m_old = old;
        if (value)
            setenv(TFService::kEnvironmentKey, value, 1);
        else
            unsetenv(TFService::kEnvironmentKey);
    }
    ~ServiceHostOverride()
    {
        if (m_old)
            setenv(TFService::kEnvironmentKey, m_old->c_str(), 1);
        else
            unsetenv(TFService::kEnvironmentKey);
    }

private:
    std::optional<std::string> m_old;
};

// A developer build names no service: the Info key is there and empty, so nothing is sent;
// the environment still points the client at a service of the tester's choosing.
TEST(TFService, TheDeveloperBuildHasNoServiceUnlessTheEnvironmentNamesOne)
{
    const ns::Value& host = ns::Bundle::mainBundle().objectForInfoDictionaryKey(TFService::kInfoKey);
    ASSERT_TRUE(host.isString()) << "the Info key is present";
    EXPECT_EQ(host.asString(), "");
    {
        ServiceHostOverride none(nullptr);
        EXPECT_FALSE(TFService::isConfigured());
        EXPECT_FALSE(TFService::baseURL("digest"));
    }
    {
        ServiceHostOverride empty("");
        EXPECT_FALSE(TFService::isConfigured()) << "an empty override names nothing";
    }
    {
        ServiceHostOverride local("http://127.0.0.1:8080");
        EXPECT_TRUE(TFService::isConfigured());
        EXPECT_EQ(TFService::baseURL("digest"), std::optional<std::string>("http://127.0.0.1:8080/"));
    }
}

} // namespace
