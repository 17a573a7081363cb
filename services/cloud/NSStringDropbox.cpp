#include <cloud/NSStringDropbox.h>

#include <foundation/StringUtils.h>

namespace NSStringDropbox {

std::string normalizedDropboxPath(std::string_view path)
{
    if (path == "/")
        return "";
    // Case folding composed to NFC: the same bytes for every spelling the service counts as one.
    return ns::fold(path, true, false);
}

bool isEqualToDropboxPath(std::string_view path, std::string_view other)
{
    return normalizedDropboxPath(path) == normalizedDropboxPath(other);
}

} // namespace NSStringDropbox
