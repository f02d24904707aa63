// The navigation's spatial grids, the edge-join classifier (against a test double of the navigation
// builder) and the ped-lock read guards.
#include "engine/physics/octree/qv_SpatialGrid.h"
#include "engine/system/jobs/qv_RWSpinLock.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace qv_spatialgrid_test {

// The table fits a nominal cell of 40 for the fine grid and 400 for the coarse one: the cell count
// is the width divided by that, rounded up, and the real cell size is the width shared over the
// count. So 40.5 gives 2 cells of 20.25, exactly 40 stays at 1, and a width of 0 still gets one
// cell, of size 0.
TEST(SpatialGrid, FineAndCoarseSizingFollowTheNominalCells) {
    const struct {
        float width;
        bool fine;
        int cells;
        float size;
    } cases[] = {{40.5f, true, 2, 20.25f}, {40.0f, true, 1, 40.0f}, {0.0f, true, 1, 0.0f}, {800.0f, false, 2, 400.0f},
                 {401.0f, false, 2, 200.5f}};
    for (const auto& c : cases) {
        qvSpatialGrid grid;
        qvSpatialGrid_Construct(&grid);
        const qvBox box{{0, 0, 0}, {c.width, 3, c.width}};
        if (c.fine) {
            qvSpatialGrid_InitFine(&grid, box);
        } else {
            qvSpatialGrid_InitCoarse(&grid, box);
        }
        EXPECT_EQ(grid.nx, c.cells) << c.width;
        EXPECT_EQ(grid.nz, c.cells) << c.width;
        // The height is never subdivided here, so the single layer takes the box's full height of
        // 3.
        EXPECT_EQ(grid.ny, 1);
        EXPECT_FLOAT_EQ(grid.cellSize.x, c.size);
        EXPECT_FLOAT_EQ(grid.cellSize.y, 3.0f);
        qvSpatialGrid_FreeCells(&grid);
    }
}

struct Entry {
    // Must stay the first member: CollectEntry casts the link pointer straight back to Entry.
    qvGridLink link;
    int id;
};

void CollectEntry(qvGridLink* entry, void* user) {
    static_cast<std::vector<int>*>(user)->push_back(reinterpret_cast<Entry*>(entry)->id);
}

TEST(SpatialGrid, PointQueriesVisitTheSpannedCellsThenTheOverflow) {
    qvSpatialGrid grid;
    qvSpatialGrid_Construct(&grid);
    qvSpatialGrid_InitFine(&grid, {{0, 0, 0}, {200, 10, 200}});  // 5 x 5 cells of 40
    // The grid chains these links in place, so the entries have to outlive every query below.
    Entry entries[5] = {{{}, 0}, {{}, 1}, {{}, 2}, {{}, 3}, {{}, 4}};
    qvSpatialGrid_InsertPoint(&grid, &entries[0].link, {10, 0, 10});
    qvSpatialGrid_InsertPoint(&grid, &entries[1].link, {190, 0, 190});
    // x = -50 clamps to column 0 and z = 500 to row 4, the last one.
    qvSpatialGrid_InsertPoint(&grid, &entries[2].link, {-50, 0, 500});  // clamped into a border cell
    qvSpatialGrid_InsertPoint(&grid, &entries[3].link, {15, 0, 12});
    qvSpatialGrid_InsertOverflow(&grid, &entries[4].link);
    std::vector<int> near;
    // The box lies within cell 0, which holds ids 0 and 3. Id 1 sits in cell 4 of both axes (190 /
    // 40 = 4.75) and is not visited.
    qvSpatialGrid_QueryPoints(&grid, {{0, 0, 0}, {20, 5, 20}}, CollectEntry, &near);
    EXPECT_EQ(near, (std::vector<int>{3, 0, 4}));  // newest first in a cell, overflow last
    std::vector<int> beyond;
    // Unlike inserted points, a query box outside the grid is not clamped: id 1 in the far border
    // cell is not reported, only the overflow entry.
    qvSpatialGrid_QueryPoints(&grid, {{300, 0, 300}, {400, 5, 400}}, CollectEntry, &beyond);
    EXPECT_EQ(beyond, (std::vector<int>{4}));
    std::vector<int> below;
    // The same on the negative side: ids 0 and 3 in cell 0 must not appear.
    qvSpatialGrid_QueryPoints(&grid, {{-100, 0, -100}, {-50, 5, -50}}, CollectEntry, &below);
    EXPECT_EQ(below, (std::vector<int>{4}));
    std::vector<int> corner;
    // z from 180 to 199 falls in row 4 and x in column 0, where id 2 was clamped. It is reported
    // although its point lies far outside the box, so callers get the contents of cells and must
    // test positions themselves.
    qvSpatialGrid_QueryPoints(&grid, {{0, 0, 180}, {1, 5, 199}}, CollectEntry, &corner);
    EXPECT_EQ(corner, (std::vector<int>{2, 4}));
    // Unlinking repairs the cell's last pointer.
    qvGridLink* head = &grid.cells[0];
    // The cell's list is 3, then 0. Removing the tail must move head->prev back to 3; once the
    // list is empty, head->prev points at the head itself while head->next is null.
    qvGridList_Unlink(head, &entries[0].link);
    EXPECT_EQ(head->prev, &entries[3].link);
    qvGridList_Unlink(head, &entries[3].link);
    EXPECT_EQ(head->next, nullptr);
    EXPECT_EQ(head->prev, head);
    qvSpatialGrid_FreeCells(&grid);
}

