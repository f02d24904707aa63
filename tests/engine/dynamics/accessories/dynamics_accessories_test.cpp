// Accessories: their instances, types and animated accessories.
#include "../dynamics_TestSupport.h"
#include "engine/content/context/qv_ContentContext.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Model.h"
#include "engine/dynamics/accessories/qv_DynAccessoryType.h"
#include "engine/dynamics/accessories/qv_DynAnimatedAccessory.h"
#include "engine/dynamics/body/qv_DynBodySetup.h"
#include "engine/dynamics/breakables/qv_DynBreakable.h"
#include "engine/dynamics/creation/qv_DynCreation.h"
#include "engine/dynamics/constraints/qv_DynConstraint.h"
#include "engine/dynamics/labels/qv_DynLabels.h"
#include "engine/dynamics/dynamics_TestSupport.h"
#include "engine/dynamics/history/qv_DynHistory.h"
#include "engine/dynamics/media/qv_DynMedia.h"
#include "engine/dynamics/pool/qv_DynPool.h"
#include "engine/dynamics/qv_DynamicsStartup.h"
#include "engine/dynamics/volumes/qv_DynVolumes.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/maths/forms/qv_Form.h"
#include "engine/maths/forms/qv_Shape.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_Rotation.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/core/qv_BodyStateFlags.h"
#include "engine/physics/core/qv_DynamicsServices.h"
#include "engine/physics/core/qv_PhysicsBody.h"
#include "engine/physics/core/qv_PhysicsJoint.h"
#include "engine/physics/core/qv_PhysicsMotion.h"
#include "engine/physics/octree/qv_Octree.h"
#include "engine/replay/qv_ARPlayback.h"
#include "engine/system/time/qv_Time.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "support/child_process.h"
#include "support/system/log_capture.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

