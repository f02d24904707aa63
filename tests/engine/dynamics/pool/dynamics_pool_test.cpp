// The dynamics pool: the entry table's limit and tree binding through the filter, body pool slots and their
// errors, the bodies a pool's record takes with it, lending (capacity, eviction by score, growing),
// activation of jointed and broken-free lumps, the results of taking bodies back, saved body records,
// breaking free, network numbers, and the medium and motion mode a lent body takes from its kind.
#include "engine/dynamics/dynamics_TestSupport.h"

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/dynamics/history/qv_DynHistory.h"
#include "engine/dynamics/media/qv_DynMedia.h"
#include "engine/dynamics/netstate/qv_DynNetStates.h"
#include "engine/dynamics/pool/qv_DynPool.h"
#include "engine/dynamics/pool/qv_DynPoolState.h"
#include "engine/dynamics/qv_DynamicsState.h"
#include "engine/dynamics/rig/qv_DynRig.h"
#include "engine/dynamics/rig/qv_DynRigPasses.h"
#include "engine/dynamics/volumes/qv_DynVolumes.h"
#include "engine/maths/forms/qv_Shape.h"
#include "engine/physics/core/qv_BodyStateFlags.h"
#include "engine/physics/core/qv_DynCollisionDelegate.h"
#include "engine/physics/core/qv_DynamicsServices.h"
#include "engine/physics/core/qv_PhysicsBody.h"
#include "engine/physics/core/qv_PhysicsJoint.h"
#include "engine/physics/core/qv_PhysicsMotion.h"
#include "engine/physics/core/qv_PhysicsRest.h"
#include "engine/physics/core/qv_PhysicsState.h"
#include "engine/physics/step/qv_MechanicsClock.h"
#include "engine/physics/step/qv_PhysicsHierarchy.h"
#include "engine/physics/step/qv_PhysicsStep.h"
#include "engine/dynamics/recorded/qv_DynRecordedDynamicObject.h"
#include "engine/replay/qv_ActionReplay.h"
#include "engine/system/time/qv_TimerMechanics.h"