void CollectRegion(qvSpatialRegion* region, const qvBox&, void* user) {
    static_cast<std::vector<qvSpatialRegion*>*>(user)->push_back(region);
}

TEST(SpatialGrid, BoxQueriesMeetEachRegionOnceTouchingIncluded) {
    auto* grid = new qvSpatialGrid;
    qvSpatialGrid_Construct(grid);
    qvSpatialGrid_InitCoarse(grid, {{0, 0, 0}, {1600, 10, 1600}});  // 4 x 4 cells of 400
    // 100 to 900 covers cells 0 to 2 on x and z (900 / 400 = 2.25), hence the 9 links counted
    // below, chained through regionNext.
    qvSpatialRegion wide{nullptr, nullptr, 0, {{100, 0, 100}, {900, 5, 900}}};
    qvSpatialRegion small{nullptr, nullptr, 0, {{1300, 0, 1300}, {1400, 5, 1400}}};
    // Its box is only a unit at the origin, yet the far queries below still report it: overflow
    // regions are handed out without a box test.
    qvSpatialRegion everywhere{nullptr, nullptr, 0, {{0, 0, 0}, {1, 1, 1}}};
    qvSpatialGrid_InsertBox(grid, &wide);
    qvSpatialGrid_InsertBox(grid, &small);
    qvSpatialGrid_InsertBoxOverflow(grid, &everywhere);
    int links = 0;
    for (qvSpatialGridLink* l = wide.firstLink; l; l = l->regionNext) ++links;
    EXPECT_EQ(links, 9);
    std::vector<qvSpatialRegion*> met;
    // The query reaches wide through all 9 of its cells, but it must be reported a single time.
    qvSpatialGrid_QueryBoxes(grid, {{0, 0, 0}, {1600, 10, 1600}}, CollectRegion, &met);
    EXPECT_EQ(met, (std::vector<qvSpatialRegion*>{&wide, &small, &everywhere}));
    std::vector<qvSpatialRegion*> touching;
    // The query starts at 900, exactly where wide ends, so the overlap test has to include equal
    // bounds.
    qvSpatialGrid_QueryBoxes(grid, {{900, 0, 900}, {950, 5, 950}}, CollectRegion, &touching);
    EXPECT_EQ(touching, (std::vector<qvSpatialRegion*>{&wide, &everywhere}));
    std::vector<qvSpatialRegion*> beyond;
    qvSpatialGrid_QueryBoxes(grid, {{2000, 0, 2000}, {2100, 5, 2100}}, CollectRegion, &beyond);
    EXPECT_EQ(beyond, (std::vector<qvSpatialRegion*>{&everywhere}));
    qvSpatialGrid_Delete(grid);
    // Deleting the grid also clears the link pointers in the regions, which belong to the caller
    // and outlive it.
    EXPECT_EQ(wide.firstLink, nullptr);
    EXPECT_EQ(everywhere.lastLink, nullptr);
}

