// The sound layer: clock and ends, opening, file callbacks, MPEG scanning and tags, user sounds, the mix,
// memory, outputs and devices, threads.
#include "platform/fmod/qvFmod.h"
#include "platform/fmod/qvFmod_Event.h"
#include "qvFmod_TestFiles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

using namespace qvFMOD;
using fmodtest::ManualClock;
using fmodtest::MemoryFiles;

namespace {

using FmodTest = fmodtest::SystemTest;

// An end callback is a plain function with no object of its own, so what it saw goes into statics.
// They outlive a test, which is why a test zeroes the count just before the stretch it measures;
// the type and user data simply hold the last call's values.
struct EndLog {
    static inline int calls = 0;
    static inline void* userdata = nullptr;
    static inline int type = -1;
    // The channel is asked for its user data from inside the callback, so its handle must still
    // answer while its end is being reported.
    static Result Callback(Channel* channel, int t, void*, void*) {
        ++calls;
        type = t;
        channel->getUserData(&userdata);
        return kResultOk;
    }
};

// The sound is 22050 frames at 22050 Hz, one second exactly, so a position in milliseconds can be
// checked against the clock without rounding.
TEST_F(FmodTest, PositionsFollowTheClockAndTheEndCallbackRunsOnceInTheUpdate) {
    Sound* sound = Load("one.wav", fmodtest::SilentWav(22050, 22050));
    Channel* channel = nullptr;
    // Played paused, so that the marker and the callback are in place before any of it can sound.
    ASSERT_EQ(system->playSound(-1, sound, true, &channel), kResultOk);
    int marker = 7;
    channel->setUserData(&marker);
    channel->setCallback(EndLog::Callback);
    EndLog::calls = 0;
    channel->setPaused(false);
    // An update with the clock standing still after the unpausing, so the times below count from
    // the start of the sound.
    system->update();
    Advance(500);
    unsigned ms = 0, bytes = 0;
    ASSERT_EQ(channel->getPosition(&ms, kTimeUnitMs), kResultOk);
    ASSERT_EQ(channel->getPosition(&bytes, kTimeUnitPcmBytes), kResultOk);
    // Half a second is 11025 frames, and at two bytes a frame (mono, 16 bits) the byte position is
    // 22050.
    EXPECT_EQ(ms, 500u);
    EXPECT_EQ(bytes, 22050u);
    // This brings the total to 999 ms, one short of the end, where nothing may be reported yet;
    // the next single millisecond makes it 1000 and must bring the callback.
    Advance(499);
    EXPECT_EQ(EndLog::calls, 0);
    Advance(1);
    EXPECT_EQ(EndLog::calls, 1);
    EXPECT_EQ(EndLog::type, kChannelCallbackEnd);
    EXPECT_EQ(EndLog::userdata, &marker);
    bool playing = true;
    channel->isPlaying(&playing);
    EXPECT_FALSE(playing);
    // More time after the end must not report it a second time.
    Advance(100);
    EXPECT_EQ(EndLog::calls, 1);
}

TEST_F(FmodTest, LoopingWrapsAndReversePlayEndsAtTheStart) {
    Sound* sound = Load("one.wav", fmodtest::SilentWav(22050, 22050));
    Channel* loop = nullptr;
    ASSERT_EQ(system->playSound(-1, sound, false, &loop), kResultOk);
    // Looping is set on the channel here, after the sound was loaded and played without asking for
    // it.
    loop->setMode(kModeLoopNormal | kMode2D);
    loop->setCallback(EndLog::Callback);
    EndLog::calls = 0;
    system->update();
    // One whole second and a quarter: 1250 ms wraps to 250, and passing the loop point does not
    // count as an end.
    Advance(1250);
    unsigned ms = 0;
    ASSERT_EQ(loop->getPosition(&ms, kTimeUnitMs), kResultOk);
    EXPECT_EQ(ms, 250u);
    EXPECT_EQ(EndLog::calls, 0);
    loop->stop();

    Channel* back = nullptr;
    ASSERT_EQ(system->playSound(-1, sound, true, &back), kResultOk);
    back->setCallback(EndLog::Callback);
    // Position and direction are set while paused. Backwards at the file's own rate, 900 ms of
    // sound lie between here and the start, so the end is due at 900 ms and not at 899.
    back->setPosition(900, kTimeUnitMs);
    back->setFrequency(-22050.0f);
    back->setPaused(false);
    system->update();  // delivers the stop of the looping channel
    // Zeroed after that update and not before it, or the stopped looping channel's own end would
    // be counted with the one expected below.
    EndLog::calls = 0;
    Advance(899);
    EXPECT_EQ(EndLog::calls, 0);
    Advance(1);
    EXPECT_EQ(EndLog::calls, 1);
}

TEST_F(FmodTest, NonBlockingOpensInTheUpdatesAndFailuresEndInTheErrorState) {
    MemoryFiles::files["a.wav"] = fmodtest::SilentWav(22050, 100);
    Sound* sound = nullptr;
    // A non-blocking open answers with success and a handle at once; whether the file could be
    // opened is known from the open state, which changes in an update.
    ASSERT_EQ(system->createSound("a.wav", kModeNonBlocking, nullptr, &sound), kResultOk);
    int state = -1;
    sound->getOpenState(&state, nullptr, nullptr);
    EXPECT_EQ(state, kOpenStateLoading);
    system->update();
    sound->getOpenState(&state, nullptr, nullptr);
    EXPECT_EQ(state, kOpenStateReady);

    // With a hold of three, the open is still loading after two updates and is ready after the
    // third.
    qvFMOD_SetOpenHoldUpdates(3);
    ASSERT_EQ(system->createSound("a.wav", kModeNonBlocking, nullptr, &sound), kResultOk);
    system->update();
    system->update();
    sound->getOpenState(&state, nullptr, nullptr);
    EXPECT_EQ(state, kOpenStateLoading);
    system->update();
    sound->getOpenState(&state, nullptr, nullptr);
    EXPECT_EQ(state, kOpenStateReady);
    // The hold is set through a free function, not on one system, so it is put back to one; the
    // opens below are expected to finish in their first update.
    qvFMOD_SetOpenHoldUpdates(1);

    // The open callback's answer is the blocking result; non-blocking, the sound fails in the update.
    Sound* missing = reinterpret_cast<Sound*>(1);
    // The pointer goes in holding a non-null junk value, so the check after this shows that a
    // failed open writes null over it.
    EXPECT_EQ(system->createSound("nothing.wav", 0, nullptr, &missing), kResultFileNotFound);
    EXPECT_EQ(missing, nullptr);
    // The same missing file, non-blocking: the call itself succeeds and the failure shows up as
    // the error state after the update.
    ASSERT_EQ(system->createSound("nothing.wav", kModeNonBlocking, nullptr, &sound), kResultOk);
    system->update();
    sound->getOpenState(&state, nullptr, nullptr);
    EXPECT_EQ(state, kOpenStateError);

    // A read that stops half-way.
    MemoryFiles::files["half.wav"] = fmodtest::SilentWav(22050, 1000);
    // The file exists and is well formed, so what fails here is reading it, not finding it or
    // making sense of it.
    MemoryFiles::failName = "half.wav";
    ASSERT_EQ(system->createSound("half.wav", kModeNonBlocking, nullptr, &sound), kResultOk);
    system->update();
    sound->getOpenState(&state, nullptr, nullptr);
    EXPECT_EQ(state, kOpenStateError);
}

TEST_F(FmodTest, EveryByteComesThroughTheInstalledCallbacks) {
    for (const char* name : {"a.wav", "b.mp3"}) {
        // Zeroed for each of the two files, so that the first one's calls cannot satisfy the
        // checks on the second.
        MemoryFiles::opens = MemoryFiles::reads = MemoryFiles::seeks = MemoryFiles::closes = 0;
        Sound* sound = Load(name, std::string(name).ends_with(".wav") ? fmodtest::SilentWav(8000, 80) : fmodtest::Mp3(3));
        ASSERT_NE(sound, nullptr) << name;
        // One open and one close, so the file is given back exactly once. How many reads and seeks
        // the reader needs is its own affair, so those have just a lower bound.
        EXPECT_EQ(MemoryFiles::opens, 1) << name;
        EXPECT_GE(MemoryFiles::reads, 1) << name;
        EXPECT_GE(MemoryFiles::seeks, 1) << name;
        EXPECT_EQ(MemoryFiles::closes, 1) << name;
    }
}

// A hundred MPEG frames of 1152 samples make 115200 sample frames: at 44100 Hz that is 2612.2 ms,
// cut to 2612, and at four bytes each (stereo, 16 bits) 460800 bytes. The sound is opened as a
// stream, so the length has to be known without keeping it decoded.
TEST_F(FmodTest, MpegScanGivesLengthAndTags) {
    Sound* sound = Load("song.mp3", fmodtest::Mp3(100), kModeCreateStream);
    unsigned ms = 0, bytes = 0;
    ASSERT_EQ(sound->getLength(&ms, kTimeUnitMs), kResultOk);
    ASSERT_EQ(sound->getLength(&bytes, kTimeUnitPcmBytes), kResultOk);
    EXPECT_EQ(ms, 2612u);
    EXPECT_EQ(bytes, 460800u);
    int count = 0;
    sound->getNumTags(&count, nullptr);
    ASSERT_EQ(count, 3);
    Tag tag;
    // With no name given, the index counts through all the sound's tags in order.
    ASSERT_EQ(sound->getTag(nullptr, 0, &tag), kResultOk);
    EXPECT_STREQ(tag.name, "TIT2");
    EXPECT_EQ(tag.datatype, kTagDataString);
    EXPECT_STREQ(static_cast<const char*>(tag.data), "Song");
    ASSERT_EQ(sound->getTag(nullptr, 1, &tag), kResultOk);
    EXPECT_STREQ(tag.name, "TPE1");
    EXPECT_EQ(tag.datatype, kTagDataStringUtf16);
    // UTF-16 text has a zero in every other byte here, so a string compare would stop after the
    // first letter. The ten bytes are four letters, low byte first, and a two-byte terminator,
    // with no byte order mark in front.
    EXPECT_EQ(std::memcmp(tag.data, "B\0a\0n\0d\0\0\0", 10), 0);
    ASSERT_EQ(sound->getTag(nullptr, 2, &tag), kResultOk);
    EXPECT_EQ(tag.datatype, kTagDataBinary);

    // The older ID3v2.2 tags have three-letter frame names, so the title is TT2 instead of TIT2;
    // the name is handed out as the file has it.
    Sound* old = Load("old.mp3", fmodtest::Mp3(10, 2));
    ASSERT_EQ(old->getTag(nullptr, 0, &tag), kResultOk);
    EXPECT_STREQ(tag.name, "TT2");
    EXPECT_EQ(tag.datatype, kTagDataString);
}

TEST_F(FmodTest, MalformedFilesGiveTheFormatResult) {
    auto wav = fmodtest::SilentWav(22050, 100);
    // Changes one byte in a fresh copy, so a case has a single thing wrong with it. At 5 and 41
    // the byte is the second of a little-endian size: 0x10 there adds 4096 to it, far past the 200
    // bytes of samples.
    auto withByte = [&](std::size_t at, std::uint8_t value) {
        auto copy = wav;
        copy[at] = value;
        return copy;
    };
    auto mp3 = fmodtest::Mp3(5);
    // The file ends in five frames of 417 bytes, so cutting off the last 2085 bytes leaves the tag
    // with no sound behind it.
    std::vector<std::uint8_t> tagOnly(mp3.begin(), mp3.end() - 5 * 417);
    std::vector<std::uint8_t> badSize = mp3;
    badSize[6] = 0x80;  // a sync-safe size with its high bit set: tags are skipped, frames still count
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        Result expected;
    } cases[] = {
        {"riff size past the end", withByte(5, 0x10), kResultFormat},
        {"chunk size past the end", withByte(41, 0x10), kResultFormat},
        {"no channels", withByte(22, 0), kResultFormat},
        {"no rate", [&] { auto c = wav; c[24] = c[25] = c[26] = c[27] = 0; return c; }(), kResultFormat},
        {"format tag 2", withByte(20, 2), kResultFormat},
        {"no data chunk", withByte(36, 'x'), kResultFormat},
        {"empty", {}, kResultFormat},
        {"tag without frames", tagOnly, kResultFormat},
        {"odd tag size", badSize, kResultOk},
    };
    // Both ways of opening must agree on a file: the blocking call returns the result itself,
    // while the non-blocking one returns success and shows the outcome in the open state after an
    // update.
    for (Case& c : cases) {
        MemoryFiles::files["x"] = c.bytes;
        Sound* sound = nullptr;
        EXPECT_EQ(system->createSound("x", 0, nullptr, &sound), c.expected) << c.what;
        Sound* later = nullptr;
        ASSERT_EQ(system->createSound("x", kModeNonBlocking, nullptr, &later), kResultOk);
        system->update();
        int state = -1;
        later->getOpenState(&state, nullptr, nullptr);
        EXPECT_EQ(state, c.expected == kResultOk ? kOpenStateReady : kOpenStateError) << c.what;
    }
    Sound* none = nullptr;
    // Bad arguments get a result of their own, apart from bad contents. By now "x" holds the last
    // case, which opens, so the second refusal can come only from the missing place for the sound.
    EXPECT_EQ(system->createSound("", 0, nullptr, &none), kResultInvalidParam);
    EXPECT_EQ(system->createSound("x", 0, nullptr, nullptr), kResultInvalidParam);
}

