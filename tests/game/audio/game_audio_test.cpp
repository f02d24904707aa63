// The game audio over the no-sound output: the race sounds' stop at a race's end and their resume two
// updates after arming, the per-frame update held while the event project loads, and the set-up's
// registration. Scenarios run in a child (the audio thread starts once per process).
#include "tests/support/child_process.h"
#include "engine/audio/system/qv_SoundDefinition.h"
#include "engine/audio/replay/qv_AudioReplay.h"
#include "engine/audio/system/qv_AudioSystem.h"
#include "engine/audio/system/qv_SoundBuffer.h"
#include "engine/audio/system/qv_SoundChannel.h"
#include "engine/audio/system/qv_SoundGroup.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/physics/step/qv_MechanicsClock.h"
#include "engine/replay/qv_ActionReplay.h"
#include "engine/audio/proxies/qv_FMODProxy.h"
#include "engine/system/locale/qv_StringTable.h"
#include "game/audio/CGameAudio.h"
#include "game/core/hud/ITickerMessages.h"
#include "game/core/IGameApplication.h"
#include "game/core/settings/ProfileSettings.h"
#include "game/core/targets/ICameraTarget.h"
#include "tests/game/core/camera_target_double.h"
#include "game/levels/accessories/AccessoryAudio.h"
#include "platform/fmod/qvFmod.h"
#include "tests/engine/audio/audio_test_clock.h"
#include "tests/support/temp_folder.h"