// ---- Edge joins, against a double of the navigation builder -------------------------------------------------

struct NavTri {
    int fullJoinKind = -1;  // -1: no single full join
    bool usable = true;
    bool matches = true;
    float h = 0;
    int s = 0, e = 255;
    std::uint32_t group = 0, flags = 0;
    std::uint16_t region = 7;
    int index = 3;
};
struct Join {
    int edge, kind, s, e, index;
    std::uint16_t region;
};
struct NavContext {
    std::vector<Join> joins;
    std::vector<NavTri*> queued;
};

// The entries are matched to the qvNavJoinOps fields by position, so their order must follow that
// struct. The null slot is addJoin, which the test fills in on its own copy.
const qvNavJoinOps kNavOps = {
    [](const void* t, int, int* kind) {
        *kind = static_cast<const NavTri*>(t)->fullJoinKind;
        return *kind >= 0;
    },
    [](const void* c) { return static_cast<const NavTri*>(c)->usable; },
    [](void*, void*, int, void* c, float* h, int* s, int* e) {
        const auto* tri = static_cast<const NavTri*>(c);
        *h = tri->h;
        *s = tri->s;
        *e = tri->e;
        return tri->matches;
    },
    [](const void* t) { return static_cast<const NavTri*>(t)->group; },
    [](const void* t) { return static_cast<const NavTri*>(t)->flags; },
    [](void* t, std::uint32_t flags) { static_cast<NavTri*>(t)->flags = flags; },
    [](const void* t) { return static_cast<const NavTri*>(t)->region; },
    [](void*, const void* t) { return static_cast<std::int32_t>(static_cast<const NavTri*>(t)->index); },
    nullptr,
    [](void* context, void* c) { static_cast<NavContext*>(context)->queued.push_back(static_cast<NavTri*>(c)); },
    [](const void*, float* down, float* up, float* flatUp, float* flatDown) {
        *down = 1.0f;
        *up = 0.5f;
        *flatUp = 0.3f;
        *flatDown = 0.3f;
    },
};

// AddJoinDouble ignores its first argument and records here instead, so this must point to a live
// context before each classify call.
NavContext* g_nav_context = nullptr;
void AddJoinDouble(void*, int edge, int kind, int s, int e, std::int32_t index, std::uint16_t region) {
    g_nav_context->joins.push_back({edge, kind, s, e, index, region});
}

