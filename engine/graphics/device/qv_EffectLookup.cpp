// The graphics system's services to materials.
#include "engine/graphics/device/qv_EffectLookup.h"

#include <atomic>

#include "engine/graphics/device/qv_Effect.h"
#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/graphics/device/qv_GraphicsDeviceState.h"
#include "engine/graphics/device/qv_LuaEffectContext.h"

// Answers materials' queries by forwarding them: an effect name goes to the system's library,
// while page-table, virtual-texturing, atlas and texture-coordinate queries go through function
// pointers in the shared device state. qv_Graphics_SetMaterialRenderHooks fills those slots and
// each query loads its slot anew, so a hook installed or removed counts from the next query on. An
// empty slot gives null or false.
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
    // Loaded once into a local, so the null test and the call use the same pointer even if another
    // thread clears the slot in between.
    qvPageTableProvider provider = qv_GraphicsDevice_State().materialHooks.pageTable.load(std::memory_order_acquire);
    return provider ? provider() : nullptr;
}

bool qv_Graphics_GetVirtualTexturingFacts(QV::GraphicSystem* system, qvVirtualTexturingFacts* out) {
    if (!system || !out) return false;
    qvVirtualTexturingProvider provider =
        qv_GraphicsDevice_State().materialHooks.virtualTexturing.load(std::memory_order_acquire);
    return provider && provider(out);
}

bool qv_Graphics_GetAtlasSource(QV::GraphicSystem* system, qvAtlasSourceFacts* out) {
    if (!system || !out) return false;
    qvAtlasSourceProvider provider = qv_GraphicsDevice_State().materialHooks.atlasSource.load(std::memory_order_acquire);
    return provider && provider(out);
}

bool qv_Graphics_EvaluateTexCoordSource(const QV::TexCoordSource* source, float out[6]) {
    qvTexCoordEvaluator evaluate =
        qv_GraphicsDevice_State().materialHooks.evaluateTexCoord.load(std::memory_order_acquire);
    // Without an evaluator or a source, out keeps the values the caller put there.
    return evaluate && source ? evaluate(source, out) : false;
}

void qv_SuppressTexCoordTransforms(bool suppress) {
    // Relaxed order is enough while the flag stands alone and announces no other data.
    qv_GraphicsDevice_State().materialHooks.suppressTexCoordTransforms.store(suppress, std::memory_order_relaxed);
}

bool qv_AreTexCoordTransformsSuppressed() {
    return qv_GraphicsDevice_State().materialHooks.suppressTexCoordTransforms.load(std::memory_order_relaxed);
}

void qv_Graphics_SetMaterialRenderHooks(const qvMaterialRenderHooks& hooks) {
    qvMaterialRenderHookSlots& slots = qv_GraphicsDevice_State().materialHooks;
    // All four slots are overwritten, so a null field removes its hook. The stores are separate: a
    // query running meanwhile can meet old and new hooks mixed. Release pairs with the acquire
    // loads, making what the installer wrote beforehand visible to the hook's caller.
    slots.evaluateTexCoord.store(hooks.evaluateTexCoord, std::memory_order_release);
    slots.pageTable.store(hooks.pageTable, std::memory_order_release);
    slots.virtualTexturing.store(hooks.virtualTexturing, std::memory_order_release);
    slots.atlasSource.store(hooks.atlasSource, std::memory_order_release);
}

qvMaterialRenderHooks qv_Graphics_GetMaterialRenderHooks() {
    const qvMaterialRenderHookSlots& slots = qv_GraphicsDevice_State().materialHooks;
    qvMaterialRenderHooks hooks;
    hooks.evaluateTexCoord = slots.evaluateTexCoord.load(std::memory_order_acquire);
    hooks.pageTable = slots.pageTable.load(std::memory_order_acquire);
    hooks.virtualTexturing = slots.virtualTexturing.load(std::memory_order_acquire);
    hooks.atlasSource = slots.atlasSource.load(std::memory_order_acquire);
    return hooks;
}
