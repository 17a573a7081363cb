#include <foundation/Exception.h>
#include <foundation/FileManager.h>
#include <foundation/Log.h>
#include <foundation/PropertyList.h>
#include <foundation/UserDefaults.h>

#include <support/PlatformTest.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <vector>

using ns::UserDefaults;
using ns::Value;

namespace {

// Each test starts from its own empty home; a "restart" is resetStandardUserDefaults(), after
// which the store loads again from the file.
class UserDefaultsTest : public support::PlatformTest {
protected:
    void SetUp() override { UserDefaults::resetStandardUserDefaults(); }
    void TearDown() override { UserDefaults::resetStandardUserDefaults(); }

    static UserDefaults& defaults() { return UserDefaults::standardUserDefaults(); }
    static void restart() { UserDefaults::resetStandardUserDefaults(); }

    std::string preferencesPath() const { return (home / "Library/Preferences/com.velmara.ulvenka.plist").string(); }
    std::vector<std::string> preferencesFolder() const
    {
        auto names = ns::FileManager::defaultManager().contentsOfDirectoryAtPath((home / "Library/Preferences").string());
        return names ? *names : std::vector<std::string> {};
    }
};

} // namespace

TEST_F(UserDefaultsTest, EveryTypeSurvivesARestart)
{
    Value::Dictionary nested { { "b", 2 }, { "a", Value::Array { "x" } } };
    defaults().setObject("principalCurrency", "SEK");
    defaults().setBool("generateForward", true);
    defaults().setInteger("PeriodPreference", 0);
    defaults().setInteger("large", 1LL << 40);
    defaults().setDouble("ratio", 0.1);
    defaults().setObject("when", ns::Date(818766000.0));
    defaults().setObject("selectedAccounts", Value::Array { "x-coredata://A/KxAccount/p1", "x-coredata://A/KxAccount/p2" });
    defaults().setObject("nested", nested);
    defaults().setObject("blob", Value::Bytes { 0, 255 });
    defaults().setObject("Åäö \"nyckel\"", "värde & <mer>");
    EXPECT_TRUE(defaults().synchronize());
    restart();

    EXPECT_EQ(defaults().stringForKey("principalCurrency"), "SEK");
    EXPECT_TRUE(defaults().boolForKey("generateForward"));
    EXPECT_EQ(defaults().objectForKey("PeriodPreference"), Value(0));
    EXPECT_EQ(defaults().integerForKey("large"), 1LL << 40);
    EXPECT_EQ(defaults().doubleForKey("ratio"), 0.1);
    EXPECT_EQ(defaults().dateForKey("when"), ns::Date(818766000.0));
    EXPECT_EQ(defaults().arrayForKey("selectedAccounts")->size(), 2u);
    EXPECT_EQ(defaults().dictionaryForKey("nested"), nested);
    EXPECT_EQ(defaults().dataForKey("blob"), (Value::Bytes { 0, 255 }));
    EXPECT_EQ(defaults().stringForKey("Åäö \"nyckel\""), "värde & <mer>");
    EXPECT_EQ(defaults().dictionaryRepresentation().keys().front(), "principalCurrency") << "the order is kept";

    // The file is a plain property list that only the owner can read (it holds the lock code).
    auto file = ns::PropertyList::read(preferencesPath());
    ASSERT_TRUE(file.ok());
    EXPECT_EQ((*file)["principalCurrency"], Value("SEK"));
    struct stat info { };
    ASSERT_EQ(::stat(preferencesPath().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // Removing survives a restart too; a restart also writes what was not synchronized yet.
    defaults().removeObjectForKey("principalCurrency");
    defaults().setBool("newExpenseOnStart", true);
    restart();
    EXPECT_TRUE(defaults().objectForKey("principalCurrency").isNull());
    EXPECT_TRUE(defaults().boolForKey("newExpenseOnStart"));
}

TEST_F(UserDefaultsTest, AMissingKeyIsToldApartFromNoAndZero)
{
    defaults().setBool("generateForwardDone", false);
    defaults().setInteger("dailyBackupDay", 0);
    defaults().setObject("emptyText", "");

    EXPECT_TRUE(defaults().objectForKey("absent").isNull());
    EXPECT_EQ(defaults().objectForKey("generateForwardDone"), Value(false));
    EXPECT_EQ(defaults().objectForKey("dailyBackupDay"), Value(0));
    EXPECT_FALSE(defaults().boolForKey("absent"));
    EXPECT_EQ(defaults().integerForKey("absent"), 0);
    EXPECT_EQ(defaults().stringForKey("absent"), std::nullopt);
    EXPECT_EQ(defaults().stringForKey("emptyText"), "");
    EXPECT_EQ(defaults().stringForKey("generateForwardDone"), "0");
    EXPECT_EQ(defaults().stringForKey("dailyBackupDay"), "0");
    EXPECT_EQ(defaults().arrayForKey("emptyText"), std::nullopt) << "a value of another type is not an array";

    // Setting the null value removes the key, as nil does.
    defaults().setObject("dailyBackupDay", Value());
    EXPECT_TRUE(defaults().objectForKey("dailyBackupDay").isNull());
}

TEST_F(UserDefaultsTest, RegisteredDefaultsAreFallbacksThatAreNeverWritten)
{
    defaults().registerDefaults({ { "PeriodPreference", 1 }, { "rolloverBalance", true } });
    EXPECT_EQ(defaults().integerForKey("PeriodPreference"), 1);
    defaults().setInteger("PeriodPreference", 2);
    EXPECT_EQ(defaults().integerForKey("PeriodPreference"), 2);
    defaults().removeObjectForKey("PeriodPreference");
    EXPECT_EQ(defaults().integerForKey("PeriodPreference"), 1) << "the fallback shows again";
    EXPECT_TRUE(defaults().synchronize());
    EXPECT_FALSE(ns::FileManager::defaultManager().fileExistsAtPath(preferencesPath())) << "nothing persistent changed";

    defaults().setBool("other", true);
    restart();
    EXPECT_TRUE(defaults().objectForKey("rolloverBalance").isNull());
    auto file = ns::PropertyList::read(preferencesPath());
    ASSERT_TRUE(file.ok());
    EXPECT_EQ(*file, Value(Value::Dictionary { { "other", true } }));
}

TEST_F(UserDefaultsTest, SynchronizeWritesOnlyWhenSomethingChanged)
{
    defaults().setInteger("AppStartCount", 1);
    ASSERT_TRUE(defaults().synchronize());
    // If the file vanished behind our back, an unchanged store does not notice: no write is due.
    ASSERT_TRUE(ns::FileManager::defaultManager().removeItemAtPath(preferencesPath()).ok());
    defaults().setInteger("AppStartCount", 1);
    EXPECT_TRUE(defaults().synchronize());
    EXPECT_FALSE(ns::FileManager::defaultManager().fileExistsAtPath(preferencesPath()));
    defaults().setInteger("AppStartCount", 2);
    EXPECT_TRUE(defaults().synchronize());
    EXPECT_TRUE(ns::FileManager::defaultManager().fileExistsAtPath(preferencesPath()));
    EXPECT_EQ(preferencesFolder(), std::vector<std::string> { "com.velmara.ulvenka.plist" }) << "no temporary file is left";
}

TEST_F(UserDefaultsTest, ADamagedFileIsKeptAsideAndReported)
{
    struct Case {
        const char* name;
        std::string contents;
    };
    const Case cases[] = {
        { "truncated", "<?xml version=\"1.0\"?>\n<plist version=\"1.0\">\n<dict>\n<key>password</key>\n<str" },
        { "not a dictionary", "<plist><array><string>a</string></array></plist>" },
        { "empty", "" },
        { "binary junk", std::string("\0\1\2\3garbage", 11) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& name : preferencesFolder())
            ASSERT_TRUE(ns::FileManager::defaultManager().removeItemAtPath((home / "Library/Preferences" / name).string()).ok());
        home.writeFile("Library/Preferences/com.velmara.ulvenka.plist", c.contents);
        restart();

        ns::Log::Capture capture;
        EXPECT_TRUE(defaults().objectForKey("password").isNull());
        EXPECT_TRUE(capture.contains("damaged")) << ::testing::PrintToString(capture.lines());
        // The virtual clock stands at 2026-12-12 11:00:00 UTC.
        std::string aside = "com.velmara.ulvenka.plist.damaged-20261212T110000Z";
        EXPECT_EQ(preferencesFolder(), std::vector<std::string> { aside });
        EXPECT_EQ(home.readFile("Library/Preferences/" + aside), c.contents);
        EXPECT_TRUE(capture.contains(aside));

        // The store works on, empty, and a new file is written beside the kept one.
        defaults().setBool("passwordSwitch", false);
        EXPECT_TRUE(defaults().synchronize());
        EXPECT_EQ(preferencesFolder(), (std::vector<std::string> { "com.velmara.ulvenka.plist", aside }));
    }

    // A second damage in the same second keeps both.
    home.writeFile("Library/Preferences/com.velmara.ulvenka.plist", "junk again");
    restart();
    EXPECT_TRUE(defaults().objectForKey("passwordSwitch").isNull());
    EXPECT_EQ(preferencesFolder().size(), 2u);
    EXPECT_EQ(home.readFile("Library/Preferences/com.velmara.ulvenka.plist.damaged-20261212T110000Z-2"), "junk again");
}

TEST_F(UserDefaultsTest, AnUnreadableFileIsNeverOverwritten)
{
    // A folder where the file should be cannot be read (nor moved aside as damaged data).
    home.writeFile("Library/Preferences/com.velmara.ulvenka.plist/inside", "precious");
    restart();
    ns::Log::Capture capture;
    defaults().setBool("rolloverBalance", true);
    EXPECT_TRUE(defaults().boolForKey("rolloverBalance")) << "the store still works in memory";
    EXPECT_FALSE(defaults().synchronize());
    EXPECT_TRUE(capture.contains("could not read"));
    EXPECT_EQ(home.readFile("Library/Preferences/com.velmara.ulvenka.plist/inside"), "precious");
}

TEST_F(UserDefaultsTest, ValuesThatAreNotPropertyListsAreRefused)
{
    defaults().setObject("kept", "yes");
    EXPECT_THROW(defaults().setObject("bad", Value::Array { Value() }), ns::Exception);
    EXPECT_THROW(defaults().setObject("bad", "\x01"), ns::Exception);
    EXPECT_THROW(defaults().registerDefaults({ { "bad", "\xff" } }), ns::Exception);
    EXPECT_TRUE(defaults().objectForKey("bad").isNull());
    EXPECT_TRUE(defaults().synchronize());
    restart();
    EXPECT_EQ(defaults().stringForKey("kept"), "yes");
}

TEST_F(UserDefaultsTest, ConcurrentWritersLoseNothing)
{
    constexpr int kThreads = 6;
    constexpr int kRounds = 60;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            std::string prefix = "thread" + std::to_string(t) + ".";
            for (int round = 0; round < kRounds; ++round) {
                auto& store = UserDefaults::standardUserDefaults();
                store.setInteger(prefix + "counter", round);
                store.setObject(prefix + std::to_string(round), Value::Array { round, "x" });
                if (round % 3 == 0)
                    store.removeObjectForKey(prefix + std::to_string(round));
                (void)store.integerForKey("thread0.counter");
                if (round % 10 == 9) {
                    EXPECT_TRUE(store.synchronize());
                }
            }
            EXPECT_TRUE(UserDefaults::standardUserDefaults().synchronize());
        });
    }
    for (auto& thread : threads)
        thread.join();
    restart();

    for (int t = 0; t < kThreads; ++t) {
        std::string prefix = "thread" + std::to_string(t) + ".";
        EXPECT_EQ(defaults().integerForKey(prefix + "counter"), kRounds - 1);
        for (int round = 0; round < kRounds; ++round) {
            Value value = defaults().objectForKey(prefix + std::to_string(round));
            Value expected = round % 3 == 0 ? Value() : Value(Value::Array { round, "x" });
            EXPECT_EQ(value, expected) << prefix << round;
        }
    }
    EXPECT_EQ(preferencesFolder(), std::vector<std::string> { "com.velmara.ulvenka.plist" });
}

