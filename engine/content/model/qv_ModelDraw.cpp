// Model drawing: level of detail, part materials, draw items, the world box, lights and culling.
#include "engine/content/model/qv_ModelDraw.h"

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/lump/qv_LumpHooks.h"
#include "engine/content/model/qv_Material.h"
#include "engine/content/model/qv_Model.h"
#include "engine/content/model/qv_ModelRenderHooks.h"
#include "engine/maths/geometry/qv_Cone.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/system/diag/qv_Assert.h"

#include <algorithm>
#include <cmath>
#include <vector>

using QV::Lump;
using QV::Material;
using QV::Model;
using QV::ModelGeometry;
using QV::ModelLightReach;
using QV::ModelPart;

namespace {

qvV3 MatrixRow(const qvM34& m, int row) { return {m.m[row][0], m.m[row][1], m.m[row][2]}; }

qvV3 TransformPoint(const qvM34& m, const qvV3& p) {
    qvV3 out;
    qv_V3_MulM34To(&out, p, m);
    return out;
}

// A world-space vector along the lump's rows (its coordinates in the lump's frame, for rows of unit length).
qvV3 AlongRows(const qvM34& m, const qvV3& v) {
    qvV3 out;
    qv_V3_MulM34RotationTransposedTo(&out, v, m);
    return out;
}

qvV3 Sub(const qvV3& a, const qvV3& b) {
    qvV3 out;
    qv_V3_SubTo(&out, a, b);
    return out;
}

// Steps 2 to 5 of part material resolution: override, alternate, callback, default. Null: not drawn.
// Bit 31 forces the lump's override only where the lump has one: the level's loading marks every lump of
// the level with that same bit, and those lumps carry no override (forcing it there drew the whole track
// in the default material).
Material* ResolveMaterial(Lump* lump, ModelPart& part, int index) {
    const qvModelRenderHooks& hooks = qv_Model_GetRenderHooks();
    const bool forced = (lump->flags & kQvLumpFlag_ForceOverride) && lump->material;
    Material* material = forced ? lump->material : (part.material ? part.material : lump->material);
    if ((lump->flags & kQvLumpFlag_UseAlternates) && material && hooks.alternateMaterial) {
        if (Material* alternate = hooks.alternateMaterial(material)) material = alternate;
    }
    if (part.materialCallback && !part.materialCallback(lump, &material, &lump->worldMatrix, &part, index)) return nullptr;
    if (!material && hooks.defaultMaterial) material = hooks.defaultMaterial();
    return material;
}

// The sphere's world centre and radius on the lump (a scaled matrix grows the radius by its largest row).
void WorldSphere(const Model& model, const Lump& lump, qvV3* centre, float* radius) {
    float r = model.boundRadius;
    if (lump.flags & Lump::SCALED) {
        float largest = 0.0f;
        for (int row = 0; row < 3; ++row) largest = std::max(largest, qv_V3_LengthSquared(MatrixRow(lump.worldMatrix, row)));
        r *= std::sqrt(largest);
    }
    *centre = TransformPoint(lump.worldMatrix, model.boundCentre);
    *radius = r;
}

struct LightReach : ModelLightReach {
    int kind = -1;
};

// The light on the lump, or kind -1 when the lump carries none (or no light service is running).
LightReach ReachOf(Lump* lightLump) {
    LightReach reach;
    reach.kind = qv_Lump_GetLightReach(lightLump, &reach);
    return reach;
}

}  // namespace

int qv_Lump_GetLightReach(const Lump* lightLump, ModelLightReach* reach) {
    QV_ASSERT_MSG(reach, "qv_Lump_GetLightReach needs its reach");
    *reach = ModelLightReach{};
    if (!lightLump || !lightLump->object) return -1;
    QV::Light* light = lightLump->object->AsLight();
    const qvLumpHooks& hooks = qv_Lump_GetHooks();
    if (!light || !hooks.lightKind) return -1;
    if (hooks.lightReach) hooks.lightReach(light, &reach->range, &reach->coneSine, &reach->coneCosine);
    return hooks.lightKind(light);
}

