// The sample race's sound, through the game's own start-up and an automated race on a copy of the sample
// data: the loading screen is let go and the race runs, pauses and resumes. What plays is inspected at the
// sound layer, and the mix is captured to WAV files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "engine/audio/proxies/qv_FMODProxy.h"
#include "engine/audio/system/qv_AudioSystem.h"
#include "engine/physics/core/qv_DynCollisionDelegate.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/physics/solver/qv_ContactReports.h"
#include "engine/physics/substances/qv_SubstanceHitEffects.h"
#include "engine/system/platform/qv_SystemFrame.h"
#include "engine/system/platform/qv_Window.h"
#include "game/core/race/ICurrentRace.h"
#include "game/race/CGameRace.h"
#include "game/vehicles/damage/CrashSounds.h"
#include "game/vehicles/vehicle/object/CVehicle.h"
#include "platform/fmod/qvFmod.h"
#include "support/child_process.h"
#include "sample_race_TestSupport.h"

namespace race_audio_test {
namespace {

// Frames for a change to reach the mix, and the frames of each captured piece.
constexpr std::uint32_t kSettleFrames = 30;
constexpr std::uint32_t kPieceFrames = 120;
// The soundtrack's track, found through the content folder's macro (not the tree's own path).
constexpr const char* kSoundtrack = "[CONTENT_PATHS]\\Audio\\Music\\sample_theme.mp3";

qvFMODInspect InspectSound() {
    qvAudioSystem* audio = qv_Audio_Get();
    if (!audio || !audio->system) return {};
    return qvFMOD_Inspect(audio->system->GetFMODSystem());
}

// The peak sample of a 16-bit PCM capture file's data (0 for a file without any).
int CapturePeak(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    int peak = 0;
    for (std::size_t i = 44; i + 1 < bytes.size(); i += 2) {
        const auto sample = static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[i]) | (static_cast<std::uint8_t>(bytes[i + 1]) << 8));
        peak = std::max(peak, std::abs(static_cast<int>(sample)));
    }
    return peak;
}

// The automation's race: the sample car driven by the player beside a computer car, damage on.
const std::string kRaceTasks = sample_race_test::RaceTasks(sample_race_test::kPlayerAndComputer, false);

// What played while the race ran: every sound seen playing with its group, the most engine loops playing
// at once.
struct Heard {
    std::map<std::string, std::string> sounds;
    int engines = 0;
    std::string Text() const {
        std::string text;
        for (const auto& [sound, group] : sounds) text += sound + " in " + group + "\n";
        return text;
    }
};

// The race of a task file through the game's start-up, on the real clock. Each car's engine event plays
// the engine's loop, an impact's crash sound request plays the default crash sound from the sample, a
// body dragged along the ground grinds with the ground's scrape sound, the horn key sounds the car's horn,
// the level's wind blows, and the soundtrack streams its track in the music group. The mix is captured
// three times: while the race runs (sound), while it is paused (silence) and after it resumes (sound
// again). Each capture starts once the change before it has reached the mix and ends as the next change
// is asked for.
TEST(RaceAudio, TheSampleRacesSoundsPlayThroughTheSoundLayerAndPauseWithTheRace) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "whole game programs run too slowly under ThreadSanitizer for this test's deadlines; the "
                    "threaded code it drives is covered by the engine's and the game's own threaded tests";
