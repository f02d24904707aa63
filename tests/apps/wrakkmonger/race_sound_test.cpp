// What a player hears of the race the menus start, read from the game program's own capture of its sound
// ("-audio_capture"): the mix never reaches full scale, it is stereo (the cars are heard on the side of
// the camera they are on), a button pressed in the menus clicks (the sample's click: two notes, squares
// of 20 and then 14 samples at 22050 Hz), and the count-down calls its numbers 3, 2, 1 in that order,
// each call a tone of its own (squares of 46, 40 and 34 samples); the menus play the soundtrack; a profile's
// master volume of 0 leaves the run silent.
#include "main_job_support.h"
#include "game/profile/PlayerProfileFile.h"
#include "game/profile/PlayerProfileKeys.h"
#include "platform/galaxy/qvGalaxy_Control.h"
#include "tools/datagen/qv_SampleAudio.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace qv_main_job_test {
namespace {

// A 16-bit PCM capture file: its rate and channels, and its samples, interleaved.
struct Capture {
    unsigned rate = 0, channels = 0;
    std::vector<std::int16_t> samples;
};

Capture ReadCapture(const std::string& path) {
    const std::string wav = ReadAll(path);
    Capture capture;
    if (wav.size() <= 44 || wav.compare(0, 4, "RIFF") != 0) return capture;
    const auto u16 = [&](std::size_t at) {
        return static_cast<unsigned>(static_cast<unsigned char>(wav[at])) |
               (static_cast<unsigned>(static_cast<unsigned char>(wav[at + 1])) << 8);
    };
    capture.channels = u16(22);
    capture.rate = u16(24) | (u16(26) << 16);
    for (std::size_t at = 44; at + 1 < wav.size(); at += 2) capture.samples.push_back(static_cast<std::int16_t>(u16(at)));
    return capture;
}

// The capture follows the wall clock, which a run's frame count does not: a quick machine runs thousands
// of menu frames in under a second of sound. So the run is closed as a player closes its window once its
// capture holds the seconds asked for (the file's header is rewritten after every block), or it ends by
// itself at its frame limit.
Ended RunUntilCaptured(const std::string& folder, const std::vector<std::string>& options, const std::string& wav,
                       double seconds) {
    const pid_t game = StartGame(folder, 0, std::string(), options, "200000", kBenchmarkRunTimeLimitSeconds);
    for (;;) {
        siginfo_t info{};
        if (game <= 0 || waitid(P_PID, static_cast<id_t>(game), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
            info.si_pid == game)
            break;
        const Capture capture = ReadCapture(folder + "/" + wav);
        if (capture.rate > 0 && capture.channels > 0 &&
            double(capture.samples.size()) >= seconds * capture.rate * capture.channels) {
            kill(game, SIGTERM);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return WaitForGame(folder, game);
}

// How much of a window's power (of the two sides' mean) is in the tone of that frequency: about 0.8 for
// a square wave alone (its fundamental's share), near 0 for a window without it.
double ToneShare(const Capture& capture, std::size_t firstFrame, std::size_t frames, double frequency) {
    const double w = 2.0 * M_PI * frequency / capture.rate;
    double re = 0.0, im = 0.0, power = 0.0;
    for (std::size_t i = 0; i < frames; ++i) {
        const std::size_t at = (firstFrame + i) * capture.channels;
        const double x = (capture.samples[at] + capture.samples[at + 1]) / 65536.0;
        const double hann = 0.5 - 0.5 * std::cos(2.0 * M_PI * double(i) / double(frames));
        re += x * hann * std::cos(w * double(i));
        im -= x * hann * std::sin(w * double(i));
        power += x * x;
    }
    return power > 0.0 ? 8.0 * (re * re + im * im) / (double(frames) * power) : 0.0;
}

// The first window, from `from` on, whose power is mostly the tone (frames when none is).
std::size_t FirstHeard(const Capture& capture, std::size_t from, std::size_t window, double frequency) {
    const std::size_t frames = capture.samples.size() / 2;
    for (; from + window <= frames; from += window / 2)
        if (ToneShare(capture, from, window, frequency) > 0.3) return from;
    return frames;
}

TEST(RaceSound, TheMenusRaceSoundsInStereoBelowFullScaleClicksAndCountsDownThreeTwoOne) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a whole race of the game program takes too long under ThreadSanitizer";
#endif
    WorkFolder folder;
    setenv("QV_SCRIPTED_KEYS", "RETURN@10 RETURN@20 RETURN@30 UP@70-30000", 1);
    // The count-down's three seconds on the 16 ms frame, and a little of the race after the start.
    setenv("QV_CLOSE_AFTER_RACE_FRAMES", "260", 1);
    setenv("QV_FIXED_FRAME_MS", "16", 1);
    const Ended ended = RunGame(folder.Path(), 0, std::string(), {"-dumplogs", "RUNLOGS", "-audio_capture", "run.wav"},
                                "30000", kBenchmarkRunTimeLimitSeconds);
    unsetenv("QV_SCRIPTED_KEYS");
    unsetenv("QV_CLOSE_AFTER_RACE_FRAMES");
    unsetenv("QV_FIXED_FRAME_MS");
    ASSERT_TRUE(ended.exited && ended.code == 0) << ended.code << "\n" << ended.err;
    const Capture capture = ReadCapture(folder.Path() + "/run.wav");
    ASSERT_EQ(capture.channels, 2u);
    ASSERT_GT(capture.rate, 0u);
    const std::size_t frames = capture.samples.size() / 2;
    ASSERT_GT(frames, std::size_t(capture.rate)) << "less than a second of sound";

    std::size_t full = 0, audible = 0, apart = 0;
    for (std::size_t f = 0; f < frames; ++f) {
        const int left = capture.samples[2 * f], right = capture.samples[2 * f + 1];
        if (std::abs(left) >= 32767 || std::abs(right) >= 32767) ++full;
        if (left != 0 || right != 0) ++audible;
        if (std::abs(left - right) > 64) ++apart;
    }
    ASSERT_GT(audible, 0u);
    // A pile-up's peaks may meet now and then (a few in 10,000 samples of a short capture when several cars
    // hit at once); a mix that clips does so in every loud stretch (the six unplaced engines clipped 600 in
    // 100,000).
    EXPECT_LT(full * 1000, audible) << full << " samples at full scale: the mix clips";
    EXPECT_GT(apart, audible / 10) << "the two sides are (nearly) the same: the race sounds in mono";

    // The first window each call is heard in; the click's notes are short, so their windows are too.
    const double calls[] = {22050.0 / 46.0, 22050.0 / 40.0, 22050.0 / 34.0};  // "3", "2", "1"
    std::size_t first[3];
    for (int call = 0; call < 3; ++call) {
        first[call] = FirstHeard(capture, 0, 2048, calls[call]);
        ASSERT_LT(first[call], frames) << "the call for " << 3 - call << " is never heard";
    }
    EXPECT_LT(first[0], first[1]) << "the call for 2 before the call for 3";
    EXPECT_LT(first[1], first[2]) << "the call for 1 before the call for 2";
    const std::size_t low = FirstHeard(capture, 0, 1024, 22050.0 / 20.0);
    ASSERT_LT(low, first[0]) << "no button's click before the count-down";
    const std::size_t high = FirstHeard(capture, low, 1024, 22050.0 / 14.0);
    EXPECT_LT(high - low, std::size_t(capture.rate) / 10) << "the click's second note does not follow its first";
}

// A player who turned the master volume down to 0 hears nothing: the profile's volume reaches the sound's
// root group when the run starts, before the menus' soundtrack (heard at the default volumes, above) and
// their clicks begin.
TEST(RaceSound, AProfileWithTheMasterVolumeAtZeroRunsSilent) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the game program takes too long under ThreadSanitizer";
#endif
    WorkFolder folder;
    setenv("QV_GALAXY_USER", "tester", 1);
    const std::string key =
        PlayerProfile_ProfileKey(static_cast<std::int32_t>(static_cast<std::uint32_t>(qvGalaxy_IdForName("tester"))));
    const std::string file = folder.Path() + "/Documents/Wrakkmonger Deep Havoc/savegames/" + key + ".lua";
    // The first run makes the profile with the defaults and saves it at exit.
    const Ended first = RunGame(folder.Path(), 0, std::string(), {"-disable_cloud"});
    ASSERT_TRUE(first.exited && first.code == 0) << first.code << "\n" << first.err;
    std::string text;
    ASSERT_TRUE(PlayerProfile_SplitStoredText(PlayerProfile_FromLocalLineEnds(ReadAll(file)), text)) << file;
    const std::string from = "master_volume = 80,", to = "master_volume = 0,";
    const std::size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << text;
    text.replace(at, from.size(), to);
    { std::ofstream(file, std::ios::binary) << PlayerProfile_ToLocalLineEnds(PlayerProfile_MakeStoredText(text)); }

    setenv("QV_FIXED_FRAME_MS", "16", 1);
    setenv("QV_SCRIPTED_KEYS", "RETURN@10 RETURN@20", 1);
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string kept = asan ? asan : "";
    setenv("ASAN_OPTIONS", (kept.empty() ? std::string("detect_leaks=0") : kept + ":detect_leaks=0").c_str(), 1);
    const Ended second =
        RunUntilCaptured(folder.Path(), {"-disable_cloud", "-dumplogs", "RUNLOGS", "-audio_capture", "quiet.wav"},
                         "quiet.wav", 3.0);
    if (asan) {
        setenv("ASAN_OPTIONS", kept.c_str(), 1);
    } else {
        unsetenv("ASAN_OPTIONS");
    }
    unsetenv("QV_SCRIPTED_KEYS");
    unsetenv("QV_FIXED_FRAME_MS");
    unsetenv("QV_GALAXY_USER");
    ASSERT_TRUE(second.exited && second.code == 0) << second.code << "\n" << second.err;
    const std::string log = ReadAll(folder.Path() + "/RUNLOGS/SESSION_LOG.TXT");
    ASSERT_EQ(log.find("Save game invalid"), std::string::npos) << "the edited profile was refused";
    const Capture capture = ReadCapture(folder.Path() + "/quiet.wav");
    ASSERT_EQ(capture.channels, 2u);
    ASSERT_GT(capture.samples.size(), std::size_t(2 * capture.rate)) << "less than a second of sound";
    const std::size_t audible = static_cast<std::size_t>(
        std::count_if(capture.samples.begin(), capture.samples.end(), [](std::int16_t s) { return s != 0; }));
    EXPECT_EQ(audible, 0u) << "of " << capture.samples.size() << " samples";
}

// The menus play the soundtrack: with the player's music switch on (the default), a capture of the menus
// alone holds the sample's tunes, a note of one of its tracks standing out of a good part of the windows.
TEST(RaceSound, TheMenusPlayTheSoundtrack) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the game program takes too long under ThreadSanitizer";
#endif
    WorkFolder folder;
    setenv("QV_FIXED_FRAME_MS", "16", 1);
    // Closed before it ends by itself, the run leaves the effects' script tables to the end of the process, so a
    // leak check of the child would list them.
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string kept = asan ? asan : "";
    setenv("ASAN_OPTIONS", (kept.empty() ? std::string("detect_leaks=0") : kept + ":detect_leaks=0").c_str(), 1);
    const Ended ended = RunUntilCaptured(folder.Path(), {"-audio_capture", "menus.wav"}, "menus.wav", 4.0);
    if (asan) {
        setenv("ASAN_OPTIONS", kept.c_str(), 1);
    } else {
        unsetenv("ASAN_OPTIONS");
    }
    unsetenv("QV_FIXED_FRAME_MS");
    ASSERT_TRUE(ended.exited && ended.code == 0) << ended.code << "\n" << ended.err;
    const Capture capture = ReadCapture(folder.Path() + "/menus.wav");
    ASSERT_EQ(capture.channels, 2u);
    ASSERT_GT(capture.rate, 0u);
    const std::size_t frames = capture.samples.size() / 2;
    const std::size_t window = capture.rate / 10;  // a quarter of a note
    ASSERT_GT(frames, 8 * window) << "less than a second of sound";
    std::size_t windows = 0, tuneful = 0;
    for (std::size_t from = 0; from + window <= frames; from += window, ++windows) {
        double best = 0.0;
        for (const qvSampleTrack& track : kQvSampleTracks)
            for (const double note : track.notes) best = std::max(best, ToneShare(capture, from, window, note));
        if (best > 0.5) ++tuneful;
    }
    EXPECT_GT(tuneful * 5, windows) << tuneful << " of " << windows << " windows hold a note of the soundtrack";
}

}  // namespace
}  // namespace qv_main_job_test
