// What the lump code asks of octrees, through its hook table: ray casts, building, reading, writing and
// the release of a lump's slot or a model's octree.
#include "engine/physics/octree/qv_Octree.h"

#include "engine/content/lump/qv_LumpHooks.h"

namespace qv_octreehooks_detail {

bool HookRayCast(qvOctree* tree, const QV::LumpRay& ray, std::uint32_t filterMode, float* limit, QV::Lump** hitLump,
                 int* face, float* weights) {
    // The lump cast passes its mode bits only: tag and material filters with zero masks admit everything.
    qvRayFilter filter{};
    filter.mode = filterMode;
    const bool testTriangles = !(filterMode & QV::kRayFilter_OctreeFlag);
    return qv_Octree_RayIntersect(tree, ray, &filter, testTriangles, true, limit, hitLump, face, weights);
}

qvOctree* HookRead(qvLumpCursor& cursor, QV::Lump* lump, int version) { return qv_Octree_Read(cursor, lump, version); }

void HookWrite(const qvOctree* tree, QV::LumpWriter& out) { qv_Octree_Write(tree, out); }

}  // namespace qv_octreehooks_detail

using namespace qv_octreehooks_detail;

void qv_Octree_InstallLumpHooks() {
    qvLumpHooks& hooks = qv_Lump_GetHooks();
    hooks.octreeRayCast = HookRayCast;
    hooks.octreeBuildFromLump = qv_Octree_BuildFromLump;
    hooks.octreeRead = HookRead;
    hooks.octreeWrite = HookWrite;
    hooks.releaseOctree = qv_Octree_ReleaseLumpSlot;
    hooks.releaseModelOctree = qv_Octree_Release;
}
