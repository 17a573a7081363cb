/*
 * Builds the path of the shared head in a stack buffer and copies that file to the given
 * descriptor, without allocating here.
 */
#include <telemetry/TFEventManagerSafe.h>

#include <telemetry/TFSignalSafe.h>

#include <fcntl.h>
#include <unistd.h>

long tf_event_pack_network_start_data_safe(int fd, const char* cachePath)
{
    char path[1024];
    tf_strlcpy(path, cachePath, sizeof path);
    tf_strlcat(path, "/", sizeof path);
    tf_strlcat(path, kTFEventManagerFolder, sizeof path);
    tf_strlcat(path, "/", sizeof path);
    // The result is the length needed, so 1024 or more means the path was cut.
    if (tf_strlcat(path, kTFStartNetworkDataFileName, sizeof path) >= sizeof path)
        return -1;
    int source = ::open(path, O_RDONLY | O_CLOEXEC);
    if (source == -1)
        return -1;
    long copied = tf_copy_file(fd, source);
    ::close(source);
    return copied;
}