TEST_F(UserDefaultsTest, AValueSetBackWhileAnotherThreadWritesTheOldOneReachesTheFile)
{
    defaults().setObject("lock", Value("1234"));
    ASSERT_TRUE(defaults().synchronize());

    // A worker saves a new code and is held between its snapshot and its write; meanwhile the
    // main thread sets the code back and saves.
    std::mutex mutex;
    std::condition_variable changed;
    bool workerHeld = false;
    bool released = false;
    defaults().setWillWriteForTesting([&] {
        std::unique_lock lock(mutex);
        if (workerHeld)
            return; // the main thread's write
        workerHeld = true;
        changed.notify_all();
        changed.wait(lock, [&] { return released; });
    });
    std::thread worker([] {
        UserDefaults::standardUserDefaults().setObject("lock", Value("9999"));
        EXPECT_TRUE(UserDefaults::standardUserDefaults().synchronize());
    });
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return workerHeld; });
    }
    defaults().setObject("lock", Value("1234"));
    EXPECT_TRUE(defaults().synchronize());
    {
        std::lock_guard lock(mutex);
        released = true;
    }
    changed.notify_all();
    worker.join();
    defaults().setWillWriteForTesting(nullptr);

    restart();
    EXPECT_EQ(defaults().stringForKey("lock"), "1234");
}

