// The part tree once read: walks and look-ups, part events and their observers, seeds, the car matrices
// and bounds, the health figures and the part recursion tasks.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <vector>

#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_Rotation.h"
#include "engine/system/jobs/qv_TaskGroup.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/vehicles/structure/welds/CWeld.h"
#include "game/vehicles/structure/model/PartFrames.h"
#include "game/vehicles/structure/model/PartTree.h"
#include "structure_TestSupport.h"

namespace {

using qv_structure_test::StructureTest;

// car(body(door bonnet engine) wheel)
class PartTree : public StructureTest {
protected:
    // Six parts in two levels below the root: body with three children, then the childless wheel.
    // The wheel comes after body so that the walks can show what happens once body's subtree is
    // left out.
    void SetUp() override {
        StructureTest::SetUp();
        QV::Lump* body = AddLump("body");
        AddLump("door", body);
        AddLump("bonnet", body);
        AddLump("engine", body);
        AddLump("wheel");
        ASSERT_EQ(Load("<ROOT name='car'><PART name='body'><PART name='door'/><PART name='bonnet'/>"
                       "<PART name='engine'/></PART><PART name='wheel'/></ROOT>"),
                  0);
    }
};

// Filled by the two callbacks below and cleared by the test before each walk.
std::vector<std::string> g_visits;

std::int32_t VisitSkippingBody(CVehiclePart* part, void*) {
    g_visits.push_back(part->name);
    return part->name == "body" ? 7 : 0;
}

// Null means "go on", so a child-first walk with this callback visits the whole tree and itself
// answers null.
CVehiclePart* VisitNone(CVehiclePart* part, void*) {
    g_visits.push_back(part->name);
    return nullptr;
}

TEST_F(PartTree, WalksAndLookUps) {
    // The look-up ignores case: the part was loaded as "engine". An unknown name gives null.
    EXPECT_EQ(VehiclePart_FindByName(Root(), "ENGINE"), Part("engine"));
    EXPECT_EQ(VehiclePart_FindByName(Root(), "exhaust"), nullptr);
    EXPECT_EQ(VehiclePart_FindByLump(Root(), Lump("bonnet")), Part("bonnet"));

    g_visits.clear();
    // Body's 7 keeps the walk out of door, bonnet and engine, but it is then replaced by the
    // wheel's 0, so a caller cannot rely on seeing a non-zero answer from the middle of the tree.
    EXPECT_EQ(VehiclePart_ForEach(Root(), VisitSkippingBody, nullptr), 0) << "the last child walked answers";
    EXPECT_EQ(g_visits, (std::vector<std::string>{"car", "body", "wheel"}));
    g_visits.clear();
    // Here body is the start of the walk, no later sibling is visited, and its 7 comes back.
    EXPECT_EQ(VehiclePart_ForEach(Part("body"), VisitSkippingBody, nullptr), 7);

    g_visits.clear();
    EXPECT_EQ(VehiclePart_ForEachChildFirst(Root(), VisitNone, nullptr), nullptr);
    // Siblings are taken last to first, which makes this the pre-order walk reversed.
    EXPECT_EQ(g_visits, (std::vector<std::string>{"wheel", "engine", "bonnet", "door", "body", "car"}));

    // Torn-off ancestors.
    CVehiclePart* found = nullptr;
    // The out pointer is filled on failure too: with nothing torn off it holds the top of the
    // tree, so the return value has to be tested and not the pointer.
    EXPECT_FALSE(VehiclePart_FindDetachedAncestor(Part("engine"), &found));
    EXPECT_EQ(found, Root());
    Part("body")->detached = 1;
    EXPECT_TRUE(VehiclePart_FindDetachedAncestor(Part("engine"), &found));
    EXPECT_EQ(found, Part("body"));
    // The search starts at the part itself, so a torn-off part is its own answer.
    EXPECT_TRUE(VehiclePart_FindDetachedAncestor(Part("body"), &found));
    EXPECT_EQ(found, Part("body"));
    Part("body")->detached = 0;
    Root()->detached = 1;
    EXPECT_TRUE(VehiclePart_FindDetachedAncestor(Part("wheel"), &found)) << "the root's own flag is tested";
    EXPECT_EQ(found, Root());

    // Lumps to parts: the map, then the search; "owned" while there is no root yet.
    QV::Lump stray("stray");
    EXPECT_EQ(Structure().FindPartByLump(&stray, false), nullptr);
    EXPECT_EQ(Structure().FindPartByLump(&stray, true), nullptr);
    // Taking door out of the map while it stays in the tree separates the two ways of finding it:
    // the map alone now misses, and only the call with true goes on to search the tree.
    Structure().partByLump.erase(Lump("door"));
    EXPECT_EQ(Structure().FindPartByLump(Lump("door"), false), nullptr);
    EXPECT_EQ(Structure().FindPartByLump(Lump("door"), true), Part("door"));
    EXPECT_EQ(Structure().FindPartByLump(model.get(), true), Root());
    CVehicle* empty = NewVehicle("Empty");
    // A structure without a root answers null from the map, but a marker when asked to search.
    // Callers that pass true must tell this marker from a real part before using the result.
    EXPECT_EQ(empty->structure.FindPartByLump(&stray, false), nullptr);
    EXPECT_EQ(empty->structure.FindPartByLump(&stray, true), CCarStructure::OwnedMarker());
}

// Records what it hears; may remove itself when told.
class Observer : public IVehiclePartObserver {
public:
    // The log is borrowed and has to outlive the observer; the name is copied.
    explicit Observer(std::vector<std::string>* log, const char* name) : m_log(log), m_name(name) {}
    // Writes name, part and event kind as one entry, for example "d:door:16", so a test can check
    // who heard what and in which order. The entry is written before the observer leaves.
    void OnPartEvent(CVehiclePart* part, const PartEvent& event) override {
        m_log->push_back(m_name + ":" + part->name + ":" + std::to_string(event.kind));
        if (removeSelf) VehiclePart_RemoveObserver(part, this);
    }
    void OnPartDestroyed(CVehiclePart* part) override {
        // The part is still whole: its name and its children can be read.
        m_log->push_back(m_name + ":" + part->name + ":gone:" + std::to_string(part->GetChildCount()));
        // Leaves the list from within the call that walks it, which the part's observer list has
        // to withstand.
        if (removeSelf) VehiclePart_RemoveObserver(part, this);
    }
    bool removeSelf = false;

private:
    std::vector<std::string>* m_log;
    std::string m_name;
};

TEST_F(PartTree, EventsReachObserversAndPassDownTheAttachedTree) {
    std::vector<std::string> log;
    Observer on_body(&log, "b");
    Observer on_door(&log, "d");
    Observer on_bonnet(&log, "n");
    Observer leaving(&log, "x");
    leaving.removeSelf = true;
    // Added ahead of on_body on purpose: when it leaves during the call, the entries behind it
    // move up, and on_body would be skipped by a walk that did not allow for this.
    VehiclePart_AddObserver(Part("body"), &leaving);
    VehiclePart_AddObserver(Part("body"), &on_body);
    VehiclePart_AddObserver(Part("body"), &on_body);  // once only
    VehiclePart_AddObserver(Part("door"), &on_door);
    VehiclePart_AddObserver(Part("bonnet"), &on_bonnet);
    Part("bonnet")->detached = 1;

    // The root has no observers: its own kind goes down; the body's observers hear it and pass 16 on. The
    // observer that leaves during the call disturbs nothing; the torn-off bonnet hears nothing.
    VehiclePart_PostEvent(Root(), kPartEvent_CrushRose, 0);
    // The kind 32 reaches body unchanged because the root has no observers, and turns into 16 on
    // the way from body to door.
    EXPECT_EQ(log, (std::vector<std::string>{"x:body:32", "b:body:32", "d:door:16"}));
    // One entry is left of three additions: the leaving observer is gone and the repeated on_body
    // was not stored.
    EXPECT_EQ(Part("body")->observers.size(), 1u);

    // An observer whose mask lacks the bit of 16 is not told, and still the kind passed down is 16.
    log.clear();
    Part("body")->observers[0].mask = kPartEvent_Detached;
    VehiclePart_PostEvent(Part("body"), kPartEvent_Detached, 1);
    // What the children hear does not depend on whether body's own observer was told.
    EXPECT_EQ(log, (std::vector<std::string>{"d:door:16"}));
    // The observers are locals, but the parts live until the fixture is torn down and tell their
    // observers when they are destroyed. Each one still registered must be removed first,
    // on_bonnet too, although it heard nothing.
    VehiclePart_RemoveObserver(Part("body"), &on_body);
    EXPECT_TRUE(Part("body")->observers.empty());
    VehiclePart_RemoveObserver(Part("door"), &on_door);
    VehiclePart_RemoveObserver(Part("bonnet"), &on_bonnet);
}

TEST_F(PartTree, APartBeingDestroyedTellsItsObserversFirstWhileItIsWhole) {
    // Observers outliving the structure: each hears of its part's end once, the parent's before its
    // subtree goes, and may leave the list as it is told.
    std::vector<std::string> log;
    Observer on_body(&log, "b");
    Observer leaving(&log, "x");
    leaving.removeSelf = true;
    Observer on_door(&log, "d");
    VehiclePart_AddObserver(Part("body"), &leaving);
    VehiclePart_AddObserver(Part("body"), &on_body);
    VehiclePart_AddObserver(Part("door"), &on_door);
    // Read beforehand, because the part no longer exists after ClearParts. The same number in the
    // log shows that body still had its children when its observers were told.
    const int bodyChildren = Part("body")->GetChildCount();
    ASSERT_GT(bodyChildren, 0);
    // Unlike in the test above, no observers are removed afterwards: the parts that held them are
    // gone.
    Structure().ClearParts();
    const std::string whole = ":body:gone:" + std::to_string(bodyChildren);
    // Both of body's observers come before door's, so a parent reports its end before its children
    // do, and on_body is still told although the observer ahead of it left.
    EXPECT_EQ(log, (std::vector<std::string>{"x" + whole, "b" + whole, "d:door:gone:0"}));
}

TEST_F(PartTree, SeedsFoldTheVehicleSeedIntoTheRenderIdentifierOncePerMechanicsTime) {
    EXPECT_EQ(VehiclePart_HashSeed(0, 1), 0x502C3F11u);
    EXPECT_EQ(VehiclePart_HashSeed(0x01020304u, 7), 0xC5938037u);
    CCarStructure& structure = Structure();
    const std::int32_t now = qv_Time_GetMechanicsMs();
    structure.seed = 0x01020304u;
    // Without the current time here, refreshing the door would first renew the vehicle seed and
    // replace the value set above.
    structure.seedTime = now;  // current: the vehicle seed is not refreshed
    CVehiclePart* door = Part("door");
    // Together with the seed 0x01020304 this gives the same inputs as the direct hash call above,
    // and so the same expected result.
    door->lump->renderId = 7;
    VehiclePart_RefreshSeed(door);
    EXPECT_EQ(door->seed, 0xC5938037u);
    EXPECT_EQ(door->seedTime, now);
    // Made this mechanics time: kept. Made at another: made again.
    door->seed = 99;
    VehiclePart_EnsureSeed(door);
    EXPECT_EQ(door->seed, 99u);
    // Any time other than the current one makes the seed stale. The inputs have not changed, so
    // the earlier hash value comes back.
    door->seedTime = now - 1;
    VehiclePart_EnsureSeed(door);
    EXPECT_EQ(door->seed, 0xC5938037u);
    // Without a lump the part takes the vehicle's seed.
    door->lump = nullptr;
    VehiclePart_RefreshSeed(door);
    EXPECT_EQ(door->seed, 0x01020304u);
    // Put back so that the part is whole again for the rest of the fixture's life.
    door->lump = Lump("door");
    // The structure's own seed: the folded basis through twelve zero bytes, the last only xored.
    EXPECT_EQ(CarStructure_HashSeed(0, 0, 0), 0xE23C62B5u);
    // Seed and lump are equal, so a change of 1 in the time alone has to change the hash.
    EXPECT_NE(CarStructure_HashSeed(0, 1, 0), CarStructure_HashSeed(0, 2, 0));
}

// Atomic because the tasks may call the counters from several threads. It is set back to 0 only
// while no task is running.
std::atomic<int> g_counted{0};

void Count(CVehiclePart*, void*) { ++g_counted; }
// The part is counted before it is judged, so body itself is in the total while its three children
// are not.
bool CountUnlessBody(CVehiclePart* part, void*) {
    ++g_counted;
    return part->name != "body";
}

TEST_F(PartTree, RecursionTasksHaveThirtyBitIdsAndRunOnTheStructuresGroup) {
    // One below the highest 30-bit value, so that the next two tasks show both sides of the wrap.
    PartRecursion_SetTaskCounter(0x3FFFFFFE);
    PartRecursionTask all;
    PartRecursionTask_Init(&all, Count, nullptr);
    EXPECT_EQ(all.id, 0x3FFFFFFFu);
    // The completion identifier is the task's own with bit 30 set: 0x3FFFFFFF becomes 0x7FFFFFFF,
    // and 1 becomes 0x40000001. As an identifier stays within 30 bits, the two ranges cannot meet.
    EXPECT_EQ(all.completionId, 0x7FFFFFFFu);
    EXPECT_STREQ(all.name, "CBMultithreadedPartRecursion");
    PartRecursionTask tested;
    // The callback's return type picks the kind of task: a void callback visits the whole subtree,
    // a bool one can refuse to go below a part. The task's name shows which was made.
    PartRecursionTask_Init(&tested, CountUnlessBody, nullptr);
    EXPECT_EQ(tested.id, 1u) << "the counter wraps past 30 bits and skips 0";
    EXPECT_EQ(tested.completionId, 0x40000001u);
    EXPECT_STREQ(tested.name, "CBPartRecurserWithTest");

    g_counted = 0;
    PartRecursion_Submit(Structure().GetTaskGroup(), all, Root());
    // The count is complete only after this wait; reading or resetting it earlier would race with
    // tasks still running.
    Structure().GetTaskGroup()->Wait(QV::TaskGroup::kWaitRunQueued);
    EXPECT_EQ(g_counted.load(), 6);
    g_counted = 0;
    PartRecursion_Submit(Structure().GetTaskGroup(), tested, Root());
    Structure().GetTaskGroup()->Wait(QV::TaskGroup::kWaitRunQueued);
    EXPECT_EQ(g_counted.load(), 3) << "car, body (which stops), wheel";
}

// ---- Frames, bounds, health ----

class PartFrames : public StructureTest {};

// Returns the largest absolute difference between a * b and the identity, so one number judges a
// supposed inverse. Row 3 is the translation; r equals c nowhere in it, so zeros are wanted there.
float MaxDeviationFromIdentity(const qvM34& a, const qvM34& b) {
    qvM34 product;
    qv_M34_Mul(&product, a, b);
    float worst = 0.0f;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 3; ++c) {
            const float want = r == c ? 1.0f : 0.0f;
            worst = std::max(worst, std::fabs(product.m[r][c] - want));
        }
    }
    return worst;
}

