// The reader and writer of "NAVMAP.QVN" (layout in the header).
#include "engine/navigation/qv_NavFile.h"

#include "engine/content/front/qv_Content.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/files/io/qv_FileWhole.h"
#include "engine/navigation/qv_NavMap.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/memory/qv_Memory.h"
#include "engine/system/platform/qv_ByteCursor.h"
#include "engine/system/platform/qv_ByteWriter.h"

#include <cstring>
#include <memory>

namespace {

// The shortest file whose version can be read.
constexpr std::size_t kVersionBytes = 4;

// Deletes through qv_Nav_Destroy instead of a plain delete, so each early return in qv_Nav_Read
// also gives back the grid, the region models and the obstacle nodes of a half-read map.
struct MapDeleter {
    void operator()(qvNavMap* map) const { qv_Nav_Destroy(map); }
};
using MapHolder = std::unique_ptr<qvNavMap, MapDeleter>;

// ---- Reading ---------------------------------------------------------------------------------------------

bool ReadVector(QV::ByteCursor& in, qvV3* out) { return in.ReadF32(&out->x) && in.ReadF32(&out->y) && in.ReadF32(&out->z); }

// An edge code names something the region and the face have.
bool EdgeCodeFits(std::uint32_t code, std::size_t faceTriangles, std::size_t joins, std::size_t pools) {
    // The bases rise, so the order of the tests picks the range. Below the first base a code is a
    // triangle of the same face: with 5 triangles, 4 passes and 5 fails.
    if (code < kQvNavEdge_PrecipiceBase) return code < faceTriangles;
    if (code < kQvNavEdge_JoinBase) return true;
    // From the join base up, the masked bits are an index: into the region's joins below the pool
    // base, into its pools from there on.
    const std::uint32_t index = code & kQvNavEdge_IndexMask;
    return code < kQvNavEdge_PoolBase ? index < joins : index < pools;
}

// The joins and pools are passed as counts from the region's header, because the faces come first
// in the file and the region's arrays are still empty while they are read.
bool ReadFace(QV::ByteCursor& in, const qvNavMap& map, std::size_t joins, std::size_t pools, qvNavFace* face) {
    std::uint16_t triangles = 0;
    if (!in.ReadU16(&face->sourceIndex) || !in.ReadU16(&triangles) || !ReadVector(in, &face->boundsMin) ||
        !ReadVector(in, &face->boundsMax)) {
        return false;
    }
    // Measured against the sources collected from the world, so qv_Nav_CollectSources must have
    // run before the body is read.
    if (face->sourceIndex >= map.sources.size()) return false;
    // Tested before the resize, so that a damaged count cannot ask for more memory than the file
    // could fill: 3 triangles need 60 bytes still unread.
    if (in.Left() < triangles * kQvNavFileTriangleBytes) return false;
    face->triangles.resize(triangles);
    for (qvNavTriangle& t : face->triangles) {
        // The model triangle's number is not tested here but when it is fetched:
        // qv_navfetch::WorldVertices answers false for one the model does not have.
        if (!in.ReadF32(&t.direction) || !in.ReadU32(&t.modelTriangle)) return false;
        // An edge may name a triangle further on in the face, so codes are held against the face's
        // full count, not the triangles read so far.
        for (std::uint32_t& code : t.edges) {
            if (!in.ReadU32(&code) || !EdgeCodeFits(code, triangles, joins, pools)) return false;
        }
    }
    return true;
}

bool ReadJoin(QV::ByteCursor& in, qvNavJoin* join) {
    std::uint16_t triangle = 0;
    if (!in.ReadU8(&join->type) || !in.ReadU16(&join->targetFace) || !in.ReadU8(&join->start) || !in.ReadU8(&join->end) ||
        !in.ReadU16(&triangle) || !in.ReadU16(&join->targetRegion)) {
        return false;
    }
    join->targetTriangle = triangle;
    // Only the type is judged here. The target may lie in a region that has not been read yet, so
    // JoinTargetsExist looks at it once all of them are in.
    return join->type <= QV_NAV_JOIN_BAR;
}

bool ReadRegion(QV::ByteCursor& in, const qvNavMap& map, qvNavRegion* region) {
    std::uint16_t faces = 0, joins = 0, pools = 0;
    if (!in.ReadU32(&region->flags) || !in.ReadU16(&faces) || !in.ReadU16(&joins) || !in.ReadU16(&pools) ||
        !in.ReadF32(&region->coverHeight)) {
        return false;
    }
    // The least the region can take: faces without their triangles and pools without their
    // indices. 2 faces, 3 joins and 1 pool need 56 + 27 + 2 = 85 bytes. ReadFace and the pool loop
    // test the variable parts as they reach them.
    if (in.Left() < faces * kQvNavFileFaceBytes + joins * kQvNavFileJoinBytes + pools * 2u) return false;
    region->faces.resize(faces);
    for (qvNavFace& face : region->faces) {
        if (!ReadFace(in, map, joins, pools, &face)) return false;
    }
    region->joins.resize(joins);
    for (qvNavJoin& join : region->joins) {
        if (!ReadJoin(in, &join)) return false;
    }
    region->pools.resize(pools);
    for (qvNavPool& pool : region->pools) {
        std::uint16_t count = 0;
        // The header's test covered only the pool's own count, so its indices, 2 bytes each, are
        // tested here before the array is sized.
        if (!in.ReadU16(&count) || in.Left() < count * 2u) return false;
        pool.joins.resize(count);
        for (std::uint16_t& index : pool.joins) {
            // A pool lists joins of its own region by index, so an index equal to the join count
            // is already out of range.
            if (!in.ReadU16(&index) || index >= joins) return false;
        }
    }
    return true;
}

// Each test guards the indexing in the next, so their order must stay: region, then face, then
// triangle.
bool TargetExists(const qvNavMap& map, std::size_t region, std::size_t face, std::size_t triangle) {
    return region < map.regions.size() && face < map.regions[region].faces.size() &&
           triangle < map.regions[region].faces[face].triangles.size();
}

// Same-region and new-region joins always lead to a triangle of the map (a target that was not found when
// the map was built became a bar).
bool JoinTargetsExist(const qvNavMap& map) {
    for (std::size_t r = 0; r < map.regions.size(); ++r) {
        for (const qvNavJoin& join : map.regions[r].joins) {
            // A same-region join is looked up in the region that holds it; its stored target
            // region plays no part in the test.
            if (join.type == QV_NAV_JOIN_SAME_REGION && !TargetExists(map, r, join.targetFace, join.targetTriangle)) return false;
            if (join.type == QV_NAV_JOIN_NEW_REGION && !TargetExists(map, join.targetRegion, join.targetFace, join.targetTriangle)) {
                return false;
            }
        }
    }
    return true;
}

// The sources' bounds and the regions after the header; false when the file is damaged.
bool ReadBody(QV::ByteCursor& in, qvNavMap* map) {
    // The sources already stand in the map, collected from the world, and are matched to the
    // file's records by position alone. The name is skipped, and the file's bounds replace the
    // ones just computed.
    for (qvNavSource& source : map->sources) {
        if (!in.Skip(kQvNavFileSourceNameBytes) || !ReadVector(in, &source.boundsMin) || !ReadVector(in, &source.boundsMax)) {
            return false;
        }
    }
    std::uint32_t count = 0;
    if (!in.ReadU32(&count)) return false;
    // Dividing the bytes left avoids a product that could overflow: 100 bytes allow at most 7
    // regions. A count written as a negative number reads as a huge one and fails here as well.
    if (count > in.Left() / kQvNavFileRegionHeaderBytes) return false;
    map->regions.resize(count);
    for (qvNavRegion& region : map->regions) {
        if (!ReadRegion(in, *map, &region)) return false;
    }
    // Has to come last: joins may lead forward to regions that are only sized and filled once the
    // loop above is done.
    return JoinTargetsExist(*map);
}

// Without caller data: the whole file in an engine block (released by the holder), or null.
struct FileBytes {
    // The block came from the engine's allocator, so it is released with the engine's own call.
    // The bytes pointer below looks into it, so this object must outlive the cursor that reads
    // them.
    std::unique_ptr<void, void (*)(void*)> block{nullptr, qv_Mem_FreeIfSet};
    const std::uint8_t* bytes = nullptr;
    std::size_t size = 0;
};

bool LoadBytes(const char* path, FileBytes* out) {
    qvFileHandle* file = qv_FOpen(path, "rb");
    if (!file) return false;
    // A file too short for a version counts as not there: the caller gets false and moves on, and
    // nothing is deleted, unlike the cases that go through Reject.
    if (qv_FSize(file) < kVersionBytes) {
        qv_FClose(file);
        return false;
    }
    std::size_t size = 0;
    // The handle is closed whether or not the read succeeds; a failed read shows as a null block,
    // which the return value reports.
    out->block.reset(qv_File_ReadWhole(file, &size, true));
    qv_FClose(file);
    out->bytes = static_cast<const std::uint8_t*>(out->block.get());
    out->size = size;
    return out->bytes != nullptr;
}

// Returns null so that qv_Nav_Read can log, delete and leave in one statement. A null path is
// allowed: the log then names the given data and qv_Nav_DeleteFile does nothing.
qvNavMap* Reject(const char* path, const char* why) {
    qv_Log("Navigation map %s %s; it is deleted and built again", path ? path : "(given data)", why);
    qv_Nav_DeleteFile(path);
    return nullptr;
}

// ---- Writing ---------------------------------------------------------------------------------------------

using Writer = QV::ByteWriter<std::string>;

void WriteVector(Writer& out, const qvV3& v) {
    out.F32(v.x);
    out.F32(v.y);
    out.F32(v.z);
}

// The lump's name after its last backslash, cut to 63 characters, NUL-padded to 64.
void WriteSourceName(Writer& out, const QV::Lump* lump) {
    // Zeroed, and the copy stops one byte short, so the last byte is always NUL. A lump without a
    // name gives 64 zero bytes.
    char name[kQvNavFileSourceNameBytes] = {};
    const char* text = lump && lump->name ? lump->name : "";
    // Keeps only the last part of the name: "a\b\tree" is written as "tree".
    if (const char* slash = std::strrchr(text, '\\')) text = slash + 1;
    std::strncpy(name, text, sizeof name - 1);
    out.Bytes(name, sizeof name);
}

// The fields must go out in the order and widths in which ReadRegion, ReadFace and ReadJoin take
// them. A change here needs the same change there, the byte constants in the header and a new
// version number.
void WriteRegion(Writer& out, const qvNavRegion& region) {
    out.U32(region.flags);
    out.U16(static_cast<std::uint32_t>(region.faces.size()));
    out.U16(static_cast<std::uint32_t>(region.joins.size()));
    out.U16(static_cast<std::uint32_t>(region.pools.size()));
    out.F32(region.coverHeight);
    for (const qvNavFace& face : region.faces) {
        out.U16(face.sourceIndex);
        out.U16(static_cast<std::uint32_t>(face.triangles.size()));
        WriteVector(out, face.boundsMin);
        WriteVector(out, face.boundsMax);
        for (const qvNavTriangle& t : face.triangles) {
            out.F32(t.direction);
            out.U32(t.modelTriangle);
            for (const std::uint32_t code : t.edges) out.U32(code);
        }
    }
    for (const qvNavJoin& join : region.joins) {
        out.U8(join.type);
        out.U16(join.targetFace);
        out.U8(join.start);
        out.U8(join.end);
        out.U16(join.targetTriangle);
        out.U16(join.targetRegion);
    }
    for (const qvNavPool& pool : region.pools) {
        out.U16(static_cast<std::uint32_t>(pool.joins.size()));
        for (const std::uint16_t index : pool.joins) out.U16(index);
    }
}

}  // namespace