// Accessory instances in a level, end to end through dynamics start-up (in a child process): the static
// stand-ins filed in the level octree and taken out while they live, teleporting, instances brought to life
// at once or made into a given lump, the jointed-matrix clean-up, adopted templates, the list-keeping
// callbacks and the break listener.
namespace {

qvM34 InstanceAt(float x, float z) {
    qvM34 m;
    qv_M34_SetIdentity(&m);
    m.m[3][0] = x;
    m.m[3][2] = z;
    return m;
}

// A crate type: root "crate" with "lid" 2 up (a unit box body of mass 3) and "lid"'s "handle"; extra text
// is appended to the lid's section.
void WriteCrate(const std::string& folder, const std::string& lid_extra, bool root_body) {
    std::filesystem::create_directories(folder);
    QV::Lump crate("crate");
    auto* lid = new QV::Lump("lid");
    crate.AppendChild(lid);
    lid->AppendChild(new QV::Lump("handle"));
    qvM34 up = InstanceAt(0.0f, 0.0f);
    up.m[3][1] = 2.0f;
    lid->SetMatrix(up);
    ASSERT_EQ(crate.SaveFile((folder + "/accessory").c_str(), 0, 0), 0);
    std::ofstream text(folder + "/accessory.txt", std::ios::binary);
    const char* box = "<shape>\r\nDefault\r\n1\r\nAlignedCuboid\r\n-0.5,-0.5,-0.5\r\n0.5,0.5,0.5\r\n";
    if (root_body) text << "[DYNAMICS]\r\n<mass>\r\n5\r\n" << box;
    text << "[DYNAMICS]\r\n<lump_name>\r\nlid\r\n<mass>\r\n3\r\n" << box << lid_extra;
}

// Whether the item is filed in its tree: in a leaf or on the tree's outside list.
bool Filed(const qvOctreeItem* item) {
    if (!item || !item->tree) return false;
    if (item->leaves) return true;
    for (const qvOctreeLink* link = item->tree->outside; link; link = link->next) {
        if (link->target == item) return true;
    }
    return false;
}

const qvOctreeItem* ItemOf(const QV::Lump* lump) {
    return (lump->flags & QV::Lump::HAS_OCTREE) ? nullptr : lump->octreeItem;
}

// The level: a ground model 100 x 1 x 100 with its octree; the pool root hangs under it.
QV::Lump* MakeLevel() {
    auto* level = new QV::Lump("level");
    auto* ground = new QV::Lump("ground");
    QV::Model* model = qv_Model_CreateBox("ground", {{-50.0f, -1.0f, -50.0f}, {50.0f, 0.0f, 50.0f}}, 1, nullptr);
    ground->SetObject(model);
    model->Release();
    level->AppendChild(ground);
    level->BuildOctree();
    level->AppendChild(qv_DynPool_GetRoot());
    return level;
}

void TearDownLevel(QV::Lump* level) {
    qv_DynPool_GetRoot()->Detach();
    delete level;
}

#define QV_START_DYNAMICS(dir)                                      \
    QV_CHILD_CHECK(chdir((dir).Path().c_str()) == 0);               \
    qv_File_Init();                                                 \
    QV_CHILD_CHECK(qv_Dynamics_Startup() == 0);                     \
    QV_CHILD_CHECK(qv_DynPool_CreateRoot() == 0)

#define QV_STOP_DYNAMICS()          \
    qv_DynPool_DestroyRoot();       \
    QV_CHILD_CHECK(qv_Dynamics_Shutdown() == 0)

TEST(AccessoryInstances, StaticStandInsAreFiledInTheLevelOctreeAndLeaveItWhileTheyLive) {
    qv_test::TempFolder dir;
    QV_RUN_IN_CHILD({
        QV_START_DYNAMICS(dir);
        QV::Lump* level = MakeLevel();
        QV_CHILD_CHECK(level->flags & QV::Lump::HAS_OCTREE) << "the level has no octree";
        const QV::LumpContext context;
        WriteCrate(dir / "crate", "", false);
        WriteCrate(dir / "chest", "", true);
        qvDynAccessoryType* crate = qv_DynAccessoryType_FindOrLoad((dir / "crate").c_str(), context);
        qvDynAccessoryType* chest = qv_DynAccessoryType_FindOrLoad((dir / "chest").c_str(), context);
        QV_CHILD_CHECK(crate && chest);

        // Placed: the pool-bound lid is filed with its entry's box, at its local matrix; the crate's root
        // has no body, so it is not filed.
        const qvM34 here = InstanceAt(10.0f, 5.0f);
        QV::Lump* placed = crate->CreateInstanceAt(&here, "placed");
        QV::Lump* lid = QV::Lump::FindByName(placed, "lid");
        QV_CHILD_CHECK(Filed(ItemOf(lid))) << "the lid is not in the octree";
        QV_CHILD_CHECK(ItemOf(lid)->placement == &lid->localMatrix);
        QV_CHILD_CHECK(ItemOf(lid)->bounds->max.x == 0.5f);
        QV_CHILD_CHECK(!Filed(ItemOf(placed)));
        // Not placed: the descendants are left alone and only a pool-bound root is filed.
        QV::Lump* loose = chest->CreateInstanceAt(nullptr, nullptr);
        QV_CHILD_CHECK(Filed(ItemOf(loose))) << "the chest's root is not in the octree";
        QV_CHILD_CHECK(!Filed(ItemOf(QV::Lump::FindByName(loose, "lid"))));

        // Alive, the lid leaves the octree; back at rest it returns, unless it went out of the world.
        crate->OnActivate(lid, nullptr);
        QV_CHILD_CHECK(!Filed(ItemOf(lid))) << "a live lid stays in the octree";
        crate->OnDeactivate(lid);
        QV_CHILD_CHECK(Filed(ItemOf(lid))) << "the lid did not come back to the octree";
        crate->OnActivate(lid, nullptr);
        lid->poolFlags |= kQvLumpOutOfWorld;
        crate->OnDeactivate(lid);
        QV_CHILD_CHECK(!Filed(ItemOf(lid))) << "a lid out of the world came back";
        // A type that keeps its stand-ins while they live.
        lid->poolFlags &= static_cast<std::uint16_t>(~kQvLumpOutOfWorld);
        crate->OnDeactivate(lid);
        crate->removeFromOctreeOnActivation = false;
        crate->OnActivate(lid, nullptr);
        QV_CHILD_CHECK(Filed(ItemOf(lid)));

        TearDownLevel(level);
        crate->Release();
        chest->Release();
        QV_STOP_DYNAMICS();
    });
}

TEST(AccessoryInstances, TeleportingMovesTheAccessoryWithItsBoundLumpsAndFilesItAgain) {
    qv_test::TempFolder dir;
    QV_RUN_IN_CHILD({
        QV_START_DYNAMICS(dir);
        QV::Lump* level = MakeLevel();
        const QV::LumpContext context;
        WriteCrate(dir / "chest", "", true);
        qvDynAccessoryType* chest = qv_DynAccessoryType_FindOrLoad((dir / "chest").c_str(), context);
        QV_CHILD_CHECK(chest != nullptr);
        const qvM34 here = InstanceAt(10.0f, 0.0f);
        QV::Lump* instance = chest->CreateInstanceAt(&here, nullptr);
        for (QV::Lump* at = instance; at; at = at->NextInSubtree(instance)) at->flags |= kQvLumpInLevel;
        QV::Lump* lid = QV::Lump::FindByName(instance, "lid");
        const float lid_x = lid->localMatrix.m[3][0];

        // Without a placement it only comes to life, frozen unless awake.
        qv_DynAccessory_Teleport(instance, nullptr, false);
        QV_CHILD_CHECK(instance->physicsObject != nullptr) << "not brought to life";
        QV_CHILD_CHECK(instance->physicsObject->frozen == 1);

        const qvM34 there = InstanceAt(-20.0f, 4.0f);
        qv_DynAccessory_Teleport(instance, &there, true);
        QV_CHILD_CHECK(instance->physicsObject != nullptr) << "not alive after the move";
        QV_CHILD_CHECK(instance->physicsObject->frozen == 0);
        QV_CHILD_CHECK(instance->localMatrix.m[3][0] == -20.0f && instance->localMatrix.m[3][2] == 4.0f);
        QV_CHILD_CHECK(std::fabs(lid->localMatrix.m[3][0] - (lid_x - 30.0f)) < 1e-4f) << lid->localMatrix.m[3][0];
        QV_CHILD_CHECK(std::fabs(lid->localMatrix.m[3][2] - 4.0f) < 1e-4f);
        // The lid's stand-in was taken out and filed again at its new place.
        QV_CHILD_CHECK(Filed(ItemOf(lid)));

        qv_DynPool_Deactivate(instance);
        TearDownLevel(level);
        chest->Release();
        QV_STOP_DYNAMICS();
    });
}

TEST(AccessoryInstances, ActiveInstancesLiveAtOnceAndTargetsBecomeInstances) {
    qv_test::TempFolder dir;
    QV_RUN_IN_CHILD({
        QV_START_DYNAMICS(dir);
        const QV::LumpContext context;
        WriteCrate(dir / "chest", "", true);
        qvDynAccessoryType* chest = qv_DynAccessoryType_FindOrLoad((dir / "chest").c_str(), context);
        QV_CHILD_CHECK(chest != nullptr);
        qv_DynPool_GetRoot()->flags |= kQvLumpInLevel;

        // The template lump and an instance lump share their pool entry number.
        QV::Lump* first = chest->CreateInstanceAt(nullptr, nullptr);
        QV_CHILD_CHECK(qv_DynPool_FindTemplateLump(first) == chest->templateLump);
        QV_CHILD_CHECK(qv_DynPool_FindTemplateLump(QV::Lump::FindByName(first, "lid")) ==
                       QV::Lump::FindByName(chest->templateLump, "lid"));
        QV_CHILD_CHECK(qv_DynPool_FindTemplateLump(QV::Lump::FindByName(first, "handle")) == nullptr);

        const qvM34 here = InstanceAt(3.0f, 0.0f);
        QV::Lump* live = chest->CreateActiveInstance(&here, "live");
        QV_CHILD_CHECK(live && live->physicsObject) << "the instance did not come to life";
        qv_DynPool_Deactivate(live);

        // Into a target: the target is the instance, named and bound as the template's root.
        auto* target = new QV::Lump("target");
        qvDynAccessoryInstanceData data;
        data.placement = &here;
        QV_CHILD_CHECK(chest->CreateInstanceInto(data, target));
        QV_CHILD_CHECK(std::string(target->name) == "crate");
        QV_CHILD_CHECK(QV::Lump::FindByName(target, "lid") != nullptr);
        QV_CHILD_CHECK(target->poolIndex == chest->templateLump->poolIndex);
        QV_CHILD_CHECK(target->localMatrix.m[3][0] == 3.0f);
        QV_CHILD_CHECK(target->parent == nullptr) << "a target stays where its owner put it";
        QV_CHILD_CHECK(!chest->CreateInstanceInto(data, nullptr));
        delete target;

        chest->Release();
        QV_STOP_DYNAMICS();
    });
}

TEST(AccessoryInstances, JointedLumpsAreMadeRigidAgainWhenInstanced) {
    qv_test::TempFolder dir;
    QV_RUN_IN_CHILD({
        QV_START_DYNAMICS(dir);
        const QV::LumpContext context;
        // The lid hangs from the crate's body by a joint with nothing held (state 0).
        const std::string joint = "<child_joint>\r\njoint\r\n0\r\n0\r\n0,0,0\r\n0,0,0\r\n1,0,0\r\n0,1,0\r\n1,0,0\r\n"
                                  "0,1,0\r\n0,0,1\r\n0,0,1\r\n0\r\n(no_weakness)\r\n";
        WriteCrate(dir / "hinged", joint, true);
        qvDynAccessoryType* hinged = qv_DynAccessoryType_FindOrLoad((dir / "hinged").c_str(), context);
        QV_CHILD_CHECK(hinged != nullptr);
        QV_CHILD_CHECK(QV::Lump::FindByName(hinged->templateLump, "lid")->physicsObject->joint != nullptr);

        // A placement whose X row is twice as long: the root keeps it, the jointed lid is made rigid.
        qvM34 stretched = InstanceAt(1.0f, 0.0f);
        stretched.m[0][0] = 2.0f;
        QV::Lump* instance = hinged->CreateInstanceAt(&stretched, nullptr);
        QV_CHILD_CHECK(instance->localMatrix.m[0][0] == 2.0f);
        const qvM34& lid = QV::Lump::FindByName(instance, "lid")->localMatrix;
        for (int row = 0; row < 3; ++row) {
            const float length = std::sqrt(lid.m[row][0] * lid.m[row][0] + lid.m[row][1] * lid.m[row][1] +
                                           lid.m[row][2] * lid.m[row][2]);
            QV_CHILD_CHECK(std::fabs(length - 1.0f) < 1e-3f) << "row " << row << " has length " << length;
        }
        QV_CHILD_CHECK(std::fabs(lid.m[3][1] - 2.0f) < 1e-4f) << "the translation is kept";

        hinged->Release();
        QV_STOP_DYNAMICS();
    });
}

TEST(AccessoryInstances, AnAdoptedTemplateOwnsOnePoolEntryForItsRoot) {
    qv_test::TempFolder dir;
    QV_RUN_IN_CHILD({
        QV_START_DYNAMICS(dir);
        auto* arm = new QV::Lump("arm");
        arm->AppendChild(new QV::Lump("hand"));
        qvShape* shape = qv_Shape_CreateFromForm(qv_Form_CreateBoxFromBounds({{-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}}));
        qv_Lump_MakeDynamic(arm, shape, 2.0f, 0, 0.5f, nullptr);
        shape->Release();

        auto* type = new qvDynAccessoryType();
        QV_CHILD_CHECK(type->AdoptTemplate(arm, 0));
        QV_CHILD_CHECK(type->templateLump == arm);
        QV_CHILD_CHECK(arm->poolFlags & kQvPoolStatic);
        QV_CHILD_CHECK(type->poolIndices.size() == 1u && arm->poolIndex == type->poolIndices[0]);
        QV_CHILD_CHECK(qv_DynAccessoryType_OfLump(arm) == type);
        // Body pool 0 stands for the default one of 200 bodies.
        QV_CHILD_CHECK(qv_DynPool_GetCapacity(qv_DynPool_GetEntry(arm->poolIndex)->bodyPool) == 200);
        type->Release();
        QV_STOP_DYNAMICS();
    });
}

TEST(AccessoryInstances, TheListKeepingCallbacksAlternateWhileTheSwitchIsOn) {
    qv_test::TempFolder dir;
    QV_RUN_IN_CHILD({
        QV_START_DYNAMICS(dir);
        const QV::LumpContext context;
        WriteCrate(dir / "crate", "", false);
        qvDynAccessoryType* crate = qv_DynAccessoryType_FindOrLoad((dir / "crate").c_str(), context);
        QV_CHILD_CHECK(crate != nullptr);
        crate->UseActiveListCallback();
        crate->UseInactiveListCallback();
        QV::Lump* one = crate->CreateInstanceAt(nullptr, "one");
        QV::Lump* two = crate->CreateInstanceAt(nullptr, "two");
        crate->OnActivate(one, nullptr);  // switch off: the type goes busy, nothing is kept
        crate->OnDeactivate(one);
        qv_DynAccessory_SetListKeeping(true);
        crate->OnActivate(one, nullptr);
        crate->OnActivate(two, nullptr);  // already busy: no second activate call
        crate->OnDeactivate(two);
        const std::vector<QV::Lump*> active = qv_DynAccessory_TakeActiveList();
        const std::vector<QV::Lump*> inactive = qv_DynAccessory_TakeInactiveList();
        QV_CHILD_CHECK(active.size() == 1u && active[0] == one);
        QV_CHILD_CHECK(inactive.size() == 1u && inactive[0] == two);
        QV_CHILD_CHECK(qv_DynAccessory_TakeActiveList().empty());
        qv_DynAccessory_SetListKeeping(false);
        crate->Release();
        QV_STOP_DYNAMICS();
    });
}

class RecordingListener : public qvIDynBreakListener {
public:
    void OnBreak(std::int32_t, const qvV3& at, float r) override {
        ++calls;
        position = at;
        radius = r;
    }
    int calls = 0;
    qvV3 position = {};
    float radius = 0.0f;
};

TEST(AccessoryInstances, TheBreakListenerHearsOfEveryBreak) {
    qv_test::TempFolder dir;
    QV_RUN_IN_CHILD({
        QV_START_DYNAMICS(dir);
        RecordingListener listener;
        qv_DynBreak_SetListener(&listener);
        auto* post = new QV::Lump("post");
        qvShape* shape = qv_Shape_CreateFromForm(qv_Form_CreateBoxFromBounds({{-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}}));
        qv_Lump_MakeDynamic(post, shape, 1.0f, 0, 0.5f, nullptr);
        shape->Release();
        post->physicsObject->worldMatrix = InstanceAt(7.0f, -2.0f);
        qvDynBreakableDisappear breakable;  // held by the test, not by the body
        breakable.Break(post, nullptr);
        QV_CHILD_CHECK(listener.calls == 1);
        QV_CHILD_CHECK(listener.position.x == 7.0f && listener.position.z == -2.0f);
        QV_CHILD_CHECK(listener.radius > 0.0f);
        qv_DynBreak_SetListener(nullptr);
        breakable.Break(post, nullptr);
        QV_CHILD_CHECK(listener.calls == 1);
        qv_Lump_DestroyPhysics(post, true);
        delete post;
        QV_STOP_DYNAMICS();
    });
}

}  // namespace

