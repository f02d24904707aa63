// The engine sound attachment over the no-sound output and a small event project: the revs range and
// target, the smoothing of revs and load, the start behind the gate with its start-up sound, the pause
// while destroyed, the turbo unit and pitch, reset, a split half, and the two load messages. Each
// scenario runs in a child (the audio thread starts once per process) in a folder holding the project.
#include "tests/support/child_process.h"
#include "tests/support/system/log_capture.h"
#include "tests/support/temp_folder.h"
#include "tests/engine/audio/audio_test_clock.h"

#include "engine/audio/dsp/qv_AudioBaseDSP.h"
#include "engine/audio/proxies/qv_FMODProxy.h"
#include "engine/audio/proxies/qv_FMODProxy_Event.h"
#include "engine/audio/proxies/qv_FMODProxy_EventSystem.h"
#include "engine/audio/system/qv_SoundDefinition.h"
#include "engine/audio/system/qv_AudioSystem.h"
#include "engine/audio/system/qv_SoundBuffer.h"
#include "engine/audio/system/qv_SoundChannel.h"
#include "engine/dynamics/rig/qv_DynRig.h"
#include "game/audio/CFmodEngineAttachment.h"
#include "platform/fmod/qvFmod_Event.h"

#include <cmath>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

namespace engine_sound_test {
namespace {

using qv_test::RunInChild;
using namespace qv_audio_test;

// Three groups, one for each outcome the tests need: v8 has engine_main with an rpm parameter,
// norevs has the event but no rpm, and noevent has no engine_main. The v8 upper limit of 8000 is
// the source of the expected maximum revs of 7840.
const char* const kProject =
    "QVFEV 1\n"
    "project vehicles\n"
    "group v8\n"
    "event engine_main\n"
    "param rpm 0 8000\n"
    "param load 0 1\n"
    "param speed 0 300\n"
    "layer engine_loop.wav\n"
    "group norevs\n"
    "event engine_main\n"
    "param load 0 1\n"
    "layer engine_loop.wav\n"
    "group noevent\n"
    "event something_else\n";

// Built in the parent before RunInChild, so the files are on disk when the child changes into the
// folder. The event's layer and the start-up sound are named by relative paths, which is why the
// two sounds sit at the folder's root.
struct ProjectFolder {
    qv_test::TempFolder folder;
    ProjectFolder() {
        std::filesystem::create_directories(folder.Path() + "/[#AUDIO]/fmod");
        const std::string project = kProject;
        qv_test::WriteBytes(folder.Path() + "/[#AUDIO]/fmod/vehicles.fev",
                            std::vector<std::uint8_t>(project.begin(), project.end()));
        const std::string wav = SilentWav(22050, 22050);
        qv_test::WriteBytes(folder.Path() + "/engine_loop.wav", std::vector<std::uint8_t>(wav.begin(), wav.end()));
        const std::string startup = SilentWav(22050, 2205);
        qv_test::WriteBytes(folder.Path() + "/startup.wav", std::vector<std::uint8_t>(startup.begin(), startup.end()));
    }
};

// Audio with the project loaded and the start-up sound "v8_startup" defined.
qvSoundBuffer* StartIn(const std::string& folder) {
    // The working directory and the audio system belong to the whole process, so this runs only
    // inside a child. The manual clock starts before the audio system is created.
    QV_CHILD_CHECK(::chdir(folder.c_str()) == 0);
    StartManualClock(1000);
    qvAudioSystem* audio = qv_Audio_Create(true, 16, 0);
    QV_CHILD_CHECK(audio && audio->eventSystem);
    audio->eventSystem->LoadProject();
    qvSoundBuffer* startup = qv_Audio_GetSoundBuffer("startup.wav", true, false, false, true, false);
    QV_CHILD_CHECK(startup);
    qv_SoundDefinition_AddVariation(qv_Audio_FindOrCreateSoundDefinition("v8_startup"), startup);
    // The gate and the shared limiter are static, common to all engines. They are put in a known
    // state here, so that an engine waits until its test opens the gate and is not held at minimum
    // revs.
    CFmodEngineAttachment::CloseStartGate();
    CFmodEngineAttachment::UnlimitAllEngines();
    StepClock(20);
    qv_Time_UpdateFrameClock();  // the frame clock's first step, from which the raw steps count
    return startup;
}

// The buffer returned by StartIn is released while the audio system still exists; deleting the
// system comes last.
void End(qvSoundBuffer* startup) {
    qv_SoundBuffer_Release(startup);
    SleepsPassTimeOnThisThread();
    qv_Audio_Delete();
}

struct EngineRig {
    qvDynRig rig;
    // The rig is given this pointer in the constructor; the struct keeps it for direct calls and
    // does not delete it itself.
    CFmodEngineAttachment* engine = new CFmodEngineAttachment();
    explicit EngineRig(const char* text) {
        qvDynRigAttachmentArgs args{text, nullptr};
        engine->Initialise(&args);
        rig.AddAttachment(engine);
        // Binding comes after AddAttachment, because the controls live on the rig and the engine
        // must belong to it first.
        engine->BindControls();
    }
    // The control must exist, as the result of GetControl is used unchecked. A new value shows in
    // the engine's getters only after the next Step.
    void Set(const char* name, float value) { rig.GetControl(name)->SetFloat(value); }
    // Steps do not move the clock. Revs are smoothed by a fixed share per step, but load depends
    // on the raw frame time, so load checks need FrameStep40 before the step.
    void Step(int steps = 1) {
        for (int i = 0; i < steps; ++i) engine->PrerenderNonPeer();
    }
    // Loaded, gate open, five steps waited, started.
    void StartEngine() {
        Step();  // load
        CFmodEngineAttachment::OpenStartGate();
        Step(7);  // arm, five steps of the gate, start
        QV_CHILD_CHECK(engine->IsRunning());
    }
};

// A 40 ms raw frame step for the load smoothing.
void FrameStep40() {
    // The clock must move before the frame update, which measures the difference. The check guards
    // the 0.04 s used in the expected load.
    g_now.fetch_add(40);
    qv_Time_UpdateFrameClock();
    QV_CHILD_CHECK(qv_Time_GetRawFrameDeltaMs() == 40);
}

TEST(EngineSound, RevsFollowTheRangeAndTheLoadIsSmoothedAndClamped) {
    ProjectFolder files;
    RunInChild([&files] {
        qvSoundBuffer* startup = StartIn(files.folder.Path());
        {
            // A lower load floor than the default 0.6, so that the first step's growth shows.
            EngineRig car("engine v8\nrpmsmooth 0.35\nmax_speed 200\nloadmin 0.3\n");
            car.Step();
            QV_CHILD_CHECK(car.engine->GetEvent());
            QV_CHILD_CHECK(car.engine->GetMinimumRevs() == 700.0f) << "raised to 700";
            // 98% of the project's upper limit: 8000 x 0.98 = 7840.
            QV_CHILD_CHECK(std::fabs(car.engine->GetMaximumRevs() - 7840.0f) < 0.01f);
            QV_CHILD_CHECK(car.engine->GetEvent()->GetFMODEvent()->GetInstanceProperty(11) == 16);
            CFmodEngineAttachment::OpenStartGate();
            // Half way up the range: 700 + 0.5 x (7840 - 700) = 4270, the target checked below.
            car.Set("ENGINE_REVS", 0.5f);
            car.Set("ENGINE_LOAD", 0.5f);
            car.Step(6);
            QV_CHILD_CHECK(!car.engine->IsRunning()) << "the countdown's arming and five steps of the gate";
            // Placed just before the starting step, which does the first load smoothing and must
            // see a 40 ms frame.
            FrameStep40();
            car.Step();
            QV_CHILD_CHECK(car.engine->IsRunning());
            QV_CHILD_CHECK(std::fabs(car.engine->GetTargetRevs() - 4270.0f) < 0.01f);
            // Smoothed from the range's foot: 700 + (4270 - 0) x 0.35, clamped to at least 700.
            const float revs = car.engine->GetSmoothedRevs();
            // 4270 x 0.35 = 1494.5, which is above 700, so the floor does not act and the first
            // smoothing counts from 0.
            QV_CHILD_CHECK(std::fabs(revs - std::max(700.0f, 4270.0f * 0.35f)) < 0.01f) << revs;
            // From 0.5 the load grows by 0.45 x 0.5 x 0.04 = 0.009, to 0.509. With a floor of 0.6
            // the clamp would hide this.
            QV_CHILD_CHECK(std::fabs(car.engine->GetSmoothedLoad() - (0.5f + 0.45f * 0.5f * 0.04f)) < 1e-5f)
                << car.engine->GetSmoothedLoad();
            FrameStep40();
            car.Step();
            // The second step covers 35% of the remaining gap: 1494.5 + 2775.5 x 0.35 = 2465.925.
            QV_CHILD_CHECK(std::fabs(car.engine->GetSmoothedRevs() - (revs + (4270.0f - revs) * 0.35f)) < 0.01f);
            Barrier();
            QV_CHILD_CHECK(car.engine->GetEvent()->GetParameter("rpm")->GetValue() == car.engine->GetSmoothedRevs());
            QV_CHILD_CHECK(car.engine->GetEvent()->GetParameter("speed")->GetValue() == 1.0f) << "standing still";
            QV_CHILD_CHECK(car.engine->GetStartupChannel() != nullptr) << "the start-up sound plays";
            QV_CHILD_CHECK(!car.engine->GetEvent()->GetPaused());

            // The limiter holds the revs at the foot.
            car.engine->HandleCommand("SETLIMITER");
            car.Step();
            QV_CHILD_CHECK(car.engine->GetTargetRevs() == 700.0f);
            car.engine->HandleCommand("unsetlimiter");
            // The engine's own limiter is switched off first, then the shared one is tried. The
            // shared one must be lifted again afterwards, or the later steps would stay at 700
            // too.
            CFmodEngineAttachment::LimitAllEngines();
            car.Step();
            QV_CHILD_CHECK(car.engine->GetTargetRevs() == 700.0f);
            CFmodEngineAttachment::UnlimitAllEngines();

            // Idling pins the load at its minimum; otherwise it stays within [minimum, 0.99].
            car.Set("ENGINE_REVS", 0.0f);
            car.Set("ENGINE_LOAD", 1.0f);
            for (int i = 0; i < 3; ++i) {
                FrameStep40();
                car.Step();
            }
            QV_CHILD_CHECK(car.engine->GetSmoothedLoad() == 0.3f);
            car.Set("ENGINE_REVS", 1.0f);
            // 200 frames make 8 seconds, far more than the climb from 0.3 needs, so the load rests
            // on its upper clamp and can be compared exactly.
            for (int i = 0; i < 200; ++i) {
                FrameStep40();
                car.Step();
            }
            QV_CHILD_CHECK(car.engine->GetSmoothedLoad() == 0.99f);
            car.Set("ENGINE_LOAD", -1.0f);
            // Revs are still full, so this is not the idle pin. Falling 0.69 in 20 frames, or 0.8
            // s, takes at least 0.8625 per second, faster than the 0.45 rise factor.
            for (int i = 0; i < 20; ++i) {
                FrameStep40();
                car.Step();
            }
            QV_CHILD_CHECK(car.engine->GetSmoothedLoad() == 0.3f) << "falls at the off-load rate";
            // A gear engaged ends the start-up sound.
            car.Set("GEAR", 1.0f);
            car.Step();
            QV_CHILD_CHECK(car.engine->GetStartupChannel() == nullptr);
        }
        // The inner block has ended, so the rig is destroyed before the audio system is deleted.
        End(startup);
    });
}

TEST(EngineSound, TheTurboAddsItsUnitAndPitchAndDestructionPausesTheEngine) {
    ProjectFolder files;
    RunInChild([&files] {
        qvSoundBuffer* startup = StartIn(files.folder.Path());
        {
            EngineRig car("engine v8\n");
            car.StartEngine();
            QV::qvAudioBaseDSP* turbo = car.engine->GetTurboDSP();
            QV_CHILD_CHECK(turbo);
            auto bypassed = [&] {
                Barrier();
                bool bypass = false;
                QV_CHILD_CHECK(turbo->GetProxy()->GetFMODDSP());
                turbo->GetProxy()->GetFMODDSP()->getBypass(&bypass);
                return bypass;
            };
            // Finds the first group holding the turbo unit and compares its pitch with 1 + turbo x
            // 0.5, so 0.4 gives 1.2. False means either no unit or another pitch. It has no
            // Barrier of its own: call one, or bypassed(), first.
            auto eventGroupHasTurbo = [&] {
                const qvFMODInspect inspect = qvFMOD_Inspect(qvFMODProxy_System::Get()->GetFMODSystem());
                for (const auto& group : inspect.groups)
                    for (const std::string& dsp : group.dsps)
                        if (dsp == "DSP: Turbo") return std::fabs(group.pitch - car.engine->GetLastTurbo() * 0.5f - 1.0f) < 1e-5f;
                return false;
            };
            QV_CHILD_CHECK(bypassed());
            car.Set("TURBO", 0.4f);
            car.Step();
            QV_CHILD_CHECK(!bypassed());
            QV_CHILD_CHECK(turbo->GetParameterValue(0) == 0.4f && turbo->GetParameterValue(1) == 3.0f);
            QV_CHILD_CHECK(eventGroupHasTurbo()) << "on the event's group, at pitch 1.2";
            car.Set("TURBO", 0.6f);
            car.Step();
            Barrier();
            QV_CHILD_CHECK(turbo->GetParameterValue(0) == 0.6f && eventGroupHasTurbo()) << "pitch 1.3";
            car.Set("TURBO", 0.0f);
            car.Step();
            QV_CHILD_CHECK(bypassed() && !eventGroupHasTurbo() && car.engine->GetLastTurbo() == 0.0f);

            // Destroyed: paused; repaired: the start-up sound and the event again.
            car.Set("GEAR", 1.0f);
            car.Step();
            QV_CHILD_CHECK(car.engine->GetStartupChannel() == nullptr);
            car.Set("ENGINE_DAMAGE", 1.0f);
            car.Step();
            QV_CHILD_CHECK(car.engine->IsDead() && car.engine->GetEvent()->GetPaused());
            car.Step(3);
            QV_CHILD_CHECK(car.engine->IsDead());
            // Damage of 0.5 already counts as repaired. The gear returns to 0 because an engaged
            // gear would end the new start-up sound.
            car.Set("ENGINE_DAMAGE", 0.5f);
            car.Set("GEAR", 0.0f);
            car.Step();  // dead -> start
            car.Step();  // start: the start-up sound and the event
            QV_CHILD_CHECK(car.engine->IsRunning() && !car.engine->GetEvent()->GetPaused());
            QV_CHILD_CHECK(car.engine->GetStartupChannel() != nullptr);

            // Reset: back to the countdown, load 0.5, the turbo off and its control 0; the gate stays
            // open unless the every-time clean-up closes it.
            car.Set("TURBO", 0.5f);
            car.Step();
            car.engine->Reset();
            QV_CHILD_CHECK(car.engine->GetSmoothedLoad() == 0.5f && car.engine->GetLastTurbo() == 0.0f);
            QV_CHILD_CHECK(car.rig.GetControl("TURBO")->GetFloat() == 0.0f);
            QV_CHILD_CHECK(car.engine->GetStartupChannel() == nullptr);
            // Arming, five steps of the gate and the start, as in StartEngine but without the load
            // step.
            car.Step(7);
            QV_CHILD_CHECK(car.engine->IsRunning());
            car.engine->HandleCommand("cleanupeverytime");
            QV_CHILD_CHECK(!CFmodEngineAttachment::IsStartGateOpen());
            // Ten steps would be enough to start with the gate open. A countdown still at 5 shows
            // that it is armed but does not run while the gate is closed.
            car.Step(10);
            QV_CHILD_CHECK(!car.engine->IsRunning() && car.engine->GetCountdown() == 5);
        }
        End(startup);
    });
}

TEST(EngineSound, ASplitHalfStaysSilentAndMissingDataIsReported) {
    ProjectFolder files;
    RunInChild([&files] {
        qvSoundBuffer* startup = StartIn(files.folder.Path());
        {
            qv_test::LogCapture log;
            EngineRig half("engine v8\n");
            // Set before the first step, the one that would load the event. The v8 group exists,
            // so the missing event is due to this control alone.
            half.rig.GetControl("IS_SPLIT_HALF")->SetInt(1);
            half.Step();
            QV_CHILD_CHECK(half.engine->IsIdle() && !half.engine->GetEvent());

            struct Case {
                const char* text;
                const char* logged;  // null: nothing
                bool event;
            };
            const Case cases[] = {
                {"engine norevs\n", "AUDIO: cannot find rpm in FMOD data for 'norevs' engine!", true},
                {"engine noevent\n", "AUDIO: Cannot find event engine_main in FMOD data for 'noevent' engine!", false},
                {"engine nosuchgroup\n", nullptr, false},
                {"rpmsmooth 0.5\n", nullptr, false},  // no name: no group
            };
            for (const Case& c : cases) {
                // The captured log keeps growing across cases, so its earlier length is cut off
                // below to leave only this case's lines.
                const std::string before = qv_test::LogCapture::Lines();
                EngineRig car(c.text);
                car.Step();
                CFmodEngineAttachment::OpenStartGate();
                car.Set("ENGINE_REVS", 0.5f);
                // With the load step that makes nine, one more than a complete engine needs to
                // start. Revs still at 0 therefore mean silence, not an unfinished countdown.
                car.Step(8);
                const std::string added = qv_test::LogCapture::Lines().substr(before.size());
                if (c.logged) QV_CHILD_CHECK(added.find(c.logged) != std::string::npos) << c.text << added;
                else QV_CHILD_CHECK(added.find("AUDIO:") == std::string::npos) << c.text << added;
                QV_CHILD_CHECK((car.engine->GetEvent() != nullptr) == c.event) << c.text;
                QV_CHILD_CHECK(car.engine->GetSmoothedRevs() == 0.0f) << c.text << ": silent";
            }
        }
        End(startup);
    });
}

}  // namespace
}  // namespace engine_sound_test
