#pragma once

#include <string>
#include <string_view>

// The MD5 digest (RFC 1321) of a string's UTF-8 bytes up to its first zero byte, as 32
// lower-case hexadecimal digits. It names the icon cache files; nothing relies on it for
// security.
[[nodiscard]] std::string md5(std::string_view text);
