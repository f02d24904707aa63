/*
 * Marks the faces that move as conveyors when a type is prepared, then works out a surface
 * velocity whenever physics asks about one face. Both steps look the face's material up in its
 * model, but the velocity is computed afresh on each call from the texture coordinates and the
 * corners passed in, so nothing is cached between them.
 */
#include "game/levels/accessories/CConveyorAccessory.h"

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Material.h"
#include "engine/content/model/qv_Model.h"
#include "engine/content/model/qv_ModelMesh.h"
#include "engine/maths/lump/qv_LumpObject.h"
#include "engine/maths/vector/qv_Vector.h"

namespace {

const QV::Model* ModelOfLump(const QV::Lump* lump) {
    return lump && lump->object ? lump->object->GetModel() : nullptr;
}

// (e2 a + e1 b) s, component by component.
qvV3 Combine(const qvV3& e1, const qvV3& e2, float a, float b, float s) {
    return {(e2.x * a + e1.x * b) * s, (e2.y * a + e1.y * b) * s, (e2.z * a + e1.z * b) * s};
}

}  // namespace

CConveyorAccessory::~CConveyorAccessory() {
    // Another conveyor may have taken the call-back over since, and its registration must survive
    // this one's end.
    if (qv_PhysForce_GetConveyorCallBack() == this) qv_PhysForce_SetConveyorCallBack(nullptr);
}

int CConveyorAccessory::Initialise(qvDynAccessoryType* type, const char* parameters) {
    const int result = CStandardAccessory::Initialise(type, parameters);
    qv_PhysForce_SetConveyorCallBack(this);
    if (type) Conveyor_MarkFaces(type->templateLump);
    return result;
}

void CConveyorAccessory::GetSurfaceVelocity(const qvConveyorFace* face, qvV3* velocity) {
    if (!face || !velocity) return;
    Conveyor_SurfaceVelocity(ModelOfLump(face->owner), face->triangle, face->corners, velocity);
}

bool Conveyor_IsMoving(const QV::Material* material) {
    return material && material->mConveyor && (material->mSpeedU != 0.0f || material->mSpeedV != 0.0f);
}

int Conveyor_MarkFaces(QV::Lump* root) {
    int marked = 0;
    for (QV::Lump* at = root; at; at = at->NextInSubtree(root)) {
        // The tag is written into the model itself, so lumps that share a model share its marks.
        auto* model = const_cast<QV::Model*>(ModelOfLump(at));
        if (!model) continue;
        // A face takes its material through its part (the mesh's remap of materials) when it has one.
        const int faces = qv_Model_GetFaceCount(model);
        for (int face = 0; face < faces; ++face) {
            if (!Conveyor_IsMoving(qv_Model_GetFaceMaterial(model, face))) continue;
            // The OR keeps the tag's other bits, and marking a face twice changes nothing, though
            // it is counted again.
            qv_Model_SetFaceTag(model, face, static_cast<std::uint16_t>(qv_Model_GetFaceTag(model, face) | kQvConveyorFaceFlag));
            ++marked;
        }
    }
    return marked;
}

bool Conveyor_SurfaceVelocity(const QV::Model* model, int face, const qvV3 corners[3], qvV3* velocity) {
    if (!model || face < 0 || face >= qv_Model_GetFaceCount(model)) return false;
    const QV::Material* material = qv_Model_GetFaceMaterial(model, face);
    if (!material || !material->mConveyor) return false;
    const qvV2 uv0 = qv_Model_GetCornerUV(model, face, 0);
    const qvV2 uv1 = qv_Model_GetCornerUV(model, face, 1);
    const qvV2 uv2 = qv_Model_GetCornerUV(model, face, 2);
    qvV3 e1, e2;
    // Corner order must match the texture corners read above, since each edge is paired with its
    // own texture difference.
    qv_V3_SubTo(&e1, corners[1], corners[0]);
    qv_V3_SubTo(&e2, corners[2], corners[0]);
    const float du1 = uv1.x - uv0.x;
    const float dv1 = uv1.y - uv0.y;
    const float du2 = uv2.x - uv0.x;
    const float dv2 = uv2.y - uv0.y;
    // Each speed is minus the speed times the surface's rate of change along that texture direction.
    if (material->mSpeedU != 0.0f) {
        const float d = dv2 * du1 - dv1 * du2;
        // With texture corners (0,0), (1,0), (0,1), e1 = (2,0,0), e2 = (0,0,2) and mSpeedU 0.5, d
        // is 1 and the velocity (-1,0,0).
        if (d != 0.0f) *velocity = Combine(e1, e2, -dv1, dv2, -material->mSpeedU / d);
    }
    if (material->mSpeedV != 0.0f) {
        const float d = (-du1) * dv2 + du2 * dv1;
        // Here d and both weights have their signs turned, which cancels out: the same face with
        // mSpeedV 0.5 has d = -1 and gives (0,0,-1), replacing the U result instead of adding to
        // it.
        if (d != 0.0f) *velocity = Combine(e1, e2, -du1, du2, -material->mSpeedV / d);
    }
    return true;
}
