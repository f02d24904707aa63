// The replay's sound over the no-sound output and the real recorder: which items a flagged channel
// records, and what playback forwards, backwards and at other speeds does with them. Each scenario runs
// in a child on the manual clock (the audio thread starts once per process).
#include "tests/support/child_process.h"
#include "engine/audio/proxies/qv_FMODProxy.h"
#include "engine/audio/proxies/qv_FMODProxy_Event.h"
#include "engine/audio/proxies/qv_FMODProxy_EventSystem.h"
#include "engine/audio/replay/qv_AudioReplay.h"
#include "engine/audio/system/qv_AudioSystem.h"
#include "engine/audio/system/qv_SoundBuffer.h"
#include "engine/audio/system/qv_SoundChannel.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/replay/qv_ARPlayback.h"
#include "engine/replay/qv_ActionReplay.h"
#include "engine/replay/qv_Mechanics.h"
#include "tests/engine/audio/audio_test_clock.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <unistd.h>
#include <string>
#include <thread>
#include <vector>

namespace audio_replay_test {
namespace {

using qv_test::RunInChild;
using namespace qv_audio_test;

struct Sounds {
    qv_test::TempFolder folder;
    std::string flagged, plain;
    Sounds() {
        const std::string b = SilentWav(22050, 44100);  // two seconds
        flagged = folder.Path() + "/flagged.wav";
        plain = folder.Path() + "/plain.wav";
        for (const std::string* p : {&flagged, &plain}) qv_test::WriteBytes(*p, std::vector<std::uint8_t>(b.begin(), b.end()));
    }
};

qvAudioSystem* StartAudioAndRecorder() {
    StartManualClock(1000);
    qvAudioSystem* audio = qv_Audio_Create(true, 16, 0);
    QV_CHILD_CHECK(audio);
    qv_AR_Construct();
    QV_CHILD_CHECK(qv_AR_Initialise(0x4000, 200000) == 0);
    qv_AR_RecordSwitchOn();
    QV_CHILD_CHECK(qv_AudioReplay_Open() != nullptr);
    QV_CHILD_CHECK(std::strcmp(qv_AudioReplay_GetType()->name, "AudioAR") == 0);
    return audio;
}

// One live frame: the clock moves on, the frame's boundary is recorded and the audio updates.
void LiveFrame() {
    StepClock(20);
    qv_Mechanics_Tick();
    qv_Audio_Update();
}

qvSoundBuffer* Load(const std::string& path, bool replay) {
    qvSoundBuffer* buffer = qv_Audio_GetSoundBuffer(path.c_str(), true, false, false, true, false);
    QV_CHILD_CHECK(buffer);
    if (replay) buffer->settings.replay = {1, true};
    return buffer;
}

// Every recorded audio item, oldest first.
std::vector<qvAudioReplayItem> RecordedItems() {
    std::vector<qvAudioReplayItem> items;
    QV_CHILD_CHECK(qv_AR_StartPlayback(nullptr, nullptr, nullptr, nullptr) == 0);
    qv_AR_Walk(qv_AudioReplay_GetType(), nullptr, kQvARWalkAllObjects | kQvARWalkBackwards,
               [](qvARSessionType* type, void*, const void* payload, std::int32_t, void* user) {
                   if (type != qv_AudioReplay_GetType()) return false;  // the frame boundaries pass too
                   qvAudioReplayItem item;
                   std::memcpy(&item, payload, sizeof item);
                   static_cast<std::vector<qvAudioReplayItem>*>(user)->push_back(item);
                   return false;
               },
               0, nullptr, &items, 0, nullptr, nullptr);
    qv_AR_StopPlayback();
    std::reverse(items.begin(), items.end());
    return items;
}

const qvFMODInspect::ChannelInfo* LayerChannel(qvAudioSystem* audio, const qvSoundChannel* channel) {
    static qvFMODInspect inspect;
    Barrier();
    inspect = qvFMOD_Inspect(audio->system->GetFMODSystem());
    for (const auto& c : inspect.channels)
        if (c.index == channel->proxy->GetIndex()) return &c;
    return nullptr;
}

void EndAll() {
    qv_AudioReplay_Close();
    qv_AR_PrintMemoryDiagnostics();
    SleepsPassTimeOnThisThread();
    qv_Audio_Delete();
}

// A flagged channel's life: created, played, re-levelled, moved and stopped.
std::uint32_t RecordOneSound(qvSoundBuffer* flagged, qvSoundBuffer* plain) {
    qvSoundChannel* channel = qv_SoundBuffer_CreateChannel(flagged, nullptr);
    qvSoundChannel* quiet = qv_SoundBuffer_CreateChannel(plain, nullptr);
    const std::uint32_t identity = channel->identity;
    LiveFrame();
    qv_SoundChannel_Play(channel);
    qv_SoundChannel_Play(quiet);
    qv_SoundChannel_SetVolume(channel, 0.5f);
    qv_SoundChannel_SetVolume(quiet, 0.25f);
    LiveFrame();
    qv_SoundChannel_SetVolume(channel, 0.8f);
    qv_SoundChannel_SetVolume(channel, 0.8f);  // unchanged: no item
    LiveFrame();
    qv_SoundChannel_SetPosition(channel, qvV3{1, 2, 3});
    qv_SoundChannel_SetPosition(quiet, qvV3{4, 5, 6});
    LiveFrame();
    qv_SoundChannel_Stop(channel);
    qv_SoundChannel_Stop(quiet);
    for (int i = 0; i < 5; ++i) LiveFrame();  // the ends arrive and the channels go
    return identity;
}

TEST(AudioReplay, AFlaggedChannelRecordsItsLifeWithIdentitiesAndAPlainOneRecordsNothing) {
    Sounds sounds;
    RunInChild([&sounds] {
        StartAudioAndRecorder();
        qvSoundBuffer* flagged = Load(sounds.flagged, true);
        qvSoundBuffer* plain = Load(sounds.plain, false);
        LiveFrame();
        const std::uint32_t identity = RecordOneSound(flagged, plain);

        const std::vector<qvAudioReplayItem> items = RecordedItems();
        std::vector<int> kinds;
        for (const qvAudioReplayItem& item : items) {
            kinds.push_back(item.kind);
            QV_CHILD_CHECK(item.channel == identity) << "every item names the flagged channel: kind " << item.kind
                                                      << " names " << item.channel << ", not " << identity;
        }
        const std::vector<int> expected = {0, 2, 5, 5, 4, 3, 4, 1};
        QV_CHILD_CHECK(kinds == expected) << kinds.size();
        QV_CHILD_CHECK(items[0].buffer == 1 && items[7].buffer == 1) << "the buffer is its table index";
        QV_CHILD_CHECK(items[2].values[0] == 0.5f && items[2].values[1] == 1.0f);
        QV_CHILD_CHECK(items[3].values[0] == 0.8f && items[3].values[1] == 0.5f);
        const float moved[6] = {1, 2, 3, 0, 0, 0};
        QV_CHILD_CHECK(std::equal(moved, moved + 6, items[4].values));
        const float last[6] = {1, 2, 3, 1, 2, 3};
        QV_CHILD_CHECK(std::equal(last, last + 6, items[6].values)) << "the final place both ways";

        // The table keeps the buffer for the replay after every other holder let go.
        QV_CHILD_CHECK(qv_AudioReplay_GetBufferCount() == 1);
        const std::int32_t held = flagged->references;
        qv_SoundBuffer_Release(flagged);
        QV_CHILD_CHECK(flagged->references == held - 1 && flagged->references >= 1);
        qv_SoundBuffer_Release(plain);
        EndAll();
    });
}

// The race closes the replay from its clean-up job while the main thread's audio update still ends
// channels, whose last items it records: the close leaves no buffer or record type behind, and the replay
// opens again for the next run. (A close that falls between the update's reads of the recording slots is
// what the ThreadSanitizer build once met in a whole race; the rounds give the interleaving its chances,
// but they cannot force it.)
TEST(AudioReplay, ClosingOnAJobWhileTheUpdateEndsRecordedChannelsLeavesNothingBehind) {
    Sounds sounds;
    RunInChild([&sounds] {
        StartAudioAndRecorder();
        qvSoundBuffer* flagged = Load(sounds.flagged, true);
        LiveFrame();
        for (int round = 0; round < 6; ++round) {
            if (round > 0) QV_CHILD_CHECK(qv_AudioReplay_Open() != nullptr);
            std::vector<qvSoundChannel*> channels;
            for (int i = 0; i < 24; ++i) {
                qvSoundChannel* channel = qv_SoundBuffer_CreateChannel(flagged, nullptr);
                qv_SoundChannel_Play(channel);
                channels.push_back(channel);
            }
            LiveFrame();
            // The channels stop and their holders let go: the update's release of each ended one is its last.
            for (qvSoundChannel* channel : channels) {
                qv_SoundChannel_Stop(channel);
                qv_SoundChannel_Release(channel);
            }
            std::thread closer([] { qv_AudioReplay_Close(); });
            // The ends arrive and the update lets the channels go while the job closes the replay.
            for (int i = 0; i < 10; ++i) {
                qv_Audio_Update();
                std::this_thread::yield();
                StepClock(20);
            }
            closer.join();
            QV_CHILD_CHECK(qv_AudioReplay_GetType() == nullptr);
            QV_CHILD_CHECK(qv_AudioReplay_GetBufferCount() == 0) << "the closed replay let its buffers go";
        }
        // With the replay closed a flagged channel records nothing and ends cleanly.
        qvSoundChannel* late = qv_SoundBuffer_CreateChannel(flagged, nullptr);
        qv_SoundChannel_Play(late);
        qv_SoundChannel_Stop(late);
        for (int i = 0; i < 5; ++i) LiveFrame();
        QV_CHILD_CHECK(qv_AudioReplay_GetBufferCount() == 0);
        qv_SoundBuffer_Release(flagged);
        EndAll();
    });
}

TEST(AudioReplay, ForwardsAtSpeedOneReplaysTheSoundAndBackwardsUndoesWithoutStartingAny) {
    Sounds sounds;
    RunInChild([&sounds] {
        qvAudioSystem* audio = StartAudioAndRecorder();
        qvSoundBuffer* flagged = Load(sounds.flagged, true);
        qvSoundBuffer* plain = Load(sounds.plain, false);
        LiveFrame();
        const std::uint32_t identity = RecordOneSound(flagged, plain);
        LiveFrame();

        qv_Audio_SetEventsPaused(false);  // the race's events run
        qv_AudioReplay_Start();
        QV_CHILD_CHECK(qv_AR_StartPlayback(nullptr, nullptr, nullptr, nullptr) == 0);
        // Backwards from the live end: the end and stop items are passed against their sense, but
        // nothing starts (the create step and the start act forwards at speed 1 only).
        QV_CHILD_CHECK(qv_AR_Resume() == 0);
        for (int i = 0; i < 40 && !qv_AR_IsHalted(); ++i) {
            StepClock(20);
            qv_AR_UpdatePlayback();
            QV_CHILD_CHECK(qv_AudioReplay_GetChannelCount() == 0) << "a backwards replay started a sound";
        }
        QV_CHILD_CHECK(qv_AR_IsHalted() && qv_AR_CursorAtOldest());

        // Forwards at speed 1: the recorded channel is made again, plays and takes the recorded level.
        QV_CHILD_CHECK(qv_AR_Resume() == 0);
        qvSoundChannel* replayed = nullptr;
        std::vector<float> levels;
        for (int i = 0; i < 40 && !qv_AR_IsHalted() && (levels.empty() || levels.back() != 0.8f); ++i) {
            StepClock(20);
            qv_AR_UpdatePlayback();
            replayed = qv_AudioReplay_FindChannel(identity);
            if (replayed && replayed->settings.volume.has && (levels.empty() || levels.back() != replayed->settings.volume.value))
                levels.push_back(replayed->settings.volume.value);
        }
        QV_CHILD_CHECK(replayed) << "forwards at speed 1 made no replay channel";
        QV_CHILD_CHECK((levels == std::vector<float>{0.5f, 0.8f})) << levels.size();
        const qvFMODInspect::ChannelInfo* layer = LayerChannel(audio, replayed);
        QV_CHILD_CHECK(layer && !layer->paused && !layer->mute) << "heard at speed 1";
        QV_CHILD_CHECK(qv_AudioReplay_GetChannelCount() == 1) << "the plain channel has no replay";

        // Halted, then at half speed: muted, at half frequency, events paused.
        const float frequency = replayed->settings.frequency.value;
        qv_AR_Halt();
        QV_CHILD_CHECK(qv_AudioReplay_GetSpeed() == 0.0f) << "the halt reaches the replay's sound";
        qv_AudioReplay_SetSpeed(0.5f);
        layer = LayerChannel(audio, replayed);
        QV_CHILD_CHECK(layer->mute && std::abs(layer->frequency - frequency * 0.5f) < 1.0f)
            << layer->frequency << " against " << frequency;
        QV_CHILD_CHECK(audio->eventsPaused == 1);
        // Running again at speed 1, the next step's speed unmutes it at its own frequency.
        QV_CHILD_CHECK(qv_AR_Resume() == 0);
        StepClock(20);
        qv_AR_UpdatePlayback();
        layer = LayerChannel(audio, replayed);
        QV_CHILD_CHECK(!layer->mute && std::abs(layer->frequency - frequency) < 1.0f) << layer->frequency;
        QV_CHILD_CHECK(audio->eventsPaused == 0);

        // Backwards over the second volume item restores the first.
        qvAudioReplayItem item{};
        item.kind = kQvAudioReplay_Volume;
        item.channel = identity;
        item.values[0] = 0.8f;
        item.values[1] = 0.5f;
        qv_AR_SetSpeed(-1.0f);
        qv_AudioReplay_GetType()->apply(qv_AudioReplay_GetType(), &item, nullptr, nullptr, -1.0f);
        QV_CHILD_CHECK(replayed->settings.volume.value == 0.5f) << replayed->settings.volume.value;

        // The replay's end stops and drops every replay channel and pauses the events again (they ran
        // when the replay began).
        qv_AR_StopPlayback();
        qv_Audio_SetEventsPaused(false);
        qv_AudioReplay_End();
        QV_CHILD_CHECK(qv_AudioReplay_GetChannelCount() == 0 && audio->eventsPaused == 1);
        qv_SoundBuffer_Release(flagged);
        qv_SoundBuffer_Release(plain);
        EndAll();
    });
}

// A flagged channel that follows a lump records the lump by its id in the lump table. Forwards at speed 1
// the replayed channel turns 3D and follows the lump while it lives; a lump destroyed since is forgotten,
// and the replayed channel follows nothing.
TEST(AudioReplay, AFollowedLumpRecordsByItsIdAndIsFollowedAgainOnlyWhileItLives) {
    Sounds sounds;
    for (const bool destroyed : {false, true}) {
        SCOPED_TRACE(destroyed ? "the lump destroyed before the replay" : "the lump alive");
        RunInChild([&sounds, destroyed] {
            StartAudioAndRecorder();
            qvSoundBuffer* flagged = Load(sounds.flagged, true);
            auto car = std::make_unique<QV::Lump>("car");
            car->SetPosition(qvV3{5, 0, 0});
            LiveFrame();
            qvSoundChannel* channel = qv_SoundBuffer_CreateChannel(flagged, nullptr);
            const std::uint32_t identity = channel->identity;
            qv_SoundChannel_FollowLump(channel, car.get());
            qv_SoundChannel_Play(channel);
            for (int i = 0; i < 3; ++i) LiveFrame();
            qv_SoundChannel_Stop(channel);
            for (int i = 0; i < 5; ++i) LiveFrame();

            qvAudioReplayItem follow{};
            for (const qvAudioReplayItem& item : RecordedItems())
                if (item.kind == kQvAudioReplay_FollowsLump && item.channel == identity) follow = item;
            QV_CHILD_CHECK(follow.buffer != 0 && qv_AudioReplay_FindLump(follow.buffer) == car.get());
            if (destroyed) {
                car.reset();
                QV_CHILD_CHECK(qv_AudioReplay_FindLump(follow.buffer) == nullptr && qv_AudioReplay_GetLumpCount() == 0);
            }

            // Forwards at speed 1 from the oldest item until the channel is made again; the moves recorded
            // after the follow item place it themselves, so the follow item is applied on its own.
            qv_AudioReplay_Start();
            QV_CHILD_CHECK(qv_AR_StartPlayback(nullptr, nullptr, nullptr, nullptr) == 0);
            QV_CHILD_CHECK(qv_AR_Resume() == 0);
            for (int i = 0; i < 40 && !qv_AR_IsHalted(); ++i) {
                StepClock(20);
                qv_AR_UpdatePlayback();
            }
            QV_CHILD_CHECK(qv_AR_Resume() == 0);
            qvSoundChannel* again = nullptr;
            for (int i = 0; i < 40 && !qv_AR_IsHalted() && !again; ++i) {
                StepClock(20);
                qv_AR_UpdatePlayback();
                again = qv_AudioReplay_FindChannel(identity);
            }
            QV_CHILD_CHECK(again) << "forwards at speed 1 made no replay channel";
            qv_SoundChannel_SetPosition(again, qvV3{0, 0, 0});  // following nothing
            qv_AudioReplay_GetType()->apply(qv_AudioReplay_GetType(), &follow, nullptr, nullptr, 1.0f);
            if (destroyed) {
                QV_CHILD_CHECK(!again->followed) << "a destroyed lump is followed again";
            } else {
                QV_CHILD_CHECK(again->followed == car.get() && again->settings.mode3D == 1);
                QV_CHILD_CHECK(again->lastPosition.x == 5.0f) << "placed at the lump at once";
            }
            qv_AR_StopPlayback();
            qv_AudioReplay_End();
            qv_SoundBuffer_Release(flagged);
            EndAll();
            QV_CHILD_CHECK(qv_AudioReplay_GetLumpCount() == 0) << "the closed type's lumps are forgotten";
        });
    }
}

}  // namespace


// An event's pause and parameter changes record as kinds 7 and 8 naming the event by its serial; playback
// drives the live event (forwards as recorded, a pause inverted backwards) and skips a released one.
TEST(AudioReplay, EventPausesAndParametersRecordByTheEventsSerialAndReplayOntoItWhileItLives) {
    qv_test::TempFolder folder;
    std::filesystem::create_directories(folder.Path() + "/[#AUDIO]/fmod");
    const std::string project = "QVFEV 1\nproject vehicles\ngroup v8\nevent engine_main\nparam rpm 0 8000\n";
    qv_test::WriteBytes(folder.Path() + "/[#AUDIO]/fmod/vehicles.fev", std::vector<std::uint8_t>(project.begin(), project.end()));
    RunInChild([&folder] {
        QV_CHILD_CHECK(::chdir(folder.Path().c_str()) == 0);
        qvAudioSystem* audio = StartAudioAndRecorder();
        audio->eventSystem->LoadProject();
        qvFMODProxy_Event* event = audio->eventSystem->FindGroup("v8")->CreateEvent("engine_main");
        qvFMODProxy_Event* other = audio->eventSystem->FindGroup("v8")->CreateEvent("engine_main");
        QV_CHILD_CHECK(event->GetSerial() != 0 && other->GetSerial() != event->GetSerial());
        LiveFrame();
        event->SetPaused(false);
        event->GetParameter("rpm")->SetValue(4000.0f);
        LiveFrame();
        event->SetPaused(true);
        LiveFrame();

        const std::vector<qvAudioReplayItem> items = RecordedItems();
        QV_CHILD_CHECK(items.size() == 3) << items.size();
        QV_CHILD_CHECK(items[0].kind == kQvAudioReplay_EventPaused && items[0].buffer == 0);
        QV_CHILD_CHECK(items[1].kind == kQvAudioReplay_EventParameter && items[1].buffer == 0 && items[1].values[1] == 4000.0f);
        QV_CHILD_CHECK(items[2].kind == kQvAudioReplay_EventPaused && items[2].buffer == 1);
        for (const qvAudioReplayItem& item : items) QV_CHILD_CHECK(item.channel == event->GetSerial());

        // Playback: nothing is recorded, the items reach the live event.
        qvARSessionType* type = qv_AudioReplay_GetType();
        QV_CHILD_CHECK(qv_AR_StartPlayback(nullptr, nullptr, nullptr, nullptr) == 0);
        event->GetParameter("rpm")->SetValue(1000.0f);
        qv_AR_SetSpeed(1.0f);
        type->apply(type, &items[1], nullptr, nullptr, 1.0f);
        type->apply(type, &items[2], nullptr, nullptr, 1.0f);
        QV_CHILD_CHECK(event->GetParameter("rpm")->GetValue() == 4000.0f && event->GetPaused());
        qv_AR_SetSpeed(-1.0f);
        QV_CHILD_CHECK(qv_AR_Resume() == 0);  // running backwards from the live end
        type->apply(type, &items[2], nullptr, nullptr, -1.0f);
        QV_CHILD_CHECK(!event->GetPaused()) << "backwards over a pause resumes";
        qv_AR_StopPlayback();
        QV_CHILD_CHECK(RecordedItems().size() == 3) << "playback recorded nothing";

        // A released event is no longer driven (its serial finds nothing).
        event->Release();
        QV_CHILD_CHECK(qv_AR_StartPlayback(nullptr, nullptr, nullptr, nullptr) == 0);
        qv_AR_SetSpeed(1.0f);
        type->apply(type, &items[2], nullptr, nullptr, 1.0f);
        QV_CHILD_CHECK(!other->GetPaused());
        qv_AR_StopPlayback();
        other->Release();
        EndAll();
    });
}

}  // namespace audio_replay_test
