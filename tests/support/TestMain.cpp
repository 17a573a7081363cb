#include <foundation/BackgroundTask.h>

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>

namespace {

// A test that quits an application cancels every task; the next test starts its own normally.
class ReopenTasks : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo&) override { ns::BackgroundTask::reopen(); }
};

} // namespace

// Every test binary runs in the same fixed world: Swedish locale, Stockholm time.
int main(int argc, char** argv)
{
    setenv("LANG", "sv_SE.UTF-8", 1);
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    setenv("TZ", "Europe/Stockholm", 1);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new ReopenTasks);
    return RUN_ALL_TESTS();
}
