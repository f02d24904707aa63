// The audio system over the sound layer's no-sound output: buffers by kind and name, loading, channels
// with their settings, frequency, position and end, groups, listeners, clean-up and shut-down. The audio
// thread starts once per process, so each scenario runs in a child on the manual clock.
#include "tests/support/child_process.h"
#include "engine/audio/proxies/qv_FMODProxy.h"
#include "engine/audio/proxies/qv_FMODProxy_EventSystem.h"
#include "engine/audio/system/qv_SurfaceSounds.h"
#include "engine/audio/setup/qv_GameAudioSetup.h"
#include "engine/audio/system/qv_AudioSystem.h"
#include "engine/audio/system/qv_SoundChannel.h"
#include "engine/audio/system/qv_SoundDefinition.h"
#include "engine/audio/system/qv_SoundGroup.h"
#include "engine/physics/substances/qv_SubstanceHitEffects.h"
#include "engine/physics/substances/qv_Substances.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/memory/qv_Memory.h"
#include "engine/system/platform/qv_Window.h"
#include "engine/system/time/qv_Timer.h"
#include "tests/engine/audio/audio_test_clock.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

using qv_test::RunInChild;
using namespace qv_audio_test;

struct Files {
    qv_test::TempFolder folder;
    std::string oneSecond = folder.Path() + "/one.wav";
    Files() {
        const std::string b = SilentWav(22050, 22050);
        qv_test::WriteBytes(oneSecond, std::vector<std::uint8_t>(b.begin(), b.end()));
    }
};

qvAudioSystem* StartAudio(int channels = 8) {
    StartManualClock(1000);
    qvAudioSystem* audio = qv_Audio_Create(true, channels, 0);
    QV_CHILD_CHECK(audio == qv_Audio_Get());
    return audio;
}

// Updates on the game side after the layer has had time to act.
void StepAndUpdate(int ms) {
    StepClock(ms);
    qv_Audio_Update();
}

const qvFMODInspect::Group* FindGroup(const qvFMODInspect& inspect, const std::string& name) {
    for (const auto& g : inspect.groups)
        if (g.name == name) return &g;
    return nullptr;
}

TEST(AudioSystem, CreateRunsOnTheNoSoundOutputAndDeleteStopsTheThread) {
    RunInChild([] {
        StartManualClock(1000);
        QV_CHILD_CHECK(qv_Audio_IsShutDown() && !qv_Audio_IsActive());
        qvAudioSystem* audio = qv_Audio_Create(true, 0, 0);
        QV_CHILD_CHECK(audio->eventSystem->IsNoSound());
        QV_CHILD_CHECK(audio->system->GetChannelCount() == 64) << "0 channels means 64";
        QV_CHILD_CHECK(qv_Audio_IsActive() && audio->eventsPaused == 1 && audio->activeListeners == 0);
        QV_CHILD_CHECK(audio->root.proxy == &audio->system->MasterGroup() && audio->root.parent == nullptr);
        QV_CHILD_CHECK(qv_Window_GetHooks().muteMasterGroup == qv_Audio_MuteMasterGroup);
        qv_Audio_SetEnabled(false);
        QV_CHILD_CHECK(!qv_Audio_IsActive() && !audio->system->IsEnabled());
        qv_Audio_SetEnabled(true);

        // The window's hooks reach the layer's master group.
        qv_Window_GetHooks().muteMasterGroup(true);
        qv_Window_GetHooks().pauseMasterGroup(true);
        Barrier();
        qvFMODInspect inspect = qvFMOD_Inspect(audio->system->GetFMODSystem());
        QV_CHILD_CHECK(inspect.groups[0].mute && inspect.groups[0].paused);
        QV_CHILD_CHECK(qv_SoundGroup_IsPaused(&audio->root));
        qv_Audio_MuteMasterGroup(false);
        qv_Audio_PauseMasterGroup(false);
        Barrier();
        inspect = qvFMOD_Inspect(audio->system->GetFMODSystem());
        QV_CHILD_CHECK(!inspect.groups[0].mute && !inspect.groups[0].paused);

        qv_Audio_Delete();
        QV_CHILD_CHECK(qv_Audio_Get() == nullptr && qv_Audio_IsShutDown());
        QV_CHILD_CHECK(qv_AudioThread_HasExited());
        QV_CHILD_CHECK(qv_Window_GetHooks().muteMasterGroup == nullptr);
        qv_Audio_Update();  // nothing without an instance
        qv_Audio_Delete();
    });
}

