// Runtime ped types: the body forms loaded by name and shared through the ped manager, the type cache and
// its build report, the type's definition steps and checks, and the type parameters' own rules.
#include <gtest/gtest.h>
#include "game/peds/blood/PedBloodDecals.h"
#include "engine/graphics/data/decal/qv_TrailDecal.h"
#include "engine/graphics/data/decal/qv_ArrayModels.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/content/context/qv_DefaultContext.h"
#include "engine/content/front/qv_Content.h"
#include "engine/content/lump/qv_Camera.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/lump/qv_Viewport.h"
#include "engine/content/lump/qv_World.h"
#include "engine/content/model/qv_Model.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/scripting/binding/qv_AccessorValue.h"
#include "game/cameras/CamerasState.h"
#include "game/cameras/ICameraServices.h"
#include "engine/maths/vector/qv_MatrixInvert.h"
#include "engine/content/model/qv_Material.h"
#include "engine/content/model/qv_ModelFinalise.h"
#include "engine/content/model/qv_ModelRenderHooks.h"
#include "engine/content/model/qv_Skeleton.h"
#include "engine/content/skin/qv_Animation.h"
#include "engine/content/skin/qv_SkinFlags.h"
#include "tests/engine/content/skin/skin_fixtures.h"
#include "engine/content/skin/qv_SkinnedModel.h"
#include "engine/content/model/qv_BoneMaps.h"
#include "engine/dynamics/accessories/qv_DynAccessoryType.h"
#include "engine/audio/system/qv_AudioEmitter.h"
#include "engine/dynamics/history/qv_DynHistory.h"
#include "engine/dynamics/pool/qv_DynPool.h"
#include "engine/dynamics/qv_DynamicsStartup.h"
#include "engine/dynamics/queries/qv_DynBodyQueries.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/graphics/data/qv_ModelBatches.h"
#include "engine/graphics/data/qv_ModelFile.h"
#include "engine/physics/collision/qv_DynCollisions.h"
#include "engine/physics/core/qv_BodyStateFlags.h"
#include "engine/physics/core/qv_PhysScratch.h"
#include "engine/physics/core/qv_PhysicsBody.h"
#include "engine/physics/core/qv_PhysicsJoint.h"
#include "engine/physics/core/qv_PhysicsMotion.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/physics/step/qv_PhysicsStep.h"
#include "engine/physics/core/qv_PhysicsRest.h"
#include "engine/dynamics/joints/qv_DynJointLimits.h"
#include "engine/maths/forms/qv_Form.h"
#include "engine/replay/qv_ActionReplay.h"
#include "engine/replay/qv_ARPlayback.h"
#include "engine/maths/vector/qv_RotationPack.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/system/hash/qv_CRC32.h"
#include "engine/system/hash/qv_Hash.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "engine/maths/forms/qv_Shape.h"
#include "game/peds/ped/CPed.h"
#include "game/peds/body/CPedBodyForm.h"
#include "game/peds/ped/CPedDynamicsInstance.h"
#include "game/peds/blood/PedBloodEffects.h"
#include "game/peds/ped/PedAppData.h"
#include "game/peds/ped/CPedManager.h"
#include "game/peds/ped/CPedProps.h"
#include "game/peds/ped/PedSync.h"
#include "game/peds/ped/CPedType.h"
#include "game/peds/animation/PedAnimFiles.h"
#include "game/peds/ped/PedLumpPool.h"
#include "game/peds/ped/PedTypeCache.h"
#include "game/pedtypes/CPedTypeDefinition.h"
#include "game/pedtypes/PedAnimTypes.h"
#include "game/pedtypes/PedNameTables.h"
#include "game/pedtypes/PedTypeReport.h"
#include "support/system/log_capture.h"
#include "support/temp_folder.h"
#include "tests/game/core/current_race_double.h"
#include "game/rules/debris/CDebrisManager.h"
#include "engine/dynamics/simple/qv_DynSimpleObject.h"
#include "engine/dynamics/breakables/qv_DynBreakable.h"
#include "engine/physics/collision/qv_PhysicsContact.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "engine/maths/vector/qv_Quat.h"
#include "tests/game/peds/ped_body_mesh.h"
#include "engine/scripting/state/qv_Lua.h"
#include "engine/scripting/state/qv_LuaState.h"
#include "engine/scripting/state/qv_XMLScriptContext.h"
#include "game/peds/ped/CImpaledPed.h"
#include "game/profile/CGameStats.h"
#include "game/profile/CProfile.h"
#include "game/profile/CProfileManager.h"
#include "game/profile/PlayerProfileStats.h"
#include "tests/game/core/core_test_support.h"
#include "game/peds/brains/IPedVehicleFinder.h"
#include "game/peds/ped/PedImpaleReplay.h"
#include "game/tuning/CGameParameters.h"
#include "game/tuning/PropertyClassRegistry.h"
#include "game/vehicles/damage/LumpOwnership.h"
#include "game/vehicles/structure/model/CCarStructure.h"
#include "game/vehicles/structure/model/CVehiclePart.h"
#include "game/vehicles/structure/model/PartFrames.h"
#include "game/vehicles/vehicle/object/CVehicle.h"
#include "game/vehicles/car/IVehicleOwner.h"
#include "game/vehicles/car/VehicleShared.h"
#include "game/vehicles/vehicle/shared/VehiclesStartup.h"

namespace ped_type_test {

using ped_body_mesh::MakeModel;
using ped_body_mesh::Mesh;

// The figure every body form file of these tests names; the model name hook hands it out.
QV::Model* g_figure = nullptr;
// The text FindFigure looks for in a requested path. The figure's name and the file WriteBodyForm
// lays down both use it, so the two must stay the same.
constexpr const char* kFigureName = "figure";

// Answers any request whose path contains the figure's name with the current g_figure. The test
// may exchange g_figure before loading, as the humanoid tests do, and the same body form file then
// yields the other model.
bool FindFigure(const char* path, QV::Model** out) {
    if (!g_figure || !path || !std::strstr(path, kFigureName)) return false;
    // The caller gets a reference of its own; the one in g_figure stays with the fixture, which
    // releases it in TearDown.
    g_figure->AddRef();
    *out = g_figure;
    return true;
}

// A figure of seven boxes, 4 high (y from -1 to 3): 0 Pelvis, 1 Torso, 2 Head, 3 L_Arm, 4 R_Arm (under the
// torso), 5 L_Leg, 6 R_Leg (under the pelvis); finalised, so that it has its render skeleton.
QV::Model* MakeFigure(QV::Material* material) {
    Mesh mesh;
    const int parents[7] = {-1, 0, 1, 1, 1, 0, 0};
    // Bone b stands at height b x 0.5, so pelvis, torso and head lie at 0, 0.5 and 1. The drawn
    // quads below do not follow these heights.
    for (int b = 0; b < 7; ++b) mesh.AddBone(parents[b], {0, static_cast<float>(b) * 0.5f, 0});
    for (int b = 0; b < 7; ++b) {
        const float x = static_cast<float>(b) * 3.0f;
        // The pelvis quad covers y -1 to 0 and the others 2 to 3, which gives the overall height
        // of 4. Everything lies at z 0, so later tests meet a body without depth.
        const float y = b == 0 ? -1.0f : 2.0f;
        // Each vertex belongs to one bone alone. The quads stand 3 apart in X and are 1 wide, so
        // no two bones share a place.
        const int v = mesh.AddVertex({x, y, 0}, b);
        mesh.AddVertex({x + 1, y, 0}, b);
        mesh.AddVertex({x + 1, y + 1, 0}, b);
        mesh.AddVertex({x, y + 1, 0}, b);
        mesh.faces.push_back({v, v + 1, v + 2});
        mesh.faces.push_back({v, v + 2, v + 3});
    }
    QV::Model* model = MakeModel(mesh, material);
    const char* names[7] = {"Pelvis", "Torso", "Head", "L_Arm", "R_Arm", "L_Leg", "R_Leg"};
    // The type's bone lists find their bones by these names, so they must match the names in
    // SetFigureBones and in the ambient animation.
    for (int b = 0; b < 7; ++b) std::snprintf(model->appData->skin->bones[b].name, 32, "%s", names[b]);
    qv_Model_SetName(model, kFigureName);
    qv_Model_Finalise(model, kModelFinalise_All, nullptr);
    return model;
}

// The animation every required mode's list names: two still frames of the figure's bones.
constexpr const char* kAmbientName = "ambient";
void WriteAmbientAnimation(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder / "Peds" / "animations");
    const char* names[7] = {"Pelvis", "Torso", "Head", "L_Arm", "R_Arm", "L_Leg", "R_Leg"};
    // One track for each of the seven bones. The clip exists only to be written to disk; the types
    // load it back through the content system.
    qvAnimation* clip = qv_Animation_Create(7);
    clip->frameCount = 2;
    clip->duration = 1.0f / static_cast<float>(clip->framesPerSecond);
    clip->rootTranslations.assign(2, qvV3{0, 1, 0});
    // Fourteen rotations are two frames of seven bones, all without a turn.
    clip->rotations.assign(14, qvQuat{0, 0, 0, 1});
    // The track names are packed into fixed slots of 32 bytes, zero-filled so that each ends in a
    // null, which is the layout handed to the bone map function with the stride 32.
    std::vector<char> tracks(7 * 32, 0);
    for (int i = 0; i < 7; ++i) std::snprintf(tracks.data() + i * 32, 32, "%s", names[i]);
    // A negative answer would wrap to a large slot number in 16 bits, so it is held at 0.
    clip->boneMapSlot = static_cast<std::uint16_t>(std::max(0, qv_Skeleton_InternBoneMap(tracks.data(), 7, 32, nullptr)));
    qv_Animation_Save(clip, (folder / "Peds" / "animations" / (std::string(kAmbientName) + ".anm")).c_str());
    qv_Animation_Destroy(clip);
}

// The bone lists that map the figure.
void SetFigureBones(CLuaPedBones& bones) {
    using B = CLuaPedBones;
    bones.Get(B::kHead).Items = {"Head"};
    bones.Get(B::kTorso).Items = {"Pelvis", "Torso"};
    // The figure has no hand bones, and below no shin bones either, so the second name of these
    // lists finds nothing. Its types validate all the same: one found bone is enough for a limb.
    bones.Get(B::kLeftArm).Items = {"L_Arm", "L_Hand"};
    bones.Get(B::kRightArm).Items = {"R_Arm", "R_Hand"};
    bones.Get(B::kLeftLeg).Items = {"L_Leg", "L_Shin"};
    bones.Get(B::kRightLeg).Items = {"R_Leg", "R_Shin"};
    bones.Get(B::kPelvis).Items = {"Pelvis"};
    bones.Get(B::kLeftHand).Items = {"L_Hand"};
    bones.Get(B::kRightHand).Items = {"R_Hand"};
}

// Sets up file access, content, render hooks and one shared figure for every test of types and
// body forms. Body form files are written by the tests themselves, so a test controls whether a
// form loads, falls back or is missing.
class PedTypes : public ::testing::Test {
protected:
    void SetUp() override {
        qv_File_Init();
        qv_Content_Init(0);
        qv_Content_SetEnabled(true);
        qv_GraphicsData_Startup();
        qv_Content_AddSectionEntry("#PEDS", "Peds", "Default");
        // Written before the folder is added below, because a folder's listing is taken when it is
        // read.
        WriteAmbientAnimation(dir.path);
        ASSERT_EQ(qv_Content_AddLooseFolder(dir.Path().c_str(), "", true, 1), 0);
        // The render hooks are global state; the saved copy is put back in TearDown so that later
        // tests see what was installed before.
        savedHooks = qv_Model_GetRenderHooks();
        qv_Model_GetRenderHooks().buildRenderData = qv_Model_BuildBatches;
        qv_Model_GetRenderHooks().rebuildSkinBinding = qv_Model_RebuildSkinData;
        skin = QV::Material::MaterialWithColour("skin", 0xFFFFE0C0u);
        // Made after the batch and skin hooks are in place, since finalising builds render data.
        // The next line makes sure that a skeleton came out of it.
        g_figure = MakeFigure(skin);
        ASSERT_NE(qv_Model_GetSkeleton(g_figure), nullptr);
        qv_Content_SetDefaultModelNameHook(&FindFigure);
        PedType_SetReportEnabled(true);
    }
    void TearDown() override {
        // The manager's body forms hold on to the figure and its types, so they go before the
        // figure, the material and the content system.
        manager.reset();
        PedType_SetReportEnabled(false);
        qv_Content_SetDefaultModelNameHook(nullptr);
        qv_Model_Release(g_figure);
        g_figure = nullptr;
        qv_Material_Release(skin);
        qv_Model_GetRenderHooks() = savedHooks;
        qv_Content_RemoveSection("#PEDS");
        qv_Content_SetEnabled(false);
        qv_Content_Shutdown();
        qv_File_Shutdown();
    }

    // A body form file under "Peds\bodyforms\<name>\bodyform": a root with one child; the root carries the
    // figure as a skinned model unless plain.
    void WriteBodyForm(const std::string& name, bool plain = false) {
        // Writes the body form the way the loader expects it: a folder of the form's name holding
        // the lump file "bodyform" and, unless plain, a model file.
        std::filesystem::create_directories(dir.path / "Peds" / "bodyforms" / name);
        QV::Lump root("body");
        // The child gives tests a second lump to look at: the group number must reach it while the
        // body tag must not.
        root.AppendChild(new QV::Lump("hat"));
        if (!plain) {
            auto* skinned = new QV::SkinnedModel();
            qv_SkinnedModel_SetMesh(skinned, g_figure);
            root.SetObject(skinned);
            skinned->Release();  // the lump holds the only reference
            // The model's file only needs to be there: the name hook supplies the figure itself.
            std::ofstream(dir / ("Peds/bodyforms/" + name + "/" + kFigureName + ".MDL"), std::ios::binary) << "MDL";
        }
        ASSERT_EQ(root.SaveFile((dir / ("Peds/bodyforms/" + name + "/bodyform")).c_str(), 0, 0), 0);
        qv_Content_RebuildTrees();  // the folder's listing is taken when it is read
    }
    // One animation and one mode for every animation type that a type must have a mode for, walking from the
    // start and when it calms down, so that the mode check passes.
    static void GiveEveryRequiredMode(CPedTypeDefinition& definition) {
        // The built-in types are registered before their number is asked for, otherwise the loop
        // might have nothing to visit.
        PedAnimType_RegisterBuiltIns();
        for (std::uint32_t number = 0; number < PedAnimType_Count(); ++number) {
            const PedAnimType* type = PedAnimType_FindByNumber(number);
            // Only the types marked as needing a mode are filled; a mode for the rest would add
            // lists that the file-sharing test counts.
            if (!(type->flags & kQvAnimTypeNeedsMode)) continue;
            definition.Animations.Lists[number].Entries.emplace_back().anim = kAmbientName;
            // The index expression is used for its effect: it enters a default mode under the
            // type's number.
            definition.Modes.Modes[static_cast<std::int32_t>(number)];
        }
        CLuaPedModeItem walk;
        walk.Mode = 2;
        definition.Modes.Spawn.Items.push_back(walk);
        definition.Modes.CalmDown.Items.push_back(walk);
    }
    // A definition of the figure's bones named name, of the body form, version and category.
    CPedTypeDefinition& Define(const std::string& name, const std::string& bodyForm = "lead", float version = 0.0f,
                               const char* category = nullptr) {
        // Starts from a copy of the manager's defaults, so a test that wants other defaults has to
        // set them before it calls Define.
        auto definition = std::make_unique<CPedTypeDefinition>(manager->GetDefaults());
        definition->Name = name;
        definition->BodyformName = bodyForm;
        definition->Version = version;
        // One sample keeps the "SoundName is empty" warning out of the reports; the test of that
        // warning clears it again.
        definition->SoundName.Samples["hit"] = "ouch";
        if (category) definition->Category.Append(CLuaCategoryWeight{category, 1.0f});
        SetFigureBones(definition->Bones);
        GiveEveryRequiredMode(*definition);
        // The cache takes ownership and the returned reference points at its copy, so tests may go
        // on changing the definition until a type is built from it.
        return *PedTypeCache_AddDefinition(manager->GetTypeCache(), std::move(definition));
    }

    qv_test::TempFolder dir{"qv_ped_types"};
    qvModelRenderHooks savedHooks{};
    QV::Material* skin = nullptr;
    std::unique_ptr<CPedManager> manager = std::make_unique<CPedManager>(nullptr, "");
};

// ---- Body forms ----------------------------------------------------------------------------------------

TEST_F(PedTypes, ABodyFormIsLoadedByNameOrStaysWithoutAModel) {
    // Two files: one with a skinned model and one without. A third name, "x", has no file at all,
    // so the test covers a full load, the fallback and a failed load.
    WriteBodyForm("lead");
    WriteBodyForm("plain", true);
    qv_test::LogCapture log;
    CLuaPedTypeParameters parameters;
    parameters.JointWeakness_Head = 11.0f;
    parameters.JointWeakness_Arms = 22.0f;
    parameters.JointWeakness_Legs = 33.0f;

    parameters.BodyformName = "lead";
    CPedBodyForm lead(parameters, nullptr);
    // The very same model object, because the hook hands out the figure instead of reading the
    // file.
    ASSERT_EQ(lead.GetModel(), g_figure) << log.Lines();
    QV::Lump* body = lead.GetBodyLump();
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(lead.GetHalfHeight(), (g_figure->boundMax.y - g_figure->boundMin.y) * 0.5f);
    EXPECT_NEAR(lead.GetHalfHeight(), 2.0f, 0.01f) << "the box is 4 high";
    // The group number sits in the low byte of ownerType and must be on the body and everything
    // under it.
    for (const QV::Lump* at = body; at; at = at->NextInSubtree(body))
        EXPECT_EQ(at->ownerType & 0xFFu, CPedBodyForm::kBodyGroup) << at->GetName();
    EXPECT_NE(body->ownerType & CPedBodyForm::kBodyTagBit, 0u);
    EXPECT_EQ(body->GetChild(0)->ownerType & CPedBodyForm::kBodyTagBit, 0u) << "the tag is the body lump's alone";
    // Slots 4 and 5 take the arms' value, 6 and 7 the legs' and 8 the head's; the torso slots
    // before them have no weld to give way and stay at 0.
    const float weakness[CPedBodyForm::kSlotCount] = {0, 0, 0, 0, 22, 22, 33, 33, 11};
    for (int slot = 0; slot < CPedBodyForm::kSlotCount; ++slot) EXPECT_EQ(lead.SlotWeakness(slot), weakness[slot]) << slot;
    ASSERT_NE(g_figure->geometry, nullptr);
    // The callback is what lets a ped's texture swaps replace materials when the body is drawn, so
    // each batch has to carry it.
    for (const QV::ModelPart& batch : g_figure->geometry->parts) EXPECT_EQ(batch.materialCallback, &CPedBodyForm::SwapMaterial);
    EXPECT_GT(g_figure->boundRadius, 0.0f);

    parameters.BodyformName = "x";
    CPedBodyForm missing(parameters, nullptr);
    EXPECT_EQ(missing.GetModel(), nullptr);
    EXPECT_EQ(log.Count("Couldn't load body form [#PEDS]\\bodyforms\\x\\bodyform"), 1);

    // Without a skinned model the body form takes "d_lead"; without that too it has no model.
    parameters.BodyformName = "plain";
    // At this point "d_lead" has not been written yet, so the fallback fails as well and the form
    // stays without a model.
    CPedBodyForm noFallback(parameters, nullptr);
    EXPECT_EQ(noFallback.GetModel(), nullptr);
    EXPECT_EQ(log.Count("PEDS: unable to load [#PEDS]\\bodyforms\\plain\\bodyform bodyform, replacing it with d_lead"), 1);
    WriteBodyForm("d_lead");
    // The same parameters now succeed through "d_lead", and the substitute gets the group number
    // like any other body.
    CPedBodyForm fallback(parameters, nullptr);
    EXPECT_EQ(fallback.GetModel(), g_figure);
    EXPECT_EQ(fallback.GetBodyLump()->ownerType & 0xFFu, CPedBodyForm::kBodyGroup);
}

// The use count follows each GetBodyForm and ReleaseBodyForm. "Lead" and "LEAD" meet in one entry
// with two uses, which is why both releases below are needed to bring it to 0.
TEST_F(PedTypes, TheManagerSharesABodyFormByNameUntilItsLastRelease) {
    WriteBodyForm("lead");
    CLuaPedTypeParameters lower, upper, other;
    lower.BodyformName = "Lead";
    upper.BodyformName = "LEAD";
    other.BodyformName = "x";
    CPedBodyForm* first = manager->GetBodyForm(lower);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(manager->GetBodyForm(upper), first);
    EXPECT_EQ(manager->GetBodyFormUses(first), 2);
    CPedBodyForm* missing = manager->GetBodyForm(other);
    // Caching the failure spares the disk a second search; the caller has to look at GetModel to
    // tell the two apart.
    ASSERT_NE(missing, nullptr) << "a body form that cannot be loaded is still cached";
    EXPECT_EQ(missing->GetModel(), nullptr);
    manager->ReleaseBodyForm(first);
    EXPECT_EQ(manager->GetBodyFormUses(first), 1);
    // This form has the same name as a cached one but was made outside the cache, so the release
    // must compare the object and not the name.
    CPedBodyForm stranger(other, nullptr);
    manager->ReleaseBodyForm(&stranger);  // not the cache's: ignored
    manager->ReleaseBodyForm(first);
    EXPECT_EQ(manager->GetBodyFormUses(first), 0);
    EXPECT_EQ(manager->GetBodyFormUses(missing), 1);
}

// The first request settles the answer. Setting a texture name afterwards changes nothing on the
// same manager, so the defaults have to be filled before the material is first asked for.
TEST_F(PedTypes, TheCrossSectionMaterialIsTriedOnce) {
    EXPECT_EQ(manager->GetCrossSectionMaterial(), nullptr) << "no texture named";
    manager->GetDefaults().DamageCrossSection = "cut";
    EXPECT_EQ(manager->GetCrossSectionMaterial(), nullptr) << "tried already";
    CPedManager fresh(nullptr, "");
    fresh.GetDefaults().DamageCrossSection = "no_such_texture";
    EXPECT_EQ(fresh.GetCrossSectionMaterial(), nullptr) << "a missing texture leaves cut faces their own material";
}

// ---- The type cache --------------------------------------------------------------------------------------

TEST_F(PedTypes, ATypeIsBuiltFromItsHighestVersionWhateverTheReadingOrder) {
    // Two definitions whose names differ only in case, with versions 1 and 2, are added in both
    // orders. The type must be built from version 2 either way, under its name in upper case.
    WriteBodyForm("lead");
    for (const bool highFirst : {false, true}) {
        // A new manager for each order, so that the cache starts empty.
        manager = std::make_unique<CPedManager>(nullptr, "");
        CPedTypeDefinition* low = nullptr;
        CPedTypeDefinition* high = nullptr;
        // Exactly one of the two conditional lines runs in a round, so the higher definition is
        // added either before or after the lower one.
        if (highFirst) high = &Define("OLD_MAN", "lead", 2.0f);
        low = &Define("old_man", "lead", 1.0f);
        if (!highFirst) high = &Define("OLD_MAN", "lead", 2.0f);
        CPedType* type = PedTypeCache_Get(manager->GetTypeCache(), "Old_Man");
        ASSERT_NE(type, nullptr) << highFirst;
        EXPECT_EQ(type->GetDefinition(), high);
        EXPECT_NE(type->GetDefinition(), low);
        EXPECT_EQ(type->GetName(), "OLD_MAN");
        CPedType* found = nullptr;
        EXPECT_TRUE(PedTypeCache_Find(manager->GetTypeCache(), "old_man", found));
        EXPECT_EQ(found, type);
        EXPECT_EQ(PedTypeCache_Get(manager->GetTypeCache(), "OLD_MAN"), type);
        // Three look-ups in different spellings led to one type, so the body form has one user.
        EXPECT_EQ(manager->GetBodyFormUses(type->GetBodyForm()), 1);
    }
}

// Find tells two kinds of null apart: true with a null type means that the build was tried and
// failed, false means that the name has not been tried. The log count proves that the second
// request did not build again.
TEST_F(PedTypes, AFailedNameIsCachedAsNullAndNeverBuiltAgain) {
    qv_test::LogCapture log;
    Define("ghost", "nowhere");
    PedTypeCache& cache = manager->GetTypeCache();
    EXPECT_EQ(PedTypeCache_Get(cache, "ghost"), nullptr);
    EXPECT_EQ(PedTypeCache_Get(cache, "GHOST"), nullptr);
    EXPECT_EQ(log.Count("Couldn't load body form"), 1) << "built once";
    CPedType* found = nullptr;
    EXPECT_TRUE(PedTypeCache_Find(cache, "Ghost", found));
    EXPECT_EQ(found, nullptr);
    EXPECT_EQ(PedTypeCache_Get(cache, "unknown"), nullptr) << "no definition";
    // Nobody asked the cache to build this name, so there is no entry to find.
    EXPECT_FALSE(PedTypeCache_Find(cache, "nobody", found));
}

TEST_F(PedTypes, TheBuildReportIsLoggedWithReportingOnAndNothingWithItOff) {
    WriteBodyForm("lead");
    {
        qv_test::LogCapture log;
        CPedTypeDefinition& definition = Define("old_man");
        // Clearing the sample that Define adds brings out a warning that does not stop the build,
        // so the report contains a line between its heading and its closing rule.
        definition.SoundName.Samples.clear();
        ASSERT_NE(PedTypeCache_Get(manager->GetTypeCache(), "old_man"), nullptr);
        const std::string lines = log.Lines();
        // The three positions are compared below, because the report's order matters: heading,
        // then messages, then a line of 54 signs.
        const std::size_t created = lines.find("\nPed Type old_man created\r\n");
        const std::size_t warning = lines.find("Parameters SoundName is empty - NO SOUNDS will be played\n");
        const std::size_t rule = lines.find(std::string(54, '#') + "\n\n");
        ASSERT_NE(created, std::string::npos) << lines;
        ASSERT_NE(warning, std::string::npos) << lines;
        ASSERT_NE(rule, std::string::npos) << lines;
        EXPECT_LT(created, warning);
        EXPECT_LT(warning, rule);
        // Once logged the text is emptied, so a later build would not repeat it.
        EXPECT_TRUE(definition.Report.empty());
        EXPECT_EQ(PedType_GetReportTarget(), nullptr) << "no current report after a build";
    }
    {
        PedType_SetReportEnabled(false);
        qv_test::LogCapture log;
        // An empty body form name makes the type invalid, which would be reported in full if
        // reporting were on.
        Define("ghost", "");
        EXPECT_EQ(PedTypeCache_Get(manager->GetTypeCache(), "ghost"), nullptr);
        EXPECT_EQ(log.Count("Ped Type"), 0);
        EXPECT_EQ(log.Count("#####"), 0);
    }
    {
        // The same invalid type with reporting on again, under another name because "ghost" is
        // already cached as failed and would not be built again.
        PedType_SetReportEnabled(true);
        qv_test::LogCapture log;
        Define("nobody", "");
        EXPECT_EQ(PedTypeCache_Get(manager->GetTypeCache(), "nobody"), nullptr);
        EXPECT_EQ(log.Count("\nPed Type nobody has not been created\r\n"), 1);
        EXPECT_EQ(log.Count("Parameters BoyformName is empty ..."), 1);
    }
}

// A type counts as used once MarkInUse has been called. The purge removes the runner and gives
// back its use of the shared form, while the walker stays with the one use that is left.
TEST_F(PedTypes, PurgingDeletesOnlyTypesNoPedWasMadeFrom) {
    WriteBodyForm("lead");
    Define("walker");
    Define("runner");
    PedTypeCache& cache = manager->GetTypeCache();
    CPedType* walker = PedTypeCache_Get(cache, "walker");
    ASSERT_NE(walker, nullptr);
    ASSERT_NE(PedTypeCache_Get(cache, "runner"), nullptr);
    CPedBodyForm* bodyForm = walker->GetBodyForm();
    // One form, two types.
    EXPECT_EQ(manager->GetBodyFormUses(bodyForm), 2);
    walker->MarkInUse();
    manager->PurgeTypeCache();
    CPedType* found = nullptr;
    EXPECT_TRUE(PedTypeCache_Find(cache, "walker", found));
    EXPECT_EQ(found, walker);
    EXPECT_FALSE(PedTypeCache_Find(cache, "runner", found));
    EXPECT_EQ(manager->GetBodyFormUses(bodyForm), 1) << "the purged type gave its body form back";
    // Removing by name takes the type out although it is marked as in use; only the purge looks at
    // the mark.
    PedTypeCache_Remove(cache, "WALKER");
    EXPECT_FALSE(PedTypeCache_Find(cache, "walker", found));
    EXPECT_EQ(manager->GetBodyFormUses(bodyForm), 0);
}

