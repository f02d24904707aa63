// Contact reports: merging rows into items by pair, direction and point, the table's limit, and the
// substance call-backs when the items are processed.
#include "physics_TestSupport.h"

#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/collision/qv_Contacts.h"
#include "engine/physics/collision/qv_PhysicsContact.h"
#include "engine/physics/core/qv_DynCollisionDelegate.h"
#include "engine/physics/core/qv_DynamicsServices.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/physics/solver/qv_ContactReports.h"
#include "engine/physics/step/qv_IslandSolve.h"
#include "engine/physics/step/qv_PhysicsHierarchy.h"
#include "engine/physics/substances/qv_Substances.h"

#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {
using namespace qv_physics_test;

// Log of substance call-backs in the order they ran. The call-backs below are plain functions
// without access to the fixture, so they share this global, and SetUp empties it before each test.
std::vector<std::string> g_reportCalls;

// Holds two bodies, a and b, that both carry the contact report flag. The item table is global and
// items keep raw lump pointers, so it is cleared before the bodies are made and again before the
// base class tears down.
class ReportsTest : public PhysicsTest {
protected:
    void SetUp() override {
        PhysicsTest::SetUp();
        qv_Physics_ClearContactItems();
        g_reportCalls.clear();
        a = Reporting(1);
        b = Reporting(2);
    }
    void TearDown() override {
        qv_Physics_ClearContactItems();
        PhysicsTest::TearDown();
    }
    QV::Lump* Reporting(std::uint32_t number) {
        QV::Lump* lump = BodyLump(number);
        Body(lump)->flags |= kQvPhysContactReports;
        return lump;
    }
    // A solved row in the form the step's hook sees: lumps in the body fields.
    static qvPhysicsContact Row(QV::Lump* first, QV::Lump* second, qvV3 normal, qvV3 point, float impulse) {
        // The body fields hold lump pointers under a cast, so a row from here must not go to code
        // that reads them as physics objects. pointB lies one above pointA, while normalB is the
        // exact opposite of normalA.
        qvPhysicsContact row{};
        row.kind = kQvContactVertexFace;
        row.bodyA = reinterpret_cast<qvPhysicsObject*>(first);
        row.bodyB = reinterpret_cast<qvPhysicsObject*>(second);
        row.normalA = normal;
        row.normalB = {-normal.x, -normal.y, -normal.z};
        row.pointA = point;
        row.pointB = {point.x, point.y + 1.0f, point.z};
        row.impulse = impulse;
        return row;
    }
    // Passes the rows by address, so the vector must not grow during the call.
    static void Gather(std::vector<qvPhysicsContact>& rows) {
        std::vector<qvPhysicsContact*> pointers;
        for (qvPhysicsContact& row : rows) pointers.push_back(&row);
        qv_Physics_GatherContactReports(pointers.data(), static_cast<int>(pointers.size()));
    }
    // Turns the up vector towards +X in the XY plane: 0 gives (0, 1, 0), 90 gives (1, 0, 0) and
    // 180 gives (0, -1, 0), apart from rounding.
    static qvV3 Tilted(float degrees) {
        const float r = degrees * 3.14159265f / 180.0f;
        return {std::sin(r), std::cos(r), 0.0f};
    }
    QV::Lump* a = nullptr;
    QV::Lump* b = nullptr;
};

