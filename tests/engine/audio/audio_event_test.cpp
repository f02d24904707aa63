// The event proxies over the sound layer's event half: the project load, groups by name or path, events
// created synchronously with their parameters, the live list, and what the layer does with them. The
// audio thread starts once per process, so each scenario runs in a child on the manual clock. The child
// works in a folder that holds "[#AUDIO]/fmod/vehicles.fev" as a real folder: with the content system
// off, the project's path reaches the file layer as it stands.
#include "tests/support/child_process.h"
#include "engine/audio/proxies/qv_FMODProxy.h"
#include "engine/audio/proxies/qv_FMODProxy_Event.h"
#include "engine/audio/proxies/qv_FMODProxy_EventSystem.h"
#include "engine/audio/dsp/qv_AudioBaseDSP.h"
#include "engine/audio/system/qv_AudioDSPMap.h"
#include "engine/audio/setup/qv_GameAudioSetup.h"
#include "engine/audio/system/qv_AudioSystem.h"
#include "engine/system/text/qv_WStringPool.h"
#include "engine/system/diag/qv_Log.h"
#include "tests/engine/audio/audio_test_clock.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using qv_test::RunInChild;
using namespace qv_audio_test;

// Three parameters with their ranges, and one layer whose pitch factor runs from 0.5 at 0 rpm to
// 2.0 at 8000. Two tests append lines to this text: an event added straight after it joins
// engine_sample, the last group named, so the closing line break and the order have to stay.
const char* const kProject =
    "QVFEV 1\n"
    "project vehicles\n"
    "group engine_sample\n"
    "event engine_main\n"
    "param rpm 0 8000\n"
    "param load 0 1\n"
    "param speed 0 300\n"
    "layer engine_loop.wav\n"
    "curve pitch rpm 0:0.5 8000:2.0\n";

struct ProjectFolder {
    qv_test::TempFolder folder;
    explicit ProjectFolder(const std::string& project) {
        std::filesystem::create_directories(folder.Path() + "/[#AUDIO]/fmod");
        qv_test::WriteBytes(folder.Path() + "/[#AUDIO]/fmod/vehicles.fev",
                            std::vector<std::uint8_t>(project.begin(), project.end()));
        const std::string wav = SilentWav(22050, 22050);
        // The project names its layer without a folder, so the sound sits at the root, where the
        // child makes its working folder. 22050 samples at 22050 a second make it one second long.
        qv_test::WriteBytes(folder.Path() + "/engine_loop.wav", std::vector<std::uint8_t>(wav.begin(), wav.end()));
    }
};

// Starts the event system in the project's folder.
qvFMODProxy_EventSystem* StartIn(const std::string& folder) {
    // The paths are relative, so the folder has to be entered before a project load or a sound
    // read.
    QV_CHILD_CHECK(::chdir(folder.c_str()) == 0);
    StartManualClock(1000);
    auto* events = new qvFMODProxy_EventSystem(false, 8, 0);
    events->SystemProxy().SetEnabled(true);
    return events;
}

TEST(AudioEvents, TheProjectLoadsAndItsGroupsAreFoundByNameOrPath) {
    ProjectFolder files(kProject);
    RunInChild([&files] {
        qvFMODProxy_EventSystem* events = StartIn(files.folder.Path());
        events->SetMasterCategoryPaused(true);  // no project: nothing
        Barrier();
        qvFMODInspect inspect = qvFMOD_Inspect(events->SystemProxy().GetFMODSystem());
        for (const auto& g : inspect.groups) QV_CHILD_CHECK(!g.paused) << g.name;

        events->LoadProject();
        qvFMODProxy_EventProject* project = events->GetProject();
        QV_CHILD_CHECK(project && project->GetNumGroups() == 1 && std::string(project->GetName()) == "vehicles");
        // A group answers to its full path with the project's name in front or to its bare name,
        // without regard to case, and both give the same proxy.
        qvFMODProxy_EventGroup* group = events->FindGroup("vehicles/engine_sample");
        QV_CHILD_CHECK(group && group == events->FindGroup("ENGINE_SAMPLE"));
        qvFMOD::EventProject* layerProject = project->GetFMODProject();

        // A second load: the layer says it holds the project already, and the new proxy takes it.
        events->LoadProject();
        QV_CHILD_CHECK(events->GetProject()->GetFMODProject() == layerProject);
        QV_CHILD_CHECK(events->GetProject()->GetNumGroups() == 1);

        events->SetMasterCategoryPaused(true);
        Barrier();
        inspect = qvFMOD_Inspect(events->SystemProxy().GetFMODSystem());
        bool masterPaused = false;
        // A group called master counts here only if it has a parent, which passes over a top group
        // of the same name.
        for (const auto& g : inspect.groups)
            if (g.name == "master" && !g.parent.empty()) masterPaused = g.paused;
        QV_CHILD_CHECK(masterPaused) << "the master category pauses while a project is loaded";
        events->Release();
    });
}