// The pool root under a level, with the world floor below it; resetting the pools for a restart and
// clearing the instances at the level's end.
TEST(AccessoryInstances, ThePoolRootJoinsTheLevelAndItsInstancesAreResetOrCleared) {
    qv_test::TempFolder dir;
    QV_RUN_IN_CHILD({
        QV_START_DYNAMICS(dir);
        QV::Lump* root = qv_DynPool_GetRoot();
        QV::Lump* level = MakeLevel();
        root->Detach();
        // A level without models measures nothing: the floor stays unset, the root hangs there all the same.
        auto* bare = new QV::Lump("bare");
        qv_DynPool_AttachWithFloor(bare);
        QV_CHILD_CHECK(root->parent == bare);
        QV_CHILD_CHECK(qv_DynPool_WorldFloor() == -3.4028235e38f) << qv_DynPool_WorldFloor();
        // The ground's lowest point is 1 down: the floor lies 10 below it.
        qv_DynPool_AttachWithFloor(level);
        QV_CHILD_CHECK(root->parent == level && bare->firstChild == nullptr);
        QV_CHILD_CHECK(std::fabs(qv_DynPool_WorldFloor() + 11.0f) < 0.01f) << qv_DynPool_WorldFloor();
        delete bare;

        const QV::LumpContext context;
        WriteCrate(dir / "chest", "", true);
        qvDynAccessoryType* chest = qv_DynAccessoryType_FindOrLoad((dir / "chest").c_str(), context);
        QV_CHILD_CHECK(chest);
        const qvM34 here = InstanceAt(3.0f, 0.0f);
        const qvM34 there = InstanceAt(-3.0f, 0.0f);
        QV::Lump* live = chest->CreateActiveInstance(&here, "live");
        QV::Lump* resting = chest->CreateInstanceAt(&there, "resting");
        QV_CHILD_CHECK(live && live->physicsObject && resting && Filed(ItemOf(resting)));
        const int pool = qv_DynPool_BodyPoolOf(live);
        QV_CHILD_CHECK(qv_DynPool_GetInUse(pool) > 0);

        // A restart: the root leaves the level, every body goes back, the instances stay.
        qv_DynPool_ResetPools();
        QV_CHILD_CHECK(root->parent == nullptr);
        QV_CHILD_CHECK(!live->physicsObject && qv_DynPool_GetInUse(pool) == 0);
        QV_CHILD_CHECK(live->parent == root && resting->parent == root);

        // The level's end: bodies back, the instances out of the octree and gone, the root kept.
        qv_DynPool_AttachWithFloor(level);
        qv_DynAccessory_Activate(live, 0);
        QV_CHILD_CHECK(live->physicsObject && qv_DynPool_GetInUse(pool) > 0);
        qv_DynPool_ClearInstances();
        QV_CHILD_CHECK(qv_DynPool_GetRoot() == root && root->firstChild == nullptr);
        QV_CHILD_CHECK(qv_DynPool_GetInUse(pool) == 0);
        // The octree is walked once more by a new instance's filing and by the level's deletion.
        QV::Lump* again = chest->CreateInstanceAt(&there, "again");
        QV_CHILD_CHECK(again && Filed(ItemOf(again)));

        chest->Release();
        TearDownLevel(level);
        QV_STOP_DYNAMICS();
    });
}

