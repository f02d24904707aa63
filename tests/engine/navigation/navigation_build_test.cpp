// The navigation map builder on small levels made in code.
#include "engine/navigation/qv_NavBuild.h"
#include "engine/navigation/qv_NavFile.h"
#include "engine/navigation/qv_NavMap.h"
#include "engine/navigation/qv_NavState.h"
#include "tests/engine/navigation/navigation_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <stdexcept>

namespace {

using namespace qv_nav_test;

// Seeds with qv_Nav_SeedAny and probes with qv_Nav_ProbePrecipice unless a test passes another
// probe or nullptr. The raw map goes straight into a MapPtr, so an ASSERT that leaves a test early
// does not lose it.
MapPtr Build(NavWorld& world, qvNavProbePredicate probe = qv_Nav_ProbePrecipice) {
    return MapPtr(qv_Nav_Build(world.root, qv_Nav_SeedAny, probe, &world.params));
}

std::size_t TriangleCount(const qvNavRegion& region) {
    std::size_t n = 0;
    for (const qvNavFace& face : region.faces) n += face.triangles.size();
    return n;
}

std::size_t TriangleCount(const qvNavMap& map) {
    std::size_t n = 0;
    for (const qvNavRegion& region : map.regions) n += TriangleCount(region);
    return n;
}

// The joins of a region of one type.
std::vector<qvNavJoin> JoinsOf(const qvNavRegion& region, std::uint8_t type) {
    // Returns copies in the order of region.joins. Positions in this list are not join indices, so
    // an edge code has to be looked up in region.joins itself.
    std::vector<qvNavJoin> out;
    for (const qvNavJoin& join : region.joins) {
        if (join.type == type) out.push_back(join);
    }
    return out;
}

// The region and face that hold the source's triangles (-1 when none).
std::pair<int, int> FaceOf(const qvNavMap& map, std::uint16_t source) {
    // The first match wins: a source whose triangles are spread over several regions is reported
    // just once. Source numbers follow the order of world.Add, so 0 is the first model added.
    for (std::size_t r = 0; r < map.regions.size(); ++r) {
        for (std::size_t f = 0; f < map.regions[r].faces.size(); ++f) {
            if (map.regions[r].faces[f].sourceIndex == source) return {static_cast<int>(r), static_cast<int>(f)};
        }
    }
    return {-1, -1};
}

// The code of the edge of a face's triangle that lies on the line x = value (both ends there).
std::uint32_t EdgeOnX(const qvNavMap& map, const QV::Lump* lump, const qvNavFace& face, float value) {
    // The lump must be the one the face was built from, because the corner positions are read from
    // its model.
    const QV::Model* model = lump->object->AsModel();
    for (const qvNavTriangle& t : face.triangles) {
        qvV3 v[3];
        // modelTriangle carries flag bits such as kQvNavTriangle_Headroom beside the index, so it
        // is masked before it is used as a triangle number.
        qv_Model_GetTriangleVertices(model, static_cast<int>(t.modelTriangle & kQvNavTriangle_IndexMask), &v[0], &v[1], &v[2]);
        for (int e = 0; e < 3; ++e) {
            // Edge e runs from corner e to corner (e + 1) % 3, so edge 2 closes the triangle from
            // corner 2 back to corner 0.
            const qvV3 a = v[e], b = v[(e + 1) % 3];
            if (std::fabs(a.x - value) < 1e-4f && std::fabs(b.x - value) < 1e-4f) return t.edges[e];
        }
    }
    (void)map;
    // No 32-bit value is larger, so this can never be below kQvNavEdge_PoolBase: a missing edge
    // fails the ASSERT_LT of the tests that expect a single join.
    return 0xFFFFFFFFu;
}

class NavBuildTest : public NavTest {};

TEST_F(NavBuildTest, TouchingModelsAtOneHeightMakeOneRegionJoinedAcrossTheirFaces) {
    NavWorld world;
    QV::Lump* a = world.Add("a", Quad(0, 0, 1, 1, 0));
    world.Add("b", Quad(1, 0, 2, 1, 0));
    MapPtr map = Build(world);
    ASSERT_EQ(map->regions.size(), 1u);
    const qvNavRegion& region = map->regions[0];
    ASSERT_EQ(region.faces.size(), 2u);
    EXPECT_EQ(region.flags, kWalkable);
    const std::vector<qvNavJoin> same = JoinsOf(region, QV_NAV_JOIN_SAME_REGION);
    ASSERT_FALSE(same.empty());
    EXPECT_EQ(same[0].targetFace, 1) << "face a's edge leads to face b";
    const std::uint32_t code = EdgeOnX(*map, a, region.faces[0], 1.0f);
    // A code from kQvNavEdge_JoinBase up to, but not including, kQvNavEdge_PoolBase stands for one
    // join; its masked bits index region.joins.
    ASSERT_GE(code, kQvNavEdge_JoinBase);
    ASSERT_LT(code, kQvNavEdge_PoolBase);
    EXPECT_EQ(region.joins[code & kQvNavEdge_IndexMask].type, QV_NAV_JOIN_SAME_REGION);
    // Within one model the two triangles share their diagonal directly.
    int shared = 0;
    for (const qvNavTriangle& t : region.faces[0].triangles) {
        // A small code is the number of a triangle in the same face. This face has triangles 0 and
        // 1, so e < 2 picks out the inner links, and the diagonal is counted once from each side,
        // giving 2.
        for (const std::uint32_t e : t.edges) shared += e < 2 ? 1 : 0;
    }
    EXPECT_EQ(shared, 2);
    EXPECT_EQ(map->builder, nullptr);
}

TEST_F(NavBuildTest, ANeighbourAlongAnOpenEdgeIsAPrecipiceABarOrTheSameRegionByItsStep) {
    const struct Case {
        float step;
        std::uint8_t lowerSide;  // what the edge of the first model becomes
        std::size_t regions;
    } cases[] = {{-0.3f, QV_NAV_JOIN_PRECIPICE, 2}, {0.3f, QV_NAV_JOIN_BAR, 2}, {0.15f, QV_NAV_JOIN_SAME_REGION, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        NavWorld world;
        QV::Lump* a = world.Add("a", Quad(0, 0, 1, 1, 0));
        world.Add("b", Quad(1, 0, 2, 1, c.step));
        // Without a probe, the precipice expected for -0.3 has to come from the step between the
        // two models themselves.
        MapPtr map = Build(world, nullptr);
        EXPECT_EQ(map->regions.size(), c.regions);
        // The order of regions is not assumed: with two regions, model a is found by its source
        // number 0.
        const auto [region, face] = FaceOf(*map, 0);
        ASSERT_GE(region, 0);
        const qvNavRegion& r = map->regions[static_cast<std::size_t>(region)];
        const std::uint32_t code = EdgeOnX(*map, a, r.faces[static_cast<std::size_t>(face)], 1.0f);
        // A bar is a code of its own with no join behind it, so there is nothing to index and the
        // case ends here.
        if (c.lowerSide == QV_NAV_JOIN_BAR) {
            EXPECT_EQ(code, kQvNavEdge_Bar);
            continue;
        }
        ASSERT_GE(code, kQvNavEdge_JoinBase);
        ASSERT_LT(code, kQvNavEdge_PoolBase);
        const qvNavJoin& join = r.joins[code & kQvNavEdge_IndexMask];
        EXPECT_EQ(join.type, c.lowerSide);
        if (c.lowerSide == QV_NAV_JOIN_PRECIPICE) {
            const auto [below, belowFace] = FaceOf(*map, 1);
            EXPECT_EQ(join.targetRegion, below) << "the drop names the face below";
            EXPECT_EQ(join.targetFace, belowFace);
            // From below, the same edge is a wall.
            const std::uint32_t back = EdgeOnX(*map, world.root->firstChild->nextSibling,
                                               map->regions[static_cast<std::size_t>(below)].faces[static_cast<std::size_t>(belowFace)], 1.0f);
            EXPECT_EQ(back, kQvNavEdge_Bar);
        }
    }
}

TEST_F(NavBuildTest, SlopesSteeperThan46DegreesAreNotWalkable) {
    const struct {
        float degrees;
        bool walkable;
    } cases[] = {{0.0f, true}, {40.0f, true}, {45.5f, true}, {47.0f, false}, {80.0f, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.degrees);
        NavWorld world;
        // The triangle runs one unit along x, so its rise is the tangent of the angle: about 1.018
        // at 45.5 degrees and 1.072 at 47, either side of the limit's 1.036. The corner order
        // gives the normal (-rise, 1, 0), which points up.
        const float rise = std::tan(c.degrees * 3.14159265f / 180.0f);
        world.Add("slope", {{0, 0, 0}, {0, 0, 1}, {1, rise, 0}});
        MapPtr map = Build(world);
        EXPECT_EQ(TriangleCount(*map), c.walkable ? 1u : 0u);
    }
}

TEST_F(NavBuildTest, ALargeConnectedMeshIsCutIntoRegionsOfAtMost1000Triangles) {
    NavWorld world;
    world.Add("field", Grid(0, 0, 25, 50, 0));  // 2,500 triangles
    MapPtr map = Build(world);
    // 2,500 triangles at no more than 1,000 a region need at least three regions.
    ASSERT_GE(map->regions.size(), 3u);
    std::size_t total = 0;
    for (const qvNavRegion& region : map->regions) {
        EXPECT_LE(TriangleCount(region), 1000u);
        total += TriangleCount(region);
    }
    // Together with the limit above, the sum shows that cutting neither drops a triangle nor puts
    // one in two regions.
    EXPECT_EQ(total, 2500u);
    std::size_t newRegion = 0;
    for (const qvNavRegion& region : map->regions) {
        for (const qvNavJoin& join : JoinsOf(region, QV_NAV_JOIN_NEW_REGION)) {
            ++newRegion;
            // Region, face and triangle are checked in that order because each index is used to
            // reach the list the next one points into. The first two are ASSERTs, since going on
            // with a bad one would read outside a vector.
            ASSERT_LT(join.targetRegion, map->regions.size());
            const qvNavRegion& target = map->regions[join.targetRegion];
            ASSERT_LT(join.targetFace, target.faces.size());
            EXPECT_LT(join.targetTriangle, target.faces[join.targetFace].triangles.size());
        }
    }
    EXPECT_GT(newRegion, 0u) << "the regions are joined";
}

TEST_F(NavBuildTest, GeometryAboveDecidesClearanceHeadroomAndCover) {
    const int cover = Substance(1);
    const int passThrough = Substance(2);
    const struct Case {
        // A substance of -1 means that no roof is added, and the height is then unused. When
        // triangles is 0, the headroom and cover columns are not checked.
        const char* what;
        float height;
        int substance;
        std::size_t triangles;   // of the ground
        bool headroom;
        std::uint32_t coverBits;
    } cases[] = {
        {"nothing above", 0.0f, -1, 2, true, 0},
        {"solid within 2.0", 1.5f, 0, 0, false, 0},
        {"solid between 2.0 and 3.5", 3.0f, 0, 2, false, 0},
        {"solid above 3.5", 5.0f, 0, 2, true, 0},
        {"passed through within 2.0", 1.5f, passThrough, 2, true, 0},
        {"a low cover", 0.5f, cover, 2, true, kQvNavRegion_ShallowCover},
        {"a deep cover", 1.5f, cover, 2, true, kQvNavRegion_DeepCover},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NavWorld world;
        world.Add("ground", Quad(0, 0, 1, 1, 0));
        // The roof reaches one unit past the ground on each side, so both ground triangles lie
        // wholly under it.
        if (c.substance >= 0) {
            // A roof that is no walkable ground itself.
            world.Add("roof", Quad(-1, -1, 2, 2, c.height), world.Material("roof", 0, c.substance));
        }
        MapPtr map = Build(world);
        ASSERT_EQ(TriangleCount(*map), c.triangles);
        // With no walkable triangle there may be no region, so regions[0] must not be touched.
        if (c.triangles == 0) continue;
        const qvNavRegion& region = map->regions[0];
        // The region's flags also hold material bits such as kWalkable, so the cover bits are
        // masked out before comparing.
        EXPECT_EQ(region.flags & kQvNavRegion_CoverBits, c.coverBits);
        for (const qvNavTriangle& t : region.faces[0].triangles) {
            EXPECT_EQ((t.modelTriangle & kQvNavTriangle_Headroom) != 0, c.headroom);
        }
    }
}

TEST_F(NavBuildTest, CoverSeenFromBelowSpreadsAlongTheGroundBeneathIt) {
    const int cover = Substance(1);
    NavWorld world;
    QV::Material* roof = world.Material("roof", 0, cover);
    // A platform whose clearance meets a cover makes the builder look up from lower ground.
    world.Add("platform", Quad(10, 0, 11, 1, 4.0f));
    // The canopy is 0.5 above the platform, within the clearance of 2.0, while the roof added
    // below is 3.0 above the ground and so outside it.
    world.Add("canopy", Quad(9, -1, 12, 2, 4.5f), roof);
    // Ground of four quads; a high roof (above its clearance) covers the first two only.
    world.Add("ground", Grid(0, 0, 4, 1, 0));
    world.Add("roof", Quad(-1, -1, 2, 2, 3.0f), roof);
    MapPtr map = Build(world);
    // Source 2 is the ground: platform and canopy were added before it, and the canopy takes a
    // number although its material is not walkable.
    const auto [region, face] = FaceOf(*map, 2);
    ASSERT_GE(region, 0);
    const qvNavRegion& ground = map->regions[static_cast<std::size_t>(region)];
    EXPECT_EQ(TriangleCount(ground), 8u) << "one region: every triangle took the same cover";
    // The roof ends at x = 2, yet the quads from x = 2 to 4 must carry the same cover and height;
    // otherwise the ground would not be one region of 8 triangles.
    EXPECT_EQ(ground.flags & kQvNavRegion_CoverBits, kQvNavRegion_DeepCover);
    EXPECT_FLOAT_EQ(ground.coverHeight, 3.0f);
}

TEST_F(NavBuildTest, BuildWriteReadGivesTheSameMapAndBuildsAreRepeatable) {
    NavWorld world;
    // The level mixes several kinds of edge: b is 0.15 above a, c is 0.65 below b, and an upright
    // wall stands at the far side of c.
    world.Add("a", Grid(0, 0, 4, 4, 0));
    world.Add("b", Grid(4, 0, 2, 4, 0.15f));
    world.Add("c", Grid(6, 0, 2, 4, -0.5f));
    world.Add("wall", {{8, 0, 0}, {8, 3, 0}, {8, 0, 4}});
    MapPtr first = Build(world);
    // The checksum is set on each map before it is written, so that it is part of the bytes
    // compared and of what the reader gets.
    first->checksum = qv_Nav_ComputeChecksum(world.root, first.get());
    MapPtr second = Build(world);
    second->checksum = qv_Nav_ComputeChecksum(world.root, second.get());
    std::string a, b;
    qv_Nav_Serialise(first.get(), a);
    qv_Nav_Serialise(second.get(), b);
    EXPECT_EQ(a, b) << "the same level gives the same file";
    // This is a view into the string a, not a copy, so a must stay alive and unchanged until the
    // read is done.
    const qvNavFileData data{reinterpret_cast<const std::uint8_t*>(a.data()), a.size()};
    MapPtr read(qv_Nav_Read(nullptr, world.root, &world.params, &data));
    ASSERT_NE(read, nullptr) << "the built map passes the reader's checks";
    std::string again;
    qv_Nav_Serialise(read.get(), again);
    EXPECT_EQ(again, a);
}

TEST_F(NavBuildTest, AnEdgeAlongManyNeighboursKeepsOneJoinForEach) {
    NavWorld world;
    world.Add("long", {{0, 0, 0}, {-10, 0, 75}, {0, 0, 150}});
    world.Add("strip", Grid(0, 0, 1, 150, 0));
    MapPtr map = Build(world);
    ASSERT_EQ(map->regions.size(), 1u);
    const qvNavRegion& region = map->regions[0];
    const auto [r, face] = FaceOf(*map, 0);
    ASSERT_EQ(r, 0);
    // Edge 2 runs from (0, 0, 150) back to (0, 0, 0), the whole side shared with the strip's 150
    // unit cells.
    const std::uint32_t code = region.faces[static_cast<std::size_t>(face)].triangles[0].edges[2];
    ASSERT_GE(code, kQvNavEdge_PoolBase);
    // An edge has room for one code, so with many neighbours it names a pool, and the pool lists
    // indices into region.joins.
    const qvNavPool& pool = region.pools[code & kQvNavEdge_IndexMask];
    EXPECT_EQ(pool.joins.size(), 150u) << "more intervals than a fixed block of 100 holds";
    for (const std::uint16_t j : pool.joins) EXPECT_EQ(region.joins[j].type, QV_NAV_JOIN_SAME_REGION);
    map->checksum = qv_Nav_ComputeChecksum(world.root, map.get());
    std::string bytes;
    qv_Nav_Serialise(map.get(), bytes);
    const qvNavFileData data{reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
    EXPECT_NE(MapPtr(qv_Nav_Read(nullptr, world.root, &world.params, &data)), nullptr);
}

// ---- User words -----------------------------------------------------------------------------------------------

struct SeedSpy {
    QV::Lump* source = nullptr;
    bool sawTable = false;
    bool fail = false;
};
// The seed callback is a plain function with no context argument, so the test and SpySeed share
// their state through this global.
SeedSpy g_spy;

bool SpySeed(QV::Model*, int) {
    // Once true, sawTable stays true, so one call that finds the pointer is enough. It is recorded
    // before the throw below.
    g_spy.sawTable = g_spy.sawTable || qv_Nav_GetLumpUserPointer(g_spy.source) != nullptr;
    if (g_spy.fail) throw std::runtime_error("seed refused");
    return true;
}

TEST_F(NavBuildTest, SourceUserWordsCarryTheAdjacencyDuringABuildAndAreRestoredAfter) {
    NavWorld world;
    QV::Lump* a = world.Add("a", Quad(0, 0, 1, 1, 0));
    QV::Lump* b = world.Add("b", Quad(1, 0, 2, 1, 0));
    // Two different non-zero words show that each lump gets its own value back, not a cleared or
    // shared one.
    a->userWord = 77;
    b->userWord = 0xDEADBEEF;
    g_spy = {a, false, false};
    MapPtr map(qv_Nav_Build(world.root, SpySeed, nullptr, &world.params));
    EXPECT_TRUE(g_spy.sawTable);
    EXPECT_EQ(a->userWord, 77u);
    EXPECT_EQ(b->userWord, 0xDEADBEEFu);
    // The word is 77 again by now, so the null shows that the accessor does not simply hand back
    // whatever the word holds.
    EXPECT_EQ(qv_Nav_GetLumpUserPointer(a), nullptr) << "no build is running";

    g_spy.fail = true;
    EXPECT_THROW(qv_Nav_Build(world.root, SpySeed, nullptr, &world.params), std::runtime_error);
    EXPECT_EQ(a->userWord, 77u) << "a failed build puts the words back too";
    EXPECT_EQ(b->userWord, 0xDEADBEEFu);
    // Clears the pointer to a lump of this test's world, which would otherwise dangle once the
    // world is gone.
    g_spy = {};
}

TEST_F(NavBuildTest, DirectionsComeFromMaterialsThatGiveThem) {
    NavWorld world;
    QV::Material* directed = world.Material("directed", kWalkable | 0x10);
    directed->mDirectionAngle = 30.0f;
    world.Add("a", Quad(0, 0, 1, 1, 0), directed);
    world.Add("b", Quad(1, 0, 2, 1, 0));
    MapPtr map = Build(world);
    // The quads touch at one height and would join into one region if their materials had the same
    // bits, as in the first test.
    ASSERT_EQ(map->regions.size(), 2u) << "the direction bit is a material bit: two surface kinds";
    for (const qvNavRegion& region : map->regions) {
        const qvNavFace& face = region.faces[0];
        for (const qvNavTriangle& t : face.triangles) {
            if (face.sourceIndex == 0) {
                EXPECT_GE(t.direction, 0.0f);
                EXPECT_LT(t.direction, 360.0f);
            } else {
                EXPECT_EQ(t.direction, kQvNavNoDirection);
            }
        }
    }
}

TEST_F(NavBuildTest, MaterialsAreFilteredByFlagBitsAndNamePrefix) {
    NavWorld world;
    world.Add("ignored", Quad(0, 0, 1, 1, 0), world.Material("ignored", kWalkable))->object->AsModel();
    world.materials.back()->mFlags |= 0x8000;
    world.Add("plain", Quad(2, 0, 3, 1, 0), world.Material("Street_plain", 0x2));
    // The prefix is matched without regard to case: "STREET_walk" passes for "street". The quad
    // named plain also has the prefix but lacks the walkable flag, and grass is walkable but lacks
    // the prefix.
    world.Add("street", Quad(4, 0, 5, 1, 0), world.Material("STREET_walk", kWalkable));
    world.Add("grass", Quad(6, 0, 7, 1, 0), world.Material("grass", kWalkable));
    world.params.materialPrefix = "street";
    MapPtr map = Build(world);
    // The quads lie one unit apart, so a second accepted one could not merge with the street's
    // face and would show up in these counts.
    ASSERT_EQ(map->regions.size(), 1u);
    ASSERT_EQ(map->regions[0].faces.size(), 1u);
    EXPECT_EQ(map->sources[map->regions[0].faces[0].sourceIndex].lump->name, std::string("street"));
}

}  // namespace
