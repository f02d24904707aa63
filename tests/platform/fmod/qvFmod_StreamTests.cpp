// Streamed MPEG sounds: decoded a window at a time as each channel plays them, they sound as the same file
// decoded whole as it opens (to its end, past a loop, from a position, backwards, slowed down), end when it
// ends, and hold a window's samples per playing channel whatever their length.
#include "platform/fmod/qvFmod.h"
#include "qvFmod_TestFiles.h"

#include <gtest/gtest.h>
#include <lame/lame.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using namespace qvFMOD;
using fmodtest::ManualClock;

namespace {

constexpr int kRate = 44100;
constexpr std::size_t kWindowBytesAtMost = 16384 * 2 * 2;  // a window of stereo 16-bit frames
// After a seek the decoder's samples may be a unit of the last bit off those of a decode from the start
// (between two such the mix interpolates); a window in the wrong place is thousands off.
constexpr float kSeekSlack = 2.0f / 32768.0f;

// `seconds` of a tone gliding up from 200 Hz to 2 kHz (so no two stretches of it are alike), a second one a
// fifth above it on the right, encoded by LAME at 128 kbit/s; with the encoder's info frame in front (its
// delay and padding, which the decoder then leaves out) or without.
std::vector<std::uint8_t> EncodedTune(double seconds, int channels, bool infoFrame) {
    const int frames = int(seconds * kRate);
    std::vector<short> left(static_cast<std::size_t>(frames)), right(static_cast<std::size_t>(frames));
    double phase = 0.0;
    for (int i = 0; i < frames; ++i) {
        phase += 2.0 * M_PI * (200.0 + 1800.0 * i / frames) / kRate;
        left[std::size_t(i)] = short(12000.0 * std::sin(phase));
        right[std::size_t(i)] = short(9000.0 * std::sin(1.5 * phase));
    }
    lame_global_flags* lame = lame_init();
    lame_set_in_samplerate(lame, kRate);
    lame_set_out_samplerate(lame, kRate);
    lame_set_num_channels(lame, channels);
    lame_set_mode(lame, channels == 1 ? MONO : STEREO);
    lame_set_brate(lame, 128);
    lame_set_VBR(lame, vbr_off);
    lame_set_bWriteVbrTag(lame, infoFrame ? 1 : 0);
    lame_set_write_id3tag_automatic(lame, 0);
    EXPECT_GE(lame_init_params(lame), 0);
    std::vector<unsigned char> mp3(std::size_t(frames) * 5 / 4 + 14400);
    int size = lame_encode_buffer(lame, left.data(), right.data(), frames, mp3.data(), int(mp3.size()));
    size += lame_encode_flush(lame, mp3.data() + size, int(mp3.size()) - size);
    // The encoder keeps the first frame's room for the info frame, written once it has seen everything.
    if (infoFrame) lame_get_lametag_frame(lame, mp3.data(), mp3.size());
    lame_close(lame);
    mp3.resize(std::size_t(size));
    return {mp3.begin(), mp3.end()};
}

// What the sound of that name, streamed or not, holds decoded now.
std::size_t DecodedBytes(System* system, const std::string& name, bool streamed) {
    for (const qvFMODInspect::SoundInfo& sound : qvFMOD_Inspect(system).sounds)
        if (sound.name == name && ((sound.mode & kModeCreateStream) != 0) == streamed) return sound.decodedBytes;
    ADD_FAILURE() << name << " is not a live sound";
    return 0;
}

using FmodStreamTest = fmodtest::SystemTest;

struct EndCount {
    static inline int calls = 0;
    static Result Callback(Channel*, int, void*, void*) {
        ++calls;
        return kResultOk;
    }
};

// How a sound is played for a mix: from where, at what share of its own rate, looping or not.
struct Playing {
    const char* what;
    int channels;
    bool infoFrame;
    bool looping;
    unsigned fromMs;
    float speed;  // negative: backwards
};

// The mix of the sound played alone as asked, for `ms` in updates of 20 ms, and the update in which its
// channel ended (-1: still playing); the most it held decoded while playing goes to `held`.
struct Mix {
    std::vector<float> samples;
    int endedAt = -1;
};
Mix PlayAlone(System* system, Sound* sound, const Playing& how, unsigned ms, std::size_t* held) {
    char name[256] = {};
    sound->getName(name, sizeof name);
    std::uint32_t mode = 0;
    sound->getMode(&mode);
    Channel* channel = nullptr;
    EXPECT_EQ(system->playSound(-1, sound, true, &channel), kResultOk);
    if (how.looping) channel->setMode(kModeLoopNormal | kMode2D);
    channel->setPosition(how.fromMs, kTimeUnitMs);
    channel->setFrequency(float(kRate) * how.speed);
    channel->setCallback(EndCount::Callback);
    channel->setPaused(false);
    EndCount::calls = 0;
    system->update();
    system->setCapture(true);
    system->takeCapture();
    Mix mix;
    *held = 0;
    for (unsigned step = 0; step * 20 < ms; ++step) {
        ManualClock::now += 20;
        EXPECT_EQ(system->update(), kResultOk);
        *held = std::max(*held, DecodedBytes(system, name, (mode & kModeCreateStream) != 0));
        if (EndCount::calls > 0 && mix.endedAt < 0) mix.endedAt = int(step);
    }
    mix.samples = system->takeCapture();
    system->setCapture(false);
    channel->stop();
    system->update();
    return mix;
}

TEST_F(FmodStreamTest, AStreamedTrackSoundsAsTheWholeDecodeWhereverAndHoweverItPlays) {
    constexpr double kSeconds = 3.0;
    const Playing cases[] = {
        {"mono, to its end", 1, false, false, 0, 1.0f},
        {"stereo behind the info frame, to its end", 2, true, false, 0, 1.0f},
        {"looping, past the loop", 2, true, true, 0, 1.0f},
        {"from a position", 1, true, false, 1700, 1.0f},
        {"backwards from near the end", 2, false, false, 2800, -1.0f},
        {"slower than the file", 1, false, false, 0, 0.45f},
    };
    for (const Playing& how : cases) {
        SCOPED_TRACE(how.what);
        const std::string name = std::string(how.what) + ".mp3";
        const std::vector<std::uint8_t> tune = EncodedTune(kSeconds, how.channels, how.infoFrame);
        Sound* whole = Load(name, tune, kModeLoopOff | kMode2D | kModeCreateSample);
        Sound* streamed = Load(name, tune, kModeLoopOff | kMode2D | kModeCreateStream);
        ASSERT_TRUE(whole && streamed);
        unsigned wholeLength = 0, streamedLength = 0;
        whole->getLength(&wholeLength, kTimeUnitPcm);
        streamed->getLength(&streamedLength, kTimeUnitPcm);
        EXPECT_EQ(streamedLength, wholeLength);
        if (how.infoFrame) {
            EXPECT_EQ(wholeLength, unsigned(kSeconds * kRate)) << "the encoder's delay is left out";
        }

        constexpr unsigned kPlayMs = 3600;
        std::size_t heldWhole = 0, heldStreamed = 0;
        const Mix expected = PlayAlone(system, whole, how, kPlayMs, &heldWhole);
        const Mix heard = PlayAlone(system, streamed, how, kPlayMs, &heldStreamed);
        ASSERT_EQ(heard.samples.size(), expected.samples.size());
        std::size_t differing = 0, first = 0;
        for (std::size_t i = 0; i < heard.samples.size(); ++i)
            if (std::fabs(heard.samples[i] - expected.samples[i]) > kSeekSlack && differing++ == 0) first = i;
        EXPECT_EQ(differing, 0u) << "from sample " << first << " of " << heard.samples.size();
        float peak = 0.0f;
        for (float s : heard.samples) peak = std::max(peak, std::fabs(s));
        EXPECT_GT(peak, 0.2f) << "the tune is heard";
        EXPECT_EQ(heard.endedAt, expected.endedAt);
        EXPECT_EQ(heard.endedAt < 0, how.looping || (how.speed > 0.0f && how.speed < 1.0f)) << heard.endedAt;

        EXPECT_EQ(heldWhole, std::size_t(wholeLength) * std::size_t(how.channels) * 2);
        EXPECT_GT(heldStreamed, 0u);
        EXPECT_LE(heldStreamed, kWindowBytesAtMost);
        EXPECT_EQ(DecodedBytes(system, name, true), 0u) << "the stopped stream gave its window back";
        EXPECT_EQ(DecodedBytes(system, name, false), heldWhole);
        whole->release();
        streamed->release();
    }
}

// However long the track, a streamed one holds a window of decoded samples for each channel playing it
// and none once they are done; two channels on one stream each play it from their own place.
TEST_F(FmodStreamTest, AStreamedTrackHoldsAWindowPerPlayingChannelWhateverItsLength) {
    const std::string name = "long.mp3";
    Sound* streamed = Load(name, EncodedTune(12.0, 2, true), kModeLoopOff | kMode2D | kModeCreateStream);
    ASSERT_NE(streamed, nullptr);
    unsigned bytes = 0;
    streamed->getLength(&bytes, kTimeUnitPcmBytes);
    EXPECT_EQ(bytes, 12u * kRate * 4u);
    EXPECT_EQ(DecodedBytes(system, name, true), 0u) << "opening decodes nothing to keep";

    Channel* first = nullptr;
    Channel* second = nullptr;
    ASSERT_EQ(system->playSound(-1, streamed, false, &first), kResultOk);
    std::size_t most = 0;
    for (int step = 0; step < 300; ++step) {  // six seconds, well past many windows
        if (step == 50) {
            ASSERT_EQ(system->playSound(-1, streamed, false, &second), kResultOk);
        }
        Advance(20);
        most = std::max(most, DecodedBytes(system, name, true));
    }
    EXPECT_GT(most, kWindowBytesAtMost);
    EXPECT_LE(most, 2 * kWindowBytesAtMost);
    unsigned firstAt = 0, secondAt = 0;
    first->getPosition(&firstAt, kTimeUnitMs);
    second->getPosition(&secondAt, kTimeUnitMs);
    EXPECT_EQ(firstAt - secondAt, 1000u);
    first->stop();
    Advance(20);
    EXPECT_LE(DecodedBytes(system, name, true), kWindowBytesAtMost);
    second->stop();
    system->update();
    EXPECT_EQ(DecodedBytes(system, name, true), 0u);
    streamed->release();
}

// A stream holds no samples to lock: a locked range is decoded for it, the bytes a whole decode has there,
// a range past the end continuing at the start, and given back at unlock.
TEST_F(FmodStreamTest, ALockedRangeOfAStreamIsDecodedAsTheWholeSoundHoldsIt) {
    const std::vector<std::uint8_t> tune = EncodedTune(1.0, 2, true);
    Sound* whole = Load("tune.mp3", tune, kModeLoopOff | kMode2D | kModeCreateSample);
    Sound* streamed = Load("tune.mp3", tune, kModeLoopOff | kMode2D | kModeCreateStream);
    ASSERT_TRUE(whole && streamed);
    unsigned size = 0;
    whole->getLength(&size, kTimeUnitPcmBytes);
    struct Range {
        unsigned offset, length;
    } ranges[] = {{0, 4000}, {size / 2 + 2, 9000}, {size - 1000, 3000}};
    for (const Range& range : ranges) {
        SCOPED_TRACE(range.offset);
        const auto bytesOf = [&](Sound* sound) {
            void* one = nullptr;
            void* two = nullptr;
            unsigned first = 0, second = 0;
            EXPECT_EQ(sound->lock(range.offset, range.length, &one, &two, &first, &second), kResultOk);
            std::vector<std::uint8_t> bytes(static_cast<std::uint8_t*>(one), static_cast<std::uint8_t*>(one) + first);
            if (two) bytes.insert(bytes.end(), static_cast<std::uint8_t*>(two), static_cast<std::uint8_t*>(two) + second);
            sound->unlock(one, two, first, second);
            return bytes;
        };
        const std::vector<std::uint8_t> expected = bytesOf(whole), got = bytesOf(streamed);
        ASSERT_EQ(got.size(), range.length);
        // Sample by sample, within the decoder's unit after a seek.
        for (std::size_t i = 0; i + 1 < got.size(); i += 2) {
            const int a = std::int16_t(got[i] | got[i + 1] << 8), b = std::int16_t(expected[i] | expected[i + 1] << 8);
            ASSERT_LE(std::abs(a - b), 1) << "byte " << i;
        }
    }
    EXPECT_EQ(DecodedBytes(system, "tune.mp3", true), 0u);
}

}  // namespace