// The cycle walks the definitions in the order they were added and builds the next one that is no
// driver. With drivers alone it must stop after one round instead of turning for ever.
TEST_F(PedTypes, TheNextTypeSkipsDriversAndEndsAfterOneCycleOfThem) {
    WriteBodyForm("lead");
    PedTypeCache& cache = manager->GetTypeCache();
    EXPECT_EQ(PedTypeCache_CreateNextType(cache), nullptr) << "no definitions";
    // The category is compared without regard to case: "DRIVER" and "driver" are both skipped.
    Define("cabbie", "lead", 0.0f, "DRIVER");
    Define("racer", "lead", 0.0f, "driver");
    EXPECT_EQ(PedTypeCache_CreateNextType(cache), nullptr) << "drivers only: one cycle, then nothing";
    Define("walker", "lead", 0.0f, "town");
    Define("jogger", "lead", 0.0f, "town");
    CPedType* first = PedTypeCache_CreateNextType(cache);
    CPedType* second = PedTypeCache_CreateNextType(cache);
    CPedType* third = PedTypeCache_CreateNextType(cache);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->GetName(), "WALKER");
    EXPECT_EQ(second->GetName(), "JOGGER");
    // Two walkable types, so the third call has come round to the first again and answers from the
    // cache.
    EXPECT_EQ(third, first);
    CPedType* found = nullptr;
    EXPECT_FALSE(PedTypeCache_Find(cache, "racer", found)) << "a driver is never built by the cycle";
    EXPECT_FALSE(PedTypeCache_Find(cache, "cabbie", found));
}

// ---- The type's definition and checks -------------------------------------------------------------------

TEST_F(PedTypes, TheDefinitionGivesTheBreakableTorsoTextCategoriesAndAttributes) {
    // SetDefinition already derives what needs no model work: names, categories, flags and the
    // text for the breakable torso. The torso itself is made by Validate, which the statue below
    // shows.
    WriteBodyForm("lead");
    CPedTypeDefinition& definition = Define("old_man", "lead", 0.0f, "drivers");
    definition.Attribute.Items = {"oap", "Girl"};
    CPedType type(*manager);
    ASSERT_TRUE(type.SetDefinition(definition));
    EXPECT_EQ(type.GetName(), "OLD_MAN");
    EXPECT_EQ(type.GetBreakableTorsoText(),
              "<breakable_torso>\nbreak_impulse 1250.00\nexplode_force 150.00\nrandom_rotation 0.00 0.00\nreplace "
              "[#PEDS]\\gibs\\organs\n");
    EXPECT_EQ(type.GetCategories().size(), 1u);
    // Categories are kept as hashes of the upper-case wide name, so "drivers" is found under
    // DRIVERS.
    EXPECT_EQ(type.GetCategories().count(qv_HashWideName(u"DRIVERS")), 1u);
    EXPECT_TRUE(type.IsGirl());
    EXPECT_TRUE(type.IsOAP());
    EXPECT_FALSE(type.IsAnimal());
    // The Base fields keep the values as defined, so that later changes to the working ones can be
    // measured against them.
    EXPECT_EQ(definition.BaseKillForce, definition.KillForce);
    EXPECT_EQ(definition.BaseJointWeakness_Legs, definition.JointWeakness_Legs);
    EXPECT_EQ(type.LoadImmolateLump(), nullptr) << "no hierarchy to burn";

    CPedTypeDefinition& solid = Define("statue");
    // An impulse of 0 means a torso that does not break: no text is written, and validation
    // succeeds without making one.
    solid.BreakableTorso_Impulse = 0.0f;
    CPedType statue(*manager);
    ASSERT_TRUE(statue.SetDefinition(solid));
    EXPECT_TRUE(statue.GetBreakableTorsoText().empty());
    ASSERT_TRUE(statue.Validate());
    EXPECT_EQ(statue.GetBreakableTorso(), nullptr);
}

// The bone maps, part models and shapes belong to the body form and not to the type. The first
// type to validate builds them and the second must find them ready.
TEST_F(PedTypes, ValidationMapsTheBonesAndBuildsTheSharedPartsOnce) {
    WriteBodyForm("lead");
    CPedTypeDefinition& walker = Define("walker");
    CPedTypeDefinition& runner = Define("runner");
    CPedType a(*manager);
    CPedType b(*manager);
    ASSERT_TRUE(a.SetDefinition(walker));
    ASSERT_TRUE(b.SetDefinition(runner));
    ASSERT_EQ(a.GetBodyForm(), b.GetBodyForm());
    ASSERT_TRUE(a.Validate());
    CPedBodyForm& form = *a.GetBodyForm();
    EXPECT_TRUE(form.ArePartsBuilt());
    // A copy of the list taken before the second type validates, so that the comparison afterwards
    // would notice a rebuilt set.
    const auto parts = form.GetPartModels();
    EXPECT_FALSE(parts.empty());
    EXPECT_NE(form.SlotBone(8), CPedBodyForm::kNoBone) << "the head";
    ASSERT_TRUE(b.Validate());
    EXPECT_EQ(form.GetPartModels(), parts) << "the second type reuses the first one's parts";
    // The breakable torso is made from its text, which is then emptied.
    EXPECT_NE(a.GetBreakableTorso(), nullptr);
    EXPECT_TRUE(a.GetBreakableTorsoText().empty());

    // A type whose body form has no model, or whose bones do not map, does not validate.
    CPedTypeDefinition& ghost = Define("ghost", "nowhere");
    CPedType c(*manager);
    EXPECT_FALSE(c.SetDefinition(ghost));
    // Calling Validate after a failed SetDefinition must fail as well instead of working on a form
    // that has no model.
    EXPECT_FALSE(c.Validate());
    CPedTypeDefinition& headless = Define("headless");
    // With no head bone to map, the definition is still accepted; the bones are checked only in
    // Validate.
    headless.Bones.Get(CLuaPedBones::kHead).Items.clear();
    CPedType d(*manager);
    ASSERT_TRUE(d.SetDefinition(headless));
    qv_test::LogCapture log;
    EXPECT_FALSE(d.Validate());
    EXPECT_EQ(log.Count("Not Enough bones in Head"), 1);
}

// SplitModels works on two lumps that both start with the whole mesh. It binds each to the part
// model of its half and narrows the masks: the first is cut to the top bones in place, the second
// is written with the bottom bones.
TEST_F(PedTypes, SlicingBindsEachHalfToItsPartAndNarrowsTheMasks) {
    WriteBodyForm("lead");
    CPedType type(*manager);
    ASSERT_TRUE(type.SetDefinition(Define("walker")));
    ASSERT_TRUE(type.Validate());
    const CPedBodyForm& form = *type.GetBodyForm();
    QV::Lump top("top");
    QV::Lump bottom("bottom");
    auto* topSkin = new QV::SkinnedModel();
    auto* bottomSkin = new QV::SkinnedModel();
    qv_SkinnedModel_SetMesh(topSkin, g_figure);
    qv_SkinnedModel_SetMesh(bottomSkin, g_figure);
    top.SetObject(topSkin);
    bottom.SetObject(bottomSkin);
    topSkin->Release();  // the lumps hold the only references
    bottomSkin->Release();
    std::uint64_t mask = form.AllBones();
    // Starts at 0 because it is a pure output of the call.
    std::uint64_t bottomMask = 0;
    form.SplitModels(&top, &bottom, mask, bottomMask);
    EXPECT_EQ(mask, form.TopBones());
    EXPECT_EQ(bottomMask, form.BottomBones());
    EXPECT_EQ(topSkin->mesh, form.FindPartModel(form.TopBones()));
    EXPECT_EQ(bottomSkin->mesh, form.FindPartModel(form.BottomBones()));
    // Rules out the case in which both sides of the comparisons above are null.
    EXPECT_NE(topSkin->mesh, nullptr);
    // No limb templates before the body dynamics; unknown names never have one.
    for (const char* name : {"Left Leg", "head", "Tail"}) EXPECT_EQ(form.LimbTemplateByName(name), nullptr) << name;
}

TEST_F(PedTypes, TheFirstTypeRegistersTheSessionTypesOnceWhileReplayIsSetUp) {
    // The recorder must be set up before the first type is made; the constructor registers the
    // session types as a side effect.
    qv_AR_Construct();
    ASSERT_EQ(qv_AR_Initialise(64 * 1024, 256 * 1024), 0);
    const int before = qv_AR_GetSessionTypeCount();
    {
        // Two types are made and the count below rises by one set only, so the second found the
        // registration done.
        CPedType first(*manager);
        CPedType second(*manager);
    }
    EXPECT_EQ(qv_AR_GetSessionTypeCount(), before + CPedType::kSessionTypeCount);
    const char* names[CPedType::kSessionTypeCount] = {"Detach limb", "Reattach limb", "Ped Chase",
                                                      "Ped Impale", "Ped Slice", "DetachAttachChildVFX",
                                                      "RagDoll",     "LumpPosition",  "StrayChild"};
    for (int i = 0; i < CPedType::kSessionTypeCount; ++i) {
        const qvARSessionType* type = CPedType::GetSessionType(i);
        ASSERT_NE(type, nullptr) << names[i];
        EXPECT_STREQ(type->name, names[i]);
        // Each of these item types can be played in reverse, which the replay tests further down
        // depend on.
        EXPECT_EQ(type->reverse_mode, 1);
        EXPECT_EQ(type->search_window_ms, 500000);
    }
    // One past the last index answers null rather than reading beyond the table.
    EXPECT_EQ(CPedType::GetSessionType(CPedType::kSessionTypeCount), nullptr);
    qv_AR_PrintMemoryDiagnostics();  // the recorder's shut-down frees every type
    EXPECT_EQ(CPedType::GetSessionType(0), nullptr) << "the kept types are gone with the recorder's";
    // Without the dynamics set up there is no pool of ped pieces.
    EXPECT_EQ(CPedType::GetPedPiecesPool(), -1);
}

// ---- The type parameters ---------------------------------------------------------------------------------

TEST(PedTypeParameters, ValidationRunsEveryCheckAndFailsOnlyOnTheHardOnes) {
    // Each row changes one thing in otherwise valid parameters and gives the exact report
    // expected. The empty sound list is the odd one: it is reported, yet validation succeeds.
    struct Case {
        const char* what;
        void (*change)(CLuaPedTypeParameters&);
        bool ok;
        const char* report;
    };
    const Case cases[] = {
        {"valid", [](CLuaPedTypeParameters&) {}, true, nullptr},
        {"no body form", [](CLuaPedTypeParameters& p) { p.BodyformName.clear(); }, false, "Parameters BoyformName is empty ..."},
        {"scaler below 0", [](CLuaPedTypeParameters& p) { p.Scared_CarSeenRangeScalerFromBehind = -0.1f; }, false,
         "Parameters RangeScaredScalerFromBehind must be between 0 and 1..."},
        {"scaler above 1", [](CLuaPedTypeParameters& p) { p.Scared_CarSeenRangeScalerFromBehind = 1.5f; }, false,
         "Parameters RangeScaredScalerFromBehind must be between 0 and 1..."},
        {"short fright", [](CLuaPedTypeParameters& p) { p.Scared_Duration = 1.9f; }, false,
         "Parameters DurationToBeScared must be greater or equal to 2 seconds"},
        {"silent", [](CLuaPedTypeParameters& p) { p.SoundName.Samples.clear(); }, true,
         "Parameters SoundName is empty - NO SOUNDS will be played"},
    };
    PedType_SetReportEnabled(true);
    for (const Case& c : cases) {
        CLuaPedTypeParameters parameters;
        parameters.BodyformName = "lead";
        parameters.SoundName.Samples["hit"] = "ouch";
        c.change(parameters);
        std::string report;
        // The checks write into whichever string is the current target. It is set for the one call
        // and cleared at once, because the string dies with this round.
        PedType_SetReportTarget(&report);
        EXPECT_EQ(parameters.Validate(), c.ok) << c.what;
        PedType_SetReportTarget(nullptr);
        if (c.report) EXPECT_EQ(report, std::string(c.report) + "\n") << c.what;
        else EXPECT_TRUE(report.empty()) << c.what << ": " << report;
    }
    // Every check runs after a failure.
    CLuaPedTypeParameters bad;
    // Scared_Duration is too short here, and the body form name and the sounds are still empty, so
    // three different messages have to appear in one report.
    bad.Scared_Duration = 0.0f;
    std::string report;
    PedType_SetReportTarget(&report);
    EXPECT_FALSE(bad.Validate());
    PedType_SetReportTarget(nullptr);
    PedType_SetReportEnabled(false);
    EXPECT_NE(report.find("BoyformName"), std::string::npos);
    EXPECT_NE(report.find("DurationToBeScared"), std::string::npos);
    EXPECT_NE(report.find("SoundName"), std::string::npos);
}

TEST(PedTypeParameters, SplatIntervalsAndTorsoReplacementsFollowTheirWrites) {
    CLuaPedTypeParameters parameters;
    // The two fields start out of step on purpose: the interval follows only when the setter is
    // called.
    EXPECT_EQ(parameters.SplatIntervalMs, 40) << "no write yet, although the time is 0.5 s";
    const struct {
        float seconds;
        std::int32_t ms;
    } splats[] = {{0.01f, 40}, {0.5f, 500}, {0.0405f, 40}, {-3.0f, 40}, {1e12f, 2147483520}};
    // The interval is the time x 1000 cut to whole milliseconds and held between 40 and the
    // largest float below 2^31. So 0.0405 s gives 40.5 and then 40, -3 s is raised to 40, and 1e12
    // s ends at 2147483520. The time itself is kept as written.
    for (const auto& s : splats) {
        parameters.SetTimeBetweenSplats(s.seconds);
        EXPECT_EQ(parameters.SplatIntervalMs, s.ms) << s.seconds;
        EXPECT_EQ(parameters.TimeBetweenSplats, s.seconds);
    }
    const struct {
        const char* written;
        const char* read;
    } paths[] = {
        {"gibs\\bones", "[#PEDS]\\gibs\\bones"},
        {"[#PEDS]\\gibs\\bones", "[#PEDS]\\gibs\\bones"},
        {"x[#PEDS]\\gibs", "[#PEDS]\\x[#PEDS]\\gibs"},
    };
    // The section is added unless the path already starts with it. In the third row it stands
    // after an "x" and so does not count, and the path gets a second one in front.
    for (const auto& p : paths) {
        parameters.SetBreakableTorsoReplacement(p.written);
        EXPECT_EQ(parameters.BreakableTorso_Replacement, p.read) << p.written;
    }
    CPedTypeDefinition definition(parameters);
    // The type's name is what follows the last dot; without a dot the whole module name is used,
    // as the next case shows.
    definition.SetNameFromModule("peds.types.town.old_man");
    EXPECT_EQ(definition.Name, "old_man");
    definition.SetNameFromModule("walker");
    EXPECT_EQ(definition.Name, "walker");
    EXPECT_EQ(definition.BreakableTorso_Replacement, parameters.BreakableTorso_Replacement) << "parameters copied";
}


// ---- Animation files ---------------------------------------------------------------------------------------

TEST_F(PedTypes, TypesOfOneBodyFormShareTheirAnimationFilesUntilTheLastLetsGo) {
    // Animation files are shared by body form, name, speed and list flags, and each file counts
    // its holders. The scopes below destroy the types one after the other to see when a file is
    // let go.
    WriteBodyForm("lead");
    CPedTypeDefinition& walker = Define("walker");
    CPedTypeDefinition& runner = Define("runner");
    const PedAnimFiles& files = manager->GetAnimationFiles();
    {
        CPedType a(*manager);
        {
            CPedType b(*manager);
            ASSERT_TRUE(a.SetDefinition(walker));
            ASSERT_TRUE(b.SetDefinition(runner));
            ASSERT_TRUE(a.Validate());
            ASSERT_TRUE(b.Validate());
            // One file per list flags (the get-up lists are marked), whatever the number of types and lists.
            ASSERT_EQ(files.Size(), 2u);
            // List 2 is one of those without flags, so its entry points at the unmarked copy of
            // the file.
            const qvAnimation* shared = walker.Animations.Lists[2].Entries[0].Animation;
            ASSERT_NE(shared, nullptr);
            EXPECT_EQ(runner.Animations.Lists[2].Entries[0].Animation, shared);
            // The entry's bare name "ambient" was completed to a path in the ped section with the
            // extension added.
            EXPECT_EQ(shared->name, "[#PEDS]\\animations\\ambient.anm");
            // Fitted to the body form's torso: the root motion starts at X = Z = 0.
            ASSERT_TRUE(shared->HasRootMotion());
            EXPECT_FLOAT_EQ(shared->rootMotionPositions[0].x, 0.0f);
            EXPECT_FLOAT_EQ(shared->rootMotionPositions[0].z, 0.0f);
        }
        ASSERT_EQ(files.Size(), 2u) << "the walker still plays them";
        EXPECT_NE(walker.Animations.Lists[2].Entries[0].Animation, nullptr);
        // Counts the walker's lists without flags. With the runner gone, the unmarked file must be
        // held once for each of them.
        int unmarked = 0;
        for (const auto& [number, list] : walker.Animations.Lists) unmarked += list.Flags == 0 ? 1 : 0;
        EXPECT_EQ(files.Find(walker.Animations.Lists[2].Entries[0].Animation)->holders, unmarked);
    }
    // With the last type gone the files go as well, so an Animation pointer in a definition may
    // not be used once its type is destroyed.
    EXPECT_EQ(files.Size(), 0u);

    // Another speed is another file.
    CPedTypeDefinition& sprinter = Define("sprinter");
    // The speed is part of what identifies a file. The sprinter needs the two files from before,
    // marked and unmarked, and a third for the walk at speed 2.
    sprinter.Animations.Lists[2].Entries[0].Velocity = 2.0f;
    CPedType c(*manager);
    ASSERT_TRUE(c.SetDefinition(sprinter));
    ASSERT_TRUE(c.Validate());
    EXPECT_EQ(files.Size(), 3u) << "the walk at its own speed";
    EXPECT_FLOAT_EQ(sprinter.Animations.Lists[2].Entries[0].Animation->rootVelocity.z, 2.0f);
}

// Two different failures. For an existing file that cannot be fitted the call answers 30, for a
// missing file -1; in both cases the list of files must stay empty.
TEST_F(PedTypes, AnAnimationThatCannotBeFittedOrFoundIsNotEntered) {
    WriteBodyForm("lead");
    CLuaPedTypeParameters parameters;
    parameters.BodyformName = "lead";
    CPedBodyForm unmapped(parameters, nullptr);  // no torso bones named yet
    PedAnimFileEntry entry;
    // Names the body form whose torso the animation would be fitted to; without mapped torso bones
    // there is nothing to fit it by.
    entry.bodyForm = &unmapped;
    EXPECT_EQ(manager->LoadPedAnimation(entry, "[#PEDS]\\animations\\ambient.anm"), 30);
    EXPECT_EQ(entry.animation, nullptr);
    EXPECT_EQ(manager->LoadPedAnimation(entry, "[#PEDS]\\animations\\nothing.anm"), -1);
    EXPECT_EQ(manager->GetAnimationFiles().Size(), 0u);
}

TEST(PedAnimationFit, TheRootStartsAtTheOriginAndASpeedAdvancesItOverOneCycle) {
    qvAnimation* clip = qv_Animation_Create(1);
    clip->frameCount = 10;
    clip->rootTranslations.assign(10, qvV3{0, 0, 0});
    clip->rotations.assign(10, qvQuat{0, 0, 0, 1});
    for (int i = 0; i < 10; ++i) {
        // The root motion starts at (3, 1, 4) and moves one unit along Z per frame, so frame 5
        // lies at z 9.
        clip->rootMotionPositions.push_back({3.0f, 1.0f, 4.0f + static_cast<float>(i)});
        clip->rootMotionRotations.push_back({0, 0, 0, 1});
    }
    // Fitting takes the first frame's X and Z from all frames and spreads the speed over the
    // cycle. Frame 5 ends at 9 - 4 + 2 x 5 / 10 = 6. Height is left alone, or the body would sink
    // to the ground.
    PedAnimation_FitRoot(clip, 2.0f, 0x200);
    EXPECT_FLOAT_EQ(clip->rootMotionPositions[0].x, 0.0f);
    EXPECT_FLOAT_EQ(clip->rootMotionPositions[0].y, 1.0f);
    EXPECT_FLOAT_EQ(clip->rootMotionPositions[0].z, 0.0f);
    EXPECT_FLOAT_EQ(clip->rootMotionPositions[5].z, 5.0f + 1.0f) << "moved by (0, 0, 2) x 5 / 10";
    EXPECT_FLOAT_EQ(clip->rootVelocity.z, 2.0f);
    EXPECT_EQ(clip->flags & 0x200, 0x200);
    qv_Animation_Destroy(clip);
}

}  // namespace ped_type_test

namespace ped_type_test {

// The shapes belong to the body form and are made by the first type that validates. Heights are
// checked against the figure's quads: pelvis from -1 to 0, head up to 3.
TEST_F(PedTypes, ValidationBuildsTheBodyShapesOncePerBodyForm) {
    WriteBodyForm("lead");
    CPedTypeDefinition& walker = Define("walker");
    walker.PedMass = 80.0f;
    CPedType a(*manager);
    ASSERT_TRUE(a.SetDefinition(walker));
    ASSERT_TRUE(a.Validate());
    CPedBodyForm& form = *a.GetBodyForm();
    ASSERT_TRUE(form.IsPhysicsBuilt());
    // Taken from the walker's PedMass; the runner that validates later must not change it.
    EXPECT_EQ(form.GetPedMass(), 80.0f);
    ASSERT_NE(form.GetBodyShape(), nullptr);
    ASSERT_NE(form.GetLowerHalfShape(), nullptr);
    ASSERT_NE(form.GetBodyBox(), nullptr);
    // The figure has no third torso bone: the body shape spans pelvis, torso and head, from the pelvis box's
    // bottom to the head box's top; the lower half ends at the pelvis box's top. The figure is flat, so its
    // shapes are wide ones centred on Z. The shapes keep the model's own heights although the frame sits at
    // 0.625: the body lump they are given stands at the model's origin, so they stand where it is drawn.
    const qvV3& axis = form.GetTorsoAxis();
    EXPECT_NEAR(axis.y, 1.0f, 1e-6f) << "pelvis to the second torso bone";
    EXPECT_NEAR(form.GetReferenceFrame().m[3][1], 0.625f, 1e-5f);
    const qvBox& body = form.GetBodyShape()->bounds;
    const qvBox& lower = form.GetLowerHalfShape()->bounds;
    EXPECT_NEAR(body.min.y, -1.0f, 1e-4f);
    EXPECT_NEAR(body.max.y, 3.0f, 1e-4f);
    EXPECT_NEAR(lower.min.y, -1.0f, 1e-4f);
    // The lower half ends where the pelvis quad does, although the torso bone sits higher at 0.5:
    // the shape follows the drawn box and not the bones.
    EXPECT_NEAR(lower.max.y, 0.0f, 1e-4f);
    // The box reaches the hierarchy's top and stops 0.1 above its floor.
    const qvBox& box = form.GetBodyBox()->bounds;
    EXPECT_NEAR(box.max.y, 3.0f, 1e-4f);
    // The floor is at -1, so the box begins at -0.9.
    EXPECT_NEAR(box.min.y, -0.9f, 2e-3f);
    qvShape* plate = form.PlateShape();
    ASSERT_NE(plate, nullptr);
    EXPECT_EQ(form.PlateShape(), plate) << "made once";
    // Twice 0.8 is 1.6, and a rounding of 0.1 on both faces makes 1.8.
    EXPECT_NEAR(plate->bounds.max.z - plate->bounds.min.z, 1.8f, 1e-3f) << "the plate, 0.8 either side plus its rounding";
    CPedType b(*manager);
    CPedTypeDefinition& runner = Define("runner");
    ASSERT_TRUE(b.SetDefinition(runner));
    qvShape* shape = form.GetBodyShape();
    ASSERT_TRUE(b.Validate());
    EXPECT_EQ(form.GetBodyShape(), shape) << "built once";
    EXPECT_EQ(form.GetPedMass(), 80.0f) << "by the first type";
}

}  // namespace ped_type_test

namespace ped_type_test {

// A ped made without a dynamics pool still gets a full copy of the body, with every lump leading
// back to the ped through Lump_GetPed. This is how code that meets a lump in the scene finds its
// owner.
TEST_F(PedTypes, APedOfABodyFormTypeCarriesItsBodyAndItsOwnerRecord) {
    WriteBodyForm("lead");
    CPedTypeDefinition& walker = Define("walker");
    CPedType type(*manager);
    ASSERT_TRUE(type.SetDefinition(walker));
    ASSERT_TRUE(type.Validate());
    CPedBodyForm& form = *type.GetBodyForm();
    std::vector<std::unique_ptr<CPed>> peds;
    CPedCounter counter;
    const qvM34 at{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {2, 0, 3}}};
    // The type adds the new ped to the list, which owns it, and answers with a plain pointer that
    // is valid until the list drops the ped.
    CPed* ped = type.CreatePed(at, manager->GetPedRoot(), peds, nullptr, nullptr, &counter, PedDistances{}, 0, nullptr, false);
    ASSERT_NE(ped, nullptr);
    ASSERT_EQ(peds.size(), 1u);
    EXPECT_TRUE(ped->IsDormant()) << "no navigation map";
    QV::Lump* body = ped->GetLump();
    EXPECT_EQ(QV::Lump::GetSubtreeSize(body), QV::Lump::GetSubtreeSize(form.GetBodyLump())) << "a copy of the body";
    for (QV::Lump* l = body; l; l = l->NextInSubtree(body)) EXPECT_EQ(Lump_GetPed(l), ped) << l->GetName();
    const PedAppData* record = ped->GetAppData();
    // The record keeps one bone to stand for the body; slot 10 is the second torso bone.
    EXPECT_EQ(record->boneIndex, form.SlotBone(10)) << "the second torso bone";
    const qvBox& b = form.GetBodyShape()->bounds;
    // The size is the diagonal of the body shape's box.
    EXPECT_NEAR(record->size, std::sqrt((b.max.x - b.min.x) * (b.max.x - b.min.x) + (b.max.y - b.min.y) * (b.max.y - b.min.y) +
                                        (b.max.z - b.min.z) * (b.max.z - b.min.z)),
                1e-5f);
    walker.StoodUp = false;  // a type that lies down clears the body shape's depth too (flat figure: none)
    // A distance of 1 plus the shape's depth, which is the part added for a type that lies down.
    EXPECT_NEAR(ped->GetClearanceDistance(), 1.0f + (b.max.z - b.min.z), 1e-6f);
    // The counter was declared after the list and would be destroyed first, yet a ped leaves its
    // counter when it goes. The list is therefore emptied by hand here.
    peds.clear();
    EXPECT_TRUE(type.GetBodies().records.empty());
    EXPECT_EQ(counter.Capacity(), counter.Limit()) << "no longer present";
}

}  // namespace ped_type_test