TEST_F(FmodTest, UserSoundLocksInTwoPartsAndRefusesRangesPastItsLength) {
    CreateSoundExInfo info;
    info.length = 0x16000;
    info.numchannels = 1;
    info.defaultfrequency = 11025;
    info.format = kFormatPcm16;
    Sound* sound = nullptr;
    // No name and no file: the size, rate, channels and sample format all come from the info.
    ASSERT_EQ(system->createSound(nullptr, kModeOpenUser | kModeOpenMemory, &info, &sound), kResultOk);
    void *p1 = nullptr, *p2 = nullptr;
    unsigned l1 = 0, l2 = 0;
    // The range runs past the end of the 0x16000 bytes: 0x15F00 to the end is 0x100 bytes, and the
    // other 0x100 continue at the start of the sound as the second part.
    ASSERT_EQ(sound->lock(0x15F00, 0x200, &p1, &p2, &l1, &l2), kResultOk);
    EXPECT_EQ(l1, 0x100u);
    EXPECT_EQ(l2, 0x100u);
    EXPECT_NE(p2, nullptr);
    // An offset equal to the length is already outside, even for a few bytes. A range may wrap,
    // but it may not be longer than the whole sound, as the 0x16001 below is by one byte.
    EXPECT_EQ(sound->lock(0x16000, 4, &p1, &p2, &l1, &l2), kResultInvalidParam);
    EXPECT_EQ(sound->lock(0, 0x16001, &p1, &p2, &l1, &l2), kResultInvalidParam);
    EXPECT_EQ(sound->lock(0, 4, nullptr, &p2, &l1, &l2), kResultInvalidParam);
}