// Accessory types: loading a template and its description from a folder (pool entries for the described
// bodies, skipped sections, the game objects of "[APP_DATA]" and their replacement), the type list,
// paths that do not fit, invalid joints, a full entry table, and instances under the pool root.
namespace {
using namespace qv_dynamics_test;

int g_customsMade = 0;
int g_customsDeleted = 0;
std::string g_customParameters;
int g_instancesCreated = 0;
int g_customUpdates = 0;
int g_customResets = 0;
void* g_customUpdateArgument = nullptr;

class TestCustom : public qvDynCustomAccessoryType {
public:
    TestCustom() { ++g_customsMade; }
    ~TestCustom() override { ++g_customsDeleted; }
    int Initialise(void*) override { return 0; }
    int Initialise(qvDynAccessoryType*, const char* parameters) override {
        g_customParameters = parameters;
        return 0;
    }
    void OnInstanceCreated(QV::Lump*, qvDynAccessoryType*, void*) override { ++g_instancesCreated; }
    void OnInstanceReleased(QV::Lump*) override {}
    void OnNoFreeBody(QV::Lump*) override {}
    bool AllowsJointing(QV::Lump*) override { return true; }
    void Update(void* argument) override {
        ++g_customUpdates;
        g_customUpdateArgument = argument;
    }
    void Reset() override { ++g_customResets; }
};

class AccessoryTypeTest : public DynamicsTest {
protected:
    void SetUp() override {
        DynamicsTest::SetUp();
        qv_File_Init();
        ASSERT_EQ(qv_Physics_InitRequestPools(), 0);
        ASSERT_EQ(qv_DynVolume_Init(), 0);
        ASSERT_EQ(qv_DynMedium_Init(), 0);
        ASSERT_EQ(qv_DynConstraint_CreatePool(), 0);
        ASSERT_EQ(qv_DynPool_CreateRoot(), 0);
        QV::ClassFactory::Register<TestCustom>("TestCustom");
        g_customsMade = g_customsDeleted = g_instancesCreated = g_customUpdates = g_customResets = 0;
    }
    void TearDown() override {
        qv_Physics_GetNetworkServices().sessionState = nullptr;
        for (qvDynAccessoryType* type : types) type->Release();
        qv_DynPool_DestroyRoot();
        qv_DynPool_Shutdown();
        qv_DynConstraint_DestroyPool();
        qv_DynMedium_Shutdown();
        qv_DynVolume_Shutdown();
        QV::ClassFactory::RegisterSubFactory("TestCustom", nullptr);
        qv_DynLabel_ClearUser();
        DynamicsTest::TearDown();
        qv_Physics_ShutdownRequestPools();
        qv_File_Shutdown();
    }

    // A type folder: the template (a root "crate" with "lid" and "lid"'s "handle") and, when given, the
    // description text.
    std::string Folder(const std::string& name, const char* description) {
        const std::string folder = dir / name;
        std::filesystem::create_directories(folder);
        QV::Lump crate("crate");
        auto* lid = new QV::Lump("lid");
        crate.AppendChild(lid);
        lid->AppendChild(new QV::Lump("handle"));
        qvM34 up;
        qv_M34_SetIdentity(&up);
        up.m[3][1] = 2.0f;
        lid->SetMatrix(up);
        EXPECT_EQ(crate.SaveFile((folder + "/accessory").c_str(), 0, 0), 0);
        if (description) std::ofstream(folder + "/accessory.txt", std::ios::binary) << description;
        return folder;
    }
    qvDynAccessoryType* Load(const std::string& folder) {
        qvDynAccessoryType* type = qv_DynAccessoryType_FindOrLoad(folder.c_str(), context);
        if (type) types.push_back(type);
        return type;
    }

