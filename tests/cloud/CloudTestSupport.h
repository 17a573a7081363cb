#pragma once

#include <cloud/DBLog.h>

#include "support/PlatformTest.h"

#include <foundation/UserDefaults.h>

#include <string>
#include <vector>

// A platform test (virtual time, fresh home) that also gives the cloud client fresh user
// defaults and collects the client's log lines.
class CloudTest : public support::PlatformTest {
protected:
    void SetUp() override
    {
        ns::UserDefaults::resetStandardUserDefaults();
        DBLogSetCallback([this](int, const std::string& line) { m_log.push_back(line); });
    }
    void TearDown() override
    {
        DBLogSetCallback(nullptr);
        ns::UserDefaults::resetStandardUserDefaults();
    }

    [[nodiscard]] bool logged(const std::string& line) const
    {
        for (const auto& entry : m_log) {
            if (entry == line)
                return true;
        }
        return false;
    }

    std::vector<std::string> m_log;
};
