// The graphics system's services to materials.
#include "engine/graphics/device/qv_EffectLookup.h"

#include <atomic>

#include "engine/graphics/device/qv_Effect.h"
#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/graphics/device/qv_LuaEffectContext.h"

namespace {

// One record of atomics: the renderer installs it while materials may read it.
struct MaterialRenderHooks {
    std::atomic<qvTexCoordEvaluator> evaluateTexCoord{nullptr};
    std::atomic<qvPageTableProvider> pageTable{nullptr};
    std::atomic<qvVirtualTexturingProvider> virtualTexturing{nullptr};
};

MaterialRenderHooks& Hooks() {
    static MaterialRenderHooks hooks;
    return hooks;
}

}  // namespace

std::shared_ptr<QV::Graphics::Effect> qv_Graphics_FindEffect(QV::GraphicSystem* system, const char* name) {
    if (!system || !name) return nullptr;
    std::shared_ptr<QV::Graphics::Effect> effect;
    system->GetEffectLibrary()->GetEffect(effect, name);
    return effect;
}

std::pair<const QV::Graphics::Pass*, const QV::Graphics::Pass*> qv_Graphics_EmptyPassList() {
    return QV::Graphics::Effect::EmptyRange();
}

QV::Graphics::GpuResource* qv_Graphics_GetPageTableResource(QV::GraphicSystem* system) {
    if (!system) return nullptr;
    qvPageTableProvider provider = Hooks().pageTable.load(std::memory_order_acquire);
    return provider ? provider() : nullptr;
}

bool qv_Graphics_GetVirtualTexturingFacts(QV::GraphicSystem* system, qvVirtualTexturingFacts* out) {
    if (!system || !out) return false;
    qvVirtualTexturingProvider provider = Hooks().virtualTexturing.load(std::memory_order_acquire);
    return provider && provider(out);
}

bool qv_Graphics_EvaluateTexCoordSource(const QV::TexCoordSource* source, float out[6]) {
    qvTexCoordEvaluator evaluate = Hooks().evaluateTexCoord.load(std::memory_order_acquire);
    return evaluate && source ? evaluate(source, out) : false;
}

void qv_Graphics_SetMaterialRenderHooks(const qvMaterialRenderHooks& hooks) {
    Hooks().evaluateTexCoord.store(hooks.evaluateTexCoord, std::memory_order_release);
    Hooks().pageTable.store(hooks.pageTable, std::memory_order_release);
    Hooks().virtualTexturing.store(hooks.virtualTexturing, std::memory_order_release);
}

qvMaterialRenderHooks qv_Graphics_GetMaterialRenderHooks() {
    qvMaterialRenderHooks hooks;
    hooks.evaluateTexCoord = Hooks().evaluateTexCoord.load(std::memory_order_acquire);
    hooks.pageTable = Hooks().pageTable.load(std::memory_order_acquire);
    hooks.virtualTexturing = Hooks().virtualTexturing.load(std::memory_order_acquire);
    return hooks;
}