// The game audio's set-up loads the project through the event system, with its update held back only for
// the load, and says whether it loaded: not without an event system, nor from a folder without the project.
TEST(AudioEvents, TheGameAudioSetUpLoadsTheEventProjectAndSaysWhetherItDid) {
    ProjectFolder files(kProject);
    qv_test::TempFolder empty;
    for (const bool withProject : {true, false}) {
        const std::string folder = withProject ? files.folder.Path() : empty.Path();
        RunInChild([&folder, withProject] {
            {
                // The event system does not exist yet in this child, so the load has nothing to go
                // through and must say false. The block ends this set-up before the next is made.
                qvGameAudioSetup setup(nullptr);
                QV_CHILD_CHECK(!setup.LoadEventProject()) << "no event system";
            }
            qvFMODProxy_EventSystem* events = StartIn(folder);
            {
                // The set-up is not handed the event system made above; it finds it by itself.
                qvGameAudioSetup setup(nullptr);
                QV_CHILD_CHECK(setup.LoadEventProject() == withProject);
                QV_CHILD_CHECK(!setup.IsLoadingProject());
                QV_CHILD_CHECK((events->FindGroup("engine_sample") != nullptr) == withProject);
            }
            events->Release();
        });
    }
}

// The set-up made from a group document builds its group tree: each element below the document element a
// group under its parent element's, the top level under the root group; without audio it makes none.
TEST(AudioEvents, TheGroupDocumentMakesTheGroupTree) {
    qv_test::TempFolder folder;
    const std::string path = folder.Path() + "/groups.xml";
    const std::string xml =
        "<?xml version=\"1.0\"?>\n"
        "<groups>\n"
        "  <group name=\"music\"><group name=\"menu_music\"/></group>\n"
        "  <group name=\"sfx\"><group name=\"cars\"><group name=\"engines\"/></group></group>\n"
        "</groups>\n";
    qv_test::WriteBytes(path, std::vector<std::uint8_t>(xml.begin(), xml.end()));
    RunInChild([&path, &folder] {
        // The document's names are pooled wide strings, as at start-up.
        QV_CHILD_CHECK(qv_WString_PoolInit() == 0);
        {
            qvGameAudioSetup setup(nullptr, path.c_str());
            QV_CHILD_CHECK(qv_Audio_FindSoundGroup("music") == nullptr) << "no audio: no groups";
        }
        StartManualClock(1000);
        qv_Audio_Create(true, 8, 0);
        {
            // The unreadable document has to be tried first: once the real one is read, music
            // exists and its absence could not be checked. The block ends both set-ups before the
            // audio is deleted.
            qvGameAudioSetup missing(nullptr, (folder.Path() + "/none.xml").c_str());
            QV_CHILD_CHECK(qv_Audio_FindSoundGroup("music") == nullptr) << "an unreadable document: no groups";
            qvGameAudioSetup setup(nullptr, path.c_str());
            qvSoundGroup* root = qv_Audio_GetRootGroup();
            qvSoundGroup* music = qv_Audio_FindSoundGroup("MUSIC");
            qvSoundGroup* sfx = qv_Audio_FindSoundGroup("sfx");
            qvSoundGroup* cars = qv_Audio_FindSoundGroup("cars");
            qvSoundGroup* engines = qv_Audio_FindSoundGroup("engines");
            qvSoundGroup* menuMusic = qv_Audio_FindSoundGroup("menu_music");
            QV_CHILD_CHECK(music && sfx && cars && engines && menuMusic);
            QV_CHILD_CHECK(music->parent == root && sfx->parent == root);
            QV_CHILD_CHECK(menuMusic->parent == music && cars->parent == sfx && engines->parent == cars);
            QV_CHILD_CHECK(qv_Audio_FindSoundGroup("groups") == nullptr) << "the document element is no group";
        }
        SleepsPassTimeOnThisThread();
        qv_Audio_Delete();
    });
}

