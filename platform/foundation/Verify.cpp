/*
 * Reports a failed check on standard error, with its place, description and condition, then aborts
 * the process.
 */
#include <foundation/Verify.h>

#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace ns {

namespace {

void writeText(const char* text)
{
    size_t left = std::strlen(text);
    while (left > 0) {
        ssize_t written = ::write(STDERR_FILENO, text, left);
        // write may take only part of the text, so the loop goes on from there; an error ends the
        // output but not the abort.
        if (written <= 0)
            return;
        text += written;
        left -= static_cast<size_t>(written);
    }
}

} // namespace

void verificationFailed(const char* file, int line, const char* condition, const char* what) noexcept
{
    // Digits by hand: snprintf may allocate or take locale locks.
    char number[16];
    char* end = number + sizeof number;
    char* p = end;
    *--p = '\0';
    unsigned value = line > 0 ? static_cast<unsigned>(line) : 0;
    // Digits are stored backwards from the buffer's end: 407 stores 7, 0, 4. Testing last lets
    // zero print as "0".
    do {
        *--p = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0 && p > number);
    writeText(file);
    writeText(":");
    writeText(p);
    writeText(": VERIFY failed: ");
    writeText(what);
    writeText(" (");
    writeText(condition);
    writeText(")\n");
    std::abort();
}

} // namespace ns