TEST(AudioSystem, BuffersAreSharedByNameAndKindAndTheirModesFollowTheFlags) {
    Files files;
    RunInChild([&files] {
        StartAudio();
        struct Case {
            bool is3D, looping, stream, blocking, compressed;
            std::uint32_t mode;
        };
        const Case cases[] = {
            {true, true, false, true, false, 0x400052 | 0x100},
            {false, true, false, true, true, 0x4A | 0x200},
            {true, false, true, true, true, 0x400051 | 0x4080},
            {false, false, false, false, false, 0x49 | 0x100 | 0x10000},
        };
        for (const Case& c : cases) {
            qvSoundBuffer* b = qv_Audio_CreateSoundBuffer("", c.is3D, c.looping, c.stream, c.blocking, c.compressed);
            QV_CHILD_CHECK(b->mode == c.mode) << std::hex << b->mode;
            QV_CHILD_CHECK(b->settings.mode3D == (c.is3D ? 1 : 0) && b->settings.loopOffMode == (c.looping ? 0 : 1));
            QV_CHILD_CHECK(b->settings.rollOffMode == (c.is3D ? 2 : -1));
            QV_CHILD_CHECK(b->sound == nullptr && qv_SoundBuffer_PollOpenState(b) == 1) << "an empty name has no sound";
            qv_SoundBuffer_Release(b);
        }

        const char* name = files.oneSecond.c_str();
        qvSoundBuffer* a = qv_Audio_GetSoundBuffer(name, false, false, false, true, false);
        qvSoundBuffer* again = qv_Audio_GetSoundBuffer(name, false, false, false, true, false);
        qvSoundBuffer* looping = qv_Audio_GetSoundBuffer(name, false, true, false, true, false);
        QV_CHILD_CHECK(a == again && a->references == 2);
        QV_CHILD_CHECK(looping != a && looping->references == 1);
        a->settings.name = {1, "Crash"};
        QV_CHILD_CHECK(qv_Audio_FindSoundBuffer("crash") == a && qv_Audio_FindSoundBuffer("other") == nullptr);
        QV_CHILD_CHECK(qv_SoundBuffer_Release(a) == 1 && qv_SoundBuffer_Release(a) == 0);
        QV_CHILD_CHECK(qv_Audio_FindSoundBuffer("crash") == nullptr) << "freed at zero, out of its map";
        qv_SoundBuffer_Release(looping);

        // Released by its caller while loading: kept by the loading list until the update sees it ready.
        qvSoundBuffer* loading = qv_Audio_CreateSoundBuffer(name, true, false, false, false, false);
        QV_CHILD_CHECK(loading->references == 2 && qv_SoundBuffer_IsLoading(loading));
        qv_SoundBuffer_Release(loading);
        QV_CHILD_CHECK(qv_Audio_Get()->loading.size() == 2) << "with the non-blocking one without a name";
        for (int i = 0; i < 3 && !qv_Audio_Get()->loading.empty(); ++i) StepAndUpdate(20);
        QV_CHILD_CHECK(qv_Audio_Get()->loading.empty());
        for (const auto& map : qv_Audio_Get()->buffers) QV_CHILD_CHECK(map.empty()) << "every buffer freed";

        // The user sound buffer: in no map, and freeing it does nothing.
        qvSoundBuffer* user = qv_Audio_CreateUserSoundBuffer("VoiceChat_0");
        QV_CHILD_CHECK(user->mode == 0xC48 && user->references == 0 && user->sound);
        qv_Audio_FreeSoundBuffer(user);
        QV_CHILD_CHECK(user->sound != nullptr);
        qv_Audio_Delete();
    });
}

