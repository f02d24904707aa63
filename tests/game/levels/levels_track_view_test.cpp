// The track view: environment maps in the renderer's slots and their references, the default texture
// for a missing map, maps loaded on the content threads bound only for their own race, the lighting
// overrides on every view and cube-map face, and the alternate lighting's sound switch.
#include "game/levels/view/CGameTrackView.h"

#include <gtest/gtest.h>

#include <map>
#include <utility>
#include <vector>

#include "engine/content/front/qv_Content.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/light/qv_Light.h"
#include "engine/graphics/data/light/qv_LightFile.h"
#include "engine/physics/step/qv_MechanicsClock.h"
#include "game/levels/CGameTrack.h"
#include "levels_LightRigSupport.h"
#include "support/temp_folder.h"

namespace {

// The graphics object as the view sees it: two views, two players' cube-map renderers, eight renderer
// slots, and a record of every call.
class RecordingServices : public ITrackViewServices {
public:
    TrackEnvironmentRecord views[2];
    TrackEnvironmentRecord faces[2][kQvCubeMapFaces];
    // When false, GetCubeMapFace returns null for the second player, so the view must pass over
    // the missing faces.
    bool secondPlayerHasRenderer = true;
    // What is bound at present, while bindings keeps each call in order. A null image erases its
    // slot, so an empty map means that what was bound has been unbound.
    std::map<int, qvImage*> slots;
    std::vector<std::pair<int, qvImage*>> bindings;
    std::vector<bool> audioSwitches;
    std::vector<QV::Lump*> givenLights;
    // Notes only whether a saved light came with the call. The pointer is not kept, so nothing
    // here relies on how long that light lives.
    std::vector<bool> givenSaved;
    QV::Lump* lightSources[2] = {};
    qvImage* defaultTexture = nullptr;
    // Slots are counted from 0, so 8 makes 7 the last one that can be used.
    int slotCount = 8;

