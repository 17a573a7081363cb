#pragma once

#include <uikit/SystemSound.h>

#include <memory>
#include <optional>
#include <string>

// A short sound loaded once from a file and played without waiting, over the platform's system
// sounds. The bar chart keeps two for its clicks. Releasing it disposes of the sound. Main thread.
class SoundEffect {
    struct Private { };

public:
    // A new sound, or null for a missing path or a file that cannot be loaded.
    [[nodiscard]] static std::shared_ptr<SoundEffect> soundEffectWithContentsOfFile(const std::optional<std::string>& path);
    // The same; a failure is logged ("NSURL is nil for path: ..." or "Error ... loading sound at
    // path: ...") and gives null.
    [[nodiscard]] static std::shared_ptr<SoundEffect> initWithContentsOfFile(const std::optional<std::string>& path);

    SoundEffect(Private, ui::SystemSoundID soundID);
    ~SoundEffect();
    SoundEffect(const SoundEffect&) = delete;
    SoundEffect& operator=(const SoundEffect&) = delete;

    // Starts the sound and returns at once; overlapping plays are mixed.
    void play() const;

private:
    ui::SystemSoundID m_soundID;
};
