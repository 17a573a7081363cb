#include <uikit/SystemSound.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>

#include <foundation/Clock.h>
#include <foundation/Log.h>
#include <foundation/SharedLibrary.h>

#include <SDL.h>

namespace ui {

namespace {

constexpr int kSampleRate = 44100;
constexpr int kChannels = 2;
constexpr double kClickSeconds = 0.012;
// The play log keeps this many of the latest plays, so a long session's log stays small.
constexpr std::size_t kPlayLogLength = 10000;

using Samples = std::shared_ptr<const std::vector<std::int16_t>>;

// ALSA writes its own lines to stderr while SDL looks for a device: eight of them on a machine
// without a sound card, which is no fault and nothing the user can act on. Its error handler is
// replaced by a silent one in the library SDL then loads (the same one: it stays loaded here).
// Without ALSA there is nothing to silence.
using AlsaErrorHandler = void (*)(const char* file, int line, const char* function, int error, const char* format, ...);

void ignoreAlsaError(const char*, int, const char*, int, const char*, ...) { }

void silenceAlsa()
{
    auto alsa = ns::SharedLibrary::open("libasound.so.2");
    int (*setHandler)(AlsaErrorHandler) = nullptr;
    if (alsa.ok() && alsa->resolve(setHandler, "snd_lib_error_set_handler"))
        setHandler(&ignoreAlsaError);
}

// The one output device and what plays on it. Sounds are converted to the device's format
// (44.1 kHz, 16-bit, stereo) when loaded; the audio thread's callback mixes the voices.
class Mixer {
public:
    static Mixer& shared()
    {
        static Mixer* mixer = new Mixer;
        return *mixer;
    }

    void play(Samples samples, std::string fileName)
    {
        ++m_plays;
        {
            std::lock_guard lock(m_logMutex);
            m_log.push_back({ std::move(fileName), ns::Date(ns::Clock::now()) });
            if (m_log.size() > kPlayLogLength)
                m_log.pop_front();
        }
        if (!ensureDevice())
            return;
        std::lock_guard lock(m_mutex);
        m_voices.push_back({ std::move(samples), 0 });
    }

    bool ensureDevice()
    {
        std::lock_guard lock(m_deviceMutex);
        if (m_triedDevice)
            return m_device != 0;
        m_triedDevice = true;
        silenceAlsa();
        // No sound device is a normal machine (a server, a virtual one): said once, for developers.
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            ns::logDebug("No sound: %s", SDL_GetError());
            return false;
        }
        SDL_AudioSpec want {};
        want.freq = kSampleRate;
        want.format = AUDIO_S16SYS;
        want.channels = kChannels;
        want.samples = 512;
        want.callback = &Mixer::callback;
        want.userdata = this;
        SDL_AudioSpec have {};
        m_device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (m_device == 0) {
            ns::logDebug("No sound: %s", SDL_GetError());
            return false;
        }
        SDL_PauseAudioDevice(m_device, 0);
        return true;
    }

    std::atomic<std::uint64_t> m_plays { 0 };
    std::mutex m_logMutex;
    std::deque<SystemSound::Play> m_log;
    std::mutex m_deviceMutex;
    bool m_triedDevice { false };
    SDL_AudioDeviceID m_device { 0 };

private:
    struct Voice {
        Samples samples;
        std::size_t position;
    };

    static void callback(void* userdata, Uint8* stream, int length)
    {
        auto* mixer = static_cast<Mixer*>(userdata);
        auto* out = reinterpret_cast<std::int16_t*>(stream);
        std::size_t count = static_cast<std::size_t>(length) / sizeof(std::int16_t);
        std::vector<int> mix(count, 0);
        {
            std::lock_guard lock(mixer->m_mutex);
            for (auto& voice : mixer->m_voices) {
                const auto& samples = *voice.samples;
                std::size_t n = std::min(count, samples.size() - voice.position);
                for (std::size_t i = 0; i < n; ++i)
                    mix[i] += samples[voice.position + i];
                voice.position += n;
            }
            std::erase_if(mixer->m_voices, [](const Voice& v) { return v.position >= v.samples->size(); });
        }
        for (std::size_t i = 0; i < count; ++i)
            out[i] = static_cast<std::int16_t>(std::clamp(mix[i], -32768, 32767));
    }