    qv_test::TempFolder dir;
    const QV::LumpContext context;
    std::vector<qvDynAccessoryType*> types;  // one release each
};

const char* kLid = "[DYNAMICS]\r\n<lump_name>\r\nlid\r\n<mass>\r\n3\r\n"
                   "<shape>\r\nDefault\r\n1\r\nAlignedCuboid\r\n0,0,0\r\n1,1,1\r\n";

TEST_F(AccessoryTypeTest, TheDescribedBodiesGetPoolEntriesOwnedByTheType) {
    const std::string text = std::string(kLid) + "[DYNAMICS]\r\n<lump_name>\r\nnothing\r\n<mass>\r\n1\r\n";
    qv_test::LogCapture log;
    qvDynAccessoryType* type = Load(Folder("crate", text.c_str()));
    ASSERT_NE(type, nullptr);
    EXPECT_TRUE(type->loaded);
    QV::Lump* lid = QV::Lump::FindByName(type->templateLump, "lid");
    ASSERT_NE(lid, nullptr);
    ASSERT_NE(lid->physicsObject, nullptr);
    ASSERT_EQ(type->poolIndices.size(), 1u);  // the section naming no lump made nothing
    EXPECT_EQ(lid->poolIndex, type->poolIndices[0]);
    EXPECT_TRUE(lid->poolFlags & kQvPoolStatic);
    EXPECT_EQ(qv_DynAccessoryType_OfLump(lid), type);
    EXPECT_EQ(qv_DynPool_GetEntryFlags(lid->poolIndex) & 0xFFFFFu, kQvPoolEntryFlags);
    EXPECT_EQ(lid->physicsObject->siblingOrder, 1);
    EXPECT_EQ(log.Count("DynAccessory Could not find nothing in"), 1);
}

TEST_F(AccessoryTypeTest, InASessionOnlyALooseBodyIsRecordedAndAPartOfTheWorldGetsNoEntry) {
    qv_Physics_GetNetworkServices().sessionState = [] { return 3; };
    // The locks and the part-of-the-world bit are the body's state words' (descriptions set them there).
    const struct {
        const char* folder;
        const char* entries;
        bool entry;
        bool recorded;
    } cases[] = {{"loose", "", true, true},
                 {"fixed", "<inf_mass>\r\n<inf_mi>\r\n", true, false},
                 {"ground", "<part_of_world>\r\n", false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        qvDynAccessoryType* type = Load(Folder(c.folder, (std::string(kLid) + c.entries).c_str()));
        ASSERT_NE(type, nullptr);
        QV::Lump* lid = QV::Lump::FindByName(type->templateLump, "lid");
        ASSERT_NE(lid, nullptr);
        EXPECT_EQ(type->poolIndices.size(), c.entry ? 1u : 0u);
        if (!c.entry) {
            EXPECT_EQ(lid->poolIndex, 0);
            continue;
        }
        EXPECT_EQ((qv_DynPool_GetEntryFlags(lid->poolIndex) & kQvPhysRecordState) != 0, c.recorded);
    }
}

TEST_F(AccessoryTypeTest, AFolderWithoutADescriptionLoadsItsTemplateAlone) {
    qvDynAccessoryType* type = Load(Folder("plain", nullptr));
    ASSERT_NE(type, nullptr);
    EXPECT_STREQ(type->templateLump->name, "crate");
    EXPECT_TRUE(type->poolIndices.empty());
}

TEST_F(AccessoryTypeTest, TheTypeListCountsItsUsers) {
    const std::string folder = Folder("crate", kLid);
    qvDynAccessoryType* first = Load(folder);
    qvDynAccessoryType* second = qv_DynAccessoryType_FindOrLoad(folder.c_str(), context);
    EXPECT_EQ(first, second);
    EXPECT_EQ(qv_DynAccessoryType_Find(folder.c_str()), first);
    second->Release();  // the extra reference: the type stays listed
    EXPECT_EQ(qv_DynAccessoryType_Find(folder.c_str()), first);
    first->Release();
    types.clear();
    EXPECT_EQ(qv_DynAccessoryType_Find(folder.c_str()), nullptr);
}

TEST_F(AccessoryTypeTest, MissingTemplatesAndPathsThatDoNotFitGive57) {
    qvDynAccessoryType type;
    EXPECT_EQ(type.LoadDescription((dir / "nowhere").c_str(), nullptr, false, context), kQvAccessoryNotFound);
    EXPECT_EQ(type.templateLump, nullptr);
    qv_test::LogCapture log;
    const std::string long_folder = dir.Path() + "/" + std::string(600, 'x');
    EXPECT_EQ(type.LoadDescription(long_folder.c_str(), nullptr, false, context), kQvAccessoryNotFound);
    EXPECT_EQ(log.Count("Accessory path too long"), 1);
    EXPECT_EQ(qv_DynAccessoryType_FindOrLoad((dir / "nowhere").c_str(), context), nullptr);
}

TEST_F(AccessoryTypeTest, ALaterAppDataSectionReplacesTheEarlierObjects) {
    const std::string text = std::string(kLid) +
                             "[APP_DATA]\r\n<CustomAccessoryType>\r\nTestCustom\r\nfirst\r\n"
                             "[APP_DATA]\r\n<AccessoryInstance>\r\nCSign\r\nred\r\nbig\r\n"
                             "<CustomAccessoryType>\r\nTestCustom\r\nsecond\r\nline\r\n";
    qvDynAccessoryType* type = Load(Folder("sign", text.c_str()));
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(g_customsMade, 2);
    EXPECT_EQ(g_customsDeleted, 1);  // the first one, when the second took its place
    EXPECT_NE(dynamic_cast<TestCustom*>(type->customType), nullptr);
    EXPECT_EQ(g_customParameters, "second\nline");
    EXPECT_EQ(type->instanceClassName, "CSign");
    EXPECT_EQ(type->instanceParameters, "red\nbig");

    qv_test::LogCapture log;
    const std::string unknown = std::string(kLid) + "[APP_DATA]\r\n<CustomAccessoryType>\r\nCNoSuchType\r\n";
    qvDynAccessoryType* plain = Load(Folder("unknown", unknown.c_str()));
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->customType, nullptr);
    EXPECT_EQ(log.Count("Could not create custom accessory type CNoSuchType for"), 1);
}

// The race's update and its clean-up reach every listed type's custom type; a type without one is passed over.
TEST_F(AccessoryTypeTest, EveryListedCustomTypeIsUpdatedAndResetByTheRace) {
    const std::string text = std::string(kLid) + "[APP_DATA]\r\n<CustomAccessoryType>\r\nTestCustom\r\n";
    ASSERT_NE(Load(Folder("sign", text.c_str())), nullptr);
    ASSERT_NE(Load(Folder("post", text.c_str())), nullptr);
    ASSERT_NE(Load(Folder("plain", kLid)), nullptr);
    int race = 0;
    qv_DynAccessoryTypes_UpdateAll(&race);
    EXPECT_EQ(g_customUpdates, 2);
    EXPECT_EQ(g_customUpdateArgument, &race);
    qv_DynAccessoryTypes_ResetAll();
    EXPECT_EQ(g_customResets, 2);
}

TEST_F(AccessoryTypeTest, AJointWithoutABodyAboveIsRepaired) {
    const std::string text = std::string(kLid) +
                             "<child_joint>\r\njoint\r\n3\r\n0\r\n0,0,0\r\n0,0,0\r\n1,0,0\r\n0,1,0\r\n1,0,0\r\n"
                             "0,1,0\r\n0,0,1\r\n0,0,1\r\n1\r\n2\r\n1\r\n1\r\n1,0,0\r\n0,1,0\r\n0\r\n(null)\r\n"
                             "1,0,0\r\n0,1,0\r\n(no_weakness)\r\n";
    qv_test::LogCapture log;
    qvDynAccessoryType* type = Load(Folder("bad joint", text.c_str()));
    ASSERT_NE(type, nullptr);
    const qvPhysicsJoint* joint = QV::Lump::FindByName(type->templateLump, "lid")->physicsObject->joint;
    ASSERT_NE(joint, nullptr);
    EXPECT_EQ(joint->type, 0);
    EXPECT_EQ(joint->limits, nullptr);
    EXPECT_EQ(log.Count("has invalid joint!"), 1);
}

TEST_F(AccessoryTypeTest, AFullEntryTableLeavesTheBodyUnboundAndNoOwnerSlotWritten) {
    std::vector<int> taken;
    for (int n; (n = qv_DynPool_CreateEntry(nullptr, 0, 0)) != 0;) taken.push_back(n);
    qv_test::LogCapture log;
    qvDynAccessoryType* type = Load(Folder("crate", kLid));
    ASSERT_NE(type, nullptr);
    EXPECT_TRUE(type->poolIndices.empty());
    QV::Lump* lid = QV::Lump::FindByName(type->templateLump, "lid");
    EXPECT_EQ(lid->poolIndex, 0);
    EXPECT_EQ(qv_DynAccessoryType_OfLump(lid), nullptr);
    EXPECT_EQ(log.Count("no pool entry for lid"), 1);
    for (int n : taken) qv_DynPool_RemoveEntry(n);
}

TEST_F(AccessoryTypeTest, InstancesHangUnderThePoolRootAndKeepTheirShapeWhenPlaced) {
    qvDynAccessoryType* type = Load(Folder("crate", kLid));
    ASSERT_NE(type, nullptr);
    type->SetCustomType("TestCustom");
    QV::Lump* plain = type->CreateInstanceAt(nullptr, "first");
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->parent, qv_DynPool_GetRoot());
    EXPECT_STREQ(plain->name, "first");
    EXPECT_EQ(g_instancesCreated, 1);

