// The set-up run after the structure file: render levels, wheel and steering roles, the data checks with
// their messages, the finishing step's render identifiers, and null lumps put above a part's lump.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_MatrixInvert.h"
#include "engine/maths/vector/qv_Rotation.h"
#include "engine/physics/core/qv_PhysicsBody.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "game/vehicles/damage/CrashSounds.h"
#include "game/vehicles/damage/ICrashSoundCatalogue.h"
#include "game/vehicles/structure/model/PartFrames.h"
#include "game/vehicles/structure/loading/StructureSetUp.h"
#include "structure_TestSupport.h"
#include "support/system/log_capture.h"

namespace {

using qv_structure_test::StructureTest;

class StructureSetUp : public StructureTest {
protected:
    // A chain of lumps car > a > b > c, and two loose ones under the root.
    void SetUp() override {
        StructureTest::SetUp();
        QV::Lump* a = AddLump("a");
        QV::Lump* b = AddLump("b", a);
        AddLump("c", b);
        AddLump("d");
        AddLump("e");
    }
};

TEST_F(StructureSetUp, TheChecksReportWhatIsWrongAndNothingElse) {
    for (int r = 0; r < 3; ++r) Lump("d")->localMatrix.m[r][r] = 2.0f;
    for (int r = 0; r < 3; ++r) Lump("e")->localMatrix.m[r][r] = 2.0f;
    {
        qv_test::LogCapture capture;
        ASSERT_EQ(Load("<ROOT name='car'><PART name='a'><WELD PARTNER='car'/><PART name='b'><WELD PARTNER='a'/>"
                       "<PART name='c'><WELD PARTNER='b'><JOINT NAME='hinge'/></WELD></PART></PART></PART>"
                       "<PART name='d'/><PART name='e'><WELD PARTNER='car'/></PART></ROOT>"),
                  0);
        // Only d lacks a weld; the root never needs one. Scaled d and e are neither loose nor hanging.
        EXPECT_EQ(qv_test::LogCapture::Count("should be welded"), 1) << qv_test::LogCapture::Lines();
        EXPECT_EQ(qv_test::LogCapture::Count("Racer: Part d should be welded to something but isn't"), 1);
        EXPECT_EQ(qv_test::LogCapture::Count("Scaled part"), 0);
        EXPECT_EQ(qv_test::LogCapture::Count("VERY BAD"), 0);
    }
    // Once a and b can be torn off: the jointed c below both, nearest ancestor first; the scaled e too.
    VehiclePart_SetDetachable(Part("a"));
    VehiclePart_SetDetachable(Part("b"));
    VehiclePart_SetDetachable(Part("e"));
    qv_test::LogCapture capture;
    VehiclePart_SetUpTree(Root(), &Structure(), 1);
    const std::string lines = qv_test::LogCapture::Lines();
    const auto near = lines.find("Racer: Jointable part c is a child of detachable part b. This is VERY BAD.");
    const auto far = lines.find("Racer: Jointable part c is a child of detachable part a. This is VERY BAD.");
    ASSERT_NE(near, std::string::npos) << lines;
    ASSERT_NE(far, std::string::npos) << lines;
    EXPECT_LT(near, far);
    EXPECT_EQ(qv_test::LogCapture::Count("VERY BAD"), 2);
    EXPECT_EQ(qv_test::LogCapture::Count("Racer: Whoa there goddamn you! Scaled part e found"), 1);
    EXPECT_EQ(qv_test::LogCapture::Count("Scaled part d"), 0);
}

TEST_F(StructureSetUp, RenderLevelsAreInheritedAndTheLowestOfEachSubtreeIsKept) {
    ASSERT_EQ(Load("<ROOT name='car'><PART name='a'>CDamageParameters:Set_RenderLevel(3)"
                   "<PART name='b'>CDamageParameters:Set_RenderLevel(2)</PART></PART><PART name='d'/></ROOT>"),
              0);
    EXPECT_EQ(Root()->parameters.RenderLevel, 1);
    EXPECT_EQ(Part("a")->parameters.RenderLevel, 3);
    EXPECT_EQ(Part("b")->parameters.RenderLevel, 2);
    EXPECT_EQ(Part("d")->parameters.RenderLevel, 1);
    EXPECT_EQ(Root()->lowestRenderLevel, 1);
    EXPECT_EQ(Part("a")->lowestRenderLevel, 2);
    EXPECT_EQ(Part("b")->lowestRenderLevel, 2);
    // The finishing step numbers the lumps in the order it is run, from 1, and leaves the renderer's slots
    // as they were: every car numbers its parts from 1, so numbers used as slots would be shared.
    std::vector<std::int32_t> slots;
    for (const char* name : {"a", "b", "d"}) slots.push_back(Lump(name)->renderSlot);
    for (CVehiclePart* part : Structure().partLists[kCarStructureList_PreOrder].parts) VehiclePart_FinishSetUp(part);
    EXPECT_EQ(Root()->lump->renderId, 1);
    EXPECT_EQ(Lump("a")->renderId, 2);
    EXPECT_EQ(Lump("b")->renderId, 3);
    EXPECT_EQ(Lump("d")->renderId, 4);
    EXPECT_EQ((std::vector<std::int32_t>{Lump("a")->renderSlot, Lump("b")->renderSlot, Lump("d")->renderSlot}), slots);
}

TEST_F(StructureSetUp, RolesFillTheWheelAndPointTables) {
    Lump("a")->localMatrix.m[3][0] = 0.75f;
    ASSERT_EQ(Load("<ROOT name='car'>"
                   "<PART name='a'>CDamageParameters:Add_PhysicsProperty('FRONT_LEFT_WHEEL')</PART>"
                   "<PART name='d'>CDamageParameters:Add_IndexedPhysicsProperty('WHEEL', 5)"
                   " CDamageParameters:Add_PhysicsProperty('REAR_RIGHT_POINT_OF_SUSPENSION')</PART>"
                   "<PART name='e'>CDamageParameters:Add_IndexedPhysicsProperty('WHEEL', 5)"
                   " CDamageParameters:Add_PhysicsProperty('FRONT_RIGHT_POINT_OF_STEERING')"
                   " CDamageParameters:Add_PhysicsProperty('STEERING_WHEEL')</PART>"
                   "<PART name='c'>CDamageParameters:Set_DriverEjectionSmash(true)</PART>"
                   "<PART name='b'>CDamageParameters:Set_DriverEjectionSmash(true)</PART></ROOT>"),
              0);
    const CCarStructure& s = Structure();
    ASSERT_EQ(s.wheelLumps.size(), 6u);
    EXPECT_EQ(s.wheelLumps[0], Lump("a"));
    EXPECT_EQ(s.wheelLumps[5], Lump("e")) << "a later part replaces an earlier one at the same wheel";
    EXPECT_TRUE(Part("a")->restMatrixCaptured);
    EXPECT_EQ(Part("a")->wheelRestMatrix.m[3][0], 0.75f);
    ASSERT_EQ(s.suspensionPoints.size(), 4u);
    EXPECT_EQ(s.suspensionPoints[3], Part("d"));
    ASSERT_EQ(s.steeringPoints.size(), 2u);
    EXPECT_EQ(s.steeringPoints[1], Part("e"));
    EXPECT_EQ(s.steeringWheelPart, Part("e"));
    // Of two parts marked for the driver's ejection, the last one found is the ejection part.
    EXPECT_EQ(s.ejectionPart, Part("b"));
    // A suspension point alone captures nothing; d captured as a wheel.
    EXPECT_TRUE(Part("d")->restMatrixCaptured);
    EXPECT_TRUE(Part("e")->restMatrixCaptured);
    EXPECT_FALSE(Root()->restMatrixCaptured);
    // The getters: null beyond a table and for an empty slot's lump; the single slots only while on the car.
    EXPECT_EQ(s.GetWheelLump(5), Lump("e"));
    EXPECT_EQ(s.GetWheelLump(6), nullptr);
    EXPECT_EQ(s.GetWheelLump(-1), nullptr);
    EXPECT_EQ(s.GetSuspensionPoint(3), Part("d"));
    EXPECT_EQ(s.GetSuspensionPoint(0), nullptr) << "an empty slot";
    EXPECT_EQ(CCarStructure::LumpOf(s.GetSuspensionPoint(0)), nullptr);
    EXPECT_EQ(s.GetSteeringPoint(2), nullptr);
    EXPECT_EQ(s.GetRotationPoint(0), nullptr);
    EXPECT_EQ(s.GetSteeringWheelPart(), Part("e"));
    EXPECT_EQ(s.GetEjectionPart(), Part("b"));
    Part("b")->detached = 1;
    EXPECT_EQ(s.GetEjectionPart(), nullptr) << "torn off";
    Part("b")->detached = 0;
}

// A crash sounds catalogue that parses every file but one reading "bad", and counts its definitions.
class PartSoundsCatalogue : public ICrashSoundCatalogue {
public:
    struct Definition final : ICrashSoundsDefinition {
        void AddRef() override { ++refs; }
        void Release() override { --refs; }
        ICrashSoundsLevel* FindLevel(int, int, float, CrashSoundParameterBlock*) override { return nullptr; }
        bool HasSound(int, int, float) override { return false; }
        void SetFallback(ICrashSoundsDefinition*) override {}
        int refs = 1;
    };
    ICrashSoundsDefinition* CreateDefinition(const std::string&) override {
        definitions.push_back(std::make_unique<Definition>());
        return definitions.back().get();
    }
    int Parse(ICrashSoundsDefinition*, const std::string& path, const char* text, std::size_t size) override {
        paths.push_back(path);
        return std::string(text, size) == "bad" ? 1 : 0;
    }
    ICrashSound* Play(ICrashSoundsLevel*, QV::Lump*, const qvV3&, float, const CrashSoundParameterBlock&) override {
        return nullptr;
    }
    void RecordAttach(ICrashSound*, QV::Lump*) override {}

