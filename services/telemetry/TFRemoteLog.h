#pragma once

#include <cstddef>
#include <cstdint>

// The remote log of one telemetry session: a pair of files in "<cache>/logs/".
//  - "<session>.ulog": an array32 header (dd + the big-endian count of every entry of the log)
//    followed by the entry bytes not compressed yet. The header count is rewritten after every
//    entry, so the file reads as a valid array head at any moment.
//  - "<session>.zlog": complete zlib streams (RFC 1950) one after another, each one block of
//    entry bytes, a multiple of 64 KiB long. The log's content is the header, the inflated
//    blocks in order and the .ulog bytes after its header, concatenated.
// An entry is a fix map {"Time": int32 seconds since 1970, "Message": raw}.
//
// The functions below touch only the log's files; the finalising and marking functions use
// system calls on fixed buffers only and run inside the crash handler.

inline constexpr int kTFRemoteLogPathCapacity = 1024;
inline constexpr std::uint32_t kTFRemoteLogBlockSize = 65536;

struct tf_remote_log_info {
    char path[kTFRemoteLogPathCapacity]; // "<cache>/logs/<session>" without extension
    int path_set; // 0 when path was set, -1 when it did not fit
    int uncompressed_file; // descriptor of the open .ulog, -1 when none
    int count; // entries written to the log, compressed ones included
    int data_offset; // where entries start in the .ulog (after its header)
    int end_offset; // size of the .ulog after the last write
};

void tf_remote_log_info_init(tf_remote_log_info* record, const char* cachePath, const char* sessionID);
int tf_remote_log_get_log_path(char* destination, std::size_t capacity, const char* cachePath, const char* name);
int tf_remote_log_info_open(tf_remote_log_info* record);
void tf_remote_log_info_close(tf_remote_log_info* record);
int tf_remote_log_info_open_file(const tf_remote_log_info* record, const char* extension, int flags);
int tf_remote_log_file_new_uncompressed_file(tf_remote_log_info* record);
// Compresses the input from its position to its end as one zlib stream appended to the output.
int _tf_remote_log_compress_data(int input, int output);
// 0, -1 when closing a block failed (both files are then cut back to what they held before),
// or 9 when no .ulog is open.
int tf_remote_log_add_entry(tf_remote_log_info* record, const std::uint8_t* bytes, std::size_t length);
// Packs one entry and adds it: 0, or a failure code.
int tf_log_remote(tf_remote_log_info* record, const char* message, std::int32_t secondsSince1970);
// Appends the finalised log (raw32 header, the .ulog header, the whole .zlog, the rest of the
// .ulog) at the output's position. In a hurry a log that has compressed blocks is refused.
// The byte count becomes the bytes written (0 when nothing, -1 after a failed write).
int tf_remote_log_finalize_to_file_safe(const char* cachePath, const char* sessionID, int output, bool inAHurry, int* bytesWritten);
// Marks the session's .ulog as sent.
int tf_remote_log_delete_safe(const char* cachePath, const char* sessionID);