    qvM34 placement;
    qv_M34_SetIdentity(&placement);
    placement.m[3][0] = 10.0f;
    QV::Lump* placed = type->CreateInstanceAt(&placement, nullptr);
    ASSERT_NE(placed, nullptr);
    EXPECT_TRUE(placed->flags & QV::Lump::WORLD_ABSOLUTE);
    EXPECT_FLOAT_EQ(placed->localMatrix.m[3][0], 10.0f);
    // The lid was made world-absolute by its section: it moves with the root, keeping its height.
    QV::Lump* lid = QV::Lump::FindByName(placed, "lid");
    ASSERT_NE(lid, nullptr);
    EXPECT_FLOAT_EQ(lid->localMatrix.m[3][0], 10.0f);
    EXPECT_FLOAT_EQ(lid->localMatrix.m[3][1], 2.0f);
}

TEST_F(AccessoryTypeTest, TemplatesArePreTransformedAndCollapsedToTheirOnlyChild) {
    qvDynAccessoryType* type = Load(Folder("crate", kLid));
    ASSERT_NE(type, nullptr);
    qvM34 shift;
    qv_M34_SetIdentity(&shift);
    shift.m[3][2] = 5.0f;
    type->PreTransformTemplate(shift);
    QV::Lump* lid = QV::Lump::FindByName(type->templateLump, "lid");
    EXPECT_FLOAT_EQ(lid->localMatrix.m[3][2], 5.0f);
    EXPECT_FLOAT_EQ(lid->localMatrix.m[3][1], 2.0f);
    EXPECT_FLOAT_EQ(lid->physicsObject->worldMatrix.m[3][2], 5.0f);
    EXPECT_FLOAT_EQ(type->templateLump->localMatrix.m[3][2], 0.0f);  // the root has no body

    // The root "crate" holds no object and one child: the lid takes its place.
    type->CollapseTemplateRoot();
    EXPECT_EQ(type->templateLump, lid);
    EXPECT_EQ(lid->parent, nullptr);
    // With two children the root stays.
    lid->AppendChild(new QV::Lump("hinge"));
    type->CollapseTemplateRoot();
    EXPECT_EQ(type->templateLump, lid);
}

TEST_F(AccessoryTypeTest, AnOctreeAccessoryHasOneInstance) {
    qvDynAccessoryType* type = new qvDynAccessoryType();
    ASSERT_EQ(type->LoadDescription((dir / "_Bridge.lvl").c_str(), nullptr, true, context), 0);
    types.push_back(type);
    EXPECT_STREQ(type->templateLump->name, "_Bridge");
    type->templateLump->flags |= QV::Lump::HAS_OCTREE;
    QV::Lump* instance = type->CreateInstanceAt(nullptr, nullptr);
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(type->templateLump->parent, instance);
    qv_test::LogCapture log;
    EXPECT_EQ(type->CreateInstanceAt(nullptr, nullptr), nullptr);
    EXPECT_EQ(log.Count("Can't duplicate octree accessories yet"), 1);
    // The template belongs to the instance now: the pool root takes it down, not the type.
    type->templateLump->flags &= ~QV::Lump::HAS_OCTREE;
}

}  // namespace

// Animated accessories: the bucket registry, following the motion with and without a body, being knocked
// off and settling back (with their undo records), the per-step bucket jobs, and the accessory type that
// makes the instances through dynamics start-up.
namespace {

using qv_dynamics_test::DynamicsTest;

// Turns about Y at a fixed rate (degrees per second) from a start angle, standing at x = 3; counts its
// calls (the bucket jobs call it from several threads).
class TurningDelegate : public qvIDynAnimatedAccessoryDelegate {
public:
    explicit TurningDelegate(float degrees_per_second = 90.0f) : rate(degrees_per_second) {}
    int Initialise(void*) override { return 0; }
    void Initialise(qvDynAnimatedAccessoryInstance*) override { ++initialised; }
    bool Animate(qvDynAnimatedAccessoryInstance*, qvM34* out, std::int32_t time_ms) override {
        animated.fetch_add(1);
        Pose(out, time_ms);
        return true;
    }
    void GetBoundsAndMatrix(qvDynAnimatedAccessoryInstance*, qvBox* bounds, qvM34* placement) override {
        *bounds = {{-1.0f, -1.0f, -1.0f}, {1.0f, 1.0f, 1.0f}};
        qv_M34_SetIdentity(placement);
    }
    void Pose(qvM34* out, std::int32_t time_ms) const {
        qv_M34_SetRotateY(out, start + rate * static_cast<float>(time_ms) * 0.001f);
        out->m[3][0] = 3.0f;
    }