// The game audio set-up's own operations over buffers, definitions and groups.
TEST(AudioSystem, TheGameAudioSetUpFindsLoadsPlaysAndRemovesByItsOwnOperations) {
    Files files;
    RunInChild([&files] {
        qvAudioSystem* audio = StartAudio();
        {
            qvGameAudioSetup setup(nullptr);
            const char* name = files.oneSecond.c_str();
            qvSoundBuffer* buffer = qvGameAudioSetup::LoadSoundBuffer(name, true, false, false, true, false);
            QV_CHILD_CHECK(buffer && qvGameAudioSetup::FindSoundBuffer(name, true, false) == buffer);
            QV_CHILD_CHECK(qvGameAudioSetup::FindSoundBuffer(name, false, false) == nullptr) << "another kind's map";
            QV_CHILD_CHECK(buffer->references == 1) << "finding adds no reference";

            qvSoundChannel* paused = qvGameAudioSetup::CreateChannel(buffer);
            QV_CHILD_CHECK(paused && qv_SoundChannel_IsPaused(paused) && paused->group == &audio->root);
            qvSoundChannel* placed = qvGameAudioSetup::PlayBufferAtPoint(qvV3{1, 2, 3}, buffer, nullptr);
            QV_CHILD_CHECK(placed && !qv_SoundChannel_IsPaused(placed) && !placed->followed);
            QV_CHILD_CHECK(placed->lastPosition.x == 1.0f && placed->lastPosition.y == 2.0f && placed->lastPosition.z == 3.0f);
            QV::Lump lump("carrier");
            lump.localMatrix.m[3][0] = 7.0f;
            qvSoundChannel* carried = qvGameAudioSetup::PlayBufferOnLump(&lump, buffer, nullptr);
            QV_CHILD_CHECK(carried && carried->followed == &lump && carried->lastPosition.x == 7.0f);
            for (qvSoundChannel* channel : {paused, placed, carried}) qv_SoundChannel_Stop(channel);

            qvSoundDefinition* hit = qvGameAudioSetup::FindOrCreateDefinition("hit");
            QV_CHILD_CHECK(hit && qvGameAudioSetup::FindOrCreateDefinition("HIT") == hit);
            qvGameAudioSetup::RemoveDefinition(hit);
            QV_CHILD_CHECK(qvGameAudioSetup::FindDefinition("hit") == nullptr);

            qvSoundGroup* crowd = qvGameAudioSetup::CreateSoundGroup("crowd", nullptr);
            QV_CHILD_CHECK(crowd && crowd->parent == qvGameAudioSetup::GetRootGroup());
            qvGameAudioSetup::DestroySoundGroup(crowd);
            QV_CHILD_CHECK(qvGameAudioSetup::FindSoundGroup("crowd") == nullptr);
            for (int i = 0; i < 3 && !audio->channels.empty(); ++i) StepAndUpdate(20);
            qv_SoundBuffer_Release(buffer);
        }
        qv_Audio_Delete();
    });
}

// A quit soon after a menu asked for its sounds: the holders let go while the loads still ran, and the
// audio's end frees them all the same. Each such sound left two blocks behind (its record and its proxy);
// a run's other blocks (the layer's thread and queues) differ by one or so between runs.
TEST(AudioSystem, BuffersLetGoWhileTheyLoadGoWithTheAudio) {
    constexpr int kSounds = 8;
    qv_test::TempFolder folder;
    std::vector<std::string> names;
    const std::string wav = SilentWav(22050, 22050);
    for (int i = 0; i < kSounds; ++i) {
        names.push_back(folder.Path() + "/menu" + std::to_string(i) + ".wav");
        qv_test::WriteBytes(names.back(), std::vector<std::uint8_t>(wav.begin(), wav.end()));
    }
    RunInChild([&names] {
        const auto liveBlocksAfterARun = [&names](bool letGo) {
            qvMemStats before{}, after{};
            qv_Mem_GetStats(&before);
            StartAudio();
            for (std::size_t i = 0; letGo && i < names.size(); ++i) {
                qvSoundBuffer* buffer = qv_Audio_CreateSoundBuffer(names[i].c_str(), i % 2 == 1, false, false, false, false);
                QV_CHILD_CHECK(qv_SoundBuffer_IsLoading(buffer) && buffer->references == 2);
                qv_SoundBuffer_Release(buffer);
            }
            qv_Audio_Delete();
            qv_Mem_GetStats(&after);
            return static_cast<std::int64_t>(after.live_blocks) - static_cast<std::int64_t>(before.live_blocks);
        };
        liveBlocksAfterARun(false);  // what the first run alone allocates for good
        const std::int64_t plain = liveBlocksAfterARun(false);
        const std::int64_t withLoads = liveBlocksAfterARun(true);
        QV_CHILD_CHECK(withLoads - plain < kSounds / 2)
            << "sounds let go while they loaded were never freed: " << withLoads << " blocks left, " << plain
            << " without them";
    });
}

