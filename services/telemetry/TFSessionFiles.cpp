/*
 * Stores and reads back the few facts about a session that must outlive the process, and writes
 * the common head of an event from them. Paths are built in fixed buffers and the files are read
 * through plain descriptors, so nothing depends on the state of the running session objects.
 * Writing an event head also advances the stored sequence number, so the files are changed and not
 * just read. Missing files do not stop an event: placeholders take the place of their values.
 */
#include <telemetry/TFSessionFiles.h>

#include <telemetry/TFMessagePackSafe.h>
#include <telemetry/TFSignalSafe.h>

#include <ctime>
#include <fcntl.h>
#include <unistd.h>

int tf_get_session_file_path(char* destination, std::size_t size, const char* cachePath, const char* name, const char* extension)
{
    // The 4 covers two slashes, the dot and the terminating zero. Checking the whole length first
    // means that none of the copies below can be cut short.
    if (size < tf_strlen(cachePath) + tf_strlen(kTFSessionInfoFolder) + tf_strlen(name) + tf_strlen(extension) + 4)
        return -1;
    tf_strlcpy(destination, cachePath, size);
    tf_strlcat(destination, "/", size);
    tf_strlcat(destination, kTFSessionInfoFolder, size);
    tf_strlcat(destination, "/", size);
    tf_strlcat(destination, name, size);
    tf_strlcat(destination, ".", size);
    tf_strlcat(destination, extension, size);
    return 0;
}

int tf_session_write_sequence_number(const char* path, std::int32_t number)
{
    int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd == -1)
        return -1;
    tf_pack_int_32(fd, number);
    return ::close(fd);
}

// The mark is what TFSessionManager looks for when it lists old sessions: a marked record is
// deleted there instead of being queued as another session end.
int tf_session_end_info_delete_safe(const char* cachePath, const char* sessionID)
{
    char path[1024];
    if (tf_get_session_file_path(path, sizeof path, cachePath, sessionID, "session.mpack") != 0)
        return -1;
    return tf_safe_delete(path);
}

namespace {

// Returns -1 when the path does not fit or the file cannot be opened. Callers treat -1 as "time
// unknown", which no real Unix time of a session equals.
double readDouble(const char* cachePath, const char* name)
{
    char path[1024];
    if (tf_get_session_file_path(path, sizeof path, cachePath, name, "mpack") != 0)
        return -1;
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd == -1)
        return -1;
    double value = tf_unpack_double(fd);
    ::close(fd);
    return value;
}

void packPair(int fd, const char* key) { tf_pack_cstring(fd, key); }

} // namespace

// The caller must write exactly furtherPairs more key and value pairs afterwards, because the map
// header already counts them. With 2 further pairs the header announces 10.
void tf_session_pack_event_start_safe(int fd, const char* eventType, std::uint32_t furtherPairs, const char* cachePath,
    char* sessionIDBuffer, std::size_t sessionIDBufferSize)
{
    long now = static_cast<long>(::time(nullptr));

    char sessionID[kTFSessionIDCapacity] = {};
    char path[1024];
    if (tf_get_session_file_path(path, sizeof path, cachePath, "last_session_id", "mpack") == 0) {
        int idFile = ::open(path, O_RDONLY | O_CLOEXEC);
        if (idFile != -1) {
            // One byte short of the buffer, so the identifier stays zero-terminated.
            if (tf_unpack_raw(idFile, sessionID, sizeof sessionID - 1) < 0)
                sessionID[0] = '\0';
            ::close(idFile);
        }
    }
    double start = readDouble(cachePath, "last_session_start_time");
    double fragment = readDouble(cachePath, "last_session_fragment_start_time");

    std::int32_t sequence = -1;
    if (sessionID[0] && tf_get_session_file_path(path, sizeof path, cachePath, sessionID, "seq.mpack") == 0) {
        int seqFile = ::open(path, O_RDONLY | O_CLOEXEC);
        if (seqFile != -1) {
            sequence = tf_unpack_int_32(seqFile);
            ::close(seqFile);
            // The file holds the next free number. If it holds 7, an ordinary event takes 7 and
            // leaves 8, and a session_end then takes 8 without advancing it. An unknown number
            // (-1) is not written back, as -1 + 1 would restart the count at 0. At this point path
            // still names the sequence file.
            if (sequence != -1 && tf_strcmp(eventType, "session_end") != 0)
                tf_session_write_sequence_number(path, sequence + 1);
        }
    }

    tf_pack_map(fd, 8 + furtherPairs);
    packPair(fd, "timestamp");
    tf_pack_uint_32(fd, static_cast<std::uint32_t>(now));
    packPair(fd, "type");
    tf_pack_cstring(fd, eventType);
    packPair(fd, "session_id");
    tf_pack_cstring(fd, sessionID);
    packPair(fd, "sequence_number");
    tf_pack_int_32(fd, sequence);
    packPair(fd, "start_time");
    // An unknown start gives 0 for both the start and the duration. Subtracting -1 from the
    // current time would otherwise report a duration of decades.
    if (start == -1) {
        tf_pack_int_32(fd, 0);
    } else {
        tf_pack_double(fd, start);
    }
    packPair(fd, "duration");
    if (start == -1) {
        tf_pack_int_32(fd, 0);
    } else {
        tf_pack_double(fd, static_cast<double>(now) - start);
    }
    packPair(fd, "fragment_start_time");
    if (fragment == -1) {
        tf_pack_int_32(fd, 0);
    } else {
        tf_pack_double(fd, fragment);
    }
    packPair(fd, "fragment_duration");
    if (fragment == -1) {
        tf_pack_int_32(fd, 0);
    } else {
        tf_pack_double(fd, static_cast<double>(now) - fragment);
    }

    if (sessionIDBuffer && sessionIDBufferSize > 0) {
        // Copies at most 50 bytes, the size of the local identifier buffer, even if the caller's
        // buffer is larger; a smaller buffer gets a shortened, still terminated identifier.
        std::size_t size = sessionIDBufferSize < kTFSessionIDCapacity ? sessionIDBufferSize : kTFSessionIDCapacity;
        tf_strlcpy(sessionIDBuffer, sessionID, size);
    }
}
