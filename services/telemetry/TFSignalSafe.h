#pragma once

#include <cstddef>
#include <cstdint>

// The small toolkit of code that may run inside a signal handler: file functions on open,
// read, write and close, and text functions that build numbers, padded columns and path pieces
// in caller-owned buffers. Nothing here allocates, locks or keeps state.
//
// The sent marker: "sent" and a zero byte written over a file's first five bytes. A marked file
// has been sent (or taken over by a crash report) and is deleted at the next launch instead of
// being used again; the marker overwrites the file's first MessagePack header.

inline constexpr char kTFSentMarker[5] = { 's', 'e', 'n', 't', '\0' };

int tf_create_file(const char* path);
int tf_open_file_no_create(const char* path);
int tf_close_file(int fd);
// Copies the source from its position to its end in 512-byte pieces. Returns the bytes
// written, or -1 when a descriptor is -1, a read fails or a write fails.
long tf_copy_file(int destination, int source);
// Writes the sent marker over the beginning of an existing file. Returns close's result, or -1
// when the file cannot be opened (nothing is created).
int tf_safe_delete(const char* path);
// 0 when the file starts with the sent marker; 1 when it cannot be opened or is shorter than
// five bytes; another non-zero value otherwise.
int tf_is_safe_deleted(const char* path);

std::size_t tf_strlen(const char* s);
// 0 when equal, -1 otherwise (no ordering).
int tf_strcmp(const char* a, const char* b);
char* tf_reverse(char* s);
char* tf_itoa(long value, char* buffer);
// Exactly `width` lowercase hexadecimal digits, zero-padded on the left, higher digits dropped.
char* tf_itox(std::uint64_t value, char* buffer, int width);
std::size_t tf_index_of_next_newline(const char* s);
// Moves the cursor to the zero byte ending the string at its position.
void tf_advance_index(char** cursor);
// Moves the cursor to the end of its string and appends spaces up to `width` characters in
// all. Writes no terminating zero: the buffer must be zero-filled beforehand.
void tf_pad_with_space(char** cursor, std::size_t width);
// The character after the last "/" (searched from the second character on), or the path.
const char* tf_find_last_slash(const char* path);
// Bounded copy and append in the manner of BSD strlcpy/strlcat: the destination is always
// terminated; the result is the length the full text would have had.
std::size_t tf_strlcpy(char* destination, const char* source, std::size_t size);
std::size_t tf_strlcat(char* destination, const char* source, std::size_t size);
