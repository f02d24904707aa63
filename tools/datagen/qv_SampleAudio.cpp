#include "tools/datagen/qv_SampleAudio.h"

#include <lame/lame.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "tools/datagen/qv_DatagenFiles.h"

namespace {

// A fixed linear congruential generator: the same noise everywhere.
struct Noise {
    std::uint32_t state = 0x1234567u;
    // -32768 .. 32767
    int Next() {
        state = state * 1664525u + 1013904223u;
        return static_cast<int>(state >> 16) - 32768;
    }
};

int Saw(int position, int period, int amplitude) { return (2 * amplitude * (position % period)) / period - amplitude; }
int Square(int position, int period, int amplitude) { return (position % period) < period / 2 ? amplitude : -amplitude; }

std::int16_t Clip(int value) { return static_cast<std::int16_t>(std::clamp(value, -32767, 32767)); }

void Put16(std::vector<std::uint8_t>& out, std::uint32_t value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}
void Put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    Put16(out, value & 0xFFFFu);
    Put16(out, value >> 16);
}
void PutTag(std::vector<std::uint8_t>& out, const char* tag) { out.insert(out.end(), tag, tag + 4); }

std::vector<std::uint8_t> Wav(const std::vector<std::int16_t>& samples) {
    const std::uint32_t data = static_cast<std::uint32_t>(samples.size() * 2);
    std::vector<std::uint8_t> out;
    PutTag(out, "RIFF");
    Put32(out, 36 + data);
    PutTag(out, "WAVE");
    PutTag(out, "fmt ");
    Put32(out, 16);
    Put16(out, 1);  // PCM
    Put16(out, 1);  // mono
    Put32(out, kQvSampleSoundRate);
    Put32(out, kQvSampleSoundRate * 2);
    Put16(out, 2);
    Put16(out, 16);
    PutTag(out, "data");
    Put32(out, data);
    for (std::int16_t s : samples) Put16(out, static_cast<std::uint16_t>(s));
    return out;
}

// Whole periods of the saw and of the square under it: 48 saw periods, about half a second.
std::vector<std::int16_t> EngineLoop() {
    const int length = 48 * kQvSampleEnginePeriod;
    std::vector<std::int16_t> samples(static_cast<std::size_t>(length));
    Noise noise;
    for (int i = 0; i < length; ++i)
        samples[static_cast<std::size_t>(i)] =
            Clip(Saw(i, kQvSampleEnginePeriod, 4000) + Square(i, 2 * kQvSampleEnginePeriod, 1500) + noise.Next() / 80);
    return samples;
}

// The starter's whirr rising into the engine's note over half a second, fading at the end; about as
// loud as the engine's loop, so that a grid of cars starting together does not clip.
std::vector<std::int16_t> EngineStartup() {
    const int length = kQvSampleSoundRate / 2;
    std::vector<std::int16_t> samples(static_cast<std::size_t>(length));
    // The phase in 1/65536 of a period; the period falls from twice the engine's to the engine's.
    std::uint32_t phase = 0;
    for (int i = 0; i < length; ++i) {
        const int period = 2 * kQvSampleEnginePeriod - (kQvSampleEnginePeriod * i) / length;
        phase += 65536u / static_cast<std::uint32_t>(period);
        const int position = static_cast<int>((phase & 0xFFFFu) * static_cast<std::uint32_t>(period) >> 16);
        const int fade = std::min(length - i, length / 8);
        samples[static_cast<std::size_t>(i)] = Clip(Saw(position, period, 5000) * fade / (length / 8));
    }
    return samples;
}

// Noise through a one-pole low-pass, decaying from a third of full strength: a thump. A hit plays one
// on each car, at once and in step, over the crumple and the engines: the sum stays below full scale.
std::vector<std::int16_t> Impact() {
    const int length = kQvSampleSoundRate * 35 / 100;
    std::vector<std::int16_t> samples(static_cast<std::size_t>(length));
    Noise noise;
    int smooth = 0;
    int amplitude = 11000;
    for (int i = 0; i < length; ++i) {
        smooth += (noise.Next() - smooth) / 6;
        samples[static_cast<std::size_t>(i)] = Clip(smooth * amplitude / 16384);
        amplitude = amplitude * 32740 / 32768;
    }
    return samples;
}