struct EndLog {
    std::vector<qvSoundChannel*> ended;
    static void OnEnd(qvSoundChannel* channel, void* user) { static_cast<EndLog*>(user)->ended.push_back(channel); }
};

TEST(AudioSystem, AChannelPlaysToItsEndAndAHolderKeepsItValid) {
    Files files;
    RunInChild([&files] {
        qvAudioSystem* audio = StartAudio();
        qvSoundBuffer* buffer = qv_Audio_GetSoundBuffer(files.oneSecond.c_str(), false, false, false, true, false);
        StepClock(20);
        qvSoundChannel* channel = qv_SoundBuffer_CreateChannel(buffer, nullptr);
        QV_CHILD_CHECK(channel && channel->references == 1 && buffer->references == 2);
        QV_CHILD_CHECK(channel->baseFrequency == 22050.0f && channel->group == &audio->root);
        QV_CHILD_CHECK(qv_Audio_HasActiveChannels());
        qv_SoundChannel_AddRef(channel);  // a holder
        EndLog log;
        qv_SoundChannel_SetEndCallback(channel, EndLog::OnEnd, &log);
        qv_SoundChannel_Play(channel);
        StepAndUpdate(500);
        QV_CHILD_CHECK(channel->state == kQvSoundChannel_Running);
        const std::uint32_t position = qv_SoundChannel_GetPositionMs(channel);
        QV_CHILD_CHECK(position >= 480 && position <= 520) << position;
        QV_CHILD_CHECK(qv_SoundChannel_GetLengthMs(channel) == 1000);
        StepAndUpdate(540);
        QV_CHILD_CHECK(log.ended.size() == 1 && log.ended[0] == channel) << "once, in the update after the end";
        QV_CHILD_CHECK(qv_SoundChannel_IsFinished(channel) && audio->channels.empty());
        StepAndUpdate(40);
        QV_CHILD_CHECK(log.ended.size() == 1);
        // Finished: calls do nothing and queries give their finished answers.
        qv_SoundChannel_SetVolume(channel, 0.1f);
        QV_CHILD_CHECK(!channel->settings.volume.has && qv_SoundChannel_GetPositionMs(channel) == 0);
        QV_CHILD_CHECK(qv_SoundChannel_GetRemainingFraction(channel) == 1.0f && !qv_SoundChannel_IsPaused(channel));
        QV_CHILD_CHECK(buffer->references == 2) << "the holder's channel still holds the buffer";
        qv_SoundChannel_Release(channel);
        QV_CHILD_CHECK(buffer->references == 1);
        qv_SoundBuffer_Release(buffer);
        qv_Audio_Delete();
    });
}

TEST(AudioSystem, FrequencyPositionAndReversePlay) {
    Files files;
    RunInChild([&files] {
        StartAudio();
        qvSoundBuffer* buffer = qv_Audio_GetSoundBuffer(files.oneSecond.c_str(), false, true, false, true, false);
        StepClock(20);
        qvSoundChannel* channel = qv_SoundBuffer_CreateChannel(buffer, nullptr);
        // Cached values are read once the layer has the channel and the queued writes have run.
        Barrier();
        qv_SoundChannel_SetPitch(channel, 2.0f);
        Barrier();
        QV_CHILD_CHECK(channel->settings.frequency.has && channel->settings.frequency.value == 44100.0f);
        QV_CHILD_CHECK(channel->proxy->GetFrequency() == 44100.0f);
        qv_SoundChannel_SetSpeed(channel, 0.5f);
        Barrier();
        QV_CHILD_CHECK(channel->proxy->GetFrequency() == 22050.0f);
        qv_SoundChannel_SetPositionFraction(channel, 1.5f);
        unsigned ms = 0;
        channel->proxy->GetPosition(&ms, qvFMOD::kTimeUnitMs);  // the cache holds the seek until a refresh
        QV_CHILD_CHECK(ms == 500) << "1.5 seeks to half the length: " << ms;
        qv_SoundChannel_SetSpeed(channel, 1.0f);
        qv_SoundChannel_SetPitch(channel, 1.0f);
        qv_SoundChannel_PlayReversed(channel);
        Barrier();
        QV_CHILD_CHECK(channel->speedFactor == -1.0f && channel->proxy->GetFrequency() == -22050.0f);
        const qvFMODInspect inspect = qvFMOD_Inspect(qv_Audio_Get()->system->GetFMODSystem());
        QV_CHILD_CHECK(inspect.channels.size() == 1 && inspect.channels[0].frequency == -22050.0f);
        // From 999 ms backwards (the barriers' waits pass a little time).
        QV_CHILD_CHECK(inspect.channels[0].positionMs <= 999 && inspect.channels[0].positionMs > 980)
            << inspect.channels[0].positionMs;
        QV_CHILD_CHECK(!inspect.channels[0].paused);
        SleepsPassTimeOnThisThread();
        qv_Audio_Delete();  // stops the channel and waits for its end
    });
}

