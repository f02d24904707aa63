// The navigation map's records, its file, its checksum and sources, the region grid, loading and the node
// pools.
#include "engine/maths/geometry/qv_Box.h"
#include "engine/navigation/qv_NavFile.h"
#include "engine/navigation/qv_NavLoad.h"
#include "engine/navigation/qv_NavMap.h"
#include "engine/navigation/qv_NavObstacles.h"
#include "engine/navigation/qv_NavState.h"
#include "engine/system/memory/qv_Memory.h"
#include "engine/system/platform/qv_LittleEndian.h"
#include "tests/engine/navigation/navigation_fixtures.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>

namespace {

using namespace qv_nav_test;

// The index shares its word with the headroom flag, so code that wants the plain index has to mask
// the flag off.
qvNavTriangle Triangle(std::uint32_t index, std::uint32_t e0, std::uint32_t e1, std::uint32_t e2, float direction = -1.0f) {
    return {direction, index | kQvNavTriangle_Headroom, {e0, e1, e2}};
}

// The bounds are a flat unit square at height y whatever the triangles are; tests that need
// another extent overwrite them. The empty braces leave the obstacle list null with a count of 0.
qvNavFace Face(std::uint16_t source, std::vector<qvNavTriangle> triangles, float y) {
    qvNavFace face{};
    face.sourceIndex = source;
    face.triangles = std::move(triangles);
    face.boundsMin = {0.0f, y, 0.0f};
    face.boundsMax = {1.0f, y, 1.0f};
    return face;
}

// Two models of two triangles each (checksum 4, two sources).
class TwoModels {
public:
    // The quads meet at x 1. Only the first name carries a path, since source names are stored
    // without one.
    TwoModels() {
        a = world.Add("Levels\\Quarry\\a", Quad(0, 0, 1, 1, 0));
        b = world.Add("b", Quad(1, 0, 2, 1, 0));
    }
    NavWorld world;
    QV::Lump* a;
    QV::Lump* b;
};

// A map of the two models by hand: two regions, three faces, three joins, one pool.
MapPtr HandMap(TwoModels& level) {
    MapPtr map(qv_Nav_NewMap());
    qv_Nav_SetParams(map.get(), &level.world.params, level.world.root);
    // Sources and checksum come from the real functions, because a read compares both with the
    // level and would refuse a map with made-up values.
    qv_Nav_CollectSources(map.get(), level.world.root);
    map->checksum = qv_Nav_ComputeChecksum(level.world.root, map.get());
    // Both regions are made before references to them are taken; growing the vector later would
    // leave those references dangling.
    map->regions.resize(2);
    qvNavRegion& first = map->regions[0];
    first.flags = kWalkable;
    // Between them these two triangles use each form of edge: a plain number is a neighbouring
    // triangle in the same face, a base plus an index is a join, pool or precipice, and a bar
    // leads nowhere. The 90 differs from the default direction, so a lost direction would show.
    first.faces.push_back(Face(0, {Triangle(0, 1, kQvNavEdge_JoinBase + 0, kQvNavEdge_Bar, 90.0f),
                                   Triangle(1, 0, kQvNavEdge_PoolBase + 0, kQvNavEdge_PrecipiceBase + 1)},
                               0.0f));
    first.faces.push_back(Face(1, {Triangle(0, kQvNavEdge_JoinBase + 1, kQvNavEdge_Bar, kQvNavEdge_Bar)}, 0.0f));
    // The two numbers after the type are the stretch of the edge a join covers, on a scale of 0 to
    // 255. The second and third split one edge at 128. The precipice has no face or triangle to
    // lead to, hence 0xFFFF.
    first.joins = {{QV_NAV_JOIN_SAME_REGION, 0, 255, 0, 1, 0},
                   {QV_NAV_JOIN_NEW_REGION, 0, 128, 0, 0, 1},
                   {QV_NAV_JOIN_PRECIPICE, 128, 255, 0xFFFF, 0xFFFF, 1}};
    // An edge has room for one reference, so an edge with several joins points to a pool that
    // lists them: edge PoolBase + 0 leads to pool 0 and from there to joins 1 and 2.
    first.pools = {qvNavPool{{1, 2}}};
    qvNavRegion& second = map->regions[1];
    second.flags = kWalkable | kQvNavRegion_DeepCover;
    second.coverHeight = 2.5f;
    // Source 1 is shared between the regions: its triangle 0 is in region 0 and its triangle 1
    // here. A source may therefore have faces in more than one region.
    second.faces.push_back(Face(1, {Triangle(1, kQvNavEdge_Bar, kQvNavEdge_Bar, kQvNavEdge_Bar)}, 0.0f));
    return map;
}

// The sizes are asserted before each loop so that no index runs past the shorter list. A failed
// ASSERT leaves this helper but not the calling test.
void ExpectSameRecords(const qvNavMap& a, const qvNavMap& b) {
    EXPECT_EQ(a.checksum, b.checksum);
    ASSERT_EQ(a.sources.size(), b.sources.size());
    for (std::size_t i = 0; i < a.sources.size(); ++i) {
        EXPECT_EQ(a.sources[i].lump, b.sources[i].lump);
        // Comparing the bytes demands the same bits, which is stricter than comparing floats: 0
        // and -0 would differ.
        EXPECT_EQ(std::memcmp(&a.sources[i].boundsMin, &b.sources[i].boundsMin, sizeof(qvV3)), 0);
        EXPECT_EQ(std::memcmp(&a.sources[i].boundsMax, &b.sources[i].boundsMax, sizeof(qvV3)), 0);
    }
    ASSERT_EQ(a.regions.size(), b.regions.size());
    for (std::size_t r = 0; r < a.regions.size(); ++r) {
        const qvNavRegion& x = a.regions[r];
        const qvNavRegion& y = b.regions[r];
        SCOPED_TRACE("region " + std::to_string(r));
        EXPECT_EQ(x.flags, y.flags);
        EXPECT_EQ(x.coverHeight, y.coverHeight);
        ASSERT_EQ(x.faces.size(), y.faces.size());
        for (std::size_t f = 0; f < x.faces.size(); ++f) {
            EXPECT_EQ(x.faces[f].sourceIndex, y.faces[f].sourceIndex);
            EXPECT_EQ(std::memcmp(&x.faces[f].boundsMin, &y.faces[f].boundsMin, sizeof(qvV3)), 0);
            EXPECT_EQ(std::memcmp(&x.faces[f].boundsMax, &y.faces[f].boundsMax, sizeof(qvV3)), 0);
            ASSERT_EQ(x.faces[f].triangles.size(), y.faces[f].triangles.size());
            for (std::size_t t = 0; t < x.faces[f].triangles.size(); ++t) {
                // The whole record is compared at once: direction, index with its flag, and the
                // three edges.
                EXPECT_EQ(std::memcmp(&x.faces[f].triangles[t], &y.faces[f].triangles[t], sizeof(qvNavTriangle)), 0);
            }
            // Obstacles are not part of the file, so a map that was just read must have none,
            // whatever the first map holds.
            EXPECT_EQ(y.faces[f].obstacleCount, 0);
            EXPECT_EQ(y.faces[f].obstacles, nullptr);
        }
        ASSERT_EQ(x.joins.size(), y.joins.size());
        for (std::size_t j = 0; j < x.joins.size(); ++j) {
            EXPECT_EQ(x.joins[j].type, y.joins[j].type);
            EXPECT_EQ(x.joins[j].start, y.joins[j].start);
            EXPECT_EQ(x.joins[j].end, y.joins[j].end);
            EXPECT_EQ(x.joins[j].targetTriangle, y.joins[j].targetTriangle);
            EXPECT_EQ(x.joins[j].targetFace, y.joins[j].targetFace);
            EXPECT_EQ(x.joins[j].targetRegion, y.joins[j].targetRegion);
        }
        ASSERT_EQ(x.pools.size(), y.pools.size());
        for (std::size_t p = 0; p < x.pools.size(); ++p) EXPECT_EQ(x.pools[p].joins, y.pools[p].joins);
    }
}

std::vector<std::uint8_t> Bytes(const qvNavMap& map) {
    std::string out;
    qv_Nav_Serialise(&map, out);
    return {out.begin(), out.end()};
}

// With no path the reader takes the bytes given to it. The record only points at the vector, which
// has to live until the read returns.
MapPtr ReadData(TwoModels& level, const std::vector<std::uint8_t>& bytes) {
    const qvNavFileData data{bytes.data(), bytes.size()};
    return MapPtr(qv_Nav_Read(nullptr, level.world.root, &level.world.params, &data));
}

class NavMapTest : public NavTest {};

// ---- The file --------------------------------------------------------------------------------------------

TEST_F(NavMapTest, WriteThenReadGivesTheSameRecordsInTheLaidOutSize) {
    TwoModels level;
    MapPtr map = HandMap(level);
    const std::vector<std::uint8_t> bytes = Bytes(*map);
    // The hand-made map has 2 regions, 3 faces, 2 + 1 + 1 triangles and 3 joins. Its pool takes a
    // count of 2 bytes and two join numbers of 2 bytes each, 6 in all.
    const std::size_t regions = 2 * kQvNavFileRegionHeaderBytes + 3 * kQvNavFileFaceBytes + 4 * kQvNavFileTriangleBytes +
                                3 * kQvNavFileJoinBytes + (2 + 2 * 2);
    // The two fours are the region count, which stands before the first region, and the trailer.
    EXPECT_EQ(bytes.size(), kQvNavFileHeaderBytes + 2 * kQvNavFileSourceBytes + 4 + regions + 4) << "joins take 9 bytes, nothing is padded";
    EXPECT_EQ(QV::LittleEndian::ReadU32(bytes.data()), kQvNavFileVersion);
    EXPECT_EQ(QV::LittleEndian::ReadU32(&bytes[bytes.size() - 4]), kQvNavFileTrailer);

    qv_test::TempFolder folder("qv_nav");
    const std::string path = folder / "NAVMAP.QVN";
    ASSERT_EQ(qv_Nav_Write(map.get(), path.c_str()), 0);
    // Writing to disk must give exactly the bytes of the serialiser, since other tests patch those
    // bytes at computed offsets.
    EXPECT_EQ(qv_test::ReadBytes(path), bytes);
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp")) << "the temporary file was moved over the cache";
    MapPtr read(qv_Nav_Read(path.c_str(), level.world.root, &level.world.params, nullptr));
    ASSERT_NE(read, nullptr);
    ExpectSameRecords(*map, *read);
    EXPECT_EQ(read->worldRoot, level.world.root);
    EXPECT_EQ(read->grid, nullptr) << "reading does not finalise";
}

TEST_F(NavMapTest, AMissingOrDifferentTrailerReadsTheSame) {
    TwoModels level;
    MapPtr map = HandMap(level);
    std::vector<std::uint8_t> bytes = Bytes(*map);
    // One changed byte makes the trailer wrong, and the resize below removes it entirely. Neither
    // stops the read, so the trailer cannot be relied on to detect a damaged file.
    bytes.back() ^= 0x5A;
    MapPtr different = ReadData(level, bytes);
    ASSERT_NE(different, nullptr);
    ExpectSameRecords(*map, *different);
    bytes.resize(bytes.size() - 4);
    MapPtr missing = ReadData(level, bytes);
    ASSERT_NE(missing, nullptr);
    ExpectSameRecords(*map, *missing);
}

TEST_F(NavMapTest, AFileThatDoesNotFitIsDeletedAndGivesNoMap) {
    TwoModels level;
    MapPtr map = HandMap(level);
    const std::vector<std::uint8_t> good = Bytes(*map);
    // The offsets follow the file's order: header, the two sources, the 4-byte region count, then
    // region 0 with its header, faces, joins and pools. A change to the layout has to be repeated
    // here, or the cases will patch the wrong field.
    const std::size_t firstRegion = kQvNavFileHeaderBytes + 2 * kQvNavFileSourceBytes + 4;
    const std::size_t firstFace = firstRegion + kQvNavFileRegionHeaderBytes;
    // A triangle begins with 8 bytes for its direction and index; the edges follow.
    const std::size_t firstEdge = firstFace + kQvNavFileFaceBytes + 8;  // triangle 0, edge 0
    // Region 0 has two faces with three triangles between them, then three joins. The pool starts
    // with its 2-byte count, so its first join number is at firstPool + 2.
    const std::size_t firstPool = firstRegion + kQvNavFileRegionHeaderBytes + 2 * kQvNavFileFaceBytes + 3 * kQvNavFileTriangleBytes +
                                  3 * kQvNavFileJoinBytes;
    // Most words are the first value out of range: source 2 of two, triangle 2 of two, join 3 of
    // three, pool 1 of one. Region 1 has no joins or pools, so its triangle is the last record
    // before the trailer, and cutting 4 + 6 bytes ends inside it.
    struct Case {
        const char* what;
        std::size_t at;      // where a word is put (or, with put == false, where the file is cut)
        std::uint32_t word;
        bool put;
        int width;
    } cases[] = {
        {"another version", 0, 537, true, 4},
        {"cut in the header", 8, 0, false, 0},
        {"cut in the sources", kQvNavFileHeaderBytes + 100, 0, false, 0},
        {"cut in the last triangle", good.size() - 4 - 6, 0, false, 0},
        {"other level geometry", 4, 5, true, 4},
        {"more sources than the level has", 8, 3, true, 4},
        {"a region count past the file", firstRegion - 4, 0x7FFFFFFF, true, 4},
        {"a face of a source the map lacks", firstFace, 2, true, 2},
        {"an edge of a triangle the face lacks", firstEdge, 2, true, 4},
        {"an edge of a join the region lacks", firstEdge, kQvNavEdge_JoinBase + 3, true, 4},
        {"an edge of a pool the region lacks", firstEdge, kQvNavEdge_PoolBase + 1, true, 4},
        {"a pool of a join the region lacks", firstPool + 2, 3, true, 2},
        {"a join of an unknown type", firstPool - 3 * kQvNavFileJoinBytes, 4, true, 1},
        {"a same-region join to a face the region lacks", firstPool - 3 * kQvNavFileJoinBytes + 1, 2, true, 2},
        {"a new-region join to a region the map lacks", firstPool - 2 * kQvNavFileJoinBytes + 7, 2, true, 2},
    };
    qv_test::TempFolder folder("qv_nav");
    const std::string path = folder / "navmap.qvn";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from the good bytes, so one fault at a time is tested.
        std::vector<std::uint8_t> bytes = good;
        if (c.put) {
            // The low byte goes first, as in the file: 537 is 0x0219 and is stored as 19 02 00 00.
            for (int i = 0; i < c.width; ++i) bytes[c.at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(c.word >> (8 * i));
        } else {
            bytes.resize(c.at);
        }
        // The file has to be written anew for each case, because the refused read before it
        // deleted it.
        qv_test::WriteBytes(path, bytes);
        MapPtr read(qv_Nav_Read(path.c_str(), level.world.root, &level.world.params, nullptr));
        EXPECT_EQ(read, nullptr);
        EXPECT_FALSE(std::filesystem::exists(path)) << "the cache is deleted, so that it is built again";
    }
    // Shorter than a version word, or missing: no map, and nothing to delete.
    qv_test::WriteBytes(path, {0x1A, 0x02});
    // Two bytes cannot hold a version word, so there is nothing to judge the file by and it stays
    // on disk.
    EXPECT_EQ(MapPtr(qv_Nav_Read(path.c_str(), level.world.root, &level.world.params, nullptr)), nullptr);
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(MapPtr(qv_Nav_Read((folder / "none.qvn").c_str(), level.world.root, &level.world.params, nullptr)), nullptr);
}

TEST_F(NavMapTest, SourceNamesAreTheirLastPartCutTo63Characters) {
    NavWorld world;
    // 70 characters after the last separator are more than the field holds: 63 are kept and the
    // 64th byte is the closing zero.
    const std::string longName = "Levels\\Quarry\\" + std::string(70, 'x');
    world.Add(longName.c_str(), Quad(0, 0, 1, 1, 0));
    world.Add("plain", Quad(1, 0, 2, 1, 0));
    MapPtr map(qv_Nav_NewMap());
    qv_Nav_SetParams(map.get(), &world.params, world.root);
    qv_Nav_CollectSources(map.get(), world.root);
    const std::vector<std::uint8_t> bytes = Bytes(*map);
    // The name is the first field of a source record, and the first record directly follows the
    // header.
    const char* first = reinterpret_cast<const char*>(&bytes[kQvNavFileHeaderBytes]);
    EXPECT_EQ(std::string(first, 63), std::string(63, 'x'));
    EXPECT_EQ(first[63], '\0');
    const char* second = first + kQvNavFileSourceBytes;
    EXPECT_STREQ(second, "plain");
    // The rest of the field after the 5 letters of "plain" is zero, so equal maps give equal
    // bytes.
    for (std::size_t i = 5; i < kQvNavFileSourceNameBytes; ++i) EXPECT_EQ(second[i], '\0');
}

// ---- Checksum and sources -----------------------------------------------------------------------------------

TEST_F(NavMapTest, TheChecksumCountsQualifyingTrianglesWhereverTheyAre) {
    TwoModels level;
    MapPtr map = HandMap(level);
    QV::Lump* root = level.world.root;
    // Two quads of two triangles each. The sum is a plain count, so it does not depend on where
    // the models stand.
    EXPECT_EQ(qv_Nav_ComputeChecksum(root, map.get()), 4u);
    level.a->SetPosition({10, 3, -7});
    EXPECT_EQ(qv_Nav_ComputeChecksum(root, map.get()), 4u) << "moving a model changes nothing";
    QV::Lump* extra = level.world.Add("extra", {{0, 0, 0}, {0, 0, 1}, {1, 0, 0}});
    EXPECT_EQ(qv_Nav_ComputeChecksum(root, map.get()), 5u) << "one more triangle";
    extra->ownerType = 17;
    EXPECT_EQ(qv_Nav_ComputeChecksum(root, map.get()), 4u) << "an accessory is not level geometry";
    delete extra;

    // A hidden model counts in the checksum but is no source, so a file made while it showed is refused.
    const std::vector<std::uint8_t> bytes = Bytes(*map);
    level.b->flags &= ~QV::Lump::ACTIVE;
    EXPECT_EQ(qv_Nav_ComputeChecksum(root, map.get()), 4u);
    // Collecting replaces the old list and does not add to it: the map held two sources and now
    // holds one.
    qv_Nav_CollectSources(map.get(), root);
    ASSERT_EQ(map->sources.size(), 1u);
    EXPECT_EQ(map->sources[0].lump, level.a);
    // The checksum still agrees at 4, so it is the number of sources that gives the file away: it
    // lists two and the level now has one.
    EXPECT_EQ(ReadData(level, bytes), nullptr);
}

TEST_F(NavMapTest, SourcesCarryTheirModelsBoxInWorldSpace) {
    NavWorld world;
    // The child's quad lies at y 1 in a model raised by 2, under a parent moved by 5 along x. In
    // the world it spans x 5 to 7 at y 3.
    QV::Lump* parent = world.Add("parent", Quad(0, 0, 1, 1, 0), nullptr, qv_test::At(5, 0, 0));
    QV::Lump* child = qv_test::Holder(parent, "child", qv_test::Mesh(Quad(0, 0, 2, 2, 1), {world.Ground(), "child"}), qv_test::At(0, 2, 0));
    child->ownerType = kLevelOwner;
    MapPtr map(qv_Nav_NewMap());
    qv_Nav_SetParams(map.get(), &world.params, world.root);
    qv_Nav_CollectSources(map.get(), world.root);
    ASSERT_EQ(map->sources.size(), 2u);
    EXPECT_EQ(map->sources[1].lump, child) << "depth first";
    // Model boxes keep a small margin around their vertices.
    EXPECT_NEAR(map->sources[1].boundsMin.x, 5.0f, 0.01f);
    EXPECT_NEAR(map->sources[1].boundsMin.y, 3.0f, 0.01f);
    EXPECT_NEAR(map->sources[1].boundsMax.x, 7.0f, 0.01f);
}

// ---- Finalising and the grid --------------------------------------------------------------------------------

TEST_F(NavMapTest, GridCellsAreAtMost400UnitsWithAtLeastOnePerAxis) {
    // The count is the width divided by 400, rounded up, and at least 1: 1000 gives 3 cells of
    // about 333.3, and 401 gives 2 of 200.5.
    const struct {
        float width;
        int cells;
    } cases[] = {{1000.0f, 3}, {800.0f, 2}, {400.0f, 1}, {401.0f, 2}, {0.0f, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        qvNavGrid grid{};
        // This grid has no map to own it, so its cells are constructed and destroyed by hand in
        // each round.
        qvSpatialGrid_Construct(&grid.cells);
        qv_NavGrid_SetBounds(&grid, {{0, 0, 0}, {c.width, 10, c.width}});
        EXPECT_EQ(grid.cells.nx, c.cells);
        EXPECT_EQ(grid.cells.nz, c.cells);
        EXPECT_EQ(grid.cells.ny, 1);
        // A width of 0 still gives one cell, but there is no size to compare it with.
        if (c.width > 0.0f) {
            EXPECT_NEAR(grid.cells.cellSize.x, c.width / static_cast<float>(c.cells), 1e-3);
        }
        qvSpatialGrid_DestroyBoxes(&grid.cells);
    }
    qvNavGrid empty{};
    qvSpatialGrid_Construct(&empty.cells);
    qvBox inverted;
    qv_Box_SetEmpty(&inverted);
    qv_NavGrid_SetBounds(&empty, inverted);
    EXPECT_EQ(empty.cells.nx, 1) << "an empty world still has one cell";
    qvSpatialGrid_DestroyBoxes(&empty.cells);
}

TEST_F(NavMapTest, FinalisingBoundsRegionsRaisedBy3UpToTheWorldsTopAndFilesThem) {
    NavWorld world;
    // The floor gives the world its length of 1000 and the tower its top at y 10, against which
    // the region boxes are cut.
    world.Add("floor", Quad(0, 0, 1000, 10, 0));
    world.Add("tower", Quad(900, 0, 901, 1, 10));
    MapPtr map(qv_Nav_NewMap());
    qv_Nav_SetParams(map.get(), &world.params, world.root);
    qv_Nav_CollectSources(map.get(), world.root);
    map->regions.resize(2);
    // The face heights, 2 and 9, deliberately match neither model: region boxes come from the
    // bounds of the faces, and the sources only set the world's limits. Region 0 rises from 2 to
    // 5.
    map->regions[0].faces.push_back(Face(0, {Triangle(0, kQvNavEdge_Bar, kQvNavEdge_Bar, kQvNavEdge_Bar)}, 2.0f));
    map->regions[0].faces[0].boundsMax.x = 10.0f;
    map->regions[1].faces.push_back(Face(1, {Triangle(0, kQvNavEdge_Bar, kQvNavEdge_Bar, kQvNavEdge_Bar)}, 9.0f));
    // This puts region 1 in the last of the three cells (900 / 333.3 is about 2.7), far from
    // region 0 in the first.
    map->regions[1].faces[0].boundsMin.x = 900.0f;
    map->regions[1].faces[0].boundsMax.x = 901.0f;
    qv_Nav_Finalise(map.get());
    ASSERT_NE(map->grid, nullptr);
    EXPECT_FLOAT_EQ(map->regions[0].box.max.y, 5.0f);
    EXPECT_FLOAT_EQ(map->regions[1].box.max.y, map->grid->cells.bounds.max.y) << "9 + 3 is clamped to the world's top";
    EXPECT_NEAR(map->regions[1].box.max.y, 10.0f, 0.01f);
    EXPECT_EQ(map->grid->cells.nx, 3);

    std::vector<int> met;
    std::vector<qvNavRegion*> regionsMet;
    // The callback is a plain function pointer and can capture nothing, so the list it fills is
    // passed through the user pointer.
    const auto query = [&](const qvBox& box) {
        met.clear();
        qv_NavGrid_QueryBox(map->grid.get(), box, [](qvNavRegion* region, void* user) {
            static_cast<std::vector<qvNavRegion*>*>(user)->push_back(region);
        }, &regionsMet);
        // Subtracting the start of the vector turns a pointer into a region index. This holds as
        // long as the regions are not moved after finalising, because the grid keeps pointers to
        // them.
        for (qvNavRegion* r : regionsMet) met.push_back(static_cast<int>(r - map->regions.data()));
        regionsMet.clear();
    };
    query({{0, 0, 0}, {20, 5, 5}});
    EXPECT_EQ(met, std::vector<int>{0});
    // The query reaches up to y 9, which is where region 1 begins; region 0 ends at x 10.
    query({{899, 8, 0}, {902, 9, 1}});
    EXPECT_EQ(met, std::vector<int>{1});
    // Region 1 was made by resize, so its flags really are 0. An index that does not exist also
    // answers 0, so a 0 does not prove that the region is there.
    EXPECT_EQ(qv_Nav_GetRegionFlags(map.get(), 1), 0u);
    EXPECT_EQ(qv_Nav_GetRegionFlags(map.get(), 7), 0u);
}

// ---- Loading -------------------------------------------------------------------------------------------------

TEST_F(NavMapTest, LoadingBuildsAndWritesOnceThenReadsTheCache) {
    TwoModels level;
    qv_test::TempFolder folder("qv_nav");
    const std::string path = folder / "navmap.qvn";  // the file layer finds "NAVMAP.QVN" by any case
    // The folder is empty, so this first load has to build the map, and it leaves the cache file
    // behind.
    MapPtr built(qv_Nav_Load(level.world.root, folder.Path().c_str(), &level.world.params, false, nullptr));
    ASSERT_NE(built, nullptr);
    EXPECT_EQ(built->checksum, 4u);
    ASSERT_FALSE(built->regions.empty());
    EXPECT_NE(built->grid, nullptr);
    const std::string cache = folder / kQvNavFileName;
    ASSERT_TRUE(std::filesystem::exists(cache));

    // A mark only the cache carries shows that the second load read it.
    std::vector<std::uint8_t> bytes = qv_test::ReadBytes(cache);
    const std::size_t flags = kQvNavFileHeaderBytes + 2 * kQvNavFileSourceBytes + 4;
    // The third byte of region 0's flags holds bits 16 to 23, so a 7 there reads back as 0x70000.
    // The checksum counts triangles of the level and does not cover the flags, so the file is
    // still accepted.
    bytes[flags + 2] = 0x7;
    qv_test::WriteBytes(cache, bytes);
    MapPtr read(qv_Nav_Load(level.world.root, folder.Path().c_str(), &level.world.params, false, nullptr));
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->regions[0].flags & 0x70000u, 0x70000u);
    // Unchanged bytes show that a load from the cache does not write it again.
    EXPECT_EQ(qv_test::ReadBytes(cache), bytes);
}

TEST_F(NavMapTest, AWorldWithoutAFolderIsBuiltWithoutWritingIntoTheCurrentFolder) {
    TwoModels level;
    qv_test::TempFolder folder("qv_nav");
    const std::filesystem::path was = std::filesystem::current_path();
    // The current folder becomes an empty one, so that a file written to a relative path would
    // land there and be seen.
    std::filesystem::current_path(folder.Path());
    MapPtr built(qv_Nav_Load(level.world.root, "", &level.world.params, false, nullptr));
    // It is restored before the first assertion, since a failing ASSERT would otherwise leave the
    // whole process in a folder about to be removed.
    std::filesystem::current_path(was);
    ASSERT_NE(built, nullptr);
    EXPECT_FALSE(built->regions.empty());
    EXPECT_TRUE(std::filesystem::is_empty(folder.Path()));
}

TEST_F(NavMapTest, StaleDataFromTheCallerIsRebuiltAndRewritten) {
    TwoModels level;
    qv_test::TempFolder folder("qv_nav");
    // The data is good apart from its version, so the version alone causes the refusal.
    std::vector<std::uint8_t> stale = Bytes(*HandMap(level));
    stale[0] = 0x19;  // version 537
    const qvNavFileData data{stale.data(), stale.size()};
    MapPtr map(qv_Nav_Load(level.world.root, folder.Path().c_str(), &level.world.params, false, &data));
    ASSERT_NE(map, nullptr) << "the level keeps a map";
    EXPECT_FALSE(map->regions.empty());
    // The folder began empty, so this file comes from the rebuild that followed the refusal.
    EXPECT_TRUE(std::filesystem::exists(folder / kQvNavFileName));
}

TEST_F(NavMapTest, AnEmptyLevelGivesAnEmptyMapAndA20ByteFile) {
    NavWorld world;
    // Owner type 17 is not level geometry, so the model is neither a source nor part of the
    // checksum.
    world.Add("prop", Quad(0, 0, 1, 1, 0))->ownerType = 17;
    qv_test::TempFolder folder("qv_nav");
    MapPtr map(qv_Nav_Load(world.root, folder.Path().c_str(), &world.params, false, nullptr));
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->checksum, 0u);
    EXPECT_TRUE(map->sources.empty());
    EXPECT_TRUE(map->regions.empty());
    const std::vector<std::uint8_t> bytes = qv_test::ReadBytes(folder / kQvNavFileName);
    // Five words of 4 bytes: version, checksum, source count, region count at 12 and trailer at
    // 16.
    ASSERT_EQ(bytes.size(), 20u);
    EXPECT_EQ(QV::LittleEndian::ReadU32(&bytes[12]), 0u);
    EXPECT_EQ(QV::LittleEndian::ReadU32(&bytes[16]), kQvNavFileTrailer);
}

