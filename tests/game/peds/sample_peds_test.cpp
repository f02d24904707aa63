// The sample level's pedestrians through the race's own path: the sample's type modules and spawn file read
// by the ped manager, its one type built on the generated body form, the crowd placed on a navigation map of
// the sample level at race start, standing, and a ped hit hard enough reacting.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/content/front/qv_Content.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/skin/qv_Pose.h"
#include "engine/content/skin/qv_SkinFlags.h"
#include "engine/content/skin/qv_SkinnedModel.h"
#include "engine/dynamics/accessories/qv_DynAccessoryType.h"
#include "engine/dynamics/pool/qv_DynPool.h"
#include "engine/dynamics/qv_DynamicsStartup.h"
#include "engine/graphics/data/qv_ModelFile.h"
#include "engine/navigation/qv_NavLoad.h"
#include "engine/navigation/qv_NavMap.h"
#include "engine/navigation/qv_NavState.h"
#include "engine/physics/substances/qv_Substances.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "engine/dynamics/simple/qv_DynSimpleObject.h"
#include "engine/physics/core/qv_DynCollisionDelegate.h"
#include "engine/physics/solver/qv_ContactReports.h"
#include "game/peds/ped/CPed.h"
#include "game/peds/ped/CPedBrainRandomWalk.h"
#include "game/peds/ped/CPedDynamicsInstance.h"
#include "game/pedtypes/CPedTypeDefinition.h"
#include "game/vehicles/damage/LumpOwnership.h"
#include "game/peds/body/CPedBodyForm.h"
#include "game/peds/ped/CPedManager.h"
#include "game/peds/ped/CPedType.h"
#include "game/peds/ped/PedTypeCache.h"
#include "game/pedtypes/PedTypeReport.h"
#include "game/tuning/tuning_test_support.h"

#include "tests/support/system/log_capture.h"

namespace sample_peds_test {

const std::string kSampleContent = std::string(QV_SAMPLE_DATA_DIR) + "/Data_Core/Content";

class SamplePeds : public qv_tuningtest::TuningTest {
protected:
    SamplePeds() {
        qv_luacontext::ScriptRoot() = kSampleContent;  // the modules are found where the game finds them
        qv_Content_Init(0);
        qv_Content_SetEnabled(true);
        qv_GraphicsData_Startup();
        qv_Content_AddSectionEntry("#PEDS", "peds", "Default");
        EXPECT_EQ(qv_Content_AddLooseFolder(kSampleContent.c_str(), "", true, 1), 0);
        EXPECT_EQ(qv_Substance_Init(), 0);
        EXPECT_EQ(qv_Nav_StartUp(), 0);
        EXPECT_EQ(qv_Dynamics_Startup(), 0);
        EXPECT_EQ(qv_DynPool_CreateRoot(), 0);
        qv_Time_SetMechanicsMs(1000);
        PedType_SetReportEnabled(true);
    }
    ~SamplePeds() override {
        manager.reset();
        if (map) qv_Nav_Destroy(map);
        delete level;
        PedType_SetReportEnabled(false);
        qv_DynPool_DestroyRoot();
        qv_Dynamics_Shutdown();
        qv_Nav_ShutDown();
        qv_NavState_Reset();
        qv_Substance_Shutdown();
        qv_Content_RemoveSection("#PEDS");
        qv_Content_SetEnabled(false);
        qv_Content_Shutdown();
        qv_Time_SetMechanicsMs(0);
    }

