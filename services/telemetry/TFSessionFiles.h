#pragma once

#include <cstddef>
#include <cstdint>

// The session info files ("<cache>/session_info/"), read and written with system calls only so
// that the crash handler can write the session part of its events from them:
//   last_session_id.mpack                 raw: the current session identifier
//   last_session_start_time.mpack          double: the session's start (Unix time)
//   last_session_fragment_start_time.mpack double: the start of its latest continuation
//   <session>.session.mpack                map: the session record as last saved
//   <session>.seq.mpack                    int32: the next sequence number

inline constexpr const char* kTFSessionInfoFolder = "session_info";
inline constexpr std::size_t kTFSessionIDCapacity = 50;

// cache + "/session_info/" + name + "." + extension; -1 (nothing written) when it does not fit.
int tf_get_session_file_path(char* destination, std::size_t size, const char* cachePath, const char* name, const char* extension);
// Creates or truncates the file and writes the number as an int32. Returns close's result or -1.
int tf_session_write_sequence_number(const char* path, std::int32_t number);
// Marks the session's record file as sent, so the next launch does not end it again.
int tf_session_end_info_delete_safe(const char* cachePath, const char* sessionID);
// Writes the head of an event map for 8 + furtherPairs pairs: timestamp, type, session_id,
// sequence_number, start_time, duration, fragment_start_time, fragment_duration. The session
// identifier read from the files is copied into the caller's buffer when one is given.
void tf_session_pack_event_start_safe(int fd, const char* eventType, std::uint32_t furtherPairs, const char* cachePath,
    char* sessionIDBuffer, std::size_t sessionIDBufferSize);
