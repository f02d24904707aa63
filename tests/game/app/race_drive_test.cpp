// The sample race's cars drive, through the game's own start-up and an automated race on a copy of the
// sample data: the player's car waits through the rules' count-down whatever is pressed, then answers keys that reach the game as the window's key messages (the path
// a keyboard takes: window messages, the keyboard layer, the control mappings of the sample, the human
// driver, the vehicle's controls, the rig and the physics), its steering turns it (the sample cars' own
// set-up script gives the steering its speeds), its engine's sound rises with the revs as it accelerates,
// a hand-brake slide plays the surface's skid sound, the brake held at a stop backs it up with its reversing
// beep (the sound layer's start log gives the order of it all), and
// the computer's car drives by itself (race_crash_test: now that cars collide, it goes for the player's car
// and would push it about, so this race has the player's car alone).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "engine/audio/system/qv_AudioSystem.h"
#include "engine/dynamics/rig/qv_DynRig.h"
#include "engine/system/platform/qv_SystemFrame.h"
#include "engine/system/platform/qv_Window.h"
#include "engine/system/time/qv_Time.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/race/CGameRace.h"
#include "game/vehicles/vehicle/object/CVehicle.h"
#include "platform/fmod/qvFmod.h"
#include "support/child_process.h"
#include "sample_race_TestSupport.h"