TEST_F(ReportsTest, RowsMergeByPairDirectionAndPoint) {
    // The row at 9 degrees still joins the upright item, while the one at 10 degrees starts a
    // second. The fourth row is upright again and returns to the first item, whose total becomes 1
    // + 2 + 1 = 4.
    std::vector<qvPhysicsContact> rows{Row(a, b, Tilted(0), {0, 0, 0}, 1.0f), Row(a, b, Tilted(9), {0.04f, 0, 0}, 2.0f),
                                       Row(a, b, Tilted(10), {0, 0, 0}, 1.0f), Row(a, b, Tilted(0), {0.1f, 0, 0}, 1.0f)};
    Gather(rows);
    ASSERT_EQ(qv_Physics_ContactItemCount(), 2);
    // The reference is read again after two more gathers, so the test also relies on an item
    // keeping its place in the table.
    const qvContactItem& first = qv_Physics_ContactItems()[0];
    EXPECT_FLOAT_EQ(first.total, 4.0f);
    EXPECT_EQ(first.points, 2);  // 0.04 apart merged, 0.1 apart kept
    // The sum weights a point by its impulse: 0 * 1 + 0.04 * 2 + 0.1 * 1 = 0.18. A merged point
    // still counts here with its own position.
    EXPECT_FLOAT_EQ(first.sumA.x, 0.04f * 2.0f + 0.1f);
    EXPECT_EQ(qv_Physics_ContactItems()[1].points, 1);

    // The pair the other way round, with the opposite normal, joins the first item reversed.
    std::vector<qvPhysicsContact> back{Row(b, a, Tilted(180), {0.5f, 0, 0}, 1.0f)};
    // Here b is the row's first body, so its pointA belongs to the item's B side. That is why x =
    // 0.5 turns up in pointsB.
    Gather(back);
    ASSERT_EQ(qv_Physics_ContactItemCount(), 2);
    EXPECT_EQ(first.points, 3);
    EXPECT_FLOAT_EQ(first.pointsB[2].x, 0.5f);
    EXPECT_FLOAT_EQ(first.total, 5.0f);

    // Up to 10 points; more only add to the totals.
    std::vector<qvPhysicsContact> many;
    // The points lie 0.1 apart, too far to merge. Three places are taken, so seven of the twelve
    // are stored, yet all twelve impulses count: 5 + 12 = 17.
    for (int i = 0; i < 12; ++i) many.push_back(Row(a, b, Tilted(0), {1.0f + 0.1f * static_cast<float>(i), 0, 0}, 1.0f));
    Gather(many);
    EXPECT_EQ(first.points, kQvReportPoints);
    EXPECT_FLOAT_EQ(first.total, 17.0f);
}

TEST_F(ReportsTest, OnlyReportingBodiesAndAtMost200Items) {
    QV::Lump* quiet = BodyLump(3);
    std::vector<qvPhysicsContact> rows{Row(quiet, nullptr, Tilted(0), {0, 0, 0}, 1.0f)};
    Gather(rows);
    EXPECT_EQ(qv_Physics_ContactItemCount(), 0);
    rows.clear();
    // Rows keep the raw lump address, which stays the same when this vector grows because the
    // lumps live on the heap.
    std::vector<std::unique_ptr<QV::Lump>> partners;
    // Distinct partners make distinct pairs, so nothing merges and the last row finds the table
    // full. One reporting side is enough for an item, as the partners are given no flag.
    for (int i = 0; i < kQvReportItems + 1; ++i) {
        partners.push_back(std::make_unique<QV::Lump>("partner"));
        rows.push_back(Row(a, partners.back().get(), Tilted(0), {0, 0, 0}, 1.0f));
    }
    Gather(rows);
    ASSERT_EQ(qv_Physics_ContactItemCount(), kQvReportItems);
    EXPECT_EQ(qv_Physics_ContactItems()[kQvReportItems - 1].lumpB, partners[kQvReportItems - 1].get());
    // The partners die when the test body ends, before TearDown, so their pointers leave the table
    // first.
    qv_Physics_ClearContactItems();
}

int PairFirst(void*) { g_reportCalls.push_back("pair first"); return 0; }
int PairSecond(void*) { g_reportCalls.push_back("pair second"); return 0; }
int OwnA(void*) { g_reportCalls.push_back("own a"); return 0; }
int OwnB(void*) { g_reportCalls.push_back("own b"); return 0; }