namespace ped_type_test {

// With the dynamics pool set up, the body form's templates are pooled accessory types: the ped's body is an
// instance bound to the body type's pool entry, and a body the pool lends takes the body physics.
class PedTypesWithPool : public PedTypes {
protected:
    void SetUp() override {
        PedTypes::SetUp();
        // The dynamics come up before the pool's root. A type asks for its pools when it is
        // validated, so a test must not build one before this has run.
        ASSERT_EQ(qv_Dynamics_Startup(), 0);
        ASSERT_EQ(qv_DynPool_CreateRoot(), 0);
    }
    void TearDown() override {
        PedTypes::TearDown();  // the manager and its body forms first: their types hold pool entries
        // Undone in reverse: the root entry goes before the dynamics it was made in.
        qv_DynPool_DestroyRoot();
        qv_Dynamics_Shutdown();
    }
};

// Both templates are copies of the body lump bound to pool entries. They differ in mass, shape and
// a set of flags, which the table's last column checks in both directions: present on the body,
// absent on the lower half.
TEST_F(PedTypesWithPool, TheBodyAndTheLowerHalfArePooledTypesWithTheirMassesShapesAndFlags) {
    WriteBodyForm("lead");
    CPedTypeDefinition& walker = Define("walker");
    walker.PedMass = 80.0f;
    CPedType type(*manager);
    ASSERT_TRUE(type.SetDefinition(walker));
    ASSERT_TRUE(type.Validate());
    CPedBodyForm& form = *type.GetBodyForm();
    struct Case {
        const char* what;
        qvDynAccessoryType* kind;
        float mass;
        qvShape* shape;
        bool upright;
    };
    // The lower half takes a quarter of the ped's mass: 80 x 0.25 = 20.
    const Case cases[] = {{"body", form.GetBodyType(), 80.0f, form.GetBodyBox(), true},
                          {"lower half", form.GetLowerHalfType(), 20.0f, form.GetLowerHalfShape(), false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NE(c.kind, nullptr);
        QV::Lump* templ = c.kind->templateLump;
        ASSERT_NE(templ, nullptr);
        EXPECT_NE(templ, form.GetBodyLump()) << "a copy: the body form keeps its own lump";
        EXPECT_EQ(QV::Lump::GetSubtreeSize(templ), QV::Lump::GetSubtreeSize(form.GetBodyLump()));
        const qvPhysicsObject* body = templ->physicsObject;
        ASSERT_NE(body, nullptr);
        EXPECT_EQ(body->mass, c.mass);
        EXPECT_EQ(body->shape, c.shape);
        EXPECT_EQ(body->restAngularThreshold, 0.08f);
        EXPECT_EQ(body->world, nullptr) << "a template is never simulated";
        ASSERT_NE(templ->poolIndex, 0) << "bound to a pool entry";
        EXPECT_NE(qv_DynPool_GetEntryFlags(templ->poolIndex) & kQvPoolEntryRecorded, 0u);
        EXPECT_EQ((templ->flags & 0x40u) != 0, !c.upright) << "the lower half's mark";
        EXPECT_EQ((body->stateFlags & 0x10u) != 0, c.upright);
        // Both bits of the mask must be set for the upright body; for the lower half it is enough
        // that one is missing.
        EXPECT_EQ((body->stateFlags2 & 0x20040u) == 0x20040u, c.upright);
        EXPECT_EQ((body->flags & kQvPhysTorqueFree) != 0, c.upright);
    }
    qvCollisionValue ignore = 0;
    ASSERT_EQ(GetCollisionParameter(kQvCollisionParameter_IgnoreMask, form.GetBodyType()->templateLump, &ignore), 0);
    // The template ignores whatever is not in its own state flags, so the mask is their
    // complement.
    EXPECT_EQ(static_cast<std::uint32_t>(ignore), ~form.GetBodyType()->templateLump->physicsObject->stateFlags);
    // The inertia is the body shape's for 0.6 of the mass: the figure is taller than it is wide, so it
    // turns most easily about its upright axis.
    const qvV3& inertia = form.GetBodyInertia();
    EXPECT_GT(inertia.x, 0.0f);
    EXPECT_LT(inertia.y, inertia.x);
}

// Follows one body through its stages: animated without a physics object, lent a box by the pool,
// lent the plate while riding, and finally turned over to falling physics.
TEST_F(PedTypesWithPool, APedsBodyIsAnInstanceOfTheBodyTypeAndTakesTheBodyPhysicsWhenItFalls) {
    WriteBodyForm("lead");
    CPedTypeDefinition& walker = Define("walker");
    walker.PedMass = 80.0f;
    CPedType type(*manager);
    ASSERT_TRUE(type.SetDefinition(walker));
    ASSERT_TRUE(type.Validate());
    CPedBodyForm& form = *type.GetBodyForm();
    ASSERT_NE(form.GetBodyType(), nullptr);
    CPedCounter counter;  // outlives the peds, which leave it when they go
    std::vector<std::unique_ptr<CPed>> peds;
    const qvM34 at{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {2, 0, 3}}};
    CPed* ped = type.CreatePed(at, manager->GetPedRoot(), peds, nullptr, nullptr, &counter, PedDistances{}, 0, nullptr, false);
    ASSERT_NE(ped, nullptr);
    QV::Lump* body = ped->GetLump();
    // The instance shares the template's pool index, which is how the pool knows what to lend when
    // something touches the ped.
    EXPECT_EQ(body->poolIndex, form.GetBodyType()->templateLump->poolIndex) << "the pool lends it a body";
    EXPECT_EQ(body->physicsObject, nullptr) << "animated until something touches it";
    EXPECT_EQ(body->parent, manager->GetPedRoot());
    EXPECT_EQ(body->localMatrix.m[3][0], 2.0f);
    for (QV::Lump* l = body; l; l = l->NextInSubtree(body)) EXPECT_EQ(Lump_GetPed(l), ped) << l->GetName();

    // The pool lends the walker's body the template's body box; a rider's takes the plate.
    form.ApplyBodyPhysics(nullptr);
    form.ApplyPlateShape(body);  // no body yet: nothing
    body->flags |= QV::Lump::ACTIVE;  // in play (the ped has no map here, so it was made dormant)
    // Activation is the moment the pool lends a physics object; until then the body only follows
    // its animation.
    ASSERT_EQ(qv_DynPool_Activate(body, nullptr), kQvPoolActivated);
    ASSERT_NE(body->physicsObject, nullptr);
    EXPECT_EQ(body->physicsObject->shape, form.GetBodyBox());
    // The object goes back before the rider is set up, so that the next activation chooses a shape
    // anew.
    EXPECT_EQ(qv_DynPool_Deactivate(body), kQvPoolReturned);
    QV::Lump bike("bike");
    // The prop entry named "Bike" is enough to turn the ped into a rider; the lump itself is an
    // empty one that outlives the ped's use of it.
    ped->GetDynamics()->SetupRiding(type, body, {PedPropEntry{"Bike", "", &bike, ""}});
    ASSERT_TRUE(ped->GetDynamics()->HasBikeRig());
    ASSERT_EQ(qv_DynPool_Activate(body, nullptr), kQvPoolActivated);
    qvPhysicsObject* object = body->physicsObject;
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->shape, form.PlateShape());

    // A body that falls takes the body shape, half the mass at the middle of the shape's height and the
    // body's inertia, and may turn.
    object->flags |= kQvPhysTorqueFree;
    // The torque-free flag was set beforehand so that its clearing can be seen: a falling body
    // must be able to turn.
    form.ApplyBodyPhysics(body);
    qvShape* shape = form.GetBodyShape();
    EXPECT_EQ(object->shape, shape);
    // Half of 80. The limb pieces of a rag-doll bring masses of their own.
    EXPECT_EQ(object->mass, 40.0f);
    EXPECT_EQ(object->inverseMass, 1.0f / 40.0f);
    EXPECT_EQ(object->inertia.x, form.GetBodyInertia().x);
    // The inverse has to be written along with the inertia, since the solver works with the
    // inverse values.
    EXPECT_EQ(object->inverseInertia.y, 1.0f / form.GetBodyInertia().y);
    // Halfway between the bottom and the top of the shape, so the body does not tip towards one
    // end as it falls.
    EXPECT_NEAR(object->centreOfMass.y, (shape->bounds.min.y + shape->bounds.max.y) * 0.5f, 1e-6f);
    EXPECT_EQ(object->flags & kQvPhysTorqueFree, 0u);
    EXPECT_EQ(qv_DynPool_Deactivate(body), kQvPoolReturned);
    peds.clear();
    EXPECT_TRUE(type.GetBodies().records.empty());
}

}  // namespace ped_type_test

namespace ped_type_test {

// A standing humanoid of boxes, 1.8 high: pelvis, two spine bones, head; arms of three bones (shoulder,
// forearm, hand) and legs of three (thigh, shin, foot). Each bone's box is two quads, one in front and one
// behind (depth ±halfDepth, the arms' taken per side). Options take faces off the left arm (no part model of
// it can be cut) and spread the head's weights below one half.
struct HumanoidOptions {
    // The arms are given different depths so that a test can tell whose depth the capsules were
    // made from.
    float leftArmDepth = 0.1f;
    float rightArmDepth = 0.06f;
    // Without faces the arm keeps its bones and vertices but no part model can be cut from it.
    bool leftArmFaces = true;
    // When false, no bone owns more than half of a head vertex, which leaves the head without a
    // firm box to measure.
    bool headFirmlyWeighted = true;
    float lift = 0.0f;  // added to every bone's height (a negative lift lowers the body's reference frame)
};
constexpr const char* kHumanoidBones[] = {"Pelvis", "Spine1", "Spine2", "Head", "L_Arm", "L_Fore", "L_Hand", "R_Arm",
                                         "R_Fore", "R_Hand", "L_Leg", "L_Shin", "L_Foot", "R_Leg", "R_Shin", "R_Foot"};
QV::Model* MakeHumanoid(QV::Material* material, const HumanoidOptions& options) {
    Mesh mesh;
    struct Bone {
        int parent;
        qvV3 at;
    };
    // The parent's index and the place in the model. The torso is a chain up to the head at 1.6,
    // the arms start from the second spine bone at 1.5 and lie level, and the legs hang from the
    // pelvis with hip, knee and foot at 0.95, 0.5 and 0.05.
    const Bone bones[16] = {{-1, {0, 1.0f, 0}},     {0, {0, 1.2f, 0}},      {1, {0, 1.4f, 0}},      {2, {0, 1.6f, 0}},
                            {2, {0.2f, 1.5f, 0}},   {4, {0.45f, 1.5f, 0}},  {5, {0.7f, 1.5f, 0}},   {2, {-0.2f, 1.5f, 0}},
                            {7, {-0.45f, 1.5f, 0}}, {8, {-0.7f, 1.5f, 0}},  {0, {0.1f, 0.95f, 0}},  {10, {0.1f, 0.5f, 0}},
                            {11, {0.1f, 0.05f, 0}}, {0, {-0.1f, 0.95f, 0}}, {13, {-0.1f, 0.5f, 0}}, {14, {-0.1f, 0.05f, 0}}};
    for (const Bone& b : bones) mesh.AddBone(b.parent, {b.at.x, b.at.y + options.lift, b.at.z});
    std::vector<int> headVertices;
    for (int b = 0; b < 16; ++b) {
        const qvV3 at{bones[b].at.x, bones[b].at.y + options.lift, bones[b].at.z};
        // Bones 4 to 6 are the left arm and 7 to 9 the right one; the rest take 0.12.
        const float depth = b >= 4 && b <= 6 ? options.leftArmDepth : b >= 7 && b <= 9 ? options.rightArmDepth : 0.12f;
        const float half = 0.08f;
        // A front and a back quad give each bone a box with depth, which the flat figure lacks.
        // The capsules' radii are taken from it.
        for (const float z : {-depth, depth}) {
            const int v = mesh.AddVertex({at.x - half, at.y - half, z}, b);
            mesh.AddVertex({at.x + half, at.y - half, z}, b);
            mesh.AddVertex({at.x + half, at.y + half, z}, b);
            mesh.AddVertex({at.x - half, at.y + half, z}, b);
            // The head's eight vertices are remembered so that their weights can be spread below.
            if (b == 3) headVertices.insert(headVertices.end(), {v, v + 1, v + 2, v + 3});
            // The vertices have been added by now, so the arm's bones still have a place and a
            // box; only what would be drawn is left out.
            if (b >= 4 && b <= 6 && !options.leftArmFaces) continue;
            mesh.faces.push_back({v, v + 1, v + 2});
            mesh.faces.push_back({v, v + 2, v + 3});
        }
    }
    QV::Model* model = MakeModel(mesh, material);
    QV::ModelSkinData& skin = *model->appData->skin;
    for (int b = 0; b < 16; ++b) std::snprintf(skin.bones[static_cast<std::size_t>(b)].name, 32, "%s", kHumanoidBones[b]);
    if (!options.headFirmlyWeighted) {
        // The head still leads each of its vertices (so that its part can be cut), but by less than a half.
        for (const int v : headVertices) {
            QV::ModelSkinVertex& vertex = skin.vertices[static_cast<std::size_t>(v)];
            vertex.influenceCount = 3;
            // The three weights add up to 1. The head's 0.45 is the largest of them but stays
            // below one half.
            vertex.bones[0] = 3, vertex.weights[0] = 0.45f;
            vertex.bones[1] = 2, vertex.weights[1] = 0.3f;
            vertex.bones[2] = 1, vertex.weights[2] = 0.25f;
        }
    }
    qv_Model_SetName(model, kFigureName);
    qv_Model_Finalise(model, kModelFinalise_All, nullptr);
    return model;
}

void SetHumanoidBones(CLuaPedBones& bones) {
    using B = CLuaPedBones;
    bones.Get(B::kHead).Items = {"Head"};
    // Two real spine bones here, where the figure had to use its pelvis as the first torso bone.
    bones.Get(B::kTorso).Items = {"Spine1", "Spine2"};
    bones.Get(B::kLeftArm).Items = {"L_Arm", "L_Fore"};
    bones.Get(B::kRightArm).Items = {"R_Arm", "R_Fore"};
    bones.Get(B::kLeftLeg).Items = {"L_Leg", "L_Shin"};
    bones.Get(B::kRightLeg).Items = {"R_Leg", "R_Shin"};
    bones.Get(B::kPelvis).Items = {"Pelvis"};
    bones.Get(B::kLeftHand).Items = {"L_Hand"};
    bones.Get(B::kRightHand).Items = {"R_Hand"};
}

// Builds a type over the humanoid for the limb tests. The figure is exchanged before the body form
// is loaded, so the tests of this class must go through BuildForm and not use the seven-box
// figure.
class PedLimbTemplates : public PedTypesWithPool {
protected:
    // A validated type over the humanoid built with the options.
    CPedBodyForm& BuildForm(const HumanoidOptions& options, bool makeNoLegs = false) {
        // The old figure's reference is given up first; the new one becomes the model that
        // FindFigure hands out.
        qv_Model_Release(g_figure);
        g_figure = MakeHumanoid(skin, options);
        WriteBodyForm("lead");
        CPedTypeDefinition& walker = Define("walker");
        // Define has filled in the figure's bone lists, so the humanoid's are written over them
        // before the type reads the definition.
        SetHumanoidBones(walker.Bones);
        walker.PedMass = 80.0f;
        walker.MakeNoLegs = makeNoLegs;
        type = std::make_unique<CPedType>(*manager);
        // These are EXPECT checks because the ASSERT forms return without a value and cannot stand
        // in a function that returns one.
        EXPECT_TRUE(type->SetDefinition(walker));
        EXPECT_TRUE(type->Validate());
        return *type->GetBodyForm();
    }
    void TearDown() override {
        // The type uses the manager's body form and has to go before the base class destroys the
        // manager.
        type.reset();
        PedTypesWithPool::TearDown();
    }
    // Reads the first form of the piece's shape as a capsule; it is meant for limb pieces, whose
    // shapes are of that kind.
    static const qvFormTicTac& Capsule(const QV::Lump* piece) { return piece->physicsObject->shape->forms->tictac; }
    // The second byte of ownerType is the body part's tag; the first is the group.
    static std::uint8_t Tag(const QV::Lump* piece) { return static_cast<std::uint8_t>(piece->ownerType >> 8); }

    std::unique_ptr<CPedType> type;
};

// Checks each limb's template against a table, then the details of leg, arm and head. The leg is
// two pieces since the shin is jointed to the thigh; the other limbs are one.
TEST_F(PedLimbTemplates, EveryLimbGetsAJointedPooledTemplateOfItsShapeMassAndTag) {
    CPedBodyForm& form = BuildForm({});
    const int pool = CPedType::GetPedPiecesPool();
    ASSERT_GT(pool, 0);
    struct Case {
        const char* name;
        int limb;
        const char* rootBone;
        std::uint8_t tag;
        float massShare;
        int pieces;
    };
    // The share is per piece: each leg piece weighs 0.125 x 80 = 10, an arm or the head 0.05 x 80
    // = 4.
    const Case cases[] = {{"Left Leg", CPedBodyForm::kLeftLeg, "L_Leg", 6, 0.125f, 2},
                          {"Right Leg", CPedBodyForm::kRightLeg, "R_Leg", 7, 0.125f, 2},
                          {"Left Arm", CPedBodyForm::kLeftArm, "L_Arm", 4, 0.05f, 1},
                          {"Right Arm", CPedBodyForm::kRightArm, "R_Arm", 5, 0.05f, 1},
                          {"Head", CPedBodyForm::kHead, "Head", 8, 0.05f, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qvDynAccessoryType* limb = form.GetLimbType(c.limb);
        ASSERT_NE(limb, nullptr);
        QV::Lump* root = form.LimbTemplateByName(c.name);
        ASSERT_EQ(root, limb->templateLump);
        EXPECT_STREQ(root->GetName(), c.rootBone);
        EXPECT_EQ(root->parent, nullptr) << "detached from the body it was built on";
        EXPECT_NE(root->flags & CPedBodyForm::kLimbTemplateLumpFlag, 0u);
        EXPECT_EQ(QV::Lump::GetSubtreeSize(root), c.pieces);
        EXPECT_EQ(Tag(root), c.tag);
        for (QV::Lump* piece = root; piece; piece = piece->NextInSubtree(root)) {
            SCOPED_TRACE(piece->GetName());
            EXPECT_EQ(piece->ownerType & 0xFFu, CPedBodyForm::kLimbGroup);
            const qvPhysicsObject* body = piece->physicsObject;
            ASSERT_NE(body, nullptr);
            EXPECT_EQ(body->world, nullptr) << "a template is never simulated";
            EXPECT_NEAR(body->mass, c.massShare * 80.0f, 1e-4f);
            EXPECT_EQ(body->restAngularThreshold, 0.08f);
            // Of the three bits looked at, two must be set and the third clear.
            EXPECT_EQ(body->stateFlags2 & 0x20048u, 0x20040u);
            EXPECT_EQ(body->shape->forms->type, QV_FORM_TICTAC);
            // Even the root piece has a joint although it has no parent here. It describes the
            // weld the piece will have once it hangs on a body.
            ASSERT_NE(body->joint, nullptr) << "jointed to its parent piece";
            EXPECT_NE(body->joint->type, 0);
            EXPECT_NE(body->joint->limits, nullptr);
            ASSERT_NE(piece->poolIndex, 0) << "each piece has its own entry";
            // The pieces draw on the shared pool of ped pieces and not on the body's, so a
            // shortage there stops rag-dolls without touching standing peds.
            EXPECT_EQ(qv_DynPool_GetEntry(piece->poolIndex)->bodyPool, pool);
            EXPECT_NE(qv_DynPool_GetEntryFlags(piece->poolIndex) & kQvPoolEntryRecorded, 0u);
        }
    }

    // The leg: the thigh hangs straight down from the hip by the hip-to-knee length, the shin below it by
    // the knee-to-ankle length, its mass centre four fifths of the way up; the knee is a hinge whose limit
    // keeps the shin within 35 degrees of its backward-bent rest direction.
    const QV::Lump* thigh = form.LimbTemplateByName("Left Leg");
    const QV::Lump* shin = thigh->firstChild;
    ASSERT_NE(shin, nullptr);
    EXPECT_STREQ(shin->GetName(), CPedBodyForm::kShinName);
    EXPECT_EQ(Tag(shin), 2);
    const qvFormTicTac& upper = Capsule(thigh);
    const qvFormTicTac& lower = Capsule(shin);
    // Hip at 0.95 and knee at 0.5 give 0.45, and so do knee and foot at 0.5 and 0.05.
    EXPECT_NEAR(upper.end0.y - upper.end1.y, 0.45f, 1e-4f);
    EXPECT_NEAR(upper.end0.x, upper.end1.x, 1e-6f) << "straight down";
    // The shin's capsule starts exactly where the thigh's ends, so the knee has no gap.
    EXPECT_NEAR(lower.end0.y, upper.end1.y, 1e-6f);
    EXPECT_NEAR(lower.end0.y - lower.end1.y, 0.45f, 1e-4f);
    EXPECT_NEAR(shin->physicsObject->centreOfMass.y, 0.8f * lower.end0.y + 0.2f * lower.end1.y, 1e-4f);
    EXPECT_EQ(qv_Joint_AngularState(*shin->physicsObject->joint), 2) << "a hinge";
    // The limit is stored as a cosine, so the allowed angle of 35 degrees appears as about 0.819.
    EXPECT_NEAR(shin->physicsObject->joint->limits->value1, std::cos(35.0f * 3.14159265f / 180.0f), 1e-5f);
    // The thigh's radius is half the body's rounding, kept inside the body's outline: the hips sit 0.1 out,
    // so 0.08 at most.
    const float bodyRadius = form.GetBodyShape()->forms->poly.rounding;
    // The smaller of the two wins, so the expectation holds whichever rounding the body's shape
    // was given.
    EXPECT_NEAR(upper.radius, std::min(bodyRadius * 0.5f, 0.08f), 1e-5f);
    EXPECT_EQ(lower.radius, upper.radius);
    // The weakness of the legs is on the hip; the handler is the body form until a ped takes the pieces.
    qvJointWeakness* weakness = thigh->physicsObject->joint->weakness;
    ASSERT_NE(weakness, nullptr);
    // Slot 6 is the left leg. The limit sits on the hip, so the whole leg comes off there, and the
    // knee carries none.
    EXPECT_EQ(weakness->linear.limit, form.SlotWeakness(6));
    EXPECT_EQ(weakness->linear.weaknessObject, static_cast<void*>(static_cast<qvIDynWeaknessConstraints*>(&form)));
    EXPECT_EQ(shin->physicsObject->joint->weakness, nullptr);

    // Both arms take the right arm's depth, though the left one is deeper; the arms are level, so the
    // hand's elevation is 0 and the arm angle 70.
    EXPECT_NEAR(Capsule(form.LimbTemplateByName("Left Arm")).radius, 0.06f, 1e-5f);
    // The left arm is 0.1 deep, yet both capsules measure 0.06, so the right arm sets the size for
    // the two.
    EXPECT_NEAR(Capsule(form.LimbTemplateByName("Right Arm")).radius, 0.06f, 1e-5f);
    EXPECT_NEAR(form.GetArmAngle(), 70.0f, 1e-3f);
    // The head: a capsule of half the head box's depth, ending one radius below its top.
    const qvFormTicTac& head = Capsule(form.LimbTemplateByName("Head"));
    EXPECT_NEAR(head.radius, 0.12f, 1e-5f);
    // (the box runs 0.08 either side of the head bone, which is above the box's bottom).
    EXPECT_NEAR(head.end1.y - head.end0.y, 0.025f, 1e-4f);
}

// Three departures in one form: no faces on the left arm, a loosely weighted head, and a type that
// makes no legs of its own.
TEST_F(PedLimbTemplates, AMissingPartModelLeavesItsLimbWithoutTemplateAndALooseHeadGetsTheDefaultSize) {
    HumanoidOptions options;
    options.leftArmFaces = false;
    options.headFirmlyWeighted = false;
    CPedBodyForm& form = BuildForm(options, true);
    // The missing template follows from this: without a part model there would be nothing to show
    // for the torn-off arm.
    EXPECT_EQ(form.FindPartModel(form.LimbMask(CPedBodyForm::kLeftArm)), nullptr);
    EXPECT_EQ(form.GetLimbType(CPedBodyForm::kLeftArm), nullptr) << "a limb that can never come off";
    ASSERT_NE(form.GetLimbType(CPedBodyForm::kRightArm), nullptr);
    ASSERT_NE(form.LimbTemplateByName("Head"), nullptr);
    // The head still gets a template, but with a fixed radius of 0.05 since there is no firm box
    // to take half the depth of.
    EXPECT_NEAR(Capsule(form.LimbTemplateByName("Head")).radius, 0.05f, 1e-6f);
    // Without legs of their own the leg's weakness sits on the knee.
    const QV::Lump* thigh = form.LimbTemplateByName("Right Leg");
    ASSERT_NE(thigh, nullptr);
    EXPECT_EQ(thigh->physicsObject->joint->weakness, nullptr);
    ASSERT_NE(thigh->firstChild->physicsObject->joint->weakness, nullptr);
    // The limit has moved from the hip to the knee, so such a leg parts at the shin while the
    // thigh keeps its hold.
    EXPECT_EQ(thigh->firstChild->physicsObject->joint->weakness->linear.limit, form.SlotWeakness(7));
}

// Uses the fixture without the dynamics pool. The type has to validate all the same, only without
// limbs that could come off.
TEST_F(PedTypes, WithoutThePedPiecesPoolNoLimbTemplateIsBuilt) {
    qv_Model_Release(g_figure);
    g_figure = MakeHumanoid(skin, {});
    WriteBodyForm("lead");
    CPedTypeDefinition& walker = Define("walker");
    SetHumanoidBones(walker.Bones);
    CPedType type(*manager);
    ASSERT_TRUE(type.SetDefinition(walker));
    ASSERT_TRUE(type.Validate());
    for (int limb = 0; limb < 5; ++limb) EXPECT_EQ(type.GetBodyForm()->GetLimbType(limb), nullptr) << limb;
}

}  // namespace ped_type_test

namespace ped_type_test {

// A recorded item: its object word and payload.
struct RecordedItem {
    // Kept as a number and not as a pointer because the lowest bit may carry a flag, as the
    // rag-doll and impaling items do.
    std::uintptr_t object;
    std::vector<std::uint8_t> payload;
};

// Rag-dolls of the humanoid: a ped whose body the pool has brought to life, with the lump pool of a set-up
// manager and, optionally, the action replay recording.
class PedRagDolls : public PedLimbTemplates {
protected:
    void SetUp() override {
        PedLimbTemplates::SetUp();
        // The recorder is up before a test builds its type, since the first type made registers
        // the session types with it.
        qv_AR_Construct();
        ASSERT_EQ(qv_AR_Initialise(0x4000, 200000), 0);
        qv_AR_RecordSwitchOn();
        ASSERT_TRUE(qv_AR_IsRecording());
    }
    void TearDown() override {
        // The peds go while their type, the manager and the pool still stand; they return their
        // bodies and pieces as they go.
        peds.clear();
        PedLimbTemplates::TearDown();
        // Switched off and shut down after the base class, so that whatever the manager's end
        // still records finds the recorder in place.
        qv_AR_RecordSwitchOff();
        qv_AR_PrintMemoryDiagnostics();  // the recorder's shut-down frees every type
    }
    // The humanoid's type, a ped of it at (2, 0, 3) whose body is live.
    CPed* MakeLivePed(bool makeNoLegs = false, const HumanoidOptions& options = {}) {
        // Builds the type anew, so a test calls this once and makes further peds through the type.
        BuildForm(options, makeNoLegs);
        // Gives the manager the lump pool that limb pieces are taken from and returned to.
        manager->Setup(std::string(), nullptr);
        const qvM34 at{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {2, 0, 3}}};
        CPed* ped = type->CreatePed(at, manager->GetPedRoot(), peds, nullptr, nullptr, &counter, PedDistances{}, 0, nullptr, false);
        if (!ped) return nullptr;
        // Without a navigation map the ped was made dormant, and the pool activates only a lump in
        // play.
        ped->GetLump()->flags |= QV::Lump::ACTIVE;
        EXPECT_EQ(qv_DynPool_Activate(ped->GetLump(), nullptr), kQvPoolActivated);
        return ped;
    }
    static QV::Lump* PieceTagged(QV::Lump* body, int tag) {
        // Looks at direct children only. Shins hang from their legs and are not found here, which
        // is why a whole rag-doll counts five pieces and not seven.
        for (QV::Lump* c = body->firstChild; c; c = c->nextSibling) {
            if (static_cast<int>((c->ownerType >> 8) & 0xFFu) == tag && (c->ownerType & 0xFFu) == CPedBodyForm::kLimbGroup)
                return c;
        }
        return nullptr;
    }
    static int PieceCount(QV::Lump* body) {
        int n = 0;
        for (QV::Lump* c = body->firstChild; c; c = c->nextSibling) n += (c->ownerType & 0xFFu) == CPedBodyForm::kLimbGroup;
        return n;
    }
    // The "RagDoll" items recorded so far, newest first (the recorder is put into playback to walk them).
    static std::vector<RecordedItem> RagDollItems() { return ItemsOf(CPedType::kSessionRagDoll); }
    static std::vector<RecordedItem> ItemsOf(int session) {
        struct Walk {
            std::vector<RecordedItem> items;
        } walk;
        qvARSessionType* type = CPedType::GetSessionType(session);
        if (!type) return {};
        // Playback stays on after the call, so a second walk in the same test goes on from there;
        // a test that wants to record again stops it first.
        if (!qv_AR_IsPlayingBack()) {
            EXPECT_EQ(qv_AR_StartPlayback(nullptr, nullptr, nullptr, nullptr), 0);
        }
        qv_AR_Walk(type, nullptr, kQvARWalkBackwards,
                   [](qvARSessionType* t, void* object, const void* payload, std::int32_t, void* user) {
                       // The payload belongs to the recorder, so its bytes are copied out with the
                       // length that the item type reports.
                       const auto* bytes = static_cast<const std::uint8_t*>(payload);
                       static_cast<Walk*>(user)->items.push_back(
                           {reinterpret_cast<std::uintptr_t>(object), {bytes, bytes + qv_AR_ItemSize(t, object, payload)}});
                       return false;
                   },
                   0, nullptr, &walk, 0, nullptr, nullptr);
        return walk.items;
    }
    static std::int32_t Selection(const RecordedItem& item) {
        std::int32_t s = 0;
        // The selection is the 32-bit word after the 8 bytes of the body mask.
        std::memcpy(&s, item.payload.data() + 8, 4);
        return s;
    }