ModelGeometry* qv_Model_SelectLod(Model* model, Lump* lump, const QV::ModelLodView& view, std::uint16_t* lodIndex) {
    QV_ASSERT_MSG(lump, "qv_Model_SelectLod needs its lump");
    QV_ASSERT_MSG(lodIndex, "qv_Model_SelectLod needs its lod index");
    *lodIndex = 0;
    if (!model->lodModels[0]) return model->geometry;
    const qvV3 toEye = Sub(view.eye, MatrixRow(lump->worldMatrix, 3));
    const float distance = qv_V3_Length(toEye);
    const qvModelRenderHooks& hooks = qv_Model_GetRenderHooks();
    const int targetHeight = hooks.renderTargetHeight ? hooks.renderTargetHeight() : 0;
    // A viewer at the model's centre or a target without height cannot measure a size: draw it whole.
    if (distance <= 0.0f || targetHeight <= 0) return model->geometry;
    const float size = static_cast<float>(view.viewportHeight) * (model->boundRadius * 0.5f * view.projectionScale / distance) /
                       static_cast<float>(static_cast<std::uint16_t>(targetHeight));
    if (size >= 1.0f) return model->geometry;
    for (int entry = Model::kLodCount - 1; entry >= 0; --entry) {
        Model* lod = model->lodModels[entry];
        if (lod && model->lodThresholds[entry] > size) {
            *lodIndex = static_cast<std::uint16_t>(entry + 1);
            return lod->geometry;
        }
    }
    return model->geometry;
}

Material* qv_Model_ResolvePartMaterial(Model* /*model*/, Lump* lump, int partIndex, ModelGeometry* geometry) {
    if (!geometry || partIndex < 0 || static_cast<std::size_t>(partIndex) >= geometry->parts.size()) return nullptr;
    ModelPart& part = geometry->parts[static_cast<std::size_t>(partIndex)];
    if (part.flags & 0x1) return nullptr;
    Material* material = ResolveMaterial(lump, part, partIndex);
    if (!material || (material->mFlags & QV::kMaterialFlag_NotDrawn)) return nullptr;
    return material;
}

void qv_Model_UpdateOpaqueFlag(Model* model, Lump* lump) {
    QV_ASSERT_MSG(model, "qv_Model_UpdateOpaqueFlag needs its model");
    bool opaque = false;
    if (ModelGeometry* geometry = model->geometry) {
        for (std::size_t i = 0; i < geometry->parts.size() && !opaque; ++i) {
            ModelPart& part = geometry->parts[i];
            if (part.flags & 0x1) continue;
            const Material* material = ResolveMaterial(lump, part, static_cast<int>(i));
            opaque = material && !(material->mFlags & (QV::kMaterialFlag_Marked | QV::kMaterialFlag_NotDrawn));
        }
    }
    if (opaque) lump->flags |= kQvLumpFlag_Opaque;
    else lump->flags &= ~kQvLumpFlag_Opaque;
}

