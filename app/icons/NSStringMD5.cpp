#include "NSStringMD5.h"

#include <foundation/Digest.h>

std::string md5(std::string_view text)
{
    // The text is hashed as a C string would be: a zero byte ends it.
    if (auto zero = text.find('\0'); zero != std::string_view::npos)
        text = text.substr(0, zero);
    return ns::Digest::md5Hex(text);
}