    CPedCounter counter;
    std::vector<std::unique_ptr<CPed>> peds;
};

// A rag-doll is built in one call: five pieces under the body, shins under the legs, all alive,
// jointed and carrying ids derived from the body's. Doing it twice must add neither pieces nor
// records.
TEST_F(PedRagDolls, GoingRagDollJointsEveryLimbPieceToTheBodyOnce) {
    CPed* ped = MakeLivePed();
    ASSERT_NE(ped, nullptr);
    QV::Lump* body = ped->GetLump();
    CPedDynamicsInstance* dynamics = ped->GetDynamics();
    dynamics->GoRagDoll(true);
    ASSERT_NE(body->flags & CPedType::kLumpHasPiecesFlag, 0u);
    EXPECT_TRUE(dynamics->IsRagDollOrMaimed());
    struct Case {
        int tag;
        const char* name;
        int childTag;  // -1: no child piece
        const char* childName;
    };
    const Case cases[] = {{6, "L_Leg", 2, "L_Leg+shin"}, {7, "R_Leg", 3, "R_Leg+shin"}, {8, "Head", -1, nullptr},
                          {4, "L_Arm", -1, nullptr},     {5, "R_Arm", -1, nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QV::Lump* piece = PieceTagged(body, c.tag);
        ASSERT_NE(piece, nullptr);
        EXPECT_STREQ(piece->GetName(), c.name);
        // The low byte of a piece's id is its tag. The bits from 11 upwards are the body's, so a
        // piece can be traced to its figure by id alone.
        EXPECT_EQ(piece->uid & 0xFFu, static_cast<std::uint32_t>(c.tag));
        EXPECT_NE(piece->uid & CPedType::kPieceIdBit, 0u);
        EXPECT_EQ(piece->uid >> 11, body->uid >> 11) << "the figure's id";
        EXPECT_EQ(piece->dynamicsInstance, dynamics->AsPieceOwner());
        ASSERT_NE(piece->physicsObject, nullptr) << "brought to life with the body";
        EXPECT_EQ(piece->physicsObject->parentLump, body) << "jointed to it";
        EXPECT_NE(piece->physicsObject->joint, nullptr);
        // Arms and head have no piece below them; only the legs go on to the child checks.
        if (c.childTag < 0) {
            EXPECT_EQ(piece->firstChild, nullptr);
            continue;
        }
        QV::Lump* child = piece->firstChild;
        ASSERT_NE(child, nullptr);
        EXPECT_STREQ(child->GetName(), c.childName);
        EXPECT_EQ(child->uid & 0xFFu, static_cast<std::uint32_t>(c.childTag));
        ASSERT_NE(child->physicsObject, nullptr);
        EXPECT_EQ(child->physicsObject->parentLump, piece);
    }
    EXPECT_EQ(PieceCount(body), 5);
    // An arm hangs by the arm angle: its hand end lies below its shoulder end now.
    const QV::Lump* arm = PieceTagged(body, 4);
    const qvFormTicTac& capsule = arm->physicsObject->shape->forms->tictac;
    qvV3 hand{}, shoulder{};
    // The capsule's ends are in the arm's own frame, so they are taken through its matrix before
    // their heights are compared. In the template the arm lies level and both would be equal.
    qv_V3_MulM34To(&hand, capsule.end1, arm->localMatrix);
    qv_V3_MulM34To(&shoulder, capsule.end0, arm->localMatrix);
    EXPECT_LT(hand.y, shoulder.y - 0.3f);

    dynamics->GoRagDoll(true);
    EXPECT_EQ(PieceCount(body), 5) << "a second time changes nothing";
    const std::vector<RecordedItem> items = RagDollItems();
    ASSERT_EQ(items.size(), 1u);
    // The lowest bit of the instance's address marks a start; an end is recorded with the bare
    // address.
    EXPECT_EQ(items[0].object, reinterpret_cast<std::uintptr_t>(dynamics) | 1u) << "a start";
    // A start records -1, no selection, where an end records which tags were there.
    EXPECT_EQ(Selection(items[0]), -1);
    std::uint64_t mask = 0;
    std::memcpy(&mask, items[0].payload.data(), 8);
    EXPECT_EQ(mask, *dynamics->GetBodyMask());
    float position[3];
    // The placement begins at byte 20: after the 8-byte mask, the 4-byte selection and 8 bytes
    // more.
    std::memcpy(position, items[0].payload.data() + 20, 12);
    EXPECT_EQ(position[0], 2.0f);
    EXPECT_EQ(position[2], 3.0f);
}

// While limp, the pieces drive the bones. When the pool takes the body back, the pose must be
// evaluated from the animation's present frame at once, or the ped would be drawn for a moment as
// it lay.
TEST_F(PedRagDolls, ABodyGivenBackToItsPoolTakesUpItsAnimationsFrameAgain) {
    CPed* ped = MakeLivePed();
    ASSERT_NE(ped, nullptr);
    QV::Lump* body = ped->GetLump();
    QV::SkinnedModel* skin = qv_Lump_GetSkinnedModel(body);
    ASSERT_TRUE(skin && !skin->pose.empty());
    // One track, a quarter turn about Z: every bone that has no track of its own takes it.
    const qv_skin_test::ClipPtr clip =
        qv_skin_test::MakeClip({"no_such_bone"}, {{qv_skin_test::TurnZ(90.0f)}, {qv_skin_test::TurnZ(90.0f)}});
    ped->GetDynamics()->GoRagDoll(true);
    ASSERT_TRUE(ped->IsRagDoll());
    // Where the pieces left it, evaluated: nothing is pending any more.
    for (auto& bone : skin->pose) bone.rotation = qv_skin_test::Identity();
    // Clears the pending mark as well; otherwise a pose evaluated later for that reason could hide
    // a missing update.
    skin->skinFlags.fetch_and(~kQvSkin_PosePending);
    skin->animation = clip.get();
    skin->frame = 1;
    // The pool's notice that the body's object is gone is the event under test.
    ped->GetDynamics()->OnObjectReleased(body);
    EXPECT_NEAR(skin->pose.back().rotation.z, qv_skin_test::TurnZ(90.0f).z, 1e-5f) << "posed from frame 1";
    // The clip belongs to this test and is destroyed before the ped, so the skin must not go on
    // pointing at it.
    skin->animation = nullptr;
}

TEST_F(PedRagDolls, EndingTheRagDollGivesThePiecesBackAndPlayingThePairBackwardsRedoesIt) {
    CPed* ped = MakeLivePed();
    ASSERT_NE(ped, nullptr);
    QV::Lump* body = ped->GetLump();
    CPedDynamicsInstance* dynamics = ped->GetDynamics();
    const int pool = CPedType::GetPedPiecesPool();
    // Compares free entries rather than entries in use, since the pool's capacity may grow.
    const int freeBefore = qv_DynPool_GetCapacity(pool) - qv_DynPool_GetInUse(pool);
    dynamics->GoRagDoll(true);
    // Two for each leg and one for each arm and the head.
    EXPECT_EQ(qv_DynPool_GetCapacity(pool) - qv_DynPool_GetInUse(pool), freeBefore - 7) << "seven pieces";
    const QV::SkinnedModel* skin = qv_Lump_GetSkinnedModel(body);
    ASSERT_NE(skin, nullptr);
    // A flag on the skin tells who moves the bones; it has to follow each start and end, in play
    // and in the replay alike.
    const auto bonesFollowPieces = [skin] { return (skin->skinFlags.load() & kQvSkin_BoneLumpsBound) != 0; };
    EXPECT_TRUE(bonesFollowPieces()) << "the rag-doll's pieces drive the bones";
    dynamics->EndRagDoll();
    EXPECT_FALSE(bonesFollowPieces()) << "the animation drives them again";
    EXPECT_EQ(body->flags & CPedType::kLumpHasPiecesFlag, 0u);
    EXPECT_EQ(PieceCount(body), 0);
    EXPECT_FALSE(dynamics->IsRagDollOrMaimed());
    EXPECT_EQ(qv_DynPool_GetCapacity(pool) - qv_DynPool_GetInUse(pool), freeBefore) << "their bodies are back";
    ASSERT_NE(manager->GetLumpPool(), nullptr);
    // The lumps are only queued at first and go back when ReleasePooledLumps is called, so nothing
    // that still looks at a piece in this step loses it.
    EXPECT_NE(manager->GetLumpPool()->deferred, nullptr) << "queued for the lump pool";
    manager->ReleasePooledLumps();
    EXPECT_EQ(manager->GetLumpPool()->deferred, nullptr);

    std::vector<RecordedItem> items = RagDollItems();
    ASSERT_EQ(items.size(), 2u);
    const RecordedItem& end = items[0];
    const RecordedItem& start = items[1];
    EXPECT_EQ(end.object, reinterpret_cast<std::uintptr_t>(dynamics)) << "an end";
    // One bit per tag: 0x1FC has bits 2 to 8 set, the two shins and the five limbs.
    EXPECT_EQ(Selection(end), 0x1FC) << "tags 2 to 8";
    // Backwards: the end re-makes the rag-doll where it was recorded, then the start removes it.
    body->SetMatrix({{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {7, 0, 7}}});
    // The body was moved to (7, 0, 7) first, so that its return to (2, 0, 3) proves the recorded
    // placement was used.
    CPedDynamicsInstance::PlayRagDoll(nullptr, end.payload.data(), nullptr, reinterpret_cast<void*>(end.object), -1.0f);
    EXPECT_NE(body->flags & CPedType::kLumpHasPiecesFlag, 0u);
    EXPECT_EQ(PieceCount(body), 5);
    EXPECT_NEAR(body->localMatrix.m[3][0], 2.0f, 1e-6f);
    EXPECT_NEAR(body->localMatrix.m[3][2], 3.0f, 1e-6f);
    EXPECT_TRUE(bonesFollowPieces());
    // Going backwards past the start, there is no rag-doll yet, so the pieces and the binding of
    // the bones must be gone again.
    CPedDynamicsInstance::PlayRagDoll(nullptr, start.payload.data(), nullptr, reinterpret_cast<void*>(start.object), -1.0f);
    EXPECT_EQ(body->flags & CPedType::kLumpHasPiecesFlag, 0u);
    EXPECT_EQ(PieceCount(body), 0);
    EXPECT_FALSE(bonesFollowPieces());
}

// A rag-doll needs seven entries at once. With six the start is refused as a whole: no pieces, no
// flag and no record, rather than a body lacking one limb.
TEST_F(PedRagDolls, WithoutRoomForSevenPiecesThePedStaysAnimated) {
    CPed* ped = MakeLivePed();
    ASSERT_NE(ped, nullptr);
    const int pool = CPedType::GetPedPiecesPool();
    const int capacity = qv_DynPool_GetCapacity(pool);
    // The second argument is how many entries to take away and the answer is how many are left.
    ASSERT_EQ(qv_DynPool_ShrinkPool(pool, capacity - 6), 6);
    ped->GetDynamics()->GoRagDoll(true);
    EXPECT_EQ(ped->GetLump()->flags & CPedType::kLumpHasPiecesFlag, 0u);
    EXPECT_EQ(PieceCount(ped->GetLump()), 0);
    EXPECT_FALSE(ped->IsRagDoll());
    EXPECT_TRUE(RagDollItems().empty());
}

// Without the dynamics there is no pool of pieces. Two attempts must log one line, so a crowd
// going down does not flood the log.
TEST_F(PedTypes, ARagDollWithoutThePiecesPoolIsReportedOnce) {
    WriteBodyForm("lead");
    CPedTypeDefinition& walker = Define("walker");
    CPedType type(*manager);
    ASSERT_TRUE(type.SetDefinition(walker));
    ASSERT_TRUE(type.Validate());
    std::vector<std::unique_ptr<CPed>> peds;
    CPedCounter counter;
    const qvM34 at{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {2, 0, 3}}};
    CPed* ped = type.CreatePed(at, manager->GetPedRoot(), peds, nullptr, nullptr, &counter, PedDistances{}, 0, nullptr, false);
    ASSERT_NE(ped, nullptr);
    qv_test::LogCapture log;
    ped->GetDynamics()->GoRagDoll(true);
    ped->GetDynamics()->GoRagDoll(true);
    EXPECT_EQ(log.Count("cannot go rag-doll"), 1);
    EXPECT_EQ(ped->GetLump()->flags & CPedType::kLumpHasPiecesFlag, 0u);
    // Emptied while the counter, declared after the list, still exists.
    peds.clear();
}

}  // namespace ped_type_test

namespace ped_type_test {

// A driver's body is made outside the ped list and has no CPed, only a dynamics instance that the
// test owns. It follows the same limp and replay paths as a walking ped's.
TEST_F(PedRagDolls, ADriversBodyTakesItsSeatsIdGoesLimpAndRecordsWhereItsPartsLie) {
    BuildForm({});
    manager->Setup(std::string(), nullptr);
    std::unique_ptr<CPedDynamicsInstance> driver(type->CreateDriverDynamics(nullptr, nullptr, 0));
    ASSERT_NE(driver, nullptr);
    QV::Lump* body = driver->GetLump();
    ASSERT_NE(body, nullptr);
    // The id is derived from the seat: (-seat - 1025) x 1024, read as unsigned. Seat 0 gives
    // -1049600, which is 0xFFEFFC00, and the low bits stay free for the pieces' tags.
    EXPECT_EQ(body->uid, 0xFFEFFC00u) << "(-0 - 1025) x 1024";
    std::unique_ptr<CPedDynamicsInstance> second(type->CreateDriverDynamics(nullptr, nullptr, 3));
    EXPECT_EQ(second->GetLump()->uid, static_cast<std::uint32_t>((-3 - 1025) * 1024));
    body->flags |= QV::Lump::ACTIVE;
    ASSERT_EQ(qv_DynPool_Activate(body, nullptr), kQvPoolActivated);
    driver->MakeDriverRagDoll();
    ASSERT_EQ(PieceCount(body), 5);
    driver->MakeDriverRagDoll();
    EXPECT_EQ(PieceCount(body), 5) << "once";

    driver->RecordPartPositions();
    struct Walk {
        std::vector<void*> lumps;
    } walk;
    qvARSessionType* positions = CPedType::GetSessionType(CPedType::kSessionLumpPosition);
    ASSERT_NE(positions, nullptr);
    ASSERT_EQ(qv_AR_StartPlayback(nullptr, nullptr, nullptr, nullptr), 0);
    qv_AR_Walk(positions, nullptr, kQvARWalkBackwards,
               [](qvARSessionType*, void* object, const void*, std::int32_t, void* user) {
                   static_cast<Walk*>(user)->lumps.push_back(object);
                   return false;
               },
               0, nullptr, &walk, 0, nullptr, nullptr);
    // Each lump has an item of its own, the shins included.
    EXPECT_EQ(walk.lumps.size(), 8u) << "the body and its seven pieces";
    EXPECT_NE(std::find(walk.lumps.begin(), walk.lumps.end(), body), walk.lumps.end());
    // Played backwards, an item puts its lump back; forwards it leaves it.
    const qvPackedPlacement was = qv_M34_Pack20(body->localMatrix);
    const qvM34 moved{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {5, 1, 5}}};
    body->SetMatrix(moved);
    // The payload holds the placement at the time of recording, so it is of use only when
    // rewinding; forwards the call must leave the moved body alone.
    CPedDynamicsInstance::PlayLumpPosition(positions, &was, nullptr, body, 1.0f);
    EXPECT_EQ(body->localMatrix.m[3][0], 5.0f);
    CPedDynamicsInstance::PlayLumpPosition(positions, &was, nullptr, body, -1.0f);
    EXPECT_NEAR(body->localMatrix.m[3][0], 0.0f, 1e-6f);

    // A reused driver shows its whole body again.
    *driver->GetBodyMask() = 0;
    // A driver object is used again in a later life; its mask was emptied above to look like a
    // body that lost everything.
    driver->RestoreWholeBody();
    EXPECT_EQ(*driver->GetBodyMask(), type->GetBodyForm()->AllBones());

    // The physics object goes back to the pool while the instance that answers for it is still
    // there.
    qv_DynPool_Deactivate(body);
    for (std::unique_ptr<CPedDynamicsInstance>* d : {&driver, &second}) {
        QV::Lump* lump = (*d)->GetLump();
        // A driver's lump is not deleted by its instance, hence the separate delete afterwards.
        d->reset();  // the instance first: it gives the pieces back from its body
        delete lump;
    }
}

}  // namespace ped_type_test

namespace ped_type_test {

// GoRagdoll on the ped does more than the dynamics' GoRagDoll: it changes the ped's state,
// registers a hit and gives the limp body a first push. In a wheelchair the hit also reaches the
// legs.
TEST_F(PedRagDolls, AFigureFallsLimpOnceWithAStumbleForwardsAndAThudTakesAWheelchairUsersLegs) {
    CPed* ped = MakeLivePed();
    ASSERT_NE(ped, nullptr);
    CPedDynamicsInstance& dynamics = *ped->GetDynamics();
    QV::Lump chair("wheelchair");
    dynamics.SetupRiding(*type, ped->GetLump(), {PedPropEntry{"wheelchair", "", &chair, ""}});
    ASSERT_TRUE(dynamics.IsInWheelchair());
    const std::uint64_t legs = type->GetBodyForm()->LimbMask(CPedBodyForm::kLeftLeg) | type->GetBodyForm()->LimbMask(CPedBodyForm::kRightLeg);
    ASSERT_NE(legs, 0u);
    // Both legs count as intact until something has hit them; the mask is compared as a whole
    // because either leg could fail alone.
    EXPECT_EQ(dynamics.GetIntactPartMask() & legs, legs) << "never hit";

    ASSERT_TRUE(ped->GoRagdoll());
    EXPECT_EQ(ped->GetLowLevelState(), kPedLowLevelKnockedDown) << "the Thud";
    EXPECT_EQ(dynamics.GetIntactPartMask() & legs, 0u) << "hit";
    QV::Lump* body = ped->GetLump();
    EXPECT_EQ(PieceCount(body), 5);
    // Not pushed: every body of the rag-doll starts with twice the body's forward axis, and downwards.
    int bodies = 0;
    // Walks the physics tree from the body through the joints, so the shins are reached as well as
    // the direct pieces.
    for (const qvPhysicsObject* b = body->physicsObject; b; b = qv_Physics_NextInTree(b), ++bodies) {
        // The figure faces along Z, and twice that axis is (0, 0, 2). The same start for all
        // bodies keeps the joints from being strained in the first step.
        EXPECT_NEAR(b->velocity.x, 0.0f, 1e-6f);
        EXPECT_NEAR(b->velocity.y, -0.4f, 1e-6f);
        EXPECT_NEAR(b->velocity.z, 2.0f, 1e-6f);
    }
    EXPECT_EQ(bodies, 8) << "the body and its seven pieces";
    // Being down already makes the second call answer false before it adds pieces.
    EXPECT_FALSE(ped->GoRagdoll()) << "already down";
    EXPECT_EQ(PieceCount(body), 5);
}

// A car too fast to push wakes a ped's body (its lump names no vehicle record: no hit is registered); the
// pieces' pool keeps only `freeEntries` free (-1: all of it).
class PedWakes : public PedRagDolls {
protected:
    // One run of a ped struck by a car: how many pool entries are left, and the expected answer,
    // number of pieces and state. The answer tells the engine whether to wake the body or leave
    // it.
    void Wake(int freeEntries, int answer, int pieces, int state) {
        QV::Lump carLump("car");
        carLump.ownerType = 32;
        qvDynSimpleObject car;
        car.lump = &carLump;
        // 30 mph times 0.44704 is about 13.4 metres a second, along X.
        car.velocity = {30.0f * 0.44704f, 0.0f, 0.0f};
        CPed* ped = MakeLivePed();
        ASSERT_NE(ped, nullptr);
        const int pool = CPedType::GetPedPiecesPool();
        if (freeEntries >= 0) {
            ASSERT_EQ(qv_DynPool_ShrinkPool(pool, qv_DynPool_GetCapacity(pool) - freeEntries), freeEntries);
        }
        QV::Lump* body = ped->GetLump();
        auto* object = dynamic_cast<qvDynSimpleObject*>(body->physicsObject);
        ASSERT_NE(object, nullptr);
        // The activation put the ped's instance on the object as its collision delegate, which is
        // how the engine comes to ask it about the contact.
        EXPECT_EQ(object->extra, static_cast<qvIDynCollisionDelegate*>(ped->GetDynamics())) << "lent at activation";
        EXPECT_EQ(ped->GetDynamics()->OnContactMode(body->physicsObject, &car), answer);
        EXPECT_EQ(PieceCount(body), pieces);
        EXPECT_EQ(ped->GetLowLevelState(), state);
        // Unlinks the car from its lump before both locals are destroyed.
        car.lump = nullptr;
    }
};

TEST_F(PedWakes, WithRoomForThePiecesTheBodyBecomesARagDollAndTheEngineWakesIt) {
    // With -1 nothing is taken from the pool, so the seven pieces fit.
    Wake(-1, CPedDynamicsInstance::kWakeLetWake, 5, kPedLowLevelKnockedDown);
}

TEST_F(PedWakes, WithSixFreeEntriesTheBodyIsBlownApartAndLeftAsItIs) {
    // Six is one short of the seven a rag-doll needs. The ped cannot go limp and dies instead,
    // with no pieces on its body.
    Wake(6, CPedDynamicsInstance::kWakeLeave, 0, kPedLowLevelDead);
}


// A decal manager that lends one smear strip of its own, as the game's lends one of its ring.
class LendingBlood : public IPedBloodManager {
public:
    LendingBlood() {
        // A strip of 50 quads for the smear to be drawn in. The lump takes its own reference, so
        // the one from new is released here.
        auto* quads = new qvQuadArrayModel();
        EXPECT_TRUE(quads->Initialise(50, nullptr));
        auto* lump = new QV::Lump("Smear");
        lump->SetObject(quads);
        quads->Release();
        EXPECT_TRUE(strip.Attach(lump));
    }
    void SplatGround(const qvV3&, const qvV3&, float, QV::Lump*, int) override {}
    void SplatAccessory(QV::Lump*, const qvV3&, const qvV3&, float, QV::Lump*, int) override {}
    bool StartPool(const qvV3&, float, int) override { return true; }
    bool AddSplatter(const qvV3&, float, float, float, int, bool) override { return true; }
    // Hands out the same strip each time and counts the loans. Setting the owner is what ties the
    // strip to the body, and clearing it is how the body learns that it has been taken back.
    qvDecal* CreateSmear(ISmearOwner* owner, int bloodIndex) override {
        ++lent;
        lastIndex = bloodIndex;
        strip.SetOwner(owner);
        return &strip;
    }
    QV::Lump* GetBloodRoot() override { return nullptr; }
    qvDecal strip;
    int lent = 0;
    int lastIndex = -1;
};

// Live peds whose blood the manager asks of a lending decal manager.
class PedSmears : public PedRagDolls {
protected:
    void SetUp() override {
        PedRagDolls::SetUp();
        // Replaces the manager of the base set-up with one that knows the decal manager, before a
        // type is built from it.
        manager = std::make_unique<CPedManager>(&blood, "");
    }
    void TearDown() override {
        PedRagDolls::TearDown();
        // Checked after the peds are gone: a body must give its strip back, or the strip would
        // point at a destroyed owner.
        EXPECT_EQ(blood.strip.owner, nullptr) << "the body gave its smear back";
    }
    // A ped made off any navigation map sleeps: woken, its body takes its steps.
    static void Wake(CPed& ped) { ped.SetDormant(false); }
    // A woken live ped gone down as a rag doll with a body; null (and a failure) when none could be made.
    CPed* MakeRagDoll() {
        CPed* ped = MakeLivePed();
        // ASSERT cannot be used in a function that returns a value, so a failure is added by hand
        // and the caller tests for null.
        if (!ped) {
            ADD_FAILURE() << "no live ped";
            return nullptr;
        }
        Wake(*ped);
        // The smear rules for a limp body read its physics object, so a rag-doll without one would
        // make the tests meaningless.
        if (!ped->GoRagdoll() || !ped->GetLump()->physicsObject) {
            ADD_FAILURE() << "no rag-doll body";
            return nullptr;
        }
        return ped;
    }
    LendingBlood blood;
};

// Smearing follows the body mask. While both legs are in it no strip is asked for; once their
// bones are taken out, the next step borrows one in the type's blood.
TEST_F(PedSmears, ALeglessPedDragsASmearAlongTheGroundAndAWholeOneLaysNone) {
    CPed* ped = MakeLivePed();
    ASSERT_NE(ped, nullptr);
    type->GetDefinition()->BloodIndex = 2;
    Wake(*ped);
    CPedDynamicsInstance& body = *ped->GetDynamics();
    // A first step with the legs on, which must not borrow a strip.
    body.ProcessDynamics();
    EXPECT_EQ(blood.lent, 0) << "a ped on both legs smears nothing";
    const CPedBodyForm& form = *type->GetBodyForm();
    *body.GetBodyMask() &= ~(form.LimbMask(CPedBodyForm::kLeftLeg) | form.LimbMask(CPedBodyForm::kRightLeg));
    body.ProcessDynamics();
    ASSERT_EQ(blood.lent, 1);
    EXPECT_EQ(blood.lastIndex, 2) << "in the type's blood";
    EXPECT_EQ(body.GetSmear(), &blood.strip);
    EXPECT_FALSE(body.IsSmearFinished());
    // The strip is held although it has no points yet, so the body does not ask for another in
    // each step.
    EXPECT_EQ(blood.strip.pointCount, 0) << "off the map there is no ground to lay a point on";
    body.ProcessDynamics();
    EXPECT_EQ(blood.lent, 1) << "the same smear goes on";
    // The decal manager taking the strip back leaves the body without one.
    blood.strip.SetOwner(nullptr);
    // SetOwner(nullptr) reaches the body through the owner interface and clears its pointer.
    EXPECT_EQ(body.GetSmear(), nullptr);
}

// The limit lies at 1.5 mph, and the two speeds 1.4 and 1.6 close in on it from both sides. The
// velocity is in metres a second, so the mph figures are divided by the ped's own factor.
TEST_F(PedSmears, ARagDollSmearsOnlyWhileItSlidesFasterThanOneAndAHalfMilesAnHour) {
    CPed* ped = MakeRagDoll();
    ASSERT_NE(ped, nullptr);
    CPedDynamicsInstance& body = *ped->GetDynamics();
    qvPhysicsObject* object = ped->GetLump()->physicsObject;
    object->contactBits = kQvContactLevel;
    object->velocity = {1.4f / CPed::kMetresPerSecondToMph, 0.0f, 0.0f};
    body.ProcessDynamics();
    EXPECT_EQ(blood.lent, 0) << "too slow to smear";
    object->velocity = {1.6f / CPed::kMetresPerSecondToMph, 0.0f, 0.0f};
    // The contact is put on again before the step, so that the speed is the only thing that
    // differs from the first try.
    object->contactBits = kQvContactLevel;
    body.ProcessDynamics();
    ASSERT_EQ(blood.lent, 1) << "sliding at 1.6 mph";
    // Nothing below it to lie on (the body has no collision cache here): the smear is finished and stays.
    EXPECT_TRUE(body.IsSmearFinished());
    const int laid = blood.strip.pointCount;
    object->contactBits = kQvContactLevel;
    body.ProcessDynamics();
    EXPECT_EQ(blood.lent, 1);
    // The finished smear is still held, so the third step borrows nothing and adds nothing.
    EXPECT_EQ(blood.strip.pointCount, laid) << "a finished smear takes no more points";
}

// A finished smear that is kept blocks new ones. DetachSmear gives it back and clears the finished
// mark, which makes the next slide start afresh.
TEST_F(PedSmears, ABodyThatLetItsFinishedSmearGoLaysANewOneOnItsNextSlide) {
    CPed* ped = MakeRagDoll();
    ASSERT_NE(ped, nullptr);
    CPedDynamicsInstance& body = *ped->GetDynamics();
    qvPhysicsObject* object = ped->GetLump()->physicsObject;
    // One step of sliding at 2 mph, above the limit, with the contact set anew.
    const auto slide = [&] {
        object->velocity = {2.0f / CPed::kMetresPerSecondToMph, 0.0f, 0.0f};
        object->contactBits = kQvContactLevel;
        body.ProcessDynamics();
    };
    slide();
    ASSERT_EQ(blood.lent, 1);
    ASSERT_TRUE(body.IsSmearFinished()) << "nothing below it to lie on";
    body.DetachSmear();
    EXPECT_EQ(blood.strip.owner, nullptr) << "the decal manager has it back";
    EXPECT_EQ(body.GetSmear(), nullptr);
    EXPECT_FALSE(body.IsSmearFinished());
    slide();
    EXPECT_EQ(blood.lent, 2) << "a new smear, where a kept finished one would have laid none";
    body.DetachSmear();
    body.DetachSmear();  // a body without a smear has nothing to let go
    EXPECT_EQ(body.GetSmear(), nullptr);
}

// Speech depends on the head's bones in the mask and is refused before the sample is looked up.
// The report shows the difference: a look-up that fails leaves a line, a refusal leaves none.
TEST_F(PedRagDolls, APedWithoutItsHeadSaysNothingButItsBodyStillSounds) {
    CPed* ped = MakeLivePed();
    ASSERT_NE(ped, nullptr);
    std::string report;
    PedType_SetReportEnabled(true);
    std::string* previous = PedType_SetReportTarget(&report);
    const std::uint64_t head = type->GetBodyForm()->LimbMask(CPedBodyForm::kHead);
    ASSERT_NE(head, 0u);
    // The type has no such sample, so the line in the report proves that the look-up was reached.
    ped->PlayReaction("Scream");
    EXPECT_NE(report.find("could not find sample Scream"), std::string::npos) << "with its head it would speak";
    report.clear();
    *ped->GetDynamics()->GetBodyMask() &= ~head;
    EXPECT_FALSE(ped->PlayReaction("Scream"));
    EXPECT_EQ(report, "") << "silent before any look-up";
    // A sound of the body goes out through the gibs emitter and does not need a head, so it gets
    // as far as the look-up.
    ped->PlayEvent("Splat", ped->GetGibsEmitter(), true);
    EXPECT_NE(report.find("could not find sample Splat"), std::string::npos);
    PedType_SetReportTarget(previous);
    PedType_SetReportEnabled(false);
}

// When a ped explodes, its emitter stops following the body and stays at the place of death. The
// replay item for this does different things in each direction: forwards it fixes the emitter at
// the recorded point, backwards it lets it follow again.
TEST_F(PedRagDolls, AnExplosionFixesItsSoundsWhereTheBodyWasAndTheReplayPutsThemThereOnlyPlayingForwards) {
    CPed* ped = MakeLivePed();
    ASSERT_NE(ped, nullptr);
    qvARSessionType* type = CPed::GetSoundRecordType();
    ASSERT_NE(type, nullptr) << "registered when the race was set up";
    // Kills the ped outright, which must record one item with the body's position (2, 0, 3).
    ped->Die(false);
    EXPECT_EQ(ped->GetGibsEmitter()->mode, kQvAudioEmitter_Fixed);
    EXPECT_FLOAT_EQ(ped->GetGibsEmitter()->position.x, 2.0f);
    EXPECT_FLOAT_EQ(ped->GetGibsEmitter()->position.z, 3.0f);

    struct Walk {
        int items = 0;
        void* object = nullptr;
        float at[3] = {};
    } walk;
    ASSERT_EQ(qv_AR_StartPlayback(nullptr, nullptr, nullptr, nullptr), 0);
    qv_AR_Walk(type, nullptr, kQvARWalkBackwards,
               [](qvARSessionType*, void* object, const void* payload, std::int32_t, void* user) {
                   auto* w = static_cast<Walk*>(user);
                   ++w->items;
                   w->object = object;
                   // The payload starts with the three floats of the position.
                   std::memcpy(w->at, payload, sizeof w->at);
                   return false;
               },
               0, nullptr, &walk, 0, nullptr, nullptr);
    ASSERT_EQ(walk.items, 1);
    EXPECT_EQ(walk.object, ped);
    EXPECT_FLOAT_EQ(walk.at[0], 2.0f);
    const float moved[3] = {9.0f, 0.0f, 9.0f};
    // Uses a different point from the recorded one, so that the position read afterwards can only
    // come from this payload.
    CPed::PlaySoundPosition(type, moved, nullptr, ped, -1.0f);
    EXPECT_EQ(ped->GetGibsEmitter()->mode, kQvAudioEmitter_Following) << "rewinding: it follows the body again";
    CPed::PlaySoundPosition(type, moved, nullptr, ped, 1.0f);
    EXPECT_EQ(ped->GetGibsEmitter()->mode, kQvAudioEmitter_Fixed);
    EXPECT_FLOAT_EQ(ped->GetGibsEmitter()->position.x, 9.0f);
}

// Hiding and showing differ on purpose. Hiding needs a part model for the bones that remain and
// otherwise changes nothing, while showing stores the wider mask in any case, so a limb given back
// is never refused for want of a model.
TEST_F(PedRagDolls, AHiddenLimbNeedsAModelOfItsOwnAndAShownOneIsStoredEvenWithout) {
    CPed* ped = MakeLivePed();
    ASSERT_NE(ped, nullptr);
    QV::Lump* body = ped->GetLump();
    const CPedBodyForm& form = *type->GetBodyForm();
    const std::uint64_t all = form.AllBones();
    const std::uint64_t head = type->LimbMaskOfTag(8, false);
    const std::uint64_t leftLeg = type->LimbMaskOfTag(6, false);
    ASSERT_EQ(head, form.LimbMask(CPedBodyForm::kHead));
    // With true the shin's tag 2 stands for the whole left leg; with false it means the shin's
    // bones alone.
    EXPECT_EQ(type->LimbMaskOfTag(2, true), leftLeg) << "a shin stands for its leg";
    EXPECT_NE(type->LimbMaskOfTag(2, false), leftLeg) << "unless it is looked up as given";
    // A tag that names no limb gives an empty mask.
    EXPECT_EQ(type->LimbMaskOfTag(9, false), 0u);

    std::uint64_t mask = all;
    type->HideLimb(body, 8, mask);
    EXPECT_EQ(mask, all & ~head);
    // The lump shows the new part at once; mask and mesh change together.
    EXPECT_EQ(qv_Lump_GetSkinnedModel(body)->mesh, form.FindPartModel(all & ~head));
    type->HideLimb(body, 2, mask);
    EXPECT_EQ(mask, all & ~head) << "the part table has no body without a shin alone: nothing stored";
    type->HideLimb(body, 6, mask);
    EXPECT_EQ(mask, all & ~head & ~leftLeg);
    type->ShowLimb(body, 2, mask);
    EXPECT_EQ(mask, all & ~head) << "the shin brings its whole leg back";

    // A mask the table has no model for: showing is stored anyway, hiding is not.
    const std::uint64_t odd = all & ~head & ~form.MaskOfBoneNamed("L_Hand");
    // A body without head and left hand is a combination no part was cut for, which the next two
    // lines make sure of.
    ASSERT_NE(odd, all & ~head);
    ASSERT_EQ(form.FindPartModel(odd | head), nullptr);
    mask = odd;
    type->ShowLimb(body, 8, mask);
    EXPECT_EQ(mask, odd | head);
    type->HideLimb(body, 8, mask);
    // Hiding the head would lead back to the odd mask, for which there is no model, so the mask
    // stays.
    EXPECT_EQ(mask, odd | head);
}

// The list moves on before it answers, so a list of three begins with its second name and comes
// round to the first on the third call. An empty list answers false and empties the string.
TEST(PedBloodEffectNames, ANameListGivesItsNamesInTurnFromTheSecondAndSlotsFollowTheBodyParts) {
    PedNameList list;
    std::string name = "x";
    EXPECT_FALSE(list.Next(name));
    EXPECT_EQ(name, "");
    for (const char* n : {"one", "two", "three"}) list.Add(n);
    std::vector<std::string> given;
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(list.Next(name));
        given.push_back(name);
    }
    EXPECT_EQ(given, (std::vector<std::string>{"two", "three", "one", "two"}));
    struct Case {
        int kind;
        int slot;
    };
    const Case cases[] = {{2, PedBloodEffects::kLegs}, {7, PedBloodEffects::kLegs}, {4, PedBloodEffects::kArms},
                          {13, PedBloodEffects::kArms}, {18, PedBloodEffects::kArms}, {8, PedBloodEffects::kHead},
                          {9, PedBloodEffects::kNone}, {14, PedBloodEffects::kNone}, {0, PedBloodEffects::kNone}};
    // Several part numbers share a slot, such as 4, 13 and 18 for the arms; numbers without blood
    // of their own give kNone.
    for (const Case& c : cases) EXPECT_EQ(PedBloodEffects::SlotForPart(c.kind), c.slot) << c.kind;
}

