// Accessory instances in a level, end to end through dynamics start-up (in a child process): the static
// stand-ins filed in the level octree and taken out while they live, teleporting, instances brought to life
// at once or made into a given lump, the jointed-matrix clean-up, adopted templates, the list-keeping
// callbacks and the break listener.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "engine/content/context/qv_ContentContext.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Model.h"
#include "engine/dynamics/accessories/qv_DynAccessoryType.h"
#include "engine/dynamics/body/qv_DynBodySetup.h"
#include "engine/dynamics/breakables/qv_DynBreakable.h"
#include "engine/dynamics/pool/qv_DynPool.h"
#include "engine/dynamics/qv_DynamicsStartup.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/maths/forms/qv_Form.h"
#include "engine/maths/forms/qv_Shape.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/physics/core/qv_PhysicsBody.h"
#include "engine/physics/core/qv_PhysicsJoint.h"
#include "engine/physics/core/qv_PhysicsMotion.h"
#include "engine/physics/octree/qv_Octree.h"
#include "support/child_process.h"
#include "support/temp_folder.h"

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
