// A view's capture of its world into its task context, and its light filtering.
#include "engine/graphics/render/qv_SceneCapture.h"

#include <cmath>
#include <optional>
#include <vector>

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/lump/qv_World.h"
#include "engine/content/model/qv_Model.h"
#include "engine/content/model/qv_ModelDraw.h"
#include "engine/graphics/data/draw/qv_DrawItemGather.h"
#include "engine/graphics/device/qv_BucketItem.h"
#include "engine/graphics/device/qv_RenderContext.h"
#include "engine/graphics/render/qv_CaptureFilter.h"
#include "engine/graphics/render/qv_DeferredRenderer.h"
#include "engine/graphics/render/qv_DrawCommands.h"
#include "engine/graphics/render/qv_RenderListSort.h"
#include "engine/graphics/render/qv_Renderer.h"
#include "engine/graphics/render/qv_ViewRecord.h"
#include "engine/graphics/render/shadows/qv_ShadowMapSet.h"
#include "engine/graphics/render/shadows/qv_WorldShadows.h"
#include "engine/graphics/data/light/qv_Light.h"
#include "engine/maths/lump/qv_LumpObject.h"

namespace {

// The lumps a filter lets through queue their draw items into one gather record.
class GatherTarget final : public QV::CaptureTarget {
public:
    explicit GatherTarget(qvDrawItemGather* gather) : m_gather(gather) {}
    void Capture(QV::Lump* lump, std::uint32_t /*value*/) override {
        if (QV::LumpObject* object = lump->GetObject()) object->CollectDrawItems(lump, kQvModelPass_Queued, m_gather);
    }

private:
    qvDrawItemGather* m_gather;
};

// The pass's visibility test as its objects see it: the capture filter answering for the pass's request.
// Lumps are classified as the filter classifies them, boxes tested against the request (the filter's
// weight is the box's projected size), and a run captures the given lumps that pass.
class FilterCuller final : public QV::Graphics::PassCuller {
public:
    FilterCuller(QV::ICaptureFilter* filter, const QV::CaptureRequest& request, const std::vector<QV::Lump*>& lumps)
        : m_filter(filter), m_request(request), m_lumps(lumps) {}
    std::uint32_t Test(QV::Lump* lump, const QV::Graphics::PassViewBlock&, std::uint32_t* result) override {
        return m_filter->Classify(lump, m_request, result);
    }
    std::uint32_t Run(const QV::Graphics::PassViewBlock&, QV::Graphics::DrawList* gather) override {
        GatherTarget target(gather);
        m_filter->CaptureScene(m_request, m_lumps, target);
        return 0;
    }
    int TestBox(const qvBox& box, const QV::Graphics::PassViewBlock&, float* size) override {
        *size = 0.0f;
        return m_filter->TestBox(box, m_request, size);
    }

private:
    QV::ICaptureFilter* m_filter;
    const QV::CaptureRequest& m_request;
    const std::vector<QV::Lump*>& m_lumps;
};

void MoveToContext(const qvDrawItemGather& gather, QV::RenderContext& context) {
    for (int bucket = 0; bucket < QV::Graphics::RenderBuckets::kBucketCount; ++bucket) {
        for (const QV::Graphics::DrawItem& item : gather.buckets[static_cast<std::size_t>(bucket)]) {
            QV::Graphics::BucketItem entry;
            entry.material = item.material;
            entry.part = item.part;
            entry.lump = item.lump;
            // The technique is chosen for the geometry's vertex format: the same word picks the vertex
            // shader's input layout. The top byte (an instance format) belongs to batched commands.
            if (const QV::ModelGeometry* geometry = QV::Graphics::qv_DrawCommands_GeometryOf(item.lump, item.part))
                entry.stateBits = geometry->vertexFormat & 0x00FFFFFFu;
            entry.sortDistance = std::sqrt(item.distanceSquared);
            entry.value = item.value;
            context.Add(bucket, entry);
        }
    }
}

struct LightFilterCall {
    QV::ICaptureFilter* filter;
    const QV::CaptureRequest* request;
    QV::Graphics::WorldShadows* shadows;
};

// A light's lighting key: its shadow kind and type, so that lights drawn alike sort together
// (directional lights, type 0, first).
std::uint32_t LightKeyOf(QV::Lump* lump, void* user) {
    const auto* call = static_cast<const LightFilterCall*>(user);
    QV::LumpObject* object = lump ? lump->GetObject() : nullptr;
    QV::Light* light = object ? object->AsLight() : nullptr;
    if (!light) return 0xFFFFFFFFu;
    return QV::Graphics::qv_Light_LightingKey(*light, call->shadows ? call->shadows->GetSet(lump) : nullptr);
}

std::uint32_t CompactLights(std::vector<QV::Lump*>& lights, void* user) {
    const auto* call = static_cast<const LightFilterCall*>(user);
    std::uint32_t visible = static_cast<std::uint32_t>(lights.size());
    call->filter->FilterLights(*call->request, lights, &visible);
    return visible;
}

}  // namespace

