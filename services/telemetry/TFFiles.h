#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Writes the bytes to a temporary file beside the path and renames it into place, so that a
// reader sees the old file or the new one, never half of one. Returns false on any failure.
bool tf_write_file_atomically(const std::string& path, const std::vector<std::uint8_t>& bytes);
