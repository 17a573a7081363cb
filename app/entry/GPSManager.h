#pragma once

#include <foundation/Date.h>
#include <foundation/Error.h>
#include <foundation/Timer.h>

#include <memory>
#include <optional>

// One position fix with its accuracy in metres (negative: invalid) and its time stamp.
struct CLLocation {
    double latitude { 0 };
    double longitude { 0 };
    double horizontalAccuracy { -1 };
    ns::Date timestamp;
};

class GPSManagerDelegate {
public:
    virtual ~GPSManagerDelegate() = default;
    virtual void gpsUpdate(const std::optional<CLLocation>& location) = 0;
    virtual void gpsError(const ns::Error& error) = 0;
};

// Obtains one location fix: listens for 20 seconds, keeps the most accurate recent fix, then
// stops and reports it once. This desktop has no location service, so start() reports the
// service's failure at once and the window ends with no fix; fixes can still be handed in
// through locationManagerDidUpdateToLocation. The result is reported exactly once, also when the
// owner stops early (the pending stop is cancelled). Main thread; the delegate is weak.
class GPSManager : public std::enable_shared_from_this<GPSManager> {
public:
    static constexpr double kWindowSeconds = 20.0;
    static constexpr double kMaxFixAgeSeconds = 5.0;

    // Made and started at once.
    [[nodiscard]] static std::shared_ptr<GPSManager> init(std::weak_ptr<GPSManagerDelegate> delegate = {});
    GPSManager() = default;

    void setDelegate(std::weak_ptr<GPSManagerDelegate> delegate) { m_delegate = std::move(delegate); }
    void stopUpdatingLocation();
    void locationManagerDidUpdateToLocation(const CLLocation& location);
    void locationManagerDidFailWithError(const ns::Error& error);

    [[nodiscard]] bool isUpdating() const { return m_updating; }
    [[nodiscard]] const std::optional<CLLocation>& bestEffortAtLocation() const { return m_best; }

private:
    void start();

    std::weak_ptr<GPSManagerDelegate> m_delegate;
    std::optional<CLLocation> m_best;
    ns::ScopedTimer m_stopTimer;
    bool m_updating { false };
    bool m_reported { false };
};
