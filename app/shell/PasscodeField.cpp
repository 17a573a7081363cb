/*
 * Judges one edit at a time and keeps no state.
 */
#include "PasscodeField.h"

bool PasscodeField::acceptsChange(const std::string& text, ui::TextRange range, const std::string& replacement)
{
    if (replacement.empty())
        return true;
    if (replacement.find_first_not_of("0123456789") != std::string::npos)
        return false;
    // Replacing one digit of four gives 4 - 1 + 1 = 4, which passes.
    return text.size() - range.length + replacement.size() <= kLength;
}