TEST(AudioSystem, GroupsPassTheirSettingsToChannelsAndCleanUpStopsEverything) {
    Files files;
    RunInChild([&files] {
        qvAudioSystem* audio = StartAudio();
        qvSoundGroup* cars = qv_Audio_CreateSoundGroup("cars", nullptr);
        qvSoundGroup* engines = qv_Audio_CreateSoundGroup("engines", cars);
        QV_CHILD_CHECK(qv_Audio_FindSoundGroup("CARS") == cars && engines->parent == cars);
        qvSoundGroupSettings settings;
        settings.channel.volume = {1, 0.5f};
        settings.channel.priority = {1, 7};
        settings.groupVolume = {1, 0.25f};
        qv_SoundGroup_SetSettings(cars, settings);
        qvSoundGroupSettings inner;
        inner.channel.volume = {1, 0.75f};
        inner.channel.cutoff3dMax = {1, 50.0f};
        qv_SoundGroup_SetSettings(engines, inner);

        qvSoundBuffer* buffer = qv_Audio_GetSoundBuffer(files.oneSecond.c_str(), true, true, false, true, false);
        buffer->settings.pitch = {1, 1.5f};
        StepClock(20);
        qvSoundChannel* channel = qv_SoundBuffer_CreateChannel(buffer, engines);
        Barrier();
        const qvChannelSettings& s = channel->settings;
        QV_CHILD_CHECK(s.volume.value == 0.75f && s.priority.value == 7 && s.pitch.value == 1.5f);
        QV_CHILD_CHECK(s.mode3D == 1 && s.loopOffMode == 0 && channel->group == engines);
        float minimum = 0, maximum = 0;
        channel->proxy->Get3DMinMaxDistance(&minimum, &maximum);
        QV_CHILD_CHECK(minimum == 1.0f && maximum == 50.0f) << "a 3D channel with a distance set gets both";
        qv_SoundChannel_Play(channel);
        Barrier();
        qvFMODInspect inspect = qvFMOD_Inspect(audio->system->GetFMODSystem());
        const qvFMODInspect::Group* carsGroup = FindGroup(inspect, "cars");
        const qvFMODInspect::Group* enginesGroup = FindGroup(inspect, "engines");
        QV_CHILD_CHECK(carsGroup && enginesGroup && enginesGroup->parent == "cars" && carsGroup->volume == 0.25f);
        QV_CHILD_CHECK(inspect.channels.size() == 1 && inspect.channels[0].group == "engines");
        QV_CHILD_CHECK(inspect.channels[0].volume == 0.75f && inspect.channels[0].frequency == 22050.0f * 1.5f);

        // A race's clean-up: a looping 3D channel goes quiet and stops looping.
        qv_Audio_MuteSceneChannels();
        Barrier();
        inspect = qvFMOD_Inspect(audio->system->GetFMODSystem());
        QV_CHILD_CHECK(inspect.channels[0].mute && inspect.channels[0].mode == 0x9);

        EndLog log;
        qv_SoundChannel_SetEndCallback(channel, EndLog::OnEnd, &log);
        qv_Audio_RemoveSoundGroup("nothing");
        SleepsPassTimeOnThisThread();
        qv_Audio_StopAllContent();
        g_steppingThread.store({});  // the waits below pass no time: the mixer need not chase the clock
        QV_CHILD_CHECK(audio->channels.empty() && log.ended.empty()) << "stopped without its end callback";
        QV_CHILD_CHECK(audio->groups.empty() && qv_Audio_FindSoundGroup("cars") == nullptr);
        Barrier();
        inspect = qvFMOD_Inspect(audio->system->GetFMODSystem());
        QV_CHILD_CHECK(!FindGroup(inspect, "cars") && !FindGroup(inspect, "engines"));
        QV_CHILD_CHECK(buffer->references == 1);
        qv_SoundBuffer_Release(buffer);
        qv_Audio_Delete();
    });
}

