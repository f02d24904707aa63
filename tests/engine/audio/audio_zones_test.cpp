// Reverb zones and ambient sounds over a level's static volumes: which reverbs the layer holds, where and
// when they are on; which ambient channels play, where, and which exclusive volume silences the rest.
// Each scenario runs in a child on the manual clock (the audio thread starts once per process); the
// static-volume update is the product's own, stepped by the same clock.
#include "tests/support/child_process.h"
#include "engine/audio/ambient/qv_AmbientAudioManager.h"
#include "engine/audio/proxies/qv_FMODProxy.h"
#include "engine/audio/system/qv_SoundDefinition.h"
#include "engine/audio/reverb/qv_AudioReverbManager.h"
#include "engine/audio/system/qv_AudioSystem.h"
#include "engine/audio/system/qv_SoundChannel.h"
#include "engine/content/lump/qv_Lump.h"
#include "tests/engine/audio/audio_test_clock.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace audio_zones_test {
namespace {

using qv_test::RunInChild;
using namespace qv_audio_test;

// The tolerance is absolute, which suits the coordinates and distances used here, all of them
// below a few hundred. A NaN on either side compares false, so a broken result fails the check
// instead of slipping through.
bool Near(float a, float b) { return std::fabs(a - b) < 1e-4f; }
bool Near(const qvFMOD::Vector& v, float x, float y, float z) { return Near(v.x, x) && Near(v.y, y) && Near(v.z, z); }

// The clock goes manual before the audio system is created, so the system never runs on real time.
// The static volumes are global to the process, so they are emptied here and each scenario adds
// its own groups afterwards.
qvAudioSystem* StartAudio() {
    StartManualClock(1000);
    qvAudioSystem* audio = qv_Audio_Create(true, 16, 0);
    QV_CHILD_CHECK(audio);
    qv_StaticVolumes_Clear();
    return audio;
}

// The deletion waits for the channels it stops: its sleeps pass time on the manual clock.
void EndAudio() {
    qv_StaticVolumes_Clear();
    SleepsPassTimeOnThisThread();
    qv_Audio_Delete();
}

// Returns a snapshot by value: it does not follow later changes, so a test has to call this again
// after each step it wants to look at. The barrier comes first so that the snapshot is taken after
// it.
qvFMODInspect Inspect(qvAudioSystem* audio) {
    Barrier();
    return qvFMOD_Inspect(audio->system->GetFMODSystem());
}

// One static-volume update (it needs time to pass), then the audio update.
void Tick() {
    // The volumes are updated before the audio, so whatever a listener's entering or leaving
    // starts or stops is already requested when the audio update of the same tick runs.
    StepClock(20);
    qv_StaticVolumes_Update();
    qv_Audio_Update();
}

// Builds the sphere completely before it joins the group. The user data is the text the managers
// read: a preset name in a reverb group, marks and a sound definition name in an ambient group.
QV::CSphereVolume* Sphere(QV::CStaticVolumeGroupImpl* group, const char* name, const char* userData, qvV3 at,
                          float radius) {
    QV::CSphereVolume* sphere = qv_StaticVolumes_NewSphere();
    sphere->SetName(name);
    sphere->SetUserData(userData);
    sphere->SetPosition(at);
    sphere->SetRadius(radius);
    QV_CHILD_CHECK(group->AddVolume(sphere));
    return sphere;
}

// A capsule given by the two ends of its axis and a radius around it. The shape reaches past both
// ends by the radius, which the tests use to put a listener inside the volume but beyond the axis.
QV::CTicTacVolume* TicTac(QV::CStaticVolumeGroupImpl* group, const char* name, const char* userData, qvV3 a, qvV3 b,
                          float radius) {
    QV::CTicTacVolume* tictac = qv_StaticVolumes_NewTicTac();
    tictac->SetName(name);
    tictac->SetUserData(userData);
    tictac->SetEnd(0, a);
    tictac->SetEnd(1, b);
    tictac->SetRadius(radius);
    QV_CHILD_CHECK(group->AddVolume(tictac));
    return tictac;
}

// Moves the listener only. Zones and sounds react at the next static-volume update, so a tick has
// to follow before a result is checked.
void MoveTo(QV::Lump& lump, qvV3 at) { lump.SetPosition(at); }

TEST(AudioZones, AxisProjectionIsUnclampedAndADegenerateAxisGivesItsStart) {
    // The expected points follow from t = (x - p0)·(p1 - p0) / |p1 - p0|², applied to the axis.
    // For x = (12, 1, 0) that is 120 / 100 = 1.2, giving (12, 0, 0); for (-3, 0, 2) it is -0.3,
    // giving (-3, 0, 0). Neither is pulled back to an end. The last row has a squared length of 0.
    const struct {
        qvV3 p0, p1, x, expected;
    } cases[] = {
        {{0, 0, 0}, {10, 0, 0}, {4, 3, 0}, {4, 0, 0}},
        {{0, 0, 0}, {10, 0, 0}, {12, 1, 0}, {12, 0, 0}},
        {{0, 0, 0}, {10, 0, 0}, {-3, 0, 2}, {-3, 0, 0}},
        {{2, 2, 2}, {2, 2, 2}, {9, 9, 9}, {2, 2, 2}},  // no axis: no division by zero
    };
    for (const auto& c : cases) {
        const qvV3 at = QV::qv_Audio_ProjectOntoAxis(c.p0, c.p1, c.x);
        EXPECT_TRUE(Near(at.x, c.expected.x) && Near(at.y, c.expected.y) && Near(at.z, c.expected.z))
            << at.x << "," << at.y << "," << at.z;
    }
}

// Five volumes of four shapes cover the size rule of each shape. The preset names are written in
// mixed, lower and upper case on purpose, since the lookup must ignore case, and one name matches
// no preset.
TEST(AudioZones, EveryReverbVolumeGetsItsPresetAndSizeAndIsOnOnlyWhileTheListenerIsInside) {
    RunInChild([] {
        qvAudioSystem* audio = StartAudio();
        QV::CStaticVolumeGroupImpl* group = qv_StaticVolumes_CreateGroup("REVERBS");
        Sphere(group, "a", "Cave", {100, 0, 0}, 10);
        Sphere(group, "b", "parkinglot", {119, 0, 0}, 10);  // touches "a" at x = 109 .. 110
        QV::CCuboidVolume* box = qv_StaticVolumes_NewCuboid();
        box->SetName("c");
        box->SetUserData("no such preset");
        // Half extents of 3, 4 and 12 make the corner distance a whole number: sqrt(9 + 16 + 144)
        // = 13.
        box->SetBox({-3, -4, -12}, {3, 4, 12});
        QV_CHILD_CHECK(group->AddVolume(box));
        TicTac(group, "d", "TUNNEL", {0, 50, 0}, {10, 50, 0}, 5);
        QV::CMetaVolume* meta = qv_StaticVolumes_NewMeta();
        meta->SetName("e");
        meta->SetUserData("Arena");
        QV_CHILD_CHECK(group->AddVolume(meta));

        QV::Lump listener("listener");
        // Far outside: the volumes on the x axis end at x = 129. The reverbs must therefore exist
        // after Setup() without one of them being on.
        MoveTo(listener, {500, 0, 0});
        QV::qvAudioReverbManager reverbs;
        reverbs.Setup(qv_StaticVolumes_Get(), &listener);
        // A volume with an unknown preset and one without an extent still get their pair, so the
        // indices below match the order in which the volumes were added.
        QV_CHILD_CHECK(reverbs.IsRegistered() && reverbs.Pairs().size() == 5);

        qvFMODInspect inspect = Inspect(audio);
        QV_CHILD_CHECK(inspect.reverbs.size() == 5) << inspect.reverbs.size();
        // In the order the volumes were added. The full-strength distance is 0.8 of the size for
        // the spheres and the box (10 gives 8, 13 gives 10.4) but 0.85 for the capsule (5 gives
        // 4.25). The unknown preset shows as environment -1, and the capsule starts at the middle
        // of its axis, (5, 50, 0).
        const struct {
            int environment;
            float full, size;
            qvFMOD::Vector at;
        } expected[] = {
            {8, 8.0f, 10.0f, {100, 0, 0}},
            {20, 8.0f, 10.0f, {119, 0, 0}},
            {-1, 0.8f * 13.0f, 13.0f, {0, 0, 0}},  // distance to the stored corner (-3, -4, -12)
            {22, 4.25f, 5.0f, {5, 50, 0}},
            {9, 0.0f, 0.0f, {0, 0, 0}},
        };
        for (int i = 0; i < 5; ++i) {
            const qvFMODInspect::ReverbInfo& r = inspect.reverbs[i];
            QV_CHILD_CHECK(r.properties.environment == expected[i].environment) << i << ": " << r.properties.environment;
            QV_CHILD_CHECK(Near(r.minDistance, expected[i].full) && Near(r.maxDistance, expected[i].size))
                << i << ": " << r.minDistance << " .. " << r.maxDistance;
            QV_CHILD_CHECK(Near(r.position, expected[i].at.x, expected[i].at.y, expected[i].at.z)) << i;
            QV_CHILD_CHECK(!r.active) << i << " is on before the listener entered";
        }
        // One reverb is sampled beyond its environment number, to show that the rest of the
        // preset's properties arrive as well.
        QV_CHILD_CHECK(inspect.reverbs[0].properties.flags == 0x1F && Near(inspect.reverbs[0].properties.decayTime, 2.91f));

        // 5 from the centre of "a" and 14 from that of "b", both of radius 10: inside "a" only.
        MoveTo(listener, {105, 0, 0});
        Tick();
        inspect = Inspect(audio);
        QV_CHILD_CHECK(inspect.reverbs[0].active && !inspect.reverbs[1].active);

        // Leaving one volume for the next switches both in the same update.
        MoveTo(listener, {111, 0, 0});
        // x = 111 is 11 from "a" and 8 from "b". The step from 105 jumps over the overlap at 109
        // .. 110, so one update has to handle both the leaving and the entering.
        Tick();
        inspect = Inspect(audio);
        QV_CHILD_CHECK(!inspect.reverbs[0].active && inspect.reverbs[1].active);

        // The collected pointers are the zones' own proxies in the order of Pairs(), not copies.
        // They are not to be used once Shutdown() has released the reverbs.
        std::vector<qvFMODProxy_Reverb*> proxies;
        reverbs.CollectReverbProxies(&proxies);
        QV_CHILD_CHECK(proxies.size() == 5 && proxies[0] == reverbs.Pairs()[0].zone->reverb);

        // Shut-down releases every reverb and leaves the group without the listener.
        reverbs.Shutdown();
        inspect = Inspect(audio);
        QV_CHILD_CHECK(inspect.reverbs.empty()) << inspect.reverbs.size();
        QV_CHILD_CHECK(group->Entries().empty() && !reverbs.IsRegistered());
        // The manager is a local that is destroyed only after this call, so its explicit shut-down
        // has to come before the audio system is deleted.
        EndAudio();
    });
}

TEST(AudioZones, ACapsuleReverbSlidesWithTheListenerAndALevelWithoutReverbsGetsNone) {
    RunInChild([] {
        qvAudioSystem* audio = StartAudio();
        QV::Lump listener("listener");
        {
            // This has to run before the "REVERBS" group is created below: with no such group,
            // Setup() must neither register the listener nor create a reverb.
            QV::qvAudioReverbManager none;
            none.Setup(qv_StaticVolumes_Get(), &listener);
            QV_CHILD_CHECK(!none.IsRegistered() && none.Pairs().empty());
            QV_CHILD_CHECK(Inspect(audio).reverbs.empty());
        }
        QV::CStaticVolumeGroupImpl* group = qv_StaticVolumes_CreateGroup("REVERBS");
        TicTac(group, "t", "Tunnel", {0, 0, 0}, {10, 0, 0}, 5);
        QV::qvAudioReverbManager reverbs;
        MoveTo(listener, {4, 3, 0});
        reverbs.Setup(qv_StaticVolumes_Get(), &listener);
        Tick();  // entered
        // The first tick only switches the reverb on; the position is checked after a second one.
        // The listener at (4, 3, 0) is 3 from the axis, within the radius of 5, and projects to
        // (4, 0, 0).
        Tick();  // still inside: placed on the axis
        qvFMODInspect inspect = Inspect(audio);
        QV_CHILD_CHECK(inspect.reverbs.size() == 1 && inspect.reverbs[0].active);
        QV_CHILD_CHECK(Near(inspect.reverbs[0].position, 4, 0, 0));
        QV_CHILD_CHECK(Near(inspect.reverbs[0].minDistance, 4.25f) && Near(inspect.reverbs[0].maxDistance, 5.0f));
        // The distance to the axis' end (10, 0, 0) is sqrt(4 + 1), about 2.2, so the listener
        // never left and a single tick is enough. The reverb goes to x = 12, not 10, because the
        // projection is not clamped.
        MoveTo(listener, {12, 1, 0});  // inside the end cap, past the axis' end
        Tick();
        inspect = Inspect(audio);
        QV_CHILD_CHECK(Near(inspect.reverbs[0].position, 12, 0, 0));
        reverbs.Shutdown();
        EndAudio();
    });
}

// Looping 3D sounds behind four definitions, and the channels of the layer that play them.
struct AmbientSounds {
    qv_test::TempFolder folder;
    std::vector<std::string> paths;
    AmbientSounds() {
        // The same bytes are written under four names, because the tests tell channels apart by
        // file name alone. The order of the names fixes the index that Define() takes: 0 wind, 1
        // drip, 2 birds, 3 crowd.
        const std::string b = SilentWav(22050, 22050);
        for (const char* name : {"wind", "drip", "birds", "crowd"}) {
            paths.push_back(folder.Path() + "/" + name + ".wav");
            qv_test::WriteBytes(paths.back(), std::vector<std::uint8_t>(b.begin(), b.end()));
        }
    }
    // Binds a file to a definition name, and the two need not resemble each other: a test can let
    // "river" play birds.wav. Defining a name a second time would add a variation to the existing
    // definition rather than replace it.
    void Define(int index, const char* definition) const {
        qvSoundBuffer* buffer = qv_Audio_GetSoundBuffer(paths[index].c_str(), true, true, false, true, false);
        QV_CHILD_CHECK(buffer);
        qv_SoundDefinition_AddVariation(qv_Audio_FindOrCreateSoundDefinition(definition), buffer);
        // Gives back the reference taken above. The definition still plays the buffer afterwards.
        qv_SoundBuffer_Release(buffer);
    }
};

// The playing channels by sound file name (without folder), in channel order.
std::vector<std::string> Playing(qvAudioSystem* audio) {
    std::vector<std::string> names;
    // The loop binds to a member of the returned temporary, which keeps the whole snapshot alive
    // until the loop ends.
    for (const auto& c : Inspect(audio).channels) {
        if (c.paused) continue;
        names.push_back(c.sound.substr(c.sound.find_last_of('/') + 1));
    }
    // Sorted by name, so the expected strings do not depend on which channel a sound happened to
    // get.
    std::sort(names.begin(), names.end());
    return names;
}
const qvFMODInspect::ChannelInfo* LayerChannel(qvAudioSystem* audio, const char* file) {
    // The returned pointer leads into this static snapshot, so it is valid only until the next
    // call: use one result before asking for another. The match is on the end of the path and,
    // unlike Playing(), also finds paused channels. Without a match the result is null.
    static qvFMODInspect inspect;
    inspect = Inspect(audio);
    for (const auto& c : inspect.channels)
        if (c.sound.size() >= std::strlen(file) && c.sound.compare(c.sound.size() - std::strlen(file), std::string::npos, file) == 0)
            return &c;
    return nullptr;
}
// Each name is followed by a space, the last one too, so expected strings end in a space and an
// empty list gives an empty string.
std::string Join(const std::vector<std::string>& names) {
    std::string s;
    for (const std::string& n : names) s += n + " ";
    return s;
}

TEST(AudioZones, AnExclusiveAmbientVolumeSilencesTheOthersAndTheDefaultUntilTheListenerLeaves) {
    AmbientSounds sounds;
    RunInChild([&sounds] {
        qvAudioSystem* audio = StartAudio();
        sounds.Define(0, "amb_wind");
        sounds.Define(1, "amb_drip");
        sounds.Define(2, "amb_birds");
        sounds.Define(3, "amb_crowd");
        // Set before Setup(), which gives the default sound its item. The name differs from the
        // definition "amb_wind" only in case and must still find it.
        QV_CHILD_CHECK(QV::qv_AmbientAudio_SetDefaultName("AMB_WIND"));
        QV::CStaticVolumeGroupImpl* group = qv_StaticVolumes_CreateGroup("AMBIENT");
        Sphere(group, "cave", "- amb_drip", {0, 0, 0}, 5);
        Sphere(group, "wood", "amb_birds", {4, 0, 0}, 10);
        Sphere(group, "stand", "+ amb_crowd extra words", {-4, 0, 0}, 10);

        QV::Lump listener("listener");
        // 12 from "cave" (radius 5), 8 from "wood" (10) and 16 from "stand" (10).
        MoveTo(listener, {12, 0, 0});  // in "wood" only
        QV::qvAmbientAudioManager ambient;
        QV_CHILD_CHECK(ambient.Setup(qv_StaticVolumes_Get(), &listener));
        // The default sound comes first and has no volume; the volumes follow in the order they
        // were added, so Items()[3] is "stand".
        QV_CHILD_CHECK(ambient.Items().size() == 4 && !ambient.Items()[0].volume);
        Tick();
        QV_CHILD_CHECK(Join(Playing(audio)) == "birds.wav wind.wav ") << Join(Playing(audio));
        // The default sound has no position; the volume's sound sits at the volume.
        QV_CHILD_CHECK(LayerChannel(audio, "wind.wav")->mode & qvFMOD::kMode2D);
        QV_CHILD_CHECK(Near(LayerChannel(audio, "birds.wav")->position, 4, 0, 0));

        // Inside all three: only the exclusive one plays.
        MoveTo(listener, {1, 0, 0});
        // At (1, 0, 0) the distances are 1, 3 and 5, inside all three radii.
        Tick();
        QV_CHILD_CHECK(Join(Playing(audio)) == "drip.wav ") << Join(Playing(audio));

        // Out of the exclusive one, in "+ crowd" and "wood": both play with the default again.
        MoveTo(listener, {0, 7, 0});
        // 7 is outside the radius 5 of "cave", while sqrt(16 + 49), about 8.1, is inside both
        // larger spheres.
        Tick();
        QV_CHILD_CHECK(Join(Playing(audio)) == "birds.wav crowd.wav wind.wav ") << Join(Playing(audio));

        // Leaving stops a sound at once; coming back starts it from the beginning.
        StepClock(300);
        // At x = 13 only "wood" still holds the listener, 9 from its centre. The 300 ms just
        // passed bring the crowd sound well beyond the 100 ms allowed after its restart.
        MoveTo(listener, {13, 0, 0});
        // A Tick() taken apart, to look between its two updates: the item must have let go of its
        // channel before the audio update runs.
        StepClock(20);
        qv_StaticVolumes_Update();
        QV_CHILD_CHECK(!ambient.Items()[3].channel) << "left volume still holds its sound";
        qv_Audio_Update();
        QV_CHILD_CHECK(Join(Playing(audio)) == "birds.wav wind.wav ") << Join(Playing(audio));
        MoveTo(listener, {0, 7, 0});
        Tick();
        const qvFMODInspect::ChannelInfo* crowd = LayerChannel(audio, "crowd.wav");
        // Only the 20 ms of one tick have passed since the return. A sound that had been paused
        // and resumed would stand at 300 ms or more.
        QV_CHILD_CHECK(crowd && crowd->positionMs < 100) << (crowd ? crowd->positionMs : 0);

        // Shut-down stops everything, unregisters and forgets the default name.
        ambient.Shutdown();
        StepClock(40);
        qv_Audio_Update();
        QV_CHILD_CHECK(Playing(audio).empty()) << Join(Playing(audio));
        // With the default name gone, a later manager that wants a default sound needs it set
        // again.
        QV_CHILD_CHECK(group->Entries().empty() && QV::qv_AmbientAudio_GetDefaultName()[0] == '\0');
        EndAudio();
    });
}

TEST(AudioZones, ACapsuleSoundFollowsTheListenerAndASphereSoundStaysPut) {
    AmbientSounds sounds;
    RunInChild([&sounds] {
        qvAudioSystem* audio = StartAudio();
        sounds.Define(2, "river");
        sounds.Define(3, "fountain");
        QV::CStaticVolumeGroupImpl* group = qv_StaticVolumes_CreateGroup("AMBIENT");
        TicTac(group, "bank", "river", {0, 0, 0}, {100, 0, 0}, 20);
        Sphere(group, "square", "fountain", {30, 5, 0}, 20);
        QV::Lump listener("listener");
        // 5 from the capsule's axis and 10 from the fountain, inside both radii of 20. The axis
        // runs along x, so the river sound belongs at (20, 0, 0).
        MoveTo(listener, {20, 5, 0});
        QV::qvAmbientAudioManager ambient;
        QV_CHILD_CHECK(ambient.Setup(qv_StaticVolumes_Get(), &listener));
        Tick();
        QV_CHILD_CHECK(Near(LayerChannel(audio, "birds.wav")->position, 20, 0, 0));
        QV_CHILD_CHECK(Near(LayerChannel(audio, "crowd.wav")->position, 30, 5, 0));
        // Still inside both volumes, so neither sound restarts and only the positions can differ:
        // the river moves on to x = 35, the fountain stays at its centre.
        MoveTo(listener, {35, 8, 0});
        Tick();
        QV_CHILD_CHECK(Near(LayerChannel(audio, "birds.wav")->position, 35, 0, 0));
        QV_CHILD_CHECK(Near(LayerChannel(audio, "crowd.wav")->position, 30, 5, 0));
        ambient.Shutdown();
        EndAudio();
    });
}

TEST(AudioZones, ADefaultSoundPlaysWithoutAmbientVolumesAndAnUnknownNameIsRetriedEachUpdate) {
    AmbientSounds sounds;
    RunInChild([&sounds] {
        qvAudioSystem* audio = StartAudio();
        QV::Lump listener("listener");
        {
            // Neither volumes nor a default: nothing to listen to.
            QV::qvAmbientAudioManager quiet;
            // A refused Setup() must leave nothing behind, neither a registered listener nor an
            // empty "AMBIENT" group.
            QV_CHILD_CHECK(!quiet.Setup(qv_StaticVolumes_Get(), &listener) && !quiet.IsRegistered());
            QV_CHILD_CHECK(!qv_StaticVolumes_FindGroup("AMBIENT", false));
        }
        QV_CHILD_CHECK(QV::qv_AmbientAudio_SetDefaultName("hum"));
        QV_CHILD_CHECK(!QV::qv_AmbientAudio_SetDefaultName(std::string(256, 'x').c_str()));
        QV_CHILD_CHECK(std::string(QV::qv_AmbientAudio_GetDefaultName()) == "hum") << "a refused name kept";
        QV::qvAmbientAudioManager ambient;
        QV_CHILD_CHECK(ambient.Setup(qv_StaticVolumes_Get(), &listener));
        // With a default name Setup() makes the group itself, as the listener must be registered
        // somewhere to receive updates. Entries() counts listeners, not volumes, hence one entry
        // beside no volumes.
        QV::CStaticVolumeGroupImpl* group = qv_StaticVolumes_FindGroup("AMBIENT", false);
        QV_CHILD_CHECK(group && group->Volumes().empty() && group->Entries().size() == 1);
        Tick();
        QV_CHILD_CHECK(Playing(audio).empty()) << "no definition \"hum\" yet";
        // The definition appears after Setup() and the listener does not move, so only a new
        // attempt during the update can start the sound.
        sounds.Define(0, "Hum");
        Tick();
        QV_CHILD_CHECK(Join(Playing(audio)) == "wind.wav ") << Join(Playing(audio));
        QV_CHILD_CHECK(LayerChannel(audio, "wind.wav")->mode & qvFMOD::kMode2D);
        ambient.Shutdown();
        EndAudio();
    });
}

// With two or more words the first holds the marks and the second the name; the rest is ignored,
// as are repeated spaces. A '-' anywhere among the marks makes the volume exclusive, while other
// characters there change nothing. A single word is the name itself.
TEST(AudioZones, AmbientVolumeNamesGiveTheDefinitionAndTheExclusiveFlag) {
    const struct {
        const char* text;
        const char* name;
        bool exclusive;
    } cases[] = {
        {"birds", "birds", false},      {"- drip", "drip", true},         {"+ crowd", "crowd", false},
        {"+- both", "both", true},      {"-+ both", "both", true},        {"x wind more", "wind", false},
        {"", "", false},                {"  spaced   out ", "out", false},
    };
    for (const auto& c : cases) {
        QV::qvAmbientAudioItem item;
        // Starts from the opposite value, so the parser has to write the flag in both directions
        // to pass.
        item.exclusive = !c.exclusive;
        QV::qv_AmbientAudio_ParseName(c.text, &item);
        EXPECT_STREQ(item.name, c.name) << '"' << c.text << '"';
        EXPECT_EQ(item.exclusive, c.exclusive) << '"' << c.text << '"';
    }
}

}  // namespace
}  // namespace audio_zones_test
