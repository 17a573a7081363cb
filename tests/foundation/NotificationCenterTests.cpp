/*
 * Checks which observers a post reaches, in what order, and what happens when observers come and
 * go during a delivery or on other threads. Adding an observer returns a token, and the observer
 * stays registered until that token is reset or destroyed, so the tests keep tokens in locals even
 * where they do not use them again. A post calls its observers before it returns, which lets most
 * tests compare a list of calls right after it.
 */
#include <foundation/NotificationCenter.h>

#include <foundation/Thread.h>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using ns::Notification;
using ns::NotificationCenter;

TEST(NotificationCenterTest, DeliversByNameAndSenderFilterInTheOrderObserversWereAdded)
{
    NotificationCenter center;
    // Senders are told apart by address alone; the values are not used.
    int senderA = 0;
    int senderB = 0;
    std::vector<std::string> calls;
    // The observer's name is copied into the callback because the parameter is gone once record
    // returns. The list is shared by reference.
    auto record
        = [&](std::string observer) { return [&calls, observer](const Notification& n) { calls.push_back(observer + ":" + n.name); }; };
    auto anySave = center.addObserver("save", nullptr, record("anySave"));
    auto saveFromA = center.addObserver("save", &senderA, record("saveFromA"));
    auto everything = center.addObserver("", nullptr, record("everything"));
    auto everythingFromB = center.addObserver("", &senderB, record("everythingFromB"));

    struct Case {
        const char* name;
        const void* sender;
        std::vector<std::string> expected;
    };
    // A post without a sender reaches only observers that do not ask for one, so saveFromA and
    // everythingFromB stay silent in the third row. The expected order is the order of adding,
    // whatever filter let an observer through.
    const Case cases[] = {
        { "save", &senderA, { "anySave:save", "saveFromA:save", "everything:save" } },
        { "save", &senderB, { "anySave:save", "everything:save", "everythingFromB:save" } },
        { "save", nullptr, { "anySave:save", "everything:save" } },
        { "other", &senderB, { "everything:other", "everythingFromB:other" } },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.sender == &senderA ? " from A" : c.sender ? " from B" : " from nobody"));
        calls.clear();
        center.post(c.name, c.sender);
        EXPECT_EQ(calls, c.expected);
    }
}

TEST(NotificationCenterTest, CarriesUserInfoAndPayload)
{
    NotificationCenter center;
    std::optional<Notification> got;
    auto token = center.addObserver("changed", nullptr, [&](const Notification& n) { got = n; });
    // The payload is held as std::any, so the cast below has to name the exact type stored here, a
    // shared_ptr to a string.
    center.post("changed", &center, ns::Value::Dictionary { { "count", 3 } }, std::make_shared<std::string>("set"));
    ASSERT_TRUE(got);
    EXPECT_EQ(got->object, &center);
    EXPECT_EQ(got->userInfo["count"].toInteger(), 3);
    EXPECT_EQ(*std::any_cast<std::shared_ptr<std::string>>(got->payload), "set");
}

TEST(NotificationCenterTest, AnObserverRemovedDuringADeliveryIsNotCalledAfterwards)
{
    NotificationCenter center;
    std::vector<std::string> calls;
    // Declared before the callbacks that reset them, and filled in when the observers are added.
    NotificationCenter::Token second;
    NotificationCenter::Token self;
    auto first = center.addObserver("n", nullptr, [&](const Notification&) {
        calls.push_back("first");
        // second would be next in this same delivery, so its removal has to take effect at once
        // and not from the next post on.
        second.reset();
    });
    second = center.addObserver("n", nullptr, [&](const Notification&) { calls.push_back("second"); });
    self = center.addObserver("n", nullptr, [&](const Notification&) {
        calls.push_back("self");
        self.reset(); // removing itself from its own callback must not wait for itself
    });
    center.post("n");
    center.post("n");
    // The first post calls "first", which removes second, and then "self", which removes itself.
    // The second post finds just "first", the one observer left.
    EXPECT_EQ(calls, (std::vector<std::string> { "first", "self", "first" }));
    EXPECT_EQ(center.observerCount(), 1u);
}

TEST(NotificationCenterTest, AnObserverAddedDuringADeliveryWaitsForTheNextPost)
{
    NotificationCenter center;
    int lateCalls = 0;
    std::vector<NotificationCenter::Token> late;
    // The tokens go into late, because a token dropped at the end of the callback would take its
    // observer away again.
    auto adder = center.addObserver("n", nullptr,
        [&](const Notification&) { late.push_back(center.addObserver("n", nullptr, [&](const Notification&) { ++lateCalls; })); });
    center.post("n");
    EXPECT_EQ(lateCalls, 0);
    center.post("n");
    // The second post reaches the observer added during the first and adds another, which has to
    // wait in turn. Hence 1 and not 2.
    EXPECT_EQ(lateCalls, 1);
}