    float rate;
    float start = 0.0f;
    int initialised = 0;
    std::atomic<int> animated{0};
};

// The registered class the accessory description names.
class DescribedTurningDelegate : public TurningDelegate {};

// Every registered instance, whatever its bucket.
int Registered() {
    int total = 0;
    for (int b = 0; b < kQvAnimatedAccessoryMaxBuckets; ++b) total += qv_AnimatedAccessories_GetBucketSize(b);
    return total;
}

bool SameMatrix(const qvM34& a, const qvM34& b, float tolerance = 1e-5f) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c)
            if (std::fabs(a.m[r][c] - b.m[r][c]) > tolerance) return false;
    return true;
}

class AnimatedAccessoryTest : public DynamicsTest {
protected:
    void SetUp() override {
        DynamicsTest::SetUp();
        qv_AnimatedAccessories_SetBucketCount(0);  // no buckets: the first binding makes one
        qv_DynHistory_Clear();
    }
    void TearDown() override {
        instances.clear();  // before the lumps
        qv_AnimatedAccessories_SetBucketCount(0);
        qv_DynHistory_Clear();
        qv_Physics_GetNetworkServices().sessionState = nullptr;
        qv_AnimatedAccessories_Shutdown();
        DynamicsTest::TearDown();
    }
    qvDynAnimatedAccessoryInstance* Make(QV::Lump* lump, TurningDelegate* delegate) {
        instances.push_back(std::make_unique<qvDynAnimatedAccessoryInstance>(nullptr, lump, delegate));
        return instances.back().get();
    }
    QV::Lump* PlainLump() {
        auto* lump = new QV::Lump("plain");
        lumps.push_back(lump);
        return lump;
    }

    std::vector<std::unique_ptr<qvDynAnimatedAccessoryInstance>> instances;
};

TEST_F(AnimatedAccessoryTest, TheRegistryMakesItsFirstBucketAtTheFirstBindingHoldsAtMostSixteenAndKeepsEveryInstance) {
    TurningDelegate delegate;
    EXPECT_EQ(qv_AnimatedAccessories_GetBucketSize(0), 0);
    qvDynAnimatedAccessoryInstance* first = Make(PlainLump(), &delegate);
    EXPECT_EQ(qv_AnimatedAccessories_GetBucketCount(), 1) << "the first binding made one bucket";
    EXPECT_EQ(qv_AnimatedAccessories_GetInstance(0, 0), first);
    EXPECT_EQ(first->GetLump()->dynamicsInstance, static_cast<qvIDynInstance*>(first));
    EXPECT_EQ(delegate.initialised, 1);

    qv_AnimatedAccessories_SetBucketCount(32);
    EXPECT_EQ(qv_AnimatedAccessories_GetBucketCount(), 16);
    EXPECT_EQ(qv_AnimatedAccessories_GetNextBucket(), 0);
    for (int i = 0; i < 19; ++i) Make(PlainLump(), &delegate);
    // Round robin from bucket 0: 20 instances over 16 buckets.
    EXPECT_EQ(qv_AnimatedAccessories_GetBucketSize(0), 3) << "the first one and two of the new ones";
    EXPECT_EQ(qv_AnimatedAccessories_GetBucketSize(2), 2);
    EXPECT_EQ(qv_AnimatedAccessories_GetBucketSize(3), 1);

    // Shrinking keeps every instance (the dropped buckets' move round robin into the others).
    qv_AnimatedAccessories_SetBucketCount(3);
    EXPECT_EQ(Registered(), 20);
    EXPECT_EQ(qv_AnimatedAccessories_GetBucketSize(3), 0);
    qv_AnimatedAccessories_Update();
    EXPECT_EQ(delegate.animated.load(), 20) << "every instance is still updated after the shrink";

    // An instance's end takes it out of its bucket.
    instances.clear();
    EXPECT_EQ(Registered(), 0);
}

TEST_F(AnimatedAccessoryTest, WithoutABodyTheLumpFollowsTheMotionInTheFrameUpdateAndInTheDynamicsStep) {
    TurningDelegate delegate(45.0f);
    qvDynAnimatedAccessoryInstance* instance = Make(PlainLump(), &delegate);
    qv_AnimatedAccessories_Update();
    qvM34 expected;
    delegate.Pose(&expected, qv_AR_GetAnimationTimeMs());
    EXPECT_TRUE(SameMatrix(instance->GetLump()->localMatrix, expected));

    qv_Time_SetMechanicsMs(2000);
    EXPECT_TRUE(instance->ProcessDynamics());
    delegate.Pose(&expected, 2000);
    EXPECT_TRUE(SameMatrix(instance->GetLump()->localMatrix, expected)) << "the step poses at the mechanics time";
}

TEST_F(AnimatedAccessoryTest, KnockedOffAlwaysLeavesAnUndoRecordAndBackOnTargetOnlyInANetworkSession) {
    TurningDelegate delegate(10.0f);
    QV::Lump* lump = BodyLump();
    qvDynAnimatedAccessoryInstance* instance = Make(lump, &delegate);
    qvPhysicsObject* body = lump->physicsObject;
    qv_Time_SetMechanicsMs(400);
    instance->OnBodyAttached(lump, nullptr);
    EXPECT_EQ(body->delegate, static_cast<qvIDynSimpleObjectDelegate*>(instance));
    EXPECT_EQ(instance->GetBindTime(), 400);

    // The step after the binding: the body starts exactly on the motion (in its packed form) and keeps still.
    qv_Time_SetMechanicsMs(440);
    body->velocity = {5.0f, 0.0f, 0.0f};
    ASSERT_TRUE(instance->IsOnTarget());
    instance->ProcessDynamics();
    EXPECT_EQ(body->contactMode, 2);
    EXPECT_EQ(body->velocity.x, 0.0f) << "on target the body keeps still";
    EXPECT_TRUE(body->stateFlags & kQvStateKeepFreezeTime);
    EXPECT_FALSE(body->stateFlags & kQvStatePhysicsOwned);
    EXPECT_EQ(qv_DynHistory_Count(), 0u);

    // A contact while the body is far from the pose: it would need more than the maximum turn.
    qv_M34_SetRotateY(&body->worldMatrix, 150.0f);
    EXPECT_EQ(instance->OnContactMode(body, nullptr), 12) << "the contact is dropped and looked at again";
    EXPECT_FALSE(instance->IsOnTarget());
    EXPECT_EQ(qv_DynHistory_Count(), 1u) << "being knocked off is always recorded";
    EXPECT_TRUE(body->stateFlags & kQvStatePhysicsOwned);
    EXPECT_NEAR(std::sqrt(qv_V3_Dot(body->omega, body->omega)), kQvAnimatedAccessoryMaxAngularSpeed, 1e-3f);
    EXPECT_EQ(body->contactMode, 0);

    // Settling back where the motion can be followed: outside a session nothing is recorded.
    delegate.Pose(&body->worldMatrix, 480 + qv_AnimatedAccessories_GetEventPlaybackDelay());
    qv_Time_SetMechanicsMs(480);
    body->freezeTime = 0;
    instance->ProcessDynamics();
    EXPECT_TRUE(instance->IsOnTarget());
    EXPECT_EQ(body->freezeTime, 480) << "a body driven back onto the motion is stamped with the step";
    EXPECT_EQ(qv_DynHistory_Count(), 1u);

    // Knocked off and back in a network session: both recorded, and rolling back restores the flag.
    qv_Physics_GetNetworkServices().sessionState = [] { return 3; };
    qv_Time_SetMechanicsMs(520);
    qv_M34_SetRotateY(&body->worldMatrix, -120.0f);
    instance->OnContactMode(body, nullptr);
    qv_Time_SetMechanicsMs(560);
    delegate.Pose(&body->worldMatrix, 560 + qv_AnimatedAccessories_GetEventPlaybackDelay());
    instance->ProcessDynamics();
    EXPECT_TRUE(instance->IsOnTarget());
    EXPECT_EQ(qv_DynHistory_Count(), 3u);
    qv_DynHistory_UndoTo(540);
    EXPECT_FALSE(instance->IsOnTarget()) << "the roll-back past the return finds it knocked off";
    qv_DynHistory_UndoTo(500);
    EXPECT_TRUE(instance->IsOnTarget());
    // An instance that goes takes its records out of the history: no roll-back reaches it afterwards.
    ASSERT_EQ(qv_DynHistory_Count(), 1u);
    instances.clear();
    EXPECT_EQ(qv_DynHistory_Count(), 0u);
    EXPECT_EQ(body->delegate, qv_Physics_DefaultDelegate()) << "the body's delegate is the shared one again";
    EXPECT_EQ(lump->dynamicsInstance, nullptr);
}