TEST_F(PartFrames, CarMatricesFollowTheLumpChainAndInvertEvenWhenScaled) {
    QV::Lump* a = AddLump("A");
    QV::Lump* b = AddLump("B", a);
    a->localMatrix.m[3][0] = 1.0f;
    // A turn below a shift: the two do not commute, so the comparison would catch a product taken
    // in the wrong order.
    qv_M34_SetRotateY(&b->localMatrix, 90.0f);
    QV::Lump* scaled = AddLump("S", a);
    // A scale of 2 on each axis. Using the transpose as the inverse would give 4 on the diagonal
    // instead of 1, an error of 3 against the allowed 1e-6.
    for (int r = 0; r < 3; ++r) scaled->localMatrix.m[r][r] = 2.0f;
    ASSERT_EQ(Load("<ROOT name='car'><PART name='A'><PART name='B'/><PART name='S'/></PART></ROOT>"), 0);

    qvM34 expected;
    // The part's own matrix comes first and its parent's second, the order for row vectors, with
    // the translation in row 3.
    qv_M34_Mul(&expected, b->localMatrix, a->localMatrix);
    const qvM34& car = VehiclePart_GetWorldMatrix(Part("B"));
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 3; ++c) EXPECT_FLOAT_EQ(car.m[r][c], expected.m[r][c]) << r << "," << c;
    }
    EXPECT_LT(MaxDeviationFromIdentity(VehiclePart_GetInverseWorldMatrix(Part("B")), car), 1e-6f);
    // A scaled lump: the transpose would be wrong by the square of the scale.
    EXPECT_LT(MaxDeviationFromIdentity(VehiclePart_GetInverseWorldMatrix(Part("S")), VehiclePart_GetWorldMatrix(Part("S"))),
              1e-6f);
    EXPECT_EQ(VehiclePart_GetWorldMatrix(Root()).m[3][0], 0.0f) << "the model root is car space";

    // A torn-off part keeps its car matrix, and its world matrix is the free one.
    CVehiclePart* part_a = Part("A");
    part_a->detached = 1;
    part_a->freeMatrix.m[3][1] = 5.0f;
    // The lump moves on after the part was torn off. Even when marked as moved and asked for
    // again, the car matrix keeps the old offset of 1 and does not take the 3.
    a->localMatrix.m[3][0] = 3.0f;
    VehiclePart_MarkMoved(part_a);
    VehiclePart_EnsureCarSpaceMatrix(part_a);
    EXPECT_EQ(part_a->carMatrix.m[3][0], 1.0f);
    EXPECT_EQ(VehiclePart_GetWorldMatrix(part_a).m[3][1], 5.0f);
    // The addresses are compared: B's own flag is not set, yet the torn-off part above it switches
    // B to its own free matrix, not to that of A.
    EXPECT_EQ(&VehiclePart_GetWorldMatrix(Part("B")), &Part("B")->freeMatrix) << "below a torn-off part";
}