// A movie's speaker volumes come from the game's audio set-up while there is one, and stay as they were
// without it.
TEST(AudioEvents, MovieVolumesComeFromTheSetUpWhileThereIsOne) {
    RunInChild([] {
        std::int32_t volumes[3] = {0x10000, 0x10000, 0x10000};
        // The call takes no set-up; it looks for the live one, which is there from a
        // qvGameAudioSetup's construction to its destruction. With none it leaves the array alone,
        // so the caller's starting values are what count.
        qv_GameAudioSetup_FillMovieVolumes(volumes, 3);
        QV_CHILD_CHECK(volumes[0] == 0x10000 && volumes[2] == 0x10000) << "no set-up: unchanged";
        {
            qvGameAudioSetup setup(nullptr);
            qv_GameAudioSetup_FillMovieVolumes(volumes, 3);
            // 32768 is half of the 0x10000 the entries began with, so a written entry cannot be
            // taken for an untouched one.
            QV_CHILD_CHECK(volumes[0] == 32768 && volumes[2] == 32768) << volumes[0];
        }
        volumes[1] = 7;
        qv_GameAudioSetup_FillMovieVolumes(volumes, 3);
        QV_CHILD_CHECK(volumes[1] == 7) << "the set-up gone: unchanged again";
    });
}