// The loudest sample of both sides together, leaving out the first `skip` values of the
// interleaved capture. With nothing left to look at it gives 0, the same as silence.
float Peak(const std::vector<float>& samples, std::size_t skip) {
    float peak = 0.0f;
    for (std::size_t i = skip; i < samples.size(); ++i) peak = std::max(peak, std::fabs(samples[i]));
    return peak;
}

TEST_F(FmodTest, TheMixScalesByChannelGroupAndDistance) {
    Sound* sine = Load("sine.wav", fmodtest::FullScaleSineWav(), kModeLoopNormal | kMode2D);
    ChannelGroup* group = nullptr;
    ASSERT_EQ(system->createChannelGroup("fx", &group), kResultOk);
    group->setVolume(0.5f);
    Channel* channel = nullptr;
    ASSERT_EQ(system->playSound(-1, sine, true, &channel), kResultOk);
    channel->setVolume(0.5f);
    channel->setChannelGroup(group);
    channel->setPaused(false);
    system->update();
    system->setCapture(true);
    Advance(20);
    // Channel and group volumes multiply, 0.5 by 0.5. The largest 16-bit sample is 32767 of 32768,
    // so even a full-scale tone peaks just under the volume.
    EXPECT_NEAR(Peak(system->takeCapture(), 0), 0.25f * 32767.0f / 32768.0f, 1e-5f);

    // The gains for a voice at 50 with distances 1 to 100: linear is (100 - 50) / (100 - 1), about
    // 0.505; its square is about 0.255; logarithmic is the minimum over the distance, 0.02.
    struct Rolloff {
        std::uint32_t bit;
        float gain;
    } rolloffs[] = {{kModeLinearRolloff, 50.0f / 99.0f},
                    {kModeLinearSquareRolloff, (50.0f / 99.0f) * (50.0f / 99.0f)},
                    {kModeLogRolloff, 1.0f / 50.0f}};
    const Vector at{50.0f, 0.0f, 0.0f};
    for (const Rolloff& r : rolloffs) {
        // The mode is given whole again for each rolloff, with the loop bit, so the tone goes on
        // sounding through all three. The 0.25 of the two volumes stays in force under the
        // distance gain.
        channel->setMode(kModeLoopNormal | kMode3D | r.bit);
        channel->set3DAttributes(&at, nullptr);
        channel->set3DMinMaxDistance(1.0f, 100.0f);
        // Drops what was mixed under the earlier settings, so the peak is taken from the 20 ms
        // that follow.
        system->takeCapture();
        Advance(20);
        EXPECT_NEAR(Peak(system->takeCapture(), 0), 0.25f * r.gain * 32767.0f / 32768.0f, 1e-5f) << r.bit;
    }
    ChannelGroup* master = nullptr;
    system->getMasterChannelGroup(&master);
    // The channel plays in "fx", not directly in the master group, so the silence below shows that
    // the master's mute reaches the groups under it. Muted means exactly zero, hence no tolerance.
    master->setMute(true);
    system->takeCapture();
    Advance(20);
    EXPECT_EQ(Peak(system->takeCapture(), 0), 0.0f);
}

