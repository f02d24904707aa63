// qvModelRenderHooks: what the model code asks of the renderer and the material system above it.
//
// Models sit with the content library, below the renderer, yet drawing a model needs the renderer's
// queue, its default material, the current render target and the GPU vertex buffers. The renderer fills
// these slots at its start-up; while a slot is empty the model does what it does without a renderer:
// nothing is queued, no default material stands in, no buffer is made or updated, and level-of-detail
// selection sees no render target (the model's own geometry is drawn).
//
// Threads: the table is filled during start-up, on the main thread, before models are drawn.
#pragma once

#include <cstdint>

namespace QV {
class Material;
class Model;
struct ModelDrawItem;
struct ModelLodView;
struct ModelGeometry;
namespace Graphics {
struct DrawList;
}  // namespace Graphics
}  // namespace QV

struct qvModelRenderHooks {
    // The render-geometry steps of qv_Model_Finalise. Each returns 0 or an engine error code (the format
    // re-evaluation 1 when the format changed).
    int (*buildRenderData)(QV::Model* model);
    int (*reevaluateVertexFormat)(QV::Model* model, int field);
    int (*rebuildSkinBinding)(QV::Model* model);
    int (*refreshRenderData)(QV::Model* model);
    int (*createRenderBuffers)(QV::Model* model);
    // The engine's default material, for parts that resolve to none (null: none).
    QV::Material* (*defaultMaterial)();
    // The material's alternate (lumps with flag 0x10000 draw it instead); null when it has none.
    QV::Material* (*alternateMaterial)(const QV::Material* material);
    // The pass kind of a draw list, and queueing one item into it.
    int (*drawListPassKind)(const QV::Graphics::DrawList* list);
    // The view a draw list is collected for (eye, viewport height, projection scale); false without one.
    bool (*drawListView)(const QV::Graphics::DrawList* list, QV::ModelLodView* view);
    void (*queueDrawItem)(QV::Graphics::DrawList* list, const QV::ModelDrawItem& item);
    // The engine-wide switch that lets see-through materials into pass-1 queues.
    bool (*passOneTakesSeeThrough)();
    // The height in pixels of the current render target (waited for while it loads), under a use of the
    // graphics system; 0 when there is none.
    int (*renderTargetHeight)();
    // Updates the geometry's GPU vertex buffer from bytes; (re)creates a model's vertex buffer (false on
    // failure); lets the drawing code rebuild the parts' index data; releases the per-model render object.
    void (*updateVertexBuffer)(QV::ModelGeometry* geometry, const void* bytes, std::uint32_t size);
    bool (*createVertexBuffer)(QV::Model* model);
    void (*rebuildPartIndexData)(QV::Model* model);
    void (*releaseRenderObject)(void* renderObject);
};

// The one table (zero-filled until the renderer starts).
qvModelRenderHooks& qv_Model_GetRenderHooks();