// The tests run from the cheapest to the dearest: version, checksum, source count, then the body.
// A map is only made once the header has been read.
qvNavMap* qv_Nav_Read(const char* path, QV::Lump* worldRoot, const qvNavBuildParams* params, const qvNavFileData* fileData) {
    FileBytes loaded;
    const std::uint8_t* bytes = nullptr;
    std::size_t size = 0;
    if (fileData) {
        bytes = fileData->bytes;
        // Null bytes count as size 0, so they end in the plain null return below, with no file
        // deleted.
        size = fileData->bytes ? fileData->size : 0;
        if (size < kVersionBytes) return nullptr;
    } else {
        if (!path) return nullptr;
        // The copy this machine wrote last (on disk, in the macro's folder) comes before one the content
        // holds, which may be older.
        const std::string written = qv_Content_WritePath(path);
        // The path as given is the fallback. When both names are equal the first attempt is
        // skipped, so the same file is not opened twice.
        if (!(written != path && LoadBytes(written.c_str(), &loaded)) && !LoadBytes(path, &loaded)) return nullptr;
        bytes = loaded.bytes;
        size = loaded.size;
    }
    QV::ByteCursor in(bytes, size);
    std::uint32_t version = 0, checksum = 0, sources = 0;
    // The result needs no test: both branches above have made sure that at least 4 bytes are
    // there.
    in.ReadU32(&version);
    if (version != kQvNavFileVersion) return Reject(path, "is of another version");
    if (!in.ReadU32(&checksum) || !in.ReadU32(&sources)) return Reject(path, "is cut short");
    MapHolder map(qv_Nav_NewMap());
    // Must come before the checksum and the sources: both choose their lumps by the mask and value
    // in the map's parameters.
    qv_Nav_SetParams(map.get(), params, worldRoot);
    map->checksum = checksum;
    if (qv_Nav_ComputeChecksum(worldRoot, map.get()) != checksum) return Reject(path, "was made for other level geometry");
    qv_Nav_CollectSources(map.get(), worldRoot);
    // Equal counts are also what lets ReadBody take one record for each collected source.
    if (map->sources.size() != sources) return Reject(path, "was made for other level models");
    if (!ReadBody(in, map.get())) return Reject(path, "is damaged");
    return map.release();
}

