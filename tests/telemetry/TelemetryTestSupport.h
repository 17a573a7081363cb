#pragma once

#include <telemetry/TestFlightQueue.h>

#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <system_error>

// A fresh folder under the system's temporary folder, removed with everything in it when the
// fixture goes away.
class TelemetryTempDir {
public:
    TelemetryTempDir()
    {
        std::string templ = (std::filesystem::temp_directory_path() / "ulvenka-telemetry-XXXXXX").string();
        char* made = mkdtemp(templ.data());
        m_path = made ? made : templ;
    }
    ~TelemetryTempDir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    TelemetryTempDir(const TelemetryTempDir&) = delete;
    TelemetryTempDir& operator=(const TelemetryTempDir&) = delete;

    [[nodiscard]] const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

// Holds the telemetry queue from construction until open() or the end of the scope, whatever
// the test did meanwhile: work handed to the queue waits behind it.
class TelemetryQueueGate {
public:
    TelemetryQueueGate()
    {
        tf_dispatch_async([opened = m_opened.get_future().share()] { opened.wait(); });
    }
    ~TelemetryQueueGate() { open(); }
    TelemetryQueueGate(const TelemetryQueueGate&) = delete;
    TelemetryQueueGate& operator=(const TelemetryQueueGate&) = delete;

    void open()
    {
        if (!m_isOpen) {
            m_isOpen = true;
            m_opened.set_value();
        }
    }

private:
    std::promise<void> m_opened;
    bool m_isOpen { false };
};