TEST(AudioEvents, EventsComeWithTheirParametersPlayAndLeaveTheLiveList) {
    // A second event whose layer file is missing: it loads, its layer stays silent, logged once.
    ProjectFolder files(std::string(kProject) + "event engine_broken\nlayer missing.wav\n");
    const std::string logPath = files.folder.Path() + "/audio.log";
    RunInChild([&files, logPath] {
        qv_Log_SetFileName(logPath.c_str());
        qvFMODProxy_EventSystem* events = StartIn(files.folder.Path());
        events->LoadProject();
        qvFMODProxy_EventGroup* group = events->FindGroup("engine_sample");
        QV_CHILD_CHECK(group != nullptr);
        qvFMODProxy_Event* event = group->CreateEvent("engine_main");
        // Parameters come in the project's order and are reached by index or by name; an index
        // past the last gives null.
        QV_CHILD_CHECK(event->GetFMODEvent() != nullptr && event->GetNumParameters() == 3);
        const char* names[] = {"rpm", "load", "speed"};
        for (int i = 0; i < 3; ++i) QV_CHILD_CHECK(std::string(event->GetParameter(i)->GetName()) == names[i]);
        QV_CHILD_CHECK(event->GetParameter(3) == nullptr);
        qvFMODProxy_EventParameter* rpm = event->GetParameter("RPM");
        QV_CHILD_CHECK(rpm != nullptr);
        float low = -1, high = -1;
        rpm->GetRange(&low, &high);
        QV_CHILD_CHECK(low == 0.0f && high == 8000.0f);
        QV_CHILD_CHECK(events->GetLiveEvents().size() == 1);

        event->Start();
        // 4000 is halfway from 0 to 8000, so the curve gives 0.5 + (2.0 - 0.5) / 2 = 1.25, the
        // layer's factor checked below. The 1.2 set on the event is kept apart from it, on the
        // event's group.
        rpm->SetValue(4000.0f);
        event->SetPitch(1.2f);
        Barrier();
        QV_CHILD_CHECK(rpm->GetValue() == 4000.0f);
        const std::vector<qvFMOD::Event::LayerState> layers = event->GetFMODEvent()->Layers();
        QV_CHILD_CHECK(layers.size() == 1 && layers[0].playing && layers[0].pitchFactor == 1.25f);
        const qvFMODInspect inspect = qvFMOD_Inspect(events->SystemProxy().GetFMODSystem());
        QV_CHILD_CHECK(inspect.channels.size() == 1 && inspect.channels[0].group == "engine_main");
        bool pitched = false;
        for (const auto& g : inspect.groups)
            if (g.name == "engine_main") pitched = g.pitch == 1.2f;
        QV_CHILD_CHECK(pitched) << "the event's group takes the pitch";

        // A name the group does not hold: an empty proxy, and the creator returns.
        qvFMODProxy_Event* missing = group->CreateEvent("no_such_event");
        // Creation does not answer null for an unknown name. The caller gets a proxy without a
        // layer event, has to test GetFMODEvent, and still has to release it.
        QV_CHILD_CHECK(missing->GetFMODEvent() == nullptr && missing->GetNumParameters() == 0);
        missing->Release();
        // An event outliving its project lets go of its layer event, which went with the project.
        qvFMODProxy_Event* outliving = group->CreateEvent("engine_main");
        QV_CHILD_CHECK(outliving->GetFMODEvent() != nullptr);
        // Starting the broken event twice is what makes the single log line at the end a real
        // check.
        for (int i = 0; i < 2; ++i) {
            qvFMODProxy_Event* broken = group->CreateEvent("engine_broken");
            QV_CHILD_CHECK(broken->GetFMODEvent() != nullptr);
            broken->Start();
            broken->Release();
        }
        event->Release();
        // Unloading comes with one event still held, which is the case under test: the layer
        // events go with the project while the proxy belongs to its holder.
        events->UnloadProject();
        // The pointer is cleared, not left hanging, and the parameter proxies stay with the event
        // proxy.
        QV_CHILD_CHECK(outliving->GetFMODEvent() == nullptr && outliving->GetParameter(0) != nullptr);
        // Starting an event whose layer event is gone must do nothing; the empty channel list
        // below shows it.
        outliving->Start();
        outliving->Release();
        QV_CHILD_CHECK(events->GetLiveEvents().empty());
        Barrier();
        QV_CHILD_CHECK(qvFMOD_Inspect(events->SystemProxy().GetFMODSystem()).channels.empty());
        events->Release();
        const std::vector<std::uint8_t> bytes = qv_test::ReadBytes(logPath);
        const std::string text(bytes.begin(), bytes.end());
        const std::string line = "AUDIO: event layer \"missing.wav\" could not be read";
        // The first and the last place the line is found are the same, so it was logged exactly
        // once.
        QV_CHILD_CHECK(text.find(line) != std::string::npos && text.find(line) == text.rfind(line)) << text;
    });
}

TEST(AudioEvents, AProjectThatIsNotOneLeavesAnEmptyProxyAndIsLogged) {
    ProjectFolder files("RIFF, not a project\n");
    const std::string logPath = files.folder.Path() + "/audio.log";
    RunInChild([&files, logPath] {
        qv_Log_SetFileName(logPath.c_str());
        qvFMODProxy_EventSystem* events = StartIn(files.folder.Path());
        events->LoadProject();
        // A failed load still leaves a proxy in place, with no groups, so a null check on the
        // project does not reveal the failure; the group count or FindGroup does.
        QV_CHILD_CHECK(events->GetProject() && events->GetProject()->GetNumGroups() == 0);
        QV_CHILD_CHECK(events->FindGroup("engine_sample") == nullptr);
        events->Release();
        const std::vector<std::uint8_t> bytes = qv_test::ReadBytes(logPath);
        const std::string text(bytes.begin(), bytes.end());
        QV_CHILD_CHECK(text.find("AUDIO: fev: line 1: not an event project") != std::string::npos) << text;
    });
}


// ---- The device recovery ---------------------------------------------------------------------------------

struct EndCount {
    int ends = 0;
    // The user pointer is the counter itself, so the counter has to outlive the callback's time on
    // the channel.
    static void OnEnd(qvSoundChannel*, void* user) { ++static_cast<EndCount*>(user)->ends; }
};

