// Passes over the models and materials of lump hierarchies, and the collections of distinct models and
// materials that the writers and material tools work from.
#include "engine/content/lump/qv_Lump.h"

#include "engine/content/model/qv_Material.h"
#include "engine/content/model/qv_Model.h"
#include "engine/content/model/qv_ModelMesh.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/content/model/qv_ModelMeshTools.h"
#include "engine/maths/lump/qv_LumpObject.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_Vector.h"

#include <algorithm>

namespace {

// Drops null and keeps the order of first appearance. Items already in out count as seen, so
// several passes can gather into one vector. The search is linear, so the cost grows with the
// square of the number of distinct items.
template <class T>
void AddDistinct(std::vector<T*>& out, T* item) {
    if (item && std::find(out.begin(), out.end(), item) == out.end()) out.push_back(item);
}

QV::Model* ModelOf(const QV::Lump* lump) { return lump && lump->object ? lump->object->GetModel() : nullptr; }

// The distinct models of the hierarchy (every lump, NO_SAVE ones included).
std::vector<QV::Model*> DistinctModels(QV::Lump* lump) {
    std::vector<QV::Model*> models;
    for (QV::Lump* each = lump; each; each = each->NextInSubtree(lump)) AddDistinct(models, ModelOf(each));
    return models;
}

// Materials come from the geometry's parts and from the appData faces; a model may lack either.
void AddModelMaterials(std::vector<QV::Material*>& out, const QV::Model* model) {
    if (!model) return;
    if (model->geometry) {
        for (const QV::ModelPart& part : model->geometry->parts) AddDistinct(out, part.material);
    }
    if (model->appData) {
        for (const QV::ModelAppFace& face : model->appData->faces) AddDistinct(out, face.material);
    }
}

// Calls fn once per lump, not once per model, so a model shared by two lumps is passed twice;
// ForEachModel is the walk that visits it once. As fn is a plain function pointer, a lambda given
// here cannot capture anything.
void ForEachModelLump(QV::Lump* lump, void (*fn)(QV::Lump* lump, QV::Model* model)) {
    for (QV::Lump* each = lump; each; each = each->NextInSubtree(lump)) {
        if (QV::Model* model = ModelOf(each)) fn(each, model);
    }
}

}  // namespace

void qv_Lump_CollectModels(QV::Lump* lump, std::vector<QV::Model*>& out) {
    for (QV::Lump* each = lump; each;) {
        // NO_SAVE leaves out the whole branch, not just this lump. DistinctModels and
        // qv_Lump_CollectMaterials do not apply this rule.
        if (each->flags & QV::Lump::NO_SAVE) {
            each = each->NextSkippingChildren(lump);
            continue;
        }
        AddDistinct(out, ModelOf(each));
        each = each->NextInSubtree(lump);
    }
}

void qv_Lump_CollectMaterials(QV::Lump* lump, std::vector<QV::Material*>& out) {
    for (QV::Lump* each = lump; each; each = each->NextInSubtree(lump)) {
        // The lump's own material comes before those of its model, which settles the order in
        // which FindMaterialInHierarchy tries them.
        AddDistinct(out, each->material);
        AddModelMaterials(out, ModelOf(each));
    }
}

void qv_Lump_CollectImages(QV::Lump* lump, std::vector<QV::Graphics::GpuResource*>& out) {
    // Gathered in a local list first, so that a material used in many places has its layers and
    // texture bindings searched only once.
    std::vector<QV::Material*> materials;
    qv_Lump_CollectMaterials(lump, materials);
    for (const QV::Material* material : materials) {
        for (const QV::MaterialLayer& layer : material->GetLayers()) AddDistinct(out, layer.image);
        for (const auto& binding : material->GetTextures().entries) AddDistinct(out, binding.object);
    }
}

