/*
 * Turns a file path into a system sound ID, which the object then holds until its destructor
 * disposes of it.
 */
#include "SoundEffect.h"

#include <foundation/Log.h>
#include <foundation/URL.h>

std::shared_ptr<SoundEffect> SoundEffect::soundEffectWithContentsOfFile(const std::optional<std::string>& path)
{
    // A missing path gives null here without a log line; an empty one goes on and is logged by the
    // loader.
    if (!path)
        return nullptr;
    return initWithContentsOfFile(path);
}

std::shared_ptr<SoundEffect> SoundEffect::initWithContentsOfFile(const std::optional<std::string>& path)
{
    if (!path || path->empty()) {
        ns::log("NSURL is nil for path: %s", path ? path->c_str() : "(null)");
        return nullptr;
    }
    auto url = ns::URL::fileURLWithPath(*path, false);
    auto sound = ui::SystemSound::createSystemSoundID(url.path());
    if (!sound) {
        ns::log("Error %ld loading sound at path: %s", static_cast<long>(sound.error().code()), path->c_str());
        return nullptr;
    }
    return std::make_shared<SoundEffect>(Private {}, *sound);
}

SoundEffect::SoundEffect(Private, ui::SystemSoundID soundID)
    : m_soundID(soundID)
{ }

// The class deletes copying, so no second object disposes of the same ID.
SoundEffect::~SoundEffect() { ui::SystemSound::disposeSystemSoundID(m_soundID); }

void SoundEffect::play() const { ui::SystemSound::playSystemSound(m_soundID); }
