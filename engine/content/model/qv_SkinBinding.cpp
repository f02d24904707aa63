// The skin binding built from a source-geometry skin record: per bone its bind pose, inverse, offset from
// its parent, box of the vertices it moves and hierarchy links; per render vertex its influences.
#include "engine/content/model/qv_Model.h"
#include "engine/content/model/qv_Skeleton.h"
#include "engine/maths/vector/qv_MatrixInvert.h"
#include "engine/maths/vector/qv_Quat.h"
#include "engine/maths/vector/qv_Vector.h"

#include <cfloat>
#include <cmath>
#include <cstring>

namespace {

// Turns a skin record and its source vertices into the skeleton used by the render mesh. The whole
// record is validated first, so the building steps can index bones and vertices without further
// checks. Bones are filled and linked next, then each render vertex is traced back to its source
// vertex, and the influences are laid out in render-vertex order as flat lists with a start and a
// count per vertex. Building also writes rest positions back into the skin record, and ends by
// interning the bone names.
constexpr std::size_t kMaxBones = kQvSkeletonMaxBones;  // hierarchy links are signed bytes, -1 meaning none
// An influence must weigh more than this to extend its bone's box; lighter ones still go into the
// influence lists.
constexpr float kBoundsWeight = 0.1f;
constexpr std::int16_t kMaxSlots = 4;

qvV3 Row(const qvM34& m, int r) { return {m.m[r][0], m.m[r][1], m.m[r][2]}; }

// The point relative to the frame's origin, on the frame's axis rows.
qvV3 IntoFrame(const qvM34& frame, const qvV3& point) {
    // The dot products undo the frame's rotation only if its rows are perpendicular unit vectors.
    // With unrotated axes and origin (1,2,3), the point (1,5,3) becomes (0,3,0).
    const qvV3 d{point.x - frame.m[3][0], point.y - frame.m[3][1], point.z - frame.m[3][2]};
    return {qv_V3_Dot(Row(frame, 0), d), qv_V3_Dot(Row(frame, 1), d), qv_V3_Dot(Row(frame, 2), d)};
}

// Everything Build later uses as an index is checked here, so a new index field in the record
// needs its check here too. A record without bones passes only if no checked vertex has
// influences.
bool RecordFits(const QV::ModelSkinData& skin, const std::vector<QV::ModelAppVertex>& vertices,
                std::uint32_t renderVertexCount) {
    const std::size_t bones = skin.bones.size();
    // 127 bones have indices 0 to 126, which fit the signed links. The skin may list more vertices
    // than the mesh has; the surplus is ignored.
    if (bones > kMaxBones || skin.vertices.size() < vertices.size()) return false;
    for (const QV::ModelSkinBone& bone : skin.bones) {
        // A negative parent is valid and marks a top-level bone.
        if (bone.parentOffset >= 0 && static_cast<std::size_t>(bone.parentOffset) >= bones) return false;
        // A bind pose without an inverse (a file's zero or flattened matrix) cannot bind vertices.
        bool singular = false;
        qv_M34_Determinant(bone.matrix, &singular);
        if (singular) return false;
    }
    for (std::size_t i = 0; i < vertices.size(); ++i) {
        const QV::ModelSkinVertex& entry = skin.vertices[i];
        // The count must be in range before the loop below reads the fixed-size bone array with
        // it.
        if (entry.influenceCount < 0 || entry.influenceCount > QV::ModelSkinVertex::kMaxInfluences) return false;
        for (int k = 0; k < entry.influenceCount; ++k) {
            if (entry.bones[k] >= bones) return false;
        }
        if (vertices[i].renderCount < 0 || (vertices[i].renderCount > 0 && !vertices[i].renderGroup)) return false;
        for (int k = 0; k < vertices[i].renderCount; ++k) {
            if (vertices[i].renderGroup[k] >= renderVertexCount) return false;
        }
    }
    return true;
}

}  // namespace

