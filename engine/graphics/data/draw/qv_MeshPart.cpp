// Mesh part records: copy, release, clear, vertex format.
#include "engine/graphics/data/draw/qv_MeshPart.h"

#include "engine/content/model/qv_Material.h"
#include "engine/content/model/qv_Model.h"
#include "engine/graphics/device/qv_VertexFormat.h"
#include "engine/system/diag/qv_Assert.h"

namespace {

constexpr std::uint32_t kPartHidden = 0x1;

}  // namespace

void qv_MeshPart_CopyFrom(QV::ModelPart* destination, const QV::ModelPart& source, std::uint32_t requestFlags) {
    // Copying a part onto itself would otherwise give back its GPU index ranges.
    if (destination == &source) return;
    destination->strip = source.strip;
    destination->list = source.list;
    destination->renderItem.Release();
    QV::Material* material = nullptr;
    if (source.material) {
        if (requestFlags & kQvMeshPartCopy_UniqueMaterial) {
            material = QV::Material::Clone(source.material, source.material->GetName().c_str());
        } else {
            material = source.material;
            // Only the shared material gets an extra reference here; a clone is stored as Clone
            // returns it.
            material->AddRef();
        }
    }
    // The new reference is taken before the old one is dropped, so a material that both parts
    // already share cannot reach zero references in between.
    if (destination->material) destination->material->Release();
    destination->material = material;
    destination->materialCallback = source.materialCallback;
    destination->firstFace = source.firstFace;
    destination->faceCount = source.faceCount;
    destination->baseVertex = source.baseVertex;
    destination->flags = source.flags;
    destination->orderKey = source.orderKey;
    destination->radius = source.radius;
    destination->centre = source.centre;
    destination->box = source.box;
    destination->vertexFormat = source.vertexFormat;
    destination->vertexStride = source.vertexStride;
    destination->inputLayout = source.inputLayout;
}

void qv_MeshPart_Release(QV::ModelPart* part) {
    QV_ASSERT_MSG(part, "qv_MeshPart_Release needs its part");
    if (part->material) part->material->Release();
    // With the pointer nulled, a second release or a later copy into this part does not release
    // the material again.
    part->material = nullptr;
    part->renderItem.Release();
}

// The material, its callback, the bounds and the vertex format stay, so this does not replace
// qv_MeshPart_Release for giving up the material reference.
void qv_MeshPart_Clear(QV::ModelPart* part) {
    QV_ASSERT_MSG(part, "qv_MeshPart_Clear needs its part");
    part->strip = {};
    part->list = {};
    part->renderItem.Release();
    part->firstFace = 0;
    part->faceCount = 0;
    // Flag bits other than the hidden one keep their values.
    part->flags &= ~kPartHidden;
}

void qv_MeshPart_SetVertexFormat(QV::ModelPart* part, std::uint32_t format) {
    QV_ASSERT_MSG(part, "qv_MeshPart_SetVertexFormat needs its part");
    part->vertexFormat = format;
    // The stride is derived from the format, so changing the format directly would leave the two
    // out of step.
    part->vertexStride = qv_VertexFormat_GetStride(format);
}
