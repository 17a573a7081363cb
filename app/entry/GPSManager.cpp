#include "GPSManager.h"

#include <foundation/Log.h>

std::shared_ptr<GPSManager> GPSManager::init(std::weak_ptr<GPSManagerDelegate> delegate)
{
    auto manager = std::make_shared<GPSManager>();
    manager->m_delegate = std::move(delegate);
    manager->start();
    return manager;
}

void GPSManager::start()
{
    m_updating = true;
    // The pending stop keeps the manager alive until the window closes, as the run loop's
    // delayed perform would.
    auto self = shared_from_this();
    m_stopTimer = ns::Timer::scheduled(kWindowSeconds, false, [self](ns::Timer&) { self->stopUpdatingLocation(); });
    // No location service on this desktop: its failure is what the platform reports.
    locationManagerDidFailWithError(ns::Error::make("kCLErrorDomain", 0, "Ingen platstjänst finns på den här datorn."));
}

void GPSManager::stopUpdatingLocation()
{
    if (m_reported)
        return;
    m_reported = true;
    m_updating = false;
    // Keep this object alive while the timer that may hold the last reference goes.
    auto protector = shared_from_this();
    m_stopTimer.reset();
    if (auto delegate = m_delegate.lock())
        delegate->gpsUpdate(m_best);
}

void GPSManager::locationManagerDidUpdateToLocation(const CLLocation& location)
{
    if (!m_updating)
        return;
    if (ns::Date::now().timeIntervalSinceDate(location.timestamp) > kMaxFixAgeSeconds)
        return;
    if (location.horizontalAccuracy < 0)
        return;
    if (!m_best || m_best->horizontalAccuracy > location.horizontalAccuracy)
        m_best = location;
}

void GPSManager::locationManagerDidFailWithError(const ns::Error& error)
{
    ns::log("Error: %s", error.description().c_str());
    if (auto delegate = m_delegate.lock())
        delegate->gpsError(error);
}