// Setup loads one lump each for surfing and impact from the type's lists and copies the spurt
// names. In a network race the first name is taken without a draw, so that all players see the
// same effect.
TEST_F(PedRagDolls, ABodysBloodEffectsListTheTypesSpurtsAndANetworkRaceTakesTheFirstSurfingEffect) {
    CPed* ped = MakeLivePed();
    ASSERT_NE(ped, nullptr);
    for (const char* name : {"a", "b"}) {
        std::filesystem::create_directories(dir.path / "Peds" / "fx");
        QV::Lump root(name);
        // The child's name tells the two files apart once they are loaded.
        root.AppendChild(new QV::Lump(name));
        ASSERT_EQ(root.SaveFile((dir / (std::string("Peds/fx/") + name)).c_str(), 0, 0), 0);
    }
    // The effect files were written after the folder had been read, so the listing is taken again.
    qv_Content_RebuildTrees();
    CPedTypeDefinition& definition = *type->GetDefinition();
    definition.BloodSurfing.Items = {"[#PEDS]\\fx\\a", "[#PEDS]\\fx\\b"};
    definition.BloodSpurt.Head.Torso.Items = {"neck_spurt", "neck_gush"};
    PedBloodEffects effects;
    effects.Setup(type->GetDefinition(), type->GetManager().GetRandom(), true);
    ASSERT_NE(effects.GetSurfingLump(), nullptr);
    ASSERT_NE(effects.GetSurfingLump()->firstChild, nullptr);
    EXPECT_STREQ(effects.GetSurfingLump()->firstChild->GetName(), "a") << "the first name in a network race";
    EXPECT_EQ(effects.GetImpactLump(), nullptr) << "an empty list gives none";
    EXPECT_EQ(effects.GetSpurt(PedBloodEffects::kHead).torso.Names(), (std::vector<std::string>{"neck_spurt", "neck_gush"}));
    // A spurt list the test has not filled holds the default entry.
    EXPECT_EQ(effects.GetSpurt(PedBloodEffects::kSplit).limb.Names(), (std::vector<std::string>{"[#PEDS]\\gibs\\spurt"}));
    // The ped's own body has its set from when it was made.
    auto* own = static_cast<PedBloodEffects*>(ped->GetDynamics()->GetBloodEffects());
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->GetSpurt(PedBloodEffects::kLegs).torso.Size(), 1u);
}

// Outside a network race each list that names anything takes one draw, a list of one name too, so the draws
// after the body's set-up do not depend on how many names its type lists; an empty list takes none.
TEST_F(PedRagDolls, ABodysBloodLumpsTakeOneDrawPerListThatNamesAnything) {
    ASSERT_NE(MakeLivePed(), nullptr);
    std::filesystem::create_directories(dir.path / "Peds" / "fx");
    QV::Lump root("a");
    root.AppendChild(new QV::Lump("a"));
    ASSERT_EQ(root.SaveFile((dir / "Peds/fx/a").c_str(), 0, 0), 0);
    qv_Content_RebuildTrees();
    CPedTypeDefinition& definition = *type->GetDefinition();
    PM_Random& random = type->GetManager().GetRandom();
    struct Case {
        std::vector<std::string> impact, surfing;
        int draws;
    };
    const Case cases[] = {{{}, {}, 0}, {{"[#PEDS]\\fx\\a"}, {}, 1}, {{"[#PEDS]\\fx\\a"}, {"[#PEDS]\\fx\\a"}, 2}};
    // Runs the generator from a known seed once by hand and once through Setup. If Setup took the
    // expected number of draws, the next value is the same in both runs.
    for (const Case& c : cases) {
        definition.BloodImpact.Items = c.impact;
        definition.BloodSurfing.Items = c.surfing;
        random.SetSeed(1234);
        std::uint32_t expected = 0;
        // Steps one time more than Setup should, so the last value is the one that has to come
        // after its draws.
        for (int i = 0; i <= c.draws; ++i) expected = random.Step();
        random.SetSeed(1234);
        PedBloodEffects effects;
        effects.Setup(type->GetDefinition(), type->GetManager().GetRandom(), false);
        EXPECT_EQ(effects.GetImpactLump() != nullptr, !c.impact.empty()) << c.draws;
        EXPECT_EQ(random.Step(), expected) << c.draws << " draws";
    }
}


// ---- Limbs torn off and given back ---------------------------------------------------------------------

// The ped's body mask holder, the lost limbs and the part models the body and a limb show.
class PedLimbLoss : public PedRagDolls {
protected:
    // A live ped made limp directly through its dynamics, without the state change and hit that
    // the ped's own GoRagdoll brings.
    CPed* MakeRagDoll(bool makeNoLegs = false, const HumanoidOptions& options = {}) {
        CPed* ped = MakeLivePed(makeNoLegs, options);
        if (!ped) return nullptr;
        ped->GetDynamics()->GoRagDoll(true);
        EXPECT_NE(ped->GetLump()->flags & CPedType::kLumpHasPiecesFlag, 0u);
        return ped;
    }
    // The mesh a lump's skin shows, or null when there is no lump or no skin. Comparing it with
    // the form's part models tells which bones are visible.
    static QV::Model* ShownBy(QV::Lump* lump) {
        QV::SkinnedModel* skinned = lump ? qv_Lump_GetSkinnedModel(lump) : nullptr;
        return skinned ? skinned->mesh : nullptr;
    }
    static bool IsLost(CPedDynamicsInstance& dynamics, const QV::Lump* limb) {
        const std::vector<QV::Lump*>& lost = dynamics.GetLostLimbs();
        return std::find(lost.begin(), lost.end(), limb) != lost.end();
    }
    // The limb is back on the body as the body's child, with all of its bones in the mask.
    void ExpectOnBody(CPed& ped, QV::Lump* limb) {
        // Everything that has to agree when a limb is on: parent, mask, the body's mesh, the list
        // of lost limbs, the detached flag and the limb's own skin. Changing one without the
        // others would leave a limb drawn twice or not at all.
        QV::Lump* body = ped.GetLump();
        CPedDynamicsInstance& dynamics = *ped.GetDynamics();
        EXPECT_EQ(limb->parent, body);
        EXPECT_EQ(*dynamics.GetBodyMask(), type->GetBodyForm()->AllBones());
        EXPECT_EQ(ShownBy(body), type->GetBodyForm()->FindPartModel(type->GetBodyForm()->AllBones()));
        EXPECT_FALSE(IsLost(dynamics, limb));
        EXPECT_EQ(limb->flags2 & CPedType::kLumpDetachedFlag, 0);
        EXPECT_EQ(limb->GetObject(), nullptr) << "its own skin released";
    }
    // The limb hangs from the ped root, off the body, with a skin of its own bones.
    void ExpectOff(CPed& ped, QV::Lump* limb, std::uint64_t limbMask) {
        // The counterpart of ExpectOnBody. It expects that no other limb is missing, as it
        // compares the body with everything but this limb.
        QV::Lump* body = ped.GetLump();
        CPedDynamicsInstance& dynamics = *ped.GetDynamics();
        const CPedBodyForm& form = *type->GetBodyForm();
        EXPECT_EQ(limb->parent, manager->GetPedRoot());
        EXPECT_EQ(*dynamics.GetBodyMask(), form.AllBones() & ~limbMask);
        EXPECT_EQ(ShownBy(body), form.FindPartModel(form.AllBones() & ~limbMask));
        EXPECT_EQ(ShownBy(limb), form.FindPartModel(limbMask));
        EXPECT_TRUE(IsLost(dynamics, limb));
        EXPECT_NE(limb->flags2 & CPedType::kLumpDetachedFlag, 0);
    }
};

// OnLimit is the question the solver asks when a weld is overloaded. The answer Break goes with
// the whole tear-off: parent, masks, meshes, id, event and replay item. The rest of the test plays
// that item both ways.
TEST_F(PedLimbLoss, ABrokenWeldTearsTheLimbOffOnceAndTheReplayGivesItBackAndTakesItAgain) {
    CPed* ped = MakeRagDoll();
    ASSERT_NE(ped, nullptr);
    QV::Lump* body = ped->GetLump();
    CPedDynamicsInstance& dynamics = *ped->GetDynamics();
    QV::Lump* head = PieceTagged(body, 8);
    ASSERT_NE(head, nullptr);
    // The pieces' welds answer to the ped's own instance, as strong as the template's.
    const qvJointWeakness* weakness = head->physicsObject->joint->weakness;
    ASSERT_NE(weakness, nullptr);
    // In the template the body form answered for the weld; on a ped it must be the ped's own
    // instance, or the break would reach no one who can take the limb off.
    EXPECT_EQ(weakness->linear.weaknessObject, static_cast<void*>(static_cast<qvIDynWeaknessConstraints*>(&dynamics)));
    EXPECT_EQ(weakness->linear.limit, type->GetBodyForm()->SlotWeakness(8));

    const std::uint64_t headMask = type->LimbMaskOfTag(8, true);
    const std::uint32_t bodyId = body->uid;
    // No constraint rows are needed: the decision here rests on the pieces alone.
    const qvHierarchyRowDescription rows{nullptr, 0, 0};
    EXPECT_EQ(dynamics.OnLimit(head->physicsObject, body->physicsObject, false, 1.0f, &rows), kQvConstraintBreak);
    ExpectOff(*ped, head, headMask);
    EXPECT_EQ(head->physicsObject->parentLump, nullptr) << "unjoined";
    // The torn piece gets an id of its own: tag 8 in the low byte, the piece bit, and the body's
    // id without its low byte and bits 9 and 10.
    EXPECT_EQ(head->uid, 8u | CPedType::kPieceIdBit | (bodyId & ~0x6FFu));
    EXPECT_EQ(PieceCount(body), 4);
    const auto& hurt = manager->GetEvents().byType;
    ASSERT_TRUE(hurt.count(6));
    EXPECT_EQ(hurt.at(6).size(), 1u) << "a hurt-ped event at the body";

    // A limb already gone: the weld is kept and nothing changes.
    EXPECT_EQ(dynamics.OnLimit(head->physicsObject, body->physicsObject, false, 1.0f, &rows), kQvConstraintKeep);
    // A copy of the mask, so that what the direct calls do to it can be compared with what the
    // body holds.
    std::uint64_t mask = *dynamics.GetBodyMask();
    EXPECT_EQ(type->DetachLimb(PieceTagged(body, 5), body, &mask, nullptr) != nullptr, true);
    mask = *dynamics.GetBodyMask();
    EXPECT_EQ(type->DetachLimb(head, body, &mask, nullptr), nullptr);
    EXPECT_EQ(mask, *dynamics.GetBodyMask());

    // The tear-off's item, played backwards, gives the head back; forwards it takes it again.
    const std::vector<RecordedItem> items = ItemsOf(CPedType::kSessionDetachLimb);
    ASSERT_EQ(items.size(), 2u);
    // The walk gives the newest first, so index 0 is the right arm and index 1 the head.
    const RecordedItem& headItem = items[1];
    ASSERT_EQ(headItem.object, reinterpret_cast<std::uintptr_t>(head));
    std::uint64_t recorded = 0;
    // The payload begins with the mask of the bones that came off.
    std::memcpy(&recorded, headItem.payload.data(), 8);
    EXPECT_EQ(recorded, headMask);
    // The right arm's item goes back first, as a replay running backwards would play them.
    CPedType::PlayDetachLimb(nullptr, items[0].payload.data(), nullptr, reinterpret_cast<void*>(items[0].object), -1.0f);
    // Each item undoes its own limb. With the arm given back before it, the head makes the body
    // whole, which ExpectOnBody requires.
    CPedType::PlayDetachLimb(nullptr, headItem.payload.data(), nullptr, head, -1.0f);
    ExpectOnBody(*ped, head);
    CPedType::PlayDetachLimb(nullptr, headItem.payload.data(), nullptr, head, 1.0f);
    ExpectOff(*ped, head, headMask);
    // Played again the same way, the head is not where the item expects it: nothing happens.
    CPedType::PlayDetachLimb(nullptr, headItem.payload.data(), nullptr, head, 1.0f);
    // One entry: the repeated item did not add the head a second time.
    EXPECT_EQ(dynamics.GetLostLimbs().size(), 1u);
}