// The loudest sample of one side (0 left, 1 right) of an interleaved stereo capture.
float SidePeak(const std::vector<float>& samples, std::size_t side) {
    float peak = 0.0f;
    for (std::size_t i = side; i < samples.size(); i += 2) peak = std::max(peak, std::fabs(samples[i]));
    return peak;
}

// A 3D voice is heard on the side of the listener it is on, the side taken from the listener's own
// forward and up axes: to the right of a listener looking along +z is +x; turned to look along +x, the
// same place is straight ahead and +z is on its left. In front, behind or at the listener, both sides
// play it whole.
TEST_F(FmodTest, AThreeDVoiceIsPannedToTheSideOfTheListenerItIsOn) {
    Sound* sine = Load("sine.wav", fmodtest::FullScaleSineWav(), kModeLoopNormal | kMode3D);
    Channel* channel = nullptr;
    ASSERT_EQ(system->playSound(-1, sine, false, &channel), kResultOk);
    channel->set3DMinMaxDistance(10.0f, 100.0f);  // every place below is within the full-volume distance
    system->setCapture(true);
    const float full = 32767.0f / 32768.0f;
    // The far side loses as much as the voice's direction points sideways. The place (3, 0, 3) has
    // a sideways part of 0.707, so the left keeps 0.293 while the near side stays whole; straight
    // to the side it is 1 and the far side is silent.
    const float diagonal = 1.0f - std::sqrt(0.5f);
    struct Case {
        Vector listenerForward, at;
        float left, right;
    } cases[] = {
        {{0, 0, 1}, {5, 0, 0}, 0.0f, full},           // right
        {{0, 0, 1}, {-5, 0, 0}, full, 0.0f},          // left
        {{0, 0, 1}, {0, 0, 5}, full, full},           // ahead
        {{0, 0, 1}, {0, 0, -5}, full, full},          // behind
        {{0, 0, 1}, {0, 0, 0}, full, full},           // at the listener
        {{0, 0, 1}, {3, 0, 3}, diagonal * full, full},  // ahead and to the right
        {{1, 0, 0}, {5, 0, 0}, full, full},           // turned: now ahead
        {{1, 0, 0}, {0, 0, 5}, full, 0.0f},           // turned: now on the left
    };
    const Vector up{0, 1, 0};
    for (const Case& c : cases) {
        // Just the two axes are given, with no position or velocity; the places in the table are
        // meant as seen by a listener at the origin.
        system->set3DListenerAttributes(0, nullptr, nullptr, &c.listenerForward, &up);
        channel->set3DAttributes(&c.at, nullptr);
        Advance(20);  // renders with the old place up to here
        // Thrown away because it may still hold the previous case's panning; the next 20 ms are
        // the ones measured.
        system->takeCapture();
        Advance(20);
        const std::vector<float> mix = system->takeCapture();
        EXPECT_NEAR(SidePeak(mix, 0), c.left, 1e-4f) << c.at.x << "," << c.at.z << " facing " << c.listenerForward.x;
        EXPECT_NEAR(SidePeak(mix, 1), c.right, 1e-4f) << c.at.x << "," << c.at.z << " facing " << c.listenerForward.x;
    }
}