    std::vector<std::unique_ptr<Definition>> definitions;
    std::vector<std::string> paths;
};

TEST_F(StructureSetUp, APartNamingACrashSoundFileGetsItsOwnDefinition) {
    PartSoundsCatalogue catalogue;
    CrashSounds_SetCatalogue(&catalogue);
    WriteFile("Bonnet_Sounds.xml", "<sounds/>");
    WriteFile("Broken_Sounds.xml", "bad");
    ASSERT_EQ(Load("<ROOT name='car'><PART name='a'>CDamageParameters:Set_SoundConfigFile('Bonnet_Sounds')</PART>"
                   "<PART name='d'>CDamageParameters:Set_SoundConfigFile('Broken_Sounds')</PART>"
                   "<PART name='e'>CDamageParameters:Set_SoundConfigFile('Missing_Sounds')</PART></ROOT>"),
              0);
    ASSERT_FALSE(catalogue.paths.empty());
    EXPECT_EQ(catalogue.paths.back(), Folder() + "Broken_Sounds.xml");
    // One that does not parse, or is not there, leaves the part with the vehicle's sounds alone.
    EXPECT_EQ(Part("d")->crashSounds, nullptr);
    EXPECT_EQ(Part("e")->crashSounds, nullptr);
    EXPECT_EQ(Root()->crashSounds, nullptr);
    ASSERT_NE(Part("a")->crashSounds, nullptr);
    auto* kept = static_cast<PartSoundsCatalogue::Definition*>(Part("a")->crashSounds);
    EXPECT_EQ(kept->refs, 1);
    // The part releases its reference when the structure goes.
    vehicles.clear();
    EXPECT_EQ(kept->refs, 0);
    CrashSounds_SetCatalogue(nullptr);
}

TEST_F(StructureSetUp, ANullLumpGoesAboveThePartsLumpOnce) {
    Lump("d")->localMatrix.m[3][1] = 2.0f;
    qv_M34_SetRotateZ(&Lump("e")->localMatrix, 30.0f);
    Lump("e")->localMatrix.m[3][2] = 4.0f;
    ASSERT_EQ(Load("<ROOT name='car'><PART name='d'><WELD PARTNER='car'/></PART>"
                   "<PART name='e'><WELD PARTNER='car'/></PART></ROOT>"),
              0);
    CVehiclePart* d = Part("d");
    QV::Lump* old = d->lump;
    const qvM34 matrix = old->localMatrix;
    qv_Lump_CreatePhysics(old, nullptr, nullptr);
    QV::Lump* inserted = VehiclePart_InsertNullLump(d, kNullLumpPrefixIK, true);
    ASSERT_NE(inserted->physicsObject, nullptr) << "the body moves to the lump that carries the part";
    EXPECT_EQ(old->physicsObject, nullptr);
    EXPECT_EQ(inserted->physicsObject->lump, inserted);
    EXPECT_EQ(inserted->physicsObject->groupMasks[0], static_cast<std::uint32_t>(d->index));
    EXPECT_EQ(inserted->physicsObject->flags & kQvPhysRecordState, 0u) << "no networked race";
    ASSERT_NE(inserted, old);
    EXPECT_STREQ(inserted->GetName(), "IK NULL Lump for d");
    EXPECT_EQ(inserted->parent, model.get());
    EXPECT_EQ(old->parent, inserted);
    EXPECT_TRUE(qv_M34_Equal(inserted->localMatrix, matrix));
    EXPECT_TRUE(qv_M34_IsIdentity(old->localMatrix));
    EXPECT_EQ(d->constructionLump, inserted);
    EXPECT_EQ(d->lump, inserted);
    EXPECT_EQ(VehiclePart_InsertNullLump(d, kNullLumpPrefixIK, true), inserted) << "once per part";
    EXPECT_EQ(QV::Lump::GetChildCount(model.get()), 3);
    // Without keep only the translation moves up.
    CVehiclePart* e = Part("e");
    QV::Lump* e_old = e->lump;
    qv_vehicle_test::TestRace race;
    race.networked = true;
    Vehicles_SetRace(&race);
    qv_Lump_CreatePhysics(e_old, nullptr, nullptr);
    QV::Lump* e_null = VehiclePart_InsertNullLump(e, kNullLumpPrefixScaled, false);
    Vehicles_SetRace(nullptr);
    ASSERT_NE(e_null->physicsObject, nullptr);
    EXPECT_NE(e_null->physicsObject->flags & kQvPhysRecordState, 0u);
    EXPECT_EQ(e_null->localMatrix.m[3][2], 4.0f);
    EXPECT_EQ(e_old->localMatrix.m[3][2], 0.0f);
    EXPECT_NE(e_old->localMatrix.m[0][1], 0.0f) << "the rotation stays on the lump";
    EXPECT_EQ(e->constructionLump, e_old);
    // The bodies are the test's: the lump tree does not own them.
    qv_Lump_DestroyPhysics(inserted, true);
    qv_Lump_DestroyPhysics(e_null, true);
}

}  // namespace
