// What materials ask of the graphics system beyond the device: their effect by name, the empty pass
// list, the virtual-texturing page table and the evaluation of texture-coordinate animations.
//
// The renderer's parts (virtual texturing, the texture-coordinate evaluator) register here when they
// start; while a slot is empty the answer is "none": no page table, identity transforms that never
// change.
#pragma once

#include <memory>
#include <utility>

namespace QV {
class GraphicSystem;
struct TexCoordSource;
namespace Graphics {
class Effect;
class GpuResource;
struct Pass;
}  // namespace Graphics
}  // namespace QV

// Writes the slot's transform at the current time into out (a, b, c, d, e, f: u' = a.u + c.v + e,
// v' = b.u + d.v + f), starting from what out holds; true when it differs from last time.
using qvTexCoordEvaluator = bool (*)(const QV::TexCoordSource* source, float out[6]);
// The page-table texture of virtual texturing, or null.
using qvPageTableProvider = QV::Graphics::GpuResource* (*)();

struct qvMaterialRenderHooks {
    qvTexCoordEvaluator evaluateTexCoord = nullptr;
    qvPageTableProvider pageTable = nullptr;
};

// The graphics system's effect of that name (from its effect-script library), or empty.
std::shared_ptr<QV::Graphics::Effect> qv_Graphics_FindEffect(QV::GraphicSystem* system, const char* name);
// An empty pass range (first == last).
std::pair<const QV::Graphics::Pass*, const QV::Graphics::Pass*> qv_Graphics_EmptyPassList();
QV::Graphics::GpuResource* qv_Graphics_GetPageTableResource(QV::GraphicSystem* system);
bool qv_Graphics_EvaluateTexCoordSource(const QV::TexCoordSource* source, float out[6]);
// Installs (or, with a default record, removes) the renderer's hooks.
void qv_Graphics_SetMaterialRenderHooks(const qvMaterialRenderHooks& hooks);