TEST(NotificationCenterTest, NestedPostsFromACallbackAreDeliveredInPlace)
{
    NotificationCenter center;
    std::vector<std::string> calls;
    auto outer = center.addObserver("outer", nullptr, [&](const Notification&) {
        calls.push_back("outer");
        // The inner post is delivered in full before it returns, on the same thread, so a center
        // that held a plain lock while calling observers would deadlock here.
        center.post("inner");
        calls.push_back("outer-end");
    });
    auto inner = center.addObserver("inner", nullptr, [&](const Notification&) { calls.push_back("inner"); });
    center.post("outer");
    EXPECT_EQ(calls, (std::vector<std::string> { "outer", "inner", "outer-end" }));
}

TEST(NotificationCenterTest, ATokenMayOutliveItsCenter)
{
    NotificationCenter::Token token;
    {
        auto center = std::make_unique<NotificationCenter>();
        token = center->addObserver("n", nullptr, [](const Notification&) {});
        EXPECT_TRUE(token.isActive());
    }
    EXPECT_FALSE(token.isActive());
    token.reset(); // must not touch the dead center
    // Moving a token whose center is gone must work as well, and must not make it active again.
    NotificationCenter::Token moved = std::move(token);
    EXPECT_FALSE(moved.isActive());
}

TEST(NotificationCenterTest, RemovalWaitsForADeliveryInProgressOnAnotherThread)
{
    NotificationCenter center;
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;
    bool release = false;
    std::atomic<bool> callbackFinished { false };
    auto token = center.addObserver("n", nullptr, [&](const Notification&) {
        std::unique_lock lock(mutex);
        entered = true;
        changed.notify_all();
        // Waiting gives up the mutex, so the test thread can see entered and later set release.
        // The time limit keeps a failure from hanging the run.
        changed.wait_for(lock, std::chrono::seconds(10), [&] { return release; });
        callbackFinished = true;
    });
    std::thread poster = ns::Thread::spawn("poster", [&] { center.post("n"); });
    {
        std::unique_lock lock(mutex);
        // The removal may start only when the callback is running. Otherwise it could come first,
        // and there would be no delivery to wait for.
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return entered; }));
    }
    std::atomic<bool> finishedWhenRemoved { false };
    std::atomic<bool> removing { false };
    std::thread remover = ns::Thread::spawn("remover", [&] {
        removing = true;
        // Has to block until the callback on the poster thread has returned. The next line
        // therefore finds callbackFinished set; a removal that returned early could find it still
        // false.
        token.reset();
        finishedWhenRemoved = callbackFinished.load();
    });
    // Let the callback go only once the removal is under way.
    for (int i = 0; i < 10000000 && !removing; ++i)
        std::this_thread::yield();
    {
        std::lock_guard lock(mutex);
        release = true;
    }
    changed.notify_all();
    remover.join();
    poster.join();
    EXPECT_TRUE(finishedWhenRemoved) << "the callback was still running after its removal returned";
}

TEST(NotificationCenterTest, ConcurrentPostsAndSubscriptionsAreSafe)
{
    NotificationCenter center;
    std::atomic<int> delivered { 0 };
    std::atomic<bool> stop { false };
    std::vector<std::thread> posters;
    for (int i = 0; i < 3; ++i) {
        posters.push_back(ns::Thread::spawn("poster", [&] {
            while (!stop)
                center.post("tick");
        }));
    }
    for (int i = 0; i < 300; ++i) {
        // The token lives for one turn of the loop, so observers are added and removed 300 times
        // while three threads post.
        auto token = center.addObserver("tick", nullptr, [&](const Notification&) { ++delivered; });
        if (i % 2)
            center.post("tick");
    }
    stop = true;
    for (auto& poster : posters)
        poster.join();
    // The odd turns, 1 to 299, post once themselves while their observer is registered, which
    // makes 150 certain deliveries. Those from the other threads come on top and cannot be
    // predicted.
    EXPECT_GE(delivered.load(), 150);
    EXPECT_EQ(center.observerCount(), 0u);
}

TEST(NotificationCenterTest, DefaultCenterIsOneObject)
{
    EXPECT_EQ(&NotificationCenter::defaultCenter(), &NotificationCenter::defaultCenter());
    int calls = 0;
    {
        // The default center outlives the test, so the token is kept in an inner scope: its end
        // removes the observer before calls goes away, and the post after it is not counted.
        auto token = NotificationCenter::defaultCenter().addObserver("ns.test.default", nullptr, [&](const Notification&) { ++calls; });
        NotificationCenter::defaultCenter().post("ns.test.default");
    }
    NotificationCenter::defaultCenter().post("ns.test.default");
    EXPECT_EQ(calls, 1);
}

} // namespace
