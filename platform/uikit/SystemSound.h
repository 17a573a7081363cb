#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <foundation/Date.h>
#include <foundation/Error.h>

namespace ui {

using SystemSoundID = std::uint32_t;

// Short sounds (the platform's system sounds): WAV files loaded once and played without
// waiting, mixed over one SDL2 audio device that opens on first use. Without a sound device
// (or with SDL_AUDIODRIVER=dummy) everything works and nothing is heard; stderr stays quiet
// (ALSA's own complaints are silenced; the reason is a debug line, once). Any thread.
class SystemSound {
public:
    // The platform's vibration sound: nothing to play on a desktop.
    static constexpr SystemSoundID kVibrate = 4095;

    // Reads a WAV file; an error when it cannot be read or decoded.
    [[nodiscard]] static ns::Result<SystemSoundID> createSystemSoundID(const std::string& path);
    static void disposeSystemSoundID(SystemSoundID sound);
    // Plays the sound (a missing ID or kVibrate plays nothing).
    static void playSystemSound(SystemSoundID sound);
    // The keyboard click, a short synthesized tick.
    static void playInputClick();

    // One started play: the sound file's name (its last path component; "input_click" for the
    // keyboard click) and the clock's time when it started.
    struct Play {
        std::string fileName;
        ns::Date time;
        bool operator==(const Play&) const = default;
    };

    // How many plays were started (sounds and clicks), for tests.
    [[nodiscard]] static std::uint64_t playCount();
    // The plays started since the process began or the log was cleared (the latest 10,000),
    // oldest first: what the end-to-end driver reports and tests check. Plays of IDs that play
    // nothing are not in it.
    [[nodiscard]] static std::vector<Play> playLog();
    static void clearPlayLog();
    // Whether an audio device is open (false without a sound device).
    [[nodiscard]] static bool hasAudioDevice();
};

} // namespace ui
