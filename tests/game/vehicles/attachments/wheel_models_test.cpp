// The wheels' models and per-frame pose: lump sets loaded from a wheel folder the test writes (with their
// fallbacks and punctured stages), stage selection by percentage and by damage, the tyre set shown under the
// hub or wheel lump, the tyre drop of each state, refused folder names, the plain suspension's offset and
// rate limit, the fallback pose of a wishbone that cannot be solved, and the live axle's roll.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/content/front/qv_Content.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Material.h"
#include "engine/maths/forms/qv_Form.h"
#include "engine/maths/forms/qv_Shape.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_ScaleTranslation.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/physics/substances/qv_Substances.h"
#include "game/vehicles/attachments/CComplicatedWheels.h"
#include "game/vehicles/attachments/CWheelLumpHolder.h"
#include "game/vehicles/structure/model/CVehiclePart.h"
#include "game/vehicles/structure/model/PartFrames.h"
#include "engine/content/model/qv_Model.h"
#include "support/system/log_capture.h"
#include "structure_TestSupport.h"

namespace {

using qv_structure_test::StructureTest;

// The wheel folders live under "[Vehicles]\WHEELS\" from the working folder, which the fixture moves into
// its temporary folder (and back).
class WheelModels : public StructureTest {
protected:
    void SetUp() override {
        // The base fixture goes first, because temp and vehicle, used by the next lines, are its
        // members.
        StructureTest::SetUp();
        // The working folder belongs to the whole process, so the old one is kept for TearDown;
        // otherwise the next test would start inside this test's folder.
        previous = std::filesystem::current_path();
        std::filesystem::current_path(temp.Path());
        vehicle->GetRig().SetDelegate(vehicle);
        qvDynRigAttachmentArgs args{"wheel_folder_name std", nullptr};
        wheels = dynamic_cast<CComplicatedWheels*>(vehicle->GetRig().CreateAttachment(CComplicatedWheels::kClassName, &args));
        // A fatal failure here makes gtest skip the test body but still run TearDown, so the
        // bodies can use wheels without checking it.
        ASSERT_NE(wheels, nullptr);
    }
    void TearDown() override {
        // The attachments go before the parts, because a wheel holds plain pointers to parts that
        // the fixture owns. The working folder is put back before the base TearDown, since Windows
        // refuses to delete a folder that is some process's current one.
        vehicle->GetRig().DeleteAttachments();
        parts.clear();
        std::filesystem::current_path(previous);
        StructureTest::TearDown();
    }
    // A lump file named name (its root lump named name too) in the wheel folder.
    void WriteLump(const std::string& folder, const char* name) const {
        const std::filesystem::path dir = std::filesystem::path(temp.Path()) / "[Vehicles]" / "WHEELS" / folder;
        std::filesystem::create_directories(dir);
        QV::Lump root(name);
        const std::string path = (dir / name).string();
        // A save that works returns 0. The assertion leaves only this helper, so after a failed
        // save the test still runs on and reports its own mismatches too.
        ASSERT_EQ(root.SaveFile(path.c_str(), 0, 0), 0);
    }
    void WriteScript(const std::string& folder, const std::string& text) const {
        const std::filesystem::path dir = std::filesystem::path(temp.Path()) / "[Vehicles]" / "WHEELS" / folder;
        std::filesystem::create_directories(dir);
        // The stream is a temporary, closed at the end of this statement, so the script is
        // complete on disk before a wheel is loaded. Binary mode keeps the line ends as given.
        std::ofstream(dir / "CComplicatedWheelParameters.lua", std::ios::binary) << text;
    }
    // A wheel with a wheel lump and a hub lump of its own under the model.
    CComplicatedWheel* NewWheel(int n) {
        // The wheel belongs to the attachment and the pointer dies with it. With the matrices
        // below set to identity, what a test reads from the hub lump's local matrix is the pose's
        // own offset.
        CComplicatedWheel* wheel = wheels->GetWheel(n);
        wheel->wheelLump = AddLump(("wheel" + std::to_string(n)).c_str());
        wheel->hubLump = AddLump(("hub" + std::to_string(n)).c_str());
        qv_M34_SetIdentity(&wheel->wheelTransform);
        qv_M34_SetIdentity(&wheel->hubRest);
        wheel->hubPreStep = wheel->hubRest;
        return wheel;
    }
    CVehiclePart* NewPart(const char* name) {
        // Each part is allocated on its own, so pointers handed out earlier stay valid when the
        // vector grows. They last until TearDown clears it.
        parts.push_back(std::make_unique<CVehiclePart>(name, nullptr, &Structure()));
        parts.back()->lump = AddLump(name);
        qv_M34_SetIdentity(&parts.back()->carMatrix);
        qv_M34_SetIdentity(&parts.back()->freeMatrix);
        return parts.back().get();
    }
    // A null lump or name becomes a readable text, so a failed string comparison says that nothing
    // was loaded.
    static const char* NameOf(const QV::Lump* lump) { return lump && lump->name ? lump->name : "<none>"; }