// Bursts of bright noise, every 20 ms, each fading: metal giving way (at most a third of full scale).
std::vector<std::int16_t> Crumple() {
    const int length = kQvSampleSoundRate * 3 / 10;
    const int burst = kQvSampleSoundRate / 50;
    std::vector<std::int16_t> samples(static_cast<std::size_t>(length));
    Noise noise;
    for (int i = 0; i < length; ++i) {
        const int inBurst = i % burst;
        const int envelope = (burst - inBurst) * (length - i) / length;
        samples[static_cast<std::size_t>(i)] = Clip(noise.Next() * envelope / burst / 3);
    }
    return samples;
}

// A whine over hiss: whole periods of the square, about half a second.
std::vector<std::int16_t> SkidLoop() {
    const int length = 501 * kQvSampleSkidPeriod;
    std::vector<std::int16_t> samples(static_cast<std::size_t>(length));
    Noise noise;
    for (int i = 0; i < length; ++i)
        samples[static_cast<std::size_t>(i)] = Clip(Square(i, kQvSampleSkidPeriod, 2500) + noise.Next() / 10);
    return samples;
}

// Metal dragged along the ground: noise chattering at the grind's rate (each period starts loud and
// falls to a quarter), over a thin squeal whose period divides the grind's. Whole grind periods. At
// most about a third of full scale: several cars scrape at once in a pile-up.
std::vector<std::int16_t> ScrapeLoop() {
    const int length = 20 * kQvSampleScrapePeriod;
    std::vector<std::int16_t> samples(static_cast<std::size_t>(length));
    Noise noise;
    for (int i = 0; i < length; ++i) {
        const int inGrind = i % kQvSampleScrapePeriod;
        const int envelope = 4 * kQvSampleScrapePeriod - 3 * inGrind;  // 4P down to about P
        samples[static_cast<std::size_t>(i)] = Clip(noise.Next() * envelope / (12 * kQvSampleScrapePeriod) +
                                                    Square(i, kQvSampleScrapeSquealPeriod, 1200));
    }
    return samples;
}

// Wind: noise through two one-pole low-passes, swelling and easing once a period (a triangle between a
// third and the whole of its strength). Whole swell periods; the filters' state is carried round from a
// first pass over the loop, so the end leads into the start without a step.
std::vector<std::int16_t> WindLoop() {
    const int length = 2 * kQvSampleWindPeriod;
    std::vector<std::int16_t> noise(static_cast<std::size_t>(length));
    Noise source;
    for (std::int16_t& n : noise) n = static_cast<std::int16_t>(source.Next());
    std::vector<std::int16_t> samples(static_cast<std::size_t>(length));
    int first = 0;
    int second = 0;
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i < length; ++i) {
            first += (noise[static_cast<std::size_t>(i)] - first) / 24;
            second += (first - second) / 24;
            const int half = kQvSampleWindPeriod / 2;
            const int inSwell = i % kQvSampleWindPeriod;
            const int rise = inSwell < half ? inSwell : kQvSampleWindPeriod - inSwell;  // 0 .. half
            const int strength = half + 2 * rise;                                     // half .. 3 half
            samples[static_cast<std::size_t>(i)] = Clip(second * strength / half);
        }
    }
    return samples;
}

// The reversing beep: half a second of a square with 5 ms ramps, then half a second of silence.
// Whole periods of the square, one beep a loop.
std::vector<std::int16_t> ReverseBeepLoop() {
    const int length = kQvSampleSoundRate;
    const int beep = length / 2;
    const int ramp = kQvSampleSoundRate / 200;
    std::vector<std::int16_t> samples(static_cast<std::size_t>(length));
    for (int i = 0; i < beep; ++i) {
        const int edge = std::min({i, beep - 1 - i, ramp});
        samples[static_cast<std::size_t>(i)] = Clip(Square(i, kQvSampleBeepPeriod, 6000) * edge / ramp);
    }
    return samples;
}

// Two squares a major third apart, blown for 0.4 s with 10 ms ramps at both ends: the horn, played back to
// back while it is held.
std::vector<std::int16_t> Horn() {
    const int length = kQvSampleSoundRate * 4 / 10;
    const int ramp = kQvSampleSoundRate / 100;
    std::vector<std::int16_t> samples(static_cast<std::size_t>(length));
    for (int i = 0; i < length; ++i) {
        const int edge = std::min({i, length - 1 - i, ramp});
        const int tone = Square(i, kQvSampleHornLowPeriod, 5000) + Square(i, kQvSampleHornHighPeriod, 4000);
        samples[static_cast<std::size_t>(i)] = Clip(tone * edge / ramp);
    }
    return samples;
}

