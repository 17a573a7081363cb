#pragma once

#include <string>

// A device identifier kept in the user defaults under "OpenUDID": 40 lowercase hexadecimal
// digits (the MD5 of a new UUID, then 8 random digits), made on first use and kept. The
// desktop has no shared pasteboards, so the redundant copies of other applications are not
// consulted. An opted-out record gives 40 zeros.
class TF_OpenUDID {
public:
    [[nodiscard]] static std::string value();
    static void setOptOut(bool optOut);
    [[nodiscard]] static std::string generateFreshOpenUDID();
    // Forgets the identifier found in this process (the next value() reads the record again).
    static void clearSessionCache();
};