// Preferences that only make sense together (a mode and its pending switch) are read and changed
// in one step: the reader sees both domains, the changes land in one write, and a value that could
// never be written refuses the whole change, so no key of it is stored without the others.
TEST_F(UserDefaultsTest, KeysChangedTogetherLandTogetherOrNotAtAll)
{
    defaults().registerDefaults({ { "fallback", "registered" } });
    defaults().setObject("mode", Value(true));
    ASSERT_TRUE(defaults().synchronize());
    int writes = 0;
    defaults().setWillWriteForTesting([&writes] { ++writes; });

    defaults().changeTogether([](const UserDefaults::Reader& read) {
        EXPECT_EQ(read("mode"), Value(true));
        EXPECT_EQ(read("fallback"), Value("registered"));
        EXPECT_TRUE(read("missing").isNull());
        return UserDefaults::Changes { { "mode", Value(false) }, { "pending", Value(false) }, { "fallback", Value() } };
    });
    EXPECT_THROW(defaults().changeTogether([](const UserDefaults::Reader&) {
        return UserDefaults::Changes { { "mode", Value(true) }, { "pending", Value() }, { "bad", Value::Array { Value() } } };
    }),
        ns::Exception);
    EXPECT_TRUE(defaults().synchronize());
    EXPECT_EQ(writes, 1);
    defaults().changeTogether([](const UserDefaults::Reader&) { return UserDefaults::Changes { { "mode", Value(false) } }; });
    EXPECT_TRUE(defaults().synchronize());
    EXPECT_EQ(writes, 1) << "a change to what is stored already writes nothing";
    defaults().setWillWriteForTesting(nullptr);

    restart();
    EXPECT_EQ(defaults().objectForKey("mode"), Value(false)) << "the refused change stored none of its keys";
    EXPECT_EQ(defaults().objectForKey("pending"), Value(false));
    EXPECT_TRUE(defaults().objectForKey("bad").isNull());
}