TEST_F(ReportsTest, ProcessingCallsThePairOverrideOrTheSubstancesAndSkipsEmptyItems) {
    // One description serves both substances, so the first must keep OwnA after callBack is
    // changed to OwnB.
    qvSubstanceDescription d{};
    d.callBack = OwnA;
    const int sa = qv_Substance_Add(d);
    d.callBack = OwnB;
    const int sb = qv_Substance_Add(d);
    Body(a)->substance = sa;
    Body(b)->substance = sb;

    // Seen from a, the second row's normal is (-1, 0, 0), which does not fit the upright item. It
    // therefore gets an item of its own with a total of 0, which is counted by the table but not
    // reported.
    std::vector<qvPhysicsContact> rows{Row(a, b, Tilted(0), {0, 0, 0}, 2.0f), Row(b, a, Tilted(90), {0, 0, 0}, 0.0f)};
    Gather(rows);
    ASSERT_EQ(qv_Physics_ContactItemCount(), 2);
    qv_Physics_ProcessContactReports();
    EXPECT_EQ(g_reportCalls, (std::vector<std::string>{"own a", "own b"}));  // the empty item is skipped
    EXPECT_EQ(qv_Physics_ContactItemCount(), 0);

    // With a pair entry set for the two substances, its two call-backs run in order and neither
    // substance's own call-back is heard.
    qvSubstanceDescription pair{};
    pair.callBack = PairFirst;
    pair.callBack2 = PairSecond;
    ASSERT_EQ(qv_Substance_SetPair(sa, sb, pair), 0);
    g_reportCalls.clear();
    std::vector<qvPhysicsContact> again{Row(a, b, Tilted(0), {0, 0, 0}, 2.0f)};
    Gather(again);
    qv_Physics_ProcessContactReports();
    EXPECT_EQ(g_reportCalls, (std::vector<std::string>{"pair first", "pair second"}));
    qv_Substance_Remove(sa);
    qv_Substance_Remove(sb);
}


// Hears reports into a shared log: its name, its own and the other body's numbers, the magnitude and the
// x of its own vector.
class SpyCollision : public qvIDynCollisionDelegate {
public:
    SpyCollision(const char* name, std::vector<std::string>* log) : m_name(name), m_log(log) {}
    // Builds one line per report: "A 1/2 3 1" is spy A, own lump 1, other lump 2, magnitude 3,
    // vector x 1. A missing object prints as "-", and the casts to int cut off fractions.
    void OnCollision(const qvDynCollisionReport& report) override {
        const auto number = [](const qvDynSimpleObject* o) { return o ? std::to_string(o->lump->lumpNumber) : "-"; };
        m_log->push_back(m_name + " " + number(report.object) + "/" + number(report.otherObject) + " " +
                         std::to_string(static_cast<int>(report.magnitude)) + " " +
                         std::to_string(static_cast<int>(report.vector.x)));
    }
    void OnBreakFree(qvPhysicsObject*, qvPhysicsObject*) override {}
    void OnStepContact(qvPhysicsObject*, qvPhysicsObject*, std::uintptr_t) override {}

private:
    std::string m_name;
    std::vector<std::string>* m_log;
};

TEST_F(ReportsTest, DelegatesHearSideAThenSideBSwappedAndNeverAnEmptyImpact) {
    std::vector<std::string> heard;
    SpyCollision spy_a("A", &heard), spy_b("B", &heard);
    for (auto [lump, spy] : {std::pair{a, &spy_a}, std::pair{b, &spy_b}}) {
        auto* simple = dynamic_cast<qvDynSimpleObject*>(Body(lump));
        ASSERT_NE(simple, nullptr);
        simple->extra = spy;
        simple->ownership |= kQvPhysBorrowedCollisionDelegate;  // the spies are the test's
    }
    // The vector is a direction and is not scaled by the impulse: magnitude 3 comes with x = 1 for
    // A and x = -1 for B. The second row has zero impulse and forms its own item, so it would show
    // up as extra lines if empty items were reported.
    std::vector<qvPhysicsContact> rows{Row(a, b, {1, 0, 0}, {0, 0, 0}, 3.0f), Row(b, a, {0, 1, 0}, {0, 0, 0}, 0.0f)};
    Gather(rows);
    ASSERT_EQ(qv_Physics_ContactItemCount(), 2);
    qv_Physics_ProcessContactReports();
    // One report per side of the impact with a magnitude, each in its receiver's order.
    EXPECT_EQ(heard, (std::vector<std::string>{"A 1/2 3 1", "B 2/1 3 -1"}));

    // A static-geometry impact reaches only the body's own delegate, with no other object.
    heard.clear();
    std::vector<qvPhysicsContact> level{Row(a, nullptr, {1, 0, 0}, {0, 0, 0}, 2.0f)};
    Gather(level);
    qv_Physics_ProcessContactReports();
    EXPECT_EQ(heard, (std::vector<std::string>{"A 1/- 2 1"}));
}

