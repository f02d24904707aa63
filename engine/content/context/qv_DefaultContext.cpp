// The default content context, its setters and the default current folders.
#include "engine/content/context/qv_DefaultContext.h"
#include "engine/content/context/qv_ContentContextState.h"

#include <atomic>

namespace {

// The old value is copied into a string before SetMacro runs, since the write may change the text
// that old points to. An unset macro and an empty one both come back as "", and a null folder is
// passed on as an empty text.
std::string ExchangeFolder(const char* macro, const char* folder) {
    QV::LumpContext& d = qv_DefaultLumpContext();
    const char* old = d.GetMacro(macro);
    std::string previous = old ? old : "";
    d.SetMacro(macro, folder ? folder : "");
    return previous;
}

// Returns a copy, so the caller's text does not change when the folder is set again.
std::string ReadFolder(const char* macro) {
    const char* value = qv_DefaultLumpContext().GetMacro(macro);
    return value ? value : "";
}

}  // namespace

// Refers to the one object inside the shared context state, not to a copy. The setters and getters
// below go through this function, so they work on the same fields.
QV::LumpContext& qv_DefaultLumpContext() { return qv_Content_ContextState().defaultContext; }

QV::PathMacroTable& qv_Content_GetDefaultMacroTable() { return qv_DefaultLumpContext().macros; }

// The mask is added to the bits already set: flags 0x1 with mask 0x4 become 0x5, and clearing 0x1
// then leaves 0x4. Reading, changing and writing are separate steps, so two threads doing this at
// once could lose a change.
void qv_Content_SetDefaultImageFlags(std::uint32_t mask) { qv_DefaultLumpContext().imageFlags |= mask; }
void qv_Content_ClearDefaultImageFlags(std::uint32_t mask) { qv_DefaultLumpContext().imageFlags &= ~mask; }
// Replaces the whole word, unlike the two mask functions. Passing the returned value back in a
// later call restores the earlier flags, including bits that were clear.
std::uint32_t qv_Content_ExchangeDefaultImageFlags(std::uint32_t value) {
    const std::uint32_t previous = qv_DefaultLumpContext().imageFlags;
    qv_DefaultLumpContext().imageFlags = value;
    return previous;
}

void qv_Content_SetDefaultMaterialFlags(std::uint32_t mask) { qv_DefaultLumpContext().materialFlags |= mask; }
void qv_Content_ClearDefaultMaterialFlags(std::uint32_t mask) { qv_DefaultLumpContext().materialFlags &= ~mask; }
// The old word is read before the store; a caller that wants to change the flags for a while keeps
// it and hands it back afterwards.
std::uint32_t qv_Content_ExchangeDefaultMaterialFlags(std::uint32_t value) {
    const std::uint32_t previous = qv_DefaultLumpContext().materialFlags;
    qv_DefaultLumpContext().materialFlags = value;
    return previous;
}

// Model flags are held in two separate fields, modelFlags for the low part and modelFlagsHigh for
// the high part. Code that changes one must handle the other too, or half of the mask is lost.
void qv_Content_SetDefaultModelFlags(QV::ModelFlags mask) {
    qv_DefaultLumpContext().modelFlags |= mask.low;
    qv_DefaultLumpContext().modelFlagsHigh |= mask.high;
}
void qv_Content_ClearDefaultModelFlags(QV::ModelFlags mask) {
    qv_DefaultLumpContext().modelFlags &= ~mask.low;
    qv_DefaultLumpContext().modelFlagsHigh &= ~mask.high;
}
QV::ModelFlags qv_Content_ExchangeDefaultModelFlags(QV::ModelFlags value) {
    QV::LumpContext& d = qv_DefaultLumpContext();
    // Both halves are saved before either is overwritten, so the returned pair is a state that
    // really was set.
    const QV::ModelFlags previous{d.modelFlags, d.modelFlagsHigh};
    d.modelFlags = value.low;
    d.modelFlagsHigh = value.high;
    return previous;
}

void qv_Content_SetDefaultLumpFlags(std::uint32_t mask) { qv_DefaultLumpContext().lumpFlags |= mask; }
void qv_Content_ClearDefaultLumpFlags(std::uint32_t mask) { qv_DefaultLumpContext().lumpFlags &= ~mask; }
// Bits outside value are dropped here; use the Set function to add bits and keep the rest.
std::uint32_t qv_Content_ExchangeDefaultLumpFlags(std::uint32_t value) {
    const std::uint32_t previous = qv_DefaultLumpContext().lumpFlags;
    qv_DefaultLumpContext().lumpFlags = value;
    return previous;
}