TEST_F(PartFrames, BoundsTurnWithThePartAndScaleAboutTheirCentre) {
    const qvBox box{{-1, 0, -2}, {1, 1, 2}};
    QV::Lump* panel = AddLump("panel", nullptr, &box);
    qv_M34_SetRotateY(&panel->localMatrix, 90.0f);
    ASSERT_EQ(Load("<ROOT name='car'><PART name='panel'>"
                   "CDamageParameters:Set_CollisionBoundsMultiplier(2, 1, 1)</PART></ROOT>"),
              0);
    CVehiclePart* part = Part("panel");
    // Both the multiplier and the dirty flag are set by hand; the flag makes the next request work
    // the bounds out again.
    part->boundsMultiplier = part->parameters.CollisionBoundsMultiplier;
    part->boundsDirty = 1;
    const qvBox& car = VehiclePart_GetCarBounds(part);
    // A quarter turn about y swaps the extents: the box's z range of -2 to 2 becomes the car's x
    // range, and its x range of -1 to 1 the car's z range.
    const float want_car[6] = {-2, 0, -1, 2, 1, 1};
    const float got_car[6] = {car.min.x, car.min.y, car.min.z, car.max.x, car.max.y, car.max.z};
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(got_car[i], want_car[i], 1e-6f) << i;
    const qvBox& scaled = VehiclePart_GetScaledCarBounds(part);
    // The factor 2 works along the car's x after the turn, about the box's centre at x = 0: -2 to
    // 2 becomes -4 to 4.
    const float want_scaled[6] = {-4, 0, -1, 4, 1, 1};
    const float got_scaled[6] = {scaled.min.x, scaled.min.y, scaled.min.z, scaled.max.x, scaled.max.y, scaled.max.z};
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(got_scaled[i], want_scaled[i], 1e-6f) << i;
    // The volume is that of the unscaled box, 2 * 1 * 4 = 8; the scaled one would give 16.
    EXPECT_EQ(part->boundsVolume, 8.0f);
    EXPECT_NEAR(VehiclePart_GetBoundsCentre(part).y, 0.5f, 1e-6f);
    // No model: a zero box and -1.
    EXPECT_EQ(VehiclePart_SetBoundsFromModel(Root(), Root()->lump, nullptr), -1);
    EXPECT_EQ(Root()->boundsVolume, 0.0f);
}