    // The race start of the sample level: its lump and the navigation map built over it, the manager's
    // spawn files and set-up, and the crowd placed with the sample's starting grid at (-20, 0, -60).
    void StartRace() {
        manager->SetPedsEnabled(true);
        manager->LoadSpawnFiles("Levels\\sample\\", Lua(), false);
        const QV::LumpContext context;
        level = QV::Lump::LoadFromFile("Levels\\sample\\ground", context);
        ASSERT_NE(level, nullptr);
        // The level's lumps are the map's sources, as the track marks them.
        for (QV::Lump* lump = level; lump; lump = lump->NextInSubtree(level)) lump->ownerType = 16;
        map = qv_Nav_Load(level, nullptr, &kQvNavGameBuildParams, false, nullptr);
        ASSERT_NE(map, nullptr);
        manager->Setup(std::string(), level);
        PedDensityLevel start;
        start.hasGrid = true;
        start.grid = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {-20, 0, -60}}};
        manager->SpawnByDensity(map, nullptr, start);
    }
    // The bodies brought to life from the pool as the world does near the camera, and one step of the
    // race's ped work a frame later, with each body's own step.
    void StepOnce() {
        for (const std::unique_ptr<CPed>& ped : manager->GetPeds()) {
            QV::Lump* body = ped->GetLump();
            if (body->physicsObject) continue;
            body->flags |= QV::Lump::ACTIVE;
            EXPECT_EQ(qv_DynPool_Activate(body, nullptr), kQvPoolActivated) << "the body comes to life from the pool";
        }
        qv_Time_SetMechanicsMs(qv_Time_GetMechanicsMs() + 33);
        manager->BeginStep();
        for (const std::unique_ptr<CPed>& ped : manager->GetPeds()) ped->GetDynamics()->ProcessDynamics();
        manager->Step();
        manager->EndStep();
    }

    std::unique_ptr<CPedManager> manager = std::make_unique<CPedManager>(nullptr, "");
    QV::Lump* level = nullptr;
    qvNavMap* map = nullptr;
};

TEST_F(SamplePeds, TheSampleTypeIsBuiltAndItsCrowdStandsWhereTheSpawnFilePutsIt) {
    qv_test::LogCapture log;
    StartRace();
    EXPECT_EQ(Printed().find("[lua]"), std::string::npos) << "the modules run without errors: " << Printed();
    // The walker and the onlooker, both on the one body form, and the cars' driver figure (a driver type,
    // which the crowd never draws from).
    ASSERT_EQ(manager->GetTypeCache().definitions.size(), 3u);
    EXPECT_EQ(std::count_if(manager->GetTypeCache().definitions.begin(), manager->GetTypeCache().definitions.end(),
                            [](const auto& definition) { return definition->IsDriverType(); }),
              1);
    for (const char* name : {"SAMPLE_WALKER", "SAMPLE_ONLOOKER"}) {
        CPedType* type = PedTypeCache_Get(manager->GetTypeCache(), name);
        ASSERT_NE(type, nullptr) << name << ": " << log.Lines();
        ASSERT_NE(type->GetBodyForm(), nullptr);
        EXPECT_NE(type->GetBodyForm()->GetModel(), nullptr);
        EXPECT_TRUE(type->GetBodyForm()->ArePartsBuilt()) << "the limbs are cut from the figure";
    }
    // One on the straight, three across it, four in a knot and six onlookers.
    ASSERT_EQ(manager->GetPeds().size(), 14u) << log.Lines();
    StepOnce();
    int onTheStraight = 0;
    for (const std::unique_ptr<CPed>& ped : manager->GetPeds()) {
        qvV3 at;
        ped->GetPosition(&at);
        EXPECT_NEAR(at.y, 0.0f, 1e-3f) << "stands on the ground";
        EXPECT_TRUE(ped->IsAliveState());
        ASSERT_NE(ped->GetBrain(), nullptr);
        const bool walker = &ped->GetType() == PedTypeCache_Get(manager->GetTypeCache(), "SAMPLE_WALKER");
        EXPECT_EQ(ped->GetBrain()->GetHighLevelState(), walker ? kPedStateWalk : kPedStateIdle)
            << "walkers set off, onlookers stand";
        onTheStraight += at.z > -64.0f && at.z < -57.0f && at.x > 15.0f && at.x < 47.0f;
    }
    EXPECT_EQ(onTheStraight, 8) << "in the starting car's way";
    // The spawn file's first ped faces the grid.
    const qvM34& first = manager->GetPeds()[0]->GetLump()->localMatrix;
    EXPECT_NEAR(first.m[3][0], 18.0f, 1e-3f);
    EXPECT_NEAR(first.m[2][0], -1.0f, 1e-3f) << "looking down -x";
}