#endif
    Heard heard;
    sample_race_test::RaceHooks hooks;
    // Nothing here looks at a drawn frame: the recording renderer keeps the race's frames cheap, so that the
    // hundreds of them on the real clock end within the child's time on a loaded machine (drawn by the
    // software rasteriser, a sanitizer build there ran out of it).
    hooks.options = "-renderer record";
    // What was heard and captured, once the game has ended.
    hooks.afterQuit = [&] {
        const std::string sounds = heard.Text();
        // The event project's engine group plays its one layer in the event's own group, for both cars (the
        // computer's car is a copy of the sample car, engine and all).
        QV_CHILD_CHECK(heard.sounds.count("Engines\\ironclad_v8_loop.wav") &&
                       heard.sounds["Engines\\ironclad_v8_loop.wav"] == "engine_main") << sounds;
        QV_CHILD_CHECK(heard.engines == 2) << heard.engines << "\n" << sounds;
        QV_CHILD_CHECK(heard.sounds.count("[#AUDIO]\\Crash_Sounds\\impact_heavy.wav") &&
                       heard.sounds["[#AUDIO]\\Crash_Sounds\\impact_heavy.wav"] == "cars") << sounds;
        // The declared sounds, in the race sounds' group, whatever folder macro their names carry.
        const auto groupOf = [&](const char* file) {
            for (const auto& [sound, group] : heard.sounds)
                if (sound.ends_with(file)) return group;
            return std::string("(not heard)");
        };
        QV_CHILD_CHECK(groupOf("Scrapes\\scrape_metal_loop.wav") == "race_sounds") << sounds;
        QV_CHILD_CHECK(groupOf("Horns\\ironclad_horn.wav") == "race_sounds") << sounds;
        // The level's default ambient sound, named by its audio module.
        QV_CHILD_CHECK(groupOf("Ambient\\wind_loop.wav") == "race_sounds") << sounds;
        // The soundtrack's track, found through the content folder's macro (not the tree's own path).
        QV_CHILD_CHECK(heard.sounds.count(kSoundtrack) && heard.sounds[kSoundtrack] == "music") << sounds;
        const int whileRunning = CapturePeak("running.wav"), whilePaused = CapturePeak("paused.wav"),
                  afterResuming = CapturePeak("resumed.wav");
        QV_CHILD_CHECK(whileRunning > 1000 && whilePaused == 0 && afterResuming > 1000)
            << "peaks: running " << whileRunning << ", paused " << whilePaused << ", resumed " << afterResuming;
    };
    sample_race_test::RunSampleRace("qv_race_audio", kRaceTasks, [&](CGameRace* race, const auto& passUntil) {
        // Notes what plays now.
        const auto noteChannels = [&] {
            int loops = 0;
            for (const qvFMODInspect::ChannelInfo& channel : InspectSound().channels) {
                heard.sounds[channel.sound] = channel.group;
                if (channel.sound == "Engines\\ironclad_v8_loop.wav" && !channel.paused) ++loops;
            }
            heard.engines = std::max(heard.engines, loops);
        };
        // Runs the frames, noting what plays after each pass.
        const auto runFrames = [&](std::uint32_t frames) {
            const std::uint32_t from = qv_System_GetFrameCount();
            passUntil([&] {
                noteChannels();
                return qv_System_GetFrameCount() - from >= frames;
            });
        };
        // The soundtrack starts with the game and its track plays for a few seconds of the mixer's (real)
        // time: on a loaded machine it has ended before the race is under way, so it is found among the
        // sound layer's channel starts rather than among the channels playing now.
        if (qvAudioSystem* audio = qv_Audio_Get(); audio && audio->system) {
            for (const qvFMODChannelStart& start : qvFMOD_ChannelStarts(audio->system->GetFMODSystem(), 0))
                if (start.sound == kSoundtrack) heard.sounds[start.sound] = start.group;
        }
        runFrames(kSettleFrames);
        std::string why;
        QV_CHILD_CHECK(qvFMOD_StartCaptureFile("running.wav", &why)) << why;
        // An impact's request, as the damage code makes it for a hit of the body.
        CVehicle* car = race->GetVehicle(0);
        QV_CHILD_CHECK(car != nullptr);
        CrashSounds_PlayAtLump(&car->structure.crashSounds, 50.0f, 0, 0, car->GetLump(), 1.0f, 1.0f);
        // A soft contact of the car with the level's ground (the sample's default substance), the body
        // sliding at 8 along z as it was a step ago: a scrape, as the collision handling reports it. The
        // contact is held for a while, as a car dragged along the ground holds it, so the scrape's loop
        // is heard (a single contact's fades within the next frames).
        const std::int32_t ground = qv_Substance_IndexOf("DEFAULT");
        const qvSubstanceHitEffects* effects = qv_Substance_GetHitEffects(ground);
        QV_CHILD_CHECK(effects && effects->lightImpactSoundBuffer && effects->heavyImpactSoundBuffer)
            << "the run's set-up finds the ground's scrape sounds among the loaded ones";
        const auto scrape = [&] {
            qvContactItem item;
            std::memset(&item, 0, sizeof item);
            item.points = 1;
            std::memcpy(item.worldData[0] + 12, &ground, sizeof ground);
            qvDynSimpleObject* body = car->GetBody();
            const qvV3 velocity = body->velocity, before = body->frameStartVelocity;
            body->velocity = body->frameStartVelocity = {0.0f, 0.0f, 8.0f};
            qvDynCollisionReport report{};
            report.object = body;
            report.magnitude = 3000.0f;
            report.vector = {0.0f, 1.0f, 0.0f};
            report.shared = &item;
            car->HandleHit(report);
            body->velocity = velocity;
            body->frameStartVelocity = before;
        };
        scrape();
        QV_CHILD_CHECK(car->GetScrape().GetChannel() != nullptr);
        for (std::uint32_t frame = 0; frame < kSettleFrames; ++frame) {
            scrape();
            runFrames(1);
        }
        runFrames(kPieceFrames);

        // The horn key held for a while: the car's horn attachment sounds it.
        {
            const std::uint32_t now = qv_System_GetFrameCount();
            const std::string horn = "H@" + std::to_string(now + 1) + "-" + std::to_string(now + 20);
            QV_CHILD_CHECK(qv_Window_SetScriptedKeys(horn.c_str())) << horn;
            runFrames(kSettleFrames);
            QV_CHILD_CHECK(qv_Window_SetScriptedKeys(""));
        }

        race->FeedEvent(RaceEvent_Pause);
        runFrames(kSettleFrames);
        QV_CHILD_CHECK(race->GetRaceState() == RaceState_Paused);
        QV_CHILD_CHECK(qvFMOD_StartCaptureFile("paused.wav", &why)) << why;
        runFrames(kPieceFrames);

        QV_CHILD_CHECK(qvFMOD_StartCaptureFile("resumed.wav", &why)) << why;
        race->FeedEvent(RaceEvent_Resume);
        runFrames(kSettleFrames);
        QV_CHILD_CHECK(race->GetRaceState() == RaceState_InProgress);
        runFrames(kPieceFrames);
        qvFMOD_StopCaptureFile();
        // The cars stand on the level's ground, where they can be heard hitting things (a body made
        // after the level loaded once never gathered the level's faces and fell through it). The
        // computer's car goes for the player's and, on a slow machine, may have pushed it over the
        // ground's edge (120 from the middle): a car past the edge falls.
        for (int v = 0; v < race->GetVehicleCount(); ++v) {
            qvV3 at{};
            race->GetVehicle(v)->GetPosition(&at);
            if (std::fabs(at.x) > 120.0f || std::fabs(at.z) > 120.0f) continue;
            QV_CHILD_CHECK(at.y > -0.5f && at.y < 2.0f) << race->GetVehicle(v)->GetName() << " at height " << at.y;
        }
    }, hooks);
}

}  // namespace
}  // namespace race_audio_test