TEST_F(AnimatedAccessoryTest, EachOfAThousandInstancesOverSixteenBucketsIsProcessedOncePerStep) {
    qv_AnimatedAccessories_SetBucketCount(16);
    std::vector<std::unique_ptr<TurningDelegate>> delegates;
    for (int i = 0; i < 1000; ++i) {
        delegates.push_back(std::make_unique<TurningDelegate>());
        Make(PlainLump(), delegates.back().get());
    }
    std::atomic<int> pre{0};
    static std::atomic<int>* s_pre = &pre;
    qv_AnimatedAccessories_SetDispatchCallbacks([] { s_pre->fetch_add(1); }, nullptr);
    // Through the physics tick's slot, as every step calls it.
    qv_AnimatedAccessories_Startup();
    ASSERT_EQ(qv_Physics_GetDynamicsServices().accessoriesTick, qv_AnimatedAccessories_ProcessDynamics);
    for (int step = 0; step < 3; ++step) qv_Physics_GetDynamicsServices().accessoriesTick();
    for (const auto& d : delegates) ASSERT_EQ(d->animated.load(), 3);
    EXPECT_EQ(pre.load(), 3);
    EXPECT_FALSE(qv_AnimatedAccessories_IsProcessing());
    qv_AnimatedAccessories_SetDispatchCallbacks(nullptr, nullptr);
}

// ---- Through the accessory type, with dynamics started (child process) --------------------------------------

// A windmill type: a root "mill" whose "[APP_DATA]" names the animated delegate class; the root has a body.
void WriteMill(const std::string& folder) {
    std::filesystem::create_directories(folder);
    QV::Lump mill("mill");
    ASSERT_EQ(mill.SaveFile((folder + "/accessory").c_str(), 0, 0), 0);
    std::ofstream text(folder + "/accessory.txt", std::ios::binary);
    text << "[DYNAMICS]\r\n<mass>\r\n5\r\n<shape>\r\nDefault\r\n1\r\nAlignedCuboid\r\n-0.5,-0.5,-0.5\r\n0.5,0.5,0.5\r\n"
         << "[APP_DATA]\r\n<AnimatedAccessoryDelegate>\r\nDescribedTurningDelegate\r\n";
}

TEST(AnimatedAccessoryTypes, TheTypeMakesAnimatedInstancesThatFollowTheirMotionAndGoWithTheirLump) {
    qv_test::TempFolder dir;
    QV_RUN_IN_CHILD({
        QV_CHILD_CHECK(chdir(dir.Path().c_str()) == 0);
        qv_File_Init();
        QV_CHILD_CHECK(qv_Dynamics_Startup() == 0);
        QV_CHILD_CHECK(qv_DynPool_CreateRoot() == 0);
        QV_CHILD_CHECK(qv_Physics_GetDynamicsServices().accessoriesTick == qv_AnimatedAccessories_ProcessDynamics);
        QV::ClassFactory::Register<DescribedTurningDelegate>("DescribedTurningDelegate");
        WriteMill(dir / "mill");
        const QV::LumpContext context;
        qvDynAccessoryType* type = qv_DynAccessoryType_FindOrLoad((dir / "mill").c_str(), context);
        QV_CHILD_CHECK(type && type->animatedDelegate) << "the description's delegate was not made";

        // The described motion: an instance made with the instance lump.
        QV::Lump* described = type->CreateInstanceAt(nullptr, "described");
        auto* instance = static_cast<qvDynAnimatedAccessoryInstance*>(
            static_cast<qvIDynInstance*>(described->dynamicsInstance));
        QV_CHILD_CHECK(instance && instance->GetDelegate() == type->animatedDelegate);
        QV_CHILD_CHECK(Registered() == 1);

        // A given motion replaces it.
        TurningDelegate given(30.0f);
        QV::Lump* animated = type->CreateAnimatedInstance(nullptr, &given, "given");
        auto* own = static_cast<qvDynAnimatedAccessoryInstance*>(static_cast<qvIDynInstance*>(animated->dynamicsInstance));
        QV_CHILD_CHECK(own && own->GetDelegate() == &given);
        QV_CHILD_CHECK(Registered() == 2) << "the replaced instance stayed registered";
        qv_AnimatedAccessories_Update();
        qvM34 expected;
        given.Pose(&expected, qv_AR_GetAnimationTimeMs());
        QV_CHILD_CHECK(SameMatrix(animated->localMatrix, expected)) << "the frame update did not pose it";

        // Brought to life: the body takes the instance as its delegate.
        QV_CHILD_CHECK(qv_DynPool_Activate(animated, nullptr) == kQvPoolActivated);
        QV_CHILD_CHECK(animated->physicsObject &&
                       animated->physicsObject->delegate == static_cast<qvIDynSimpleObjectDelegate*>(own));

        // The instances go with their lumps.
        delete described;
        QV_CHILD_CHECK(Registered() == 1);
        qv_DynPool_ClearInstances();
        QV_CHILD_CHECK(Registered() == 0);
        type->Release();
        qv_DynPool_DestroyRoot();
        QV_CHILD_CHECK(qv_Dynamics_Shutdown() == 0);
        QV_CHILD_CHECK(!qv_Physics_GetDynamicsServices().accessoriesTick);
    });
}

}  // namespace