    std::mutex m_mutex;
    std::vector<Voice> m_voices;
};

std::mutex& soundsMutex()
{
    static std::mutex mutex;
    return mutex;
}

// A loaded sound: its samples in the device's format and the file's name for the play log.
struct Sound {
    Samples samples;
    std::string fileName;
};

std::map<SystemSoundID, Sound>& sounds()
{
    static auto* map = new std::map<SystemSoundID, Sound>;
    return *map;
}

SystemSoundID s_nextID = 1;

ns::Error soundError(const std::string& path, const std::string& reason)
{
    return ns::Error::make("SystemSoundErrorDomain", 1, "Cannot read the sound " + path + ": " + reason);
}

Samples clickSamples()
{
    static const Samples click = [] {
        auto samples = std::make_shared<std::vector<std::int16_t>>();
        int frames = static_cast<int>(kClickSeconds * kSampleRate);
        std::uint32_t noise = 0x12345678;
        for (int i = 0; i < frames; ++i) {
            // A short decaying burst of noise over a low thump.
            noise = noise * 1664525u + 1013904223u;
            double white = static_cast<double>(static_cast<std::int32_t>(noise)) / 2147483648.0;
            double t = static_cast<double>(i) / kSampleRate;
            double envelope = std::exp(-t * 600);
            double value = (0.6 * white + 0.4 * std::sin(2 * 3.14159265 * 180 * t)) * envelope * 0.35;
            auto s = static_cast<std::int16_t>(value * 32767);
            samples->push_back(s);
            samples->push_back(s);
        }
        return samples;
    }();
    return click;
}

} // namespace

ns::Result<SystemSoundID> SystemSound::createSystemSoundID(const std::string& path)
{
    SDL_AudioSpec wavFormat {};
    Uint8* buffer = nullptr;
    Uint32 length = 0;
    if (!SDL_LoadWAV(path.c_str(), &wavFormat, &buffer, &length))
        return soundError(path, SDL_GetError());
    SDL_AudioCVT cvt {};
    int built = SDL_BuildAudioCVT(&cvt, wavFormat.format, wavFormat.channels, wavFormat.freq, AUDIO_S16SYS, kChannels, kSampleRate);
    if (built < 0) {
        SDL_FreeWAV(buffer);
        return soundError(path, SDL_GetError());
    }
    std::vector<Uint8> work(static_cast<std::size_t>(length) * static_cast<std::size_t>(std::max(1, cvt.len_mult)));
    std::copy(buffer, buffer + length, work.begin());
    SDL_FreeWAV(buffer);
    std::size_t bytes = length;
    if (built > 0) {
        cvt.buf = work.data();
        cvt.len = static_cast<int>(length);
        if (SDL_ConvertAudio(&cvt) != 0)
            return soundError(path, SDL_GetError());
        bytes = static_cast<std::size_t>(cvt.len_cvt);
    }
    auto samples = std::make_shared<std::vector<std::int16_t>>(bytes / sizeof(std::int16_t));
    std::memcpy(samples->data(), work.data(), samples->size() * sizeof(std::int16_t));
    std::lock_guard lock(soundsMutex());
    SystemSoundID id = s_nextID++;
    if (id == kVibrate)
        id = s_nextID++;
    sounds()[id] = { std::move(samples), std::filesystem::path(path).filename().string() };
    return id;
}

void SystemSound::disposeSystemSoundID(SystemSoundID sound)
{
    std::lock_guard lock(soundsMutex());
    sounds().erase(sound);
}

void SystemSound::playSystemSound(SystemSoundID sound)
{
    Sound found;
    {
        std::lock_guard lock(soundsMutex());
        auto it = sounds().find(sound);
        if (it == sounds().end())
            return;
        found = it->second;
    }
    Mixer::shared().play(std::move(found.samples), std::move(found.fileName));
}

void SystemSound::playInputClick() { Mixer::shared().play(clickSamples(), "input_click"); }

std::vector<SystemSound::Play> SystemSound::playLog()
{
    Mixer& mixer = Mixer::shared();
    std::lock_guard lock(mixer.m_logMutex);
    return { mixer.m_log.begin(), mixer.m_log.end() };
}

void SystemSound::clearPlayLog()
{
    Mixer& mixer = Mixer::shared();
    std::lock_guard lock(mixer.m_logMutex);
    mixer.m_log.clear();
}

std::uint64_t SystemSound::playCount() { return Mixer::shared().m_plays.load(); }

bool SystemSound::hasAudioDevice()
{
    Mixer& mixer = Mixer::shared();
    mixer.ensureDevice();
    std::lock_guard lock(mixer.m_deviceMutex);
    return mixer.m_device != 0;
}

} // namespace ui