#include <algorithm>
#include <cstring>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace game_audio_test {
namespace {

using qv_test::RunInChild;
using namespace qv_audio_test;

// An audio system with the groups the game's audio configuration declares.
qvAudioSystem* StartAudio() {
    StartManualClock(1000);
    qvAudioSystem* audio = qv_Audio_Create(true, 16, 0);
    QV_CHILD_CHECK(audio);
    QV_CHILD_CHECK(qv_Audio_CreateSoundGroup("race_sounds", nullptr));
    QV_CHILD_CHECK(qv_Audio_CreateSoundGroup("music", nullptr));
    return audio;
}

void EndAudio() {
    SleepsPassTimeOnThisThread();
    qv_Audio_Delete();
}

TEST(GameAudio, RaceSoundsStoppedAtTheEndResumeOnTheSecondUpdateAfterArming) {
    RunInChild([] {
        qvAudioSystem* audio = StartAudio();
        {
            CGameAudio game;
            game.Configure();
            QV_CHILD_CHECK(qv_GameAudioSetup_Get() == &game);
            QV_CHILD_CHECK(game.GetMusicPlayer().GetMusicGroup() == qv_Audio_FindSoundGroup("MUSIC"));
            QV_CHILD_CHECK(qv_SoundGroup_IsPaused(game.GetMusicGroup())) << "the music waits for the options";
            qvSoundGroup* race = game.GetRaceSoundsGroup();
            QV_CHILD_CHECK(race && !qv_SoundGroup_IsPaused(race));

            // Arming before any stop does nothing.
            game.ArmResumeCountdown();
            QV_CHILD_CHECK(game.GetResumeCountdown() == 0);

            qv_Audio_SetEventsPaused(false);
            game.StopRaceSoundsAtEnd();
            QV_CHILD_CHECK(qv_SoundGroup_IsPaused(race) && audio->eventsPaused && game.AreRaceSoundsStopped());

            game.ArmResumeCountdown();
            QV_CHILD_CHECK(!game.AreRaceSoundsStopped());
            game.Update();
            QV_CHILD_CHECK(qv_SoundGroup_IsPaused(race) && audio->eventsPaused) << "not on the first update";
            // While the event project loads the update does nothing, the countdown included.
            game.SetLoadingProject(true);
            game.Update();
            QV_CHILD_CHECK(game.GetResumeCountdown() == 1);
            game.SetLoadingProject(false);
            game.Update();
            QV_CHILD_CHECK(!qv_SoundGroup_IsPaused(race) && !audio->eventsPaused) << "on the second";
            QV_CHILD_CHECK(game.GetResumeCountdown() == 0);
        }
        QV_CHILD_CHECK(qv_GameAudioSetup_Get() == nullptr);
        EndAudio();
    });
}

TEST(GameAudio, WithoutTheGroupsEveryRaceSoundCallIsSkipped) {
    RunInChild([] {
        StartManualClock(1000);
        QV_CHILD_CHECK(qv_Audio_Create(true, 16, 0));
        {
            CGameAudio game;
            game.Configure();
            QV_CHILD_CHECK(!game.GetMusicGroup() && !game.GetRaceSoundsGroup());
            game.StopRaceSoundsAtEnd();
            game.StopRaceSoundsNow();
            game.SetUnderwater(true);
            QV_CHILD_CHECK(!game.AreRaceSoundsStopped());
            game.MuteRaceSounds();
            QV_CHILD_CHECK(game.AreRaceSoundsMuted()) << "the flag is kept without the group";
            game.RequestRaceSoundsRestore();
            game.ResumeRaceSounds();
            game.PauseRaceSounds();
            game.BeginRaceSetup();
            game.SelectRaceMusic();
            game.SelectMenuMusic();
            game.Update();
        }
        EndAudio();
    });
}

// While the announcer speaks the first line, a second one in each mode: mode 0 interrupts (the second is
// on), mode 2 is dropped (the first goes on alone), mode 1 waits behind the first.
TEST(GameAudio, AnnouncerModesInterruptDropOrQueueBehindTheCurrentLine) {
    qv_test::TempFolder folder;
    const std::string wav = SilentWav(22050, 22050);
    const std::string paths[2] = {folder.Path() + "/first.wav", folder.Path() + "/second.wav"};
    for (const std::string& path : paths) qv_test::WriteBytes(path, std::vector<std::uint8_t>(wav.begin(), wav.end()));
    struct Case {
        int mode;
        bool secondPlaying;
        int queued;
    };
    for (const Case c : {Case{0, true, 0}, Case{2, false, 0}, Case{1, false, 1}}) {
        RunInChild([&paths, c] {
            StartAudio();
            qvSoundBuffer* buffers[2];
            for (int i = 0; i < 2; ++i) {
                buffers[i] = qv_Audio_GetSoundBuffer(paths[i].c_str(), false, false, false, true, false);
                QV_CHILD_CHECK(buffers[i]);
                qv_SoundDefinition_AddVariation(qv_Audio_FindOrCreateSoundDefinition(i ? "second" : "first"), buffers[i]);
            }
            {
                CGameAudio game;
                game.AnnouncerSay("FIRST", 1, 0);
                const qvSoundChannel* first = qv_AudioEmitter_GetSlotChannel(&game.GetAnnouncer(), 0);
                QV_CHILD_CHECK(first && first->buffer == buffers[0]);
                game.AnnouncerSay("Second", c.mode, 0);
                const qvSoundChannel* now = qv_AudioEmitter_GetSlotChannel(&game.GetAnnouncer(), 0);
                QV_CHILD_CHECK(now && (now->buffer == buffers[1]) == c.secondPlaying) << "mode " << c.mode;
                const qvSoundBuffer* waiting = game.GetAnnouncer().slots[0].queue[0].buffer;
                QV_CHILD_CHECK((waiting == buffers[1]) == (c.queued == 1) && (c.queued == 1 || !waiting))
                    << "mode " << c.mode;
                // A name no definition has says nothing and keeps what is there.
                game.AnnouncerSay("nobody", 1, 0);
                QV_CHILD_CHECK(qv_AudioEmitter_IsSlotBusy(&game.GetAnnouncer(), 0));
                // While past steps are re-run nothing is said, not even an interruption.
                const int mode = qv_Physics_SetResimulationMode(1);
                game.AnnouncerSay("first", 0, 0);
                qv_Physics_SetResimulationMode(mode);
                QV_CHILD_CHECK(qv_AudioEmitter_GetSlotChannel(&game.GetAnnouncer(), 0) == now);
            }
            for (qvSoundBuffer* b : buffers) qv_SoundBuffer_Release(b);
            EndAudio();
        });
    }
}

// The interface emitter (the announcer's voice) plays the HUD's and the players' sounds: a set plays at once
// and the next waits behind it; a number picks its own variation (1 the first); a slot plays at once and
// stops what that slot held; without a set, a variation or the game's audio nothing plays.
TEST(GameAudio, TheInterfaceEmitterPlaysSetsNumbersAndSlots) {
    qv_test::TempFolder folder;
    const std::string wav = SilentWav(22050, 22050);
    std::vector<std::string> paths;
    for (int i = 0; i < 3; ++i) {
        paths.push_back(folder.Path() + "/count" + std::to_string(i) + ".wav");
        qv_test::WriteBytes(paths.back(), std::vector<std::uint8_t>(wav.begin(), wav.end()));
    }
    RunInChild([&paths] {
        StartAudio();
        std::vector<qvSoundBuffer*> buffers;
        for (const std::string& path : paths) {
            buffers.push_back(qv_Audio_GetSoundBuffer(path.c_str(), false, false, false, true, false));
            QV_CHILD_CHECK(buffers.back());
        }
        qvSoundDefinition* count = qv_Audio_FindOrCreateSoundDefinition("ann_count");
        for (qvSoundBuffer* b : buffers) qv_SoundDefinition_AddVariation(count, b);
        qv_SoundDefinition_AddVariation(qv_Audio_FindOrCreateSoundDefinition("fox_lead"), buffers[0]);
        qv_Audio_FindOrCreateSoundDefinition("empty");
        {
            qvGameAudioSetup plain;
            QV_CHILD_CHECK(!plain.PlaySoundSet("fox_lead") && !plain.PlaySoundInSlot("fox_lead", 0) && !plain.IsInterfaceBusy())
                << "the set-up alone has no interface emitter";
        }
        {
            CGameAudio game;
            qvAudioEmitter& voice = *game.GetInterfaceEmitter();
            QV_CHILD_CHECK(&voice == &game.GetAnnouncer());
            QV_CHILD_CHECK(!game.IsInterfaceBusy());
            struct Number {
                int number;
                int buffer;  // -1: nothing plays
            };
            for (const Number n : {Number{2, 1}, Number{1, 0}, Number{3, 2}, Number{0, -1}, Number{4, -1}}) {
                game.ClearInterface();
                QV_CHILD_CHECK(game.PlaySoundSetNumber("ANN_COUNT", n.number) == (n.buffer >= 0)) << n.number;
                const qvSoundChannel* playing = qv_AudioEmitter_GetSlotChannel(&voice, 0);
                QV_CHILD_CHECK(n.buffer < 0 ? !playing : playing && playing->buffer == buffers[n.buffer]) << n.number;
            }
            game.ClearInterface();
            QV_CHILD_CHECK(!game.IsInterfaceBusy() && !game.PlaySoundSet("empty") && !game.PlaySoundSet("nothing"));
            QV_CHILD_CHECK(game.PlaySoundSet("fox_lead") && game.PlaySoundSet("fox_lead"));
            QV_CHILD_CHECK(game.IsInterfaceBusy());
            QV_CHILD_CHECK(qv_AudioEmitter_GetSlotChannel(&voice, 0)->buffer == buffers[0]);
            QV_CHILD_CHECK(voice.slots[0].queue[0].buffer == buffers[0]) << "the second waits behind the first";

            QV_CHILD_CHECK(game.PlaySoundInSlot("ann_count", 3));
            const qvSoundChannel* third = qv_AudioEmitter_GetSlotChannel(&voice, 3);
            QV_CHILD_CHECK(third != nullptr);
            QV_CHILD_CHECK(game.PlaySoundInSlot("ann_count", 3));
            QV_CHILD_CHECK(qv_AudioEmitter_GetSlotChannel(&voice, 3) != nullptr);
            QV_CHILD_CHECK(game.PlaySoundInSlot("fox_lead", -1)) << "a free slot";
            QV_CHILD_CHECK(qv_AudioEmitter_GetSlotChannel(&voice, 1)) << "slot 0 busy: the next free one";
            QV_CHILD_CHECK(!game.PlaySoundInSlot("nothing", 5) && !qv_AudioEmitter_GetSlotChannel(&voice, 5));
            game.ClearInterface();
            QV_CHILD_CHECK(!game.IsInterfaceBusy());
        }
        for (qvSoundBuffer* b : buffers) qv_SoundBuffer_Release(b);
        EndAudio();
    });
}

// The race's pause holds every channel but the menus' ("ui") one by one, leaves the race sounds' group
// itself unpaused and one listener; the resume brings back what was there, a group paused before the pause
// included. After a stop at the end the resume keeps the race sounds stopped.
TEST(GameAudio, PauseHoldsTheSceneChannelsAndResumeRestoresWhatRan) {
    qv_test::TempFolder folder;
    const std::string wav = SilentWav(22050, 22050);
    const std::string path = folder.Path() + "/loop.wav";
    qv_test::WriteBytes(path, std::vector<std::uint8_t>(wav.begin(), wav.end()));
    for (const bool pausedBefore : {false, true}) {
        RunInChild([&path, pausedBefore] {
            qvAudioSystem* audio = StartAudio();
            QV_CHILD_CHECK(qv_Audio_CreateSoundGroup("ui", nullptr));
            qvSoundBuffer* buffer = qv_Audio_GetSoundBuffer(path.c_str(), false, true, false, true, false);
            QV_CHILD_CHECK(buffer);
            {
                CGameAudio game;
                game.Configure();
                qvSoundGroup* race = game.GetRaceSoundsGroup();
                qvSoundChannel* scene = qv_SoundBuffer_CreateChannel(buffer, race);
                qvSoundChannel* menu = qv_SoundBuffer_CreateChannel(buffer, qv_Audio_FindSoundGroup("ui"));
                QV_CHILD_CHECK(scene && menu);
                qv_SoundChannel_Play(scene);
                qv_SoundChannel_Play(menu);
                qv_Audio_SetNumListeners(3);
                qv_Audio_SetEventsPaused(false);
                if (pausedBefore) qv_SoundGroup_Pause(race);
                // The cached flags settle once the audio thread has run what was queued.
                Barrier();

                game.PauseRaceAudio();
                Barrier();
                QV_CHILD_CHECK(qv_SoundChannel_IsPaused(scene) && !qv_SoundChannel_IsPaused(menu));
                QV_CHILD_CHECK(!qv_SoundGroup_IsPaused(race)) << "the group's own flag is clear during a pause";
                QV_CHILD_CHECK(audio->activeListeners == 1 && audio->eventsPaused);
                QV_CHILD_CHECK(game.WereRaceSoundsRunning() == !pausedBefore);

                // A second pause before the resume keeps what the first saw.
                game.PauseRaceAudio();
                QV_CHILD_CHECK(game.WereRaceSoundsRunning() == !pausedBefore && game.IsResumePending());

                game.AcknowledgeResume();
                Barrier();
                QV_CHILD_CHECK(!game.IsResumePending());
                QV_CHILD_CHECK(!qv_SoundChannel_IsPaused(scene) && !qv_SoundChannel_IsPaused(menu));
                QV_CHILD_CHECK(qv_SoundGroup_IsPaused(race) == pausedBefore);
                QV_CHILD_CHECK(audio->activeListeners == 3 && !audio->eventsPaused);
                // With nothing to answer the race going on changes nothing.
                qv_Audio_SetNumListeners(2);
                game.AcknowledgeResume();
                QV_CHILD_CHECK(audio->activeListeners == 2);
                qv_Audio_SetNumListeners(3);

                // Stopped at the end, a pause and resume leave the race sounds and the events held.
                qv_SoundGroup_Resume(race);
                game.StopRaceSoundsAtEnd();
                game.PauseRaceAudio();
                game.ResumeRaceAudio();
                Barrier();
                QV_CHILD_CHECK(qv_SoundGroup_IsPaused(race) && audio->eventsPaused && game.AreRaceSoundsStopped());
                QV_CHILD_CHECK(!qv_SoundChannel_IsPaused(scene) && audio->activeListeners == 3);

                // The group helpers skip a missing group.
                CGameAudio::SetGroupVolume(nullptr, 0.5f);
                CGameAudio::MuteGroup(nullptr, true);
                CGameAudio::SetGroupVolume(race, 0.5f);
                QV_CHILD_CHECK(race->groupVolume.value == 0.5f);
            }
            qv_SoundBuffer_Release(buffer);
            EndAudio();
        });
    }
}

// Each run's set-up registers the replay's sound record type; its second form also says whether the race
// sounds count as running, which the next resume without a pause before it follows; the race's end closes
// the type again.
TEST(GameAudio, TheReplaysSoundRecordTypeOpensForARunAndClosesAtTheRacesEnd) {
    RunInChild([] {
        StartAudio();
        qv_AR_Construct();
        QV_CHILD_CHECK(qv_AR_Initialise(0x4000, 200000) == 0);
        {
            CGameAudio game;
            game.Configure();
            QV_CHILD_CHECK(qv_AudioReplay_GetType() == nullptr);
            game.StartReplayAudio();
            QV_CHILD_CHECK(qv_AudioReplay_GetType() && std::strcmp(qv_AudioReplay_GetType()->name, "AudioAR") == 0);
            QV_CHILD_CHECK(game.WereRaceSoundsRunning()) << "the first form leaves the flag";
            game.StartReplayAudio(false);
            QV_CHILD_CHECK(!game.WereRaceSoundsRunning() && qv_AudioReplay_GetType() != nullptr);
            game.ResumeRaceAudio();
            Barrier();
            QV_CHILD_CHECK(qv_SoundGroup_IsPaused(game.GetRaceSoundsGroup())) << "the resume follows the flag";
            // The race's end also lets go of the accessories' collision sounds.
            AccessoryAudioSettings settings;
            QV::Lump rock("rock");
            AccessoryAudio_AddEntry(&settings, &rock);
            QV_CHILD_CHECK(AccessoryAudio_GetEntryCount() == 1);
            game.EndRaceAudio();
            QV_CHILD_CHECK(qv_AudioReplay_GetType() == nullptr);
            QV_CHILD_CHECK(AccessoryAudio_GetEntryCount() == 0);
        }
        EndAudio();
    });
}

// The race's own calls on its sounds, seen at the sound layer: the mute holds until a resume or a restore
// (served by the next update, and taken back by a mute before it); the pause after the race; a new run's
// set-up undoes whatever the last run's end left (muted, stopped, paused).
TEST(GameAudio, TheRaceSoundsMuteRestoreAndStartAfreshWithEachRun) {
    RunInChild([] {
        qvAudioSystem* audio = StartAudio();
        {
            CGameAudio game;
            game.Configure();
            qvSoundGroup* race = game.GetRaceSoundsGroup();
            QV_CHILD_CHECK(race);
            const auto layer = [&] {
                Barrier();
                for (const qvFMODInspect::Group& group : qvFMOD_Inspect(audio->system->GetFMODSystem()).groups)
                    if (group.name == "race_sounds") return group;
                QV_CHILD_CHECK(false) << "no race_sounds group at the sound layer";
                return qvFMODInspect::Group{};
            };
            QV_CHILD_CHECK(!layer().mute && !game.AreRaceSoundsMuted());

            game.MuteRaceSounds();
            QV_CHILD_CHECK(layer().mute && game.AreRaceSoundsMuted());
            game.RequestRaceSoundsRestore();
            QV_CHILD_CHECK(!game.AreRaceSoundsMuted() && game.IsRaceSoundsRestorePending());
            QV_CHILD_CHECK(layer().mute) << "the restore waits for the update";
            game.Update();
            QV_CHILD_CHECK(!layer().mute && !game.IsRaceSoundsRestorePending());
            // Not muted: a restore request changes nothing.
            game.RequestRaceSoundsRestore();
            QV_CHILD_CHECK(!game.IsRaceSoundsRestorePending());

            // A mute after the request takes it back.
            game.MuteRaceSounds();
            game.RequestRaceSoundsRestore();
            game.MuteRaceSounds();
            game.Update();
            QV_CHILD_CHECK(layer().mute && game.AreRaceSoundsMuted());
            game.ResumeRaceSounds();
            QV_CHILD_CHECK(!layer().mute && !layer().paused && !game.AreRaceSoundsMuted());

            game.PauseRaceSounds();
            QV_CHILD_CHECK(layer().paused && !layer().mute);

            // The last run ended stopped and muted; the next run's set-up hears its sounds from the start.
            game.StopRaceSoundsAtEnd();
            game.MuteRaceSounds();
            game.BeginRaceSetup();
            const qvFMODInspect::Group fresh = layer();
            QV_CHILD_CHECK(!fresh.mute && !fresh.paused);
            QV_CHILD_CHECK(!game.AreRaceSoundsMuted() && !game.AreRaceSoundsStopped() && game.GetResumeCountdown() == 0);
        }
        EndAudio();
    });
}

// A grip as the listener sees it: a camera lump and a target with a velocity.
class ListenerSource : public ICameraListenerSource {
public:
    // A target that answers only its velocity.
    struct Target : camera_target_test::TargetBase {
        void GetVelocity(qvV3* out) override { *out = velocity; }
        qvV3 velocity{5.0f, 0.0f, -1.0f};
        void GetMatrix(qvM34* out) override { *out = qvM34{}; }
    };
    QV::Lump* GetListenerLump() override { return &lump; }
    ICameraTarget* GetListenerTarget() override { return &target; }
    QV::Lump lump{"camera"};
    Target target;
};

bool Same(const qvV3& a, const qvV3& b) {
    return std::fabs(a.x - b.x) < 1e-6f && std::fabs(a.y - b.y) < 1e-6f && std::fabs(a.z - b.z) < 1e-6f;
}

// Listener 0 follows the camera in each mode at once and again at every audio update; the directions are
// the axes over the sums of their components' magnitudes; a grip going away leaves the listener alone.
TEST(GameAudio, ListenerModesFollowTheCameraAndTheTargetsVelocity) {
    RunInChild([] {
        qvAudioSystem* audio = StartAudio();
        qv_Audio_SetNumListeners(1);
        ListenerSource source;
        // Rows: X axis, Y axis (up), Z axis (forward), translation.
        source.lump.localMatrix = qvM34{{{1, 0, 0}, {0, 3, 1}, {0, 2, -2}, {1, 2, 3}}};
        qvAudioListener& listener = audio->listeners[0];
        {
            CGameAudio game;
            game.FollowVehicleCamera(&source);
            QV_CHILD_CHECK(Same(listener.position, {1, 2, 3}) && Same(listener.velocity, {5, 0, -1}));
            QV_CHILD_CHECK(Same(listener.forward, {0, 0.5f, -0.5f}) && Same(listener.up, {0, 0.75f, 0.25f}));

            game.FollowVehicleCameraNoForward(&source);
            QV_CHILD_CHECK(Same(listener.forward, {0, 0, 0}) && Same(listener.up, {0, 0.75f, 0.25f}));

            game.FollowCamera(&source);
            QV_CHILD_CHECK(Same(listener.position, {1, 2, 3}) && Same(listener.forward, {0, 0.5f, -0.5f}));
            QV_CHILD_CHECK(Same(listener.up, {0, 1, 0})) << "the camera mode keeps world up";

            // The race's pause follows its grip's camera; without a grip the mode stays.
            game.FollowVehicleCamera(&source);
            game.PauseRaceAudio(nullptr);
            QV_CHILD_CHECK(Same(listener.up, {0, 0.75f, 0.25f}));
            game.PauseRaceAudio(&source);
            QV_CHILD_CHECK(Same(listener.up, {0, 1, 0}));
            game.ResumeRaceAudio();

            // The audio update runs the mode again.
            source.lump.localMatrix.m[3][2] = 7.0f;
            game.Update();
            QV_CHILD_CHECK(listener.position.z == 7.0f);

            ListenerSource other;
            game.StopFollowing(&other);
            QV_CHILD_CHECK(listener.update != nullptr) << "another grip's going changes nothing";
            game.StopFollowing(&source);
            QV_CHILD_CHECK(listener.update == nullptr);
            source.lump.localMatrix.m[3][2] = 9.0f;
            game.Update();
            QV_CHILD_CHECK(listener.position.z == 7.0f);

            // The race let go: whatever its grip follows, the listener no longer reads it.
            game.FollowVehicleCamera(&source);
            game.ReleaseRaceListener();
            QV_CHILD_CHECK(listener.update == nullptr);
            source.lump.localMatrix.m[3][2] = 11.0f;
            game.Update();
            QV_CHILD_CHECK(listener.position.z == 9.0f);
        }
        EndAudio();
    });
}

QV::SoundTagValue Tag(const char* name, int kind, const std::string& bytes) {
    if (kind == 1) return QV::SoundTagValue(name, static_cast<std::int32_t>(std::stoi(bytes)));
    if (kind == 4) {
        std::u16string wide;
        for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
            wide.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                                 (static_cast<unsigned char>(bytes[i + 1]) << 8)));
        return QV::SoundTagValue(name, wide.c_str());
    }
    return QV::SoundTagValue(name, bytes.c_str());
}