class Breakable : public qvIBreakHandler {
public:
    float Threshold(qvBreakTracker*, qvPhysicsObject*) override { return 5.0f; }
    bool ShouldBreak(qvBreakTracker* tracker, qvPhysicsObject*) override {
        asked = tracker->total;
        return true;
    }
    float asked = 0.0f;
};
// Returned by a lambda without captures, so it has to be a global.
Breakable g_breakable;

TEST_F(ReportsTest, BreakTrackersGatherLevelImpulsesUntilTheItemBreaks) {
    qv_Physics_GetDynamicsServices().breakHandlerOf = [](void*) -> void* { return &g_breakable; };
    g_breakable.asked = 0.0f;
    std::uint32_t item[4] = {1, 2, 3, 4};
    qvPhysicsObject* root = Body(a);
    auto level = [&](qvV3 normal, qvV3 point, float impulse) {
        qvPhysicsContact row = Row(a, nullptr, normal, point, impulse);
        row.worldItem = item;
        row.pointB = point;
        return row;
    };
    // The first two rows share direction and nearly the same point, giving one tracker with total
    // 4 and one point. The sideways row's tracker is newer and stands at the head of the list, so
    // first is the sideways one. No total exceeds the threshold of 5, so ShouldBreak is not asked.
    std::vector<qvPhysicsContact> rows{level(Tilted(0), {0, 0, 0}, 2.0f), level(Tilted(0), {0.01f, 0, 0}, 2.0f),
                                       level(Tilted(90), {0, 0, 0}, 1.0f)};
    Gather(rows);
    auto* first = static_cast<qvBreakTracker*>(root->breakTrackers);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(first->next, nullptr);  // the sideways row keeps a tracker of its own
    EXPECT_FLOAT_EQ(first->total, 1.0f);
    EXPECT_FLOAT_EQ(first->next->total, 4.0f);
    EXPECT_EQ(first->next->count, 1);  // the second row fell on the first point
    EXPECT_EQ(g_breakable.asked, 0.0f);

    // The upright tracker reaches 4 + 2 = 6, above the threshold of 5. The handler sees 6 and
    // agrees, the impulse scale falls to at most 5/6, and only the sideways tracker remains on the
    // body.
    std::vector<qvPhysicsContact> more{level(Tilted(0), {0.5f, 0, 0}, 2.0f)};
    Gather(more);
    EXPECT_FLOAT_EQ(g_breakable.asked, 6.0f);
    EXPECT_LE(qv_Physics_GetImpulseScale(), 5.0f / 6.0f + 1e-6f);
    ASSERT_NE(root->breakTrackers, nullptr);
    EXPECT_EQ(static_cast<qvBreakTracker*>(root->breakTrackers)->next, nullptr);  // the broken one is gone
    qv_Physics_GetDynamicsServices().breakHandlerOf = nullptr;
    qv_Physics_ClearContactItems();

    // A breaking object marks its hierarchy for rebuilding and asks for another solve.
    qvHierarchyRecord record{0, nullptr, 1, 0, nullptr};
    root->hierarchyRecord = &record;
    EXPECT_EQ(qv_Physics_MarkHierarchyStale(root), &record);
    EXPECT_EQ(record.state, -1);
    // The record is a local, so the body must let go of it before the test ends. Without a record
    // the call returns null.
    root->hierarchyRecord = nullptr;
    EXPECT_EQ(qv_Physics_MarkHierarchyStale(root), nullptr);
}

}  // namespace