    int GetRenderViewCount() override { return 2; }
    TrackEnvironmentRecord* GetViewEnvironment(int view) override { return &views[view]; }
    void SetViewLightSource(int view, QV::Lump* lights) override { lightSources[view] = lights; }
    int GetPlayerCount() override { return 2; }
    TrackEnvironmentRecord* GetCubeMapFace(int player, int face) override {
        return player == 1 && !secondPlayerHasRenderer ? nullptr : &faces[player][face];
    }
    int commits = 0;
    void CommitEnvironment() override { ++commits; }
    void SetEnvironmentLights(QV::Lump* lights, const QV::Light* saved) override {
        givenLights.push_back(lights);
        givenSaved.push_back(saved != nullptr);
    }
    void SetEnvironmentLightParameters(const qvV3&, const qvV3&, float) override {}
    void SetEnvironmentImage(int slot, qvImage* image) override {
        bindings.emplace_back(slot, image);
        if (image) {
            slots[slot] = image;
        } else {
            slots.erase(slot);
        }
    }
    int GetEnvironmentSlotCount() override { return slotCount; }
    qvImage* GetDefaultTexture() override { return defaultTexture; }
    // Counts the requests without rebuilding anything, so a test can tell that a new light list
    // asked for exactly one.
    void RequestLightBufferRebuild() override { ++lightRebuilds; }
    int lightRebuilds = 0;
    bool sky = true;
    bool IsSkyEnabled() override { return sky; }
    void SetAlternateAudio(bool on) override { audioSwitches.push_back(on); }
};

// The caller owns the one reference the image starts with and must release it. The counts in the
// tests are that one plus whatever the view holds.
qvImage* NewImage(const char* name) { return qv_Image_CreateEmpty(4, 4, 0, name); }

class TrackView : public ::testing::Test {
protected:
    void SetUp() override { view.SetServices(&services); }
    // The mode is global to the physics. Resetting it here also covers a test that stops early at
    // a failed assertion while steps count as re-run.
    void TearDown() override { qv_Physics_SetResimulationMode(0); }
    // Declared before the view and therefore destroyed after it, so the view's pointer to the
    // services holds through its destruction.
    RecordingServices services;
    CGameTrackView view;
};

TEST_F(TrackView, MapsTakeSlotsFromTwoWithAReferenceEachAndAllGoTogether) {
    qvImage* images[3] = {NewImage("a"), NewImage("b"), NewImage("c")};
    for (qvImage* image : images) ASSERT_TRUE(view.SetEnvironmentMap(image));
    // The first map goes to slot 2 and the others follow in the order they were set.
    EXPECT_EQ(services.slots, (std::map<int, qvImage*>{{2, images[0]}, {3, images[1]}, {4, images[2]}}));
    // One reference is the test's and one the view's. Releasing the maps gives back only the
    // view's, which leaves 1.
    for (qvImage* image : images) EXPECT_EQ(image->GetRefCount(), 2);

    view.ReleaseEnvironmentMaps();
    EXPECT_TRUE(services.slots.empty());
    EXPECT_TRUE(view.GetEnvironmentMaps().empty());
    for (qvImage* image : images) {
        EXPECT_EQ(image->GetRefCount(), 1);
        qv_Image_Release(image);
    }
}

TEST_F(TrackView, AMapBeyondTheRenderersSlotsIsRefusedAndKeepsNoReference) {
    // Three slots are numbered 0 to 2. The first map takes 2, and the second would need 3.
    services.slotCount = 3;
    qvImage* first = NewImage("first");
    qvImage* second = NewImage("second");
    EXPECT_TRUE(view.SetEnvironmentMap(first));
    EXPECT_FALSE(view.SetEnvironmentMap(second)) << "slot 3 does not exist";
    // A reference kept for a refused map would never be given back, since the view does not list
    // that map.
    EXPECT_EQ(second->GetRefCount(), 1);
    EXPECT_EQ(view.GetEnvironmentMaps().size(), 1u);
    EXPECT_FALSE(view.SetEnvironmentMap(nullptr));
    view.Unload();
    qv_Image_Release(first);
    qv_Image_Release(second);
}

TEST_F(TrackView, AMissingOrRefusedMapBindsTheDefaultTexture) {
    services.defaultTexture = NewImage("default");
    // The first name has no file behind it and the second would leave the folder. Both must end
    // the same way, with the default texture in one slot.
    for (const char* name : {"no_such_map", "..\\outside"}) {
        // The record is emptied before each name, so the one slot found afterwards comes from this
        // round.
        services.slots.clear();
        view.LoadEnvMap(name);
        ASSERT_EQ(services.slots.size(), 1u) << name;
        EXPECT_EQ(services.slots.begin()->second, services.defaultTexture) << name;
        view.ReleaseEnvironmentMaps();
    }
    // Each round bound the texture once and released it once, so only the test's own reference is
    // left after the two.
    EXPECT_EQ(services.defaultTexture->GetRefCount(), 1);
    qv_Image_Release(services.defaultTexture);
}

TEST_F(TrackView, LoadedMapsAreBoundOnlyForTheRaceThatAskedAndOtherwiseReleased) {
    qvImage* current = NewImage("current");
    qvImage* stale = NewImage("stale");
    qvImage* orphan = NewImage("orphan");
    // Each posted image carries the completion's reference.
    qv_Image_TryAddRef(current);
    // stale gets two extra references, one for each post, and so stands at 3 until both are
    // released. The reference posted with current passes to the view, which is why its count ends
    // at 2 and not 3.
    qv_Image_TryAddRef(stale);
    qv_Image_TryAddRef(stale);  // posted twice
    qv_Image_TryAddRef(orphan);

    // The generation names the race that asked. It is read before the unload, which moves it on,
    // so that maps posted with it count as late.
    const std::uint32_t before = view.GetGeneration();
    // This one is already waiting when the race goes, and the next is posted only afterwards. Both
    // orders must end in a release and not in a slot.
    view.GetMapInbox().lock()->Post(stale, before);
    view.Unload();  // the race that asked has gone
    view.GetMapInbox().lock()->Post(stale, before);
    view.GetMapInbox().lock()->Post(current, view.GetGeneration());
    view.DrainLoadedMaps();
    EXPECT_EQ(services.slots, (std::map<int, qvImage*>{{2, current}}));
    EXPECT_EQ(current->GetRefCount(), 2) << "the view's reference only";
    EXPECT_EQ(stale->GetRefCount(), 1) << "both stale posts released";

    // A completion that outlives its view finds no inbox.
    std::weak_ptr<TrackViewMapInbox> inbox;
    {
        CGameTrackView gone;
        // Only a weak pointer is held, as a completion on another thread would do. The inbox can
        // then die with its view, and a late completion finds that lock() gives null.
        inbox = gone.GetMapInbox();
        // Posted but never drained, so the reference has to be given back when the view and its
        // inbox are destroyed.
        inbox.lock()->Post(orphan, gone.GetGeneration());
    }
    EXPECT_TRUE(inbox.expired());
    EXPECT_EQ(orphan->GetRefCount(), 1) << "what was waiting went with the view";

    view.Unload();
    for (qvImage* image : {current, stale, orphan}) qv_Image_Release(image);
}

TEST_F(TrackView, OverridesWriteTheirMaskedItemsIntoEveryViewAndFace) {
    // 7 marks an item that must stay untouched: the first record carries 99 for it but leaves it
    // out of its mask.
    for (auto& record : services.views) record.scalarA = 7.0f;
    // A flag that has nothing to do with the overrides. It must survive both setting and clearing
    // the override flag.
    services.views[1].flags = 0x1;
    services.secondPlayerHasRenderer = false;
    LightingOverrides record;
    // The mask decides which items are written; the value only says what to write. FlagOn
    // therefore needs its mask bit even to clear the flag, as the second record does.
    record.Mask = kQvOverrideFlagOn | kQvOverrideValues;
    record.FlagOn = true;
    record.Values[0] = 1.0f;
    record.Values[3] = 4.0f;
    record.ScalarA = 99.0f;  // not in the mask
    view.ApplyOverrides(record);
    // Both views and the first and last face of player 0. The second player's faces are null in
    // this test and must be skipped without ending the walk.
    for (const TrackEnvironmentRecord* target : {&services.views[0], &services.views[1], &services.faces[0][0],
                                                 &services.faces[0][5]}) {
        EXPECT_TRUE(target->flags & kQvEnvironmentOverrideFlag);
        EXPECT_EQ(target->values[0], 1.0f);
        EXPECT_EQ(target->values[3], 4.0f);
    }
    EXPECT_EQ(services.views[0].scalarA, 7.0f);
    EXPECT_EQ(services.views[1].flags, 0x1u | kQvEnvironmentOverrideFlag);

    record.FlagOn = false;
    // The second mask includes ScalarA, so the 99 that was held back before is now written.
    record.Mask = kQvOverrideFlagOn | kQvOverrideWorldValue | kQvOverrideScalarA | kQvOverrideScalarB;
    record.WorldValue = 5;
    record.ScalarB = 2.0f;
    view.ApplyOverrides(record);
    EXPECT_EQ(services.views[1].flags, 0x1u) << "only the override flag is cleared";
    EXPECT_EQ(services.faces[0][2].worldValue, 5u);
    EXPECT_EQ(services.faces[0][2].scalarA, 99.0f);
    EXPECT_EQ(services.views[0].scalarB, 2.0f);

    view.MarkFirstViewDirty();
    EXPECT_EQ(services.views[0].flags & kQvEnvironmentDirty, kQvEnvironmentDirty);
    // View 1 has had bit 0x1 since the start, and that bit is among the dirty ones. A result of
    // exactly 0x1 means that no further dirty bit was set there, so only the first view was
    // marked.
    EXPECT_EQ(services.views[1].flags & kQvEnvironmentDirty, 0x1u);
}

TEST_F(TrackView, AlternateLightingSwitchesTheSoundOnceAndNeverWhileReRunningSteps) {
    // The two records give the same item different values, 1 for normal and 2 for alternate, so
    // the value in a view tells which record was applied last.
    view.GetNormalOverrides().Mask = kQvOverrideScalarA;
    view.GetNormalOverrides().ScalarA = 1.0f;
    view.GetAlternateOverrides().Mask = kQvOverrideScalarA;
    view.GetAlternateOverrides().ScalarA = 2.0f;

    view.SetAlternateLighting(true);
    // Wiped by hand so that the second call has to write the 2 again. The state does not change in
    // that call, so the sound gets no second switch.
    services.views[0].scalarA = 0.0f;
    view.SetAlternateLighting(true);
    EXPECT_EQ(services.audioSwitches, std::vector<bool>{true});
    EXPECT_EQ(services.views[0].scalarA, 2.0f) << "the alternate record is applied both times";

    // From here the step counts as a re-run. The lighting still changes, as the state and the face
    // below show, but the audio record stays as it was.
    qv_Physics_SetResimulationMode(1);
    view.SetAlternateLighting(false);
    EXPECT_EQ(services.audioSwitches, std::vector<bool>{true}) << "the sound was switched when the step first ran";
    EXPECT_FALSE(view.IsAlternateOn());
    EXPECT_EQ(services.faces[1][0].scalarA, 1.0f);

    qv_Physics_SetResimulationMode(0);
    // Off to on outside a re-run, so the sound is switched again. The record then holds two trues
    // with no false between them, because the change to off was made during the re-run.
    view.SetAlternateLighting(true);
    EXPECT_EQ(services.audioSwitches, (std::vector<bool>{true, true}));
}

TEST_F(TrackView, WithoutServicesTheViewKeepsItsOwnState) {
    // A view of its own that is never given services. The fixture's view has them and is not used
    // here.
    CGameTrackView alone;
    qvImage* image = NewImage("alone");
    // The map is accepted and held with a reference although there is no renderer to bind it to,
    // and the unload below gives that reference back.
    EXPECT_TRUE(alone.SetEnvironmentMap(image));
    alone.SetAlternateLighting(true);
    alone.MarkFirstViewDirty();
    alone.LoadEnvMap("missing");  // no default texture to bind
    EXPECT_EQ(alone.GetEnvironmentMaps().size(), 1u);
    EXPECT_TRUE(alone.IsAlternateOn());
    alone.Unload();
    EXPECT_EQ(image->GetRefCount(), 1);
    qv_Image_Release(image);
}

// Light rigs and light lists from files: the content root stands for the environment lights' folder.
class TrackViewFiles : public TrackView {
protected:
    void SetUp() override {
        TrackView::SetUp();
        levels_test::StartLightRigContent();
        for (const char* rig : {"dusk", "dawn"}) levels_test::WriteLightRig(dir / rig, rig);
        // Three probes with x at 1, 2 and 3, so the order of the loaded list can be read from the
        // positions.
        std::vector<qvSHProbe> probes(3);
        for (int i = 0; i < 3; ++i) probes[static_cast<std::size_t>(i)].position[0] = static_cast<float>(i + 1);
        qv_SHProbes_Save((dir / "probes").c_str(), probes);
        ASSERT_EQ(qv_Content_AddLooseFolder(dir.Path().c_str(), "", true, 1), 0);
    }
    void TearDown() override {
        // The view lets go of its rigs, skies and lists while the content system still runs and
        // the services are still attached. The base class comes last, mirroring the set-up.
        view.Unload();
        qv_Content_SetEnabled(false);
        qv_Content_Shutdown();
        TrackView::TearDown();
    }
    // The rig's light sits on its first child. The result is null for a null rig and may be null
    // for a child without a light, so the tests check it before use.
    static QV::Light* SunOf(QV::Lump* rig) { return rig ? QV::Lump::GetLight(rig->firstChild) : nullptr; }
    // A member, so the folder is removed only after TearDown has shut the content system that
    // reads from it.
    qv_test::TempFolder dir;
};

TEST_F(TrackViewFiles, ReloadingTheSameRigKeepsWhatTheRaceDidToItsLight) {
    view.LoadEnvironmentLights("dusk", false);
    QV::Lump* first = view.GetLightsLump();
    ASSERT_NE(SunOf(first), nullptr);
    EXPECT_EQ(services.lightSources[0], first);
    EXPECT_EQ(services.lightSources[1], first);
    // This call returns before it reaches the services: the record of saved lights below has two
    // entries for three calls.
    view.LoadEnvironmentLights("dawn", false);
    EXPECT_EQ(view.GetLightsLump(), first) << "without force a loaded rig stays, whatever the name";

    // Range and flags are changed as a race would change them. Both differ from the file, whose
    // range is 50, so it can be seen whether they outlast the reload.
    SunOf(first)->SetRange(80.0f);
    SunOf(first)->SetFlags(SunOf(first)->GetFlags() | QV::F_LIGHT_CASTS_SHADOWS | QV::F_LIGHT_RUNTIME);
    // Force builds the rig again, so the light is fetched anew instead of through the old pointer.
    // The name matches "dusk" without regard to case, and therefore the changed settings are
    // carried over.
    view.LoadEnvironmentLights("DUSK", true);
    QV::Light* sun = SunOf(view.GetLightsLump());
    ASSERT_NE(sun, nullptr);
    EXPECT_EQ(sun->GetRange(), 80.0f);
    EXPECT_EQ(sun->GetFlags() & (QV::F_LIGHT_CASTS_SHADOWS | QV::F_LIGHT_RUNTIME),
              QV::F_LIGHT_CASTS_SHADOWS | QV::F_LIGHT_RUNTIME);
    // False for the first load, which had no earlier light to carry over, and true for the forced
    // reload of the same rig.
    EXPECT_EQ(services.givenSaved, (std::vector<bool>{false, true}));

    sun->SetRange(90.0f);
    view.LoadEnvironmentLights("dawn", true);
    ASSERT_NE(SunOf(view.GetLightsLump()), nullptr);
    EXPECT_EQ(SunOf(view.GetLightsLump())->GetRange(), 50.0f) << "another rig starts as its file says";

    // Even with force the name is checked before the old rig is given up.
    view.LoadEnvironmentLights("..\\outside", true);
    EXPECT_NE(view.GetLightsLump(), nullptr) << "a refused name changes nothing";
    view.Unload();
    EXPECT_EQ(view.GetLightsLump(), nullptr);
    EXPECT_EQ(services.lightSources[0], nullptr);
}

// A sky goes to every view's record (and the players' cube-map faces) and hangs in the track's scene,
// where the sky's effect draws it, while the game set-up shows skies (always without services); with the
// switch off it is kept but neither the views nor the scene get it. It goes with the unload.
TEST_F(TrackViewFiles, TheSkyGoesToTheViewsAndTheTracksSceneWhileSkiesAreShown) {
    CGameTrack shown;
    // The track supplies the scene root under which the sky hangs; the services supply the views'
    // records. The two are independent, and the last part of the test uses a track alone.
    view.SetTrack(&shown);
    // Any hierarchy of the environment folder serves as a sky.
    view.LoadSky("dusk");
    QV::Lump* sky = view.GetSkyLump();
    ASSERT_NE(sky, nullptr);
    EXPECT_EQ(services.views[0].sky, sky);
    EXPECT_EQ(services.faces[1][5].sky, sky);
    EXPECT_EQ(sky->parent, shown.GetTrackRoot());
    view.Unload();
    // Unloading must clear the pointer in the records as well as take the sky out of the scene, or
    // the views would go on pointing at a lump that has gone.
    EXPECT_EQ(services.views[0].sky, nullptr);
    EXPECT_EQ(shown.GetTrackRoot()->firstChild, nullptr);

    services.sky = false;
    view.LoadSky("dusk");
    ASSERT_NE(view.GetSkyLump(), nullptr) << "kept for when the switch is on";
    EXPECT_EQ(services.views[0].sky, nullptr);
    EXPECT_EQ(view.GetSkyLump()->parent, nullptr) << "the switch is off: not shown";
    view.Unload();
    // The track is local to this test while the view belongs to the fixture and outlives it, so
    // the view must forget the track first.
    view.SetTrack(nullptr);

    CGameTrack track;
    // Declared after its track and so destroyed before it, which keeps the track pointer good for
    // the view's whole life.
    CGameTrackView alone;
    alone.SetTrack(&track);
    alone.LoadSky("dusk");
    ASSERT_NE(alone.GetSkyLump(), nullptr);
    EXPECT_EQ(alone.GetSkyLump()->parent, track.GetTrackRoot());
    // A failed load still gives up the sky before it: the view ends with none and does not keep
    // the old one.
    alone.LoadSky("missing");
    EXPECT_EQ(alone.GetSkyLump(), nullptr);
    EXPECT_EQ(track.GetTrackRoot()->firstChild, nullptr) << "the old sky left the scene with its replacement";
    alone.LoadSky("dawn");
    alone.Unload();
    EXPECT_EQ(track.GetTrackRoot()->firstChild, nullptr);
}

TEST_F(TrackViewFiles, TheLightListIsTheFilesRecordsInOrder) {
    view.LoadEnvironmentLightList("probes");
    ASSERT_EQ(view.GetEnvironmentLightList().size(), 3u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(view.GetEnvironmentLightList()[static_cast<std::size_t>(i)].position[0], i + 1.0f);
    // One rebuild for the whole list and not one for each of its three records.
    EXPECT_EQ(services.lightRebuilds, 1);
    // A missing file leaves an empty list, not the lights of the file loaded before.
    view.LoadEnvironmentLightList("missing");
    EXPECT_TRUE(view.GetEnvironmentLightList().empty());
}

}  // namespace
