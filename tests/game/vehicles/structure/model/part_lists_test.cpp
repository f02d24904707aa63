// The structure's part lists (their order, their walks with the subtree skip, the parallel walk on the
// structure's task group or at once) and the parts' chance test.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/system/time/qv_TimerMechanics.h"
#include "game/vehicles/structure/shape/CCrumpleModel.h"
#include "game/vehicles/structure/model/PartList.h"
#include "game/vehicles/car/VehicleShared.h"
#include "structure_TestSupport.h"

namespace {

using qv_structure_test::StructureTest;

// R(A(A1 A2) B): A and A1 are crushable, B is welded to R.
class PartLists : public StructureTest {
protected:
    // The lump tree is given the same shape as the part tree: A1 and A2 hang below A's lump just
    // as their elements sit inside A's element. Crushability 1 and 2 make A and A1 crushable,
    // while A2 and B have no such setting.
    void SetUp() override {
        StructureTest::SetUp();
        QV::Lump* a = AddLump("A");
        AddLump("A1", a);
        AddLump("A2", a);
        AddLump("B");
        ASSERT_EQ(Load("<ROOT name='car'><PART name='A'>CDamageParameters:Set_Crushability(1)"
                       "<PART name='A1'>CDamageParameters:Set_Crushability(2)</PART><PART name='A2'/></PART>"
                       "<PART name='B'><WELD PARTNER='car'/></PART></ROOT>"),
                  0);
    }
    // Joins the part names with single spaces in list order, so one string comparison checks both
    // content and order. An empty list gives an empty string.
    static std::string Names(const PartList& list) {
        std::string names;
        for (const CVehiclePart* part : list.parts) names += (names.empty() ? "" : " ") + part->name;
        return names;
    }
};

// Filled by the two walk callbacks below. Names pile up from walk to walk, so a test has to clear
// it before each walk it wants to check.
std::vector<std::string> g_walked;

// Under ForEach a non-zero answer does not end the walk, it only leaves out the subtree of the
// part that gave it.
std::int32_t SkipBelowA(CVehiclePart* part, void*) {
    g_walked.push_back(part->name);
    return part->name == "A" ? 1 : 0;
}

// Under ForEachUntil a non-zero answer ends the walk and becomes its result. The 5 is there to be
// recognised when it comes back out.
std::int32_t StopAtA1(CVehiclePart* part, void*) {
    g_walked.push_back(part->name);
    return part->name == "A1" ? 5 : 0;
}

TEST_F(PartLists, AllPartsTopDownAndBottomUpAndTheWalks) {
    EXPECT_EQ(Names(Structure().partLists[kCarStructureList_PreOrder]), "car A A1 A2 B");
    // The exact reverse of the pre-order list, so siblings come last to first as well, and a part
    // is reached only after its whole subtree.
    EXPECT_EQ(Names(Structure().partLists[kCarStructureList_ChildrenFirst]), "B A2 A1 A car");

    g_walked.clear();
    Structure().partLists[kCarStructureList_PreOrder].ForEach(SkipBelowA, nullptr);
    EXPECT_EQ(g_walked, (std::vector<std::string>{"car", "A", "B"})) << "A's subtree skipped, B at A's depth walked";

    g_walked.clear();
    EXPECT_EQ(Structure().partLists[kCarStructureList_PreOrder].ForEachUntil(StopAtA1, nullptr), 5);
    EXPECT_EQ(g_walked, (std::vector<std::string>{"car", "A", "A1"}));
    // The part is pushed in by hand and the built flag stays unset. StopAtA1 would answer 5 for
    // A1, so the 0 shows that the callback was not reached.
    PartList unbuilt;
    unbuilt.parts.push_back(Part("A1"));
    EXPECT_EQ(unbuilt.ForEachUntil(StopAtA1, nullptr), 0) << "a list that was not built walks nothing";
}

TEST_F(PartLists, PostLoadSetUpBuildsTheListsByTheirTests) {
    Structure().PostLoadSetup();
    const auto& lists = Structure().partLists;
    EXPECT_EQ(Names(lists[1]), "B") << "welded: an intact weld with a partner";
    EXPECT_EQ(Names(lists[4]), "B");
    EXPECT_EQ(Names(lists[6]), "A A1") << "crushable, in tree order while no part has crumple entries";
    EXPECT_EQ(Names(lists[7]), "B") << "solid with a weld";
    // The walks depend on this flag, so it has to be set on the ten lists whatever number of parts
    // passed their tests.
    for (int list = 0; list < 10; ++list) EXPECT_EQ(lists[static_cast<std::size_t>(list)].built, 1) << list;
    // The subtree masses are the parts' own masses summed upwards.
    Part("A")->massFigure = 10.0f;
    Part("A1")->massFigure = 2.0f;
    Part("A2")->massFigure = 3.0f;
    Part("B")->massFigure = 4.0f;
    // The new figures reach the totals only through another set-up. A becomes 10 + 2 + 3 = 15, and
    // the root 15 + 4 = 19, with nothing of its own added.
    Structure().PostLoadSetup();
    EXPECT_EQ(Part("A")->bodyMass, 15.0f);
    EXPECT_EQ(Root()->bodyMass, 19.0f);
}

TEST_F(PartLists, DeformablePartsAndTheCrushablesWithTheMostCrumplePointsFirst) {
    // A's crumple data holds 3 points, A1's 5; A2 has a model without points of its own (a solid part's).
    std::vector<std::unique_ptr<CCrumplePoint>> points;
    // The points are owned by the vector above and the crumple model only holds plain pointers to
    // them, so the vector has to outlive the models.
    const auto give = [&](const char* name, int count) {
        CVehiclePart* part = Part(name);
        part->crumpleModel = std::make_unique<CCrumpleModel>(part->lump, part);
        for (int i = 0; i < count; ++i) {
            points.push_back(std::make_unique<CCrumplePoint>(qvV3{}));
            part->crumpleModel->points.push_back(points.back().get());
        }
    };
    give("A", 3);
    give("A1", 5);
    // A model with an empty point list: it shows that having a model is not enough to count as
    // deformable.
    give("A2", 0);
    CarStructure_BuildPartLists(&Structure());
    const auto& lists = Structure().partLists;
    EXPECT_EQ(Names(lists[0]), "A A1") << "deformable: at least one crumple entry, in tree order";
    EXPECT_EQ(Names(lists[6]), "A1 A") << "5 crumple entries before 3";
    // The parts live on after this test body, but the points do not. Dropping the models here,
    // while the points still exist, keeps the parts from holding pointers to freed points.
    for (const char* name : {"A", "A1", "A2"}) Part(name)->crumpleModel.reset();
}

// Passed through the walk's user pointer. Jobs may report from several threads at once, so the
// list is changed only under the lock.
struct Visit {
    std::mutex lock;
    std::vector<std::pair<std::string, std::int32_t>> seen;
};

void RecordVisit(CVehiclePart* part, std::int32_t slice, void* user) {
    auto* visit = static_cast<Visit*>(user);
    std::lock_guard<std::mutex> hold(visit->lock);
    visit->seen.emplace_back(part->name, slice);
}

bool OnlyCrushable(CVehiclePart* part, void*) { return part->IsCrushable(); }

TEST_F(PartLists, TheParallelWalkRunsOnTheTaskGroupOrAtOnce) {
    const PartList& all = Structure().partLists[kCarStructureList_PreOrder];
    Visit onWorkers;
    // The result is read straight after the call, so the walk must not return before its jobs have
    // finished. A and A1 are the two parts that pass the filter.
    all.ForEachParallel(RecordVisit, OnlyCrushable, &onWorkers, false);
    ASSERT_EQ(onWorkers.seen.size(), 2u) << "one job per part that passes the filter (no crumple slices yet)";
    // Jobs may finish in either order, so only the slice is checked here and not which part came
    // first.
    for (const auto& [name, slice] : onWorkers.seen) EXPECT_EQ(slice, 0) << name;

    // With the switch off the callbacks run one after another in list order, which is what allows
    // the check of seen[1] below. The null filter lets the five parts through.
    Vehicles_GetShared().partRecursionOnWorkers.store(false);
    Visit atOnce;
    all.ForEachParallel(RecordVisit, nullptr, &atOnce, true);
    ASSERT_EQ(atOnce.seen.size(), 5u);
    EXPECT_EQ(atOnce.seen[1], (std::pair<std::string, std::int32_t>{"A", -1})) << "in order, slice -1";
}

// The state that makes the part generator's next draw r: the generator's step run backwards (214013 is
// odd, so it has an inverse modulo 2^32; Newton's iteration doubles the good bits each round).
std::uint32_t PrimeFor(std::uint32_t r) {
    // An odd number times itself is 1 modulo 8, so the number is its own inverse to 3 bits. The
    // rounds give 6, 12, 24 and then more than 32 good bits, so five are enough. Unsigned overflow
    // does the modulo.
    std::uint32_t inverse = 214013u;
    for (int i = 0; i < 5; ++i) inverse *= 2u - 214013u * inverse;
    // The wanted next state is r << 16, because a draw is taken from the bits above the low 16.
    // Taking off the increment and multiplying by the inverse gives the state one step earlier.
    return ((r << 16) - 2531011u) * inverse;
}

TEST_F(PartLists, TheChanceTestInPercent) {
    CVehiclePart* part = Part("A");
    // Fixes the next draw to r and then asks the chance test, so the outcome of each case is known
    // beforehand. The seed must be planted after VehiclePart_EnsureSeed, which could otherwise
    // overwrite it.
    const auto drawWith = [&](std::uint32_t r, float chance) {
        VehiclePart_EnsureSeed(part);  // seeded for this time: the test's state is not replaced
        part->seed = PrimeFor(r);
        return VehiclePart_ChanceTest(part, chance);
    };
    struct Case {
        std::uint32_t r;
        float chance;
        bool passes;
    };
    // A draw passes when r * 100 / 32767 is strictly below the chance: 16383 gives 49.998 and
    // passes at 50, 16384 gives 50.002 and does not. Being strict, a chance of 0 fails even for a
    // draw of 0.
    const Case cases[] = {
        {32767, 100.0f, false},  // the two sides are equal
        {32766, 100.0f, true},   {0, 100.0f, true},  {0, 0.0f, false},  {32767, 0.0f, false},
        {16383, 50.0f, true},    {16384, 50.0f, false},
    };
    for (const Case& c : cases) EXPECT_EQ(drawWith(c.r, c.chance), c.passes) << "r " << c.r << " chance " << c.chance;
}

TEST_F(PartLists, PartsWithTheSameSeedAndLumpDrawTheSameNumbers) {
    Structure().PostLoadSetup();  // the parts' render identifiers, which their seeds fold in
    CVehiclePart* a = Part("A");
    CVehiclePart* b = Part("B");
    // Each draw moves the part's seed on, so a sequence can be repeated only after the seed is
    // made again.
    const auto draws = [](CVehiclePart* part) {
        std::vector<std::uint32_t> out;
        for (int i = 0; i < 5; ++i) out.push_back(VehiclePart_Draw(part));
        return out;
    };
    VehiclePart_RefreshSeed(a);
    const std::vector<std::uint32_t> first = draws(a);
    VehiclePart_RefreshSeed(a);
    EXPECT_EQ(draws(a), first) << "re-seeded at the same time: the same sequence";
    VehiclePart_RefreshSeed(b);
    EXPECT_NE(draws(b), first) << "another lump: another sequence";
    // A new mechanics time re-seeds before the next draw.
    const std::uint32_t before = a->seed;
    const std::int32_t later = qv_Time_GetMechanicsMs() + 16;
    qv_Time_SetMechanicsMs(later);
    // The draw itself notices the stale seed time; no refresh is called here. A plain draw changes
    // the seed too, so it is seedTime that proves the re-seeding.
    VehiclePart_Draw(a);
    EXPECT_EQ(a->seedTime, later);
    EXPECT_NE(a->seed, before);
}

TEST_F(PartLists, TheStructuresSeedFoldsInTheRacesSharedSeed) {
    // The hash takes the uid of the model's root lump, or 0 when the structure has no model root.
    const std::uint32_t lump = Structure().modelRoot ? Structure().modelRoot->uid : 0;
    Structure().RefreshSeed();
    EXPECT_EQ(Structure().seed, CarStructure_HashSeed(0, qv_Time_GetMechanicsMs(), lump)) << "no race: 0";
    qv_vehicle_test::TestRace race;
    race.seed = 0x1234567u;
    Vehicles_SetRace(&race);
    Structure().RefreshSeed();
    // Time and lump are the same as in the check without a race, so the race's seed is the only
    // input that changed.
    EXPECT_EQ(Structure().seed, CarStructure_HashSeed(0x1234567u, qv_Time_GetMechanicsMs(), lump));
    // The race is a local of this test and was registered by address, so it has to be unregistered
    // before it goes out of scope.
    Vehicles_SetRace(nullptr);
}

}  // namespace