TEST_F(NavMapTest, LoadingRefreshesEveryWorldMatrix) {
    TwoModels level;
    // A wrong world matrix is planted while the model's own position stays at 0. The root then
    // moves to x 1, so a refreshed matrix must show 1 and a forgotten one 99.
    level.a->worldMatrix = qv_test::At(99, 99, 99);
    level.world.root->SetPosition({1, 0, 0});
    qv_test::TempFolder folder("qv_nav");
    MapPtr map(qv_Nav_Load(level.world.root, folder.Path().c_str(), &level.world.params, false, nullptr));
    EXPECT_FLOAT_EQ(level.a->worldMatrix.m[3][0], 1.0f);
    EXPECT_TRUE(level.a->flags & QV::Lump::MATRIX_CHANGED);
}

// ---- Node pools -----------------------------------------------------------------------------------------------

TEST_F(NavMapTest, DestroyingAMapRenewsIdlePoolsAndKeepsOnesWithNodesOut) {
    qvNavState& state = qv_NavState_Get();
    // A handle of 0 means no pool; the fixture's start-up must have made all three.
    ASSERT_NE(state.obstaclePool, 0);
    ASSERT_NE(state.edgePool, 0);
    ASSERT_NE(state.obstacleRefPool, 0);
    EXPECT_EQ(qv_MemPool_GetCapacity(state.edgePool), kQvNavEdgeNodesPerBunch * kQvNavEdgeNodeBunches);
    const int refPool = state.obstacleRefPool;
    void* node = qv_MemPool_Alloc(state.edgePool, 0);
    ASSERT_NE(node, nullptr);
    // The handle is kept separately because the state's own one may be replaced, and a node has to
    // go back to the pool it came from.
    const int heldPool = state.edgePool;
    // Destroying a map is what triggers the renewal, and an empty map is enough. A pool with a
    // node out is left alone, since replacing it would invalidate that node.
    qv_Nav_Destroy(qv_Nav_NewMap());
    EXPECT_EQ(state.edgePool, heldPool) << "an edge node is still out";
    // The idle obstacle pool is replaced by one with the renewed number of bunches, while the
    // reference pool keeps its handle although nothing was taken from it.
    EXPECT_EQ(qv_MemPool_GetCapacity(state.obstaclePool), kQvNavObstacleNodesPerBunch * kQvNavRenewedBunches);
    EXPECT_EQ(state.obstacleRefPool, refPool);
    qv_MemPool_Free(heldPool, node);
    // With the node returned the edge pool is idle too, so the next destroyed map renews it.
    qv_Nav_Destroy(qv_Nav_NewMap());
    EXPECT_EQ(qv_MemPool_GetCapacity(state.edgePool), kQvNavEdgeNodesPerBunch * kQvNavRenewedBunches);
    // Work left from the old map must not reach the next one: the queues are marked as discarded
    // and the largest obstacle region returns to -1, none.
    EXPECT_TRUE(qv_Nav_AreObstacleQueuesDiscarded());
    EXPECT_EQ(state.largestObstacleRegion, -1);
}

}  // namespace
