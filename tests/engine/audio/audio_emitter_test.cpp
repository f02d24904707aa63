// Emitters over the sound layer's no-sound output: queued sounds play one after another, a full emitter
// gives up its first voice, placement follows the emitter, and destroy and race clean-up leave no voice
// behind. Each scenario runs in a child on the manual clock (the audio thread starts once per process).
#include "tests/support/child_process.h"
#include "engine/audio/proxies/qv_FMODProxy.h"
#include "engine/audio/system/qv_SoundDefinition.h"
#include "engine/audio/system/qv_AudioEmitter.h"
#include "engine/audio/system/qv_AudioSystem.h"
#include "engine/content/lump/qv_Lump.h"
#include "tests/engine/audio/audio_test_clock.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace audio_emitter_test {
namespace {

using qv_test::RunInChild;
using namespace qv_audio_test;

// Four distinct 100 ms sounds, so each queued buffer is its own.
struct ShortFiles {
    qv_test::TempFolder folder;
    std::string paths[4];
    ShortFiles() {
        // 2205 samples at 22050 a second make 100 ms, so a sound that plays once lasts about five
        // of the 20 ms steps the queue test takes.
        const std::string b = SilentWav(22050, 2205);
        for (int i = 0; i < 4; ++i) {
            paths[i] = folder.Path() + "/s" + std::to_string(i) + ".wav";
            qv_test::WriteBytes(paths[i], std::vector<std::uint8_t>(b.begin(), b.end()));
        }
    }
};

qvAudioSystem* StartEmitterAudio() {
    StartManualClock(1000);
    qvAudioSystem* audio = qv_Audio_Create(true, 16, 0);
    QV_CHILD_CHECK(audio);
    return audio;
}

qvSoundBuffer* Load(const std::string& path, bool looping = false) {
    // The caller owns one reference to the result and gives it back with qv_SoundBuffer_Release;
    // the reference counts checked below include it.
    return qv_Audio_GetSoundBuffer(path.c_str(), true, looping, false, true, false);
}

void StepThenUpdate(int ms) {
    // The order matters: the audio thread first lives through the time, then the update on this
    // thread sees what ended in it.
    StepClock(ms);
    qv_Audio_Update();
}

// Finds what the layer itself holds for a channel, matched by the proxy's index. The result points
// into the static copy, so it is good until the next call, which overwrites it.
const qvFMODInspect::ChannelInfo* LayerChannel(qvAudioSystem* audio, const qvSoundChannel* channel) {
    static qvFMODInspect inspect;
    // Without the wait for the audio thread, the inspection could miss calls this thread has
    // queued but the layer has not yet carried out.
    Barrier();
    inspect = qvFMOD_Inspect(audio->system->GetFMODSystem());
    for (const auto& c : inspect.channels)
        if (c.index == channel->proxy->GetIndex()) return &c;
    return nullptr;
}

TEST(AudioEmitter, QueuedSoundsPlayOneAfterAnotherAndAFullQueueRefuses) {
    ShortFiles files;
    RunInChild([&files] {
        StartEmitterAudio();
        qvSoundBuffer* buffers[4];
        for (int i = 0; i < 4; ++i) buffers[i] = Load(files.paths[i]);
        StepClock(20);
        qvAudioEmitter emitter;
        qv_AudioEmitter_Init(&emitter);

        // The position reported is the place in the waiting queue. The first sound finds slot 3
        // idle and starts at once, which is -1; the next three wait behind it at 0, 1 and 2.
        const int expectedPositions[4] = {-1, 0, 1, 2};
        for (int i = 0; i < 4; ++i) {
            int position = 99;
            QV_CHILD_CHECK(qv_AudioEmitter_QueueSoundBuffer(&emitter, buffers[i], 3, &position));
            QV_CHILD_CHECK(position == expectedPositions[i]) << i << ": " << position;
        }
        QV_CHILD_CHECK(emitter.slots[3].channel && emitter.slots[3].channel->buffer == buffers[0])
            << "an idle slot plays the first at once";
        QV_CHILD_CHECK(qv_AudioEmitter_IsBusy(&emitter) && !qv_AudioEmitter_IsSlotBusy(&emitter, 2));

        // Each next sound starts in the update after the one before was seen to finish.
        int playing = 0;
        // The loop carries two facts from update to update: the index of the buffer slot 3 should
        // hold, in playing, and whether its channel was seen finished last time. A finished
        // channel is still in the slot at the end of that update, so its replacement is due one
        // update later.
        bool finishedLastUpdate = false;
        for (int update = 0; update < 100 && playing < 4; ++update) {
            StepThenUpdate(20);
            qvSoundChannel* channel = emitter.slots[3].channel;
            if (finishedLastUpdate) {
                ++playing;
                if (playing == 4) {
                    QV_CHILD_CHECK(!channel && !qv_AudioEmitter_IsBusy(&emitter)) << "the queue ran out";
                    break;
                }
                QV_CHILD_CHECK(channel && channel->buffer == buffers[playing] && !qv_SoundChannel_IsFinished(channel))
                    << "sound " << playing << " did not start in the update after its predecessor ended";
            } else {
                QV_CHILD_CHECK(channel && channel->buffer == buffers[playing]) << "sound " << playing << " cut short";
            }
            finishedLastUpdate = channel && qv_SoundChannel_IsFinished(channel);
        }
        // The loop also ends after 100 updates, so this tells a queue that ran out from one that
        // stalled. Four sounds of 100 ms need some 25 updates.
        QV_CHILD_CHECK(playing == 4);

        // A busy slot with eight queued refuses a ninth, keeping no reference.
        QV_CHILD_CHECK(qv_AudioEmitter_QueueSoundBuffer(&emitter, buffers[0], 5));
        // The call before these started buffers[0] in idle slot 5, so these eight fill the waiting
        // places 0 to 7.
        for (int i = 0; i < 8; ++i) QV_CHILD_CHECK(qv_AudioEmitter_QueueSoundBuffer(&emitter, buffers[1], 5));
        const std::int32_t before = buffers[2]->references;
        int position = 0;
        QV_CHILD_CHECK(!qv_AudioEmitter_QueueSoundBuffer(&emitter, buffers[2], 5, &position));
        // A refusal still writes the position: 8, the number of sounds already waiting, where an
        // accepted sound would have reported 7 at most.
        QV_CHILD_CHECK(position == 8 && buffers[2]->references == before);
        QV_CHILD_CHECK(!qv_AudioEmitter_QueueSoundBuffer(&emitter, buffers[2], 8) &&
                       !qv_AudioEmitter_QueueSoundBuffer(&emitter, nullptr, 1));

        // Slot -1 of a definition tries every slot in turn: slot 5 is full, so the next idle one takes it.
        qvSoundDefinition* bell = qv_Audio_FindOrCreateSoundDefinition("bell");
        // The definition takes a reference of its own, which is why buffers[3] ends with 2 where
        // the others end with 1.
        qv_SoundDefinition_AddVariation(bell, buffers[3]);
        QV_CHILD_CHECK(qv_AudioEmitter_QueueByName(&emitter, "BELL", -1, -1));
        QV_CHILD_CHECK(emitter.slots[0].channel && emitter.slots[0].channel->buffer == buffers[3]);
        QV_CHILD_CHECK(!qv_AudioEmitter_QueueByName(&emitter, "no such", -1, -1));

        // Clear drops every reference the emitter held: only the caller's and the definition's remain.
        qv_AudioEmitter_Clear(&emitter);
        QV_CHILD_CHECK(!qv_AudioEmitter_IsBusy(&emitter));
        // The stops have to reach the audio thread and an update has to follow before the ended
        // channels give back their buffers, so the counts are read only now.
        StepThenUpdate(40);
        for (int i = 0; i < 4; ++i)
            QV_CHILD_CHECK(buffers[i]->references == (i == 3 ? 2 : 1)) << i << ": " << buffers[i]->references;
        qv_AudioEmitter_Destroy(&emitter);
        for (qvSoundBuffer* b : buffers) qv_SoundBuffer_Release(b);
        qv_Audio_Delete();
    });
}

TEST(AudioEmitter, AFullEmitterGivesUpItsFirstVoiceAndANamedBusySlotReleasesItsChannel) {
    ShortFiles files;
    RunInChild([&files] {
        qvAudioSystem* audio = StartEmitterAudio();
        // Looping sounds do not end by themselves, so a voice found finished later in this test
        // was stopped by the emitter.
        qvSoundBuffer* loop = Load(files.paths[0], true);
        qvSoundBuffer* horn = Load(files.paths[1], true);
        StepClock(20);
        qv_SoundDefinition_AddVariation(qv_Audio_FindOrCreateSoundDefinition("horn"), horn);
        qvAudioEmitter emitter;
        qv_AudioEmitter_Init(&emitter);
        qvSoundChannel* voices[kQvAudioEmitter_Slots];
        for (int i = 0; i < kQvAudioEmitter_Slots; ++i) {
            // Slot -1 takes the first idle slot, so the voices fill the slots in order and
            // voices[i] sits in slot i.
            voices[i] = qv_AudioEmitter_PlayBufferInSlot(&emitter, loop, -1);
            QV_CHILD_CHECK(voices[i] && emitter.slots[i].channel == voices[i]);
            qv_SoundChannel_AddRef(voices[i]);  // to watch them after the emitter lets go
        }
        StepThenUpdate(20);
        // Asking for a free slot is not a plain query: with none idle it empties slot 0 and
        // returns it, so a caller must be ready to lose that voice.
        QV_CHILD_CHECK(qv_AudioEmitter_FindFreeSlot(&emitter) == 0 && !emitter.slots[0].channel)
            << "every voice busy: slot 0 gives way";
        // Of the two left, one is the test's and the other is held outside the emitter; the slot's
        // would have made three.
        QV_CHILD_CHECK(voices[0]->references == 2) << "the slot's reference is dropped";
        qvSoundChannel* played = qv_AudioEmitter_PlayByName(&emitter, "horn", -1);
        QV_CHILD_CHECK(played && emitter.slots[0].channel == played && played->buffer == horn);
        QV_CHILD_CHECK(qv_AudioEmitter_PlayByName(&emitter, "missing", -1) == nullptr);

        // Playing into a named slot that still holds a live channel stops and releases that channel.
        QV_CHILD_CHECK(qv_AudioEmitter_PlayByName(&emitter, "horn", 4) == emitter.slots[4].channel);
        QV_CHILD_CHECK(voices[4]->references == 2);
        qvSoundChannel* replaced = qv_AudioEmitter_PlayBufferInSlot(&emitter, loop, 5);
        QV_CHILD_CHECK(replaced && voices[5]->references == 2);
        StepThenUpdate(40);
        for (int i = 0; i < kQvAudioEmitter_Slots; ++i) {
            const bool stopped = i == 0 || i == 4 || i == 5;
            QV_CHILD_CHECK(qv_SoundChannel_IsFinished(voices[i]) == stopped) << "voice " << i;
        }
        QV_CHILD_CHECK(!qv_SoundChannel_IsFinished(played) && played->references == 2);
        for (qvSoundChannel* v : voices) qv_SoundChannel_Release(v);
        qv_AudioEmitter_Destroy(&emitter);
        StepThenUpdate(40);
        QV_CHILD_CHECK(audio->channels.empty() && audio->emitters.empty());
        qv_SoundBuffer_Release(loop);
        qv_SoundBuffer_Release(horn);
        qv_Audio_Delete();
    });
}

TEST(AudioEmitter, PlacementFollowsTheEmitter) {
    ShortFiles files;
    RunInChild([&files] {
        qvAudioSystem* audio = StartEmitterAudio();
        qvSoundBuffer* loop = Load(files.paths[0], true);
        StepClock(20);
        qvAudioEmitter emitter;
        qv_AudioEmitter_Init(&emitter);
        qv_AudioEmitter_SetDebugName(&emitter, std::string(100, 'd').c_str());
        QV_CHILD_CHECK(std::string(emitter.debugName) == std::string(63, 'd'));

        qv_AudioEmitter_SetPosition(&emitter, qvV3{1, 2, 3});
        qvSoundChannel* channel = qv_AudioEmitter_PlayBufferInSlot(&emitter, loop, 2);
        QV_CHILD_CHECK(channel && !channel->followed && channel->lastPosition.y == 2.0f);

        // Attaching moves what is already playing; later updates follow the lump's world position.
        QV::Lump root("root");
        QV::Lump car("car");
        root.AppendChild(&car);
        root.SetPosition(qvV3{10, 0, 0});
        car.SetPosition(qvV3{0, 0, 5});
        qv_AudioEmitter_Attach(&emitter, &car);
        QV_CHILD_CHECK(emitter.mode == kQvAudioEmitter_Following && std::string(emitter.attachedName) == "car");
        QV_CHILD_CHECK(channel->followed == &car && channel->lastPosition.z == 5.0f);
        StepThenUpdate(20);
        const auto* layer = LayerChannel(audio, channel);
        // The car sits at (0, 0, 5) under a root at (10, 0, 0), so its world position is (10, 0,
        // 5). The x tells the two apart: a local position would give 0.
        QV_CHILD_CHECK(layer && layer->position.x == 10.0f && layer->position.z == 5.0f) << "world, not local";

        // A null lump moves nothing, and later sounds are not placed.
        qv_AudioEmitter_Attach(&emitter, nullptr);
        // The mode still says following with a null lump, so the mode alone does not prove that
        // there is an object to follow.
        QV_CHILD_CHECK(emitter.mode == kQvAudioEmitter_Following && std::string(emitter.attachedName) == "NULL");
        QV_CHILD_CHECK(channel->followed == &car);
        qvSoundChannel* unplaced = qv_AudioEmitter_PlayBufferInSlot(&emitter, loop, 3);
        QV_CHILD_CHECK(unplaced && !unplaced->followed && unplaced->lastPosition.x == 0.0f);

        // Destroy mutes the live channels at once, then stops them, and unregisters.
        qv_SoundChannel_AddRef(channel);
        qv_AudioEmitter_Destroy(&emitter);
        // Checked before time is stepped: muting and letting go of the lump happen within the
        // call, so the channel no longer points at a lump that may go away before the stop takes
        // effect. The extra reference keeps the channel readable here.
        QV_CHILD_CHECK(channel->proxy->GetMute() && !channel->followed);
        QV_CHILD_CHECK(std::find(audio->emitters.begin(), audio->emitters.end(), &emitter) == audio->emitters.end());
        StepThenUpdate(40);
        QV_CHILD_CHECK(qv_SoundChannel_IsFinished(channel));
        qv_SoundChannel_Release(channel);
        qv_SoundBuffer_Release(loop);
        qv_Audio_Delete();
    });
}

TEST(AudioEmitter, RaceCleanUpClearsOnlyEmittersThatFollowAnObject) {
    ShortFiles files;
    RunInChild([&files] {
        qvAudioSystem* audio = StartEmitterAudio();
        qvSoundBuffer* loop = Load(files.paths[0], true);
        StepClock(20);
        QV::Lump car("car");
        qvAudioEmitter following, fixed;
        qv_AudioEmitter_Init(&following);
        qv_AudioEmitter_Init(&fixed);
        qv_AudioEmitter_Attach(&following, &car);
        qv_AudioEmitter_SetPosition(&fixed, qvV3{1, 0, 0});
        qv_AudioEmitter_PlayBufferInSlot(&following, loop, -1);
        qv_AudioEmitter_PlayBufferInSlot(&fixed, loop, -1);
        // The emitter's mode decides, and more than muting is done to one that follows: it loses
        // its lump, its voices and its mode.
        qv_Audio_MuteSceneChannels();
        QV_CHILD_CHECK(following.mode == kQvAudioEmitter_Unplaced && !following.lump && !qv_AudioEmitter_IsBusy(&following));
        QV_CHILD_CHECK(fixed.mode == kQvAudioEmitter_Fixed && qv_AudioEmitter_IsBusy(&fixed));
        qv_AudioEmitter_Destroy(&following);
        qv_AudioEmitter_Destroy(&fixed);
        StepThenUpdate(40);
        QV_CHILD_CHECK(audio->channels.empty());
        qv_SoundBuffer_Release(loop);
        qv_Audio_Delete();
    });
}

// An owner that outlives the audio (a vehicle kept past the shut-down) destroys its emitter safely: the
// voices and queued sounds went with the audio, and the emitter no longer names them.
TEST(AudioEmitter, AnEmitterOutlivingTheAudioForgetsItsVoices) {
    ShortFiles files;
    RunInChild([&files] {
        StartEmitterAudio();
        qvSoundBuffer* loop = Load(files.paths[0], true);
        // The first sound loops, so this one stays in the waiting queue and the shut-down meets
        // both a live voice and a queued buffer.
        qvSoundBuffer* next = Load(files.paths[1]);
        StepClock(20);
        qvAudioEmitter emitter;
        qv_AudioEmitter_Init(&emitter);
        QV_CHILD_CHECK(qv_AudioEmitter_PlayBufferInSlot(&emitter, loop, 0));
        QV_CHILD_CHECK(qv_AudioEmitter_QueueSoundBuffer(&emitter, next, 0));
        qv_SoundBuffer_Release(loop);
        qv_SoundBuffer_Release(next);
        // Sleeps on this thread now move the manual clock, so a wait inside the shut-down passes
        // time without a step from the test.
        SleepsPassTimeOnThisThread();
        qv_Audio_Delete();
        // The shut-down itself empties the emitter, which is why the two calls below, made with no
        // audio system, find nothing to stop or release.
        QV_CHILD_CHECK(!qv_AudioEmitter_IsBusy(&emitter));
        qv_AudioEmitter_Clear(&emitter);
        qv_AudioEmitter_Destroy(&emitter);
    });
}

}  // namespace
}  // namespace audio_emitter_test