// A tear-off that cannot be finished must leave nothing half done. Three causes are tried on the
// same arm, and after each the mask, the parent, the body's model and the lack of an own skin must
// be as before.
TEST_F(PedLimbLoss, ALimbWithoutAPartModelOfItsOwnStaysOnAndTheBodyIsGivenItsMaskBack) {
    HumanoidOptions options;
    options.leftArmFaces = false;
    CPed* ped = MakeRagDoll(false, options);
    ASSERT_NE(ped, nullptr);
    QV::Lump* body = ped->GetLump();
    CPedDynamicsInstance& dynamics = *ped->GetDynamics();
    const CPedBodyForm& form = *type->GetBodyForm();
    QV::Lump* arm = PieceTagged(body, 5);
    ASSERT_NE(arm, nullptr);
    const std::uint64_t all = *dynamics.GetBodyMask();
    ASSERT_EQ(form.FindPartModel(type->LimbMaskOfTag(4, true)), nullptr) << "the left arm has no faces";
    struct Case {
        const char* what;
        int tag;
        bool unjoined;
    };
    // A piece that claims the left arm's bones has no part of them: the mask and the body's model come back.
    const Case cases[] = {{"a limb without a part model", 4, false},
                          {"a tag without a bone", 12, false},
                          {"a piece without a joint", 5, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Only the tag byte is exchanged. The type finds the bones by the tag, so the right arm's
        // piece now stands for another limb.
        arm->ownerType = (arm->ownerType & ~0xFF00u) | (static_cast<std::uint32_t>(c.tag) << 8);
        // The unjoining cannot be taken back here, so this case has to come last in the table.
        if (c.unjoined) qv_Physics_Unjoin(arm);
        std::uint64_t mask = all;
        EXPECT_EQ(type->DetachLimb(arm, body, &mask, nullptr), nullptr);
        EXPECT_EQ(mask, all);
        EXPECT_EQ(arm->parent, body);
        EXPECT_EQ(ShownBy(body), form.FindPartModel(all));
        EXPECT_EQ(arm->GetObject(), nullptr);
    }
    EXPECT_TRUE(dynamics.GetLostLimbs().empty());
}

// Taking everything off follows a fixed order: each shin before its own leg, then head and arms. A
// type without legs of its own has no model for the thigh, so that piece is moved out of the world
// instead of being shown.
TEST_F(PedLimbLoss, AllLimbsOfALeglessTypeComeOffShinsFirstAndAnUpperLegKeepsNoModelAndLeavesTheWorld) {
    CPed* ped = MakeRagDoll(true);
    ASSERT_NE(ped, nullptr);
    QV::Lump* body = ped->GetLump();
    QV::Lump* thigh = PieceTagged(body, 6);
    ASSERT_NE(thigh, nullptr);
    // Remembered so that the drop can be measured: the thigh must end more than 1000 below.
    const float height = thigh->physicsObject->worldMatrix.m[3][1];
    const std::uint64_t mask = *ped->GetDynamics()->GetBodyMask();
    std::vector<QV::Lump*> out;
    type->DetachAllLimbs(body, out);
    std::vector<int> tags;
    for (const QV::Lump* piece : out) tags.push_back(PedLump_GetTag(piece));
    // Left shin and leg, right shin and leg, head, left arm, right arm.
    EXPECT_EQ(tags, (std::vector<int>{2, 6, 3, 7, 8, 4, 5}));
    EXPECT_EQ(PieceCount(body), 0);
    EXPECT_EQ(*ped->GetDynamics()->GetBodyMask(), mask) << "no mask holder: only the pieces go";
    const CPedBodyForm& form = *type->GetBodyForm();
    // The shin takes over the model of the whole leg, since true looks tag 2 up as the leg.
    EXPECT_EQ(ShownBy(out[0]), form.FindPartModel(type->LimbMaskOfTag(2, true)));
    EXPECT_EQ(thigh->GetObject(), nullptr) << "no model of its own";
    EXPECT_NE(thigh->poolFlags & kQvLumpOutOfWorld, 0u);
    EXPECT_LT(thigh->physicsObject->worldMatrix.m[3][1], height - 1000.0f);
    EXPECT_EQ(out[0]->poolFlags & kQvLumpOutOfWorld, 0u) << "a shin stays in the world";
}

// RestoreWholeBody takes back every lost limb, returns their free bodies to the pool and records
// one item for each, so the replay can tear them off again when it runs backwards.
TEST_F(PedLimbLoss, AWholeBodyAgainGivesTheLostLimbsBackAndRecordsEachReturn) {
    CPed* ped = MakeRagDoll();
    ASSERT_NE(ped, nullptr);
    QV::Lump* body = ped->GetLump();
    CPedDynamicsInstance& dynamics = *ped->GetDynamics();
    QV::Lump* head = PieceTagged(body, 8);
    QV::Lump* arm = PieceTagged(body, 4);
    const qvHierarchyRowDescription rows{nullptr, 0, 0};
    ASSERT_EQ(dynamics.OnLimit(head->physicsObject, body->physicsObject, false, 1.0f, &rows), kQvConstraintBreak);
    ASSERT_EQ(dynamics.OnLimit(arm->physicsObject, body->physicsObject, false, 1.0f, &rows), kQvConstraintBreak);
    ASSERT_EQ(dynamics.GetLostLimbs().size(), 2u);
    dynamics.RestoreWholeBody();
    ExpectOnBody(*ped, head);
    ExpectOnBody(*ped, arm);
    EXPECT_TRUE(dynamics.GetLostLimbs().empty());
    // The rag-doll is still going, yet the limb comes back without physics of its own.
    EXPECT_EQ(head->physicsObject, nullptr) << "its free body back in the pool";
    const std::vector<RecordedItem> returns = ItemsOf(CPedType::kSessionReattachLimb);
    ASSERT_EQ(returns.size(), 2u);
    // The newest item is the arm's, so the limbs are given back in the order they were lost.
    EXPECT_EQ(returns[0].object, reinterpret_cast<std::uintptr_t>(arm));
    // Played backwards, a return tears the limb off again.
    CPedType::PlayReattachLimb(nullptr, returns[0].payload.data(), nullptr, arm, -1.0f);
    ExpectOff(*ped, arm, type->LimbMaskOfTag(4, true));
}

// Scripts name limbs by words, and the ped's state decides what happens: removal works on a ped
// that is down, the question AnyLimbs only on one that stands.
TEST_F(PedLimbLoss, ScriptsTearNamedLimbsOffADownedPedOnlyAndAskForLimbsOfAStandingOne) {
    CPed* ped = MakeLivePed();
    ASSERT_NE(ped, nullptr);
    CPedDynamicsInstance& dynamics = *ped->GetDynamics();
    // One known limb among the names is enough.
    EXPECT_TRUE(ped->AnyLimbs({"wing", "head"}));
    EXPECT_FALSE(ped->AnyLimbs({"wing", "tail"})) << "unknown names have no bones";
    // A standing ped keeps its limbs whatever a script asks.
    ped->RemoveLimbs(-3.0f, {"Head"});
    EXPECT_TRUE(dynamics.GetLostLimbs().empty());

    ASSERT_TRUE(ped->GoRagdoll());
    QV::Lump* body = ped->GetLump();
    QV::Lump* head = PieceTagged(body, 8);
    QV::Lump* leftLeg = PieceTagged(body, 6);
    // The head is still on at this point, so the answer comes from the state and not from the
    // bones.
    EXPECT_FALSE(ped->AnyLimbs({"head"})) << "a ped that is down answers false";
    ped->RemoveLimbs(-3.0f, {"head", "no_such_limb", "L_Leg"});
    // The names are worked through from the last to the first; the unknown one is passed over
    // without stopping the others.
    EXPECT_EQ(dynamics.GetLostLimbs(), (std::vector<QV::Lump*>{leftLeg, head})) << "the last named first";
    EXPECT_EQ(*dynamics.GetBodyMask() & type->LimbMaskOfTag(8, true), 0u);

    // The body's pieces are found by tag too (the tool's detach); a tag no child carries does nothing.
    ped->DetachBone(12);
    EXPECT_EQ(dynamics.GetLostLimbs().size(), 2u);
    ped->DetachBone(5);
    // Tag 5 is the right arm, found among the body's children.
    EXPECT_EQ(dynamics.GetLostLimbs().size(), 3u);
    ped->GetDynamics()->RestoreWholeBody();
    // The limbs are given back before the ped stands up, so that the question about the left leg
    // has something to find.
    ped->SetRagDoll(false);
    EXPECT_TRUE(ped->AnyLimbs({"left_leg"}));
}

// A cut makes a second body, the lower half, which takes the leg pieces and the bottom bones while
// the instance stays with the upper one. The replay must move the same lumps back and forth and
// not make new ones.
TEST_F(PedLimbLoss, ACutAtTheWaistGivesTheLegsToALowerHalfAndItsReplayJoinsAndCutsTheSameHalves) {
    CPed* ped = MakeRagDoll();
    ASSERT_NE(ped, nullptr);
    QV::Lump* body = ped->GetLump();
    CPedDynamicsInstance& dynamics = *ped->GetDynamics();
    const CPedBodyForm& form = *type->GetBodyForm();
    ASSERT_NE(form.GetLowerHalfType(), nullptr);
    QV::Lump* leftLeg = PieceTagged(body, 6);
    QV::Lump* rightLeg = PieceTagged(body, 7);
    const std::uint64_t all = form.AllBones();
    ASSERT_TRUE(dynamics.Split(form.GetTorsoAxis()));
    EXPECT_FALSE(ped->IsAlive());
    QV::Lump* lower = dynamics.GetLowerHalf();
    ASSERT_NE(lower, nullptr);
    ASSERT_NE(lower->physicsObject, nullptr);
    EXPECT_EQ(lower->parent, manager->GetPedRoot());
    // Sharing the record means that a hit on the lower half still leads to the same ped.
    EXPECT_EQ(lower->owner, body->owner) << "the body's owner record";
    EXPECT_EQ(PedLump_GetTag(lower), 24);
    // The lower half starts with the mass and shape of the body it was cut from and not with those
    // of its own template.
    EXPECT_EQ(lower->physicsObject->mass, body->physicsObject->mass);
    EXPECT_EQ(lower->physicsObject->shape, body->physicsObject->shape) << "the half goes on as the body did";
    EXPECT_EQ(dynamics.GetLump(), body) << "the instance stays the body's";
    EXPECT_EQ(lower->dynamicsInstance, dynamics.AsPieceOwner());
    // Checked after the cut and again after the replay has repeated it, so that both ways lead to
    // one and the same state.
    const auto expectCut = [&] {
        EXPECT_EQ(leftLeg->parent, lower);
        EXPECT_EQ(rightLeg->parent, lower);
        EXPECT_EQ(leftLeg->physicsObject->parentLump, lower) << "jointed to the lower half";
        EXPECT_EQ(PieceTagged(body, 8) != nullptr, true) << "the head stays";
        EXPECT_EQ(*dynamics.GetBodyMask(), all & form.TopBones());
        EXPECT_EQ(dynamics.GetLowerHalfMask(), all & form.BottomBones());
        EXPECT_EQ(ShownBy(body), form.FindPartModel(form.TopBones()));
        EXPECT_EQ(ShownBy(lower), form.FindPartModel(form.BottomBones()));
    };
    expectCut();
    EXPECT_FALSE(dynamics.Split(form.GetTorsoAxis())) << "a body is cut once";

    const std::vector<RecordedItem> items = ItemsOf(CPedType::kSessionSlice);
    ASSERT_EQ(items.size(), 1u);
    // The item's object is the owner record, which both halves share.
    EXPECT_EQ(items[0].object, reinterpret_cast<std::uintptr_t>(body->owner));
    CPedType::PlaySlice(nullptr, items[0].payload.data(), nullptr, body->owner, -1.0f);
    // Rewound, the lower half leaves the scene but is kept, which the comparison after playing
    // forwards again shows.
    EXPECT_EQ(lower->parent, nullptr);
    EXPECT_EQ(leftLeg->parent, body);
    EXPECT_EQ(*dynamics.GetBodyMask(), all);
    EXPECT_EQ(ShownBy(body), form.FindPartModel(all));
    CPedType::PlaySlice(nullptr, items[0].payload.data(), nullptr, body->owner, 1.0f);
    EXPECT_EQ(dynamics.GetLowerHalf(), lower) << "the same lower half";
    EXPECT_EQ(lower->parent, manager->GetPedRoot());
    expectCut();

    // A leg's weld to the lower half gives way: the lower half's bones lose the leg, the top's keep theirs.
    const qvHierarchyRowDescription rows{nullptr, 0, 0};
    dynamics.OnLimit(leftLeg->physicsObject, lower->physicsObject, false, 1.0f, &rows);
    // The half that the leg hung on pays for it. Each half keeps its own mask, so the weld's
    // parent decides which one is narrowed.
    EXPECT_EQ(dynamics.GetLowerHalfMask(), all & form.BottomBones() & ~type->LimbMaskOfTag(6, true));
    EXPECT_EQ(*dynamics.GetBodyMask(), all & form.TopBones());
}

// Here the ped still stands, so no limb pieces exist and the legs are bones of the mesh alone. The
// cut has to work from the masks without any piece to hand over.
TEST_F(PedLimbLoss, ACutOfABodyWithoutItsLegPiecesMovesNothingAndStillShowsTheBottomPart) {
    CPed* ped = MakeLivePed();
    ASSERT_NE(ped, nullptr);
    CPedDynamicsInstance& dynamics = *ped->GetDynamics();
    const CPedBodyForm& form = *type->GetBodyForm();
    const int before = PieceCount(ped->GetLump());
    ASSERT_TRUE(dynamics.Split(form.GetTorsoAxis()));
    QV::Lump* lower = dynamics.GetLowerHalf();
    ASSERT_NE(lower, nullptr);
    EXPECT_EQ(PieceCount(lower), 0);
    EXPECT_EQ(PieceCount(ped->GetLump()), before);
    EXPECT_EQ(ShownBy(lower), form.FindPartModel(form.AllBones() & form.BottomBones()));
}

// The other tests call OnLimit themselves; this one lets the physics step overload the weld, so it
// covers the way from the solver to the ped.
TEST_F(PedLimbLoss, TheWorldsStepTearsOffALimbWhoseWeldGivesWay) {
    CPed* ped = MakeRagDoll();
    ASSERT_NE(ped, nullptr);
    QV::Lump* body = ped->GetLump();
    CPedDynamicsInstance& dynamics = *ped->GetDynamics();
    QV::Lump* head = PieceTagged(body, 8);
    ASSERT_NE(head, nullptr);
    qvPhysicsWorld* world = body->physicsObject->world;
    ASSERT_NE(world, nullptr);
    // A weld that gives way at the first load: the head pulled up hard while the body stays.
    qv_JointWeakness_SetForce(head, body, 1e-6f, &dynamics);
    // A body at rest would be passed over by the step, so it is woken before the head is pulled.
    qv_Physics_Unfreeze(body);
    head->physicsObject->velocity = {0.0f, 40.0f, 0.0f};
    // Stops as soon as the head is off, and gives up after five steps so that a weld that holds
    // makes the test fail and not hang.
    for (int step = 0; step < 5 && dynamics.GetLostLimbs().empty(); ++step) qv_World_Step(world);
    // The steps' scratch memory is the physics module's, which this test never shuts down.
    qv_PhysScratch_FreeChunks();
    ASSERT_EQ(dynamics.GetLostLimbs(), (std::vector<QV::Lump*>{head}));
    EXPECT_EQ(head->physicsObject->parentLump, nullptr);
    EXPECT_EQ(*dynamics.GetBodyMask() & type->LimbMaskOfTag(8, true), 0u);
}

// The torso's limit is compared with the impulse, but a soft striker's counts for a quarter.
// Breaking then tears off all five limbs before the torso is replaced.
TEST_F(PedLimbLoss, ATorsoBreaksOnAHardHitASoftStrikersCountingAQuarterAndLosesEveryLimbFirst) {
    CPed* ped = MakeRagDoll();
    ASSERT_NE(ped, nullptr);
    QV::Lump* body = ped->GetLump();
    CPedDynamicsInstance& dynamics = *ped->GetDynamics();
    qvDynBreakableReplace* torso = type->GetBreakableTorso();
    ASSERT_NE(torso, nullptr);
    ASSERT_EQ(body->physicsObject->breakable, dynamics.GetTorsoBreakable()) << "the body breaks as the ped";
    struct Case {
        std::int32_t substance;
        float impulse;
        bool breaks;
    };
    // The impulses are given relative to the type's own limit, so the test holds for any default.
    const float limit = torso->breakImpulse;
    // For the soft striker 1.1 / 4 = 0.275 of the limit does not break the torso, and 4.4 / 4 =
    // 1.1 does.
    const Case cases[] = {{0, limit * 1.1f, true},
                          {0, limit * 0.9f, false},
                          {CPedDynamicsInstance::kSoftStrikerSubstance, limit * 1.1f, false},
                          {CPedDynamicsInstance::kSoftStrikerSubstance, limit * 4.4f, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.impulse);
        qvDynSimpleObject striker;
        striker.substance = c.substance;
        // One contact row is built by hand with the torso as body A, so that the striker can be
        // found as body B.
        qvPhysicsContact row{};
        row.bodyA = body->physicsObject;
        row.bodyB = &striker;
        qvPhysicsContact* rows[] = {&row};
        float scale = 0.0f;
        EXPECT_EQ(body->physicsObject->breakable->ShouldBreak(body, c.impulse, rows, 1, &scale), c.breaks);
    }
    ASSERT_EQ(PieceCount(body), 5);
    body->physicsObject->breakable->Break(body, nullptr);
    EXPECT_EQ(PieceCount(body), 0);
    // Five and not seven: a shin leaves with its leg and is not listed on its own.
    EXPECT_EQ(dynamics.GetLostLimbs().size(), 5u);
    for (QV::Lump* limb : dynamics.GetLostLimbs()) EXPECT_NE(limb->flags2 & CPedType::kLumpDetachedFlag, 0);
    // The body's pool takes its body back: the breakable is no longer the ped's.
    qvPhysicsObject* returned = body->physicsObject;
    // The pool will lend this object to someone else, so the link to the ped's breakable must be
    // cut when it is returned.
    dynamics.OnObjectReleased(body);
    EXPECT_NE(returned->breakable, dynamics.GetTorsoBreakable());
}

// A race whose debris list the test reads.
class DebrisRace : public core_test::CurrentRaceDouble {
public:
    // The test hands this race to nobody: while it exists, the code under test finds it as the
    // current race.
    DebrisRace() : CurrentRaceDouble(7, false) {}
    CDebrisManager* GetDebrisManager() const override { return debris.get(); }
    std::unique_ptr<CDebrisManager> debris = std::make_unique<CDebrisManager>(0);
};

// CreateLimbPiece makes a limb without tearing one off. It copies the template, with or without
// its lower piece, gives it the part model of the tag's bones and moves its skeleton so that the
// limb's bone lies at the reference frame.
TEST_F(PedLimbLoss, ALooseLimbIsACopyOfItsTemplateShowingItsOwnBonesAndStartingAtItsBone) {
    ASSERT_NE(MakeRagDoll(), nullptr);
    const CPedBodyForm& form = *type->GetBodyForm();
    struct Case {
        int tag;
        int templateLimb;
        bool withChildren;
        bool childExpected;
    };
    // A shin's tag (2, 3) is looked up as given: a type whose legs come off whole has no model of a shin
    // alone, so no loose shin.
    const Case cases[] = {{6, CPedBodyForm::kLeftLeg, true, true},  {6, CPedBodyForm::kLeftLeg, false, false},
                          {7, CPedBodyForm::kRightLeg, true, true}, {4, CPedBodyForm::kLeftArm, true, false},
                          {5, CPedBodyForm::kRightArm, false, false}, {8, CPedBodyForm::kHead, true, false}};
    // The reason for the null below: no part was cut for a shin by itself.
    EXPECT_EQ(form.FindPartModel(type->LimbMaskOfTag(2, false)), nullptr);
    EXPECT_EQ(type->CreateLimbPiece(2, true), nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        QV::Lump* piece = type->CreateLimbPiece(c.tag, c.withChildren);
        ASSERT_NE(piece, nullptr);
        const QV::Lump* templ = form.GetLimbType(c.templateLimb)->templateLump;
        EXPECT_EQ(PedLump_GetTag(piece), PedLump_GetTag(templ)) << "a copy of the template";
        EXPECT_EQ(piece->firstChild != nullptr, c.childExpected);
        EXPECT_EQ(ShownBy(piece), form.FindPartModel(type->LimbMaskOfTag(c.tag, false))) << "the tag as given";
        EXPECT_NE(piece->flags2 & CPedType::kLumpDetachedFlag, 0);
        // Bone of the tag, in the bind pose, sits at the reference frame: the skeleton starts there.
        const int bone = type->BoneOfTag(c.tag);
        // A missing bone would be negative and must not be used as an index.
        ASSERT_GE(bone, 0);
        const qvBonePose& at = qv_Lump_GetSkinnedModel(piece)->pose[static_cast<std::size_t>(bone)];
        const qvM34& frame = form.GetReferenceFrame();
        EXPECT_NEAR(at.position.x, frame.m[3][0], 1e-4f);
        EXPECT_NEAR(at.position.y, frame.m[3][1], 1e-4f);
        EXPECT_NEAR(at.position.z, frame.m[3][2], 1e-4f);
        // The bone's turn is compared as a matrix and not as a quaternion, since a quaternion and
        // its negative mean the same turn.
        qvM34 turned{};
        qv_M34_FromQuat(&turned, at.rotation, true);
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(turned.m[r][k], frame.m[r][k], 1e-4f);
        // Posing again gives the same pose.
        const std::vector<qvBonePose> before = qv_Lump_GetSkinnedModel(piece)->pose;
        // The pose is computed from the bind pose and not from the present one, so a second call
        // may not move it further.
        EXPECT_TRUE(type->RerootPose(piece, bone));
        const std::vector<qvBonePose>& after = qv_Lump_GetSkinnedModel(piece)->pose;
        for (std::size_t i = 0; i < before.size(); ++i) EXPECT_NEAR(after[i].position.y, before[i].position.y, 1e-5f);
        // The piece came from the lump pool and goes back there.
        PedLumpPool_Release(piece);
    }
    // Tags 1 and 9 lie on either side of the usable range.
    EXPECT_EQ(type->CreateLimbPiece(1, true), nullptr);
    EXPECT_EQ(type->CreateLimbPiece(9, true), nullptr);
    QV::Lump bare("bare");
    EXPECT_FALSE(type->RerootPose(&bare, 0)) << "no skin to pose";
}

// Follows a torn-off head through the debris list: filed when it comes to rest, kept while it has
// a physics body, removed afterwards, and brought back by the replay from the record taken before.
TEST_F(PedLimbLoss, ALostLimbAtRestIsRaceDebrisThatGoesOnlyWithoutItsBodyAndTheReplayBringsItBack) {
    CPed* ped = MakeRagDoll();
    ASSERT_NE(ped, nullptr);
    QV::Lump* body = ped->GetLump();
    CPedDynamicsInstance& dynamics = *ped->GetDynamics();
    QV::Lump* head = PieceTagged(body, 8);
    ASSERT_NE(head, nullptr);
    const qvHierarchyRowDescription rows{nullptr, 0, 0};
    ASSERT_EQ(dynamics.OnLimit(head->physicsObject, body->physicsObject, false, 1.0f, &rows), kQvConstraintBreak);
    // Torn off, its skin starts at the head's bone, in the reference frame.
    const qvBonePose& neck = qv_Lump_GetSkinnedModel(head)->pose[static_cast<std::size_t>(type->BoneOfTag(8))];
    EXPECT_NEAR(neck.position.y, type->GetBodyForm()->GetReferenceFrame().m[3][1], 1e-4f);
    // A place of its own, 7 along X, that can be recognised in the list, in the record and after
    // the replay.
    head->localMatrix.m[3][0] = 7.0f;
    DebrisRace race;
    CDebrisManager& debris = *race.debris;
    // The clock is set by hand, as the list decides by the time that has passed since filing.
    qv_Time_SetMechanicsMs(1000);

    // Coming to rest (twice) files the limb once, under its lump; the body itself is no debris.
    dynamics.OnTouched(head->physicsObject);
    // The same limb reported again must not be filed twice; the key is the lump's address.
    dynamics.OnTouched(head->physicsObject);
    dynamics.OnTouched(body->physicsObject);
    EXPECT_EQ(debris.GetFiledCount(), 1u);
    const DebrisEntry* entry = debris.FindByKey(reinterpret_cast<DebrisKey>(head));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->item, static_cast<IDebrisItem*>(&dynamics));
    EXPECT_EQ(entry->strength, 0.1f);
    EXPECT_EQ(entry->item->GetPosition(entry->key)[0], 7.0f);

    // While the limb has a body of its own the list keeps it.
    qv_Time_SetMechanicsMs(1000 + CDebrisManager::kLifetimeMs);
    // The lifetime has run out, so what keeps the entry is only that the limb's body is still
    // live.
    debris.Update();
    EXPECT_EQ(debris.GetFiledCount(), 1u);
    EXPECT_TRUE(IsLost(dynamics, head));

    // Its record: the tag word, no lower piece, the lump and its placement.
    const std::uint8_t* record = nullptr;
    std::uint32_t size = 0;
    ASSERT_TRUE(dynamics.Describe(reinterpret_cast<DebrisKey>(head), &size, &record));
    ASSERT_EQ(size, CPedDynamicsInstance::kDebrisRecordBytes);
    // The record pointer leads to memory of the instance, so the bytes are copied before anything
    // else can write there.
    const std::vector<std::uint8_t> saved(record, record + size);
    std::uint16_t tag = 0, lower = 0;
    QV::Lump* lump = nullptr;
    float x = 0.0f;
    // The layout: the tag word at 0, the lower piece's word at 2, the lump at 8 and the placement
    // later, with its X at 24.
    std::memcpy(&tag, saved.data(), 2);
    std::memcpy(&lower, saved.data() + 2, 2);
    std::memcpy(&lump, saved.data() + 8, sizeof lump);
    std::memcpy(&x, saved.data() + 24, 4);
    EXPECT_EQ(tag & 0xFF, 8);
    EXPECT_EQ(lower, 0);
    EXPECT_EQ(lump, head);
    EXPECT_EQ(x, 7.0f);

    // Without its body it goes at the next test: out of the scene, forgotten, back to the pool.
    qv_DynPool_Deactivate(head);
    // Deactivating has given the body back to the pool, which was the condition that kept the
    // entry.
    ASSERT_EQ(head->physicsObject, nullptr);
    // One test period more, because the list does not look at its entries in every update.
    qv_Time_SetMechanicsMs(1000 + CDebrisManager::kLifetimeMs + CDebrisManager::kTestPeriodMs);
    debris.Update();
    EXPECT_EQ(debris.GetFiledCount(), 0u);
    EXPECT_EQ(head->parent, nullptr);
    EXPECT_FALSE(IsLost(dynamics, head));

    // The replay repeating the removal brings a head back where it lay, beside the body; taking it
    // back pools it again, and a key the body no longer counts as lost is left alone.
    dynamics.ReplayForwards(reinterpret_cast<DebrisKey>(head), saved.data(), size);
    // A new lump may stand for the old head: the one that was removed went back to the pool. So
    // the test looks it up in the list of lost limbs and does not use the old pointer.
    ASSERT_EQ(dynamics.GetLostLimbs().size(), 1u);
    QV::Lump* back = dynamics.GetLostLimbs()[0];
    EXPECT_EQ(back->parent, body->parent);
    EXPECT_EQ(back->localMatrix.m[3][0], 7.0f);
    EXPECT_EQ(ShownBy(back), type->GetBodyForm()->FindPartModel(type->LimbMaskOfTag(8, false)));
    // Called with the new lump as the key, since that is the one the body now counts as lost.
    dynamics.ReplayBackwards(reinterpret_cast<DebrisKey>(back));
    EXPECT_TRUE(dynamics.GetLostLimbs().empty());
    EXPECT_EQ(back->parent, nullptr);
    // One byte short of a full record, so it is refused before it is read.
    dynamics.ReplayForwards(reinterpret_cast<DebrisKey>(head), saved.data(), size - 1);
    EXPECT_TRUE(dynamics.GetLostLimbs().empty()) << "a short record brings nothing";
    // The clock is shared by all tests and is set back here.
    qv_Time_ResetMechanicsState();
}

// Two limbs are filed, and each leaves the list by another way: the head by being given back, the
// arm when its ped is destroyed. The entries refer to the ped's instance, so none may outlive it.
TEST_F(PedLimbLoss, ALimbGivenBackOrAPedThatGoesLeavesNothingInTheDebrisList) {
    CPed* ped = MakeRagDoll();
    ASSERT_NE(ped, nullptr);
    QV::Lump* body = ped->GetLump();
    CPedDynamicsInstance& dynamics = *ped->GetDynamics();
    const qvHierarchyRowDescription rows{nullptr, 0, 0};
    QV::Lump* head = PieceTagged(body, 8);
    QV::Lump* arm = PieceTagged(body, 4);
    ASSERT_TRUE(head && arm);
    ASSERT_EQ(dynamics.OnLimit(head->physicsObject, body->physicsObject, false, 1.0f, &rows), kQvConstraintBreak);
    ASSERT_EQ(dynamics.OnLimit(arm->physicsObject, body->physicsObject, false, 1.0f, &rows), kQvConstraintBreak);
    DebrisRace race;
    dynamics.OnTouched(head->physicsObject);
    dynamics.OnTouched(arm->physicsObject);
    ASSERT_EQ(race.debris->GetFiledCount(), 2u);
    // The head alone given back (as the body does with its lost limbs).
    dynamics.ForgetLostLimb(head);
    std::vector<QV::Lump*> giveBack{head};
    // ReattachLimbs takes the list of limbs and the body's mask, so one limb can be returned
    // without RestoreWholeBody.
    type->ReattachLimbs(body, giveBack, dynamics.GetBodyMask());
    EXPECT_EQ(race.debris->FindByKey(reinterpret_cast<DebrisKey>(head)), nullptr);
    EXPECT_EQ(race.debris->GetFiledCount(), 1u);
    peds.clear();
    EXPECT_EQ(race.debris->GetFiledCount(), 0u) << "the list never asks a gone body about its limbs";
}

// The torn-out pieces of a breakable torso are modelled about the body's origin: with the body form's
// reference frame low, as this humanoid's is, the replacement's template is brought into that frame.
TEST_F(PedLimbLoss, ALowReferenceFrameBringsTheTorsosReplacementIntoIt) {
    const std::filesystem::path folder = dir.path / "Peds" / "gibs" / "organs";
    std::filesystem::create_directories(folder);
    {
        // The root is written in a scope of its own and destroyed once it is saved.
        QV::Lump root("organs");
        ASSERT_EQ(root.SaveFile((folder / "accessory").c_str(), 0, 0), 0);
    }
    // A small body of mass 2 in the accessory's text form; without it the template would have no
    // physics object to check.
    std::ofstream(folder / "accessory.txt", std::ios::binary)
        << "[DYNAMICS]\r\n<mass>\r\n2\r\n<shape>\r\nDefault\r\n1\r\nAlignedCuboid\r\n-0.1,-0.1,-0.1\r\n0.1,0.1,0.1\r\n";
    qv_Content_RebuildTrees();
    HumanoidOptions lowered;
    // Lowers each bone by 0.8, which brings the reference frame under the limit that the assertion
    // below checks.
    lowered.lift = -0.8f;
    ASSERT_NE(MakeLivePed(false, lowered), nullptr);
    const qvM34& frame = type->GetBodyForm()->GetReferenceFrame();
    ASSERT_LT(frame.m[3][1], CPedType::kReferenceFrameLowY);
    qvDynBreakableReplace* torso = type->GetBreakableTorso();
    ASSERT_NE(torso, nullptr);
    ASSERT_NE(torso->replacementType, nullptr);
    const QV::Lump* organs = torso->replacementType->templateLump;
    ASSERT_NE(organs, nullptr);
    ASSERT_NE(organs->physicsObject, nullptr);
    qvM34 inverse{};
    // The template is expected to stand exactly at the inverse of the frame: placed with the frame
    // later, its pieces then come out about the body's origin.
    qv_M34_Invert(&inverse, frame);
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 3; ++column)
            EXPECT_NEAR(organs->localMatrix.m[row][column], inverse.m[row][column], 1e-5f) << row << ", " << column;
}

// ---- Props ---------------------------------------------------------------------------------------------

class PedPropsTest : public PedLimbLoss {
protected:
    // A prop type under "Peds\props\<name>": a root lump of the name with a small box body.
    void WriteProp(const std::string& name) {
        const std::filesystem::path folder = dir.path / "Peds" / "props" / name;
        std::filesystem::create_directories(folder);
        QV::Lump root(name.c_str());
        ASSERT_EQ(root.SaveFile((folder / "accessory").c_str(), 0, 0), 0);
        std::ofstream(folder / "accessory.txt", std::ios::binary)
            << "[DYNAMICS]\r\n<mass>\r\n2\r\n<shape>\r\nDefault\r\n1\r\nAlignedCuboid\r\n-0.1,-0.1,-0.1\r\n0.1,0.1,0.1\r\n";
        qv_Content_RebuildTrees();
    }
    // The three flags are the three occasions on which a prop leaves the ped: with its limb, in
    // fright, or when the ped goes limp.
    static CLuaPedPartProp Prop(const char* name, bool fallsOff = false, bool whenScared = false, bool whenRagdoll = false) {
        CLuaPedPartProp prop;
        prop.Name = name;
        prop.FallsOff = fallsOff;
        prop.DropWhenScared = whenScared;
        prop.DropWhenRagdoll = whenRagdoll;
        return prop;
    }
    // The humanoid's type wearing one prop per given position (each position's only choice).
    void DressType(const std::vector<std::pair<const char*, CLuaPedPartProp>>& worn) {
        // The definition is dressed after the type has been validated; the props are read when a
        // ped is made, so this still counts.
        BuildForm({});
        for (const auto& [position, prop] : worn) {
            type->GetDefinition()->Variations.Props[FindPedPropPosition(position)->value].Append(prop);
            WriteProp(prop.Name);
        }
        manager->Setup(std::string(), nullptr);
    }
    // A ped of the dressed type at (2, 0, 3) whose body is live.
    CPed* MakeDressedPed(bool networkRace = false) {
        const qvM34 at{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {2, 0, 3}}};
        CPed* ped = type->CreatePed(at, manager->GetPedRoot(), peds, nullptr, nullptr, &counter, PedDistances{}, 0, nullptr,
                                    networkRace);
        if (!ped) return nullptr;
        ped->GetLump()->flags |= QV::Lump::ACTIVE;
        EXPECT_EQ(qv_DynPool_Activate(ped->GetLump(), nullptr), kQvPoolActivated);
        return ped;
    }
    static CPedProps& PropsOf(CPed& ped) { return *ped.GetDynamics()->GetPropsRecord(); }
    // The address of an item serves as the object of its drop records, so a pointer into the
    // record is returned and not a copy.
    static CPedProps::Item* ItemNamed(CPed& ped, const std::string& name) {
        CPedProps& props = PropsOf(ped);
        for (std::size_t i = 0; i < props.Size(); ++i)
            if (props[i].lump && props[i].lump->name && name == props[i].lump->name) return &props[i];
        return nullptr;
    }
    // The place in the world through all parents. Comparing it before and after a change of parent
    // shows that a prop did not jump.
    static qvV3 WorldAt(const QV::Lump* lump) {
        qvM34 m{};
        lump->GetWorldMatrixThroughBodies(&m);
        return {m.m[3][0], m.m[3][1], m.m[3][2]};
    }
    static void ExpectNear(const qvV3& a, const qvV3& b) {
        EXPECT_NEAR(a.x, b.x, 1e-4f);
        EXPECT_NEAR(a.y, b.y, 1e-4f);
        EXPECT_NEAR(a.z, b.z, 1e-4f);
    }
    // The prop drops recorded so far, newest first (the recorder is put into playback to walk them).
    static std::vector<RecordedItem> DropItems() {
        struct Walk {
            std::vector<RecordedItem> items;
        } walk;
        qvARSessionType* type = CPedProps::GetDropSessionType();
        if (!type) return {};
        if (!qv_AR_IsPlayingBack()) {
            EXPECT_EQ(qv_AR_StartPlayback(nullptr, nullptr, nullptr, nullptr), 0);
        }
        qv_AR_Walk(type, nullptr, kQvARWalkBackwards,
                   [](qvARSessionType* t, void* object, const void* payload, std::int32_t, void* user) {
                       const auto* bytes = static_cast<const std::uint8_t*>(payload);
                       static_cast<Walk*>(user)->items.push_back(
                           {reinterpret_cast<std::uintptr_t>(object), {bytes, bytes + qv_AR_ItemSize(t, object, payload)}});
                       return false;
                   },
                   0, nullptr, &walk, 0, nullptr, nullptr);
        return walk.items;
    }
};

