// The decal code's scene query: the triangles of a lump's subtree that meet a box, collected into a face
// list carved from the calling thread's scratch block (the heap only when the block is full), and the ray
// and distance tests the decals make against them.
#pragma once

#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/physics/collision/qv_DynFaceCaches.h"
#include "engine/system/memory/qv_ScratchBuffer.h"

#include <cstdint>

namespace QV {
class Lump;
}  // namespace QV

class qvDecalHits {
public:
    // Room for capacity faces (none when the scratch memory cannot be had).
    explicit qvDecalHits(int capacity);
    qvDecalHits(const qvDecalHits&) = delete;
    qvDecalHits& operator=(const qvDecalHits&) = delete;

    // The faces of root's subtree in the box (placed by placement; null: the box is in root's frame) of the
    // lumps whose group word & mask equals value (the decal manager keeps to the level's and accessories'
    // lumps, off cars, pedestrians and its own decals); a full list keeps the faces it holds. The count.
    int Gather(QV::Lump* root, const qvBox& box, const qvM34* placement, std::uint32_t mask, std::uint32_t value);
    const qvFaceList* List() const { return m_list; }
    int Count() const { return m_list ? m_list->count : 0; }
    const qvFace& At(int i) const { return *qv_FaceList_At(m_list, i); }

private:
    QV::CScratchBuffer m_scratch;
    qvFaceList* m_list = nullptr;
};

// The nearest face a ray (a segment from start along vector, or unbounded) meets from its front, with the
// fraction along vector; false when none.
bool qv_DecalHits_RayTest(const qvFaceList* hits, const qvV3& start, const qvV3& vector, bool unbounded, const qvFace** face,
                          float* fraction);
// Whether each edge of the face is at least length long.
bool qv_DecalFace_EdgesAtLeast(const qvFace& face, float length);