namespace {
using namespace qv_dynamics_test;

class PoolTest : public DynamicsTest {
protected:
    void SetUp() override {
        DynamicsTest::SetUp();
        qv_DynPool_RegisterSessionTypes();
    }
    void TearDown() override {
        qv_DynPool_Shutdown();
        pooled.clear();
        DynamicsTest::TearDown();
    }
    // A lump inserted into the level (owned by the test, or by its parent), bound to an entry.
    QV::Lump* Pooled(int entry, QV::Lump* parent = nullptr) {
        auto* lump = new QV::Lump("pooled");
        if (parent) {
            parent->AppendChild(lump);
        } else {
            pooled.emplace_back(lump);
        }
        lump->flags |= kQvLumpInLevel;
        if (entry) qv_DynPool_BindLump(lump, entry);
        return lump;
    }
    // A template lump with a body, an entry for it and a body pool of n bodies.
    int Kind(std::uint32_t n, QV::Lump** template_out = nullptr, std::uint32_t flags = 0) {
        QV::Lump* templ = BodyLump();
        templ->physicsObject->mass = 1.0f;
        const int pool = qv_DynPool_CreateBodyPool(templ, n, 0, 1);
        EXPECT_GE(pool, 1);
        if (template_out) *template_out = templ;
        return qv_DynPool_CreateEntry(templ, pool, flags);
    }
    // A rig set up on the lump, on the rigs' chain.
    qvDynRig* NewRigOn(QV::Lump* lump) {
        rigs.push_back(std::make_unique<qvDynRig>());
        rigs.back()->SetUp(lump, nullptr);
        return rigs.back().get();
    }
    std::vector<std::unique_ptr<QV::Lump>> pooled;  // roots, gone before the fixture's lumps
};

TEST_F(PoolTest, AFullEntryTableCreatesNothing) {
    std::vector<int> made;
    for (int i = 0; i < kQvPoolEntries; ++i) made.push_back(qv_DynPool_CreateEntry(nullptr, 0, 0));
    EXPECT_EQ(made.front(), 1);
    EXPECT_EQ(made.back(), kQvPoolEntries);
    EXPECT_EQ(qv_DynPool_CreateEntry(nullptr, 0, 0), 0);
    QV::Lump* tree = Pooled(0);
    EXPECT_EQ(qv_DynPool_CreateEntryWithValues(tree, 0, 0, 0, 0, 0, 0.0f, 0), 0);
    EXPECT_EQ(tree->poolIndex, 0);  // nothing bound
    EXPECT_EQ(qv_DynPool_RemoveEntry(7), 0);
    EXPECT_EQ(qv_DynPool_CreateEntry(nullptr, 0, 0), 7);  // the lowest free slot
}

// An entry without a shaped template takes its shape from the first lump bound to it, and with a moment
// scale its mass, centre of mass and inertia from that shape; later binds keep what the first one built.
TEST_F(PoolTest, TheFirstBindBuildsTheEntrysShapeAndMassFromTheLumpsModel) {
    QV::Lump* crate = ModelLump({{-1.0f, 0.0f, -1.0f}, {1.0f, 1.0f, 1.0f}});
    crate->flags |= kQvLumpInLevel;
    const int entry = qv_DynPool_CreateEntryWithValues(crate, 0, 0, 0, 0, 0, 0.5f, 0) & 0xFFFF;
    ASSERT_NE(entry, 0);
    const qvDynPoolEntry* record = qv_DynPool_GetEntry(entry);
    ASSERT_NE(record->shape, nullptr) << "no shape from the model";
    // A solid body (moment scale 0.5) of density 1 over the model's 2 x 1 x 2 box.
    EXPECT_NEAR(record->mass, 4.0f, 0.05f);
    EXPECT_NEAR(record->centreOfMass.y, 0.5f, 0.01f);
    EXPECT_GT(record->inertia.y, 0.0f);
    EXPECT_NE(record->options & 0x2, 0u) << "the inertia counts as given";
    const qvShape* first = record->shape;
    QV::Lump* larger = ModelLump({{-5.0f, 0.0f, -5.0f}, {5.0f, 5.0f, 5.0f}});
    qv_DynPool_BindLump(larger, entry);
    EXPECT_EQ(record->shape, first);
    EXPECT_NEAR(record->mass, 4.0f, 0.05f);
    qv_DynPool_BindLump(larger, 0);
    qv_DynPool_RemoveEntry(entry);

    // A lump without a model gives nothing to build from; the entry stays without shape or mass.
    const int bare = qv_DynPool_CreateEntryWithValues(Pooled(0), 0, 0, 0, 0, 0, 0.5f, 0) & 0xFFFF;
    ASSERT_NE(bare, 0);
    EXPECT_EQ(qv_DynPool_GetEntry(bare)->shape, nullptr);
    EXPECT_EQ(qv_DynPool_GetEntry(bare)->mass, 0.0f);
    qv_DynPool_RemoveEntry(bare);
}

TEST_F(PoolTest, ATreeBindsOnlyTheLumpsThroughTheFilter) {
    QV::Lump* root = Pooled(0);
    QV::Lump* clear = Pooled(0, root);
    QV::Lump* set = Pooled(0, root);
    QV::Lump* below = Pooled(0, set);
    root->queryMask = 0x1;
    clear->queryMask = 0x3;
    set->queryMask = 0x4;
    below->queryMask = 0x0;
    const int result = qv_DynPool_CreateEntryWithValues(root, 0x4, 0, 0, 0, 0, 0.0f, 0);
    const int entry = result & 0xFFFF;
    ASSERT_NE(entry, 0);
    EXPECT_EQ(root->poolIndex, entry);
    EXPECT_EQ(clear->poolIndex, entry);
    EXPECT_EQ(set->poolIndex, 0);
    EXPECT_EQ(below->poolIndex, entry);
    EXPECT_EQ(qv_DynPool_GetEntry(entry)->boundLumps, 3);
    EXPECT_EQ(qv_DynPool_GetEntryFlags(entry), 0x17E07u);
    qv_DynPool_RemoveEntry(entry);
    EXPECT_EQ(root->poolIndex, 0);
    EXPECT_EQ(below->poolIndex, 0);
}

// One bind on its own: the filter leaves a lump alone without failing, a rebind moves the lump's count
// from its old entry to the new one, and an entry number that names nothing fails.
TEST_F(PoolTest, OneBindFiltersMovesTheCountAndRefusesAMissingEntry) {
    const int first = qv_DynPool_CreateEntry(nullptr, 0, 0);
    const int second = qv_DynPool_CreateEntry(nullptr, 0, 0);
    ASSERT_NE(first, 0);
    ASSERT_NE(second, 0);
    QV::Lump* lump = Pooled(0);
    lump->queryMask = 0x6;

    qvDynPoolBindContext filtered;
    filtered.mask = 0x4;
    filtered.value = 0;
    filtered.entry = first;
    EXPECT_TRUE(qv_DynPool_BindOne(lump, filtered));
    EXPECT_EQ(lump->poolIndex, 0);

    qvDynPoolBindContext to_first;
    to_first.mask = 0x4;
    to_first.value = 0x4;
    to_first.entry = first;
    to_first.extraFlags = 0x20;
    EXPECT_TRUE(qv_DynPool_BindOne(lump, to_first));
    EXPECT_EQ(lump->poolIndex, first);
    EXPECT_EQ(lump->poolFlags & 0x20, 0x20);
    EXPECT_EQ(qv_DynPool_GetEntry(first)->boundLumps, 1);

    qvDynPoolBindContext to_second;
    to_second.entry = second;
    EXPECT_TRUE(qv_DynPool_BindOne(lump, to_second));
    EXPECT_EQ(lump->poolIndex, second);
    EXPECT_EQ(qv_DynPool_GetEntry(first)->boundLumps, 0);
    EXPECT_EQ(qv_DynPool_GetEntry(second)->boundLumps, 1);

    qvDynPoolBindContext missing;
    missing.entry = 2047;
    EXPECT_FALSE(qv_DynPool_BindOne(lump, missing));
    EXPECT_EQ(lump->poolIndex, second);
    qv_DynPool_RemoveEntry(first);
    qv_DynPool_RemoveEntry(second);
}

TEST_F(PoolTest, BodyPoolSlotsAndTheirErrors) {
    for (int n : {0, 51}) {
        EXPECT_EQ(qv_DynPool_ReleaseBodyPool(n), kQvPoolErrMissing);
        EXPECT_EQ(qv_DynPool_GetCapacity(n), 0);
    }
    // A template without a body: nothing is cloned, and no pool takes a slot.
    QV::Lump* bodiless = Pooled(0);
    EXPECT_EQ(qv_DynPool_CreateBodyPool(bodiless, 3, 0, 1), kQvPhysErrNoBody);
    QV::Lump* templ = BodyLump();
    for (int i = 1; i <= kQvBodyPools; ++i) ASSERT_EQ(qv_DynPool_CreateBodyPool(templ, 1, 0, 1), i);
    EXPECT_EQ(qv_DynPool_CreateBodyPool(templ, 1, 0, 1), kQvPoolErrFull);
    EXPECT_EQ(qv_DynPool_ReleaseBodyPool(3), 0);
    EXPECT_EQ(qv_DynPool_ReleaseBodyPool(3), kQvPoolErrMissing);
    EXPECT_EQ(qv_DynPool_CreateBodyPool(templ, 1, 0, 1), 3);
}

using qv_physics_test::WatchedShape;

// A pool's record deletes its idle bodies however it goes: released, or left in the dynamics record to
// the process end (a run that ends without the engine's shut-down, such as a benchmark). The bodies share
// a shape that the template lets go of, so the shape goes with the last body deleted.
TEST_F(PoolTest, APoolsRecordDeletesItsIdleBodiesHoweverItGoes) {
    constexpr std::uint32_t kShareShape = 0x1;
    struct Case {
        const char* end;
        void (*drop)(int pool);
    };
    const Case cases[] = {
        {"released", [](int pool) { EXPECT_EQ(qv_DynPool_ReleaseBodyPool(pool), 0); }},
        {"left to the process end",
         [](int pool) { qv_Dynamics_State().pool.bodyPools[static_cast<std::size_t>(pool - 1)].reset(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.end);
        bool deleted = false;
        QV::Lump* templ = BodyLump(0, false);
        auto* shape = new WatchedShape(&deleted);
        qv_Physics_SetShape(templ->physicsObject, shape);
        shape->Release();  // the template's body holds the only reference
        const int pool = qv_DynPool_CreateBodyPool(templ, 3, kShareShape, 1);
        ASSERT_GE(pool, 1);
        qv_Physics_SetShape(templ->physicsObject, nullptr);
        EXPECT_FALSE(deleted);  // the pool's bodies hold it
        c.drop(pool);
        EXPECT_TRUE(deleted);
    }
}

float ScoreByNumber(QV::Lump* lump, QV::Lump*) { return static_cast<float>(lump->lumpNumber); }

TEST_F(PoolTest, APoolLendsItsBodiesThenEvictsOrGrows) {
    const int entry = Kind(2);
    std::vector<QV::Lump*> lumps_made;
    for (int i = 0; i < 4; ++i) lumps_made.push_back(Pooled(entry));
    EXPECT_EQ(qv_DynPool_Activate(lumps_made[0], nullptr), kQvPoolActivated);
    EXPECT_EQ(qv_DynPool_Activate(lumps_made[1], nullptr), kQvPoolActivated);
    EXPECT_EQ(qv_DynPool_GetInUse(qv_DynPool_GetEntry(entry)->bodyPool), 2);
    EXPECT_EQ(qv_DynPool_EntryFreeCount(entry), 0);
    EXPECT_EQ(qv_DynPool_Activate(lumps_made[0], nullptr), kQvPoolAlreadyLive);
    // Out of bodies, no score, no growing: 4.
    EXPECT_EQ(qv_DynPool_Activate(lumps_made[2], nullptr), kQvPoolNoBody);
    EXPECT_EQ(lumps_made[2]->physicsObject, nullptr);

    // With a score, a lower-scored lump gives its body up.
    qv_DynPool_GetEntry(entry)->score = ScoreByNumber;
    lumps_made[0]->lumpNumber = 5;
    lumps_made[1]->lumpNumber = 1;
    lumps_made[2]->lumpNumber = 3;
    EXPECT_EQ(qv_DynPool_Activate(lumps_made[2], nullptr), kQvPoolActivated);
    EXPECT_EQ(lumps_made[1]->physicsObject, nullptr);
    EXPECT_NE(lumps_made[1]->poolFlags & kQvPoolWasEvicted, 0);
    EXPECT_NE(lumps_made[0]->physicsObject, nullptr);
    lumps_made[3]->lumpNumber = 0;  // lower than every lender: nobody gives way
    EXPECT_EQ(qv_DynPool_Activate(lumps_made[3], nullptr), kQvPoolNoBody);

    // Growing on demand adds one body, and the bodies lent so far stay where they are.
    qvPhysicsObject* lent = lumps_made[0]->physicsObject;
    qv_DynPool_SetGrowOnDemand(true);
    EXPECT_EQ(qv_DynPool_Activate(lumps_made[3], nullptr), kQvPoolActivated);
    EXPECT_EQ(qv_DynPool_GetCapacity(qv_DynPool_GetEntry(entry)->bodyPool), 3);
    EXPECT_EQ(lumps_made[0]->physicsObject, lent);
}

// Eviction passes over a locked body, the protected body and the bodies of its non-zero group, whether
// or not their entry scores them; an activation protects the body of the lump that touched it.
TEST_F(PoolTest, EvictionSparesLockedAndProtectedBodies) {
    enum Taken { kLow, kHigh, kNone };
    struct Case {
        const char* name;
        bool scored;          // the lenders' entry has a score (only the lower lender scores below the request)
        std::uint32_t lock;   // lock bits on the lower lender
        bool protectLow;      // the lower lender is the protected body
        std::uint32_t group;  // the higher lender is protected, and both carry this group word
        Taken taken;
    };
    const Case cases[] = {
        {"free lender", true, 0, false, 0, kLow},
        {"rotation locked", true, kQvStateLockRotation, false, 0, kNone},
        {"translation locked", true, kQvStateLockTranslation, false, 0, kNone},
        {"protected", true, 0, true, 0, kNone},
        {"protected's group", true, 0, false, 0x4, kNone},
        {"protected's group of 0", true, 0, false, 0, kLow},
        {"unscored locked", false, kQvStateFixed, false, 0, kHigh},
        {"unscored protected", false, 0, true, 0, kHigh},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int lenders = Kind(2);
        const int requests = qv_DynPool_CreateEntry(nullptr, qv_DynPool_GetEntry(lenders)->bodyPool, 0);
        qv_DynPool_GetEntry(requests)->score = ScoreByNumber;
        if (c.scored) qv_DynPool_GetEntry(lenders)->score = ScoreByNumber;
        QV::Lump* high = Pooled(lenders);
        QV::Lump* low = Pooled(lenders);
        QV::Lump* asking = Pooled(requests);
        high->lumpNumber = 4;
        low->lumpNumber = 1;
        asking->lumpNumber = 3;
        ASSERT_EQ(qv_DynPool_Activate(high, nullptr), kQvPoolActivated);
        ASSERT_EQ(qv_DynPool_Activate(low, nullptr), kQvPoolActivated);
        low->physicsObject->stateFlags |= c.lock;
        if (c.protectLow) qv_DynPool_SetProtectedBody(low->physicsObject);
        if (std::string_view(c.name).starts_with("protected's group")) {
            high->physicsObject->groupMasks[0] = c.group;
            low->physicsObject->groupMasks[0] = c.group;
            qv_DynPool_SetProtectedBody(high->physicsObject);
        }
        const qvPhysicsObject* lowBody = low->physicsObject;
        const qvPhysicsObject* highBody = high->physicsObject;
        const int result = qv_DynPool_Activate(asking, nullptr);
        qv_DynPool_SetProtectedBody(nullptr);
        EXPECT_EQ(result, c.taken == kNone ? kQvPoolNoBody : kQvPoolActivated);
        EXPECT_EQ(low->physicsObject == nullptr, c.taken == kLow);
        EXPECT_EQ(high->physicsObject == nullptr, c.taken == kHigh);
        if (c.taken != kNone) {
            EXPECT_EQ(asking->physicsObject, c.taken == kLow ? lowBody : highBody);
        }
        for (QV::Lump* lump : {high, low, asking}) {
            if (lump->physicsObject) lump->physicsObject->stateFlags &= ~kQvStateFixed;
            qv_DynPool_Deactivate(lump);
            qv_DynPool_BindLump(lump, 0);
        }
    }

    // The lump that touched the requester keeps its body through the activation it caused.
    const int entry = Kind(1);
    qv_DynPool_GetEntry(entry)->score = ScoreByNumber;
    QV::Lump* toucher = Pooled(entry);
    QV::Lump* touched = Pooled(entry);
    toucher->lumpNumber = 1;
    touched->lumpNumber = 5;
    ASSERT_EQ(qv_DynPool_Activate(toucher, nullptr), kQvPoolActivated);
    qvPhysicsObject* held = toucher->physicsObject;
    EXPECT_EQ(qv_DynPool_Activate(touched, toucher), kQvPoolNoBody);
    EXPECT_EQ(toucher->physicsObject, held);
    EXPECT_EQ(qv_DynPool_ProtectedBody(), nullptr) << "only while the activation runs";
    EXPECT_EQ(qv_DynPool_Activate(touched, nullptr), kQvPoolActivated) << "untouched, it is taken";
}

TEST_F(PoolTest, JointedChildrenActivateTheirAncestorUnlessBrokenFree) {
    const int free_kind = Kind(2);
    QV::Lump* jointed_template = nullptr;
    const int jointed_kind = Kind(2, &jointed_template);
    qvPhysicsJoint* joint = qv_PhysicsJoint_New();
    joint->type = kQvJointBall;
    jointed_template->physicsObject->joint = joint;
    QV::Lump* parent = Pooled(free_kind);
    QV::Lump* child = Pooled(jointed_kind, parent);
    EXPECT_EQ(qv_DynPool_Activate(child, nullptr), kQvPoolActivated);
    EXPECT_NE(parent->physicsObject, nullptr);
    EXPECT_EQ(child->physicsObject, nullptr);
    EXPECT_EQ(qv_DynPool_Deactivate(parent), kQvPoolReturned);

    child->poolFlags |= kQvLumpBrokenFree;
    EXPECT_EQ(qv_DynPool_Activate(child, nullptr), kQvPoolActivated);
    ASSERT_NE(child->physicsObject, nullptr);
    EXPECT_EQ(parent->physicsObject, nullptr);
    EXPECT_EQ(child->physicsObject->parentLump, nullptr);  // a free body in the world
    EXPECT_EQ(qv_Physics_GetWorld(child), qv_Physics_GetDefaultWorld());
    qv_DynPool_Deactivate(child);
    jointed_template->physicsObject->joint = nullptr;
    qv_PhysicsJoint_Release(joint);
}

TEST_F(PoolTest, ActivatingChildrenPreStepsASimulatedBodyOnlyWhileTheStepRuns) {
    const struct {
        bool stepRunning;
        std::uint32_t flags;
        bool preStepped;
    } cases[] = {
        {true, kQvPhysDynamic, true},
        {false, kQvPhysDynamic, false},  // outside a step the step's own preparation sees the children
        {true, 0, false},                // a body the step does not simulate
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.stepRunning << " " << c.flags);
        QV::Lump* root = Pooled(Kind(1));
        ASSERT_EQ(qv_DynPool_Activate(root, nullptr), kQvPoolActivated);
        QV::Lump* child = Pooled(Kind(1), root);
        root->poolFlags |= kQvPoolWithChildren;
        qvPhysicsObject* body = root->physicsObject;
        body->flags = (body->flags & ~kQvPhysDynamic) | c.flags;
        qvHierarchyRecord record{};
        body->hierarchyRecord = &record;
        qv_Physics_SetStepRunning(c.stepRunning);
        qv_DynPool_ActivateChildren(root);
        qv_Physics_SetStepRunning(false);
        EXPECT_NE(child->physicsObject, nullptr) << "the bound child is activated either way";
        EXPECT_EQ(body->resolveQueued != 0, c.preStepped);
        EXPECT_EQ(record.state, c.preStepped ? -1 : 0) << "its joint rows are built again";
        body->hierarchyRecord = nullptr;
        while (qv_Physics_TakeResolve()) {
        }
    }
}

TEST_F(PoolTest, TakingBodiesBackAndSavedRecords) {
    const int entry = Kind(1);
    QV::Lump* unbound = Pooled(0);
    EXPECT_EQ(qv_DynPool_Deactivate(unbound), kQvPoolNothing);
    QV::Lump* sleeping = Pooled(entry);
    EXPECT_EQ(qv_DynPool_Deactivate(sleeping), kQvPoolSleeping);
    QV::Lump* own_body = BodyLump();
    EXPECT_EQ(qv_DynPool_Deactivate(own_body), kQvPoolBodyNotPooled);

    ASSERT_EQ(qv_DynPool_Activate(sleeping, nullptr), kQvPoolActivated);
    EXPECT_EQ(sleeping->physicsObject->stateValue, 1.0f);
    sleeping->physicsObject->stateValue = 0.25f;
    sleeping->physicsObject->tuningValue = 7.0f;
    EXPECT_EQ(qv_DynPool_Deactivate(sleeping), kQvPoolReturned);
    EXPECT_NE(sleeping->poolFlags & kQvPoolSavedRecord, 0);
    EXPECT_EQ(qv_DynPool_EntryFreeCount(entry), 1);
    // The next activation of the same lump gets both back (through another lump's use of the body).
    QV::Lump* other = Pooled(entry);
    ASSERT_EQ(qv_DynPool_Activate(other, nullptr), kQvPoolActivated);
    EXPECT_EQ(other->physicsObject->stateValue, 1.0f);
    other->physicsObject->stateValue = 0.0f;
    qv_DynPool_Deactivate(other);
    ASSERT_EQ(qv_DynPool_Activate(sleeping, nullptr), kQvPoolActivated);
    EXPECT_EQ(sleeping->physicsObject->stateValue, 0.25f);
    EXPECT_EQ(sleeping->physicsObject->tuningValue, 7.0f);
    EXPECT_EQ(sleeping->poolFlags & kQvPoolSavedRecord, 0);

    // A shape led by an enabled crushable cuboid is its owner's: the body stays with the lump (8).
    qvPhysicsObject* body = sleeping->physicsObject;
    qvShape* lent = body->shape;
    qvShape* crushable = qv_Shape_Create(QV_FORM_CRUSHABLE_CUBOID);
    ASSERT_NE(crushable, nullptr);
    body->shape = crushable;
    EXPECT_EQ(qv_DynPool_Deactivate(sleeping), kQvPoolFormInUse);
    EXPECT_EQ(sleeping->physicsObject, body);
    body->shape = lent;
    crushable->Release();
    EXPECT_EQ(qv_DynPool_Deactivate(sleeping), kQvPoolReturned);
}

class BreakSpy : public qvIDynCollisionDelegate {
public:
    void OnCollision(const qvDynCollisionReport&) override {}
    void OnBreakFree(qvPhysicsObject* body, qvPhysicsObject* other) override {
        ++calls;
        lastBody = body;
        lastOther = other;
    }
    void OnStepContact(qvPhysicsObject*, qvPhysicsObject*, std::uintptr_t) override {}
    int calls = 0;
    qvPhysicsObject* lastBody = nullptr;
    qvPhysicsObject* lastOther = nullptr;
};

TEST_F(PoolTest, BreakingFreeIsToldOnce) {
    QV::Lump* templ = nullptr;
    const int entry = Kind(1, &templ);
    BreakSpy spy;
    auto* template_body = dynamic_cast<qvDynSimpleObject*>(templ->physicsObject);
    ASSERT_NE(template_body, nullptr);
    template_body->extra = &spy;
    template_body->ownership |= kQvPhysBorrowedCollisionDelegate;
    QV::Lump* lump = Pooled(entry);
    ASSERT_EQ(qv_DynPool_Activate(lump, nullptr), kQvPoolActivated);
    QV::Lump* hitter = BodyLump();
    EXPECT_TRUE(qv_DynPool_MarkBrokenFree(lump, hitter));
    EXPECT_FALSE(qv_DynPool_MarkBrokenFree(lump, hitter));
    EXPECT_EQ(spy.calls, 1);
    EXPECT_EQ(spy.lastBody, lump->physicsObject);
    EXPECT_EQ(spy.lastOther, hitter->physicsObject);
    EXPECT_TRUE(qv_DynPool_MarkFreeJointBroken(lump, nullptr));
    EXPECT_EQ(spy.calls, 2);
    EXPECT_FALSE(qv_DynPool_MarkBrokenFree(Pooled(0), nullptr));  // not bound
    qv_DynPool_Deactivate(lump);
    template_body->extra = nullptr;
}

TEST_F(PoolTest, NetworkNumbersStepAboveTheBase) {
    const int entry = qv_DynPool_CreateEntry(nullptr, 0, 0);
    QV::Lump* root = Pooled(entry);
    QV::Lump* unbound = Pooled(0, root);
    QV::Lump* second = Pooled(entry, root);
    const struct {
        std::uint32_t base;
        std::uint32_t first, second;
    } cases[] = {{0x20000u, 0x20000u | 0x400000u, 0x20000u | 0x800000u},
                 {0x100u, 0x100u | 0x10000u, 0x100u | 0x20000u},
                 {0u, 0u, 0u},
                 {0x10000001u, 0u, 0u}};  // no step fits in 32 bits: nothing assigned
    for (const auto& c : cases) {
        SCOPED_TRACE(c.base);
        root->uid = second->uid = unbound->uid = 0;
        qv_DynPool_AssignNetworkNumbers(c.base, root);
        EXPECT_EQ(root->uid, c.first);
        EXPECT_EQ(second->uid, c.second);
        EXPECT_EQ(unbound->uid, 0u);
    }
}

// ---- Leaving the world and the replay ------------------------------------------------------------------------

class OutOfWorldSpy : public qvIDynSimpleObjectDelegate {
public:
    void OnSentOutOfWorld(qvPhysicsObject*) override { ++sent; }
    int sent = 0;
};

std::uint32_t Recorded(const qvARSessionType* type) { return type ? type->items_recorded : 0u; }

TEST_F(PoolTest, SendingOutOfTheWorldParksTheBodyAndRecordsTheFlagOnce) {
    const int entry = Kind(1);
    QV::Lump* lump = Pooled(entry);
    ASSERT_EQ(qv_DynPool_Activate(lump, nullptr), kQvPoolActivated);
    qvPhysicsObject* body = lump->physicsObject;
    OutOfWorldSpy spy;
    body->delegate = &spy;
    body->velocity = {1.0f, 2.0f, 3.0f};
    body->frozen = 0;
    const float y = body->worldMatrix.m[3][1];
    const qvARSessionType* type = qv_Dynamics_State().pool.outOfWorldType;
    ASSERT_NE(type, nullptr);
    EXPECT_STREQ(type->name, "POOL_(UN)out of world");
    const std::uint32_t before = Recorded(type);

    qv_Physics_SendOutOfWorld(lump);
    EXPECT_EQ(body->worldMatrix.m[3][1], y - 100000.0f);
    EXPECT_NE(lump->poolFlags & kQvLumpOutOfWorld, 0);
    EXPECT_TRUE(body->frozen);
    EXPECT_EQ(body->velocity.x, 0.0f);
    EXPECT_EQ(body->freezeTime, qv_Time_GetMechanicsMs());
    EXPECT_EQ(body->stateFlags & kQvStateFreezeAtEnd, 0u) << "outside a step it is frozen already";
    qv_Physics_SetStepRunning(true);
    qv_Physics_SendOutOfWorld(lump);  // lower again, but the flag, its record and the delegate only once
    qv_Physics_SetStepRunning(false);
    EXPECT_NE(body->stateFlags & kQvStateFreezeAtEnd, 0u) << "within a step it stays frozen at its end";
    body->stateFlags &= ~kQvStateFreezeAtEnd;
    EXPECT_EQ(spy.sent, 1);
    EXPECT_EQ(Recorded(type), before + 1);

    qv_DynPool_SetOutOfWorld(lump, false);
    EXPECT_EQ(lump->poolFlags & kQvLumpOutOfWorld, 0);
    qv_DynPool_SetOutOfWorld(lump, false);  // no change, no record
    EXPECT_EQ(Recorded(type), before + 2);
    body->delegate = qv_Physics_DefaultDelegate();
    qv_DynPool_Deactivate(lump);
}

TEST_F(PoolTest, OutOfWorldItemsReplayByTheirDirection) {
    const qvARSessionType* type = qv_Dynamics_State().pool.outOfWorldType;
    ASSERT_NE(type, nullptr);
    QV::Lump* lump = Pooled(0);
    const auto address = reinterpret_cast<std::uintptr_t>(lump);
    const struct {
        bool returned;
        float direction;
        bool out;
    } cases[] = {{false, 1.0f, true}, {false, -1.0f, false}, {true, 1.0f, false}, {true, -1.0f, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.returned << " " << c.direction);
        lump->poolFlags = c.out ? 0 : kQvLumpOutOfWorld;
        type->apply(nullptr, nullptr, nullptr, reinterpret_cast<void*>(address | (c.returned ? 1u : 0u)), c.direction);
        EXPECT_EQ((lump->poolFlags & kQvLumpOutOfWorld) != 0, c.out);
    }
}

TEST_F(PoolTest, ABindRecordBringsTheSameBodyBackAndLeavesALiveLumpAlone) {
    const int entry = Kind(2, nullptr, kQvPoolEntryRecorded);
    QV::Lump* lump = Pooled(entry);
    const qvARSessionType* type = qv_Dynamics_State().pool.bindType;
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->item_size, kQvPoolBindItemBytes);
    const std::uint32_t before = Recorded(type);
    ASSERT_EQ(qv_DynPool_Activate(lump, nullptr), kQvPoolActivated);
    qvPhysicsObject* lent = lump->physicsObject;
    EXPECT_EQ(Recorded(type), before + 1);
    ASSERT_EQ(qv_DynPool_Deactivate(lump), kQvPoolReturned);
    EXPECT_EQ(Recorded(type), before + 2);

    // The free list would lend the other body first; the record names this one.
    std::uint8_t payload[kQvPoolBindItemBytes] = {1, 0};
    std::memcpy(payload + 4, &lent, sizeof lent);
    type->apply(nullptr, payload, nullptr, lump, 1.0f);
    ASSERT_EQ(lump->physicsObject, lent);
    EXPECT_EQ(qv_DynPool_GetInUse(qv_DynPool_BodyPoolOf(lump)), 1);
    type->apply(nullptr, payload, nullptr, lump, 1.0f);  // already live: nothing changes
    EXPECT_EQ(lump->physicsObject, lent);
    EXPECT_EQ(qv_DynPool_GetInUse(qv_DynPool_BodyPoolOf(lump)), 1);
    type->apply(nullptr, payload, nullptr, lump, -1.0f);  // a bind played backwards puts it to sleep
    EXPECT_EQ(lump->physicsObject, nullptr);
    EXPECT_EQ(qv_DynPool_GetInUse(qv_DynPool_BodyPoolOf(lump)), 0);
}

TEST_F(PoolTest, InsertionAndParentChangesReplayBothWays) {
    qvDynPoolState& s = qv_Dynamics_State().pool;
    ASSERT_NE(s.insertType, nullptr);
    QV::Lump* lump = Pooled(0);
    lump->flags &= ~kQvLumpInLevel;
    s.insertType->apply(nullptr, nullptr, nullptr, lump, 1.0f);
    EXPECT_NE(lump->flags & kQvLumpInLevel, 0u);
    s.insertType->apply(nullptr, nullptr, nullptr, lump, -1.0f);
    EXPECT_EQ(lump->flags & kQvLumpInLevel, 0u);

    ASSERT_NE(s.parentType, nullptr);
    QV::Lump* old_parent = BodyLump();
    QV::Lump* new_parent = BodyLump();
    ASSERT_EQ(qv_Physics_AddToWorld(world, old_parent, nullptr, nullptr, 0), 0);
    ASSERT_EQ(qv_Physics_AddToWorld(world, new_parent, nullptr, nullptr, 0), 0);
    QV::Lump* child = BodyLump();
    lumps.pop_back();  // owned by its parent from here on
    old_parent->AppendChild(child);
    ASSERT_EQ(qv_Physics_AttachChild(old_parent, child, nullptr, nullptr, 0, kQvJointTypeBall), 0);
    const std::uint32_t before = Recorded(s.parentType);
    qv_DynPool_RecordParentChange(child, new_parent, old_parent);
    EXPECT_EQ(Recorded(s.parentType), before + 1);
    std::uint8_t payload[16];
    std::memcpy(payload, &old_parent, 8);
    std::memcpy(payload + 8, &new_parent, 8);
    for (const float direction : {1.0f, -1.0f}) {
        QV::Lump* expected = direction > 0.0f ? new_parent : old_parent;
        s.parentType->apply(nullptr, payload, nullptr, child, direction);
        EXPECT_EQ(child->parent, expected);
        EXPECT_EQ(child->physicsObject->parentLump, expected);
    }
    qv_Physics_DetachChild(child);
    qv_Lump_DestroyPhysics(child, true);
}

TEST_F(PoolTest, ASubtreeSentOutOfTheWorldReturnsItsBodies) {
    const int entry = Kind(1, nullptr, kQvPhysDynamic);
    QV::Lump* lump = Pooled(entry);
    ASSERT_EQ(qv_DynPool_Activate(lump, nullptr), kQvPoolActivated);
    ASSERT_NE(lump->flags & QV::Lump::WORLD_ABSOLUTE, 0u);
    qv_Lump_SendSubtreeOutOfWorld(lump);
    EXPECT_EQ(lump->physicsObject, nullptr);
    EXPECT_NE(lump->poolFlags & kQvLumpOutOfWorld, 0);
    EXPECT_EQ(qv_DynPool_EntryFreeCount(entry), 1);
}

// ---- Reclaiming resting bodies ----------------------------------------------------------------------------------

TEST_F(PoolTest, RestingBodiesGoBackUnlessSomethingAwakeTouchesThem) {
    const int entry = Kind(2);
    QV::Lump* alone = Pooled(entry);
    QV::Lump* touched = Pooled(entry);
    alone->SetPosition({100.0f, 0.0f, 0.0f});
    ASSERT_EQ(qv_DynPool_Activate(alone, nullptr), kQvPoolActivated);
    ASSERT_EQ(qv_DynPool_Activate(touched, nullptr), kQvPoolActivated);
    alone->physicsObject->worldMatrix.m[3][0] = 100.0f;
    touched->physicsObject->worldMatrix.m[3][0] = 0.0f;
    EXPECT_TRUE(alone->physicsObject->frozen) << "a lent body sleeps until something touches it";
    QV::Lump* awake = BodyLump();
    ASSERT_EQ(qv_Physics_AddToWorld(world, awake, nullptr, nullptr, 0), 0);
    awake->physicsObject->worldMatrix = touched->physicsObject->worldMatrix;
    awake->physicsObject->frozen = 0;
    awake->physicsObject->atRest = 0;
    touched->physicsObject->frozen = 0;
    touched->physicsObject->atRest = 1;

    qv_DynPool_ReclaimResting();
    EXPECT_EQ(alone->physicsObject, nullptr);
    ASSERT_NE(touched->physicsObject, nullptr);
    EXPECT_EQ(touched->physicsObject->freezeTime, qv_Time_GetMechanicsMs() + 60 * qv_Time_GetMechanicsStepMs());
    qv_Physics_RemoveFromWorld(awake, ~0u);
    qv_DynPool_ReclaimResting();
    EXPECT_EQ(touched->physicsObject, nullptr);
    EXPECT_EQ(qv_DynPool_EntryFreeCount(entry), 2);
}

// In a network session a static pool object woken asleep (a crate a car came near) stood where it stands
// through the stored steps before its wake. A car's late change of one of those steps is simulated again at
// the next frame, the world going back past the wake: the crate sleeps at its place again and the car runs
// the steps again. Seen in two-program races on a loaded machine: the crate's history began at its wake, the
// world could not go back past it, so the change, stored, was never simulated and the car's copies parted.
// A woken body that is not asleep (it hangs from an awake parent) is not taken to have stood still.
TEST_F(PoolTest, AStaticObjectWokenAsleepInASessionLetsTheWorldGoBackPastItsWake) {
    qv_Dynamics_State().net.~qvDynNetState();
    new (&qv_Dynamics_State().net) qvDynNetState();
    qv_DynNetStates_Startup();
    qvPhysicsNetworkServices& net = qv_Physics_GetNetworkServices();
    const qvPhysicsNetworkServices saved = net;
    net.sessionState = [] { return 3; };
    static std::int32_t rewound_to;
    rewound_to = 0;
    net.dropInputTimesFrom = [](std::int32_t t) { rewound_to = t; };
    const float step_before = qv_Time_GetMechanicsStep();
    qv_Time_SetMechanicsStep(0.04f);

    QV::Lump* car = BodyLump(1);
    qvPhysicsObject* body = car->physicsObject;
    body->mass = 1.0f;
    body->inertia = {1.0f, 1.0f, 1.0f};
    ASSERT_EQ(qv_Physics_AddToWorld(world, car, nullptr, nullptr, kQvPhysDynamic | kQvPhysRecordState), 0);
    body->inverseMass = 1.0f;
    body->inverseInertia = {1.0f, 1.0f, 1.0f};
    body->velocity = {4.0f, 0.0f, 0.0f};
    const int entry = Kind(2, nullptr, kQvPoolEntryFlags | kQvPhysRecordState);
    QV::Lump* crate = Pooled(entry);
    crate->poolFlags |= kQvPoolStatic;
    crate->SetPosition({50.0f, 0.0f, 0.0f});
    for (std::int32_t t = 400; t <= 480; t += 40) ASSERT_TRUE(qv_Physics_RunStep(40, t));

    // The car comes near in the step to 520 and the crate wakes (it sleeps until touched).
    qv_Time_SetMechanicsMs(520);
    ASSERT_EQ(qv_DynPool_Activate(crate, nullptr), kQvPoolActivated);
    ASSERT_TRUE(crate->physicsObject->frozen);
    const qvM34 place = crate->physicsObject->worldMatrix;
    QV::IDynRecordedDynamicObject* crate_records = qv_Physics_GetRecordedDynamicObject(crate->physicsObject);
    ASSERT_NE(crate_records, nullptr);
    for (const std::int32_t t : {400, 440, 480, 520}) EXPECT_TRUE(crate_records->HasRecord(t)) << t;
    EXPECT_FALSE(crate_records->HasRecord(360)) << "nothing stored then";
    ASSERT_TRUE(qv_Physics_RunStep(40, 520));
    ASSERT_TRUE(qv_Physics_RunStep(40, 560));
    const float settled = body->velocity.x;
    EXPECT_TRUE(qv_DynNetStates_CanRestore(440));

    // A change of the step from 440 arrives: the world goes back to 440 and runs 480 to 560 again.
    body->velocity = {-9.0f, 0.0f, 0.0f};
    crate->physicsObject->worldMatrix.m[3][1] = 3.0f;
    qv_DynNetStates_NoteChangeAt(440);
    qv_Physics_BeginFrame(40, 560);
    EXPECT_EQ(rewound_to, 440) << "the world went back to the changed step, not to the crate's wake";
    EXPECT_EQ(body->velocity.x, settled) << "the car's steps since 440 ran again";
    EXPECT_EQ(qv_Time_GetMechanicsMs(), 560);
    ASSERT_EQ(crate->physicsObject->worldMatrix.m[3][1], place.m[3][1]) << "the crate is back at its place";
    EXPECT_TRUE(crate->physicsObject->frozen);

    // A pooled body woken awake holds nothing before its wake, and keeps the world from going back there.
    QV::Lump* swinging = Pooled(entry);
    swinging->poolFlags |= kQvPoolStatic;
    qv_Time_SetMechanicsMs(600);
    ASSERT_EQ(qv_DynPool_Activate(swinging, nullptr), kQvPoolActivated);
    swinging->physicsObject->frozen = 0;
    qv_Physics_ClearRecords(swinging);
    qv_Lump_RecordDynamicState(swinging);
    EXPECT_FALSE(qv_Physics_GetRecordedDynamicObject(swinging->physicsObject)->HasRecord(560));
    EXPECT_FALSE(qv_DynNetStates_CanRestore(560));

    qv_DynPool_Deactivate(swinging);
    qv_DynPool_Deactivate(crate);
    qv_Time_SetMechanicsStep(step_before);
    net = saved;
    qv_DynNetStates_Shutdown();
    qv_Dynamics_State().net.~qvDynNetState();
    new (&qv_Dynamics_State().net) qvDynNetState();
}

// A resting body on a resting heap is not taken back: the neighbour wakes, and the body's pairs start their
// next solves cold, while what a stored time kept of them stays for a rewind.
TEST_F(PoolTest, ARestingNeighbourIsWokenAndTheBodysNextSolvesStartCold) {
    const int entry = Kind(1);
    QV::Lump* lump = Pooled(entry);
    ASSERT_EQ(qv_DynPool_Activate(lump, nullptr), kQvPoolActivated);
    qvPhysicsObject* body = lump->physicsObject;
    ASSERT_TRUE(body->frozen);
    QV::Lump* neighbour = BodyLump();
    ASSERT_EQ(qv_Physics_AddToWorld(world, neighbour, nullptr, nullptr, 0), 0);
    qvPhysicsObject* other = neighbour->physicsObject;
    other->worldMatrix = body->worldMatrix;
    other->frozen = 1;
    qvWarmStartTable& warm = qv_Physics_State().session.solver.warmStart;
    const qvWarmKey pair{body, other};
    warm.last[pair].push_back({});
    warm.current[pair].push_back({});
    warm.kept[0].valid = true;
    warm.kept[0].contacts[pair].push_back({});

    qv_DynPool_ReclaimResting();
    EXPECT_EQ(lump->physicsObject, body) << "kept: something rests against it";
    EXPECT_FALSE(other->frozen) << "the neighbour was not woken";
    EXPECT_EQ(warm.last.count(pair), 0u);
    EXPECT_EQ(warm.current.count(pair), 0u);
    EXPECT_EQ(warm.kept[0].contacts.count(pair), 1u) << "a stored time's impulses are not the reclaim's";
    warm.kept[0] = qvWarmStartKept{};
    qv_Physics_RemoveFromWorld(neighbour, ~0u);
}

TEST_F(PoolTest, TheReclaimReadsTheAnimatedAccessoryBitsOfTheStateWord) {
    // A body the physics owns stays however still it is; one that follows its motion counts as resting.
    const struct {
        const char* name;
        std::uint32_t stateFlags;
        bool frozen;
        bool reclaimed;
    } cases[] = {{"frozen", 0, true, true},
                 {"frozen but owned by the physics", kQvStatePhysicsOwned, true, false},
                 {"awake", 0, false, false},
                 {"awake but following its motion", kQvStateKeepFreezeTime, false, true}};
    const int entry = Kind(1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QV::Lump* lump = Pooled(entry);
        ASSERT_EQ(qv_DynPool_Activate(lump, nullptr), kQvPoolActivated);
        qvPhysicsObject* body = lump->physicsObject;
        body->frozen = c.frozen ? 1 : 0;
        body->atRest = 0;
        body->stateFlags |= c.stateFlags;
        qv_DynPool_ReclaimResting();
        EXPECT_EQ(lump->physicsObject == nullptr, c.reclaimed);
        if (lump->physicsObject) qv_DynPool_Deactivate(lump);
    }
}

TEST_F(PoolTest, ALentBodysDynamicsFlagWordNeitherExcludesItNorMarksItEvicted) {
    // The entry's word makes a lent body torque-free and carries the game's 0x400 bit: neither is about
    // collisions or eviction, which the state word's bits say.
    const int entry = Kind(3, nullptr, kQvPoolEntryFlags);
    QV::Lump* first = Pooled(entry);
    ASSERT_EQ(qv_DynPool_Activate(first, nullptr), kQvPoolActivated);
    ASSERT_EQ(first->physicsObject->flags & (kQvPhysTorqueFree | kQvPhysGameBit400),
              kQvPhysTorqueFree | kQvPhysGameBit400);
    EXPECT_EQ(qv_DynPool_Activate(Pooled(entry), first), kQvPoolActivated);
    first->physicsObject->stateFlags |= kQvStateNoCollide;
    EXPECT_EQ(qv_DynPool_Activate(Pooled(entry), first), kQvPoolExcluded);
    first->physicsObject->stateFlags &= ~kQvStateNoCollide;
    EXPECT_EQ(qv_DynPool_Deactivate(first), kQvPoolReturned);
    EXPECT_EQ(first->poolFlags & kQvPoolWasEvicted, 0) << "taken back, not evicted";
}

// ---- Queries and the pools the engine makes ----------------------------------------------------------------------

TEST_F(PoolTest, HardHitsWeighTheHitterAgainstTheEntryMass) {
    const int entry = Kind(1);
    QV::Lump* lump = Pooled(entry);
    QV::Lump* hitter = BodyLump();
    hitter->physicsObject->mass = 2.0f;
    qv_DynPool_GetEntry(entry)->mass = 4.0f;
    const struct {
        float speed;
        bool hard;
    } cases[] = {{0.0f, false}, {0.2f, false}, {0.5f, true}};  // 0.08 and 0.5 against 0.1
    for (const auto& c : cases) {
        hitter->physicsObject->velocity = {c.speed, 0.0f, 0.0f};
        EXPECT_EQ(qv_DynPool_IsHitHard(lump, hitter), c.hard) << c.speed;
    }
    EXPECT_FALSE(qv_DynPool_IsHitHard(Pooled(0), hitter));  // not bound
}

TEST_F(PoolTest, FixedAndMovableBodies) {
    QV::Lump* templ = nullptr;
    const int entry = Kind(1, &templ);
    QV::Lump* lump = Pooled(entry);
    qvPhysicsObject* body = templ->physicsObject;
    body->centreOfMass = {1.0f, 2.0f, 3.0f};
    qvV3 com{};
    EXPECT_FALSE(qv_DynPool_IsFixed(lump));
    EXPECT_TRUE(qv_DynPool_CanMove(lump, &com));
    EXPECT_EQ(com.y, 2.0f);
    EXPECT_TRUE(qv_DynPool_IsFixed(Pooled(0)));  // nothing to move
    EXPECT_FALSE(qv_DynPool_CanMove(Pooled(0), nullptr));

    body->stateFlags |= kQvStateLockRotation | kQvStateLockTranslation;  // no free joint: held, and only a
                                                                        // breakable may move it
    EXPECT_TRUE(qv_DynPool_IsFixed(lump));
    EXPECT_FALSE(qv_DynPool_CanMove(lump, nullptr));
    lump->poolFlags |= kQvLumpBrokenFree;
    EXPECT_TRUE(qv_DynPool_CanMove(lump, nullptr));
    lump->poolFlags &= static_cast<std::uint16_t>(~kQvLumpBrokenFree);
    body->stateFlags &= ~(kQvStateLockRotation | kQvStateLockTranslation);

    qvPhysicsJoint* joint = qv_PhysicsJoint_New();
    joint->type = 0x0303;
    body->storedJoint = joint;
    EXPECT_TRUE(qv_DynPool_IsFixed(lump));
    EXPECT_FALSE(qv_DynPool_CanMove(lump, nullptr));
    joint->type = kQvJointBall;
    EXPECT_FALSE(qv_DynPool_IsFixed(lump));
    EXPECT_TRUE(qv_DynPool_CanMove(lump, nullptr));
    body->storedJoint = nullptr;
    qv_PhysicsJoint_Release(joint);
}

TEST_F(PoolTest, EnginePoolsOwnTheirTemplatesAndShrink) {
    EXPECT_EQ(qv_DynPool_FirstPool(), 0);
    const int standard = qv_DynPool_CreateStandardPool();
    const int pedestrian = qv_DynPool_CreatePedestrianPool();
    const int collision = qv_DynPool_CreatePoolWithCollision(0x10, 0x20, 3, 7);
    ASSERT_EQ(standard, 1);
    ASSERT_EQ(pedestrian, 2);
    ASSERT_EQ(collision, 3);
    EXPECT_EQ(qv_DynPool_GetCapacity(standard), 200);
    EXPECT_EQ(qv_DynPool_GetCapacity(pedestrian), 100);
    EXPECT_EQ(qv_DynPool_GetValue(collision), 7);
    const qvDynBodyPool* pool = qv_DynPool_GetBodyPool(standard);
    EXPECT_TRUE(pool->standard);
    ASSERT_NE(pool->templateLump->physicsObject->storedJoint, nullptr);
    EXPECT_EQ(pool->templateLump->physicsObject->storedJoint->type, 3);
    EXPECT_NE(qv_DynPool_GetBodyPool(pedestrian)->templateLump->physicsObject->joint, nullptr);
    EXPECT_EQ(qv_DynPool_GetBodyPool(collision)->templateLump->physicsObject->groupMasks[0] & 0xFFFF, 0x10u);

    EXPECT_EQ(qv_DynPool_ReleaseBodyPool(pedestrian), 0);
    EXPECT_EQ(qv_DynPool_NextPool(standard), collision);
    EXPECT_EQ(qv_DynPool_NextPool(collision), 0);

    // Shrinking keeps at least one body, and the free list runs through what is left.
    EXPECT_EQ(qv_DynPool_ShrinkPool(collision, 3), 3);
    EXPECT_EQ(qv_DynPool_ShrinkPool(collision, 2), 1);
    EXPECT_EQ(qv_DynPool_GetBodyPool(collision)->freeBodies.size(), 1u);
    EXPECT_EQ(qv_DynPool_ShrinkPool(0, 1), 0);
}

TEST_F(PoolTest, ShrinkingWaitsUntilNoBodyIsLent) {
    const int entry = Kind(3);
    const int pool = qv_DynPool_GetEntry(entry)->bodyPool;
    QV::Lump* lump = Pooled(entry);
    ASSERT_EQ(qv_DynPool_Activate(lump, nullptr), kQvPoolActivated);
    EXPECT_EQ(qv_DynPool_ShrinkPool(pool, 1), 3);
    qv_DynPool_ResetAll();
    EXPECT_EQ(lump->physicsObject, nullptr);
    EXPECT_EQ(qv_DynPool_ShrinkPool(pool, 1), 2);
}

TEST_F(PoolTest, SmallQueriesWithoutTheirRecords) {
    EXPECT_EQ(qv_DynPool_FreeCount(), 0);  // no default pool
    EXPECT_EQ(qv_DynPool_FindLump("anything"), nullptr);  // no "Pool Objects" root
    EXPECT_EQ(qv_DynPool_WorldFloor(), -3.4028235e38f);
    qv_DynPool_SetWorldFloor(-50.0f);
    EXPECT_EQ(qv_DynPool_WorldFloor(), -50.0f);
    QV::Lump* lump = Pooled(0);
    const qvV3 centre = qv_DynPool_ShapeCentre(lump);
    EXPECT_EQ(centre.x, 0.0f);
    EXPECT_EQ(qv_DynPool_TemplateShapeBox(lump), nullptr);
    qv_DynPool_SetStaticCollisionMask(0x100);
    qv_DynPool_MarkStatic(lump);
    EXPECT_NE(lump->poolFlags & kQvPoolStatic, 0);
    EXPECT_EQ(lump->queryMask & 0x100u, 0x100u);
}

// The entry's shape serves the lump code's collision bounds and shape ray casts (through its hooks).
TEST_F(PoolTest, TheEntryShapeAnswersRaysInTheLumpsSpace) {
    const int entry = Kind(1);
    QV::Lump* lump = Pooled(entry);
    QV::Lump* unbound = Pooled(0);
    qvShape* sphere = qv_Shape_Create(QV_FORM_SPHERE);
    sphere->forms->sphere.radius = 1.0f;
    sphere->Rederive();
    qv_DynPool_SetEntryShape(entry, sphere);
    sphere->Release();
    EXPECT_EQ(qv_DynPool_EntryShape(lump), sphere);
    EXPECT_EQ(qv_DynPool_EntryShape(unbound), nullptr);

    const QV::LumpRay ray{{-5, 0, 0}, {10, 0, 0}, 0};
    float t = 3.4028235e38f;
    qvV3 normal{};
    ASSERT_TRUE(qv_DynPool_EntryShapeRayIntersect(lump, ray, &t, &normal));
    EXPECT_NEAR(t, 0.4f, 1e-5f);
    EXPECT_NEAR(normal.x, -1.0f, 1e-5f);
    float beaten = 0.3f;  // a nearer hit already found stays
    EXPECT_FALSE(qv_DynPool_EntryShapeRayIntersect(lump, ray, &beaten, &normal));
    EXPECT_EQ(beaten, 0.3f);
    EXPECT_FALSE(qv_DynPool_EntryShapeRayIntersect(unbound, ray, &t, &normal));
}

TEST_F(PoolTest, JointedLumpsComeBackOnTheirRememberedAnchor) {
    const int free_kind = Kind(1);
    QV::Lump* jointed_template = nullptr;
    const int jointed_kind = Kind(1, &jointed_template);
    qvPhysicsJoint* joint = qv_PhysicsJoint_New();
    joint->type = kQvJointBall;
    jointed_template->physicsObject->joint = joint;
    QV::Lump* parent = Pooled(free_kind);
    QV::Lump* child = Pooled(jointed_kind, parent);
    child->poolFlags |= kQvPoolJointed;
    ASSERT_EQ(qv_DynPool_Activate(parent, nullptr), kQvPoolActivated);
    ASSERT_EQ(qv_DynPool_Activate(child, nullptr), kQvPoolActivated);
    ASSERT_NE(child->physicsObject->joint, nullptr);
    auto& anchors = qv_Dynamics_State().pool.anchors;
    ASSERT_EQ(anchors.count(child), 1u);
    const qvV3 moved{1.0f, 2.0f, 3.0f};
    std::memcpy(anchors[child].data(), &moved, sizeof moved);
    ASSERT_EQ(qv_DynPool_Deactivate(child), kQvPoolReturned);
    ASSERT_EQ(qv_DynPool_Activate(child, nullptr), kQvPoolActivated);
    EXPECT_EQ(child->physicsObject->joint->anchorB.y, 2.0f);
    qv_DynPool_ResetAll();
    EXPECT_TRUE(anchors.empty());
    jointed_template->physicsObject->joint = nullptr;
    qv_PhysicsJoint_Release(joint);
}

// A body lent to a lump rests by its kind's settings, not by those of the pool's template (or of whatever
// kind had it last): a body whose kind rests at once and turns slowly enough at 0.08 does so once lent.
TEST_F(PoolTest, ALentBodyRestsByTheRestSettingsOfItsKind) {
    QV::Lump* plain = BodyLump();
    plain->physicsObject->mass = 1.0f;
    const int pool = qv_DynPool_CreateBodyPool(plain, 2, 0, 1);
    ASSERT_GE(pool, 1);
    QV::Lump* settled = BodyLump();
    settled->physicsObject->mass = 1.0f;
    settled->physicsObject->stateFlags2 |= kQvState2RestsAtOnce;
    settled->physicsObject->restAngularThreshold = 0.08f;
    const int quick = qv_DynPool_CreateEntry(settled, pool, 0);
    const int ordinary = qv_DynPool_CreateEntry(plain, pool, 0);

    QV::Lump* first = Pooled(quick);
    ASSERT_EQ(qv_DynPool_Activate(first, nullptr), kQvPoolActivated);
    EXPECT_NE(first->physicsObject->stateFlags2 & kQvState2RestsAtOnce, 0u);
    EXPECT_EQ(first->physicsObject->restAngularThreshold, 0.08f);
    // Given back and lent to the other kind, the body takes that kind's settings again.
    qvPhysicsObject* body = first->physicsObject;
    qv_DynPool_Deactivate(first);
    QV::Lump* second = Pooled(ordinary);
    ASSERT_EQ(qv_DynPool_ActivateWith(second, nullptr, body), kQvPoolActivated);
    EXPECT_EQ(second->physicsObject->stateFlags2 & kQvState2RestsAtOnce, 0u);
    EXPECT_EQ(second->physicsObject->restAngularThreshold, plain->physicsObject->restAngularThreshold);
}

// A breakable that counts the references the bodies hold and never breaks.
struct CountedBreakable : qvIDynBreakableObject {
    int held = 0;
    int Initialise(void*) override { return 0; }
    bool ShouldBreak(QV::Lump*, float, void*, int, float*) override { return false; }
    void SetImpulseScale(float) override {}
    void Break(QV::Lump*, void*) override {}
    qvIDynBreakableObject* AddRef() override {
        ++held;
        return this;
    }
    void Release() override { --held; }
    void Reset() override {}
    const char* GetDescription() override { return nullptr; }
    int WriteDescription(char*, int) override { return 0; }
};

TEST_F(PoolTest, ALentBodyBreaksAsItsKindDoesAndLetsGoOfItWhenGivenBack) {
    QV::Lump* breaking = nullptr;
    const int kind = Kind(1, &breaking);
    CountedBreakable breakable;
    breaking->physicsObject->breakable = &breakable;
    QV::Lump* plain = BodyLump();
    plain->physicsObject->mass = 1.0f;
    const int ordinary = qv_DynPool_CreateEntry(plain, qv_DynPool_GetEntry(kind)->bodyPool, 0);

    QV::Lump* first = Pooled(kind);
    ASSERT_EQ(qv_DynPool_Activate(first, nullptr), kQvPoolActivated);
    EXPECT_EQ(first->physicsObject->breakable, &breakable);
    EXPECT_EQ(breakable.held, 1);
    // Given back, the body holds no breakable, and lent to a kind without one it breaks by nothing.
    qvPhysicsObject* body = first->physicsObject;
    qv_DynPool_Deactivate(first);
    EXPECT_EQ(body->breakable, nullptr);
    EXPECT_EQ(breakable.held, 0);
    QV::Lump* second = Pooled(ordinary);
    ASSERT_EQ(qv_DynPool_ActivateWith(second, nullptr, body), kQvPoolActivated);
    EXPECT_EQ(second->physicsObject->breakable, nullptr);
    qv_DynPool_Deactivate(second);
    breaking->physicsObject->breakable = nullptr;
}

// A rig's ground gather wakes the pool lumps it touches. The rigs' dynamics pass runs them side by side
// on the workers, so the wakes wait for the pass's end and run there in the rigs' chain order: the woken
// bodies join the world in one order whatever order the jobs ran in. Outside the pass a wake is at once.
TEST_F(PoolTest, WakesAskedInTheRigsDynamicsPassRunAtItsEndInChainOrder) {
    struct Waker : qvDynRigAttachment {
        QV::Lump* lump = nullptr;
        bool taken = false;
        bool bodyDuringPass = true;
        void Prerender() override {}
        void PrerenderNonPeer() override {}
        void ProcessDynamics() override {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));  // long enough for the workers to share
            taken = qv_DynPool_WakeFromQuery(lump, rig->GetBody()->lump);
            bodyDuringPass = lump->physicsObject != nullptr;
        }
    };
    const int entry = Kind(16);
    std::vector<Waker*> wakers;
    std::vector<QV::Lump*> expected;  // the world lists the last woken first
    for (int i = 0; i < 8; ++i) {
        qvDynRig* rig = NewRigOn(ModelLump({{-1, -0.5f, -2}, {1, 0.5f, 2}}));
        auto* waker = new Waker;
        waker->lump = Pooled(entry);
        rig->AddAttachment(waker);
        wakers.push_back(waker);
        // A new rig heads the chain, so its wake runs first and its body ends last in the list.
        expected.push_back(waker->lump);
    }
    auto plain = std::make_unique<QV::Lump>("plain");
    EXPECT_FALSE(qv_DynPool_WakeFromQuery(plain.get(), nullptr));
    qv_DynRigs_Prerender();  // makes the task group: the pass runs its rigs on the workers
    qv_DynRigs_FinishPrerender();
    qv_DynRigs_ProcessDynamics();
    for (const Waker* waker : wakers) {
        EXPECT_TRUE(waker->taken);
        EXPECT_FALSE(waker->bodyDuringPass) << "woken before the pass's end";
        EXPECT_NE(waker->lump->physicsObject, nullptr) << "not woken at the pass's end";
    }
    std::vector<QV::Lump*> listed;
    qv_Physics_ForEachBody(
        [](QV::Lump* lump, void* user) {
            if (lump->poolIndex) static_cast<std::vector<QV::Lump*>*>(user)->push_back(lump);
        },
        &listed, 0);
    EXPECT_EQ(listed, expected);
    // Outside the pass the wake is at once.
    QV::Lump* later = Pooled(entry);
    EXPECT_TRUE(qv_DynPool_WakeFromQuery(later, nullptr));
    EXPECT_NE(later->physicsObject, nullptr);
    for (const Waker* waker : wakers) qv_DynPool_Deactivate(waker->lump);
    qv_DynPool_Deactivate(later);
}