namespace QV {

// The first nonzero answer ends the pass and is returned; 0 means that every model was visited, or
// that there was no callback. The list is complete before the first call, so changes the callback
// makes to the hierarchy do not upset the walk.
int Lump::ForEachModel(Lump* lump, int (*callback)(Model* model, void* user), void* user) {
    if (!callback) return 0;
    for (Model* model : DistinctModels(lump)) {
        if (int answer = callback(model, user)) return answer;
    }
    return 0;
}

// Stops at the first model for which qv_Model_Check returns nonzero, so later models go unchecked.
int Lump::CheckModels(Lump* lump) {
    return ForEachModel(lump, [](Model* model, void*) { return qv_Model_Check(model); }, nullptr);
}

Material* Lump::FindMaterialInHierarchy(Lump* lump, void* (*callback)(Material* material, void* user), void* user) {
    if (!callback) return nullptr;
    std::vector<Material*> materials;
    qv_Lump_CollectMaterials(lump, materials);
    for (Material* material : materials) {
        // The callback's pointer is only tested against null; the caller gets the material that
        // was accepted, not that pointer.
        if (callback(material, user)) return material;
    }
    return nullptr;
}

int Lump::ForEachImage(Lump* lump, int (*callback)(Graphics::GpuResource* image, void* user), void* user) {
    if (!lump || !callback) return 0;
    std::vector<Graphics::GpuResource*> images;
    qv_Lump_CollectImages(lump, images);
    for (Graphics::GpuResource* image : images) {
        if (const int answer = callback(image, user)) return answer;
    }
    return 0;
}

// Unlike the collecting passes, this calls back once per use, so a material shared by three parts
// is reported three times, each time with the lump using it. Parts are visited last to first, and
// the materials of appData faces are not reported. The result is true in every case.
bool Lump::ForEachMaterial(Lump* lump, void (*callback)(Material* material, Lump* lump)) {
    if (!lump || !callback) return true;
    if (lump->material) callback(lump->material, lump);
    if (const Model* model = ModelOf(lump); model && model->geometry) {
        const auto& parts = model->geometry->parts;
        for (auto part = parts.rbegin(); part != parts.rend(); ++part) {
            if (part->material) callback(part->material, lump);
        }
    }
    for (Lump* child = lump->firstChild; child; child = child->nextSibling) ForEachMaterial(child, callback);
    return true;
}

void Lump::MarkMaterials(Lump* lump) {
    std::vector<Material*> materials;
    qv_Lump_CollectMaterials(lump, materials);
    for (Material* material : materials) qv_Material_Mark(material);
}

// Changes only the materials set on the lumps themselves; those inside the models stay.
void Lump::RemapMaterials(Lump* lump, int count, Material* const* olds, Material* const* news) {
    if (!olds || !news) return;
    QV_ASSERT_MSG(count >= 0, "a count of materials to remap, none negative");
    for (Lump* each = lump; each; each = each->NextInSubtree(lump)) {
        for (int i = 0; i < count; ++i) {
            // The pairs are applied in order to the current material, so they can chain: with olds
            // {A, B} and news {B, C}, a lump holding A ends up with C. A null in olds matches
            // lumps that have no material of their own.
            if (olds[i] != news[i] && each->material == olds[i]) each->SetMaterial(news[i]);
        }
    }
}

// Here olds and news each point to a single entry, not to a longer array.
void Lump::ReplaceMaterialOverrides(Lump* lump, Material* const* olds, Material* const* news) {
    RemapMaterials(lump, 1, olds, news);
}

void Lump::UpdateFaceTranslucency(Lump* lump) {
    ForEachModelLump(lump, [](Lump*, Model* model) { qv_Model_MarkOpaqueTriangles(model); });
}

void Lump::ReleaseFaceMaterials(Lump* lump) {
    ForEachModelLump(lump, [](Lump*, Model* model) { qv_Model_ReleaseFaceMaterials(model); });
}

void Lump::ComputeModelEdgeFlags(Lump* lump, float tolerance) {
    // Walks the lumps itself because the tolerance would have to be captured, which
    // ForEachModelLump's function pointer does not allow.
    for (Lump* each = lump; each; each = each->NextInSubtree(lump)) {
        if (Model* model = ModelOf(each)) qv_Model_ComputeEdgeFlags(model, tolerance);
    }
}

void Lump::CentreModelOnLump(Lump* lump) {
    ForEachModelLump(lump, [](Lump* each, Model* model) {
        qvV3 centre;
        qv_Model_CentreVertices(model, &centre);
        // The vertices moved by -centre in the model's space: the lump moves by +centre in its parent's.
        qvV3 shift;
        // The centre is turned into the parent's space without the translation, because it is used
        // as an offset. If the lump's first row is (0,1,0), a centre of (1,0,0) moves the lump by
        // (0,1,0).
        qv_V3_MulM34RotationTo(&shift, centre, each->localMatrix);
        each->localMatrix.m[3][0] += shift.x;
        each->localMatrix.m[3][1] += shift.y;
        each->localMatrix.m[3][2] += shift.z;
        each->MarkMatrixDirty();
    });
}

void Lump::BakeTransforms(Lump* lump) {
    if (!lump) return;
    FindWithWorldMatrixFromRoot(
        lump,
        [](Lump* each, const qvM34& matrix, void*) -> void* {
            Model* model = ModelOf(each);
            if (!model) return nullptr;
            // The vertices take over the transform first; the identity local matrix set afterwards
            // keeps the lump's own part of it from being applied a second time. Lumps without a
            // model keep their matrix.
            qv_Model_TransformVertices(model, matrix);
            each->flags &= ~WORLD_ABSOLUTE;
            each->ResetLocalMatrix();
            return nullptr;
        },
        nullptr);
}

}  // namespace QV