namespace race_drive_test {
namespace {

// The player's car stands this long before its keys go down.
constexpr std::uint32_t kStartFrames = 120;
// The engine's revs from the start settle within this much of the race's clock.
constexpr std::int32_t kSettleMs = 1500;
// The keys' phases, one after the other: each lasts this many frames or this much of the race's clock,
// whichever ends first, but no less than the least hold of the clock; the hand brake goes down this many
// frames into its phase.
constexpr std::uint32_t kHoldFrames = 60;
constexpr std::int32_t kHoldMs = 2000;
constexpr std::int32_t kLeastHoldMs = 1000;
constexpr std::uint32_t kHandBrakeLate = 5;
// A car that drove went further than this from where it stood (units); one that steered turned further
// than this (degrees).
constexpr float kMoved = 1.0f;
constexpr float kTurned = 20.0f;
// The loop every surface of the sample skids with.
constexpr const char* kSkidSound = "Skids\\skid_tarmac.wav";
// The loop the sample car's engine event plays, pitched by "rpm".
constexpr const char* kEngineSound = "Engines\\ironclad_v8_loop.wav";
// The engine's start-up, played once as the engine comes to life.
constexpr const char* kEngineStartup = "Engines\\ironclad_v8_startup.wav";
// The sample car's reversing beep, looped while its gearbox is in reverse.
constexpr const char* kReverseBeep = "Horns\\reverse_beep_loop.wav";

// The automation's race: the sample car driven by the player alone, on the lap rules.
const std::string kRaceTasks = sample_race_test::RaceTasks(sample_race_test::kPlayerAlone, false);

using sample_race_test::Distance;
using sample_race_test::PositionOf;

// The direction the car faces on the ground, in degrees, and the turn from one direction to another
// (-180 to 180).
float HeadingOf(CVehicle* car) {
    qvM34 matrix{};
    car->GetMatrix(&matrix);
    return std::atan2(matrix.m[2][0], matrix.m[2][2]) * 57.29578f;
}
float AngleBetween(float to, float from) {
    float turn = to - from;
    while (turn > 180.0f) turn -= 360.0f;
    while (turn < -180.0f) turn += 360.0f;
    return turn;
}

// The loudest volume of a playing channel of the sound (0 when none plays it).
float LoudestChannel(const char* sound) {
    qvAudioSystem* audio = qv_Audio_Get();
    if (!audio || !audio->system) return 0.0f;
    float loudest = 0.0f;
    for (const qvFMODInspect::ChannelInfo& channel : qvFMOD_Inspect(audio->system->GetFMODSystem()).channels)
        if (channel.sound == sound && !channel.paused) loudest = std::max(loudest, channel.volume);
    return loudest;
}

// The highest frequency of a playing channel of the sound (0 when none plays it): the engine's loop is
// pitched by the revs.
float HighestFrequency(const char* sound) {
    qvAudioSystem* audio = qv_Audio_Get();
    if (!audio || !audio->system) return 0.0f;
    float highest = 0.0f;
    for (const qvFMODInspect::ChannelInfo& channel : qvFMOD_Inspect(audio->system->GetFMODSystem()).channels)
        if (channel.sound == sound && !channel.paused) highest = std::max(highest, channel.frequency);
    return highest;
}

// Whether the sound layer's group of that name hangs, through its parents, under the other one.
bool MixedUnder(const std::string& group, const std::string& ancestor) {
    qvAudioSystem* audio = qv_Audio_Get();
    if (!audio || !audio->system) return false;
    const qvFMODInspect inspect = qvFMOD_Inspect(audio->system->GetFMODSystem());
    std::string name = group;
    for (std::size_t links = 0; links <= inspect.groups.size(); ++links) {
        const auto found = std::find_if(inspect.groups.begin(), inspect.groups.end(),
                                        [&name](const qvFMODInspect::Group& g) { return g.name == name; });
        if (found == inspect.groups.end() || found->parent.empty()) return false;
        if (found->parent == ancestor) return true;
        name = found->parent;
    }
    return false;
}

// The sound layer's groups, each with its parent, for a failure's message.
std::string GroupTree() {
    std::string out;
    qvAudioSystem* audio = qv_Audio_Get();
    if (!audio || !audio->system) return out;
    for (const qvFMODInspect::Group& g : qvFMOD_Inspect(audio->system->GetFMODSystem()).groups)
        out += "\n" + g.name + " < " + g.parent;
    return out;
}

// The sound layer's channel starts so far, oldest first, and how many there were in all.
std::vector<qvFMODChannelStart> ChannelStarts(std::uint64_t* count) {
    qvAudioSystem* audio = qv_Audio_Get();
    if (!audio || !audio->system) return {};
    return qvFMOD_ChannelStarts(audio->system->GetFMODSystem(), 0, count);
}
std::uint64_t ChannelStartCount() {
    std::uint64_t count = 0;
    ChannelStarts(&count);
    return count;
}
// The first start of a sound whose name ends with the text, from the sequence number on (null when none).
const qvFMODChannelStart* FirstStart(const std::vector<qvFMODChannelStart>& starts, const char* sound, std::uint64_t from = 0) {
    for (const qvFMODChannelStart& start : starts)
        if (start.sequence >= from && start.sound.ends_with(sound)) return &start;
    return nullptr;
}
std::string StartsText(const std::vector<qvFMODChannelStart>& starts) {
    std::ostringstream text;
    for (const qvFMODChannelStart& start : starts)
        text << start.sequence << " " << start.sound << " in " << start.group << " volume " << start.volume << " at "
             << start.frequency << " Hz\n";
    return text.str();
}

float ControlOf(CVehicle* car, const char* name) {
    qvDynRigControl* control = car->GetRig().FindControl(name);
    return control ? control->GetFloat() : -1.0f;
}

int IntControlOf(CVehicle* car, const char* name) {
    qvDynRigControl* control = car->GetRig().FindControl(name);
    return control ? control->GetInt() : -1;
}

// The race's first car is the player's (the split half the race keeps beside it never drives).
TEST(RaceDrive, ThePlayersCarAnswersHeldKeysFromTheWindow) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "whole game programs run too slowly under ThreadSanitizer for this test's frame counts; the "
                    "threaded code it drives is covered by the engine's and the game's own threaded tests";
#endif
    // The lap rules ran every frame without a script error (their calls read the rules' own table).
    sample_race_test::RaceHooks hooks;
    hooks.afterQuit = [] {
        std::ifstream log("LOGS/SCRIPT_LOG.TXT");
        const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
        QV_CHILD_CHECK(text.find("game_rules.classic\"]") == std::string::npos) << text;
    };
    sample_race_test::RunSampleRace("qv_race_drive", kRaceTasks, [](CGameRace* race, const auto& passUntil) {
        const auto runFrames = [&](std::uint32_t frames, const auto& each) {
            const std::uint32_t from = qv_System_GetFrameCount();
            passUntil([&] {
                each();
                return qv_System_GetFrameCount() - from >= frames;
            });
        };
        CVehicle* player = race->GetVehicle(0);
        QV_CHILD_CHECK(player && std::string(player->GetName()) == "Ironclad");
        const qvV3 playerGrid = PositionOf(player);

        // The count-down: the accelerator held from the first frame of the race does not move the car, which
        // waits on its hand brake until the rules start the race at the count-down's end.
        const std::uint32_t countDownFrom = qv_System_GetFrameCount();
        const std::string early = "UP@" + std::to_string(countDownFrom + 1) + "-" + std::to_string(countDownFrom + 100000);
        QV_CHILD_CHECK(qv_Window_SetScriptedKeys(early.c_str())) << early;
        const std::int32_t countDownMs = qv_Time_GetMechanicsMs();
        float heldThrottle = 0.0f, heldBrake = 1.0f;
        QV_CHILD_CHECK(passUntil([&] {
            if (race->IsRacingStarted()) return true;
            heldThrottle = std::max(heldThrottle, ControlOf(player, "THROTTLE"));
            if (qv_System_GetFrameCount() > countDownFrom + 2) heldBrake = std::min(heldBrake, ControlOf(player, "HAND_BRAKE"));
            return qv_Time_GetMechanicsMs() - countDownMs > 20000;
        }) && race->IsRacingStarted()) << "the count-down never ended";
        QV_CHILD_CHECK(race->GetRaceState() == RaceState_InProgress);
        QV_CHILD_CHECK(qv_Time_GetMechanicsMs() - countDownMs >= 2000) << "the race started after " << qv_Time_GetMechanicsMs() - countDownMs << " ms";
        QV_CHILD_CHECK(heldThrottle == 1.0f) << "the accelerator's key read " << heldThrottle;
        QV_CHILD_CHECK(heldBrake == 1.0f) << "the hand brake was off before the start (" << heldBrake << ")";
        QV_CHILD_CHECK(Distance(PositionOf(player), playerGrid) < 0.5f)
            << "the car drove " << Distance(PositionOf(player), playerGrid) << " before the start";
        const std::uint32_t released = qv_System_GetFrameCount();
        const std::string release = "UP@" + std::to_string(released) + "-" + std::to_string(released + 1);
        QV_CHILD_CHECK(qv_Window_SetScriptedKeys(release.c_str())) << release;
        // The engine revved against the hand brake: the car lurches as the start lets it go, and rolls to a
        // stop before the keyboard's phases.
        passUntil([&] {
            const std::uint32_t frames = qv_System_GetFrameCount() - released;
            return (frames > 3 && std::fabs(player->ForwardSpeed()) < 0.05f) || frames > 10 * kStartFrames;
        });
        const qvV3 rest = PositionOf(player);

        // Nobody at the keyboard: the player's car stands with its pedals up, its engine idling. The revs
        // of the start fall for a while of the race's clock, which short frames give in many frames: the
        // idle is heard once they have settled, and is the lowest pitch heard then (a loaded machine's few
        // long steps can end the settling with the revs still winding down).
        float idling = 0.0f;
        const std::uint32_t idleFrom = qv_System_GetFrameCount();
        const std::int32_t idleMs = qv_Time_GetMechanicsMs();
        std::uint32_t heard = 0;
        passUntil([&] {
            QV_CHILD_CHECK(ControlOf(player, "THROTTLE") == 0.0f);
            const std::uint32_t frames = qv_System_GetFrameCount() - idleFrom;
            if (qv_Time_GetMechanicsMs() - idleMs >= kSettleMs || frames >= 10 * kStartFrames) {
                const float pitch = HighestFrequency(kEngineSound);
                if (pitch > 0.0f && (idling == 0.0f || pitch < idling)) idling = pitch;
                ++heard;
            }
            return frames >= kStartFrames && heard >= kStartFrames / 4;
        });
        QV_CHILD_CHECK(Distance(PositionOf(player), rest) < 0.5f) << "the player's car moved by itself by " << Distance(PositionOf(player), rest);

        // Keys held one phase after the other, each read as its control while it is down: accelerate; steer
        // left with the accelerator still down, pulling the hand brake in the turn; then brake. A phase ends
        // after kHoldFrames frames or kHoldMs of the race's clock, whichever comes first: on a loaded machine
        // every frame takes the longest step, and the accelerator held for all the frames would take the car
        // off the level before it turned. On a fast one the frames are short, so a phase also lasts
        // kLeastHoldMs of the clock.
        struct Phase {
            const char* keys;     // held from the phase's first frame (the hand brake a few frames later)
            const char* key;      // the key whose control the phase reads
            const char* control;
        };
        const Phase phases[] = {{"UP", "UP", "THROTTLE"}, {"UP LEFT SPACE", "LEFT", "LEFT"}, {"DOWN", "DOWN", "BRAKE"}};
        const auto script = [](const char* names, std::uint32_t from, std::uint32_t to, std::uint32_t late) {
            std::istringstream in(names);
            std::ostringstream keys;
            for (std::string name; in >> name;)
                keys << name << "@" << (name == "SPACE" ? from + late : from) << "-" << to << " ";
            return keys.str();
        };
        qvV3 before = PositionOf(player);
        // The sound layer's start count as the turn begins: the slide's skid starts after it.
        std::uint64_t turnStarts = 0;
        float turnedFrom = 0.0f;
        float turned = 0.0f;  // the most the car's heading moved from turnedFrom while steering left
        float skidLoudest = 0.0f;
        float revving = 0.0f;  // the engine's highest pitch with the accelerator down
        float beepLoudest = 0.0f;  // the reversing beep, once the brake held at a stop engages reverse
        bool reversed = false;
        int wheelsDown = 0;  // the most wheels on the ground in the turn and the braking
        for (std::size_t i = 0; i < std::size(phases); ++i) {
            if (i == 1) {
                turnedFrom = HeadingOf(player);
                turnStarts = ChannelStartCount();
            }
            const std::uint32_t start = qv_System_GetFrameCount();
            const std::string down = script(phases[i].keys, start + 1, start + 100000, kHandBrakeLate);
            QV_CHILD_CHECK(qv_Window_SetScriptedKeys(down.c_str())) << down;
            float seen = 0.0f, handBrake = 0.0f;
            const std::int32_t startMs = qv_Time_GetGameTimeMs();
            passUntil([&] {
                seen = std::max(seen, ControlOf(player, phases[i].control));
                handBrake = std::max(handBrake, ControlOf(player, "HAND_BRAKE"));
                if (i == 0) revving = std::max(revving, HighestFrequency(kEngineSound));
                // The most the car turned in the turn: with the hand brake pulled a car can spin on, and its
                // heading at the end of the phase may have come round again.
                if (i == 1) turned = std::max(turned, std::fabs(AngleBetween(HeadingOf(player), turnedFrom)));
                // The slide's skid is listened for from the turn through the braking after it (a loaded
                // machine's long steps can put the loudest part of the slide into the braking).
                if (i >= 1) {
                    skidLoudest = std::max(skidLoudest, LoudestChannel(kSkidSound));
                    wheelsDown = std::max(wheelsDown, IntControlOf(player, "NUM_WHEELS_ON_GROUND"));
                }
                if (i == 2) {
                    reversed = reversed || IntControlOf(player, "GEAR") < 0;
                    beepLoudest = std::max(beepLoudest, LoudestChannel(kReverseBeep));
                }
                const std::uint32_t frames = qv_System_GetFrameCount() - start;
                // The slide's skid can take more frames to sound when frames are short: the turn (a circle,
                // so the car stays on the level) goes on until it is heard, within a bound.
                if (i == 1 && skidLoudest == 0.0f) return frames >= 10 * kHoldFrames;
                // The brake held stops the car and then backs it up: the phase goes on until the beep is
                // heard, within a bound.
                if (i == 2 && beepLoudest == 0.0f) return frames >= 10 * kHoldFrames;
                // Short frames give the held keys little of the race's clock: a phase lasts at least
                // kLeastHoldMs of it.
                const std::int32_t held = qv_Time_GetGameTimeMs() - startMs;
                return (frames >= kHoldFrames && held >= kLeastHoldMs) || (frames > kHandBrakeLate + 3 && held >= kHoldMs);
            });
            // The phase's keys come up (a last key-down repeat, then the release), and the controls settle.
            const std::uint32_t end = qv_System_GetFrameCount();
            const std::string up = script(phases[i].keys, end, end + 1, 0);
            QV_CHILD_CHECK(qv_Window_SetScriptedKeys(up.c_str())) << up;
            runFrames(3, [] {});
            QV_CHILD_CHECK(seen == 1.0f) << phases[i].key << " held: " << phases[i].control << " read at most " << seen;
            QV_CHILD_CHECK((handBrake == 1.0f) == (i == 1)) << "the hand brake read " << handBrake << " while " << phases[i].key << " was held";
            if (i == 0) {
                // Frames are not paced here: a fast machine gives the held frames little time, so any
                // clear move counts (the car stood within half a unit before).
                QV_CHILD_CHECK(Distance(PositionOf(player), before) > kMoved)
                    << "the accelerator held for " << end - start << " frames moved the car "
                    << Distance(PositionOf(player), before);
                // The engine's sound follows the revs up.
                QV_CHILD_CHECK(idling > 0.0f && revving > idling * 1.1f)
                    << "the engine loop played at " << idling << " Hz idling and at most " << revving << " Hz accelerating";
            }
            if (i == 1) {
                // The front wheels turned the car, and its tyres slid on the level's ground with its skid sound.
                QV_CHILD_CHECK(turned > kTurned) << "steering left turned the car by " << turned << " degrees";
            }
            if (i == 2) {
                // A car that left the level's edge under a loaded machine's long steps has nothing to skid on.
                if (wheelsDown > 0) QV_CHILD_CHECK(skidLoudest > 0.0f) << "no skid sound while the hand brake slid the car";
                // Held on at a stop, the brake puts the gearbox into reverse, and the reversing beep sounds.
                if (wheelsDown > 0) {
                    QV_CHILD_CHECK(reversed) << "the brake held never engaged reverse";
                    QV_CHILD_CHECK(beepLoudest > 0.0f) << "no reversing beep while the car was in reverse";
                }
            }
        }
        runFrames(kHoldFrames / 2, [] {});
        // The channels the drive started, in order: the engine's start-up before its loop, the start-up 3D
        // in the engines' group and the loop in its event's group, starting below the pitch the revs took it
        // to; the surface's skid, 3D in the race sounds' group, started again by the hand brake's slide (the
        // launch from the count-down's hand brake may already have spun the wheels).
        {
            std::uint64_t count = 0;
            const std::vector<qvFMODChannelStart> starts = ChannelStarts(&count);
            const std::string text = StartsText(starts);
            QV_CHILD_CHECK(!starts.empty() && starts.front().sequence == 0) << "the start log lost its beginning\n" << text;
            const qvFMODChannelStart* startup = FirstStart(starts, kEngineStartup);
            const qvFMODChannelStart* loop = FirstStart(starts, kEngineSound);
            QV_CHILD_CHECK(startup && loop) << text;
            QV_CHILD_CHECK(startup->sequence < loop->sequence) << text;
            QV_CHILD_CHECK(startup->group == "engines_master" && (startup->mode & qvFMOD::kMode3D)) << text;
            QV_CHILD_CHECK(loop->group == "engine_main" && loop->frequency > 0.0f && loop->frequency < revving) << text;
            // The loop is mixed under the engines' group, whose volume the options set.
            QV_CHILD_CHECK(MixedUnder("engine_main", "engines_master")) << "the engine loop is not under the engines' group" << GroupTree();
            if (wheelsDown > 0) {
                const qvFMODChannelStart* skid = FirstStart(starts, kSkidSound, turnStarts);
                QV_CHILD_CHECK(skid != nullptr) << "no skid started from the turn on (start " << turnStarts << ")\n" << text;
                QV_CHILD_CHECK(skid->group == "race_sounds" && (skid->mode & qvFMOD::kMode3D)) << text;
                const qvFMODChannelStart* beep = FirstStart(starts, kReverseBeep, turnStarts);
                QV_CHILD_CHECK(beep != nullptr) << "no reversing beep started\n" << text;
                QV_CHILD_CHECK(beep->group == "race_sounds" && (beep->mode & qvFMOD::kMode3D)) << text;
            }
        }
        for (const Phase& phase : phases)
            QV_CHILD_CHECK(ControlOf(player, phase.control) == 0.0f) << phase.control << " after its key came up";
    }, hooks);
}

}  // namespace
}  // namespace race_drive_test