// A channel that follows a lump is placed where the lump is at every update; the race's clean-up lets go
// of the lump.
// The surfaces' sounds: set names found among the loaded buffers, a surface without a skid sound of its
// own skidding with "skid_tarmac", unknown and unset names left null.
TEST(AudioSystem, SurfaceRecordsFindTheirSoundsAmongTheLoadedBuffers) {
    Files files;
    RunInChild([&files] {
        StartAudio();
        qv_Substance_Init();
        qvSubstanceDesc description{};
        const int gravel = qv_Substance_Add(description);
        const int tarmac = qv_Substance_Add(description);
        const int bare = qv_Substance_Add(description);
        QV_CHILD_CHECK(gravel >= 0 && tarmac >= 0 && bare >= 0);
        qvSoundBuffer* buffers[3];
        const char* names[3] = {"gravel_roll", "Skid_Tarmac", "scrape_small"};
        for (int i = 0; i < 3; ++i) {
            buffers[i] = qv_Audio_GetSoundBuffer(files.oneSecond.c_str(), i == 1, i == 2, false, true, false);
            buffers[i]->settings.name = {1, {}};
            std::snprintf(buffers[i]->settings.name.text, sizeof buffers[i]->settings.name.text, "%s", names[i]);
        }
        qvSubstanceHitEffects* onGravel = qv_Substance_EditHitEffects(gravel);
        onGravel->drivingSound = "GRAVEL_ROLL";
        onGravel->skidSound = "no_such_sound";
        onGravel->lightImpactSound = "scrape_small";
        onGravel->heavyImpactSound = "missing";
        qvSubstanceHitEffects* onTarmac = qv_Substance_EditHitEffects(tarmac);

        qv_Audio_ResolveSurfaceSounds();
        QV_CHILD_CHECK(onGravel->drivingSoundBuffer == buffers[0] && onGravel->skidSoundBuffer == nullptr);
        QV_CHILD_CHECK(onGravel->lightImpactSoundBuffer == buffers[2] && onGravel->heavyImpactSoundBuffer == nullptr);
        QV_CHILD_CHECK(onTarmac->skidSoundBuffer == buffers[1]) << "no skid sound of its own: skid_tarmac";
        QV_CHILD_CHECK(!onTarmac->drivingSoundBuffer && !onTarmac->lightImpactSoundBuffer);
        QV_CHILD_CHECK(qv_Substance_GetHitEffects(bare) == nullptr) << "a surface without a record gets none";

        SurfaceEffects_DeleteAll();
        for (qvSoundBuffer* b : buffers) qv_SoundBuffer_Release(b);
        qv_Substance_Shutdown();
        SleepsPassTimeOnThisThread();
        qv_Audio_Delete();
    });
}