int qv_Nav_Write(const qvNavMap* map, const char* path) {
    if (!map || !path) return 0;
    std::string bytes;
    // The whole file is made in memory first, so the disk is touched only once the bytes are
    // complete.
    qv_Nav_Serialise(map, bytes);
    // The level's folder is named through its content macro; the file goes to that folder on disk.
    const std::string target = qv_Content_WritePath(path);
    const std::string temporary = target + ".tmp";
    qvFileHandle* file = qv_FOpen(temporary.c_str(), "wb");
    if (!file) {
        qv_Log("Navigation map: cannot write %s", target.c_str());
        return 0;
    }
    const bool written = qv_FWrite(file, bytes.data(), bytes.size()) == bytes.size();
    // Closing counts as part of the write, since buffered bytes may only reach the disk then and
    // can still fail.
    const bool closed = qv_FClose(file) == 0;
    // The tests stop at the first failure, so a temporary file that was not fully written and
    // closed never gets moved over the target.
    if (!written || !closed || !qv_File_Replace(temporary.c_str(), target.c_str())) {
        qv_Remove(temporary.c_str());
        qv_Log("Navigation map: cannot write %s", target.c_str());
        return 0;
    }
    qv_Log("Navigation map: written to %s", target.c_str());
    return 0;
}

// Writes the checksum stored in the map and does not compute it, so it must be set beforehand, as
// qv_Nav_Load does after a build.
void qv_Nav_Serialise(const qvNavMap* map, std::string& out) {
    QV_ASSERT_MSG(map, "qv_Nav_Serialise needs its map");
    Writer w(out);
    w.U32(kQvNavFileVersion);
    w.U32(map->checksum);
    w.U32(static_cast<std::uint32_t>(map->sources.size()));
    for (const qvNavSource& source : map->sources) {
        WriteSourceName(w, source.lump);
        WriteVector(w, source.boundsMin);
        WriteVector(w, source.boundsMax);
    }
    w.U32(static_cast<std::uint32_t>(map->regions.size()));
    for (const qvNavRegion& region : map->regions) WriteRegion(w, region);
    w.U32(kQvNavFileTrailer);
}

void qv_Nav_DeleteFile(const char* path) {
    if (!path) return;
    const std::string target = qv_Content_WritePath(path);
    // Comes first because a read-only file may refuse to be deleted.
    qv_File_MakeWritable(target.c_str());
    qv_Remove(target.c_str());
}
