// Reading and writing the skeleton and skin block.
#include "engine/graphics/data/qv_SkeletonBlock.h"

#include "engine/content/model/qv_Model.h"
#include "engine/content/model/qv_Skeleton.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/graphics/data/qv_ModelRenderBuffers.h"
#include "engine/maths/vector/qv_Quat.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/platform/qv_ByteCursor.h"
#include "engine/system/platform/qv_ByteWriter.h"

#include <cstring>

namespace {

constexpr std::size_t kQvBlockNameChars = 32;
// Three 12-byte vectors and three link bytes: 3 x 12 + 3 = 39.
constexpr std::uint32_t kQvBoneRecordBytes = 39;
// Four rotation floats, three translation floats and four unused bytes: 16 + 12 + 4 = 32.
constexpr std::uint32_t kQvBindPoseBytes = 32;
constexpr std::uint32_t kQvVertexEntryBytes = 8;
constexpr std::uint32_t kQvInfluenceBytes = 6;
constexpr int kQvMaxSlotsPerVertex = 4;

bool ReadBoneV3(QV::ByteCursor& c, qvV3* out) { return c.ReadF32(&out->x) && c.ReadF32(&out->y) && c.ReadF32(&out->z); }

bool BlockFits(const QV::ByteCursor& c, std::uint64_t count, std::uint64_t size) { return count * size <= c.Left(); }

// The inverse of the bind transform (rotation by q, then translation by t): the conjugate's rotation, and
// minus t turned by it, so that a model-space point lands in the bone's space.
void InverseBind(qvM34* out, const float rotation[4], const qvV3& t) {
    // The conjugate is the inverse only for a quaternion of unit length; the vector part changes
    // sign and w keeps it.
    const qvQuat conjugate{-rotation[0], -rotation[1], -rotation[2], rotation[3]};
    qv_M34_FromQuat(out, conjugate, true);
    qvV3 moved;
    // Uses the rotation just stored in out, so the matrix must be filled first. With no rotation
    // and t = (1, 2, 3) the translation row becomes (-1, -2, -3), which takes the bone's own
    // origin to zero.
    qv_V3_MulM34RotationTo(&moved, qvV3{-t.x, -t.y, -t.z}, *out);
    out->m[3][0] = moved.x;
    out->m[3][1] = moved.y;
    out->m[3][2] = moved.z;
}

}  // namespace

