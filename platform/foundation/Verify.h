#pragma once

// The one way to check an invariant. A broken invariant is a programming error, not an expected
// failure (those return an ns::Error): continuing would act on a state the code was not written
// for, so the check prints where and what broke to stderr and aborts, which leaves a core and a
// crash report rather than quietly wrong data.
//
//   VERIFY(cond, "what broke")        always on, release builds included.
//   DEBUG_VERIFY(cond, "what broke")  for checks too costly to run in release: on in debug and
//                                     sanitizer builds (those without NDEBUG), compiled out
//                                     otherwise (the condition is then not evaluated).
//   DEBUG_ASSERT_INVARIANTS()         at the entry of a class's public mutators: runs the class's
//                                     assertInvariants() where DEBUG_VERIFY is on.
//
// The failure path writes with write(2) and no allocation, so a check may sit in code that runs
// while the heap or a lock is in doubt.

namespace ns {

#ifdef NDEBUG
inline constexpr bool kDebugChecks = false;
#else
inline constexpr bool kDebugChecks = true;
#endif

[[noreturn]] void verificationFailed(const char* file, int line, const char* condition, const char* what) noexcept;

} // namespace ns

#define VERIFY(condition, what)                                               \
    do {                                                                      \
        if (!(condition)) [[unlikely]]                                        \
            ::ns::verificationFailed(__FILE__, __LINE__, #condition, (what)); \
    } while (0)

#define DEBUG_VERIFY(condition, what)     \
    do {                                  \
        if constexpr (::ns::kDebugChecks) \
            VERIFY(condition, what);      \
    } while (0)

#define DEBUG_ASSERT_INVARIANTS()         \
    do {                                  \
        if constexpr (::ns::kDebugChecks) \
            assertInvariants();           \
    } while (0)
