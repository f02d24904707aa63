// The sample's soundtrack through the sound layer: each track decodes to its tune (every note at its
// pitch), loaded whole or as a stream, with the title and artist of its tag; a cut-short or garbage file
// is reported by name and never crashes.
#include "platform/fmod/qvFmod.h"
#include "tools/datagen/qv_SampleAudio.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

using namespace qvFMOD;

namespace {

// Generated tracks go to the sound layer as memory buffers, and the decoded samples are judged by
// the strength of their pitches, not by exact values. The fixture makes a new system for each test
// on a silent output and sends the layer's report lines to this list, which is cleared before each
// case whose lines are counted. The decoding test expects the list to stay empty, while the
// broken-file test expects exactly one line for each attempt. The playlist test reads the
// generated text only.
std::vector<std::string> g_reports;
// The hook is a plain function with no context argument, so it has to write to a global. The line
// is copied, so its text need not outlive the call.
void Collect(const char* line) { g_reports.emplace_back(line); }

class SampleMusic : public ::testing::Test {
protected:
    void SetUp() override {
        qvFMOD_ResetSwitches();
        qvFMOD_SetReport(Collect);
        g_reports.clear();
        ASSERT_EQ(System_Create(&system), kResultOk);
        // The output is chosen before init, so the tests do not depend on a sound device.
        ASSERT_EQ(system->setOutput(kOutputNoSound), kResultOk);
        ASSERT_EQ(system->init(8, 0, nullptr), kResultOk);
    }
    void TearDown() override {
        // TearDown also runs after a failed assertion in SetUp, when the system may never have
        // been created.
        if (system) system->release();
        qvFMOD_ResetSwitches();
    }
    // In memory mode the name argument carries the data pointer, and the length must come from the
    // info structure because the bytes are not null-terminated text.
    Result Open(const std::vector<std::uint8_t>& bytes, std::uint32_t mode, Sound** sound) {
        CreateSoundExInfo info;
        info.length = static_cast<std::uint32_t>(bytes.size());
        return system->createSound(reinterpret_cast<const char*>(bytes.data()), mode | kModeOpenMemory | kMode2D,
                                   &info, sound);
    }
    System* system = nullptr;
};

std::vector<std::uint8_t> TrackBytes(const qvSampleTrack& track) {
    for (const qvSampleSound& sound : qv_Datagen_SampleSounds())
        if (std::strcmp(sound.name, track.file) == 0) return sound.bytes;
    // A function that returns a value cannot use the ASSERT macros, so a missing track records a
    // failure and returns no bytes, which then fails to open in the caller.
    ADD_FAILURE() << "no sample sound " << track.file;
    return {};
}

// The power of one frequency over a run of samples (Goertzel).
double Power(const std::int16_t* samples, int count, double hz) {
    const double k = 2.0 * std::cos(2.0 * M_PI * hz / kQvSampleMusicRate);
    double s1 = 0.0, s2 = 0.0;
    for (int i = 0; i < count; ++i) {
        const double s0 = samples[i] + k * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    // The last two states are enough to give the squared magnitude. For a steady tone it grows
    // with the square of the sample count, so only results over windows of equal length may be
    // compared.
    return s1 * s1 + s2 * s2 - k * s1 * s2;
}

std::string Text(Sound* sound, const char* name) {
    Tag tag;
    // A missing tag or one of another data type gives an empty string, so the data pointer is read
    // only when it is known to be text.
    if (sound->getTag(name, 0, &tag) != kResultOk || tag.datatype != kTagDataString) return "";
    return static_cast<const char*>(tag.data);
}

TEST_F(SampleMusic, EachTrackDecodesToItsTuneLoadedWholeAndAsAStream) {
    const int noteSamples = kQvSampleMusicRate * kQvSampleMusicNoteMs / 1000;
    for (const qvSampleTrack& track : kQvSampleTracks) {
        for (const std::uint32_t mode : {kModeCreateStream | kModeLoopOff, kModeCreateSample | kModeLoopNormal}) {
            SCOPED_TRACE(std::string(track.file) + (mode & kModeCreateStream ? " stream" : " whole"));
            Sound* sound = nullptr;
            // The bytes are a temporary that is gone after this statement, so even a stream cannot
            // go on reading from the caller's buffer.
            ASSERT_EQ(Open(TrackBytes(track), mode, &sound), kResultOk);
            int format = 0, channels = 0, bits = 0;
            ASSERT_EQ(sound->getFormat(&format, &channels, &bits), kResultOk);
            EXPECT_EQ(channels, 1);
            EXPECT_EQ(bits, 16);
            float frequency = 0.0f;
            sound->getDefaults(&frequency, nullptr, nullptr, nullptr);
            EXPECT_EQ(frequency, float(kQvSampleMusicRate));
            // The encoder adds a little delay and padding, never a frame's worth of notes less.
            unsigned frames = 0;
            ASSERT_EQ(sound->getLength(&frames, kTimeUnitPcm), kResultOk);
            EXPECT_GE(frames, unsigned(noteSamples * kQvSampleMusicNotes));
            // An MPEG-1 Layer III frame holds 1152 samples, so the decoded length may exceed the
            // tune by at most three frames.
            EXPECT_LE(frames, unsigned(noteSamples * kQvSampleMusicNotes + 3 * 1152));
            // TIT2 and TPE1 are the ID3v2 frames for the title and the lead artist.
            EXPECT_EQ(Text(sound, "TIT2"), track.title);
            EXPECT_EQ(Text(sound, "TPE1"), track.artist);

            void* pcm = nullptr;
            unsigned bytes = 0;
            // The length is in bytes: two for each frame, as the track is 16-bit mono. The second
            // region is left out because a range starting at 0 and ending at the sound's end does
            // not wrap.
            ASSERT_EQ(sound->lock(0, frames * 2, &pcm, nullptr, &bytes, nullptr), kResultOk);
            const auto* samples = static_cast<const std::int16_t*>(pcm);
            // The middle half of every note: its own pitch stands well above every other note of the tune.
            for (int note = 0; note < kQvSampleMusicNotes; ++note) {
                // Skipping a quarter note at each end keeps neighbouring notes out despite the
                // encoder's delay. With 8000 samples to a note, for example, note 2 would be
                // measured over samples 18000 to 21999.
                const std::int16_t* window = samples + note * noteSamples + noteSamples / 4;
                const double own = Power(window, noteSamples / 2, track.notes[note]);
                for (const double other : track.notes) {
                    // A tune may repeat a pitch, and a note cannot stand 50 times above itself, so
                    // equal pitches are passed over.
                    if (std::abs(other - track.notes[note]) < 1.0) continue;
                    // A power ratio of 50 is about 17 dB.
                    EXPECT_GT(own, 50.0 * Power(window, noteSamples / 2, other)) << "note " << note << " vs " << other;
                }
            }
            sound->unlock(pcm, nullptr, bytes, 0);
            sound->release();
        }
    }
    // The streamed message is evaluated only on failure, so front() is never called on an empty
    // list.
    EXPECT_TRUE(g_reports.empty()) << g_reports.front();
}

// The playlist names every track in both of the soundtrack's sections.
TEST_F(SampleMusic, ThePlaylistFileNamesEveryTrackInTheMenuAndRaceSections) {
    for (const qvSampleSound& sound : qv_Datagen_SampleSounds()) {
        if (std::string(sound.name) != "Audio\\Music\\_playlists.cfg") continue;
        const std::string text(sound.bytes.begin(), sound.bytes.end());
        const std::size_t race = text.find("[race]\n");
        // Searching backwards from position 0 can only match at the very start, so this is a
        // starts-with test.
        ASSERT_EQ(text.rfind("[menu]\n", 0), 0u) << text;
        ASSERT_NE(race, std::string::npos) << text;
        for (const qvSampleTrack& track : kQvSampleTracks) {
            // Entries are relative to the playlist's folder: a track file "Audio\Music\x.mp3" must
            // appear as the line "x.mp3".
            const std::string line = std::string(track.file).substr(std::strlen("Audio\\Music\\")) + "\n";
            // The first occurrence must come before the race section. A track listed only under
            // race is found too late, and one not listed at all gives npos, the largest value, so
            // both fail.
            EXPECT_LT(text.find(line), race) << line;
            EXPECT_NE(text.find(line, race), std::string::npos) << line;
        }
        return;
    }
    FAIL() << "no playlist file";
}

TEST_F(SampleMusic, BrokenFilesAreReportedByNameAndNeverCrash) {
    const std::vector<std::uint8_t> whole = TrackBytes(kQvSampleTracks[0]);
    // An ID3v2 tag has a 10-byte header whose bytes 6 to 9 hold the size, seven bits in each. Size
    // bytes 0, 0, 2, 1 would give 2 * 128 + 1 = 257, and so a tag end of 267.
    const std::size_t tagEnd = 10 + (whole[6] << 21 | whole[7] << 14 | whole[8] << 7 | whole[9]);
    std::vector<std::uint8_t> garbage(4000);
    std::uint32_t seed = 12345;
    // The fixed seed gives the same garbage on every run. The top byte is taken because the low
    // bits of such a generator repeat after short periods.
    for (std::uint8_t& byte : garbage) byte = std::uint8_t((seed = seed * 1103515245u + 12345u) >> 24);
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        Result result;
        const char* report;  // a part of the one line reported
    };
    // Only the last case keeps whole frames ahead of the cut, so it still opens and is merely
    // reported; the other three must be refused.
    const Case cases[] = {
        {"garbage", garbage, kResultFormat, "not a sound file that can be read"},
        {"the tag alone", {whole.begin(), whole.begin() + std::ptrdiff_t(tagEnd)}, kResultFormat,
         "not a sound file that can be read"},
        {"cut inside the tag", {whole.begin(), whole.begin() + 20}, kResultFormat, "not a sound file that can be read"},
        {"cut inside a frame", {whole.begin(), whole.begin() + std::ptrdiff_t(whole.size() / 2 + 100)}, kResultOk,
         "ends inside a frame"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const std::uint32_t mode : {kModeCreateStream | kModeLoopOff, kModeCreateSample | kModeLoopNormal}) {
            g_reports.clear();
            Sound* sound = nullptr;
            EXPECT_EQ(Open(c.bytes, mode, &sound), c.result);
            ASSERT_EQ(g_reports.size(), 1u);
            EXPECT_NE(g_reports[0].find("(sound in memory)"), std::string::npos) << g_reports[0];
            EXPECT_NE(g_reports[0].find(c.report), std::string::npos) << g_reports[0];
            // Refused data leaves the pointer null. What opened despite the cut must still have a
            // length and be playable.
            if (!sound) continue;
            unsigned frames = 0;
            sound->getLength(&frames, kTimeUnitPcm);
            EXPECT_GT(frames, 0u);
            Channel* channel = nullptr;
            EXPECT_EQ(system->playSound(-1, sound, false, &channel), kResultOk);
            system->update();
            sound->release();
        }
    }
    // A file on disk is named by its path.
    const std::string path = ::testing::TempDir() + "broken_track.mp3";
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(garbage.data(), 1, garbage.size(), file);
    std::fclose(file);
    g_reports.clear();
    Sound* sound = nullptr;
    EXPECT_EQ(system->createStream(path.c_str(), kMode2D, nullptr, &sound), kResultFormat);
    EXPECT_EQ(sound, nullptr);
    ASSERT_EQ(g_reports.size(), 1u);
    EXPECT_EQ(g_reports[0].rfind(path + ": ", 0), 0u) << g_reports[0];
    std::remove(path.c_str());
}

}  // namespace