void qv_Graphics_CaptureScene(QV::Renderer& renderer, QV::RenderContext& context) {
    QV::Graphics::ViewRecord* record = context.GetViewRecord();
    if (!record || !record->world || !record->view) return;
    QV::ICaptureFilter* filter = renderer.GetCaptureFilter(record->world);
    if (!filter) return;
    QV::CaptureRequest request =
        QV::qv_CaptureRequest_FromView(*record->view, static_cast<std::int32_t>(QV::Graphics::qv_RenderLists_ModeOfView(record->flags)));
    request.exclusionMask = record->captureExclusion;
    QV::Graphics::GatherView camera{request.positions[0]};
    // The main pass has the camera's orientation: objects that face the camera (particles) build their
    // vertices while they are gathered.
    if (record->camera) {
        record->camera->GetWorldMatrix(&camera.cameraMatrix);
        camera.hasCameraMatrix = true;
    }
    camera.lights = qv_Graphics_ViewLights(*record);
    FilterCuller culler(filter, request, record->world->GetDrawables());
    qvDrawItemGather gather;
    qv_DrawItemGather_Construct(&gather, 0, &culler, QV::Graphics::PassViewBlock{}, &camera, 0);
    gather.cameraLump = record->camera;
    GatherTarget target(&gather);
    filter->CaptureScene(request, record->world->GetDrawables(), target);
    MoveToContext(gather, context);
}

void qv_Graphics_CaptureLumps(QV::RenderContext& context, const QV::CaptureRequest& request, const std::vector<QV::Lump*>& lumps,
                              QV::ICaptureFilter* filter, QV::Lump* light) {
    QV::Graphics::GatherView camera{request.positions[0]};
    std::optional<FilterCuller> culler;
    if (filter) culler.emplace(filter, request, lumps);
    qvDrawItemGather gather;
    qv_DrawItemGather_Construct(&gather, light ? 1 : 0, culler ? &*culler : nullptr, QV::Graphics::PassViewBlock{}, &camera, 0);
    gather.cameraLump = light;
    GatherTarget target(&gather);
    for (QV::Lump* lump : lumps)
        if (lump) target.Capture(lump, 2);
    MoveToContext(gather, context);
}

std::vector<QV::Lump*> qv_Graphics_ViewLights(const QV::Graphics::ViewRecord& view) {
    std::vector<QV::Lump*> lights;
    if (view.lights) {
        for (std::size_t i = 0; i < view.lightCount; ++i)
            if (view.lights[i].lump) lights.push_back(view.lights[i].lump);
    } else if (view.world) {
        lights = view.world->GetVisibleLights();
    }
    return lights;
}

void qv_Graphics_FilterViewLights(QV::Renderer& renderer, QV::Graphics::ViewRecord& view) {
    if (!view.world || !view.view) return;
    QV::ICaptureFilter* filter = renderer.GetCaptureFilter(view.world);
    if (!filter) return;
    const QV::CaptureRequest request =
        QV::qv_CaptureRequest_FromView(*view.view, static_cast<std::int32_t>(QV::Graphics::qv_RenderLists_ModeOfView(view.flags)));
    LightFilterCall call{filter, &request, renderer.GetWorldShadows(view.world)};
    view.world->FilterLights(request.mode, CompactLights, LightKeyOf, &call);
}