// The start log notes each channel once, when it first becomes unpaused after being played, with what it
// was set to then; a voice played again starts again, and a caller reads only the starts after a mark.
TEST_F(FmodTest, TheStartLogNotesEachPlayedChannelOnceInTheOrderTheyStarted) {
    Sound* first = Load("first.wav", fmodtest::SilentWav(22050, 22050));
    Sound* second = Load("second.wav", fmodtest::SilentWav(22050, 22050));
    ChannelGroup* group = nullptr;
    ASSERT_EQ(system->createChannelGroup("fx", &group), kResultOk);
    // Starts at 99 so that the check below proves the count is written even when there is nothing
    // to return.
    std::uint64_t count = 99;
    EXPECT_TRUE(qvFMOD_ChannelStarts(system, 0, &count).empty());
    EXPECT_EQ(count, 0u);

    // Played paused and set up: nothing has started until it is unpaused, and then with its settings.
    Channel* waiting = nullptr;
    ASSERT_EQ(system->playSound(-1, first, true, &waiting), kResultOk);
    waiting->setChannelGroup(group);
    waiting->setVolume(0.25f);
    waiting->setFrequency(11025.0f);
    const Vector at{1.0f, 2.0f, 3.0f};
    waiting->set3DAttributes(&at, nullptr);
    EXPECT_TRUE(qvFMOD_ChannelStarts(system, 0).empty());
    // A sound played unpaused starts at once, before the paused one that is let go later.
    Channel* atOnce = nullptr;
    // Played second but heard first, so it takes sequence 0: the log goes by when a channel
    // starts, not by when it was played.
    ASSERT_EQ(system->playSound(-1, second, false, &atOnce), kResultOk);
    waiting->setPaused(false);
    // Pausing and unpausing again is no new start.
    waiting->setPaused(true);
    waiting->setPaused(false);

    std::vector<qvFMODChannelStart> starts = qvFMOD_ChannelStarts(system, 0, &count);
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(starts[0].sequence, 0u);
    EXPECT_EQ(starts[0].sound, "second.wav");
    // A channel that was given no group is logged under the master group, by that group's own
    // name.
    EXPECT_EQ(starts[0].group, "FMOD master group");
    EXPECT_EQ(starts[1].sequence, 1u);
    EXPECT_EQ(starts[1].sound, "first.wav");
    EXPECT_EQ(starts[1].group, "fx");
    EXPECT_FLOAT_EQ(starts[1].volume, 0.25f);
    EXPECT_FLOAT_EQ(starts[1].frequency, 11025.0f);
    EXPECT_FLOAT_EQ(starts[1].position.z, 3.0f);

    // The voice stopped and played again (unpaused) is a third start; from the mark only it is read.
    int index = -1;
    // The index is read while the channel is still playing, so that the same voice can be asked
    // for by number below instead of leaving the choice to the system with -1.
    waiting->getIndex(&index);
    waiting->stop();
    system->update();
    Channel* again = nullptr;
    ASSERT_EQ(system->playSound(index, first, false, &again), kResultOk);
    // The mark is the count from the read before: starts 0 and 1 are left out and number 2 is
    // returned. The count stays the total of starts so far, 3, and so serves as the next mark.
    starts = qvFMOD_ChannelStarts(system, 2, &count);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(starts[0].index, index);
    // This voice was last in "fx"; being played anew puts it back in the master group.
    EXPECT_EQ(starts[0].group, "FMOD master group");
}