// A square of the given period for the given length, with ramps of the given length at both ends, at
// the given amplitude: the menus' clicks and the count-down's calls.
std::vector<std::int16_t> Blip(int length, int period, int ramp, int amplitude) {
    std::vector<std::int16_t> samples(static_cast<std::size_t>(length));
    for (int i = 0; i < length; ++i) {
        const int edge = std::min({i, length - 1 - i, ramp});
        samples[static_cast<std::size_t>(i)] = Clip(Square(i, period, amplitude) * edge / ramp);
    }
    return samples;
}

// The menus' tick as the selection moves: 40 ms of a high square with 3 ms ramps.
std::vector<std::int16_t> MenuMove() { return Blip(kQvSampleSoundRate / 25, kQvSampleMenuMovePeriod, kQvSampleSoundRate * 3 / 1000, 5000); }

// The menus' click as a button is pressed: two 45 ms notes, the second higher.
std::vector<std::int16_t> MenuSelect() {
    const int note = kQvSampleSoundRate * 45 / 1000;
    const int ramp = kQvSampleSoundRate * 3 / 1000;
    std::vector<std::int16_t> samples = Blip(note, kQvSampleMenuSelectLowPeriod, ramp, 6000);
    const std::vector<std::int16_t> high = Blip(note, kQvSampleMenuSelectHighPeriod, ramp, 6000);
    samples.insert(samples.end(), high.begin(), high.end());
    return samples;
}

// The count-down's call for number n (1 to 5): a square with 10 ms ramps, a quarter of a second long,
// higher the nearer the start, so that "3, 2, 1" climbs towards the go.
std::vector<std::int16_t> CountCall(int number) {
    const int period = kQvSampleCountPeriod + kQvSampleCountPeriodStep * (number - 1);
    return Blip(kQvSampleSoundRate / 4, period, kQvSampleSoundRate / 100, 7000);
}

void PutTextFrame(std::vector<std::uint8_t>& out, const char* id, const char* text) {
    const std::uint32_t size = static_cast<std::uint32_t>(std::strlen(text) + 1);  // the encoding byte
    PutTag(out, id);
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(size >> shift));
    out.push_back(0);
    out.push_back(0);
    out.push_back(0);  // ISO-8859-1
    for (const char* c = text; *c; ++c) out.push_back(static_cast<std::uint8_t>(*c));
}

// The tune: each note a sine shaped by a short rise and a decay, so the notes are heard apart.
std::vector<short> Tune(const qvSampleTrack& track) {
    const int noteSamples = kQvSampleMusicRate * kQvSampleMusicNoteMs / 1000;
    const int rise = kQvSampleMusicRate / 100;
    std::vector<short> samples;
    samples.reserve(std::size_t(noteSamples) * kQvSampleMusicNotes);
    for (int note = 0; note < kQvSampleMusicNotes; ++note) {
        const double step = 2.0 * M_PI * track.notes[note] / kQvSampleMusicRate;
        for (int i = 0; i < noteSamples; ++i) {
            const double envelope = std::min(1.0, double(i) / rise) * (1.0 - 0.6 * double(i) / noteSamples);
            samples.push_back(static_cast<short>(std::lround(8000.0 * envelope * std::sin(step * i))));
        }
    }
    return samples;
}