TEST(AudioSystem, AFollowingChannelTakesItsLumpsPlaceAtEveryUpdate) {
    Files files;
    RunInChild([&files] {
        qvAudioSystem* audio = StartAudio();
        qvSoundBuffer* buffer = qv_Audio_GetSoundBuffer(files.oneSecond.c_str(), true, true, false, true, false);
        StepClock(20);
        qvSoundChannel* channel = qv_SoundBuffer_CreateChannel(buffer, nullptr);
        qv_SoundChannel_Play(channel);
        QV::Lump lump("car");
        lump.SetPosition(qvV3{4.0f, 0.0f, 5.0f});
        qv_SoundChannel_FollowLump(channel, &lump);
        for (float z : {5.0f, 10.0f, 15.0f}) {
            lump.SetPosition(qvV3{4.0f, 0.0f, z});
            qv_Audio_Update();
            Barrier();
            const qvFMODInspect inspect = qvFMOD_Inspect(audio->system->GetFMODSystem());
            QV_CHILD_CHECK(inspect.channels.size() == 1);
            QV_CHILD_CHECK(inspect.channels[0].position.x == 4.0f && inspect.channels[0].position.z == z)
                << inspect.channels[0].position.z;
        }
        qv_Audio_MuteSceneChannels();
        QV_CHILD_CHECK(channel->followed == nullptr);
        Barrier();
        const qvFMODInspect inspect = qvFMOD_Inspect(audio->system->GetFMODSystem());
        QV_CHILD_CHECK(inspect.channels[0].mute && inspect.channels[0].mode == 0x9);
        SleepsPassTimeOnThisThread();
        qv_SoundBuffer_Release(buffer);
        qv_Audio_Delete();
    });
}

// Ends that never arrive (here the layer's ends are ignored, as during a device recovery): clearing
// everything waits a bounded time, then ends the channels itself and says so.
TEST(AudioSystem, ClearingEverythingEndsChannelsWhoseEndsNeverArrive) {
    Files files;
    qv_test::TempFolder logFolder;
    const std::string logPath = logFolder.Path() + "/audio.log";
    RunInChild([&files, logPath] {
        qv_Log_SetFileName(logPath.c_str());
        qvAudioSystem* audio = StartAudio();
        qvSoundBuffer* buffer = qv_Audio_GetSoundBuffer(files.oneSecond.c_str(), false, true, false, true, false);
        StepClock(20);
        std::vector<qvSoundChannel*> channels;
        for (int i = 0; i < 3; ++i) {
            channels.push_back(qv_SoundBuffer_CreateChannel(buffer, nullptr));
            qv_SoundChannel_AddRef(channels.back());
            qv_SoundChannel_Play(channels.back());
        }
        Barrier();
        audio->eventSystem->SetRecovering(true);
        SleepsPassTimeOnThisThread();
        const std::uint32_t before = qv_Timer_ReadMilliseconds();
        qv_Audio_StopAllContent();
        QV_CHILD_CHECK(qv_Timer_ReadMilliseconds() - before >= 2000) << "it waited its bound";
        QV_CHILD_CHECK(audio->channels.empty());
        for (qvSoundChannel* channel : channels) {
            QV_CHILD_CHECK(qv_SoundChannel_IsFinished(channel));
            qv_SoundChannel_Release(channel);
        }
        const std::vector<std::uint8_t> bytes = qv_test::ReadBytes(logPath);
        const std::string text(bytes.begin(), bytes.end());
        QV_CHILD_CHECK(text.find("AUDIO: 3 channels did not end at shut-down") != std::string::npos) << text;
        audio->eventSystem->SetRecovering(false);
        qv_SoundBuffer_Release(buffer);
        qv_Audio_Delete();
    });
}

