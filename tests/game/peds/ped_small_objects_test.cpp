// The ped counter, the ped events, the identifier numbering of a torso's replacement and the spawn
// spawn spec's script.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/content/lump/qv_Lump.h"
#include "game/pedtypes/CPedSpawnSpec.h"
#include "game/peds/ped/CPedCounter.h"
#include "game/peds/ped/PedEvents.h"
#include "game/peds/ped/PedSmallObjects.h"
#include "game/tuning/tuning_test_support.h"

namespace ped_small_objects_test {

// Checks small ped helpers on their own, without a ped world: a set of counters, lists of timed
// events, the numbering of a lump tree and a script run on a spawn spec. A test walks its objects
// through a sequence of calls, so the numbers expected late in a test depend on the calls above
// them. Events are filed by type and found by id, while replacement lumps take consecutive uids
// that start from the broken lump's. The script test alone needs a fixture, for the printed error
// text.
TEST(PedCounter, CountsAgainstItsLimit) {
    CPedCounter counter;
    EXPECT_FALSE(counter.IsFull());
    EXPECT_EQ(counter.Capacity(), 700);
    EXPECT_EQ(counter.Counted(), 0);
    for (int i = 0; i < 700; ++i) counter.AddPresent();
    EXPECT_TRUE(counter.IsFull());
    EXPECT_EQ(counter.Capacity(), 0);
    counter.RemovePresent();
    EXPECT_FALSE(counter.IsFull());

    // Remaining leaves out the dormant and the killed.
    counter.AddExcluded();
    counter.AddExcluded();
    counter.AddMarked();
    // 700 added and one removed leaves 699 present; the two excluded bring that to 697, and the
    // one marked brings Remaining to 696.
    EXPECT_EQ(counter.Counted(), 697);
    EXPECT_EQ(counter.Remaining(), 696);
    EXPECT_EQ(counter.Marked(), 1);
    // RemoveMarked answers the count that is left and stops at 0, so the second call changes
    // nothing.
    EXPECT_EQ(counter.RemoveMarked(), 0);
    EXPECT_EQ(counter.RemoveMarked(), 0);
    EXPECT_EQ(counter.Marked(), 0);

    counter.SetLimit(50);
    counter.Reset();
    EXPECT_EQ(counter.Limit(), 50);
    EXPECT_EQ(counter.Counted(), 0);
    EXPECT_EQ(counter.Marked(), 0);
    EXPECT_EQ(counter.Capacity(), 50);
}

TEST(PedEvents, IdsWrapAfter65536Events) {
    PedEvents events;
    const qvV3 at{1.0f, 2.0f, 3.0f};
    // Nothing is removed on the way, so id 0 is given out again below while its first event is
    // still held.
    for (int i = 0; i < PedEvents::kIdCount; ++i) EXPECT_EQ(PedEvents_Add(events, 5, at, 0, 2.0f, 0.0f), i);
    EXPECT_EQ(PedEvents_Add(events, 5, at, 0, 2.0f, 0.0f), 0);
}

TEST(PedEvents, ExpiryRemovalAndSearchOrder) {
    PedEvents events;
    const qvV3 at{};
    const std::int32_t soon = PedEvents_Add(events, 3, at, 0x1234, 0.0f, 10.0f);
    const std::int32_t later = PedEvents_Add(events, 3, at, 0, 5.0f, 10.0f);
    ASSERT_EQ(events.byType[3].size(), 2u);
    EXPECT_EQ(events.byType[3].front().extra, 0x1234u);
    EXPECT_EQ(events.byType[3].front().time, 10.0f);

    // An event of lifetime 0 is gone at the next expiry; one expiring at exactly now goes too.
    PedEvents_Expire(events, 10.0f);
    ASSERT_EQ(events.byType[3].size(), 1u);
    EXPECT_EQ(events.byType[3].front().id, later);
    PedEvents_Expire(events, 15.0f);
    // Expiry empties the type's list but keeps its key. The count comes before the indexing,
    // because operator[] would create a missing key.
    EXPECT_EQ(events.byType.count(3), 1u);
    EXPECT_TRUE(events.byType[3].empty());

    // Unknown ids and types change nothing.
    const std::int32_t a = PedEvents_Add(events, 7, at, 0, 1.0f, 0.0f);
    PedEvents_Remove(events, 7, a + 100);
    PedEvents_Remove(events, 8, a);
    EXPECT_EQ(events.byType[7].size(), 1u);
    PedEvents_Remove(events, 7, a);
    EXPECT_TRUE(events.byType[7].empty());
    (void)soon;

    // The same id in two types: the lower type loses it first.
    PedEvents twice;
    twice.nextId = 40;
    PedEvents_Add(twice, 9, at, 0, 1.0f, 0.0f);
    // The first add moved nextId on, so it is set back to force a duplicate id. Type 9 is filed
    // first to show that type order, not age, decides the removal.
    twice.nextId = 40;
    PedEvents_Add(twice, 2, at, 0, 1.0f, 0.0f);
    PedEvents_RemoveById(twice, 40);
    EXPECT_TRUE(twice.byType[2].empty());
    EXPECT_EQ(twice.byType[9].size(), 1u);
    PedEvents_RemoveById(twice, 40);
    EXPECT_TRUE(twice.byType[9].empty());
}

// A small tree: root(pool) -> a(pool) -> a1(no pool), a2(pool); root -> b(pool) -> b1(pool).
struct UidTree {
    QV::Lump* root = new QV::Lump("root");
    QV::Lump* a = new QV::Lump("a");
    QV::Lump* a1 = new QV::Lump("a1");
    QV::Lump* a2 = new QV::Lump("a2");
    QV::Lump* b = new QV::Lump("b");
    QV::Lump* b1 = new QV::Lump("b1");
    UidTree() {
        root->AppendChild(a);
        root->AppendChild(b);
        a->AppendChild(a1);
        a->AppendChild(a2);
        b->AppendChild(b1);
        // A nonzero poolIndex marks a lump as pooled; a1 is left out to show that it takes no uid
        // and uses up no number.
        for (QV::Lump* lump : {root, a, a2, b, b1}) lump->poolIndex = 1;
        a1->poolIndex = 0;
    }
    ~UidTree() { delete root; }
};

TEST(PedReplacementUidDelegate, NumbersThePooledLumpsDepthFirstFromTheBrokenUidWithBit0x200) {
    struct Case {
        std::uint32_t uid;
        std::vector<std::uint32_t> expected;  // root, a, a1, a2, b, b1
    };
    // 0x1234 already contains bit 0x200 and stays as it is, while 0x10 becomes 0x210. A broken uid
    // of 0 numbers nothing.
    const Case cases[] = {
        {0x1234, {0x1234, 0x1235, 0, 0x1236, 0x1237, 0x1238}},
        {0x10, {0x210, 0x211, 0, 0x212, 0x213, 0x214}},
        {0, {0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        UidTree tree;
        for (QV::Lump* lump : {tree.root, tree.a, tree.a1, tree.a2, tree.b, tree.b1}) lump->uid = 0;
        QV::Lump broken("broken");
        broken.uid = c.uid;
        PedReplacementUidDelegate::Instance().AssignUids(&broken, tree.root);
        const std::vector<std::uint32_t> got = {tree.root->uid, tree.a->uid, tree.a1->uid,
                                                tree.a2->uid, tree.b->uid, tree.b1->uid};
        EXPECT_EQ(got, c.expected) << std::hex << c.uid;
    }
}

TEST(PedReplacementUidDelegate, NeverClimbsAboveTheReplacementRoot) {
    UidTree tree;
    QV::Lump parent("parent");
    parent.AppendChild(tree.root);
    QV::Lump* after = new QV::Lump("after");
    parent.AppendChild(after);
    after->poolIndex = 1;
    after->uid = 0;
    // Start below the root: only a's subtree is numbered.
    QV::Lump broken("broken");
    broken.uid = 0x400;
    tree.b->uid = tree.b1->uid = 0;
    PedReplacementUidDelegate::Assign(&broken, tree.a);
    EXPECT_EQ(tree.a->uid, 0x600u);
    EXPECT_EQ(tree.a2->uid, 0x601u);
    EXPECT_EQ(tree.b->uid, 0u);
    EXPECT_EQ(after->uid, 0u);
    // parent is destroyed before tree, so the root must leave it first; otherwise parent would
    // take down the lumps that UidTree deletes itself.
    tree.root->Detach();
}

class PedSpawnSpecScriptTest : public qv_tuningtest::TuningTest {};

TEST_F(PedSpawnSpecScriptTest, RunsTheTextAgainstTheSpawnSpec) {
    CPedSpawnSpec spec;
    PedSpawnSpecScript script;
    EXPECT_EQ(script.Run(u"", &spec), -1);
    EXPECT_EQ(script.Run(u"CPedSpawnSpec:Set_Count(12) CPedSpawnSpec:Set_Type('POINT')", &spec), 0);
    EXPECT_EQ(spec.Count, 12);
    EXPECT_EQ(spec.Type, kPedSpawnPoint);
    EXPECT_EQ(script.GetText(), "CPedSpawnSpec:Set_Count(12) CPedSpawnSpec:Set_Type('POINT')");
    // A text that does not compile is reported and leaves the spawn record alone; only an empty text
    // answers -1.
    ClearPrinted();
    // The missing bracket stops the text at compile time, so Count keeps the 12 from the run
    // before.
    EXPECT_EQ(script.Run(u"CPedSpawnSpec:Set_Count(", &spec), 0);
    EXPECT_NE(Printed(), "");
    EXPECT_EQ(spec.Count, 12);
}

}  // namespace ped_small_objects_test