// Reads the sections in the order qv_Skeleton_Write emits them. The skeleton stays in a local
// unique_ptr until the end, so an early return frees whatever was filled so far.
std::unique_ptr<QV::ModelSkeleton> qv_Skeleton_ReadFromMemory(QV::ByteCursor& c, std::uint32_t vertexCount) {
    auto skeleton = std::make_unique<QV::ModelSkeleton>();
    std::uint16_t raw = 0;
    if (!c.ReadU16(&raw)) return nullptr;
    // Taken as signed, so a stored 0xFFFF becomes -1 and is refused by the range check below.
    const auto boneCount = static_cast<std::int16_t>(raw);
    if (!c.ReadU16(&raw)) return nullptr;
    skeleton->slotsPerVertex = static_cast<std::int16_t>(raw);
    if (!c.ReadU16(&raw)) return nullptr;
    skeleton->rootBone = static_cast<std::int16_t>(raw);
    // Links are signed bytes, so a skeleton holds at most 127 bones.
    if (boneCount < 0 || boneCount > kQvSkeletonMaxBones || skeleton->slotsPerVertex < 0 ||
        skeleton->slotsPerVertex > kQvMaxSlotsPerVertex)
        return nullptr;
    // Names vary in length, so their bytes cannot be checked in advance; the cap on boneCount is
    // what bounds this allocation.
    skeleton->bones.resize(static_cast<std::size_t>(boneCount));
    for (QV::ModelSkeletonBone& bone : skeleton->bones) {
        bone = QV::ModelSkeletonBone{};
        bone.attachment = 255;
        std::size_t length = 0;
        while (length < c.Left() && c.Here()[length] != 0) ++length;
        if (length >= c.Left()) return nullptr;  // no terminator before the end
        // The copy stops at 32 characters but the cursor passes the whole name: a 40-character
        // name stores 32 and skips 41 bytes, terminator included.
        std::memcpy(bone.name, c.Here(), length < kQvBlockNameChars ? length : kQvBlockNameChars);
        c.Skip(length + 1);
    }
    // One check covers both fixed-size tables that follow, 39 + 32 = 71 bytes a bone, so 10 bones
    // need 710 bytes left.
    if (!BlockFits(c, skeleton->bones.size(), kQvBoneRecordBytes + kQvBindPoseBytes)) return nullptr;
    for (QV::ModelSkeletonBone& bone : skeleton->bones) {
        std::uint8_t links[3];
        if (!ReadBoneV3(c, &bone.boxMin) || !ReadBoneV3(c, &bone.boxMax) || !ReadBoneV3(c, &bone.offset) || !c.ReadBytes(links, 3))
            return nullptr;
        // The signed cast turns the stored 255 into -1, the value for no link.
        bone.parent = static_cast<std::int8_t>(links[0]);
        bone.firstChild = static_cast<std::int8_t>(links[1]);
        bone.nextSibling = static_cast<std::int8_t>(links[2]);
        for (std::int8_t link : {bone.parent, bone.firstChild, bone.nextSibling}) {
            // With 5 bones the accepted links are -1 to 4. Bytes 128 to 254 become -128 to -2 and
            // are refused.
            if (link < -1 || link >= boneCount) return nullptr;
        }
    }
    for (QV::ModelSkeletonBone& bone : skeleton->bones) {
        for (float& q : bone.rotation) {
            if (!c.ReadF32(&q)) return nullptr;
        }
        if (!ReadBoneV3(c, &bone.position) || !c.Skip(4)) return nullptr;
        // The inverse is derived here and not stored in the block, so the writer leaves it out.
        InverseBind(&bone.inverseBind, bone.rotation, bone.position);
    }
    // Checked before the two arrays are sized, since vertexCount comes from the caller and not
    // from the block.
    if (!BlockFits(c, vertexCount, kQvVertexEntryBytes)) return nullptr;
    skeleton->vertexInfluenceCounts.resize(vertexCount);
    skeleton->vertexFirstInfluence.resize(vertexCount);
    for (std::uint32_t v = 0; v < vertexCount; ++v) {
        if (!c.ReadU16(&raw) || !c.Skip(2) || !c.ReadU32(&skeleton->vertexFirstInfluence[v])) return nullptr;
        skeleton->vertexInfluenceCounts[v] = static_cast<std::int16_t>(raw);
    }
    std::uint32_t influences = 0;
    // The count comes from the data, so it must pass the size check before it sizes any array.
    if (!c.ReadU32(&influences) || !BlockFits(c, influences, kQvInfluenceBytes)) return nullptr;
    skeleton->influenceBones.resize(influences);
    skeleton->influenceWeights.resize(influences);
    for (std::uint16_t& bone : skeleton->influenceBones) {
        // The index is unsigned, so one comparison is enough; a skeleton without bones refuses any
        // influence.
        if (!c.ReadU16(&bone) || bone >= static_cast<std::uint16_t>(boneCount)) return nullptr;
    }
    for (float& weight : skeleton->influenceWeights) {
        if (!c.ReadF32(&weight)) return nullptr;
    }
    // The ranges can only be checked now, because the influence count is stored after the vertex
    // table.
    for (std::uint32_t v = 0; v < vertexCount; ++v) {
        const std::int16_t n = skeleton->vertexInfluenceCounts[v];
        // The sum is 64-bit: a first influence of 0xFFFFFFFF with a count of 1 would wrap to 0 in
        // 32 bits and pass.
        if (n < 0 || n > kQvMaxSlotsPerVertex ||
            std::uint64_t(skeleton->vertexFirstInfluence[v]) + std::uint64_t(n) > influences)
            return nullptr;
    }
    // Clips find their bones through the skeleton's bone map: interned once the block is known whole.
    qv_Skeleton_InternBones(skeleton.get());
    return skeleton;
}