TEST_F(PartFrames, HealthFigures) {
    const qvBox two{{0, 0, 0}, {1, 1, 2}};
    const qvBox flat{{0, 0, 0}, {1, 1, 0}};
    AddLump("solid", nullptr, &two);
    AddLump("soft", nullptr, &two);
    AddLump("loose", nullptr, &two);
    AddLump("flat", nullptr, &flat);
    ASSERT_EQ(Load("<ROOT name='car'><PART name='solid'/>"
                   "<PART name='soft'>CDamageParameters:Set_Crushability(1)</PART>"
                   "<PART name='loose'>CDamageParameters:Set_Crushability(1)</PART>"
                   "<PART name='flat'>CDamageParameters:Set_Crushability(1)</PART></ROOT>"),
              0);
    game->Health_CrushableFactor = 1.0f;
    // This part has no crushability, so there is nothing to lose and it counts as whole.
    EXPECT_EQ(VehiclePart_GetCrushHealth(Part("solid"), 1.0f), 1.0f);
    EXPECT_EQ(VehiclePart_GetSolidHealth(Part("solid"), 1.0f), 1.0f) << "no chain top below";

    CVehiclePart* soft = Part("soft");
    EXPECT_EQ(soft->boundsVolume, 2.0f);
    // With the factor at 1, a crush of 0.5 leaves half of the health. A crush of 5 counts as 1 and
    // gives 0, not a negative figure.
    soft->crushAmount = 0.5f;
    EXPECT_FLOAT_EQ(VehiclePart_GetCrushHealth(soft, 1.0f), 0.5f);
    soft->crushAmount = 5.0f;
    EXPECT_FLOAT_EQ(VehiclePart_GetCrushHealth(soft, 1.0f), 0.0f) << "the crush is capped at the limit";

    CVehiclePart* loose = Part("loose");
    // Being torn off overrides the rest: the part is not crushed and has a weight of 3, and still
    // both figures are 0.
    loose->detached = 1;
    loose->healthWeight = 3.0f;
    EXPECT_EQ(VehiclePart_GetCrushHealth(loose, 1.0f), 0.0f);
    EXPECT_EQ(VehiclePart_GetSolidHealth(loose, 1.0f), 0.0f);

    // A crushable subtree of no volume is whole, not 0/0.
    Part("flat")->crushAmount = 1.0f;
    EXPECT_EQ(VehiclePart_GetCrushHealth(Part("flat"), 1.0f), 1.0f);
}

}  // namespace