// Three props, each with one flag. Fright, going limp and the replay are tried in turn, and each
// time the props with other flags must stay where they are.
TEST_F(PedPropsTest, EachPropHangsAtItsBoneAndItsFlagsDecideWhenItFalls) {
    DressType({{"Hat", Prop("scaredhat", false, true, false)},
               {"left_hand", Prop("ragbag", false, false, true)},
               {"right_hand", Prop("fallbag", true, false, false)}});
    CPed* ped = MakeDressedPed();
    ASSERT_NE(ped, nullptr);
    QV::Lump* body = ped->GetLump();
    const CPedBodyForm& form = *type->GetBodyForm();
    const struct {
        const char* name;
        int slot;
        std::uint32_t flags;
    } worn[] = {{"scaredhat", 8, kPedPropDropWhenScared}, {"ragbag", 15, kPedPropDropWhenRagdoll}, {"fallbag", 16, kPedPropFallsOff}};
    ASSERT_EQ(PropsOf(*ped).Size(), 3u);
    for (const auto& w : worn) {
        SCOPED_TRACE(w.name);
        CPedProps::Item* item = ItemNamed(*ped, w.name);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->lump->parent, body);
        EXPECT_EQ(item->bone, form.SlotBone(w.slot));
        // The mask covers the bone and everything below it. This is how a prop is matched with the
        // bones that come off with a limb.
        EXPECT_EQ(item->boneMask, form.SubtreeMask(item->bone));
        EXPECT_EQ(item->flags, w.flags);
        EXPECT_EQ(item->lump->physicsObject, nullptr) << "worn props have no body of their own";
    }
    // The filters find a carried prop by its folder's key.
    std::string upper = "SCAREDHAT";
    const std::uint32_t key = qv_CRC32(0, upper.data(), upper.size());
    // The key is the CRC of the folder name in upper case, so a filter may spell the name as it
    // likes.
    EXPECT_EQ(ItemNamed(*ped, "scaredhat")->folderKey, key);
    EXPECT_EQ(ped->FindPropByNameCrc(key), ItemNamed(*ped, "scaredhat"));

    // Taking fright drops only the hat, where it was in the world, with a body of its own.
    CPedProps::Item& hat = *ItemNamed(*ped, "scaredhat");
    // Noted before the fright, as the drop changes the parent and with it the meaning of the local
    // matrix.
    const qvV3 hatAt = WorldAt(hat.lump);
    ped->GetBrain()->ScareFor(5.0f, false, true);
    EXPECT_EQ(hat.lump->parent, manager->GetPedRoot());
    EXPECT_NE(hat.lump->physicsObject, nullptr);
    ExpectNear(WorldAt(hat.lump), hatAt);
    EXPECT_EQ(ped->FindPropByNameCrc(key), nullptr) << "a dropped prop is not carried";
    EXPECT_EQ(ItemNamed(*ped, "ragbag")->lump->parent, body);
    // Going rag-doll drops the bag that falls then; the one that only falls with its limb stays.
    ped->GetDynamics()->GoRagDoll(true);
    // The bag for the limp body has gone. The other one has not, since no limb was lost.
    EXPECT_EQ(ItemNamed(*ped, "ragbag")->lump->parent, manager->GetPedRoot());
    EXPECT_EQ(ItemNamed(*ped, "fallbag")->lump->parent, body);

    // The newest drop played backwards gives the bag back; forwards it drops again.
    const std::vector<RecordedItem> drops = DropItems();
    // Two drops in all, the hat's and the bag's; the newest is the bag's.
    ASSERT_EQ(drops.size(), 2u);
    CPedProps::Item& bag = *ItemNamed(*ped, "ragbag");
    ASSERT_EQ(drops[0].object, reinterpret_cast<std::uintptr_t>(&bag));
    // Reversing the drop hangs the prop on the body again, and playing it forwards lets it go.
    CPedProps::AR_DropFunction(nullptr, drops[0].payload.data(), nullptr, &bag, -1.0f);
    EXPECT_EQ(bag.lump->parent, body);
    CPedProps::AR_DropFunction(nullptr, drops[0].payload.data(), nullptr, &bag, 1.0f);
    EXPECT_EQ(bag.lump->parent, manager->GetPedRoot());
    qv_AR_StopPlayback();

    // Given back with the whole body, the props hang from it again without bodies.
    PropsOf(*ped).ReattachProps(~0u, ~0u);
    // With both masks full, each prop is taken back whatever bone it hung on.
    for (const auto& w : worn) {
        SCOPED_TRACE(w.name);
        EXPECT_EQ(ItemNamed(*ped, w.name)->lump->parent, body);
        EXPECT_EQ(ItemNamed(*ped, w.name)->lump->physicsObject, nullptr);
    }
}

// In a network race the drop flags are cleared as the ped is made, so neither fright nor a fall
// can loosen a prop and no player sees a hat another one does not.
TEST_F(PedPropsTest, InANetworkRaceNoPropFalls) {
    DressType({{"Hat", Prop("scaredhat", false, true, false)}, {"right_hand", Prop("fallbag", true, false, false)}});
    CPed* ped = MakeDressedPed(true);
    ASSERT_NE(ped, nullptr);
    ASSERT_EQ(PropsOf(*ped).Size(), 2u);
    EXPECT_EQ(PropsOf(*ped)[0].flags | PropsOf(*ped)[1].flags, 0u);
    ped->GetBrain()->ScareFor(5.0f, false, true);
    ped->GetDynamics()->GoRagDoll(true);
    EXPECT_EQ(ItemNamed(*ped, "scaredhat")->lump->parent, ped->GetLump());
    EXPECT_TRUE(DropItems().empty());
    qv_AR_StopPlayback();
}

// When the head goes, its props part ways: the hat without a flag stays on the head, the glasses
// marked as falling off drop to the ped root, and the handbag stays with the body.
TEST_F(PedPropsTest, ATornOffHeadTakesItsHatAlongAndDropsWhatFallsOff) {
    DressType({{"Hat", Prop("tophat")}, {"Glasses", Prop("specs", true)}, {"right_hand", Prop("handbag")}});
    CPed* ped = MakeDressedPed();
    ASSERT_NE(ped, nullptr);
    ped->GetDynamics()->GoRagDoll(true);
    QV::Lump* body = ped->GetLump();
    QV::Lump* head = PieceTagged(body, 8);
    ASSERT_NE(head, nullptr);
    CPedProps::Item& hat = *ItemNamed(*ped, "tophat");
    const qvV3 hatAt = WorldAt(hat.lump);
    const qvHierarchyRowDescription rows{nullptr, 0, 0};
    ASSERT_EQ(ped->GetDynamics()->OnLimit(head->physicsObject, body->physicsObject, false, 1.0f, &rows), kQvConstraintBreak);
    // The props follow once the step is over.
    EXPECT_EQ(hat.lump->parent, body);
    // The props are moved in the manager's step and not inside the break, which comes from within
    // the physics step. Until then the hat still hangs on the body.
    manager->Step();
    EXPECT_EQ(hat.lump->parent, head);
    ExpectNear(WorldAt(hat.lump), hatAt);
    EXPECT_EQ(ItemNamed(*ped, "specs")->lump->parent, manager->GetPedRoot());
    EXPECT_EQ(ItemNamed(*ped, "handbag")->lump->parent, body) << "not on the head's bones";
    // A second step has nothing left to move.
    manager->Step();
    EXPECT_EQ(hat.lump->parent, head);
}

// The request is only noted and carried out in the next step. It is meant for the props marked as
// falling off; the hat has no such mark.
TEST_F(PedPropsTest, ADropRequestLetsFallWhatFallsOffAtTheNextStep) {
    DressType({{"Hat", Prop("tophat")}, {"right_hand", Prop("fallbag", true)}});
    CPed* ped = MakeDressedPed();
    ASSERT_NE(ped, nullptr);
    QV::Lump* body = ped->GetLump();
    CPedProps::Item& bag = *ItemNamed(*ped, "fallbag");
    const qvV3 bagAt = WorldAt(bag.lump);
    ped->RequestPropDrop();
    EXPECT_EQ(bag.lump->parent, body) << "nothing changes before the step";
    manager->Step();
    EXPECT_EQ(bag.lump->parent, manager->GetPedRoot());
    ExpectNear(WorldAt(bag.lump), bagAt);
    EXPECT_EQ(ItemNamed(*ped, "tophat")->lump->parent, body) << "a prop that does not fall off stays on";
}

// The tool's ped replaces the present one in its place. The cases are no ped at all, a ped to
// replace, and requests that cannot be met, which must not cost the ped that stands there.
TEST_F(PedPropsTest, TheToolsCreateReplacesTheToolPedWhereItStood) {
    DressType({});
    const qvM34 at{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {2, 0, 3}}};
    const std::vector<std::string> walker{"walker"};
    // Without a ped to stand in for and no view to place one by, nothing is made; the tool's creation is
    // marked all the same.
    manager->ToolCreatePed(walker, nullptr, nullptr);
    EXPECT_TRUE(manager->GetPeds().empty());
    EXPECT_TRUE(manager->IsToolCreated());

    ASSERT_NE(manager->CreatePed("walker", at, manager->GetPedRoot(), nullptr, nullptr, &counter, 0, nullptr), nullptr);
    manager->SetFearless(true);
    // The manager has no tool ped yet, so the first ped in its list is taken for one. The place
    // and the fearless setting carry over to the new ped.
    manager->ToolCreatePed(walker, nullptr, nullptr);
    ASSERT_EQ(manager->GetPeds().size(), 1u) << "the first ped became the tool ped and was replaced";
    CPed* made = manager->GetToolPed();
    ASSERT_EQ(made, manager->GetPeds().front().get());
    EXPECT_TRUE(made->IsFearless());
    EXPECT_EQ(made->GetLump()->parent, manager->GetPedRoot());
    ExpectNear(WorldAt(made->GetLump()), qvV3{2, 0, 3});

    // An empty list or an unknown type leaves the tool ped as it is.
    for (const std::vector<std::string>& arguments : {std::vector<std::string>{}, std::vector<std::string>{"nobody"}}) {
        // The new ped has to be possible before the old one is removed; with no name or an unknown
        // type, nothing changes.
        manager->ToolCreatePed(arguments, nullptr, nullptr);
        EXPECT_EQ(manager->GetToolPed(), made);
        EXPECT_EQ(manager->GetPeds().size(), 1u);
    }
}

// The game's first view, for the ped tool's placement.
class FirstViewOnly : public ICameraViews {
public:
    // Only the viewport matters for placing the ped; the remaining functions answer with neutral
    // values.
    QV::Viewport* GetFirstViewport() override { return viewport; }
    bool HasPostProcess() override { return false; }
    void GetPostProcessValue(const char*, qvAccessorValue* out) override { out->SetEmpty(); }
    void SetPostProcessValue(const char*, const qvAccessorValue&) override {}
    float GetViewDistance() override { return 0.0f; }
    void SetViewDistance(float) override {}
    void SetScreenTransform(const qvM34&) override {}
    QV::Viewport* viewport = nullptr;
};

// The views installed in the camera services for the guard's life.
class ViewsInstalled {
public:
    explicit ViewsInstalled(ICameraViews* views) : m_saved(qv_Cameras_GetServices()) {
        // Starts from the installed services and exchanges the views alone, so other services stay
        // reachable.
        CameraServices services = m_saved;
        services.views = views;
        qv_Cameras_SetServices(services);
    }
    // Puts the saved services back also when an assertion ends the test early, so the pointer to
    // the local views does not stay behind.
    ~ViewsInstalled() { qv_Cameras_SetServices(m_saved); }
    ViewsInstalled(const ViewsInstalled&) = delete;
    ViewsInstalled& operator=(const ViewsInstalled&) = delete;

private:
    const CameraServices m_saved;
};

// With no ped to replace, the tool's ped stands unturned where the middle of the first view meets the
// scene; a view that meets nothing makes none.
TEST_F(PedPropsTest, WithNoPedToReplaceTheToolsCreateStandsWhereTheFirstViewLooks) {
    // Builds a scene of one wall and looks at it with a real camera. The wall is 2 thick around z
    // 10, so its near face lies at 9, which is where the ped is expected.
    DressType({});
    QV::World* world = qv_World_Create("ped_tool_world", 4);
    auto* wall = new QV::Lump("wall");
    QV::Model* box = qv_Model_CreateBox("wall", {{-1, -1, -1}, {1, 1, 1}}, 0, nullptr);
    wall->SetObject(box);
    // The lump holds the model from here on.
    box->Release();
    wall->SetPosition({0.0f, 0.0f, 10.0f});
    world->GetRoot()->AppendChild(wall);
    QV::Lump cameraLump("camera");
    auto* camera = new QV::Camera();
    camera->SetNearFar(0.1f, 1000.0f);
    camera->SetHorizontalFov(45.0f);
    cameraLump.SetObject(camera);
    camera->Release();
    QV::Viewport viewport;
    // 640 by 480, so the view's middle is at (320, 240), and the ray from it runs along the
    // camera's axis.
    viewport.Setup({0, 0, 640, 480, &cameraLump});
    viewport.SetWorld(world);
    FirstViewOnly views;
    views.viewport = &viewport;
    const ViewsInstalled installed(&views);
    const std::vector<std::string> walker{"walker"};

    // Turned away (a half turn about y, looking along -z), the view meets nothing.
    cameraLump.localMatrix = {{{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 0}}};
    // The matrix was written directly, so the lump has to be told that its world matrix is out of
    // date.
    cameraLump.MarkMatrixDirty();
    manager->ToolCreatePed(walker, nullptr, nullptr);
    // With no hit there is no place to stand, so no ped is made rather than one at the origin.
    EXPECT_TRUE(manager->GetPeds().empty());

    // Looking along +z from the origin, it meets the wall's near face at z 9.
    cameraLump.localMatrix = *qv_M34_Identity();
    cameraLump.MarkMatrixDirty();
    manager->ToolCreatePed(walker, nullptr, nullptr);
    ASSERT_EQ(manager->GetPeds().size(), 1u);
    CPed* made = manager->GetToolPed();
    ASSERT_EQ(made, manager->GetPeds().front().get());
    ExpectNear(WorldAt(made->GetLump()), qvV3{0, 0, 9});
    const qvM34& m = made->GetLump()->localMatrix;
    // The diagonal is all ones: the ped stands unturned, whatever way the camera looks.
    ExpectNear({m.m[0][0], m.m[1][1], m.m[2][2]}, qvV3{1, 1, 1});

    // The ped, the viewport's link and the world go in this order, so nothing points into the
    // world as it is destroyed.
    manager->RemoveAllPeds();
    viewport.SetWorld(nullptr);
    qv_World_Destroy(world);
}

// Prop types are cached by name, failures included: the second request for "ghost" answers null
// without another line in the log.
TEST_F(PedPropsTest, PropTypesAreLoadedOnceByNameAndAMissingOneIsReportedOnce) {
    WriteProp("crate");
    qv_test::LogCapture log;
    qvDynAccessoryType* crate = manager->GetPedPropType("crate");
    ASSERT_NE(crate, nullptr);
    EXPECT_EQ(manager->GetPedPropType("crate"), crate);
    EXPECT_EQ(manager->GetPedAccessoryType("crate"), crate) << "a prop name and a path of the same text share one entry";
    // The template may not be marked as placed in the world, since a worn prop moves with the body
    // it hangs on.
    EXPECT_EQ(crate->templateLump->flags & QV::Lump::WORLD_ABSOLUTE, 0u);
    EXPECT_EQ(manager->GetPedPropType("ghost"), nullptr);
    EXPECT_EQ(manager->GetPedPropType("ghost"), nullptr);
    EXPECT_EQ(log.Count("Cannot load Ped Prop [#PEDS]\\props\\ghost"), 1);
    // A name that climbs out of its folder with ".." is refused and does not lead to a path.
    EXPECT_EQ(manager->GetPedPropType("..\\types\\x"), nullptr) << "no way out of the props folder";
}

// What counts as a ride is decided by the name of the prop's type. The hat is called
// "big_scooter_hat", so the first check looks at a record holding both a wheelchair and a name
// with "scooter" in it.
TEST_F(PedPropsTest, RidePropsAreKnownByTheirTypesNamesAndAWheelchairIsLostWithItsPoolEntry) {
    DressType({{"wheelchair", Prop("wheelchair")}, {"Hat", Prop("big_scooter_hat")}});
    CPed* ped = MakeDressedPed();
    ASSERT_NE(ped, nullptr);
    CPedProps& props = PropsOf(*ped);
    ASSERT_EQ(props.Size(), 2u);
    EXPECT_FALSE(props.HasNoRideProp());
    EXPECT_FALSE(props.HasLostWheelchair());
    qvDynAccessoryType* chair = manager->GetPedPropType("wheelchair");
    ASSERT_NE(chair, nullptr);
    ASSERT_NE(chair->templateLump->poolIndex, 0);
    // Removes the wheelchair type's pool entry, which is how the loss of the chair shows; before
    // this, the same question was answered with false.
    qv_DynPool_RemoveEntry(chair->templateLump->poolIndex);
    EXPECT_TRUE(props.HasLostWheelchair());

    const struct {
        const char* name;
        bool ride;
    } kinds[] = {{"my_bike", true}, {"SCOOTER", false}, {"shopping_bag", false}};
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.name);
        // A fresh record for each name, so one ride cannot hide that the next is not recognised.
        CPedProps loose;
        WriteProp(k.name);
        qvDynAccessoryType* kind = manager->GetPedPropType(k.name);
        ASSERT_NE(kind, nullptr);
        loose.AddProp(new QV::Lump(k.name), kind, 5, 0, "", "");
        // Only lower-case names count, as the type's name is compared as it is.
        EXPECT_EQ(loose.HasNoRideProp(), !k.ride);
        EXPECT_FALSE(loose.HasLostWheelchair());
    }
}

// The belt hangs at the hips and so belongs to the bottom bones. The cut has to move it to the
// lower half and record this, while the hat stays above.
TEST_F(PedPropsTest, ACutAtTheWaistTakesTheHipsPropToTheLowerHalfAndItsReplayMovesItBothWays) {
    DressType({{"Hips", Prop("belt")}, {"Hat", Prop("tophat")}});
    CPed* ped = MakeDressedPed();
    ASSERT_NE(ped, nullptr);
    ped->GetDynamics()->GoRagDoll(true);
    QV::Lump* body = ped->GetLump();
    CPedDynamicsInstance& dynamics = *ped->GetDynamics();
    ASSERT_TRUE(dynamics.Split(type->GetBodyForm()->GetTorsoAxis()));
    QV::Lump* lower = dynamics.GetLowerHalf();
    ASSERT_NE(lower, nullptr);
    CPedProps::Item& belt = *ItemNamed(*ped, "belt");
    EXPECT_EQ(belt.lump->parent, lower);
    EXPECT_EQ(ItemNamed(*ped, "tophat")->lump->parent, body);

    qvARSessionType* split = CPedProps::GetSplitSessionType();
    ASSERT_NE(split, nullptr);
    struct Walk {
        std::vector<RecordedItem> items;
    } walk;
    ASSERT_EQ(qv_AR_StartPlayback(nullptr, nullptr, nullptr, nullptr), 0);
    qv_AR_Walk(split, nullptr, kQvARWalkBackwards,
               [](qvARSessionType* t, void* object, const void* payload, std::int32_t, void* user) {
                   const auto* bytes = static_cast<const std::uint8_t*>(payload);
                   static_cast<Walk*>(user)->items.push_back(
                       {reinterpret_cast<std::uintptr_t>(object), {bytes, bytes + qv_AR_ItemSize(t, object, payload)}});
                   return false;
               },
               0, nullptr, &walk, 0, nullptr, nullptr);
    ASSERT_EQ(walk.items.size(), 1u);
    ASSERT_EQ(walk.items[0].object, reinterpret_cast<std::uintptr_t>(belt.lump));
    // Rewinding the item hangs the belt on the body again without joining the halves; the cut
    // itself has an item of its own.
    CPedProps::SplitChangeLump(nullptr, walk.items[0].payload.data(), nullptr, belt.lump, -1.0f);
    EXPECT_EQ(belt.lump->parent, body);
    CPedProps::SplitChangeLump(nullptr, walk.items[0].payload.data(), nullptr, belt.lump, 1.0f);
    EXPECT_EQ(belt.lump->parent, lower);
    // An item whose lump is no prop any more plays nothing.
    QV::Lump stranger("stranger");
    // A replay may reach an item whose prop has been deleted. The lump is looked up among the
    // props first, and an unknown one is left alone.
    CPedProps::SplitChangeLump(nullptr, walk.items[0].payload.data(), nullptr, &stranger, -1.0f);
    EXPECT_EQ(stranger.parent, nullptr);
    qv_AR_StopPlayback();
}

// A network race whose frame-end scene edits are made at once.
class NetworkRace : public core_test::CurrentRaceDouble {
public:
    // The second argument makes it a network race, in which changes are also filed in the history
    // for a rollback.
    NetworkRace() : CurrentRaceDouble(3, true) {}
    // Carried out at once, so the test can look at the result without running a frame to its end.
    void DeferBindSkinnedMesh(QV::SkinnedModel* model, QV::Model* source) override { qv_SkinnedModel_SetMesh(model, source); }
    void DeferReparent(QV::Lump* parent, QV::Lump* lump) override {
        // A null parent is passed over here and leaves the lump where it is.
        if (parent) parent->AttachChild(lump);
    }
};

// A rollback undoes what was filed after a given time. First a tear-off is undone and the head
// returns; then a return is undone and the arm comes off again.
TEST_F(PedLimbLoss, ARollbackGivesATornLimbBackAndTearsAGivenBackLimbOffAgain) {
    NetworkRace race;
    CPed* ped = MakeRagDoll();
    ASSERT_NE(ped, nullptr);
    QV::Lump* body = ped->GetLump();
    CPedDynamicsInstance& dynamics = *ped->GetDynamics();
    QV::Lump* head = PieceTagged(body, 8);
    ASSERT_NE(head, nullptr);
    const std::uint64_t headMask = type->LimbMaskOfTag(8, true);
    qv_DynHistory_Clear();
    // The tear-off happens at 5000, so going back to 4000 covers it.
    qv_Time_SetMechanicsMs(5000);
    const qvHierarchyRowDescription rows{nullptr, 0, 0};
    ASSERT_EQ(dynamics.OnLimit(head->physicsObject, body->physicsObject, false, 1.0f, &rows), kQvConstraintBreak);
    ExpectOff(*ped, head, headMask);
    // At least one record: the tear-off may file others beside its own.
    EXPECT_GE(qv_DynHistory_Count(), 1u);
    qv_DynHistory_UndoTo(4000);
    ExpectOnBody(*ped, head);

    // Giving limbs back files its record in every race: undone, the limb comes off again.
    QV::Lump* arm = PieceTagged(body, 5);
    ASSERT_NE(arm, nullptr);
    const std::uint64_t armMask = type->LimbMaskOfTag(5, true);
    ASSERT_EQ(dynamics.OnLimit(arm->physicsObject, body->physicsObject, false, 1.0f, &rows), kQvConstraintBreak);
    // Removes the records of the arm's tear-off, so that the return is the only thing left to
    // undo.
    qv_DynHistory_Clear();
    qv_Time_SetMechanicsMs(6000);
    dynamics.RestoreWholeBody();
    EXPECT_EQ(arm->parent, body);
    EXPECT_TRUE(dynamics.GetLostLimbs().empty());
    EXPECT_EQ(qv_DynHistory_Count(), 1u);
    // Between the tear-off at 5000 and the return at 6000, so only the return is undone.
    qv_DynHistory_UndoTo(5500);
    ExpectOff(*ped, arm, armMask);
    // The arm gets the id of a torn-off piece again, built from its tag, the piece bit and the
    // kept bits of the body's id.
    EXPECT_EQ(arm->uid, 5u | CPedType::kPieceIdBit | (body->uid & CPedType::kDetachedIdKeepMask));
    // Torn off again, the mask lacks the arm: a second undo of the same return changes nothing.
    EXPECT_EQ(type->DetachLimbAgain(arm, body, dynamics.GetBodyMask(), nullptr), nullptr);
    EXPECT_EQ(dynamics.GetLostLimbs().size(), 1u);
    qv_DynHistory_Clear();
}

// The start and the end of a rag-doll are both filed. Undoing the start stands the ped up where it
// was; undoing the end joins its pieces again.
TEST_F(PedLimbLoss, ARollbackUndoesARagDollsStartAndItsEnd) {
    NetworkRace race;
    CPed* ped = MakeLivePed();
    ASSERT_NE(ped, nullptr);
    QV::Lump* body = ped->GetLump();
    CPedDynamicsInstance& dynamics = *ped->GetDynamics();
    qv_DynHistory_Clear();
    qv_Time_SetMechanicsMs(5000);
    // Copied before the fall to compare with after the rollback.
    const qvM34 standing = body->localMatrix;
    dynamics.GoRagDoll(true);
    ASSERT_NE(body->flags & CPedType::kLumpHasPiecesFlag, 0u);
    body->localMatrix.m[3][0] += 1.0f;  // the rag-doll fell over
    qv_DynHistory_UndoTo(4000);
    EXPECT_EQ(body->flags & CPedType::kLumpHasPiecesFlag, 0u) << "the rag-doll has ended";
    EXPECT_EQ(PieceCount(body), 0);
    // The body was moved by 1 after the start, so its old place can only come from the record.
    EXPECT_FLOAT_EQ(body->localMatrix.m[3][0], standing.m[3][0]);
    EXPECT_EQ(ped->GetLowLevelState(), kPedLowLevelNormal);

    qv_Time_SetMechanicsMs(6000);
    dynamics.GoRagDoll(true);
    const int pieces = PieceCount(body);
    ASSERT_GT(pieces, 0);
    // Forgets the second start, so that the rollback below meets the end alone.
    qv_DynHistory_Clear();
    qv_Time_SetMechanicsMs(7000);
    dynamics.EndRagDoll();
    ASSERT_EQ(PieceCount(body), 0);
    qv_DynHistory_UndoTo(6500);
    EXPECT_NE(body->flags & CPedType::kLumpHasPiecesFlag, 0u) << "the limb pieces are joined again";
    // The same number of pieces as before the end, and not merely some.
    EXPECT_EQ(PieceCount(body), pieces);
    qv_DynHistory_Clear();
}

}  // namespace ped_type_test

// ---- Impaling ------------------------------------------------------------------------------------------

namespace ped_type_test {

// The vehicle's player as the impaling reaches it: the bonuses it was shown.
class BonusOwner : public IVehicleOwner {
public:
    // Says who drives. The counting test changes this between computer and local human, while the
    // bonuses are shown to either.
    int GetPlayerKind() const override { return kind; }
    int GetSlotIndex() const override { return 0; }
    IVehicleDriver* GetDriver() const override { return nullptr; }
    // Keeps each bonus as text key and kind, so a test can check both which were given and how
    // many.
    void AnnounceBonus(const char* text_key, int kind) override { bonuses.emplace_back(text_key, kind); }
    std::vector<std::pair<std::string, int>> bonuses;
    int kind = kVehiclePlayer_Computer;
};

// The race's vehicles as the replay asks for them.
class ListedCars : public IPedVehicleFinder {
public:
    bool FindNearestVehicle(const qvV3&, PedNearVehicle*) override { return false; }
    void ListPlayerVehicles(std::vector<PedListedVehicle>* out) override {
        // The list is emptied first, then filled with the cars the test says are in the race. A
        // car taken out of it is one the replay must no longer touch.
        out->clear();
        for (CVehicle* car : cars) out->push_back({car, {}, {}, 0.0f});
    }
    std::vector<CVehicle*> cars;
};

// Rag-doll peds of the humanoid where the figure stands at (2, 0, 3), and a car at the origin with two
// spike parts along Z whose lumps can be placed through the body; the ped script's state for the call.
class PedImpaling : public PedLimbLoss {
protected:
    static constexpr float kSpikeBox = 3.0f;  // the spike parts' extent along Z
    // The usable length is the part's extent plus 0.2, so 3.2. The sliders' expected values are
    // worked out from it.
    static constexpr float kLength = kSpikeBox + 0.2f;

    // The vehicles and their property classes, a script state and the game parameters are needed
    // on top of the limb tests' set-up. The car is made last, when all of these are there.
    void SetUp() override {
        PedLimbLoss::SetUp();
        Vehicles_Startup();
        PropertyClassRegistry_Reset();
        lua = std::make_unique<QV::CLua>();
        context = std::make_unique<QV::CXMLScriptContext>(lua.get());
        qv_Lua_SetGameScriptContext(context.get());
        parameters = std::make_unique<CGameParameters>();
        // The humanoid's body is 0.16 across: lines 0.05 either side of the centre still meet it.
        parameters->WeaponPedThickness = 0.1f;
        BuildForm({});
        // Sets up the manager with its pools before the first ped is made.
        manager->Setup(std::string(), nullptr);
        car = MakeCar();
        finder.cars.push_back(car);
    }
    void TearDown() override {
        // Vehicles go first, since their end takes impaled peds off and needs the peds alive; then
        // the peds, and the cars' lumps last.
        vehicles.clear();
        peds.clear();
        carLumps.clear();
        parameters.reset();
        qv_Lua_SetGameScriptContext(nullptr);
        context.reset();
        lua.reset();
        Vehicles_Shutdown();
        PedLimbLoss::TearDown();
    }