// The result points into the inspection passed in, so that must stay alive while the group is
// used; null means no group has the name.
const qvFMODInspect::Group* FindEventTestGroup(const qvFMODInspect& inspect, const std::string& name) {
    for (const auto& g : inspect.groups)
        if (g.name == name) return &g;
    return nullptr;
}

TEST(AudioRecovery, ADeviceArrivingAfterANoSoundStartRebuildsEverything) {
    // A second group whose full event path ("project/group/event") passes 255 characters.
    const std::string longGroup(200, 'g'), longEvent(100, 'e');
    // The path is "vehicles", a slash, 200 characters, a slash and 100 more: 8 + 1 + 200 + 1 + 100
    // = 310.
    ProjectFolder files(std::string(kProject) + "group " + longGroup + "\nevent " + longEvent + "\n");
    const std::string logPath = files.folder.Path() + "/audio.log";
    RunInChild([&files, &longGroup, &longEvent, logPath] {
        QV_CHILD_CHECK(::chdir(files.folder.Path().c_str()) == 0);
        qv_Log_SetFileName(logPath.c_str());
        StartManualClock(1000);
        qvAudioSystem* audio = qv_Audio_Create(true, 8, 0);
        qvFMODProxy_EventSystem* events = audio->eventSystem;
        QV_CHILD_CHECK(events->IsNoSound());
        events->LoadProject();
        qvSoundGroup* cars = qv_Audio_CreateSoundGroup("cars", nullptr);
        qvSoundGroup* crowd = qv_Audio_CreateSoundGroup("crowd", nullptr);
        qv_SoundGroup_SetVolume(cars, 0.7f);
        qv_SoundGroup_SetVolume(crowd, 0.4f);
        // The two groups differ in volume and in pause, so state restored to the wrong group would
        // show.
        qv_SoundGroup_Pause(crowd);
        QV::qvAudioBaseDSP* tweaker = qv_Audio_CreateDSP("volume_tweaker", "quiet");
        qv_SoundGroup_AddDSP(cars, tweaker->GetProxy());
        // The buffer loops, so its one second of sound does not run out during the test, and an
        // end callback would point to the rebuild.
        qvSoundBuffer* buffer = qv_Audio_GetSoundBuffer("engine_loop.wav", true, true, false, true, false);
        StepClock(20);
        qvSoundChannel* channel = qv_SoundBuffer_CreateChannel(buffer, cars);
        qv_SoundChannel_SetVolume(channel, 0.3f);
        qv_SoundChannel_SetPosition(channel, qvV3{1.0f, 2.0f, 3.0f});
        EndCount log;
        qv_SoundChannel_SetEndCallback(channel, EndCount::OnEnd, &log);
        qv_SoundChannel_Play(channel);
        qv_Audio_Update();
        // Half a second of play gives the channel a position worth restoring. With the 60 ms
        // stepped for the change, a value of 500 to 599 is right; a restart from the beginning
        // would be well below.
        StepClock(500);
        qvFMODProxy_Event* event = events->FindGroup("engine_sample")->CreateEvent("engine_main");
        event->Start();
        // Creating the event through its group works despite the long name; the limit is met when
        // the rebuild looks the event up again by its full path.
        qvFMODProxy_Event* longOne = events->FindGroup(longGroup.c_str())->CreateEvent(longEvent.c_str());
        QV_CHILD_CHECK(longOne->GetFMODEvent() != nullptr);
        // A set-up with one reverb zone: a cave, placed and switched on.
        struct ReverbSetup : qvGameAudioSetup {
            // The rebuild asks the set-up for its reverb proxies through this override, so a zone
            // has to be in the list to be made again.
            qvFMODProxy_Reverb* reverb = nullptr;
            void CollectReverbProxies(std::vector<qvFMODProxy_Reverb*>* out) const override { out->push_back(reverb); }
        } setup;
        setup.reverb = audio->system->CreateReverb();
        qvFMOD::ReverbProperties cave;
        cave.environment = 8;
        setup.reverb->SetProperties(cave);
        setup.reverb->Set3DAttributes(qvFMOD::Vector{4.0f, 5.0f, 6.0f}, 8.0f, 10.0f);
        setup.reverb->SetActive(true);
        Barrier();
        // Kept only to be compared: the rebuild makes a new system, so this one is not to be used
        // afterwards.
        qvFMOD::System* before = audio->system->GetFMODSystem();

        qvFMOD_SetDeviceAvailable(true);
        qvFMOD_NotifyDeviceListChanged();
        StepClock(60);  // the change arrives in one update; the next rebuilds
        qv_Audio_Update();
        QV_CHILD_CHECK(!events->IsNoSound());
        qvFMOD::System* after = audio->system->GetFMODSystem();
        QV_CHILD_CHECK(after && after != before);
        const qvFMODInspect inspect = qvFMOD_Inspect(after);
        QV_CHILD_CHECK(inspect.output != 2) << "off the no-sound output";
        const qvFMODInspect::Group* carsGroup = FindEventTestGroup(inspect, "cars");
        const qvFMODInspect::Group* crowdGroup = FindEventTestGroup(inspect, "crowd");
        QV_CHILD_CHECK(carsGroup && crowdGroup);
        QV_CHILD_CHECK(carsGroup->volume == 0.7f && !carsGroup->paused);
        QV_CHILD_CHECK(crowdGroup->volume == 0.4f && crowdGroup->paused);
        QV_CHILD_CHECK(carsGroup->dsps == std::vector<std::string>{"DSP: Volume Tweaker"}) << "the unit on its group";
        const qvFMODInspect::ChannelInfo* replayed = nullptr;
        // The rebuilt channel is a new one on a new system, so it is found by its group; the
        // event's own channel sits under another group.
        for (const auto& c : inspect.channels)
            if (c.group == "cars") replayed = &c;
        QV_CHILD_CHECK(replayed != nullptr) << "the channel plays again";
        QV_CHILD_CHECK(replayed->positionMs >= 500 && replayed->positionMs < 600) << replayed->positionMs;
        QV_CHILD_CHECK(replayed->volume == 0.3f && !replayed->paused);
        QV_CHILD_CHECK(replayed->position.x == 1.0f && replayed->position.y == 2.0f && replayed->position.z == 3.0f);
        // The event proxy held since before the rebuild now wraps a new layer event, started again
        // as it had been.
        QV_CHILD_CHECK(event->GetFMODEvent() && event->GetFMODEvent()->IsPlaying() && !event->GetPaused());
        QV_CHILD_CHECK(inspect.reverbs.size() == 1) << "the set-up's reverb is made again";
        QV_CHILD_CHECK(inspect.reverbs[0].properties.environment == 8 && inspect.reverbs[0].active)
            << inspect.reverbs[0].properties.environment << " " << inspect.reverbs[0].active;
        QV_CHILD_CHECK(inspect.reverbs[0].position.y == 5.0f && inspect.reverbs[0].minDistance == 8.0f &&
                       inspect.reverbs[0].maxDistance == 10.0f);
        // The layer's old channels went with the old system, yet the owner's callback must stay
        // silent, or the owner would take the sound as over.
        QV_CHILD_CHECK(log.ends == 0) << "no end reached the channel's owner during the rebuild";
        QV_CHILD_CHECK(!events->IsRecovering());
        // At 310 characters the path is over the 255 limit, so the proxy is left empty, as after
        // an unload, and the log says why.
        QV_CHILD_CHECK(longOne->GetFMODEvent() == nullptr) << "refused, not cut to another event's path";
        const std::vector<std::uint8_t> bytes = qv_test::ReadBytes(logPath);
        QV_CHILD_CHECK(std::string(bytes.begin(), bytes.end()).find("AUDIO: event path too long") != std::string::npos);

        // With sound working, a device-list change only picks the first driver.
        qvFMOD_NotifyDeviceListChanged();
        StepClock(60);
        // The same system address shows there was no second rebuild.
        QV_CHILD_CHECK(audio->system->GetFMODSystem() == after);

        setup.reverb->Release();
        event->Release();
        longOne->Release();
        // The shut-down may end the channel, so the counter is taken off it first.
        qv_SoundChannel_SetEndCallback(channel, nullptr, nullptr);
        qv_SoundBuffer_Release(buffer);
        SleepsPassTimeOnThisThread();
        qv_Audio_Delete();
    });
}

}  // namespace
