#pragma once

#include <string>
#include <string_view>

// Comparing the service's paths: the service treats paths without regard to case, in
// Unicode canonical composition, and "/" as the root.
namespace NSStringDropbox {

// "" for "/"; otherwise the path in lower case and NFC.
[[nodiscard]] std::string normalizedDropboxPath(std::string_view path);
[[nodiscard]] bool isEqualToDropboxPath(std::string_view path, std::string_view other);

} // namespace NSStringDropbox
