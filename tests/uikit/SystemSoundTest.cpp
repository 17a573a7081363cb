/*
 * Checks loading, playing and disposing of short sounds, the log of what was played, and silence
 * on standard error when there is no sound card. The tests write their own small WAV files into
 * the test's home directory and load them by path. A play counter and a log stamped by the
 * controlled clock stand in for listening.
 */
#include <uikit/SystemSound.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include <support/uikit/UIKitTestSupport.h>

namespace {

using uitest::UIKitTest;
using namespace ui;

class SystemSoundTest : public UIKitTest { };

// Low byte first, the order WAV files use on any machine.
void put16(std::string& out, std::uint16_t v)
{
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>(v >> 8);
}

// The low half goes first, so the four bytes come out in little-endian order.
void put32(std::string& out, std::uint32_t v)
{
    put16(out, static_cast<std::uint16_t>(v & 0xFFFF));
    put16(out, static_cast<std::uint16_t>(v >> 16));
}

// A mono 8 kHz 16-bit WAV of a short square wave.
std::string writeWav(const std::string& path, int frames)
{
    // The sign flips every 20 frames, so a period is 40 frames, or 8000 / 40 = 200 Hz; 800 frames
    // make 1600 bytes and last 0.1 s.
    std::string data;
    for (int i = 0; i < frames; ++i)
        put16(data, static_cast<std::uint16_t>((i / 20) % 2 ? 8000 : -8000));
    std::string wav = "RIFF";
    // The size of all that follows this field: 4 for "WAVE", 24 for the format chunk and 8 for the
    // data header make 36, plus the samples.
    put32(wav, static_cast<std::uint32_t>(36 + data.size()));
    wav += "WAVEfmt ";
    put32(wav, 16);
    // Format 1 is plain PCM; the next 1 is the channel count.
    put16(wav, 1);
    put16(wav, 1);
    put32(wav, 8000);
    // Bytes per second: 8000 frames of 2 bytes each.
    put32(wav, 16000);
    put16(wav, 2);
    put16(wav, 16);
    wav += "data";
    put32(wav, static_cast<std::uint32_t>(data.size()));
    wav += data;
    // The temporary stream closes at the end of the statement, so the file is complete before its
    // path is returned.
    std::ofstream(path, std::ios::binary) << wav;
    return path;
}

TEST_F(SystemSoundTest, LoadsAndPlaysWavesAndRefusesWhatIsNotOne)
{
    std::string path = writeWav((home.path() / "click.wav").string(), 800);
    auto sound = SystemSound::createSystemSoundID(path);
    ASSERT_TRUE(sound.ok()) << sound.error().description();
    EXPECT_NE(*sound, SystemSound::kVibrate);
    auto before = SystemSound::playCount();
    SystemSound::playSystemSound(*sound);
    SystemSound::playInputClick();
    // The loaded sound and the built-in click count alike.
    EXPECT_EQ(SystemSound::playCount(), before + 2);
    SystemSound::disposeSystemSoundID(*sound);
    SystemSound::playSystemSound(*sound); // gone: nothing
    SystemSound::playSystemSound(SystemSound::kVibrate);
    EXPECT_EQ(SystemSound::playCount(), before + 2);

    EXPECT_FALSE(SystemSound::createSystemSoundID((home.path() / "missing.wav").string()).ok());
    // Starts with the right tag but has no valid chunks after it, so a check of the first four
    // bytes alone would not refuse it.
    std::ofstream(home.path() / "bad.wav") << "RIFF nonsense";
    EXPECT_FALSE(SystemSound::createSystemSoundID((home.path() / "bad.wav").string()).ok());
}

TEST_F(SystemSoundTest, LogsEachPlaysFileNameAndClockTime)
{
    std::string path = writeWav((home.path() / "melodic1_click.wav").string(), 400);
    auto sound = SystemSound::createSystemSoundID(path);
    ASSERT_TRUE(sound.ok()) << sound.error().description();
    SystemSound::clearPlayLog();
    ns::Date start = time.now();
    SystemSound::playSystemSound(*sound);
    time.advance(0.25);
    SystemSound::playInputClick();
    SystemSound::playSystemSound(SystemSound::kVibrate); // plays nothing, logs nothing
    time.advance(1);
    SystemSound::playSystemSound(*sound);
    // Times add up from the start: 0, then 0.25, then 0.25 + 1 = 1.25. The loaded sound is logged
    // by file name without its directory.
    std::vector<SystemSound::Play> expected {
        { "melodic1_click.wav", start },
        { "input_click", ns::Date(start.timeIntervalSinceReferenceDate() + 0.25) },
        { "melodic1_click.wav", ns::Date(start.timeIntervalSinceReferenceDate() + 1.25) },
    };
    EXPECT_EQ(SystemSound::playLog(), expected);
    SystemSound::clearPlayLog();
    EXPECT_TRUE(SystemSound::playLog().empty());
    SystemSound::disposeSystemSoundID(*sound);
}

// The first sound opens the device. Without a sound card (a server, a virtual machine, CI) that
// is no fault: nothing on stderr, where ALSA would write its own lines. In a process of its own,
// as the application opens the device once, without the tests' silent driver.
TEST_F(SystemSoundTest, NoSoundCardSaysNothingOnStandardError)
{
    // This style runs the test program anew for the child instead of only forking, so the child
    // does not inherit a sound device already opened here.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child ends by _Exit, which skips exit handlers and need not flush streams, so stderr is
    // flushed by hand first. Passing takes both exit code 0 and empty error output.
    EXPECT_EXIT(
        {
            unsetenv("SDL_AUDIODRIVER");
            SystemSound::playInputClick();
            (void)SystemSound::hasAudioDevice();
            std::fflush(stderr);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), ::testing::IsEmpty());
}

} // namespace