TEST_F(FmodTest, AMemoryPoolRunsOutAndComesBackWhenEverythingIsReleased) {
    // The allocator has to be chosen before a system exists, so the fixture's own is released
    // first and a new one made once the pool is in place.
    system->release();
    system = nullptr;
    // Static, because the system made on it is still alive when the test body ends and the pool
    // must outlive it.
    static std::vector<std::uint8_t> pool(64 * 1024);
    ASSERT_EQ(Memory_Initialize(pool.data(), int(pool.size()), nullptr, nullptr, nullptr, ~0u), kResultOk);
    int start = 0;
    // Taken before the system is created and compared at the end while it still exists, so the
    // system itself must not show in this figure.
    Memory_GetStats(&start, nullptr);
    ASSERT_EQ(System_Create(&system), kResultOk);
    MemoryFiles::Install(system);
    system->setOutput(kOutputNoSound);
    system->init(8, 0, nullptr);
    MemoryFiles::files["a.wav"] = fmodtest::SilentWav(8000, 4000);  // 8,000 bytes of samples
    std::vector<Sound*> sounds;
    Result result = kResultOk;
    // The pool's 65536 bytes have room for at most eight blocks of 8000, so twenty tries are sure
    // to run out. Six are asked for below, which leaves some room for bookkeeping.
    for (int i = 0; i < 20 && result == kResultOk; ++i) {
        Sound* sound = nullptr;
        result = system->createSound("a.wav", 0, nullptr, &sound);
        // The open that runs out of memory leaves the pointer null, so just the sounds that were
        // made are released later.
        if (sound) sounds.push_back(sound);
    }
    EXPECT_EQ(result, kResultMemory);
    EXPECT_GE(sounds.size(), 6u);
    for (Sound* sound : sounds) sound->release();
    int now = 0;
    Memory_GetStats(&now, nullptr);
    EXPECT_EQ(now, start);
}

struct CountingHeap {
    static inline int allocs = 0, frees = 0;
    static void* Alloc(unsigned size, unsigned) {
        ++allocs;
        return std::malloc(size);
    }
    // Not counted: resizing a live block leaves one block to free, so allocations and frees still
    // balance.
    static void* Realloc(void* p, unsigned size, unsigned) { return std::realloc(p, size); }
    static void Free(void* p, unsigned) {
        ++frees;
        std::free(p);
    }
};