TEST_F(SamplePeds, APedHitHarderThanItsKillForceDies) {
    StartRace();
    ASSERT_FALSE(manager->GetPeds().empty());
    StepOnce();
    CPed* ped = manager->GetPeds()[0].get();
    QV::Lump* body = ped->GetLump();
    ASSERT_NE(body->physicsObject, nullptr);

    QV::Lump wallLump("wall");
    wallLump.ownerType = static_cast<std::uint32_t>(kLumpOwner_Accessory);
    qvDynSimpleObject wall;
    wall.lump = &wallLump;
    wallLump.physicsObject = &wall;
    qvContactItem item{};
    item.lumpA = body;
    item.points = 1;
    item.pointsA[0] = {0.0f, 0.5f, 0.0f};
    qvDynCollisionReport report{};
    report.object = static_cast<qvDynSimpleObject*>(body->physicsObject);
    report.otherObject = &wall;
    report.vector = {1.0f, 0.0f, 0.0f};
    report.shared = &item;
    report.magnitude = ped->GetType().GetDefinition()->KillForce * 0.5f;
    qv_Time_SetMechanicsMs(2000);
    ped->GetDynamics()->OnCollision(report);
    EXPECT_TRUE(ped->IsAliveState()) << "a knock below the kill force";
    report.magnitude = ped->GetType().GetDefinition()->KillForce * 2.0f;
    ped->GetDynamics()->OnCollision(report);
    EXPECT_FALSE(ped->IsAliveState());
    wallLump.physicsObject = nullptr;
}

// Between steps the frame poses each ped for drawing. The next step goes on from what the last step left
// (a new animation blends from the skin's frame, a clip attached again re-bases its root motion, the walk
// follows the lump): the skin's clip, frame, blend and root-motion base and the body lump's matrix come
// back as the step left them, the frame's pose taken into the bones, so a step comes out alike however
// many frames ran before it.
TEST_F(SamplePeds, AFramesPoseLeavesTheSkinAndTheLumpAsTheLastStepLeftThem) {
    StartRace();
    for (int step = 0; step < 10; ++step) StepOnce();
    int reposed = 0;
    for (const std::unique_ptr<CPed>& ped : manager->GetPeds()) {
        QV::Lump* lump = ped->GetLump();
        QV::SkinnedModel* skin = qv_Lump_GetSkinnedModel(lump);
        ASSERT_NE(skin, nullptr);
        const qvAnimation* clip = skin->animation;
        const std::int16_t frame = skin->frame;
        const float fraction = skin->frameFraction;
        const qvM34 base = skin->baseTransform;
        const std::vector<qvBonePose> bones = skin->pose;
        const qvM34 local = lump->localMatrix;
        const std::uint32_t pending = skin->skinFlags.load() & (kQvSkin_PosePending | kQvSkin_LinearBlend);
        ped->AnimateBody(qv_Time_GetMechanicsStep());
        EXPECT_EQ(skin->animation, clip);
        EXPECT_EQ(skin->frame, frame);
        EXPECT_EQ(skin->frameFraction, fraction);
        EXPECT_EQ(std::memcmp(&skin->baseTransform, &base, sizeof base), 0);
        EXPECT_EQ(std::memcmp(&lump->localMatrix, &local, sizeof local), 0) << "the lump stands where the step left it";
        EXPECT_EQ(skin->skinFlags.load() & (kQvSkin_PosePending | kQvSkin_LinearBlend), pending);
        reposed += skin->pose.size() == bones.size() &&
                   std::memcmp(skin->pose.data(), bones.data(), sizeof(qvBonePose) * bones.size()) != 0;
    }
    EXPECT_GT(reposed, 0) << "the frames posed the walkers between the steps";
}

}  // namespace sample_peds_test