// An ID3v2.3 tag with the title and artist, then the tune encoded by LAME: constant bit rate, mono, and
// neither LAME's own tags nor its header frame, so the file is exactly our tag and the audio frames.
std::vector<std::uint8_t> Track(const qvSampleTrack& track) {
    std::vector<std::uint8_t> frames;
    PutTextFrame(frames, "TIT2", track.title);
    PutTextFrame(frames, "TPE1", track.artist);
    std::vector<std::uint8_t> out = {'I', 'D', '3', 3, 0, 0};
    const std::uint32_t size = static_cast<std::uint32_t>(frames.size());  // synch-safe, 7 bits a byte
    for (int shift = 21; shift >= 0; shift -= 7) out.push_back(static_cast<std::uint8_t>((size >> shift) & 0x7F));
    out.insert(out.end(), frames.begin(), frames.end());

    std::vector<short> pcm = Tune(track);
    lame_global_flags* lame = lame_init();
    if (!lame) return {};
    lame_set_in_samplerate(lame, kQvSampleMusicRate);
    lame_set_out_samplerate(lame, kQvSampleMusicRate);
    lame_set_num_channels(lame, 1);
    lame_set_mode(lame, MONO);
    lame_set_brate(lame, kQvSampleMusicKbps);
    lame_set_VBR(lame, vbr_off);
    lame_set_quality(lame, 5);
    lame_set_bWriteVbrTag(lame, 0);
    lame_set_write_id3tag_automatic(lame, 0);
    if (lame_init_params(lame) < 0) {
        lame_close(lame);
        return {};
    }
    std::vector<unsigned char> mp3(pcm.size() * 5 / 4 + 7200 + 7200);
    const int written = lame_encode_buffer(lame, pcm.data(), pcm.data(), static_cast<int>(pcm.size()), mp3.data(),
                                           static_cast<int>(mp3.size()));
    const int flushed = written < 0 ? -1 : lame_encode_flush(lame, mp3.data() + written, static_cast<int>(mp3.size()) - written);
    lame_close(lame);
    if (written < 0 || flushed < 0) return {};
    out.insert(out.end(), mp3.begin(), mp3.begin() + written + flushed);
    return out;
}

}  // namespace

std::vector<qvSampleSound> qv_Datagen_SampleSounds() {
    std::vector<qvSampleSound> sounds;
    sounds.push_back({"Audio\\Engines\\ironclad_v8_loop.wav", Wav(EngineLoop())});
    sounds.push_back({"Audio\\Engines\\ironclad_v8_startup.wav", Wav(EngineStartup())});
    sounds.push_back({"Audio\\Skids\\skid_tarmac.wav", Wav(SkidLoop())});
    sounds.push_back({"Audio\\Scrapes\\scrape_metal_loop.wav", Wav(ScrapeLoop())});
    sounds.push_back({"Audio\\Horns\\ironclad_horn.wav", Wav(Horn())});
    sounds.push_back({"Audio\\Horns\\reverse_beep_loop.wav", Wav(ReverseBeepLoop())});
    sounds.push_back({"Audio\\Ambient\\wind_loop.wav", Wav(WindLoop())});
    sounds.push_back({"Audio\\Crash_Sounds\\impact_heavy.wav", Wav(Impact())});
    sounds.push_back({"Audio\\Crash_Sounds\\crumple.wav", Wav(Crumple())});
    static constexpr const char* kCountCalls[] = {"Audio\\Announcer\\count_1.wav", "Audio\\Announcer\\count_2.wav",
                                                  "Audio\\Announcer\\count_3.wav", "Audio\\Announcer\\count_4.wav",
                                                  "Audio\\Announcer\\count_5.wav"};
    for (int number = 1; number <= 5; ++number)
        sounds.push_back({kCountCalls[number - 1], Wav(CountCall(number))});
    sounds.push_back({"Audio\\UI\\menu_move.wav", Wav(MenuMove())});
    sounds.push_back({"Audio\\UI\\menu_select.wav", Wav(MenuSelect())});
    for (const qvSampleTrack& track : kQvSampleTracks) sounds.push_back({track.file, Track(track)});
    std::string playlists;
    for (const char* section : {"menu", "race"}) {
        playlists += std::string(playlists.empty() ? "" : "\n") + "[" + section + "]\n";
        for (const qvSampleTrack& track : kQvSampleTracks)
            playlists += std::string(track.file).substr(std::strlen("Audio\\Music\\")) + "\n";
    }
    sounds.push_back({"Audio\\Music\\_playlists.cfg", std::vector<std::uint8_t>(playlists.begin(), playlists.end())});
    return sounds;
}

bool qv_Datagen_WriteSampleSounds(const std::string& contentFolder) {
    for (const qvSampleSound& sound : qv_Datagen_SampleSounds())
        if (!qv_Datagen_WriteFile(qv_Datagen_FileOf(contentFolder, sound.name, ""), sound.bytes)) return false;
    return true;
}