    std::filesystem::path previous;
    CComplicatedWheels* wheels = nullptr;
    std::vector<std::unique_ptr<CVehiclePart>> parts;
};

// ---- Lump sets -----------------------------------------------------------------------------------------

TEST_F(WheelModels, AFolderWithOnlyRimAndTyreFallsBackAndLeavesThePuncturedSetEmpty) {
    WriteLump("std", "RIM");
    WriteLump("std", "TYRE");
    CComplicatedWheel* wheel = NewWheel(0);
    // The capture is opened before the load, so that the message counted further down falls within
    // it.
    qv_test::LogCapture capture;
    wheel->LoadWheelModels("std");
    struct Case {
        std::int32_t set;
        const char* first;
    };
    // With no file of their own, the damaged rim takes RIM, and the derimmed and detached tyres
    // take TYRE. The punctured set is not in the table because it has no such fallback.
    const Case cases[] = {{kWheelSet_Rim, "RIM"},      {kWheelSet_DamagedRim, "RIM"}, {kWheelSet_Tyre, "TYRE"},
                          {kWheelSet_Derimmed, "TYRE"}, {kWheelSet_Detached, "TYRE"}};
    for (const Case& c : cases) {
        EXPECT_STREQ(NameOf(wheel->GetLumpSet(c.set).GetFirstLump()), c.first) << "set " << c.set;
    }
    EXPECT_EQ(wheel->GetLumpSet(kWheelSet_Punctured).GetFirstLump(), nullptr);
    // The missing punctured lump is reported once, with its full name and folder. The backslashes
    // are doubled only for the C++ string.
    EXPECT_EQ(qv_test::LogCapture::Count("Racer: Can't find wheel or tyre lump TYRE_PUNCTURED100 in [Vehicles]\\WHEELS\\std\\"), 1);
    EXPECT_STREQ(NameOf(wheel->GetLumpSet(kWheelSet_Tyre).GetParentLump()), "Part_parent_null_lump for TYRE");
    // The derimmed set carries the whole tyre as its 0 percent stage, and shows its own (fallback) stage.
    ASSERT_EQ(wheel->GetLumpSet(kWheelSet_Derimmed).GetEntries().size(), 2u);
    EXPECT_EQ(wheel->GetLumpSet(kWheelSet_Derimmed).GetCurrent()->percentage, 100.0f);
    // The detached tyre's set is never hung on the wheel.
    EXPECT_EQ(wheel->GetLumpSet(kWheelSet_Detached).GetFirstLump()->parent, nullptr);
}

// The script names only the 40 and 100 stages, yet three entries are expected: the whole TYRE is
// added as the 0 stage, so a low percentage has something to show.
TEST_F(WheelModels, PuncturedStagesAreSortedAndOneHangsAtATime) {
    for (const char* name : {"TYRE", "P40", "P100", "RIM"}) WriteLump("std", name);
    WriteScript("std", "CComplicatedWheelParameters:Add_PuncturedStage( 40, \"P40\" )\n"
                       "CComplicatedWheelParameters:Add_PuncturedStage( 100, \"P100\" )\n");
    CComplicatedWheel* wheel = NewWheel(0);
    ASSERT_NE(wheel->parameters, nullptr);
    wheel->LoadWheelModels("std");
    CWheelLumpSet& set = wheel->GetLumpSet(kWheelSet_Punctured);
    ASSERT_EQ(set.GetEntries().size(), 3u);
    EXPECT_EQ(set.GetEntries()[0].percentage, 0.0f);
    EXPECT_EQ(set.GetEntries()[1].percentage, 40.0f);
    EXPECT_EQ(set.GetEntries()[2].percentage, 100.0f);
    struct Case {
        float p;
        const char* shown;
    };
    // The highest stage not above the value is shown: 60 gives 40, 30 gives 0, and 100 matches its
    // stage exactly. A value below every stage, such as -5, takes the lowest.
    for (const Case& c : {Case{60.0f, "P40"}, Case{30.0f, "TYRE"}, Case{100.0f, "P100"}, Case{-5.0f, "TYRE"}}) {
        set.SelectByPercentage(c.p);
        EXPECT_STREQ(NameOf(set.GetCurrent()->lump), c.shown) << c.p;
        // A count of 1 after each selection shows that the stage shown before was taken off, not
        // just hidden behind the new one.
        EXPECT_EQ(QV::Lump::GetChildCount(set.GetParentLump()), 1) << c.p;
        EXPECT_EQ(set.GetParentLump()->firstChild, set.GetCurrent()->lump) << c.p;
    }
}

// The expected stages fit (1 - a / b) * 100 + 5, the same lead of 5 as in the wheel model
// selector's cases. 0.02 of 0.1 gives 80 + 5 = 85, 0 of 0.1 gives 105 and shows 100, and 0.2 of
// 0.1 gives -95 and shows 0.
TEST_F(WheelModels, SelectingByDamageShowsTheStageAheadOfIt) {
    for (const char* name : {"S0", "S85", "S100"}) WriteLump("std", name);
    CWheelLumpSet set;
    qvM34 identity;
    qv_M34_SetIdentity(&identity);
    // The set is loaded without a wheel, and its first lump becomes the 100 percent stage. The
    // other two are added after it as 0 and 85, so the stages are out of order until SortStages.
    ASSERT_TRUE(set.Load(nullptr, "path", "std", "S100", nullptr, identity, true, false, "", "", 0.0f));
    set.AddStage("std", "S0", identity, 0.0f);
    set.AddStage("std", "S85", identity, 85.0f);
    set.SortStages();
    EXPECT_EQ(set.GetCurrent(), nullptr) << "sorting leaves no stage current";
    struct Case {
        float a, b;
        float shown;
    };
    // The order of the cases counts: the last has b at 0, which cannot be divided by, and expects
    // 0, the stage already shown by the case before it.
    const Case cases[] = {{0.02f, 0.1f, 85.0f}, {0.0f, 0.1f, 100.0f}, {0.2f, 0.1f, 0.0f}, {0.5f, 0.0f, 0.0f}};
    for (const Case& c : cases) {
        set.SelectByDamage(c.a, c.b);
        ASSERT_NE(set.GetCurrent(), nullptr);
        EXPECT_EQ(set.GetCurrent()->percentage, c.shown) << c.a << " of " << c.b;
    }
}

// Covers both places a tyre set can hang: under the hub lump by default, and under the wheel lump,
// beside the rim, when the folder's script sets RotateTyre.
TEST_F(WheelModels, TheTyreHangsUnderTheHubUnlessItRotatesAsAModel) {
    for (const char* name : {"RIM", "TYRE", "TYRE_PUNCTURED100"}) WriteLump("std", name);
    CComplicatedWheel* first = NewWheel(0);
    CComplicatedWheel* second = NewWheel(1);
    first->LoadWheelModels("std");
    second->LoadWheelModels("std");
    first->ResetModels();
    EXPECT_EQ(first->GetLumpSet(kWheelSet_Tyre).GetParentLump()->parent, first->hubLump);
    EXPECT_EQ(first->GetLumpSet(kWheelSet_Rim).GetParentLump()->parent, first->wheelLump);
    EXPECT_NE(first->GetLumpSet(kWheelSet_Tyre).GetFirstLump(), second->GetLumpSet(kWheelSet_Tyre).GetFirstLump())
        << "two wheels of one folder load their own lumps";
    // One tyre set is shown at a time: showing the punctured one must take the whole tyre's parent
    // lump off the hub, or both models would be drawn in the same place.
    first->ShowTyreSet(kWheelSet_Punctured, false);
    EXPECT_EQ(first->GetLumpSet(kWheelSet_Tyre).GetParentLump()->parent, nullptr) << "the tyre set comes off";
    EXPECT_EQ(first->GetLumpSet(kWheelSet_Punctured).GetParentLump()->parent, first->hubLump);

    // The flag goes into a folder of its own, so that it cannot reach the two wheels loaded from
    // std.
    WriteScript("turning", "CComplicatedWheelParameters:Set_RotateTyre( true )\n");
    for (const char* name : {"RIM", "TYRE"}) WriteLump("turning", name);
    CComplicatedWheel* turning = NewWheel(2);
    turning->LoadWheelModels("turning");
    // Checked first, because with the flag unset the tyre would rightly hang under the hub and the
    // next check would mislead.
    ASSERT_TRUE(turning->parameters->RotateTyre);
    turning->ResetModels();
    EXPECT_EQ(turning->GetLumpSet(kWheelSet_Tyre).GetParentLump()->parent, turning->wheelLump);
    EXPECT_EQ(turning->GetLumpSet(kWheelSet_Tyre).GetMaterial(), nullptr) << "a turning tyre keeps its own material";
}

TEST_F(WheelModels, AScrollingTyreGetsAClonedMaterialBoundToTheWheelsTextureTransform) {
    for (const char* name : {"RIM", "TYRE"}) WriteLump("std", name);
    {
        const std::filesystem::path dir = std::filesystem::path(temp.Path()) / "[Vehicles]" / "WHEELS" / "std";
        // The material file bears the tyre lump's name and lies beside it. It defines no layers,
        // yet the clone is expected to have at least one to carry the transform.
        std::ofstream(dir / "TYRE.MT2", std::ios::binary) << "<?xml version=\"1.0\"?>\n<Material>\n</Material>\n";
    }
    // The material is found through the content system, over the test's folder.
    qv_Content_Init(0);
    qv_Content_SetEnabled(true);
    // The folder has to be registered before the wheels load, since the material is looked up
    // during LoadWheelModels.
    ASSERT_EQ(qv_Content_AddLooseFolder(temp.Path().c_str(), "", true, 1), 0);
    CComplicatedWheel* first = NewWheel(0);
    CComplicatedWheel* second = NewWheel(1);
    first->LoadWheelModels("std");
    second->LoadWheelModels("std");
    qv_Content_SetEnabled(false);
    // The content system is closed before the checks, so the clones must stay usable without it.
    qv_Content_Shutdown();
    ASSERT_NE(first->GetLumpSet(kWheelSet_Tyre).GetFirstLump(), nullptr);
    QV::Material* material = first->GetLumpSet(kWheelSet_Tyre).GetMaterial();
    ASSERT_NE(material, nullptr) << "the folder's tyre material, cloned";
    EXPECT_EQ(material->GetName(), "Cloned_Tyre_material");
    EXPECT_TRUE(first->GetLumpSet(kWheelSet_Tyre).IsMaterialOverridden());
    // With a shared clone, one wheel's scrolling would move the texture on the others too.
    EXPECT_NE(material, second->GetLumpSet(kWheelSet_Tyre).GetMaterial()) << "each wheel its own clone";
    // The texture transform is the wheel's six floats, and follows them when the wheel moves them.
    ASSERT_FALSE(material->GetLayers().empty());
    const auto& layer = material->GetLayers()[0];
    ASSERT_NE(layer.transform, nullptr);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(layer.transform[i], first->tyreTextureTransform[i]) << i;
    first->tyreTextureTransform[5] = 0.25f;
    // The layer reference was taken before the change and is read again without a new lookup, so
    // the update has to reach that same layer.
    first->GetLumpSet(kWheelSet_Tyre).UpdateTextureTransform();
    EXPECT_EQ(layer.transform[5], 0.25f);
}

TEST_F(WheelModels, DestroyingTheModelsTakesEveryWheelsLumpSetsOffTheCar) {
    for (const char* name : {"RIM", "TYRE"}) WriteLump("std", name);
    CComplicatedWheel* wheel = NewWheel(0);
    wheel->LoadWheelModels("std");
    wheel->ResetModels();
    // These two checks make sure something hangs on the car first; otherwise the empty results
    // below would prove nothing.
    ASSERT_NE(wheel->GetLumpSet(kWheelSet_Tyre).GetParentLump(), nullptr);
    ASSERT_NE(wheel->hubLump->firstChild, nullptr);
    wheels->DestroyModels();
    // The loop runs over every set, including the punctured one, which found no lump in this
    // folder, so destroying must cope with a set that is partly empty.
    for (int set = 0; set < kWheelSetCount; ++set) {
        EXPECT_EQ(wheel->GetLumpSet(set).GetFirstLump(), nullptr) << set;
        EXPECT_EQ(wheel->GetLumpSet(set).GetParentLump(), nullptr) << set;
    }
    EXPECT_EQ(wheel->hubLump->firstChild, nullptr) << "the tyre's parent lump went from under the hub";
    EXPECT_EQ(wheel->wheelLump->firstChild, nullptr) << "and the rim's from under the wheel";
}

// All four lumps are written, so each set has its own model and none stands in for another. The
// steps build on each other: puncture, then derim, then repair, each taking off the set shown
// before.
TEST_F(WheelModels, TyreDamageAndRepairSwitchTheShownTyreSet) {
    for (const char* name : {"RIM", "TYRE", "TYRE_PUNCTURED100", "TYRE_DERIMMED"}) WriteLump("std", name);
    CComplicatedWheel* wheel = NewWheel(0);
    wheel->LoadWheelModels("std");
    wheel->ResetModels();
    // A set counts as shown when its parent lump hangs under the hub. That holds here because this
    // folder does not turn the tyre as a model.
    const auto shown = [&](std::int32_t set) { return wheel->GetLumpSet(set).GetParentLump()->parent == wheel->hubLump; };
    wheel->Puncture(true);
    EXPECT_TRUE(shown(kWheelSet_Punctured));
    EXPECT_FALSE(shown(kWheelSet_Tyre));
    wheel->Derim(1, true);
    EXPECT_TRUE(shown(kWheelSet_Derimmed));
    EXPECT_FALSE(shown(kWheelSet_Punctured));
    wheel->RepairTyre();
    EXPECT_TRUE(shown(kWheelSet_Tyre));
    EXPECT_FALSE(shown(kWheelSet_Derimmed));
}

TEST_F(WheelModels, AFolderNameThatIsNotOneFolderLoadsNothing) {
    WriteLump("std", "RIM");
    CComplicatedWheel* wheel = NewWheel(0);
    // The names cover a step to the parent folder, the same step behind a valid name, a backslash
    // as separator and a drive prefix. Each would lead out of the wheel folder or deeper than one
    // level.
    for (const char* bad : {"..", "std/..", "a\\b", "C:std"}) {
        // A fresh capture for each name keeps the expected count at exactly one.
        qv_test::LogCapture capture;
        wheel->LoadWheelModels(bad);
        EXPECT_EQ(qv_test::LogCapture::Count(std::string("Racer: Wheel #0: wheel folder name \"") + bad +
                                             "\" is not the name of one folder; the wheel has no models"),
                  1)
            << bad;
        EXPECT_EQ(wheel->GetLumpSet(kWheelSet_Rim).GetFirstLump(), nullptr) << bad;
    }
}

TEST_F(WheelModels, TheWheelPartTakesTheTyresBoxWidenedByTheBoundsFactors) {
    WriteLump("std", "RIM");
    WriteLump("std", "TYRE");
    CComplicatedWheel* wheel = NewWheel(0);
    CVehiclePart* part = NewPart("wheel_fl");
    // The part starts with a box unlike the tyre's, so it shows which of the two was used.
    const qvBox own{{-1, -1, -1}, {1, 1, 1}};
    VehiclePart_SetBounds(part, own);
    wheel->part = part;
    // The factors scale the tyre's box about its centre: 0.1 * 1.5 = 0.15 along x and 0.3 * 2 =
    // 0.6 along y and z. They must be set before BindWheel, which applies them.
    wheel->parameters->WheelBoundsXFactor = 1.5f;
    wheel->parameters->WheelBoundsYZFactor = 2.0f;
    wheel->LoadWheelModels("std");
    QV::Lump* tyre = wheel->GetLumpSet(kWheelSet_Tyre).GetFirstLump();
    ASSERT_NE(tyre, nullptr);
    // The tyre's model: a box 0.2 wide and 0.6 high.
    const qvBox tyre_box{{-0.1f, -0.3f, -0.3f}, {0.1f, 0.3f, 0.3f}};
    QV::Model* model = qv_Model_CreateBox("TYRE", tyre_box, 0, nullptr);
    // The bounds are written out by hand, so the expected numbers do not depend on what
    // qv_Model_CreateBox fills in.
    model->boundMin = tyre_box.min;
    model->boundMax = tyre_box.max;
    tyre->SetObject(model);
    // The lump holds its own reference to the model, so this gives back only the one from its
    // creation.
    model->Release();
    wheel->BindWheel();
    EXPECT_FLOAT_EQ(part->localBounds.min.x, -0.15f);
    EXPECT_FLOAT_EQ(part->localBounds.max.x, 0.15f);
    EXPECT_FLOAT_EQ(part->localBounds.min.y, -0.6f);
    EXPECT_FLOAT_EQ(part->localBounds.max.z, 0.6f);

    // A tyre without a model leaves the part its own bounds.
    VehiclePart_SetBounds(part, own);
    // The rim lump has no model, so the call returns false and the box stays at 1; applying the
    // factors of 2 to it would have given 2.
    EXPECT_FALSE(VehiclePart_SetWheelBounds(part, wheel->GetLumpSet(kWheelSet_Rim).GetFirstLump(), {2, 2, 2}));
    EXPECT_EQ(part->localBounds.max.x, 1.0f);
}

TEST_F(WheelModels, ADetachedTyreIsMadeFromTheTyreShapeWithASubstanceOfItsOwn) {
    // The substance table must exist before the wheel makes its substance, and must outlast the
    // wheel, which gives it back. That is why the attachments are deleted before the shutdown at
    // the end.
    qv_Substance_Init();
    CComplicatedWheel* wheel = NewWheel(0);
    wheel->part = NewPart("wheel_fl");
    qvForm* form = qv_Form_New(QV_FORM_SPHERE);
    form->sphere.radius = 0.3f;
    wheel->tyreShape = qv_Shape_CreateFromForm(form);
    form->Release();
    wheel->tyreShape->UpdateBounds(true);
    wheel->parameters->Physics_TyreRestitution = 0.5f;
    wheel->CreateDetachedTyre();
    ASSERT_NE(wheel->detachedTyre, nullptr);
    EXPECT_STREQ(wheel->detachedTyre->name, "Detached tyre Lump for wheel_fl");
    ASSERT_NE(wheel->detachedTyre->physicsObject, nullptr);
    EXPECT_NE(wheel->detachedTyreSubstance, 0);
    EXPECT_EQ(wheel->detachedTyre->physicsObject->substance, wheel->detachedTyreSubstance);
    qvM34 placed;
    qv_M34_SetIdentity(&placed);
    EXPECT_FALSE(wheel->LaunchDetachedTyre(placed, {}, {})) << "a vehicle without a body has no world to launch into";
    wheel->CreateDetachedTyre();  // made again: the first tyre and its substance are given back
    EXPECT_NE(wheel->detachedTyre, nullptr);
    // The wheel pointer is dead from here on. TearDown deletes the attachments a second time and
    // finds none left.
    vehicle->GetRig().DeleteAttachments();  // the wheel goes, with its tyre and substance
    qv_Substance_Shutdown();
}

// The holder hangs its lump where it is told and places it from its base matrix: the transform first, then
// the base, so that a pose turns the model about the hub before the model's own offset from it.
TEST(WheelLumpHolder, ItHangsItsLumpAndPlacesItAfterTheTransform) {
    QV::Lump hub("hub");
    QV::Lump held("held");
    CWheelLumpHolder holder;
    holder.AttachTo(&hub);
    // Attaching before a lump is held must do nothing, and the hub given then is not relied on:
    // the test attaches again after Hold.
    EXPECT_EQ(hub.firstChild, nullptr) << "nothing to hang without a lump";
    holder.Hold(&held);
    holder.AttachTo(&hub);
    EXPECT_EQ(held.parent, &hub);
    qvM34 base;
    qv_M34_SetTranslationMatrix(&base, 1.0f, 0.0f, 0.0f);
    holder.SetBaseMatrix(base);
    // A quarter turn about y: x goes to -z.
    qvM34 turn{};
    // Vectors are rows here, so row 0 is where x ends up, and row 3 holds the translation, left at
    // zero by the braces.
    turn.m[0][2] = -1.0f;
    turn.m[1][1] = 1.0f;
    turn.m[2][0] = 1.0f;
    holder.Place(&turn);
    // Turning first and then applying the base leaves the offset at (1, 0, 0). In the opposite
    // order the offset would be turned as well and end at (0, 0, -1).
    EXPECT_FLOAT_EQ(held.localMatrix.m[3][0], 1.0f) << "the base's offset is not turned";
    EXPECT_FLOAT_EQ(held.localMatrix.m[0][2], -1.0f);
    // Without a transform the base matrix alone places the lump, so nothing of the earlier turn
    // may remain.
    holder.Place(nullptr);
    EXPECT_FLOAT_EQ(held.localMatrix.m[0][0], 1.0f);
    EXPECT_FLOAT_EQ(held.localMatrix.m[3][0], 1.0f);
    holder.Detach();
    EXPECT_EQ(held.parent, nullptr);
    EXPECT_EQ(hub.firstChild, nullptr);
}

// Half the difference of 0.6 and 0.4 gives a tyre height of 0.1, and the expected drops fit shares
// of it. Punctured: 0.1 * (1 - 0.5) - 0.01 = 0.04. Derimmed: 0.1 * (1 - 0.8) - 0.01 plus 10
// percent of 0.1 = 0.02. Off: 0.1 - 0.01 = 0.09.
TEST(WheelTyreDrop, EachStateDropsByItsShareOfTheTyreOverTheRim) {
    WheelTyreDropFactors factors;
    factors.rimOffset = 0.01f;
    factors.puncturedHeightPercentage = 50.0f;
    factors.derimmedHeightPercentage = 80.0f;
    factors.derimmedPenetrationPercentage = 10.0f;
    struct Case {
        std::int32_t state;
        float drop;
    };
    for (const Case& c : {Case{kTyre_Intact, 0.0f}, Case{kTyre_Punctured, 0.04f}, Case{kTyre_Derimmed, 0.02f},
                          Case{kTyre_Off, 0.09f}}) {
        EXPECT_NEAR(Wheel_TyreDrop(c.state, 0.6f, 0.4f, factors), c.drop, 1e-6f) << "state " << c.state;
    }
}

// ---- Suspension pose -----------------------------------------------------------------------------------

TEST_F(WheelModels, APlainHubSlidesByTheClampedOffsetAtMostItsRatePerFrame) {
    CComplicatedWheel* wheel = NewWheel(0);
    // A fixed step of 0.02 seconds turns a rate of 1 per second into 0.02 per frame, whatever the
    // real frame time.
    wheels->frameStepOverride = 0.02f;
    // Each call plays one frame: PreStep first, then the pose. The hub's last offset carries over
    // to the next call, so the expectations below depend on their order.
    const auto pose = [&](float rest, float rate) {
        wheel->hubRestPosition.y = rest;
        wheel->PreStep();
        wheels->PoseWheel(wheel, 0.0f, 0.0f, 0.1f, 100.0f, rate, rate, false);
        return wheel->hubLump->localMatrix.m[3][1];
    };
    // Without a dynamics vehicle the contact and the wheel's place are 0: the offset is R - p, within the
    // compression of 0.1.
    EXPECT_NEAR(pose(0.3f, 0.0f), 0.1f, 1e-6f);
    // The target drops from 0.1 to 0, but one frame allows 0.02, so the hub stops at 0.08. The
    // next call climbs 0.02 back to 0.1, which is also the compression limit.
    EXPECT_NEAR(pose(0.0f, 1.0f), 0.08f, 1e-6f) << "falls at most 1 per second";
    EXPECT_NEAR(pose(0.3f, 1.0f), 0.1f, 1e-6f) << "rises at most 0.02 per frame";
    EXPECT_NEAR(pose(0.0f, 0.0f), 0.0f, 1e-6f) << "a rate of 0 lets it jump";

    wheel->ownContact = 1;
    // Every comparison with NaN is false, so a careless clamp would pass it on into the hub's
    // matrix, and from there into the next frame's pose.
    wheel->ownSuspension = std::nanf("");
    const float y = pose(0.3f, 0.0f);
    EXPECT_TRUE(std::isfinite(y)) << "a NaN contact takes a bound";
}

TEST_F(WheelModels, AWishboneThatCannotBeSolvedKeepsThePreStepPoseMovedByTheOffset) {
    CComplicatedWheel* wheel = NewWheel(0);
    wheel->wishbone.defined = 1;  // no parts: the solve fails
    // The x and z of the pre-step pose must come through unchanged, while y moves by the rest
    // position of 0.05, which lies within the compression of 0.1.
    wheel->hubPreStep.m[3][0] = -0.8f;
    wheel->hubPreStep.m[3][2] = 1.2f;
    wheel->hubRestPosition.y = 0.05f;
    qv_test::LogCapture capture;
    wheel->PreStep();
    wheels->PoseWheel(wheel, 0.0f, 0.0f, 0.1f, 100.0f, 0.0f, 0.0f, false);
    EXPECT_EQ(qv_test::LogCapture::Count("Racer: Wheel #0: Upper wishbone not defined"), 1);
    // The flag says that the wishbone was tried, not that it was solved. The strut is not tried as
    // a second choice.
    EXPECT_EQ(wheel->wishbone.processed, 1);
    EXPECT_EQ(wheel->strut.processed, 0);
    const qvM34& m = wheel->hubLump->localMatrix;
    EXPECT_FLOAT_EQ(m.m[3][0], -0.8f);
    EXPECT_FLOAT_EQ(m.m[3][1], 0.05f);
    EXPECT_FLOAT_EQ(m.m[3][2], 1.2f);
    EXPECT_EQ(wheel->hubPreStep.m[3][1], m.m[3][1]) << "the pose is the next frame's pre-step pose";
}

TEST_F(WheelModels, AWheelWithBothWishboneAndStrutUsesTheWishbone) {
    CComplicatedWheel* wheel = NewWheel(0);
    // The wheel gets a strut hub and an upper wishbone arm, so both kinds of suspension apply and
    // PoseWheel has to choose one.
    wheels->AssignStrutHub(0, NewPart("strut hub"), {}, {}, {});
    wheels->AssignWishboneUpper(0, NewPart("upper"), {}, {-0.3f, 0.0f, 0.0f});
    qv_test::LogCapture capture;
    wheel->PreStep();
    wheels->PoseWheel(wheel, 0.0f, 0.0f, 0.1f, 100.0f, 0.0f, 0.0f, false);
    EXPECT_EQ(wheel->wishbone.processed, 1);
    EXPECT_EQ(wheel->strut.processed, 0);
}

// ---- Live axles ----------------------------------------------------------------------------------------

TEST_F(WheelModels, ALiveAxleRollsToItsTargetsWithinOneRadian) {
    CVehiclePart* axle_part = NewPart("axle");
    qv_test::LogCapture capture;
    // Wheels 2 and 3 share one axle, found below under index 1, with wheel 2 as its first wheel.
    // The axle counts as present only once its trailing arms are assigned.
    wheels->AssignLiveAxle(2, axle_part, {0.8f, 0.0f, 0.0f});
    EXPECT_FALSE(wheels->HasLiveAxle(2)) << "an axle without trailing arms is never solved";
    // The hub part is null on purpose; the axle is still solved, and the gap is only logged, as
    // the last check expects.
    wheels->AssignLiveAxleHub(2, nullptr, {-0.8f, 0.0f, 0.0f});
    wheels->AssignLiveAxleTrailingArm(2, NewPart("arm left"), {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f});
    wheels->AssignLiveAxleTrailingArm(3, NewPart("arm right"), {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f});
    EXPECT_TRUE(wheels->HasLiveAxle(2));
    EXPECT_TRUE(wheels->HasLiveAxle(3));
    CLiveAxle* axle = wheels->FindLiveAxle(1);
    ASSERT_NE(axle, nullptr);
    EXPECT_EQ(axle->wheelA, 2);
    struct Case {
        qvV3 a, b;
        float sine;
    };
    // The targets are level, then tilted one way and then the other by the same amount, so the
    // sine must go from 0 to 1 to -1 with no remainder from the solve before.
    const Case cases[] = {
        {{-0.8f, 0.0f, 0.0f}, {0.8f, 0.0f, 0.0f}, 0.0f},
        {{-0.1f, -0.7f, 0.0f}, {0.1f, 0.7f, 0.0f}, 1.0f},
        {{-0.1f, 0.7f, 0.0f}, {0.1f, -0.7f, 0.0f}, -1.0f},
    };
    const auto in_car = [&](const qvV3& p) {
        qvM34 m;
        // The matrix is read again on every call, because each solve moves the axle's lump.
        QV::Lump::GetRelativeMatrix(&m, axle_part->lump, nullptr);
        qvV3 out;
        qv_V3_MulM34To(&out, p, m);
        return out;
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(wheels->SolveLiveAxle(axle, c.a, c.b));
        EXPECT_NEAR(axle->rollSine, c.sine, 1e-6f);
        EXPECT_NEAR(axle->rollCosine, std::sqrt(1.0f - c.sine * c.sine), 1e-6f);
        // The axle's end B sits on its target and the axle points at end A's.
        const qvV3 end_b = in_car(axle->axlePointB);
        // The indices run against the letters: targets[0] belongs to end B and targets[1] to end
        // A.
        qv_structure_test::ExpectNear(end_b, axle->targets[0]);
        qvV3 along;
        qv_V3_SubTo(&along, in_car(axle->axlePointA), end_b);
        qvV3 wanted;
        qv_V3_SubTo(&wanted, axle->targets[1], end_b);
        // The dot product equals the product of the lengths only when both vectors point the same
        // way. This checks direction alone: the tilted targets are about 1.41 apart and the axle's
        // ends 1.6, so end A need not land on its target.
        EXPECT_NEAR(qv_V3_Dot(along, wanted), qv_V3_Length(along) * qv_V3_Length(wanted), 1e-4f);
    }
    // These targets are about 4 apart, far more than the axle's 1.6, so the solve has to report
    // failure.
    EXPECT_FALSE(wheels->SolveLiveAxle(axle, {-0.1f, -2.0f, 0.0f}, {0.1f, 2.0f, 0.0f}));
    EXPECT_EQ(qv_test::LogCapture::Count("Racer: Wheel #2: Couldn't complete the live-axle tilt maths - something doesn't reach"), 0)
        << "the reach message belongs to the first solve only";
    EXPECT_EQ(qv_test::LogCapture::Count("Racer: Wheel #2/3: Axle part not defined for live-axle"), 0);
    // Four solves have run by now, so a count of 1 also shows that the missing hub is not logged
    // again on each of them.
    EXPECT_EQ(qv_test::LogCapture::Count("Racer: Wheel #3: Hub part not defined for live-axle"), 1);
}

}  // namespace
