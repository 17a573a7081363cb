/*
 * Loads the system math library through SharedLibrary and checks both outcomes: a function that
 * resolves and computes, and errors that name what could not be found. Each test opens the library
 * for itself and asserts success before it calls value().
 */
#include <foundation/SharedLibrary.h>

#include <gtest/gtest.h>

#include <cmath>

using ns::SharedLibrary;

TEST(SharedLibrary, ResolvesFunctionsThatWorkLikeTheLinkedOnes)
{
    auto library = SharedLibrary::open("libm.so.6");
    ASSERT_TRUE(library.ok()) << library.error().localizedDescription();
    double (*hypotenuse)(double, double) = nullptr;
    ASSERT_TRUE(library.value().resolve(hypotenuse, "hypot"));
    EXPECT_EQ(hypotenuse(3, 4), std::hypot(3.0, 4.0));
}

TEST(SharedLibrary, SaysWhichLibraryOrFunctionIsMissing)
{
    auto missing = SharedLibrary::open("libulvenka-nowhere.so.1");
    ASSERT_FALSE(missing.ok());
    EXPECT_NE(missing.error().localizedDescription().find("libulvenka-nowhere.so.1"), std::string::npos)
        << missing.error().localizedDescription();

    auto library = SharedLibrary::open("libm.so.6");
    ASSERT_TRUE(library.ok());
    // Starts non-null so that the nullptr check below proves that a failed resolve clears the
    // pointer instead of leaving it as it was.
    void (*nothing)() = [] {};
    EXPECT_FALSE(library.value().resolve(nothing, "ulvenka_no_such_function"));
    EXPECT_EQ(nothing, nullptr);
    EXPECT_EQ(library.value().missingFunction("ulvenka_no_such_function").localizedDescription(),
        "The library libm.so.6 has no function ulvenka_no_such_function.");
}
