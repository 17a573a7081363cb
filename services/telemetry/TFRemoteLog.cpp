/*
 * Appends MessagePack entries to a session's log and moves them into compressed storage in steps
 * of 64 KiB. An entry is packed in memory and added to the open .ulog; once the pending bytes fill
 * a block they are deflated onto the .zlog and the .ulog starts afresh. The record carries the
 * count and offsets from call to call, so it must be initialised and then opened before entries
 * are added. Finalising needs only the paths, not the record, and joins both files into one raw
 * value inside another file.
 */
#include <telemetry/TFRemoteLog.h>

#include <telemetry/TFMessagePack.h>
#include <telemetry/TFSignalSafe.h>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace {

// Loops because write may accept only part of the bytes. An interrupted call is repeated; a result
// of 0 counts as failure, since retrying it could loop forever.
bool writeAll(int fd, const void* bytes, std::size_t length)
{
    auto* p = static_cast<const std::uint8_t*>(bytes);
    while (length > 0) {
        ssize_t n = ::write(fd, p, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

// Writes the count big-endian after the array32 marker, so 300 entries give dd 00 00 01 2c. pwrite
// leaves the file position alone, which lets the count be refreshed without disturbing where
// entries are appended.
bool writeCountHeader(int fd, int count)
{
    std::uint8_t header[5] = { 0xdd, static_cast<std::uint8_t>(static_cast<std::uint32_t>(count) >> 24),
        static_cast<std::uint8_t>(static_cast<std::uint32_t>(count) >> 16),
        static_cast<std::uint8_t>(static_cast<std::uint32_t>(count) >> 8), static_cast<std::uint8_t>(count) };
    return ::pwrite(fd, header, sizeof header, 0) == static_cast<ssize_t>(sizeof header);
}

bool buildPath(char* out, std::size_t capacity, const char* base, const char* extension)
{
    return tf_strlcpy(out, base, capacity) < capacity && tf_strlcat(out, extension, capacity) < capacity;
}

} // namespace

int tf_remote_log_get_log_path(char* destination, std::size_t capacity, const char* cachePath, const char* name)
{
    // The 12 spare bytes are "/logs/" (6), the terminating zero (1) and a five-character extension
    // such as ".ulog", which callers append later. A path accepted here therefore still fits once
    // its extension is added in a buffer of the same size.
    if (capacity < tf_strlen(cachePath) + tf_strlen(name) + 12)
        return -1;
    tf_strlcpy(destination, cachePath, capacity);
    tf_strlcat(destination, "/logs/", capacity);
    tf_strlcat(destination, name, capacity);
    return 0;
}

// Opens no file: tf_remote_log_info_open must follow before entries can be added. The result of
// mkdir is ignored because the folder usually exists already; mkdir creates only the last level,
// so the cache folder itself has to be there.
void tf_remote_log_info_init(tf_remote_log_info* record, const char* cachePath, const char* sessionID)
{
    char folder[kTFRemoteLogPathCapacity];
    if (tf_strlcpy(folder, cachePath, sizeof folder) < sizeof folder && tf_strlcat(folder, "/logs/", sizeof folder) < sizeof folder)
        ::mkdir(folder, 0755);
    record->path[0] = '\0';
    record->uncompressed_file = -1;
    record->count = 0;
    record->data_offset = 5;
    record->end_offset = 5;
    record->path_set = tf_remote_log_get_log_path(record->path, sizeof record->path, cachePath, sessionID);
}

int tf_remote_log_info_open(tf_remote_log_info* record) { return tf_remote_log_file_new_uncompressed_file(record); }

void tf_remote_log_info_close(tf_remote_log_info* record)
{
    if (record->path_set == 0 && record->uncompressed_file != -1) {
        ::close(record->uncompressed_file);
        // Resetting the descriptor makes a second close do nothing and lets
        // tf_remote_log_add_entry report 9 instead of writing to a closed descriptor.
        record->uncompressed_file = -1;
    }
}

int tf_remote_log_info_open_file(const tf_remote_log_info* record, const char* extension, int flags)
{
    if (record->path_set != 0)
        return -1;
    char path[kTFRemoteLogPathCapacity];
    if (tf_strlcpy(path, record->path, sizeof path) >= sizeof path || tf_strlcat(path, ".", sizeof path) >= sizeof path
        || tf_strlcat(path, extension, sizeof path) >= sizeof path)
        return -1;
    return ::open(path, flags | O_CLOEXEC, 0644);
}

// Starts an empty .ulog, both for a new log and after a block was compressed. O_TRUNC throws away
// what the file held, so pending entries must already be in the .zlog. The count is not reset: the
// new header goes on counting the entries of the whole log.
int tf_remote_log_file_new_uncompressed_file(tf_remote_log_info* record)
{
    if (record->uncompressed_file != -1) {
        ::close(record->uncompressed_file);
        record->uncompressed_file = -1;
    }
    int fd = tf_remote_log_info_open_file(record, "ulog", O_RDWR | O_CREAT | O_TRUNC);
    if (fd == -1)
        return -1;
    // The header was written with pwrite, so the position is still 0. Seeking to the end both
    // moves past the header and proves that the file is exactly 5 bytes long.
    if (!writeCountHeader(fd, record->count) || ::lseek(fd, 0, SEEK_END) != 5) {
        ::close(fd);
        return -1;
    }
    record->uncompressed_file = fd;
    record->data_offset = 5;
    record->end_offset = 5;
    return 0;
}

// Feeds the input to deflate one buffer at a time and looks one byte ahead, because deflate must
// be told Z_FINISH together with the last piece. With 131072 bytes the first pass finds a further
// byte, steps back over it and uses Z_NO_FLUSH; the second finds none and finishes the stream.
// Every exit after deflateInit calls deflateEnd, or the stream's memory would leak.
int _tf_remote_log_compress_data(int input, int output)
{
    z_stream stream {};
    if (deflateInit(&stream, Z_DEFAULT_COMPRESSION) != Z_OK)
        return -1;
    // Off the crash path (the log queue adds entries), so the buffers may live on the heap.
    auto in = std::make_unique<std::uint8_t[]>(kTFRemoteLogBlockSize);
    auto out = std::make_unique<std::uint8_t[]>(kTFRemoteLogBlockSize);
    for (;;) {
        ssize_t n = ::read(input, in.get(), kTFRemoteLogBlockSize);
        if (n < 0) {
            deflateEnd(&stream);
            return -1;
        }
        // One byte more tells whether the input is exhausted.
        std::uint8_t probe;
        ssize_t more = ::read(input, &probe, 1);
        if (more < 0) {
            deflateEnd(&stream);
            return -1;
        }
        int flush = Z_FINISH;
        if (more == 1) {
            ::lseek(input, -1, SEEK_CUR);
            flush = Z_NO_FLUSH;
        }
        stream.next_in = in.get();
        stream.avail_in = static_cast<uInt>(n);
        // A completely filled output buffer may mean that deflate has more to give, so it is
        // called again until some room is left. By then all of this pass's input has been
        // consumed.
        do {
            stream.next_out = out.get();
            stream.avail_out = kTFRemoteLogBlockSize;
            if (deflate(&stream, flush) == Z_STREAM_ERROR) {
                deflateEnd(&stream);
                return -1;
            }
            std::size_t produced = kTFRemoteLogBlockSize - stream.avail_out;
            if (produced > 0 && !writeAll(output, out.get(), produced)) {
                deflateEnd(&stream);
                return -1;
            }
        } while (stream.avail_out == 0);
        if (flush == Z_FINISH) {
            deflateEnd(&stream);
            return 0;
        }
    }
}

// Below 64 KiB of pending bytes the entry is simply appended. Otherwise the .ulog is filled up to
// a block boundary, compressed and restarted, and the rest of the entry opens the new file. A
// block may thus end in the middle of an entry; the entry becomes whole again when the parts are
// concatenated.
int tf_remote_log_add_entry(tf_remote_log_info* record, const std::uint8_t* bytes, std::size_t length)
{
    int ulog = record->uncompressed_file;
    if (ulog == -1)
        return 9;
    std::size_t pending = static_cast<std::size_t>(record->end_offset - record->data_offset);
    std::size_t total = pending + length;
    if (total < kTFRemoteLogBlockSize) {
        if (::lseek(ulog, 0, SEEK_END) == -1 || !writeAll(ulog, bytes, length))
            return -1;
    } else {
        // Bytes of the new entry that complete the last whole block. With 65000 pending and 1000
        // new bytes, total is 66000 and head is 65536 - 65000 = 536; the other 464 bytes go into
        // the next .ulog.
        std::size_t head = (total / kTFRemoteLogBlockSize) * kTFRemoteLogBlockSize - pending;
        int zlog = tf_remote_log_info_open_file(record, "zlog", O_WRONLY | O_APPEND | O_CREAT);
        // The size before the append is what the .zlog is cut back to if a later step fails.
        struct stat zlogBefore { };
        bool ok = zlog != -1 && ::fstat(zlog, &zlogBefore) == 0;
        ok = ok && ::lseek(ulog, 0, SEEK_END) != -1 && writeAll(ulog, bytes, head);
        // Compression starts behind the 5-byte header, so the blocks hold entry bytes only and the
        // header can keep changing.
        ok = ok && ::lseek(ulog, record->data_offset, SEEK_SET) != -1;
        ok = ok && _tf_remote_log_compress_data(ulog, zlog) == 0;
        if (!ok) {
            // Leave both files as they were, so that the log neither loses the pending entries
            // nor holds a half-written block.
            if (::ftruncate(ulog, record->end_offset) != 0) { }
            if (zlog != -1) {
                if (::ftruncate(zlog, zlogBefore.st_size) != 0) { }
                ::close(zlog);
            }
            return -1;
        }
        ::close(zlog);
        // Reached only once the block is completely in the .zlog, because this call empties the
        // .ulog.
        if (tf_remote_log_file_new_uncompressed_file(record) != 0)
            return -1;
        ulog = record->uncompressed_file;
        if (length > head && !writeAll(ulog, bytes + head, length - head))
            return -1;
    }
    // The count rises after the entry's bytes are written, so the header does not announce an
    // entry that is still missing.
    record->count += 1;
    writeCountHeader(ulog, record->count);
    off_t end = ::lseek(ulog, 0, SEEK_END);
    // The next call derives its pending bytes from this offset, so it is taken from the real end
    // of the file.
    record->end_offset = static_cast<int>(end);
    return 0;
}

int tf_log_remote(tf_remote_log_info* record, const char* message, std::int32_t secondsSince1970)
{
    TFBytes entry;
    std::size_t length = tf_strlen(message);
    // Everything but the text takes 19 bytes: 1 for the map, 5 for "Time", 5 for the int32 and 8
    // for "Message". The other 5 leave room for the largest raw header in front of the text.
    entry.reserve(19 + 5 + length);
    tf_pack_map_p(entry, 2);
    tf_pack_raw_p(entry, "Time", 4);
    tf_pack_int_32_p(entry, secondsSince1970);
    tf_pack_raw_p(entry, "Message", 7);
    tf_pack_raw_p(entry, message, static_cast<std::uint32_t>(length));
    return tf_remote_log_add_entry(record, entry.data(), entry.size());
}

// Reserves a raw32 header, copies the parts behind it and then goes back to fill in the length, so
// the output must be seekable. With start at 100, a .zlog of 2000 bytes and 300 pending bytes, end
// is 2410: the raw length becomes 2305 and bytesWritten 2310. A byte count of 0 with a failure
// tells the caller that the output was not touched, while -1 means it may hold a partial log.
int tf_remote_log_finalize_to_file_safe(const char* cachePath, const char* sessionID, int output, bool inAHurry, int* bytesWritten)
{
    if (bytesWritten)
        *bytesWritten = 0;
    if (output == -1)
        return -1;
    char base[kTFRemoteLogPathCapacity];
    char ulogPath[kTFRemoteLogPathCapacity];
    char zlogPath[kTFRemoteLogPathCapacity];
    if (tf_remote_log_get_log_path(base, sizeof base, cachePath, sessionID) != 0 || !buildPath(ulogPath, sizeof ulogPath, base, ".ulog")
        || !buildPath(zlogPath, sizeof zlogPath, base, ".zlog"))
        return -1;

    int ulog = ::open(ulogPath, O_RDONLY | O_CLOEXEC);
    int zlog = ::open(zlogPath, O_RDONLY | O_CLOEXEC);
    int result = -1;
    std::uint8_t header[5];
    off_t start = -1;
    if (ulog == -1 || (inAHurry && zlog != -1))
        goto done;
    // A result of 0 means that the .ulog is marked as sent, so the log is not handed out twice.
    if (tf_is_safe_deleted(ulogPath) == 0)
        goto done;
    // Reading the header first leaves the .ulog positioned at its entries. The header can then go
    // ahead of the .zlog and the later copy of the .ulog adds only the pending bytes.
    if (::read(ulog, header, sizeof header) != static_cast<ssize_t>(sizeof header))
        goto done;

    start = ::lseek(output, 0, SEEK_CUR);
    {
        bool ok = start != -1 && tf_pack_raw_32_header(output, 0) == 1 && writeAll(output, header, sizeof header);
        long copied = 0;
        if (ok && zlog != -1) {
            copied = tf_copy_file(output, zlog);
            ok = copied >= 0;
        }
        long tail = ok ? tf_copy_file(output, ulog) : -1;
        ok = ok && tail >= 0;
        off_t end = ok ? ::lseek(output, 0, SEEK_CUR) : -1;
        ok = ok && end != -1;
        ok = ok && ::lseek(output, start, SEEK_SET) != -1 && tf_pack_raw_32_header(output, static_cast<std::uint32_t>(end - start - 5)) == 1
            && ::lseek(output, 0, SEEK_END) != -1;
        if (ok) {
            if (bytesWritten)
                *bytesWritten = static_cast<int>(end - start);
            result = 0;
        } else if (bytesWritten) {
            *bytesWritten = -1;
        }
    }
done:
    if (ulog != -1)
        ::close(ulog);
    if (zlog != -1)
        ::close(zlog);
    return result;
}

// Marks the .ulog alone and leaves the .zlog in place. That is enough for
// tf_remote_log_finalize_to_file_safe, which looks at the .ulog's mark before it uses either file.
int tf_remote_log_delete_safe(const char* cachePath, const char* sessionID)
{
    char base[kTFRemoteLogPathCapacity];
    char ulogPath[kTFRemoteLogPathCapacity];
    if (tf_remote_log_get_log_path(base, sizeof base, cachePath, sessionID) != 0 || !buildPath(ulogPath, sizeof ulogPath, base, ".ulog"))
        return -1;
    return tf_safe_delete(ulogPath);
}
