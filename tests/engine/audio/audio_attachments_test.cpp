// The vehicle rig's sound attachments over the no-sound output: the horn repeating while held, the
// reversing sound from the sixth step, the continuous sound's search, and the class names they are made
// under. Scenarios run in a child (the audio thread starts once per process).
#include "tests/support/child_process.h"
#include "engine/audio/attachments/qv_AudioAttachments.h"
#include "engine/audio/system/qv_SoundDefinition.h"
#include "engine/audio/system/qv_AudioSystem.h"
#include "engine/audio/system/qv_SoundBuffer.h"
#include "engine/audio/system/qv_SoundChannel.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/dyncontroller/qv_DynController.h"
#include "engine/dynamics/rig/qv_DynRigPasses.h"
#include "engine/physics/core/qv_DynCallback.h"
#include "engine/physics/callbacks/qv_DynCallbackRegistry.h"
#include "engine/physics/core/qv_PhysicsBody.h"
#include "engine/physics/startup/qv_PhysicsStartup.h"
#include "engine/system/objects/qv_ClassFactory.h"
#include "tests/engine/audio/audio_test_clock.h"
#include "tests/support/temp_folder.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace audio_attachments_test {
namespace {

using qv_test::RunInChild;
using namespace qv_audio_test;

// A 100 ms sound under the definition "beep".
struct BeepFile {
    qv_test::TempFolder folder;
    std::string path = folder.Path() + "/beep.wav";
    BeepFile() {
        const std::string b = SilentWav(22050, 2205);
        qv_test::WriteBytes(path, std::vector<std::uint8_t>(b.begin(), b.end()));
    }
};

qvSoundBuffer* StartWithBeep(const std::string& path) {
    StartManualClock(1000);
    QV_CHILD_CHECK(qv_Audio_Create(true, 16, 0));
    qvSoundBuffer* buffer = qv_Audio_GetSoundBuffer(path.c_str(), false, false, false, true, false);
    QV_CHILD_CHECK(buffer);
    qv_SoundDefinition_AddVariation(qv_Audio_FindOrCreateSoundDefinition("beep"), buffer);
    StepClock(20);
    return buffer;
}

void End(qvSoundBuffer* buffer) {
    qv_SoundBuffer_Release(buffer);
    SleepsPassTimeOnThisThread();
    qv_Audio_Delete();
}

template <class T>
T* Make(qvDynRig& rig, const char* text) {
    auto* attachment = new T();
    qvDynRigAttachmentArgs args{text, nullptr};
    attachment->Initialise(&args);
    rig.AddAttachment(attachment);
    return attachment;
}

TEST(AudioAttachments, TheHornRepeatsWhileHeldAndPlaysOutWhenLetGo) {
    BeepFile file;
    RunInChild([&file] {
        qvSoundBuffer* buffer = StartWithBeep(file.path);
        {
            qvDynRig rig;
            QV::qvAudioAttachmentHorn* horn = Make<QV::qvAudioAttachmentHorn>(rig, "event beep");
            QV_CHILD_CHECK(horn->GetDefinition());
            horn->PrerenderNonPeer();
            QV_CHILD_CHECK(!horn->GetChannel()) << "the control is off";
            rig.GetControl("GAME_HORN")->SetInt(1);
            horn->PrerenderNonPeer();
            qvSoundChannel* first = horn->GetChannel();
            QV_CHILD_CHECK(first && first->references >= 2) << "the attachment keeps a reference";
            // Held: the same sound until it ends, then a new one at once (channels are pooled, so the new one
            // may sit where the old one was: counted by the ends seen).
            int restarts = 0;
            for (int step = 0; step < 15; ++step) {
                StepClock(20);
                qv_Audio_Update();
                const bool ended = horn->GetChannel() && qv_SoundChannel_IsFinished(horn->GetChannel());
                horn->PrerenderNonPeer();
                QV_CHILD_CHECK(horn->GetChannel() && !qv_SoundChannel_IsFinished(horn->GetChannel())) << step;
                if (ended) ++restarts;
            }
            QV_CHILD_CHECK(restarts >= 2) << restarts;
            // Let go: the current one plays out and none follows.
            rig.GetControl("GAME_HORN")->SetInt(0);
            for (int step = 0; step < 15; ++step) {
                StepClock(20);
                qv_Audio_Update();
                horn->PrerenderNonPeer();
            }
            QV_CHILD_CHECK(!horn->GetChannel());

            // A name the map lacks keeps the attachment silent.
            QV::qvAudioAttachmentHorn* mute = Make<QV::qvAudioAttachmentHorn>(rig, "event nothing");
            rig.GetControl("GAME_HORN")->SetInt(1);
            mute->PrerenderNonPeer();
            QV_CHILD_CHECK(!mute->GetDefinition() && !mute->GetChannel());
        }
        End(buffer);
    });
}

TEST(AudioAttachments, ReverseStartsOnTheSixthStepAfterAResetAndStopsOutOfReverse) {
    BeepFile file;
    RunInChild([&file] {
        qvSoundBuffer* buffer = StartWithBeep(file.path);
        {
            qvDynRig rig;
            auto* reverse = Make<QV::qvAudioAttachmentReverseLight>(rig, "event BEEP");
            rig.GetControl("GEAR")->SetInt(-1);  // as the wheels write it
            for (int round = 0; round < 2; ++round) {
                for (int step = 1; step <= 5; ++step) {
                    reverse->PrerenderNonPeer();
                    QV_CHILD_CHECK(!reverse->GetChannel()) << "step " << step;
                }
                reverse->PrerenderNonPeer();
                QV_CHILD_CHECK(reverse->GetChannel()) << "the sixth step";
                reverse->Reset();
                QV_CHILD_CHECK(!reverse->GetChannel());
            }
            for (int step = 0; step < 6; ++step) reverse->PrerenderNonPeer();
            qvSoundChannel* playing = reverse->GetChannel();
            QV_CHILD_CHECK(playing);
            reverse->PrerenderNonPeer();
            QV_CHILD_CHECK(reverse->GetChannel() == playing) << "one sound while in reverse";
            rig.GetControl("GEAR")->SetInt(1);
            reverse->PrerenderNonPeer();
            QV_CHILD_CHECK(!reverse->GetChannel());
        }
        End(buffer);
    });
}

// The continuous sound: silent and searching while its lump is not in the rig's tree; once found it plays
// there from silence, reaches full volume after 34 steps of open throttle, fades over as many and plays
// on at level 0.
TEST(AudioAttachments, TheContinuousSoundFindsItsLumpAndFollowsTheThrottle) {
    BeepFile file;
    RunInChild([&file] {
        qvSoundBuffer* buffer = StartWithBeep(file.path);
        qv_Physics_Init();
        QV_CHILD_CHECK(qv_DynController_Setup() == 0 && qv_DynCallback_CreatePools() == 0 &&
                       qv_DynCallbackRegistry_Create() == 0);
        qv_DynRigs_Startup();
        // No time passes on the audio clock below, so the sound outlasts the fades.
        {
            qvDynRig rig;
            auto* sound = Make<QV::qvAudioContinuousSoundAttachment>(rig, "lump Exhaust\nsound beep");
            QV_CHILD_CHECK(sound->GetDefinition());
            sound->PrerenderNonPeer();
            QV_CHILD_CHECK(!sound->GetChannel()) << "no body yet";
            auto* body = new QV::Lump("body");
            auto* exhaust = new QV::Lump("exhaust");
            body->AttachChild(exhaust);
            rig.SetUp(body, nullptr);
            sound->PrerenderNonPeer();
            qvSoundChannel* channel = sound->GetChannel();
            QV_CHILD_CHECK(channel && sound->GetFoundLump() == exhaust);
            QV_CHILD_CHECK(sound->GetLevel() == 0.0f);
            rig.GetControl("ENGINE_THROTTLE")->SetFloat(1.0f);
            int steps = 0;
            while (sound->GetLevel() < 1.0f && steps < 100) {
                sound->PrerenderNonPeer();
                ++steps;
            }
            QV_CHILD_CHECK(steps == 34) << steps;
            QV_CHILD_CHECK(sound->GetChannel() == channel);
            rig.GetControl("ENGINE_THROTTLE")->SetFloat(0.0f);
            for (int step = 0; step < 40; ++step) sound->PrerenderNonPeer();
            QV_CHILD_CHECK(sound->GetLevel() == 0.0f && sound->GetChannel() == channel) << "it plays on silently";
            sound->Reset();
            QV_CHILD_CHECK(!sound->GetChannel() && !sound->GetFoundLump());
            rig.DeleteAttachments();
        }
        End(buffer);
    });
}

TEST(AudioAttachments, TheRigMakesThemByClassName) {
    qvClassFactory::Register<QV::qvAudioAttachmentHorn>("Horn");
    qvClassFactory::Register<QV::qvAudioAttachmentReverseLight>("ReverseLightSound");
    qvClassFactory::Register<QV::qvAudioContinuousSoundAttachment>("ContinuousSound");
    qvDynRig rig;
    qvDynRigAttachmentArgs args{"event beep", nullptr};
    EXPECT_NE(dynamic_cast<QV::qvAudioAttachmentHorn*>(rig.CreateAttachment("Horn", &args)), nullptr);
    EXPECT_NE(dynamic_cast<QV::qvAudioAttachmentReverseLight*>(rig.CreateAttachment("ReverseLightSound", &args)), nullptr);
    EXPECT_NE(dynamic_cast<QV::qvAudioContinuousSoundAttachment*>(rig.CreateAttachment("ContinuousSound", &args)), nullptr);
    for (const char* name : {"Horn", "ReverseLightSound", "ContinuousSound"}) QV::ClassFactory::Unregister(name);
}

}  // namespace
}  // namespace audio_attachments_test
