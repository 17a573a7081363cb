#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>

// Every test binary runs in the same fixed world: Swedish locale, Stockholm time.
int main(int argc, char** argv)
{
    setenv("LANG", "sv_SE.UTF-8", 1);
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    setenv("TZ", "Europe/Stockholm", 1);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