TEST_F(FmodTest, WithoutAPoolTheCallbacksSeeEveryAllocationAndBalance) {
    system->release();
    system = nullptr;
    // No pool and a length of zero, with the three callbacks in its place.
    ASSERT_EQ(Memory_Initialize(nullptr, 0, CountingHeap::Alloc, CountingHeap::Realloc, CountingHeap::Free, ~0u),
              kResultOk);
    ASSERT_EQ(System_Create(&system), kResultOk);
    MemoryFiles::Install(system);
    system->setOutput(kOutputNoSound);
    system->init(8, 0, nullptr);
    MemoryFiles::files["a.wav"] = fmodtest::SilentWav(8000, 100);
    Sound* sound = Load("a.wav", MemoryFiles::files["a.wav"]);
    // Without this, callbacks that were not used at all would pass the balance check below with
    // zero on both sides.
    EXPECT_GE(CountingHeap::allocs, 1);
    sound->release();
    // The system goes before the counts are compared, since blocks it still held would show as
    // allocations without a free.
    system->release();
    system = nullptr;
    EXPECT_EQ(CountingHeap::allocs, CountingHeap::frees);
}

TEST_F(FmodTest, OutputsDevicesAndTheDeviceListCallback) {
    system->release();
    System* other = nullptr;
    ASSERT_EQ(System_Create(&other), kResultOk);
    system = other;
    // There is no device to play on yet, so the default output cannot start. The failure leaves
    // the system usable: with the silent output chosen, the same one initialises.
    EXPECT_EQ(system->init(8, 0, nullptr), kResultOutputInit);
    ASSERT_EQ(system->setOutput(kOutputNoSound), kResultOk);
    EXPECT_EQ(system->init(8, 0, nullptr), kResultOk);
    int drivers = -1;
    system->getNumDrivers(&drivers);
    EXPECT_EQ(drivers, 0);
    // Static because a lambda handed over as a plain function pointer cannot capture anything.
    static int callbacks = 0;
    static int lastType = -1;
    callbacks = 0;
    system->setCallback([](System*, int type, void*, void*) -> Result {
        ++callbacks;
        lastType = type;
        return kResultOk;
    });
    qvFMOD_SetDeviceAvailable(true);
    // The notice is just noted here; the callback waits for the next update, so it runs inside a
    // call the program makes itself. One notice gives one callback, and the update after that
    // brings none.
    qvFMOD_NotifyDeviceListChanged();
    EXPECT_EQ(callbacks, 0);
    system->update();
    EXPECT_EQ(callbacks, 1);
    EXPECT_EQ(lastType, kSystemCallbackDeviceListChanged);
    system->getNumDrivers(&drivers);
    EXPECT_EQ(drivers, 1);
    system->update();
    EXPECT_EQ(callbacks, 1);
}

TEST_F(FmodTest, ReleasedObjectsAreRefused) {
    Sound* sound = Load("a.wav", fmodtest::SilentWav(8000, 100));
    ChannelGroup* group = nullptr;
    system->createChannelGroup("g", &group);
    // The released pointers are used again below on purpose: a stale handle must be recognised and
    // answered with a result.
    sound->release();
    group->release();
    unsigned length = 0;
    EXPECT_EQ(sound->getLength(&length, kTimeUnitMs), kResultInvalidHandle);
    EXPECT_EQ(group->setVolume(0.5f), kResultInvalidHandle);
    ChannelGroup* master = nullptr;
    system->getMasterChannelGroup(&master);
    // The master group belongs to the system and cannot be released; it is the one group left in
    // the inspection below.
    EXPECT_EQ(master->release(), kResultInvalidParam);
    const qvFMODInspect inspect = qvFMOD_Inspect(system);
    ASSERT_EQ(inspect.groups.size(), 1u);
    EXPECT_TRUE(inspect.sounds.empty());
}

// The threads: a stop from another thread while one thread updates, a DSP read on the mixer thread and a
// parameter callback on the caller's.
struct ThreadDsp {
    // Atomic because the callbacks write them on other threads than the one that checks them. A
    // default id stands for no thread, so it also tells that a callback has not run.
    static inline std::atomic<std::thread::id> readThread{};
    static inline std::atomic<std::thread::id> paramThread{};
    static Result Read(DspState*, float* in, float* out, unsigned length, int inchannels, int) {
        readThread.store(std::this_thread::get_id());
        // The length counts frames, so the number of floats is that times the channels; the sound
        // passes through unchanged.
        std::memcpy(out, in, sizeof(float) * length * unsigned(inchannels));
        return kResultOk;
    }
    static Result SetParam(DspState*, int, float) {
        paramThread.store(std::this_thread::get_id());
        return kResultOk;
    }
};