// With the double's limits of 1.0 down, 0.5 up and 0.3 for flat, h = 0.1 is flat, -1.5 a step down
// and 0.8 a step up. 0.4 lies between flat and step up and becomes a border. Above 2 no join is
// made at all.
TEST(NavJoin, CandidatesAreClassifiedByHeightGroupAndFlags) {
    qvNavJoinOps ops = kNavOps;
    ops.addJoin = AddJoinDouble;
    const struct {
        const char* what;
        float h;
        int fullJoinKind;
        std::uint32_t group, flags;
        int s;
        int kind;       // -1: no join
        bool queued;
        bool border;
    } cases[] = {
        {"flat", 0.1f, -1, 0, 0, 0, kNavJoin_Flat, true, false},
        {"flat, already queued", 0.1f, -1, 0, 0x1, 0, kNavJoin_Flat, false, false},
        {"step down", -1.5f, -1, 0, 0, 0, kNavJoin_StepDown, false, false},
        {"step up", 0.8f, -1, 0, 0, 0, kNavJoin_StepUp, false, false},
        {"other group", 0.0f, -1, 5, 0, 0, kNavJoin_Border, false, true},
        {"flagged 0x8", 0.0f, -1, 0, 0x8, 0, kNavJoin_Border, false, true},
        {"flat band exceeded", 0.4f, -1, 0, 0, 0, kNavJoin_Border, false, true},
        {"exactly 2 still classified", 2.0f, -1, 0, 0, 0, kNavJoin_StepUp, false, false},
        {"2.0001 is not", 2.0001f, -1, 0, 0, 0, -1, false, false},
        {"s = e: no join, still queued", 0.0f, -1, 0, 0, 255, -1, true, false},
        {"full join of kind 2 still examined", 0.0f, kNavJoin_StepDown, 0, 0, 0, kNavJoin_Flat, true, false},
        {"full join of kind 0 is not", 0.0f, kNavJoin_Flat, 0, 0, 0, -1, false, false},
    };
    for (const auto& c : cases) {
        NavContext context;
        g_nav_context = &context;
        NavTri self;
        self.fullJoinKind = c.fullJoinKind;
        NavTri candidate;
        candidate.h = c.h;
        candidate.group = c.group;
        candidate.flags = c.flags;
        // e stays at its default of 255, so s = 255 makes an empty span: no join results, but the
        // candidate is still queued.
        candidate.s = c.s;
        qvNavJoin_ClassifyEdges({&self, &context, &ops}, &candidate);
        if (c.kind < 0) {
            EXPECT_TRUE(context.joins.empty()) << c.what;
        } else {
            // The double answers alike for each edge, hence three equal joins. ASSERT stops the
            // test here, since the next lines index joins[0].
            ASSERT_EQ(context.joins.size(), 3u) << c.what;  // one per edge
            EXPECT_EQ(context.joins[0].kind, c.kind) << c.what;
            // A step up is stored with region 0xFFFF in place of the candidate's own 7.
            EXPECT_EQ(context.joins[0].region, c.kind == kNavJoin_StepUp ? 0xFFFF : 7) << c.what;
            EXPECT_EQ(context.joins[0].index, 3) << c.what;
        }
        // Only flat candidates are queued, and flag 0x1 marks one as already queued.
        EXPECT_EQ(!context.queued.empty(), c.queued) << c.what;
        // Classifying as a border also sets flag 0x2 on the candidate.
        EXPECT_EQ((candidate.flags & 0x2) != 0, c.border) << c.what;
    }
    NavContext context;
    g_nav_context = &context;
    NavTri self, unusable;
    // With the other defaults this candidate would give flat joins, so the empty result comes from
    // usable alone.
    unusable.usable = false;
    qvNavJoin_ClassifyEdges({&self, &context, &ops}, &unusable);
    EXPECT_TRUE(context.joins.empty());
}

TEST(PedLockGuards, ReadersShareAndTryingFailsWhileAnotherThreadWrites) {
    qvRWSpinLock lock;
    {
        qvRWSpinLockReadGuard a, b;
        PedLock_ReadGuard(lock, a);
        PedLock_TryReadGuard(lock, b);
        EXPECT_NE(b.GetLock(), nullptr);
        // While only readers hold the lock, the state is their count.
        EXPECT_EQ(lock.GetState(), 2);
        PedLock_ReleaseReadGuard(a);
        PedLock_ReleaseReadGuard(b);
        EXPECT_EQ(lock.GetState(), 0);
    }
    lock.WriteLock();
    qvRWSpinLockReadGuard own;
    PedLock_TryReadGuard(lock, own);  // the writer itself may read
    EXPECT_NE(own.GetLock(), nullptr);
    PedLock_ReleaseReadGuard(own);
    // Starts as true so that the check fails unless the thread really stores its result.
    bool tried = true;
    // The attempt needs a second thread, because the writing thread is let through. On failure the
    // guard holds no lock, so there is nothing to release.
    std::thread other([&] {
        qvRWSpinLockReadGuard guard;
        PedLock_TryReadGuard(lock, guard);
        tried = guard.GetLock() != nullptr;
    });
    // Joining before WriteUnlock keeps the write lock held for the whole attempt, and makes
    // reading tried free of a race.
    other.join();
    EXPECT_FALSE(tried);
    lock.WriteUnlock();
    EXPECT_EQ(lock.GetState(), 0);
}

}  // namespace qv_spatialgrid_test