// The manual clock, standing, whose sleeps sleep for real without moving it: a product's wait bounded by its
// sleeps then lasts as long as it does in the game.
void RealSleep(std::uint32_t ms) {
    g_sleeps.fetch_add(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}
const qvClockSource kStandingClock{NowMs, NoCounter, NoCounter, RealSleep};

// Clearing everything while the clock stands still (a virtual clock once the main loop has stopped, a race
// left at its win screen with its ambience and music still playing): the ends of the stopped channels come
// with the audio thread's update, which the wait asks for, so every channel ends as it should and none is
// ended by the bound.
TEST(AudioSystem, ClearingEverythingWhileTheClockStandsStillGetsEveryEnd) {
    Files files;
    qv_test::TempFolder logFolder;
    const std::string logPath = logFolder.Path() + "/audio.log";
    RunInChild([&files, logPath] {
        qv_Log_SetFileName(logPath.c_str());
        qvAudioSystem* audio = StartAudio();
        qvSoundBuffer* looping = qv_Audio_GetSoundBuffer(files.oneSecond.c_str(), false, true, false, true, false);
        qvSoundBuffer* placed = qv_Audio_GetSoundBuffer(files.oneSecond.c_str(), true, true, false, true, false);
        StepClock(20);
        std::vector<qvSoundChannel*> channels;
        for (qvSoundBuffer* buffer : {looping, placed}) {
            channels.push_back(qv_SoundBuffer_CreateChannel(buffer, nullptr));
            qv_SoundChannel_AddRef(channels.back());
            qv_SoundChannel_Play(channels.back());
        }
        Barrier();
        // From here on nothing moves the clock: neither this thread's waits nor the audio thread's.
        // Whether the bound ended the wait is what the log says ("did not end at shut-down", below): the
        // sleeps counted here are every thread's, the audio thread's own too, so their number says nothing
        // on a loaded machine. The sleeps take their time, as the product's do, while the clock stands: on
        // the manual clock's yields the wait's bound of sleeps passed in a few milliseconds, before a starved
        // audio thread had run at all on a loaded machine.
        qv_Timer_SetClockSource(&kStandingClock);
        qv_Audio_StopAllContent();
        qv_Timer_SetClockSource(&kManualClock);
        QV_CHILD_CHECK(audio->channels.empty());
        for (qvSoundChannel* channel : channels) {
            QV_CHILD_CHECK(qv_SoundChannel_IsFinished(channel));
            qv_SoundChannel_Release(channel);
        }
        const std::vector<std::uint8_t> bytes = qv_test::ReadBytes(logPath);
        const std::string text(bytes.begin(), bytes.end());
        QV_CHILD_CHECK(text.find("did not end at shut-down") == std::string::npos) << text;
        qv_SoundBuffer_Release(looping);
        qv_SoundBuffer_Release(placed);
        qv_Audio_Delete();
    });
}

TEST(AudioSystem, OnlyActiveListenersAreUpdatedAndAttributesReachTheLayer) {
    RunInChild([] {
        qvAudioSystem* audio = StartAudio();
        int calls[4] = {};
        for (int i = 0; i < 4; ++i)
            qv_AudioListener_SetUpdate(&audio->listeners[i],
                                       [](qvAudioListener*, void* user) { ++*static_cast<int*>(user); }, &calls[i]);
        qv_Audio_SetNumListeners(2);
        qv_Audio_Update();
        qv_Audio_Update();
        QV_CHILD_CHECK(calls[0] == 2 && calls[1] == 2 && calls[2] == 0 && calls[3] == 0);
        qv_AudioListener_SetAttributes(&audio->listeners[0], {1, 2, 3}, {0, 0, 0}, {0, 0, 1}, {0, 1, 0});
        StepClock(40);  // the second update runs after the queued listener call
        qvFMOD::Vector at;
        audio->system->GetFMODSystem()->get3DListenerAttributes(0, &at, nullptr, nullptr, nullptr);
        QV_CHILD_CHECK(at.x == 1 && at.y == 2 && at.z == 3);
        const qvFMODInspect inspect = qvFMOD_Inspect(audio->system->GetFMODSystem());
        QV_CHILD_CHECK(inspect.numListeners == 2);
        qv_Audio_Delete();
    });
}

TEST(AudioSystem, AStolenChannelEndsAndWithoutChannelsNoneIsMade) {
    Files files;
    RunInChild([&files] {
        StartAudio(2);
        qvSoundBuffer* buffer = qv_Audio_GetSoundBuffer(files.oneSecond.c_str(), false, false, false, true, false);
        StepClock(20);
        EndLog log;
        qvSoundChannel* first = qv_SoundBuffer_CreateChannel(buffer, nullptr);
        qv_SoundChannel_SetEndCallback(first, EndLog::OnEnd, &log);
        qv_SoundBuffer_CreateChannel(buffer, nullptr);
        Barrier();
        qvSoundChannel* third = qv_SoundBuffer_CreateChannel(buffer, nullptr);
        QV_CHILD_CHECK(third->proxy == first->proxy && qv_SoundChannel_IsFinished(first));
        QV_CHILD_CHECK(log.ended.size() == 1 && log.ended[0] == first);
        StepAndUpdate(40);
        QV_CHILD_CHECK(log.ended.size() == 1) << "the stolen channel's late end is dropped";
        qv_SoundBuffer_Release(buffer);
        SleepsPassTimeOnThisThread();
        qv_Audio_Delete();
    });
}

}  // namespace