// The now-playing text: the v2.2 frame before the v2.3 one, 8-bit text widened byte by byte, UTF-16 copied,
// other kinds and missing frames leaving the defaults, both markers replaced.
TEST(GameAudio, NowPlayingTextTakesTheTagsFramesInOrderAndReplacesBothMarkers) {
    QV::StringTable strings;
    ASSERT_TRUE(strings.SetString(u"Now: %1 by %0 (%1)", u"UI_FE_NOW_PLAYING"));
    const std::string wide("\xc4\0r\0t\0", 6);  // "Ärt" as UTF-16LE
    const struct {
        std::vector<QV::SoundTagValue> tags;
        std::u16string shown;
    } cases[] = {
        {{Tag("TIT2", 3, "Song")}, u"Now: Song by Unknown Artist (Song)"},
        {{Tag("TIT2", 3, "Long"), Tag("TT2", 3, "Short")}, u"Now: Short by Unknown Artist (Short)"},
        {{Tag("TPE1", 4, wide), Tag("TIT2", 3, "Caf\xe9")}, u"Now: Caf\u00e9 by \u00c4rt (Caf\u00e9)"},
        {{Tag("TIT2", 1, "7"), Tag("TP1", 3, "Band")}, u"Now: Unknown Track by Band (Unknown Track)"},
        {{}, u"Now: Unknown Track by Unknown Artist (Unknown Track)"},
    };
    for (const auto& c : cases) {
        QV::qvAudioMp3TagData tags;
        tags.tags = c.tags;
        EXPECT_EQ(CGameAudio::NowPlayingText(&tags), c.shown);
    }
    EXPECT_EQ(CGameAudio::NowPlayingText(nullptr), u"Now: Unknown Track by Unknown Artist (Unknown Track)");
}

