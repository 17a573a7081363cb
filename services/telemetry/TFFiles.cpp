/*
 * Writes a whole file under a temporary name, then renames it over the target; on failure the
 * temporary is removed and the target stays untouched.
 */
#include <telemetry/TFFiles.h>

#include <telemetry/TFCrypto.h>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

bool tf_write_file_atomically(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    // The random part keeps two writers of the same path apart.
    std::string temporary = path + "." + TFCrypto::newUUIDString() + ".tmp";
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd == -1)
        return false;
    std::size_t done = 0;
    bool ok = true;
    while (ok && done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        ok = n > 0;
        done += ok ? static_cast<std::size_t>(n) : 0;
    }
    // close stands first so that it runs even after a failed write.
    ok = ::close(fd) == 0 && ok;
    if (ok && std::rename(temporary.c_str(), path.c_str()) == 0)
        return true;
    ::unlink(temporary.c_str());
    return false;
}