// A lent body moves through the medium its kind's template was put under (a description section with
// gravity), and as a plain body whatever moved it before: the bodies a pool lends to the thrown pieces of
// a race (a pedestrian's limbs, its gibs, a driver flung out) fell under nothing, and flew on at their
// launch speed for good. A kind whose template has no medium ("ignore_gravity") lends bodies without one.
TEST_F(PoolTest, ALentBodyFallsThroughItsTemplatesMediumAndMovesByThePhysics) {
    ASSERT_EQ(qv_Physics_InitRequestPools(), 0);
    ASSERT_EQ(qv_DynVolume_Init(), 0);
    // Media settings left by earlier cases (lumps at the addresses of this case's) go first.
    qv_DynMedium_Shutdown();
    ASSERT_EQ(qv_DynMedium_Init(), 0);
    QV::Lump* falling = nullptr;
    const int kind = Kind(2, &falling);
    qv_DynMedium_SetMode(falling, kQvMediumGravity | kQvMediumDrag, 1, false);
    QV::Lump* floating = BodyLump();
    floating->physicsObject->mass = 1.0f;
    const int weightless = qv_DynPool_CreateEntry(floating, qv_DynPool_GetEntry(kind)->bodyPool, 0);

    // The body last carried a walking pedestrian: its owner's animation moved it.
    QV::Lump* walker = Pooled(weightless);
    ASSERT_EQ(qv_DynPool_Activate(walker, nullptr), kQvPoolActivated);
    qvPhysicsObject* body = walker->physicsObject;
    body->motionMode = kQvMotionAnimated;
    EXPECT_EQ(qv_DynMedium_GetMode(walker), 0u);
    EXPECT_FALSE(qv_DynVolume_IsMember(qv_DynMedium_GetDefaultTree(), walker));
    qv_DynPool_Deactivate(walker);

    QV::Lump* thrown = Pooled(kind);
    ASSERT_EQ(qv_DynPool_ActivateWith(thrown, nullptr, body), kQvPoolActivated);
    EXPECT_EQ(body->motionMode, kQvMotionDynamic) << "moved by the physics, as its template is";
    EXPECT_EQ(qv_DynMedium_GetMode(thrown), kQvMediumGravity | kQvMediumDrag);
    EXPECT_TRUE(qv_DynVolume_IsMember(qv_DynMedium_GetDefaultTree(), thrown));
    // Woken and found in the air by the tree's update, it has the air's gravity.
    qv_Physics_Unfreeze(thrown);
    qv_DynVolume_UpdateAll();
    const auto* gravity = static_cast<const qvAppliedForce*>(body->keptForces[0]);
    ASSERT_NE(gravity, nullptr);
    EXPECT_EQ(gravity->request->vector.y, -9.80665f);
    // Given back, it leaves its medium's forces with the world.
    qv_DynPool_Deactivate(thrown);
    EXPECT_EQ(body->keptForces[0], nullptr);
    EXPECT_FALSE(qv_DynVolume_IsMember(qv_DynMedium_GetDefaultTree(), thrown)) << "out of the medium's tree";

    qv_DynMedium_Shutdown();
    qv_DynVolume_Shutdown();
    // The forces go before the pools they came from (the fixture's tear-down would otherwise remove them
    // from freed pools).
    for (QV::Lump* lump : lumps)
        if (lump->physicsObject) qv_Physics_RemoveAllForces(lump);
    qv_Physics_ShutdownRequestPools();
}

}  // namespace