TEST_F(FmodTest, StopFromAnotherThreadAndTheThreadsOfDspCallbacks) {
    Sound* sound = Load("a.wav", fmodtest::SilentWav(22050, 22050));
    Channel* channel = nullptr;
    ASSERT_EQ(system->playSound(-1, sound, false, &channel), kResultOk);
    channel->setCallback(EndLog::Callback);
    EndLog::calls = 0;
    DspParameterDesc param;
    param.max = 1.0f;
    DspDescription description;
    std::strcpy(description.name, "pass");
    description.read = ThreadDsp::Read;
    description.setparameter = ThreadDsp::SetParam;
    description.numparameters = 1;
    description.paramdesc = &param;
    DSP* dsp = nullptr;
    ASSERT_EQ(system->createDSP(&description, &dsp), kResultOk);
    ASSERT_EQ(channel->addDSP(dsp, nullptr), kResultOk);

    std::atomic<bool> stop{false};
    std::atomic<int> updates{0};
    // Stored from inside the thread, because a joined std::thread no longer gives its id.
    std::atomic<std::thread::id> updaterId{};
    std::thread updater([&] {
        updaterId.store(std::this_thread::get_id());
        while (!stop.load()) {
            system->update();
            updates.fetch_add(1);
        }
    });
    std::atomic<std::thread::id> stopperId{};
    std::thread stopper([&] {
        stopperId.store(std::this_thread::get_id());
        dsp->setParameter(0, 0.5f);
        channel->stop();
    });
    stopper.join();
    // Read once the stop has been made. The update under way at that moment may have missed it,
    // but the second one to finish from here began after it and must have delivered the end.
    const int seen = updates.load();
    while (updates.load() < seen + 2) std::this_thread::yield();
    stop.store(true);
    updater.join();
    // The clock has not moved, so the sound cannot have run out by itself: the one call comes from
    // the stop. The counter is a plain int, read here after both threads are joined.
    EXPECT_EQ(EndLog::calls, 1);
    EXPECT_EQ(ThreadDsp::paramThread.load(), stopperId.load());
    // The mixer ran the read: neither the updater nor this thread.
    ManualClock::now += 20;
    // From here this thread does the updating. The stopped channel is gone, so the sound is played
    // again and the DSP added to the new channel.
    ASSERT_EQ(system->playSound(-1, sound, false, &channel), kResultOk);
    channel->addDSP(dsp, nullptr);
    system->update();
    // Moves the clock between the two updates so that there are 20 ms to mix, and with them a
    // reason to call the read.
    ManualClock::now += 20;
    system->update();
    // Checked first: had the read not run at all, its id would differ from both threads and the
    // next two checks would prove nothing.
    EXPECT_NE(ThreadDsp::readThread.load(), std::thread::id{});
    EXPECT_NE(ThreadDsp::readThread.load(), std::this_thread::get_id());
    EXPECT_NE(ThreadDsp::readThread.load(), updaterId.load());
}

TEST_F(FmodTest, TheEventSystemBringsUpItsSystemAndTheMasterCategory) {
    EventSystem* events = nullptr;
    ASSERT_EQ(EventSystem_Create(&events), kResultOk);
    System* low = nullptr;
    events->getSystemObject(&low);
    // As with a bare system, there is no device for the default output, and the failure comes
    // through the event system's own init. Choosing the silent output on the system underneath
    // lets the same call succeed.
    EXPECT_EQ(events->init(64, 0, nullptr, 0), kResultOutputInit);
    low->setOutput(kOutputNoSound);
    ASSERT_EQ(events->init(64, 0, nullptr, 0), kResultOk);
    EventCategory* master = nullptr;
    ASSERT_EQ(events->getCategory("MASTER", &master), kResultOk);
    ChannelGroup* group = nullptr;
    ASSERT_EQ(master->getChannelGroup(&group), kResultOk);
    // Pausing goes through the category and is read back from its channel group, so the two must
    // share one state.
    master->setPaused(true);
    bool paused = false;
    group->getPaused(&paused);
    EXPECT_TRUE(paused);
    // A category that does not exist is refused with a result; the pointer is reused here since
    // the master category is no longer needed.
    EXPECT_EQ(events->getCategory("music", &master), kResultInvalidParam);
    events->release();
}

}  // namespace
