// The sample's sounds, synthesised: the sample car's engine loop and start-up, its horn and its
// reversing beep, the skid and scrape loops, the level's wind, the two crash sounds of the default crash
// sounds file, the race count-down's calls, the menus' clicks, and the soundtrack's two tracks and their
// playlist file. The sounds are 16-bit mono PCM WAV files at 22050 Hz made
// with integer arithmetic only (saw and square waves, a fixed noise generator, one-pole filters), so
// their bytes are the same on every machine; the loops hold whole periods of every wave, so they join
// without a click. The tracks are short synthesised tunes encoded to MP3 by LAME.
//
// The event project, the crash sounds file and the sound declarations are written
// by hand beside them; the checked-in sounds are compared with what this makes by the tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct qvSampleSound {
    const char* name;  // below the content folder, "\" separated
    std::vector<std::uint8_t> bytes;
};

inline constexpr int kQvSampleSoundRate = 22050;
// The engine loop's fundamental: a saw of this period in samples (90 Hz), over a square of twice it.
inline constexpr int kQvSampleEnginePeriod = 245;
// The skid loop's whine: a square of this period (about 1 kHz) over noise.
inline constexpr int kQvSampleSkidPeriod = 22;
// The scrape loop's grind: noise chattering at this period (about 40 Hz), over a squeal of a period
// that divides it (about 760 Hz).
inline constexpr int kQvSampleScrapePeriod = 551;
inline constexpr int kQvSampleScrapeSquealPeriod = 29;
static_assert(kQvSampleScrapePeriod % kQvSampleScrapeSquealPeriod == 0, "the squeal joins with the grind");
// The horn's two notes: squares of these periods (about 416 and 525 Hz).
inline constexpr int kQvSampleHornLowPeriod = 53;
inline constexpr int kQvSampleHornHighPeriod = 42;
// The wind's swell: one rise and fall in this many samples (1 s).
inline constexpr int kQvSampleWindPeriod = 22050;
// The reversing beep's square (882 Hz); a second holds it whole.
inline constexpr int kQvSampleBeepPeriod = 25;
static_assert(kQvSampleSoundRate % kQvSampleBeepPeriod == 0, "the beep's loop holds whole periods");
// The count-down's calls: squares of this period for "1" (about 650 Hz), each number above one this
// many samples longer (number 3 about 480 Hz, 5 about 380 Hz).
inline constexpr int kQvSampleCountPeriod = 34;
inline constexpr int kQvSampleCountPeriodStep = 6;
// The menus' clicks: the tick of a move (about 1470 Hz) and the two notes of a press (about 1100 and
// 1575 Hz).
inline constexpr int kQvSampleMenuMovePeriod = 15;
inline constexpr int kQvSampleMenuSelectLowPeriod = 20;
inline constexpr int kQvSampleMenuSelectHighPeriod = 14;

// The soundtrack's tracks: tunes of kQvSampleMusicNotes notes of kQvSampleMusicNoteMs each, mono at
// kQvSampleMusicRate, encoded to MP3 at a constant kQvSampleMusicKbps, behind an ID3v2.3 title and artist.
// Plain sines below 400 Hz, so no note or overtone sits on a count-down call, a click or the reversing
// beep, and a capture of the game tells the music from them.
inline constexpr int kQvSampleMusicRate = 44100;
inline constexpr int kQvSampleMusicKbps = 64;
inline constexpr int kQvSampleMusicNotes = 8;
inline constexpr int kQvSampleMusicNoteMs = 400;
struct qvSampleTrack {
    const char* file;  // below the content folder
    const char* title;
    const char* artist;
    double notes[kQvSampleMusicNotes];  // Hz
};
inline constexpr qvSampleTrack kQvSampleTracks[] = {
    {"Audio\\Music\\sample_theme.mp3", "Sample Theme", "The Test Bench",
     {196.0, 246.94, 293.66, 392.0, 293.66, 246.94, 196.0, 220.0}},
    {"Audio\\Music\\sample_chase.mp3", "Scrapyard Chase", "The Test Bench",
     {261.63, 329.63, 392.0, 349.23, 293.66, 246.94, 220.0, 261.63}},
};

// Every sample sound, in a fixed order.
std::vector<qvSampleSound> qv_Datagen_SampleSounds();
// Writes them below contentFolder; false when one cannot be written.
bool qv_Datagen_WriteSampleSounds(const std::string& contentFolder);
