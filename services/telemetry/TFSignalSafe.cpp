/*
 * Wraps raw file calls and does its own text work on plain character arrays, with failures
 * reported through return values. File content passes through a small stack buffer, and marking a
 * file as sent overwrites its head, which a later check compares byte by byte. The text functions
 * build on each other: number formatting writes digits backwards and reverses them, padding first
 * finds the end of the text, and appending is a bounded copy at an offset.
 */
#include <telemetry/TFSignalSafe.h>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

int tf_create_file(const char* path) { return ::open(path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644); }

int tf_open_file_no_create(const char* path) { return ::open(path, O_RDWR | O_CLOEXEC); }

int tf_close_file(int fd)
{
    if (fd == -1)
        return -1;
    return ::close(fd);
}

long tf_copy_file(int destination, int source)
{
    if (destination == -1 || source == -1)
        return -1;
    char buffer[512];
    long total = 0;
    for (;;) {
        ssize_t n = ::read(source, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            return total;
        // A write may take only part of the piece, so the loop resumes at the first unwritten
        // byte; an interrupted call is retried without moving the offset.
        ssize_t done = 0;
        while (done < n) {
            ssize_t w = ::write(destination, buffer + done, static_cast<std::size_t>(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                return -1;
            done += w;
        }
        total += n;
    }
}

int tf_safe_delete(const char* path)
{
    // Opening without truncation keeps the bytes after the marker, so only the head of the file
    // changes.
    int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd == -1)
        return -1;
    ssize_t ignored = ::write(fd, kTFSentMarker, sizeof kTFSentMarker);
    (void)ignored;
    return ::close(fd);
}

int tf_is_safe_deleted(const char* path)
{
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd == -1)
        return 1;
    char head[5] = {};
    ssize_t n = ::read(fd, head, sizeof head);
    ::close(fd);
    if (n < 5)
        return 1;
    for (int i = 0; i < 5; ++i) {
        if (head[i] != kTFSentMarker[i])
            return 2;
    }
    return 0;
}

std::size_t tf_strlen(const char* s)
{
    std::size_t n = 0;
    while (s && s[n])
        ++n;
    return n;
}

int tf_strcmp(const char* a, const char* b)
{
    if (!a || !b)
        return a == b ? 0 : -1;
    while (*a && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b ? 0 : -1;
}

char* tf_reverse(char* s)
{
    std::size_t n = tf_strlen(s);
    for (std::size_t i = 0; i < n / 2; ++i) {
        char t = s[i];
        s[i] = s[n - 1 - i];
        s[n - 1 - i] = t;
    }
    return s;
}

char* tf_itoa(long value, char* buffer)
{
    // Work on the magnitude as unsigned so that the most negative number has one too.
    unsigned long magnitude = value < 0 ? 0ul - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
    std::size_t i = 0;
    // The loop body runs at least once, so 0 gives "0". For -120 the buffer holds "021", then
    // "021-", and the reversal makes it "-120".
    do {
        buffer[i++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    if (value < 0)
        buffer[i++] = '-';
    buffer[i] = '\0';
    return tf_reverse(buffer);
}

char* tf_itox(std::uint64_t value, char* buffer, int width)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    // Filling from the right takes the lowest digit first: 0x1a2 with width 2 gives "a2", with
    // width 5 "001a2". The buffer needs width + 1 bytes.
    for (int i = width - 1; i >= 0; --i) {
        buffer[i] = kDigits[value & 0xf];
        value >>= 4;
    }
    buffer[width < 0 ? 0 : width] = '\0';
    return buffer;
}

std::size_t tf_index_of_next_newline(const char* s)
{
    if (!s)
        return 0;
    std::size_t i = 0;
    while (s[i] && s[i] != '\n' && s[i] != '\r')
        ++i;
    return i;
}

void tf_advance_index(char** cursor)
{
    while (**cursor)
        ++*cursor;
}

void tf_pad_with_space(char** cursor, std::size_t width)
{
    char* start = *cursor;
    tf_advance_index(cursor);
    while (static_cast<std::size_t>(*cursor - start) < width) {
        **cursor = ' ';
        ++*cursor;
    }
}

const char* tf_find_last_slash(const char* path)
{
    if (!path || !path[0])
        return path;
    const char* last = nullptr;
    // Starting at the second character keeps a lone leading slash: "/app" comes back whole, while
    // "/usr/app" gives "app".
    for (const char* p = path + 1; *p; ++p) {
        if (*p == '/')
            last = p;
    }
    return last ? last + 1 : path;
}

std::size_t tf_strlcpy(char* destination, const char* source, std::size_t size)
{
    std::size_t length = tf_strlen(source);
    if (size > 0) {
        std::size_t n = length < size - 1 ? length : size - 1;
        for (std::size_t i = 0; i < n; ++i)
            destination[i] = source[i];
        destination[n] = '\0';
    }
    return length;
}

std::size_t tf_strlcat(char* destination, const char* source, std::size_t size)
{
    std::size_t used = 0;
    while (used < size && destination[used])
        ++used;
    // With no zero byte within size there is no room to append, so the destination stays
    // untouched. Otherwise "abcde" plus "wxyz" with size 8 stores "abcdewx" and returns 9; a
    // result of at least size means the text was cut.
    if (used == size)
        return size + tf_strlen(source);
    return used + tf_strlcpy(destination + used, source, size - used);
}
