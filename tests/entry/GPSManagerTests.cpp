/*
 * Feeds positions to the manager by hand and moves virtual time forward to end its listening
 * window, so no real location service or waiting is involved. The manager keeps the best fix so
 * far and reports it once, either when the window runs out or when it is stopped early.
 */
#include <entry/GPSManager.h>

#include <foundation/RunLoop.h>
#include <support/PlatformTest.h>

#include <gtest/gtest.h>

namespace {

class Recorder : public GPSManagerDelegate {
public:
    void gpsUpdate(const std::optional<CLLocation>& location) override { updates.push_back(location); }
    void gpsError(const ns::Error&) override { ++errors; }
    std::vector<std::optional<CLLocation>> updates;
    int errors { 0 };
};

class GPSManagerTest : public support::PlatformTest {
protected:
    // The age is taken off the current date, so a positive one gives a fix from the past. A
    // smaller accuracy is better and a negative one marks the fix as invalid.
    CLLocation fix(double accuracy, double ageSeconds = 0)
    {
        return { 59.3, 18.0, accuracy, ns::Date(ns::Date::now().timeIntervalSinceReferenceDate() - ageSeconds) };
    }
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
};

TEST_F(GPSManagerTest, WithoutALocationServiceTheFailureIsReportedAndTheWindowEndsWithNoFix)
{
    auto manager = GPSManager::init(recorder);
    manager.reset(); // the pending stop keeps it alive
    // The failure has already been heard before time moves; the empty update follows only when the
    // window ends.
    EXPECT_EQ(recorder->errors, 1);
    EXPECT_TRUE(recorder->updates.empty());
    time.advance(GPSManager::kWindowSeconds);
    ASSERT_EQ(recorder->updates.size(), 1u);
    EXPECT_FALSE(recorder->updates[0].has_value());
}

TEST_F(GPSManagerTest, KeepsTheFirstMostAccurateRecentFix)
{
    auto manager = GPSManager::init(recorder);
    manager->locationManagerDidUpdateToLocation(fix(5, 6)); // cached: too old
    manager->locationManagerDidUpdateToLocation(fix(-1)); // invalid
    // Traced: 65 is taken, 30 replaces it, the second 30 is no better and 100 is worse. The
    // latitude carries the index, which tells the two equal fixes apart.
    const double accuracies[] = { 65.0, 30.0, 30.0, 100.0 };
    for (int i = 0; i < 4; ++i) {
        auto location = fix(accuracies[i]);
        location.latitude = i;
        manager->locationManagerDidUpdateToLocation(location);
    }
    ASSERT_TRUE(manager->bestEffortAtLocation());
    EXPECT_DOUBLE_EQ(manager->bestEffortAtLocation()->latitude, 1); // the first 30-metre fix
    time.advance(GPSManager::kWindowSeconds);
    ASSERT_EQ(recorder->updates.size(), 1u);
    EXPECT_DOUBLE_EQ(recorder->updates[0]->horizontalAccuracy, 30);
}

TEST_F(GPSManagerTest, StoppingEarlyReportsOnceAndCancelsTheDelayedStop)
{
    auto manager = GPSManager::init(recorder);
    manager->locationManagerDidUpdateToLocation(fix(12));
    manager->stopUpdatingLocation();
    ASSERT_EQ(recorder->updates.size(), 1u);
    manager->stopUpdatingLocation();
    // Twice the window is well past the delayed stop, which would add a second update had it not
    // been cancelled.
    time.advance(GPSManager::kWindowSeconds * 2);
    EXPECT_EQ(recorder->updates.size(), 1u);
    // One metre would beat twelve, but a fix that arrives after the stop is ignored.
    manager->locationManagerDidUpdateToLocation(fix(1));
    EXPECT_DOUBLE_EQ(manager->bestEffortAtLocation()->horizontalAccuracy, 12);
}

} // namespace
