// What the lump code asks of octrees, through its hook table: ray casts, building, reading, writing and
// the release of a lump's slot or a model's octree.
#include "engine/physics/octree/qv_Octree.h"

#include "engine/content/lump/qv_LumpHooks.h"

namespace {

bool HookRayCast(qvOctree* tree, const QV::LumpRay& ray, const QV::LumpRayFilter* filter, float* limit,
                 QV::Lump** hitLump, int* face, float* weights) {
    // The lump cast's whole filter (mode, owner and material masks) goes on; without one everything counts.
    const qvRayFilter none{};
    const qvRayFilter* used = filter ? filter : &none;
    const bool testTriangles = !(used->mode & QV::kRayFilter_OctreeFlag);
    return qv_Octree_RayIntersect(tree, ray, used, testTriangles, true, limit, hitLump, face, weights);
}

qvOctree* HookRead(QV::ByteCursor& cursor, QV::Lump* lump, int version, bool* stale) {
    return qv_Octree_Read(cursor, lump, version, stale);
}

void HookWrite(const qvOctree* tree, QV::LumpWriter& out) { qv_Octree_Write(tree, out); }

}  // namespace

void qv_Octree_InstallLumpHooks() {
    qvLumpHooks& hooks = qv_Lump_GetHooks();
    hooks.octreeRayCast = HookRayCast;
    hooks.modelTreeSearch = qv_ModelTree_Search;
    hooks.octreeBuildFromLump = qv_Octree_BuildFromLump;
    hooks.octreeRead = HookRead;
    hooks.octreeWrite = HookWrite;
    hooks.releaseOctree = qv_Octree_ReleaseLumpSlot;
    hooks.releaseModelOctree = qv_Octree_Release;
}