// One function is held per hook: a second call replaces the first, and nothing chains to the
// earlier one.
void qv_Content_SetDefaultImageLookup(QV::ImageLookupFn fn) { qv_DefaultLumpContext().imageLookup = fn; }
void qv_Content_SetDefaultImageAfterLoad(QV::ImageAfterLoadFn fn) { qv_DefaultLumpContext().imageAfterLoad = fn; }
void qv_Content_SetDefaultImageHookC(QV::ImageHookCFn fn) { qv_DefaultLumpContext().imageHookC = fn; }
// Copying the callable does not prolong the life of objects it refers to by pointer or reference;
// those must outlast its use as a default.
void qv_Content_SetDefaultMaterialLookup(const QV::MaterialLookup& fn) { qv_DefaultLumpContext().materialLookup = fn; }
// Only the address is stored, so ownership stays with the caller.
void qv_Content_SetDefaultMaterialHook(void* hook) { qv_DefaultLumpContext().materialHook = hook; }
void qv_Content_SetDefaultMaterialSupplier(const QV::MaterialSupplier& fn) { qv_DefaultLumpContext().materialSupplier = fn; }
void qv_Content_SetDefaultMaterialTest(QV::MaterialTestFn fn) { qv_DefaultLumpContext().materialTest = fn; }
void qv_Content_SetDefaultModelNameHook(QV::ModelNameHookFn fn) { qv_DefaultLumpContext().modelNameHook = fn; }
void qv_Content_SetDefaultModelNotify(QV::ModelNotifyFn fn) {
    // The field itself is a plain pointer, made atomic only by the atomic_ref around each access.
    // Code that touches modelNotify while other threads run must do the same. The release store
    // makes whatever the setting thread wrote beforehand visible to a thread that loads the new
    // pointer with acquire.
    std::atomic_ref<QV::ModelNotifyFn>(qv_DefaultLumpContext().modelNotify).store(fn, std::memory_order_release);
}
QV::ModelNotifyFn qv_Content_GetDefaultModelNotify() {
    // The acquire load pairs with the release store in the setter. Load once and call through that
    // local value, since a second load may return a different function or null.
    return std::atomic_ref<QV::ModelNotifyFn>(qv_DefaultLumpContext().modelNotify).load(std::memory_order_acquire);
}
void qv_Content_SetDefaultModelMaterialCallback(QV::ModelMaterialFn fn) { qv_DefaultLumpContext().modelMaterial = fn; }
void qv_Content_SetDefaultModelProvider(QV::ModelProviderFn fn) { qv_DefaultLumpContext().modelProvider = fn; }
void qv_Content_SetDefaultLumpHook(void* hook) { qv_DefaultLumpContext().lumpHook = hook; }
// Follows the same release and acquire pairing as the model notice, so data the hook needs must be
// ready before this call.
void qv_Content_SetDefaultLumpPostParse(QV::LumpPostParseFn fn) {
    std::atomic_ref<QV::LumpPostParseFn>(qv_DefaultLumpContext().lumpPostParse).store(fn, std::memory_order_release);
}
QV::LumpPostParseFn qv_Content_GetDefaultLumpPostParse() {
    return std::atomic_ref<QV::LumpPostParseFn>(qv_DefaultLumpContext().lumpPostParse).load(std::memory_order_acquire);
}
void qv_Content_SetDefaultLumpHookB(void* hook) { qv_DefaultLumpContext().lumpHookB = hook; }
void qv_Content_SetDefaultLumpHookC(void* hook) { qv_DefaultLumpContext().lumpHookC = hook; }

// If the folder was "tracks", setting "cars" returns "tracks", which can be passed back later to
// restore it.
std::string qv_Content_SetDefaultCntFolder(const char* folder) { return ExchangeFolder(QV::kMacro_CurrentCntFolder, folder); }
std::string qv_Content_GetDefaultCntFolder() { return ReadFolder(QV::kMacro_CurrentCntFolder); }
std::string qv_Content_SetDefaultMdlFolder(const char* folder) { return ExchangeFolder(QV::kMacro_CurrentMdlFolder, folder); }
std::string qv_Content_GetDefaultMdlFolder() { return ReadFolder(QV::kMacro_CurrentMdlFolder); }
std::string qv_Content_SetDefaultMaterialFolder(const char* folder) {
    return ExchangeFolder(QV::kMacro_CurrentMaterialFolder, folder);
}
std::string qv_Content_GetDefaultMaterialFolder() { return ReadFolder(QV::kMacro_CurrentMaterialFolder); }
std::string qv_Content_SetDefaultTextureFolder(const char* folder) {
    return ExchangeFolder(QV::kMacro_CurrentTextureFolder, folder);
}
std::string qv_Content_GetTextureFolder(const QV::ContentContext* context) {
    if (context) {
        // Only a null value falls through to the default table. A context that holds an empty
        // texture folder gets the empty text back, so it can hide the default.
        if (const char* value = context->GetMacro(QV::kMacro_CurrentTextureFolder)) return value;
    }
    return ReadFolder(QV::kMacro_CurrentTextureFolder);
}
