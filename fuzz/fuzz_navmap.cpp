// Fuzzes the navigation map reader ("NAVMAP.QVN") with arbitrary bytes over a fixed small level: two level
// models of two triangles each (checksum 4, two sources), so that inputs get past the header's checks.
// Properties checked: a map that is read names only what it has (every face's source, every edge code's
// triangle, join or pool, every pool's joins, the targets of same-region and new-region joins); it can be
// finalised; written again it reads again to the same bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Material.h"
#include "engine/content/model/qv_Model.h"
#include "engine/content/model/qv_ModelFinalise.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/navigation/qv_NavFile.h"
#include "engine/navigation/qv_NavMap.h"
#include "engine/system/platform/qv_ByteWriter.h"
#include "fuzz/qv_FuzzSupport.h"

namespace {

constexpr std::uint8_t kQvFuzzNavLevel = 16;

// Builds a unit square in the y = 0 plane, reaching from x0 to x0 + 1, as two triangles. Placed at
// 0 and 1, the two models share the edge x = 1.
QV::Lump* QvFuzzNavModel(QV::Lump* root, const char* name, float x0) {
    const qvV3 corners[6] = {{x0, 0, 0}, {x0, 0, 1}, {x0 + 1, 0, 0}, {x0 + 1, 0, 0}, {x0, 0, 1}, {x0 + 1, 0, 1}};
    QV::Model* model = qv_Model_Create(6, 2, nullptr, name, 0);
    for (int i = 0; i < 6; ++i) model->appData->vertices[static_cast<std::size_t>(i)].position = corners[i];
    for (int f = 0; f < 2; ++f) {
        QV::ModelAppFace& face = model->appData->faces[static_cast<std::size_t>(f)];
        // The triangles share no vertices: face 0 uses 0, 1, 2 and face 1 uses 3, 4, 5. The
        // repeated corners in the table are there for that.
        for (int c = 0; c < 3; ++c) face.vertices[c] = f * 3 + c;
        face.smoothing = 1;
    }
    qv_Model_Finalise(model, kModelFinalise_All, nullptr);
    auto* lump = new QV::Lump(name);
    lump->SetObject(model);
    // The creator's reference is given up once the lump has the model, which leaves the lump to
    // keep it alive.
    model->Release();
    lump->ownerType = kQvFuzzNavLevel;
    root->AppendChild(lump);
    return lump;
}

QV::Lump* QvFuzzNavWorld() {
    // Built once and kept for the whole process, so each input, and both reads within one input,
    // see the same level.
    static QV::Lump* root = [] {
        auto* world = new QV::Lump("world");
        QvFuzzNavModel(world, "Levels\\Fuzz\\a", 0.0f);
        QvFuzzNavModel(world, "b", 1.0f);
        return world;
    }();
    return root;
}

std::vector<std::string> QvFuzzNavSeeds() {
    std::string full;
    QV::ByteWriter<std::string> w(full);
    w.U32(kQvNavFileVersion);
    // The checksum and the source count have to agree with the level from QvFuzzNavWorld: two
    // models of two triangles make 4, with 2 sources. Changing the level means changing these here
    // and in the empty map below.
    w.U32(4);
    w.U32(2);
    for (int s = 0; s < 2; ++s) {
        // The name field has a fixed width: one letter, "a" or "b", and zeros for the rest.
        for (std::size_t i = 0; i < kQvNavFileSourceNameBytes; ++i) w.U8(i == 0 ? 'a' + s : 0);
        for (int k = 0; k < 6; ++k) w.F32(k < 3 ? 0.0f : 1.0f);
    }
    w.U32(2);
    // Region 0: two faces, three joins, one pool.
    w.U32(1);
    // Face, join and pool counts come before the data, so they must match the two face calls,
    // three join calls and one pool written below.
    w.U16(2);
    w.U16(3);
    w.U16(1);
    w.F32(0.0f);
    // The first number of each triangle holds its flags, to which the headroom flag is added; the
    // other three are its edge codes.
    const auto face = [&](std::uint16_t source, const std::vector<std::vector<std::uint32_t>>& triangles) {
        w.U16(source);
        w.U16(static_cast<std::uint32_t>(triangles.size()));
        for (int k = 0; k < 6; ++k) w.F32(k < 3 ? 0.0f : 1.0f);
        for (const std::vector<std::uint32_t>& t : triangles) {
            w.F32(-1.0f);
            w.U32(t[0] | kQvNavTriangle_Headroom);
            for (std::size_t e = 1; e < 4; ++e) w.U32(t[e]);
        }
    };
    // The first triangle borders triangle 1 of its own face, join 0 and a bar. The second borders
    // triangle 0, pool 0 and a precipice code with index 1. Together they reach each kind of edge
    // code that QvFuzzNavCheck tells apart.
    face(0, {{0, 1, kQvNavEdge_JoinBase, kQvNavEdge_Bar}, {1, 0, kQvNavEdge_PoolBase, kQvNavEdge_PrecipiceBase + 1}});
    face(1, {{0, kQvNavEdge_JoinBase + 1, kQvNavEdge_Bar, kQvNavEdge_Bar}});
    const auto join = [&](unsigned type, unsigned face, unsigned start, unsigned end, unsigned triangle, unsigned region) {
        w.U8(static_cast<std::uint8_t>(type));
        w.U16(face);
        w.U8(static_cast<std::uint8_t>(start));
        w.U8(static_cast<std::uint8_t>(end));
        w.U16(triangle);
        w.U16(region);
    };
    // The order of these calls gives the joins their indexes: 0 leads to face 1 of this region, 1
    // leads to region 1, and 2 is a precipice that carries 0xFFFF for face and triangle.
    join(QV_NAV_JOIN_SAME_REGION, 1, 0, 255, 0, 0);
    join(QV_NAV_JOIN_NEW_REGION, 0, 0, 128, 0, 1);
    join(QV_NAV_JOIN_PRECIPICE, 0xFFFF, 128, 255, 0xFFFF, 1);
    // The pool has two joins, numbers 1 and 2.
    w.U16(2);
    w.U16(1);
    w.U16(2);
    // Region 1: one face of one triangle.
    w.U32(0x20001);
    w.U16(1);
    w.U16(0);
    w.U16(0);
    w.F32(2.5f);
    // This region has no joins or pools, so its only triangle can have nothing but bars for edges.
    face(1, {{1, kQvNavEdge_Bar, kQvNavEdge_Bar, kQvNavEdge_Bar}});
    w.U32(kQvNavFileTrailer);

    std::string empty;
    QV::ByteWriter<std::string> e(empty);
    e.U32(kQvNavFileVersion);
    e.U32(4);
    e.U32(2);
    // The source block is copied from the full map, so both seeds name the same sources. The
    // direct append falls in the right place because the writer adds to the end of the same
    // string.
    empty += full.substr(kQvNavFileHeaderBytes, 2 * kQvNavFileSourceBytes);
    e.U32(0);
    e.U32(kQvNavFileTrailer);
    return {full, empty};
}

// Run on a map just read, before anything follows its indexes. The first broken reference is
// reported.
void QvFuzzNavCheck(const qvNavMap& map) {
    for (std::size_t r = 0; r < map.regions.size(); ++r) {
        const qvNavRegion& region = map.regions[r];
        for (const qvNavFace& face : region.faces) {
            if (face.sourceIndex >= map.sources.size()) qv_fuzz::Fail("a face of a source the map lacks");
            for (const qvNavTriangle& t : face.triangles) {
                for (const std::uint32_t code : t.edges) {
                    const std::uint32_t index = code & kQvNavEdge_IndexMask;
                    // Codes below kQvNavEdge_PrecipiceBase are triangle numbers within the same
                    // face: with two triangles, 0 and 1 pass and 2 fails. The masked index only
                    // matters for the higher ranges.
                    if (code < kQvNavEdge_PrecipiceBase && code >= face.triangles.size()) qv_fuzz::Fail("an edge to a triangle the face lacks");
                    if (code >= kQvNavEdge_JoinBase && code < kQvNavEdge_PoolBase && index >= region.joins.size()) qv_fuzz::Fail("an edge to a missing join");
                    if (code >= kQvNavEdge_PoolBase && index >= region.pools.size()) qv_fuzz::Fail("an edge to a missing pool");
                }
            }
        }
        for (const qvNavPool& pool : region.pools) {
            for (const std::uint16_t j : pool.joins) {
                if (j >= region.joins.size()) qv_fuzz::Fail("a pool of a missing join");
            }
        }
        for (const qvNavJoin& join : region.joins) {
            // A same-region join is resolved against the region that holds it, and its
            // targetRegion field is not consulted.
            const std::size_t target = join.type == QV_NAV_JOIN_SAME_REGION ? r : join.targetRegion;
            if (join.type > QV_NAV_JOIN_NEW_REGION) continue;
            // The order of the tests matters: the region is checked before its faces are indexed,
            // and the face before its triangles are.
            if (target >= map.regions.size() || join.targetFace >= map.regions[target].faces.size() ||
                join.targetTriangle >= map.regions[target].faces[join.targetFace].triangles.size()) {
                qv_fuzz::Fail("a join to a triangle the map lacks");
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qv_fuzz::WriteSeedsIfAsked(QvFuzzNavSeeds());
    qv_fuzz::SilenceLog();
    // Builds the level during start-up, so the first input does not have to.
    QvFuzzNavWorld();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    QV::Lump* world = QvFuzzNavWorld();
    const qvNavFileData file{data, size};
    qvNavMap* map = qv_Nav_Read(nullptr, world, &kQvNavGameBuildParams, &file);
    if (!map) return 0;
    // The references are checked before qv_Nav_Finalise gets the map.
    QvFuzzNavCheck(*map);
    qv_Nav_Finalise(map);
    std::string bytes;
    qv_Nav_Serialise(map, bytes);
    qv_Nav_Destroy(map);
    // This only points into bytes, which must stay unchanged until the second read is done. The
    // first map is already destroyed, so the reread cannot lean on it.
    const qvNavFileData again{reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
    qvNavMap* reread = qv_Nav_Read(nullptr, world, &kQvNavGameBuildParams, &again);
    if (!reread) qv_fuzz::Fail("a map written again does not read");
    std::string second;
    qv_Nav_Serialise(reread, second);
    qv_Nav_Destroy(reread);
    // The two written forms are compared, not the input, so an input need not be laid out as the
    // writer would do it. Only the first map was finalised, so finalising must not alter what is
    // written either.
    if (second != bytes) qv_fuzz::Fail("a map written again reads differently");
    return 0;
}
