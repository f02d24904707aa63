// The decal code's scene query and its ray and edge tests.
#include "engine/graphics/data/decal/qv_DecalQuery.h"

#include "engine/physics/collision/qv_CollisionQuery.h"
#include "engine/physics/collision/qv_FaceTests.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/system/diag/qv_Assert.h"

// The block is asked for alignof(qvFace) bytes more than the list itself takes, leaving slack to
// align the list inside it.
qvDecalHits::qvDecalHits(int capacity) : m_scratch(qv_FaceList_SizeFor(capacity) + alignof(qvFace)) {
    qvBumpBuffer buffer{static_cast<std::uint8_t*>(m_scratch.Data()), 0, m_scratch.Size()};
    m_list = m_scratch.Data() ? qv_FaceList_AllocFrom(&buffer, capacity) : nullptr;
}

int qvDecalHits::Gather(QV::Lump* root, const qvBox& box, const qvM34* placement, std::uint32_t mask, std::uint32_t value) {
    // m_list is null when the constructor got no memory; the query then reports 0, just as it does
    // for an empty box.
    if (!m_list || !root) return 0;
    qv_CollisionQuery_GatherFaces(&box, root, placement, m_list, mask, value, 0, 0, nullptr, false);
    return m_list->count;
}

bool qv_DecalHits_RayTest(const qvFaceList* hits, const qvV3& start, const qvV3& vector, bool unbounded, const qvFace** face,
                          float* fraction) {
    QV_ASSERT_MSG(fraction, "qv_DecalHits_RayTest needs its fraction");
    if (!hits) return false;
    const qvFaceRay ray{start, vector, static_cast<std::uint8_t>(unbounded ? 1 : 0)};
    qvFace* found = nullptr;
    float limit = 0.0f;
    // The results go into locals first, so on a miss the caller's face and fraction keep their old
    // values and must not be read as a hit.
    if (!qv_FaceList_RayIntersect(hits, ray, nullptr, &found, &limit, nullptr) || !found) return false;
    *face = found;
    *fraction = limit;
    return true;
}

bool qv_DecalFace_EdgesAtLeast(const qvFace& face, float length) {
    const float squared = length * length;
    for (int k = 0; k < 3; ++k) {
        // The remainder closes the loop: edges 0-1, 1-2 and 2-0. With length 2 the bound is 4, so
        // a squared edge of 3.9 fails and one of exactly 4 passes.
        if (qv_V3_DistanceSquared(face.vertices[k], face.vertices[(k + 1) % 3]) < squared) return false;
    }
    return true;
}