// The notice shows only while the player's music option is on (a boolean, or a non-zero number).
TEST(GameAudio, NowPlayingShowsOnlyWithTheMusicOption) {
    struct Application : IGameApplication {
        Application() { IGameApplication::SetInstance(this); }
        ~Application() override { IGameApplication::SetInstance(nullptr); }
        void SessionLog(const char*, bool, bool) override {}
        CConfig* GetConfig() override { return nullptr; }
        bool IsBenchmarking() const override { return false; }
        bool SaveSettings() override { return false; }
        void PostMessage(int) override {}
        bool GetLocalProfile(int player, LocalProfileTrees* out) override {
            if (player != 0) return false;
            out->options = &options;
            return true;
        }
        QV::CDataObject options;
    } application;
    // The ticker the notice is posted on.
    struct Ticker : ITickerMessages {
        Ticker() { ITickerMessages::Set(this); }
        ~Ticker() override { ITickerMessages::Set(nullptr); }
        std::uint32_t AddMessage(std::int32_t kind, const std::u16string& text) override {
            shown[++batch] = {kind, text};
            return batch;
        }
        std::uint32_t AddPriorityMessage(std::int32_t, std::int32_t, const std::u16string&) override { return 0; }
        void RemoveMessages(std::uint32_t gone) override { shown.erase(gone); }
        std::map<std::uint32_t, std::pair<std::int32_t, std::u16string>> shown;
        std::uint32_t batch = 0;
    } ticker;
    QV::StringTable strings;
    strings.SetString(u"%0 - %1", u"UI_FE_NOW_PLAYING");
    CGameAudio game;
    game.ShowNowPlaying();
    EXPECT_TRUE(game.GetNowPlaying().empty());
    EXPECT_TRUE(ticker.shown.empty());
    ProfileSetting_SetBool(application.options, "music_enabled", true);
    game.ShowNowPlaying();
    EXPECT_EQ(game.GetNowPlaying(), u"Unknown Artist - Unknown Track");
    game.ShowNowPlaying();
    ASSERT_EQ(ticker.shown.size(), 1u) << "the previous notice left the ticker";
    EXPECT_EQ(ticker.shown.begin()->second, std::make_pair(11, std::u16string(u"Unknown Artist - Unknown Track")));
    ProfileSetting_SetInt(application.options, "music_enabled", 0);
    game.ShowNowPlaying();
    EXPECT_TRUE(game.GetNowPlaying().empty()) << "the previous notice goes first";
    ProfileSetting_SetFloat(application.options, "music_enabled", 0.5f);
    game.ShowNowPlaying();
    EXPECT_FALSE(game.GetNowPlaying().empty());
}

TEST(GameAudioSetup, FillsEveryDefaultLevelAndNoneBeyondTheCount) {
    qvGameAudioSetup setup;
    std::int32_t levels[4] = {1, 2, 3, 4};
    setup.FillDefaultLevels(levels, 0);
    EXPECT_EQ(levels[0], 1);
    setup.FillDefaultLevels(levels, 3);
    EXPECT_EQ(levels[0], 32768);
    EXPECT_EQ(levels[2], 32768);
    EXPECT_EQ(levels[3], 4);
}

}  // namespace
}  // namespace game_audio_test
