// The dynamics pool: the entry table's limit and tree binding through the filter, body pool slots and their
// errors, lending (capacity, eviction by score, growing), activation of jointed and broken-free lumps,
// the results of taking bodies back, saved body records, breaking free, and network numbers.
#include "engine/dynamics/dynamics_TestSupport.h"

#include <memory>
#include <string>
#include <vector>

#include "engine/dynamics/pool/qv_DynPool.h"
#include "engine/dynamics/qv_DynamicsState.h"
#include "engine/physics/core/qv_DynCollisionDelegate.h"
#include "engine/physics/core/qv_PhysicsBody.h"
#include "engine/physics/core/qv_PhysicsJoint.h"
#include "engine/physics/core/qv_PhysicsMotion.h"

namespace {
using namespace qv_dynamics_test;

class PoolTest : public DynamicsTest {
protected:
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
    int Kind(std::uint32_t n, QV::Lump** template_out = nullptr) {
        QV::Lump* templ = BodyLump();
        templ->physicsObject->mass = 1.0f;
        const int pool = qv_DynPool_CreateBodyPool(templ, n, 0, 1);
        EXPECT_GE(pool, 1);
        if (template_out) *template_out = templ;
        return qv_DynPool_CreateEntry(templ, pool, 0);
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
}

class BreakSpy : public qvIDynCollisionDelegate {
public:
    void OnCollision(const qvDynCollisionReport&) override {}
    void OnBreakFree(qvPhysicsObject* body, qvPhysicsObject* other) override {
        ++calls;
        lastBody = body;
        lastOther = other;
    }
    void OnStepContact(qvPhysicsObject*, qvPhysicsObject*, float) override {}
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

}  // namespace