    // A car whose rig body is on its lump, with the parts "car" (root), "spike1" and "spike2".
    CVehicle* MakeCar() {
        // Builds only as much of a car as the impaling asks for: a body on a lump, an owner for
        // the bonuses and two parts with bounds.
        VehicleCreateInfo info;
        info.name = "car";
        info.owner = &owner;
        vehicles.push_back(std::make_unique<CVehicle>(info));
        CVehicle* made = vehicles.back().get();
        carLumps.push_back(std::make_unique<QV::Lump>("car"));
        QV::Lump* lump = carLumps.back().get();
        made->GetRig().SetUp(lump, nullptr);
        // These two fields lead from the lump to the vehicle, as the ped's record does on a ped's
        // lump.
        lump->ownerType = static_cast<std::uint32_t>(kLumpOwner_Vehicle);
        lump->owner = made;
        // "fin" becomes a lump but gets no part below, which one of the failing cases makes use
        // of.
        for (const char* name : {"spike1", "spike2", "fin"}) lump->AppendChild(new QV::Lump(name));
        made->structure.modelRoot = lump;
        auto root = std::make_unique<CVehiclePart>("car", nullptr, &made->structure);
        for (const char* name : {"spike1", "spike2"}) {
            auto spike = std::make_unique<CVehiclePart>(name, root.get(), &made->structure);
            // Thin bounds that start at the part's origin and run along Z; their length is what
            // the spike's reach is taken from.
            VehiclePart_SetBounds(spike.get(), {{-0.02f, -0.02f, 0.0f}, {0.02f, 0.02f, kSpikeBox}});
            VehiclePart_AddChild(root.get(), std::move(spike));
        }
        made->structure.SetRootPart(made, std::move(root));
        return made;
    }
    // The lump and the part of a spike are two objects found by the same name, one in the scene
    // and one in the car's structure.
    QV::Lump* SpikeLump(const char* name) { return QV::Lump::FindByName(car->GetBody()->lump, name); }
    CVehiclePart* SpikePart(const char* name) { return VehiclePart_FindByName(car->structure.GetRootPart(), name); }
    // A knocked-down rag-doll of the humanoid at (2, 0, 3).
    CPed* MakeDownPed() {
        const qvM34 at{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {2, 0, 3}}};
        CPed* ped = type->CreatePed(at, manager->GetPedRoot(), peds, nullptr, &finder, &counter, PedDistances{}, 0,
                                    nullptr, false);
        if (!ped) return nullptr;
        ped->GetLump()->flags |= QV::Lump::ACTIVE;
        EXPECT_EQ(qv_DynPool_Activate(ped->GetLump(), nullptr), kQvPoolActivated);
        // Limp and knocked down are two separate conditions here: the pieces come from the
        // dynamics, the state is set by hand, and impaling asks for both.
        ped->GetDynamics()->GoRagDoll(true);
        ped->SetLowLevelState(kPedLowLevelKnockedDown, 0);
        return ped;
    }
    // The body's box in world space (the figure stands unturned).
    static qvBox WorldBox(CPed* ped) {
        const qvBox& local = ped->GetLump()->physicsObject->shape->bounds;
        qvM34 world{};
        ped->GetLump()->GetWorldMatrix(&world);
        // The box is only shifted and not turned, which is enough because the ped stands unturned.
        const qvV3 t{world.m[3][0], world.m[3][1], world.m[3][2]};
        return {{local.min.x + t.x, local.min.y + t.y, local.min.z + t.z}, {local.max.x + t.x, local.max.y + t.y, local.max.z + t.z}};
    }
    // The spike's base put at (x, y) across the body, one unit before its front, pointing along +Z.
    static void Aim(QV::Lump* spike, const qvBox& box, float x, float y) {
        // Starts 1 before the body's front. With a length of 3.2 the spike reaches well through
        // the body.
        spike->localMatrix = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {x, y, box.min.z - 1.0f}}};
        spike->MarkMatrixDirty();
    }
    // Finds the limit that lets the ped slide along the spike, on the joint between the given lump
    // and the car. Null when there is no such joint or the joint has no slide range.
    static qvPhysicsJointLimit* Slider(QV::Lump* lump, QV::Lump* vehicleLump) {
        qvPhysicsJoint* joint = nullptr;
        if (!qv_Physics_GetJoint(lump, vehicleLump, &joint) || !joint) return nullptr;
        for (qvPhysicsJointLimit* l = joint->limits; l; l = l->next)
            if (l->kind == kQvLimitSlideRange) return l;
        return nullptr;
    }
    static bool HasImpaledBit(QV::Lump* lump) {
        const qvPhysicsObject* body = lump->physicsObject;
        // The bit must be set in both mask words; the pair keeps an impaled body and its car from
        // being handled as strangers in collisions.
        return (body->groupMasks[0] & 0x20u) && (body->groupMasks[1] & 0x20u);
    }
    // The script's call, as a level script makes it.
    void ImpaleByScript(CPed* ped, QV::Lump* spike, int axis) {
        QV::CStack stack(*lua);
        lua_State* L = stack.getState();
        CPed::RegisterClass(L);
        CVehicle::RegisterClass(L);
        CPed::PushOrNil(stack, ped);
        lua_setglobal(L, "ped");
        stack.push_qvLump(spike);
        lua_setglobal(L, "spike");
        CVehicle::Push(L, car);
        lua_setglobal(L, "car");
        const std::string text = "ped:Impale({0, 0, 0}, spike, " + std::to_string(axis) + ", car)";
        ASSERT_EQ(luaL_dostring(L, text.c_str()), 0) << lua_tostring(L, -1);
        // Empties the Lua stack, whatever the call left on it.
        lua_settop(L, 0);
    }

    BonusOwner owner;
    ListedCars finder;
    std::unique_ptr<QV::CLua> lua;
    std::unique_ptr<QV::CXMLScriptContext> context;
    std::unique_ptr<CGameParameters> parameters;
    std::vector<std::unique_ptr<CVehicle>> vehicles;
    // Declared after the vehicles and so destroyed before them; TearDown empties both by hand in
    // the right order.
    std::vector<std::unique_ptr<QV::Lump>> carLumps;  // outlive their vehicles
    CVehicle* car = nullptr;
};

// The first ped on a spike is skewered and the second makes a kebab. A third dies but is not
// jointed, so a spike holds two at most.
TEST_F(PedImpaling, ASpikeThroughTheBodySkewersThenKebabsAndAThirdPedIsKilledButNotJointed) {
    CPed* first = MakeDownPed();
    CPed* second = MakeDownPed();
    CPed* third = MakeDownPed();
    ASSERT_TRUE(first && second && third);
    const qvBox box = WorldBox(first);
    QV::Lump* spike = SpikeLump("spike1");
    // Aimed through the middle of the body so that each test line meets it.
    Aim(spike, box, (box.min.x + box.max.x) * 0.5f, (box.min.y + box.max.y) * 0.5f);
    QV::Lump* carLump = car->GetBody()->lump;

    ImpaleByScript(first, spike, 2);
    EXPECT_FALSE(first->IsAlive());
    EXPECT_EQ(first->GetLump()->physicsObject->parentLump, carLump) << "jointed to the car's body";
    EXPECT_TRUE(HasImpaledBit(first->GetLump()));
    const qvPhysicsJointLimit* slider = Slider(first->GetLump(), carLump);
    ASSERT_NE(slider, nullptr);
    // value2 is the lower bound of the slide and value1 the upper. The first ped may move from 0
    // to the full 3.2.
    EXPECT_FLOAT_EQ(slider->value2, 0.0f) << "the first starts where it went in";
    EXPECT_FLOAT_EQ(slider->value1, kLength);
    EXPECT_FLOAT_EQ(slider->w.z, 1.0f) << "along the spike";
    ASSERT_EQ(owner.bonuses.size(), 1u);
    EXPECT_EQ(owner.bonuses[0], std::make_pair(std::string("UI_IG_BONUS_SKEWERED_UCASE"), 11));
    const CImpaledPed* record = manager->FindImpaledPedRecord(first);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->GetPart(), SpikePart("spike1"));
    EXPECT_FLOAT_EQ(record->GetSpikeLength(), kLength);
    // One observer: the record listens to the part, and a double entry would handle each event
    // twice.
    EXPECT_EQ(SpikePart("spike1")->observers.size(), 1u) << "registered with the part once";
    // The anchor is where the spike enters the body's front.
    EXPECT_NEAR(record->CurrentAnchor().z, box.min.z, 1e-3f);

    second->Impale(spike, 2, car);
    ASSERT_EQ(owner.bonuses.size(), 2u);
    EXPECT_EQ(owner.bonuses[1].first, "UI_IG_BONUS_KEBABED_UCASE");
    EXPECT_EQ(manager->CountImpaledPeds(car), 2);
    EXPECT_EQ(manager->CountImpaledPedsOnPart(SpikePart("spike1")), 2);
    ASSERT_NE(Slider(second->GetLump(), carLump), nullptr);
    // The second starts at (3.2 - 0.35) / 2 = 1.425 along the spike, so that the two bodies do not
    // lie in one place.
    EXPECT_FLOAT_EQ(Slider(second->GetLump(), carLump)->value2, (kLength - 0.35f) * 0.5f);

    third->Impale(spike, 2, car);
    EXPECT_FALSE(third->IsAlive()) << "killed all the same";
    EXPECT_EQ(third->GetLump()->physicsObject->parentLump, nullptr);
    // No record is left for a ped that was killed without being jointed.
    EXPECT_EQ(manager->FindImpaledPedRecord(third), nullptr);
    EXPECT_EQ(owner.bonuses.size(), 2u);

    // Each impalement is recorded with its ped's record as the object, the release flag clear.
    const std::vector<RecordedItem> items = ItemsOf(CPedType::kSessionImpale);
    // Two items for the two jointed peds, newest first; the third left none.
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[1].object, reinterpret_cast<std::uintptr_t>(first->GetAppData()));
    qv_AR_StopPlayback();
}

// The bonus goes by the spike, the starting place by the car: alone on its spike the second ped is
// skewered, yet it starts at 1.425 since the car already carries one.
TEST_F(PedImpaling, ASecondPedOnAnotherSpikeIsSkeweredButStartsPastTheFirst) {
    CPed* first = MakeDownPed();
    CPed* second = MakeDownPed();
    ASSERT_TRUE(first && second);
    const qvBox box = WorldBox(first);
    const float cx = (box.min.x + box.max.x) * 0.5f, cy = (box.min.y + box.max.y) * 0.5f;
    Aim(SpikeLump("spike1"), box, cx, cy);
    Aim(SpikeLump("spike2"), box, cx, cy);
    first->Impale(SpikeLump("spike1"), 2, car);
    second->Impale(SpikeLump("spike2"), 2, car);
    ASSERT_EQ(owner.bonuses.size(), 2u);
    EXPECT_EQ(owner.bonuses[1].first, "UI_IG_BONUS_SKEWERED_UCASE");
    const qvPhysicsJointLimit* slider = Slider(second->GetLump(), car->GetBody()->lump);
    ASSERT_NE(slider, nullptr);
    EXPECT_FLOAT_EQ(slider->value2, (kLength - 0.35f) * 0.5f);
}

// Each case misses one condition, and the ped must come through all of them alive, unjointed,
// without a record or a bonus.
TEST_F(PedImpaling, ASpikeThatMissesALineOrIsNoPartOrAPedStandingImpalesNothingAndKillsNobody) {
    struct Case {
        const char* what;
        const char* lump;
        float xFromEdge;  // the base's distance inside the body's +X side (0: the centre)
        bool standing;
        bool animated;    // the body is still moved by its animation
    };
    // The lines lie 0.05 either side of the centre line; the body's side is 0.08 from its centre.
    const Case cases[] = {{"one offset line passes beside the body", "spike1", 0.02f, false, false},
                          {"the lump is none of the vehicle's parts", "fin", 0.0f, false, false},
                          {"the ped is not a rag-doll", "spike1", 0.0f, true, false},
                          {"the body is still held by its animation", "spike1", 0.0f, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CPed* ped = MakeDownPed();
        ASSERT_NE(ped, nullptr);
        EXPECT_EQ(ped->GetLump()->physicsObject->motionMode, kQvMotionDynamic) << "a rag-doll is moved by the physics";
        // The state goes back to normal while the pieces stay, so the state is the one condition
        // missing.
        if (c.standing) ped->SetLowLevelState(kPedLowLevelNormal, 0);
        if (c.animated) ped->GetLump()->physicsObject->motionMode = kQvMotionAnimated;
        const qvBox box = WorldBox(ped);
        // 0.02 inside the side lies 0.06 from the centre. The line offset by 0.05 then runs at
        // 0.11, past the side at 0.08, and one missed line is enough to refuse.
        const float x = c.xFromEdge > 0.0f ? box.max.x - c.xFromEdge : (box.min.x + box.max.x) * 0.5f;
        QV::Lump* spike = SpikeLump(c.lump);
        Aim(spike, box, x, (box.min.y + box.max.y) * 0.5f);
        ped->Impale(spike, 2, car);
        EXPECT_TRUE(ped->IsAlive());
        EXPECT_EQ(ped->GetLump()->physicsObject->parentLump, nullptr);
        EXPECT_EQ(manager->FindImpaledPedRecord(ped), nullptr);
        EXPECT_TRUE(owner.bonuses.empty());
    }
}

// The record listens to its part. A move shifts the joint's anchor on the car, a detachment kills
// the ped, and other events are ignored.
TEST_F(PedImpaling, ThePartMovingCarriesTheAnchorAndBreakingOffBlowsThePedApart) {
    CPed* ped = MakeDownPed();
    ASSERT_NE(ped, nullptr);
    const qvBox box = WorldBox(ped);
    QV::Lump* spike = SpikeLump("spike1");
    Aim(spike, box, (box.min.x + box.max.x) * 0.5f, (box.min.y + box.max.y) * 0.5f);
    ped->Impale(spike, 2, car);
    CImpaledPed* record = manager->FindImpaledPedRecord(ped);
    ASSERT_NE(record, nullptr);
    QV::Lump* carLump = car->GetBody()->lump;
    const qvV3 before = record->CurrentAnchor();

    // Moved (told through the part's events): the car-side anchor is the part's new frame x the offset.
    spike->localMatrix.m[3][1] += 0.5f;
    spike->MarkMatrixDirty();
    // The record hears of the change by this event; writing the lump's matrix does not move the
    // anchor by itself.
    VehiclePart_PostEvent(SpikePart("spike1"), kPartEvent_Moved, 0);
    qvPhysicsJoint* joint = nullptr;
    ASSERT_TRUE(qv_Physics_GetJoint(ped->GetLump(), carLump, &joint));
    EXPECT_NEAR(joint->anchorB.y, before.y + 0.5f, 1e-4f);
    EXPECT_NEAR(joint->anchorB.z, before.z, 1e-4f);
    record->OnPartAction(SpikePart("spike1"), kPartEvent_CrushRose);
    EXPECT_NEAR(joint->anchorB.y, before.y + 0.5f, 1e-4f) << "other actions do nothing";

    // Slide only ever raises the slider's lower bound.
    qvPhysicsJointLimit* slider = Slider(ped->GetLump(), carLump);
    ASSERT_NE(slider, nullptr);
    record->Slide();
    EXPECT_FLOAT_EQ(slider->value2, 0.0f) << "the body where it went in: nothing to follow";
    slider->value2 = 1.0f;
    // The bound is raised to the length less 0.35, here 2.85, and not to the 1 it had been set to.
    record->Slide();
    EXPECT_FLOAT_EQ(slider->value2, kLength - 0.35f) << "raised to the spike's reach";
    slider->value2 = kLength;
    record->Slide();
    // At the full length already, so there is nothing to raise.
    EXPECT_FLOAT_EQ(slider->value2, kLength) << "never lowered";

    // Broken off while a replay plays back: nothing; otherwise the ped blows apart (its explosion sounds
    // where the body is).
    ped->GetLump()->localMatrix.m[3][0] = 2.5f;
    // The ped's last sound position serves as the sign of the explosion. The body was set to x 2.5
    // beforehand, a value that nothing else in this test gives.
    const auto blownApart = [&] { return ped->GetLastSoundPosition().x == 2.5f; };
    ASSERT_EQ(qv_AR_StartPlayback(nullptr, nullptr, nullptr, nullptr), 0);
    // During playback the replay's own items say what becomes of the ped, so the event is passed
    // over.
    record->OnPartAction(SpikePart("spike1"), kPartEvent_Detached);
    EXPECT_FALSE(blownApart());
    qv_AR_StopPlayback();
    VehiclePart_PostEvent(SpikePart("spike1"), kPartEvent_Detached, 0);
    EXPECT_TRUE(blownApart());
}

// Five ways for an impalement to end, run one after the other on the same fixture. After each
// there must be no record, no observer on the part, no joint, no collision bit and one recorded
// release.
TEST_F(PedImpaling, WhateverEndsFirstTakesThePedOffOnceAndLeavesNothingBehind) {
    struct Case {
        const char* what;
        std::function<void(CPed*)> end;
    };
    const Case cases[] = {
        {"the vehicle is deleted", [this](CPed*) { vehicles.clear(); }},
        {"the race cleans up its peds", [this](CPed*) { manager->RemoveAllPeds(); }},
        {"the ped goes",
         [this](CPed* ped) {
             for (auto& p : peds) {
                 if (p.get() == ped) p.reset();
             }
         }},
        {"the body's weld gives way", [](CPed* ped) { ped->GetDynamics()->ReleaseImpalementHeldBy(ped->GetLump()); }},
        {"the car is reset", [this](CPed*) { car->Repair(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The first case has deleted the car, so a new one is made for those after it.
        if (vehicles.empty()) {
            car = MakeCar();
            finder.cars = {car};
        }
        CPed* ped = MakeDownPed();
        ASSERT_NE(ped, nullptr);
        const qvBox box = WorldBox(ped);
        Aim(SpikeLump("spike1"), box, (box.min.x + box.max.x) * 0.5f, (box.min.y + box.max.y) * 0.5f);
        ped->Impale(SpikeLump("spike1"), 2, car);
        ASSERT_NE(manager->FindImpaledPedRecord(ped), nullptr);
        QV::Lump* body = ped->GetLump();
        // The body dies with its ped in this case, so it may not be looked at afterwards.
        const bool pedGoes = std::string(c.what) == "the ped goes";
        c.end(ped);
        EXPECT_EQ(manager->FindImpaledPedRecord(ped), nullptr);
        EXPECT_EQ(manager->CountImpaledPeds(car), 0);
        if (!vehicles.empty()) {
            EXPECT_TRUE(SpikePart("spike1")->observers.empty());
        }
        if (!pedGoes) {
            EXPECT_EQ(body->physicsObject->parentLump, nullptr) << "off the car";
            EXPECT_FALSE(HasImpaledBit(body));
        }
        // The release is recorded with the release flag (playback walks need the recorder back afterwards).
        const std::vector<RecordedItem> items = ItemsOf(CPedType::kSessionImpale);
        ASSERT_FALSE(items.empty());
        // The lowest bit of the object marks a release; an impalement is recorded with the bare
        // address.
        EXPECT_EQ(items[0].object & 1u, 1u);
        qv_AR_StopPlayback();
    }
}

// The item names the car, the part and the anchor, so the replay can take the ped off and put it
// back at the same point. Putting it back shows no bonus, since the player got it when it
// happened.
TEST_F(PedImpaling, TheReplayItemTakesThePedOffBackwardsAndPutsItBackForwards) {
    CPed* ped = MakeDownPed();
    ASSERT_NE(ped, nullptr);
    const qvBox box = WorldBox(ped);
    Aim(SpikeLump("spike1"), box, (box.min.x + box.max.x) * 0.5f, (box.min.y + box.max.y) * 0.5f);
    ped->Impale(SpikeLump("spike1"), 2, car);
    // Read before the walk, because the record disappears when the item is played backwards.
    const qvV3 anchor = manager->FindImpaledPedRecord(ped)->CurrentAnchor();
    const std::vector<RecordedItem> items = ItemsOf(CPedType::kSessionImpale);
    ASSERT_EQ(items.size(), 1u);
    void* object = reinterpret_cast<void*>(items[0].object);
    QV::Lump* carLump = car->GetBody()->lump;

    PedImpale_Play(nullptr, items[0].payload.data(), nullptr, object, -1.0f);
    EXPECT_EQ(manager->FindImpaledPedRecord(ped), nullptr);
    EXPECT_EQ(ped->GetLump()->physicsObject->parentLump, nullptr);
    PedImpale_Play(nullptr, items[0].payload.data(), nullptr, object, 1.0f);
    const CImpaledPed* again = manager->FindImpaledPedRecord(ped);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(ped->GetLump()->physicsObject->parentLump, carLump);
    EXPECT_NEAR(again->CurrentAnchor().z, anchor.z, 1e-4f) << "at the recorded point";
    EXPECT_EQ(owner.bonuses.size(), 1u) << "no bonus while playing back";
    qv_AR_StopPlayback();

    // A vehicle that has left the race since is never followed.
    finder.cars.clear();
    PedImpale_Play(nullptr, items[0].payload.data(), nullptr, object, -1.0f);
    // The item still holds the car's address. It is compared with the race's list, and as the list
    // is empty, nothing is impaled.
    PedImpale_Play(nullptr, items[0].payload.data(), nullptr, object, 1.0f);
    EXPECT_EQ(manager->FindImpaledPedRecord(ped), nullptr);
}

}  // namespace ped_type_test

namespace ped_type_test {

// A cut needs the blade to lie nearly along the torso, or it is refused. The cut itself also
// happens during playback, but the bonus is left out then.
TEST_F(PedImpaling, ABladeAlongTheTorsoCutsAndCarvesTheHamUnlessAReplayPlaysOrTheBladeIsOffTheAxis) {
    const qvV3 torso = type->GetBodyForm()->GetTorsoAxis();
    // A blade lump whose row 0 is the given direction.
    QV::Lump* blade = new QV::Lump("blade");
    car->GetBody()->lump->AppendChild(blade);
    // Builds a full set of axes around the wanted direction, so that row 0 is the blade's edge and
    // the other two rows stand square to it.
    const auto aimBlade = [&](const qvV3& d) {
        qvV3 side{};
        qv_V3_Perpendicular(&side, d);
        qvV3 unitSide{};
        qv_V3_NormaliseTo(&unitSide, side);
        const qvV3 third = qv_V3_CrossOf(d, unitSide);
        blade->localMatrix = {{{d.x, d.y, d.z}, {unitSide.x, unitSide.y, unitSide.z}, {third.x, third.y, third.z}, {0, 0, 0}}};
        blade->MarkMatrixDirty();
    };
    struct Case {
        const char* what;
        float along;  // the blade's cosine to the torso axis
        bool playingBack;
        bool cuts;
        bool carves;
    };
    // The cosine 0.69 is about 46 degrees off the axis and must not cut.
    const Case cases[] = {{"along the torso", 1.0f, false, true, true},
                          {"while a replay plays back", 1.0f, true, true, false},
                          {"at 0.69 to the torso", 0.69f, false, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        owner.bonuses.clear();
        CPed* ped = MakeDownPed();
        ASSERT_NE(ped, nullptr);
        qvV3 perpendicular{};
        qv_V3_Perpendicular(&perpendicular, torso);
        qvV3 across{};
        qv_V3_NormaliseTo(&across, perpendicular);
        // The part across the axis is the sine of the angle. For 0.69 it is about 0.724, and the
        // two together keep the direction at length 1.
        const float s = std::sqrt(1.0f - c.along * c.along);
        aimBlade({torso.x * c.along + across.x * s, torso.y * c.along + across.y * s, torso.z * c.along + across.z * s});
        if (c.playingBack) {
            ASSERT_EQ(qv_AR_StartPlayback(nullptr, nullptr, nullptr, nullptr), 0);
        }
        ped->Slice(blade, 0, car);
        if (c.playingBack) qv_AR_StopPlayback();
        // The lower half exists only after a cut, so it is the sign that one took place.
        EXPECT_EQ(ped->GetDynamics()->GetLowerHalf() != nullptr, c.cuts);
        EXPECT_EQ(!owner.bonuses.empty(), c.carves);
        if (c.carves) {
            EXPECT_EQ(owner.bonuses[0], std::make_pair(std::string("UI_IG_BONUS_HAM_CARVER_UCASE"), 11));
        }
    }
}

// Impaled and sliced peds go into the profile's statistics for the local human alone.
TEST_F(PedImpaling, OnlyTheLocalHumansImpaledAndSlicedPedsAreCounted) {
    // The application, the profiles and the statistics are put in place by hand, since the
    // counting goes through them.
    core_test::TestApplication application;
    PlayerProfile::CPDManager profiles;
    application.profileManager = &profiles;
    QV::CDataObject& node = profiles.Fetch({0, u"", 1})->GetPlayerNode();
    CGameStats stats(&profiles);
    stats.BuildStatTable(QV::CDataObject());
    application.gameStats = &stats;
    QV::Lump* blade = new QV::Lump("blade");
    car->GetBody()->lump->AppendChild(blade);
    const qvV3 t = type->GetBodyForm()->GetTorsoAxis();
    qvV3 perpendicular{};
    qv_V3_Perpendicular(&perpendicular, t);
    qvV3 side{};
    qv_V3_NormaliseTo(&side, perpendicular);
    const qvV3 third = qv_V3_CrossOf(t, side);
    // The blade's first axis is the torso's own, so the cut is certain to be accepted and the
    // count is the only question.
    blade->localMatrix = {{{t.x, t.y, t.z}, {side.x, side.y, side.z}, {third.x, third.y, third.z}, {0, 0, 0}}};

    // The computer comes first: the counts add up, so both must still be 0 before the human's turn
    // brings them to 1.
    for (const int kind : {kVehiclePlayer_Computer, kVehiclePlayer_LocalHuman}) {
        SCOPED_TRACE(kind);
        owner.kind = kind;
        CPed* impaled = MakeDownPed();
        CPed* sliced = MakeDownPed();
        ASSERT_TRUE(impaled && sliced);
        const qvBox box = WorldBox(impaled);
        // Another spike for the second round, so that the ped left on the first does not turn a
        // skewer into a kebab.
        Aim(SpikeLump(kind == kVehiclePlayer_Computer ? "spike1" : "spike2"), box, (box.min.x + box.max.x) * 0.5f,
            (box.min.y + box.max.y) * 0.5f);
        impaled->Impale(SpikeLump(kind == kVehiclePlayer_Computer ? "spike1" : "spike2"), 2, car);
        sliced->Slice(blade, 0, car);
        const int expected = kind == kVehiclePlayer_LocalHuman ? 1 : 0;
        EXPECT_EQ(PlayerProfile_GetStatValue(node, "impale_peds"), expected);
        EXPECT_EQ(PlayerProfile_GetStatValue(node, "split_peds"), expected);
    }
    // The application keeps plain pointers to these locals, so they are cleared before the locals
    // go.
    application.gameStats = nullptr;
    application.profileManager = nullptr;
}

// A spike may hold a limb instead of the torso. The body is joined to the car in either case, and
// the limb gets a slider of its own; its lower piece shares the collision bit and must lose it
// together with the limb.
TEST_F(PedImpaling, ALimbOnTheSpikeHangsOnItsOwnSliderAndGivesItsCollisionBitBackWithItsLowerPiece) {
    CPed* ped = MakeDownPed();
    ASSERT_NE(ped, nullptr);
    QV::Lump* body = ped->GetLump();
    QV::Lump* leg = PieceTagged(body, 6);  // the left leg, with its shin hanging from it
    ASSERT_NE(leg, nullptr);
    QV::Lump* shin = leg->firstChild;
    ASSERT_TRUE(shin && shin->physicsObject && shin->physicsObject->parentLump == leg);
    QV::Lump* carLump = car->GetBody()->lump;
    CVehiclePart* part = SpikePart("spike1");
    qvM34 axes{};
    // The part's frame relative to the car gives the axes; axis 2 is the one the spike runs along.
    ImpaledPed_PartFrame(part, carLump, &axes);
    qvM34 legWorld{};
    leg->GetWorldMatrix(&legWorld);
    const qvV3 anchor{legWorld.m[3][0], legWorld.m[3][1], legWorld.m[3][2]};

    // Called directly with the leg as the joint's lump and the leg's own place as the anchor, past
    // the test lines that Impale would draw first.
    ASSERT_TRUE(ped->ImpaleOnPart(car, kLength, part, anchor, axes, 2, leg));
    EXPECT_EQ(body->physicsObject->parentLump, carLump);
    ASSERT_NE(Slider(leg, carLump), nullptr) << "the leg's own joint with the car";
    EXPECT_TRUE(HasImpaledBit(leg));
    EXPECT_TRUE(HasImpaledBit(shin));
    EXPECT_EQ(manager->FindImpaledPedRecord(ped)->GetJointLump(), leg);

    // The weld of the piece the spike holds gives way: the ped comes off.
    ped->GetDynamics()->ReleaseImpalementHeldBy(leg);
    // Giving way at the leg frees the ped as a whole, the body's joint included, and not just the
    // limb.
    EXPECT_EQ(manager->FindImpaledPedRecord(ped), nullptr);
    EXPECT_EQ(body->physicsObject->parentLump, nullptr);
    EXPECT_EQ(Slider(leg, carLump), nullptr);
    EXPECT_FALSE(HasImpaledBit(leg));
    EXPECT_FALSE(HasImpaledBit(shin));
    const std::vector<RecordedItem> items = ItemsOf(CPedType::kSessionImpale);
    ASSERT_EQ(items.size(), 1u) << "ImpaleOnPart alone records nothing; the release does";
    QV::Lump* recordedLimb = nullptr;
    // The limb's address stands at byte 16 of the payload, so the replay can hang the ped up by
    // the same leg.
    std::memcpy(&recordedLimb, items[0].payload.data() + 16, 8);
    EXPECT_EQ(recordedLimb, leg);
    qv_AR_StopPlayback();
}

}  // namespace ped_type_test