// Bytes already in the vector are kept; the result counts from the size at entry, so several
// blocks can be appended to one buffer.
std::uint32_t qv_Skeleton_Write(const QV::ModelSkeleton& s, std::vector<std::uint8_t>& bytes) {
    const std::size_t start = bytes.size();
    QV::ByteWriter<std::vector<std::uint8_t>> out(bytes);
    out.U16(static_cast<std::uint16_t>(s.bones.size()));
    out.U16(static_cast<std::uint16_t>(s.slotsPerVertex));
    out.U16(static_cast<std::uint16_t>(s.rootBone));
    for (const QV::ModelSkeletonBone& bone : s.bones) {
        // The length is bounded because the reader copies up to 32 characters without adding a
        // terminator of its own.
        out.Bytes(bone.name, strnlen(bone.name, kQvBlockNameChars));
        out.U8(0);
    }
    const auto v3 = [&](const qvV3& v) {
        out.F32(v.x);
        out.F32(v.y);
        out.F32(v.z);
    };
    for (const QV::ModelSkeletonBone& bone : s.bones) {
        v3(bone.boxMin);
        v3(bone.boxMax);
        v3(bone.offset);
        out.U8(static_cast<std::uint8_t>(bone.parent));
        out.U8(static_cast<std::uint8_t>(bone.firstChild));
        out.U8(static_cast<std::uint8_t>(bone.nextSibling));
    }
    for (const QV::ModelSkeletonBone& bone : s.bones) {
        for (float q : bone.rotation) out.F32(q);
        v3(bone.position);
        out.U32(0);
    }
    const std::size_t vertices = s.vertexInfluenceCounts.size();
    for (std::size_t v = 0; v < vertices; ++v) {
        out.U16(static_cast<std::uint16_t>(s.vertexInfluenceCounts[v]));
        out.U16(0);
        // A first-influence list shorter than the count list is padded with 0, so there is still
        // one 8-byte entry per vertex.
        out.U32(v < s.vertexFirstInfluence.size() ? s.vertexFirstInfluence[v] : 0);
    }
    // The influence count is the last vertex's reach when the lists run in vertex order; a skin whose
    // lists say otherwise is written whole (nothing dropped) and reported.
    const std::uint64_t reach = vertices == 0 ? 0
                                              : std::uint64_t(s.vertexFirstInfluence.size() >= vertices ? s.vertexFirstInfluence[vertices - 1] : 0) +
                                                    std::uint64_t(s.vertexInfluenceCounts[vertices - 1] > 0 ? s.vertexInfluenceCounts[vertices - 1] : 0);
    // If the last vertex starts at influence 6 and has 2, the reach is 8 and the skin should hold
    // 8 bones. A negative last count adds nothing.
    if (reach != s.influenceBones.size()) {
        qv_Log("Skeleton block: the vertices reach %llu influences but the skin holds %llu",
               static_cast<unsigned long long>(reach), static_cast<unsigned long long>(s.influenceBones.size()));
    }
    // The bone list alone sets N. Missing weights are written as 0 and surplus ones are left out,
    // so both lists match the count.
    out.U32(static_cast<std::uint32_t>(s.influenceBones.size()));
    for (std::uint16_t bone : s.influenceBones) out.U16(bone);
    for (std::size_t i = 0; i < s.influenceBones.size(); ++i) out.F32(i < s.influenceWeights.size() ? s.influenceWeights[i] : 0.0f);
    return static_cast<std::uint32_t>(bytes.size() - start);
}

std::uint32_t qv_Skeleton_WriteToFile(const QV::ModelSkeleton& skeleton, qvFileHandle* file) {
    if (!file) return 0;
    std::vector<std::uint8_t> bytes;
    // The block is built in memory first, so the file gets it in a single write.
    qv_Skeleton_Write(skeleton, bytes);
    return static_cast<std::uint32_t>(qv_FWrite(file, bytes.data(), bytes.size()));
}

bool qv_Model_SetSkinData(QV::Model* model, const std::uint8_t* data, std::size_t size) {
    if (!model || !model->geometry || !data) return false;
    QV::ByteCursor cursor(data, size);
    // The block holds no vertex count of its own, so it must have been made for this geometry's
    // vertices.
    std::unique_ptr<QV::ModelSkeleton> skeleton = qv_Skeleton_ReadFromMemory(cursor, model->geometry->VertexCount());
    if (!skeleton) return false;
    // Replaced only after the whole block has been accepted, and before the refresh, which works
    // on the model as it then stands.
    model->geometry->skeleton = std::move(skeleton);
    qv_Model_RefreshRenderData(model);
    return true;
}