// Returns null when the record does not fit. The skin is not const because each rendered source
// vertex gets its rest position stored in it. renderVectors may be null; otherwise it must hold
// renderVertexCount entries.
std::unique_ptr<QV::ModelSkeleton> QV::ModelSkeleton::Build(ModelSkinData& skin,
                                                            const std::vector<ModelAppVertex>& vertices,
                                                            std::uint32_t renderVertexCount,
                                                            const qvV3* renderVectors) {
    if (!RecordFits(skin, vertices, renderVertexCount)) return nullptr;
    auto binding = std::make_unique<ModelSkeleton>();
    const std::size_t boneCount = skin.bones.size();
    binding->bones.resize(boneCount);
    binding->rootBone = -1;

    for (std::size_t j = 0; j < boneCount; ++j) {
        const ModelSkinBone& source = skin.bones[j];
        ModelSkeletonBone& bone = binding->bones[j];
        bone = ModelSkeletonBone{};
        std::memcpy(bone.name, source.name, sizeof source.name);
        // The copy takes the name's bytes as they are, so the terminator is set explicitly.
        bone.name[32] = 0;
        const int parent = source.parentOffset;
        // The parent's matrix comes from the source record, not from the binding, so parents may
        // come after their children in the bone order.
        bone.offset = parent >= 0 ? IntoFrame(skin.bones[static_cast<std::size_t>(parent)].matrix, Row(source.matrix, 3))
                                  : qvV3{0, 0, 0};
        qvQuat rotation;
        qv_Quat_FromMatrix(&rotation, source.matrix);
        bone.rotation[0] = rotation.x;
        bone.rotation[1] = rotation.y;
        bone.rotation[2] = rotation.z;
        bone.rotation[3] = rotation.w;
        bone.position = Row(source.matrix, 3);
        // The inverse exists because RecordFits has rejected singular matrices.
        qv_M34_Invert(&bone.inverseBind, source.matrix);
        // An inside-out box lets the first vertex set both ends. A bone that no vertex reaches
        // with enough weight keeps min above max, which readers must take as empty.
        bone.boxMin = {FLT_MAX, FLT_MAX, FLT_MAX};
        bone.boxMax = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
        bone.parent = static_cast<std::int8_t>(parent >= 0 ? parent : -1);
        bone.firstChild = -1;
        bone.nextSibling = -1;
        bone.attachment = 255;
    }
    // Children are linked in front, so they come out in reverse order.
    for (std::size_t i = 0; i < boneCount; ++i) {
        const int parent = skin.bones[i].parentOffset;
        if (parent < 0) {
            // The first bone without a parent becomes the root; with none, rootBone stays -1.
            if (binding->rootBone < 0) binding->rootBone = static_cast<std::int16_t>(i);
            continue;
        }
        ModelSkeletonBone& holder = binding->bones[static_cast<std::size_t>(parent)];
        // The old head must be saved before it is replaced. With 1 and 2 under 0, firstChild of 0
        // becomes 1, then 2, and bone 2 gets 1 as its next sibling.
        binding->bones[i].nextSibling = holder.firstChild;
        holder.firstChild = static_cast<std::int8_t>(i);
    }

    // Each render vertex's source vertex (-1: none).
    std::vector<std::int32_t> sourceOf(renderVertexCount, -1);
    std::size_t influenceTotal = 0;
    for (std::size_t i = 0; i < vertices.size(); ++i) {
        // A render vertex listed by two source vertices goes to the later one.
        for (int k = 0; k < vertices[i].renderCount; ++k) sourceOf[vertices[i].renderGroup[k]] = static_cast<std::int32_t>(i);
        // Influences are stored again for each render copy: 3 influences on a vertex with 2 copies
        // take 6 entries.
        influenceTotal += static_cast<std::size_t>(skin.vertices[i].influenceCount) * static_cast<std::size_t>(vertices[i].renderCount);
    }

    for (std::size_t i = 0; i < vertices.size(); ++i) {
        const ModelSkinVertex& entry = skin.vertices[i];
        for (int k = 0; k < entry.influenceCount; ++k) {
            // Written as a negated comparison so that a NaN weight is skipped as well.
            if (!(entry.weights[k] > kBoundsWeight)) continue;
            ModelSkeletonBone& bone = binding->bones[entry.bones[k]];
            // The box is measured in the bone's own bind frame, not in model space.
            const qvV3 p = IntoFrame(skin.bones[entry.bones[k]].matrix, vertices[i].position);
            bone.boxMin = {std::fmin(bone.boxMin.x, p.x), std::fmin(bone.boxMin.y, p.y), std::fmin(bone.boxMin.z, p.z)};
            bone.boxMax = {std::fmax(bone.boxMax.x, p.x), std::fmax(bone.boxMax.y, p.y), std::fmax(bone.boxMax.z, p.z)};
        }
    }

    // Zero counts are the final state for render vertices without a source vertex, which the loop
    // below skips.
    binding->vertexInfluenceCounts.assign(renderVertexCount, 0);
    binding->vertexFirstInfluence.assign(renderVertexCount, 0);
    binding->restPositions.assign(renderVertexCount, qvV3{0, 0, 0});
    binding->influenceBones.reserve(influenceTotal);
    binding->influenceWeights.reserve(influenceTotal);
    if (renderVectors) binding->restVectors.assign(renderVertexCount, qvV3{0, 0, 0});
    std::int16_t most = 0;
    for (std::uint32_t v = 0; v < renderVertexCount; ++v) {
        const std::int32_t source = sourceOf[v];
        if (source < 0) continue;
        ModelSkinVertex& entry = skin.vertices[static_cast<std::size_t>(source)];
        const qvV3 position = vertices[static_cast<std::size_t>(source)].position;
        binding->vertexInfluenceCounts[v] = entry.influenceCount;
        // Taken before the pushes, so it is the index of this vertex's first entry: counts of 2
        // and 3 give starts 0 and 2. A vertex without influences can have a start equal to the
        // list's size, so check its count before reading.
        binding->vertexFirstInfluence[v] = static_cast<std::uint32_t>(binding->influenceBones.size());
        for (int k = 0; k < entry.influenceCount; ++k) {
            binding->influenceBones.push_back(entry.bones[k]);
            binding->influenceWeights.push_back(entry.weights[k]);
        }
        binding->restPositions[v] = position;
        if (entry.influenceCount > most) most = entry.influenceCount;
        entry.offsets[0] = position;
        // Indexed by render vertex, unlike the position, because copies of one source vertex may
        // carry different vectors.
        if (renderVectors) binding->restVectors[v] = renderVectors[v];
    }
    // Only the slot count is capped at four; a vertex with more influences keeps all of them in
    // the lists.
    binding->slotsPerVertex = most < kMaxSlots ? most : kMaxSlots;
    // The result is not checked: the binding is returned even when the names could not be
    // interned.
    qv_Skeleton_InternBones(binding.get());
    return binding;
}

// Empties the containers and drops the attachments, but rootBone, slotsPerVertex and boneMapSlot
// keep their old values and mean nothing once the bones are gone.
void QV::ModelSkeleton::Release() {
    bones = {};
    vertexInfluenceCounts = {};
    vertexFirstInfluence = {};
    influenceBones = {};
    influenceWeights = {};
    restPositions = {};
    restVectors = {};
    boneLookup = {};
    attachments.reset();
}

// A linear search in which the first entry wins if a key occurs twice. Build does not fill
// boneLookup, so a freshly built skeleton answers -1 for every key.
int QV::ModelSkeleton::FindBone(std::uint8_t key) const {
    for (const auto& entry : boneLookup) {
        if (entry.first == key) return entry.second;
    }
    return -1;
}