namespace QV {

int Model::CollectDrawItems(Lump* lump, std::uint32_t passMask, Graphics::DrawList* list) {
    const qvModelRenderHooks& hooks = qv_Model_GetRenderHooks();
    ModelGeometry* chosen = geometry;
    std::uint16_t lodIndex = 0;
    ModelLodView view;
    if (lodModels[0] && hooks.drawListView && hooks.drawListView(list, &view)) chosen = qv_Model_SelectLod(this, lump, view, &lodIndex);
    if (!(passMask & kQvModelPass_Queued)) return 0;
    if (chosen && hooks.queueDrawItem) {
        const bool passOne = hooks.drawListPassKind && hooks.drawListPassKind(list) == 1;
        const bool seeThroughAllowed = hooks.passOneTakesSeeThrough && hooks.passOneTakesSeeThrough();
        for (std::size_t i = 0; i < chosen->parts.size(); ++i) {
            Material* material = qv_Model_ResolvePartMaterial(this, lump, static_cast<int>(i), chosen);
            if (!material) continue;
            if (passOne && (material->mFlags & kMaterialFlag_Marked) && !seeThroughAllowed) continue;
            hooks.queueDrawItem(list, ModelDrawItem{lump, &chosen->parts[i], lodIndex, material, 0});
        }
    }
    return static_cast<int>((lump->flags >> 28) & 2u);
}

void Model::UpdateTransform(std::uint32_t /*zero*/, Lump* lump, const float** box) {
    QV_ASSERT_MSG(lump, "UpdateTransform needs its lump");
    qv_Model_UpdateOpaqueFlag(this, lump);
    const qvM34& m = lump->worldMatrix;
    const qvV3 start = TransformPoint(m, boundMin);
    const float extent[3] = {boundMax.x - boundMin.x, boundMax.y - boundMin.y, boundMax.z - boundMin.z};
    float lo[3] = {start.x, start.y, start.z};
    float hi[3] = {start.x, start.y, start.z};
    // Each model axis moves one corner of the world box along each world axis: to the low side when its
    // component is negative, else to the high side. Two adds per element instead of eight corners.
    for (int j = 0; j < 3; ++j) {
        for (int k = 0; k < 3; ++k) {
            const float step = m.m[k][j] * extent[k];
            if (step < 0.0f) lo[j] += step;
            else hi[j] += step;
        }
    }
    worldMin = {lo[0], lo[1], lo[2]};
    worldMax = {hi[0], hi[1], hi[2]};
    QV_ASSERT(&worldMax.x == &worldMin.x + 3);
    if (box) *box = &worldMin.x;
}

bool Model::IsLitBy(Lump* lightLump, Lump* lump) {
    QV_ASSERT_MSG(lightLump, "IsLitBy needs its light lump");
    QV_ASSERT_MSG(lump, "IsLitBy needs its lump");
    const LightReach reach = ReachOf(lightLump);
    const qvM34& lit = lump->worldMatrix;
    const qvV3 lightPosition = MatrixRow(lightLump->worldMatrix, 3);
    switch (reach.kind) {
        case 0:
            return true;
        case 1: {
            const qvV3 p = AlongRows(lit, Sub(lightPosition, MatrixRow(lit, 3)));
            const qvV3 clamped = {std::clamp(p.x, boundMin.x, boundMax.x), std::clamp(p.y, boundMin.y, boundMax.y),
                                  std::clamp(p.z, boundMin.z, boundMax.z)};
            return qv_V3_LengthSquared(Sub(p, clamped)) <= reach.range * reach.range;
        }
        case 2: {
            const qvV3 axis = MatrixRow(lightLump->worldMatrix, 2);
            // The bounding sphere first (cheap), then the box against the cone in the model's frame.
            if (reach.coneSine <= 0.0f) return false;
            if (!qv_Cone_OverlapsSphere(lightPosition, axis, reach.coneCosine, reach.coneSine, reach.range, MatrixRow(lit, 3), boundRadius)) {
                return false;
            }
            const qvBox box{boundMin, boundMax};
            return qv_Cone_OverlapsBox(box, AlongRows(lit, Sub(lightPosition, MatrixRow(lit, 3))), reach.range, AlongRows(lit, axis),
                                       reach.coneCosine);
        }
        default:
            return false;
    }
}

int Model::TestVisibility(const qvPlane* planes, Lump* lump, std::uint32_t /*spare*/) {
    qvV3 c;
    float r = 0.0f;
    WorldSphere(*this, *lump, &c, &r);
    for (int i = 0; i < 6; ++i) {
        if (qv_V3_Dot(planes[i].n, c) - planes[i].d < -r) return 0;
    }
    return 2;
}

int Model::TestSweptVisibility(const qvV3* offset, const qvPlane* planes, Lump* lump, std::uint32_t /*spare*/) {
    QV_ASSERT_MSG(offset, "TestSweptVisibility needs its offset");
    qvV3 c;
    float r = 0.0f;
    WorldSphere(*this, *lump, &c, &r);
    const qvV3 moved = {c.x + offset->x, c.y + offset->y, c.z + offset->z};
    for (int i = 0; i < 6; ++i) {
        if (qv_V3_Dot(planes[i].n, c) - planes[i].d + r < 0.0f && qv_V3_Dot(planes[i].n, moved) - planes[i].d + r < 0.0f) return 0;
    }
    return 2;
}

void Model::PrepareForView(const ModelViewPass& pass) {
    Lump* lump = pass.lump;
    if (pendingVertices && (modelFlags2 & kModelFlag2_VerticesDirty)) {
        ModelGeometry* target = geometry;
        if (pass.lodIndex != 0 && pass.lodIndex <= kLodCount && lodModels[pass.lodIndex - 1]) target = lodModels[pass.lodIndex - 1]->geometry;
        const qvModelRenderHooks& hooks = qv_Model_GetRenderHooks();
        if (target && hooks.updateVertexBuffer) hooks.updateVertexBuffer(target, pendingVertices, target->vertexBufferBytes);
        modelFlags2 &= static_cast<std::uint8_t>(~kModelFlag2_VerticesDirty);
    }
    if (pass.suppressLights && *pass.suppressLights) return;
    if (pass.candidateCount == 0 && !lump->lightList) return;
    if (lump->viewStamp == static_cast<std::int16_t>(pass.passStamp)) return;
    lump->viewStamp = static_cast<std::int16_t>(pass.passStamp);
    lump->ResetLightList();
    if (!pass.sortLightsByDistance) {
        int accepted = 0;
        for (int i = 0; i < pass.candidateCount && accepted < kMaxLights; ++i) {
            const ModelLightCandidate& candidate = pass.candidates[i];
            if (!candidate.lightLump || !IsLitBy(candidate.lightLump, lump)) continue;
            ++accepted;
            lump->AddLight(candidate.lightLump, candidate.data);
        }
        return;
    }
    // Nearby point and spot lights compete by distance; the directional and ambient lights at the head
    // of the list always come first.
    LumpObject* own = lump->object ? lump->object : this;
    std::vector<const ModelLightCandidate*> near;
    for (int i = 0; i < pass.candidateCount; ++i) {
        const ModelLightCandidate& candidate = pass.candidates[i];
        if (!candidate.lightLump || !(candidate.lightLump->flags & Lump::ACTIVE)) continue;
        if (ReachOf(candidate.lightLump).kind == 0 || !own->IsLitBy(candidate.lightLump, lump)) continue;
        near.push_back(&candidate);
    }
    int added = 0;
    for (int i = 0; i < pass.candidateCount && added < kMaxLights; ++i) {
        if (ReachOf(pass.candidates[i].lightLump).kind != 0) break;
        lump->AddLight(pass.candidates[i].lightLump, pass.candidates[i].data);
        ++added;
    }
    const qvV3 centre = TransformPoint(lump->worldMatrix, boundCentre);
    auto distance = [&centre](const ModelLightCandidate* c) { return qv_V3_LengthSquared(Sub(MatrixRow(c->lightLump->worldMatrix, 3), centre)); };
    std::stable_sort(near.begin(), near.end(), [&distance](const ModelLightCandidate* a, const ModelLightCandidate* b) { return distance(a) < distance(b); });
    for (const ModelLightCandidate* candidate : near) {
        if (lump->lightList && lump->lightList->count >= kMaxLights) break;
        lump->AddLight(candidate->lightLump, candidate->data);
    }
}

}  // namespace QV

