// Content contexts: macro setters and the getters that combine a context with the default context.
#include "engine/content/context/qv_ContentContext.h"

#include "engine/content/context/qv_DefaultContext.h"
#include "engine/system/diag/qv_Debug.h"
#include "engine/system/diag/qv_Log.h"

namespace {

// Returns a pointer into the caller's own text, so nothing is copied: "/\maps/a" gives "maps/a",
// with the inner separator kept. A text of separators alone gives the empty string, since the loop
// stops at the terminator.
const char* SkipLeadingSeparators(const char* text) {
    if (!text) return "";
    while (*text == '\\' || *text == '/') ++text;
    return text;
}

// A slot's combined value: null when disabled by the own or the default flags, else own, else default.
template <class T>
T Combine(std::uint32_t ownFlags, std::uint32_t defaultFlags, std::uint32_t disableBit, const T& own, const T& fallback) {
    // Either side can switch a slot off, so a disable bit in the default flags also hides a
    // callback the context set itself: own flags 0 and default flags 0x2000000 with
    // kImageFlag_NoImageLookup give T{}, which is a null pointer or an empty std::function.
    if ((ownFlags | defaultFlags) & disableBit) return T{};
    // Returned by value, so a std::function result is a copy that stays usable when the context
    // changes later.
    return own ? own : fallback;
}

}  // namespace

namespace QV {

bool ContentContext::SetMacro(const char* name, const char* value) {
    // A null value is not refused here: it is stored as the empty string.
    if (!name || !*name) return false;
    return macros.Set(name, SkipLeadingSeparators(value));
}

// Unlike the other folder setters, which drop the result of SetMacro, this one reports a refusal.
void ContentContext::SetCurrentCntFolder(const char* text) {
    if (!SetMacro(kMacro_CurrentCntFolder, text)) {
        qv_Log("ERROR: can't set %s to \"%s\" (too long, or the macro table is full); it is left as it was",
               kMacro_CurrentCntFolder, text);
    }
}

void ContentContext::PrintMacros() const {
    for (std::uint32_t i = 0; i < macros.GetCount(); ++i) {
        // The name column is exactly 32 wide: "[CURRENT_CNT_FOLDER]" has 20 characters and gets 12
        // spaces, while a longer name is cut in the output only.
        qv_DebugPrintf("\t%-32.32s\t%s", macros.GetEntry(i).name, macros.GetEntry(i).value);
    }
}

// ---- Image part ---------------------------------------------------------------------------------

std::uint32_t ImageContext::GetImageFlags() const { return imageFlags | qv_DefaultLumpContext().imageFlags; }

ImageLookupFn ImageContext::GetImageLookup() const {
    const LumpContext& d = qv_DefaultLumpContext();
    // Each slot must be paired with the flag word of its own part, because the parts reuse bit
    // values: 0x8000000 is kImageFlag_NoImageHookC in the image flags but kMaterialFlag_NoLookup
    // in the material flags.
    return Combine(imageFlags, d.imageFlags, kImageFlag_NoImageLookup, imageLookup, d.imageLookup);
}

ImageAfterLoadFn ImageContext::GetImageAfterLoad() const {
    const LumpContext& d = qv_DefaultLumpContext();
    return Combine(imageFlags, d.imageFlags, kImageFlag_NoImageAfterLoad, imageAfterLoad, d.imageAfterLoad);
}

ImageHookCFn ImageContext::GetImageHookC() const {
    const LumpContext& d = qv_DefaultLumpContext();
    return Combine(imageFlags, d.imageFlags, kImageFlag_NoImageHookC, imageHookC, d.imageHookC);
}

std::uint32_t ImageContext::GetQualityProfile() const {
    // 0 means unset, so a context cannot ask for profile 0 over a non-zero default: own 0 with
    // default 2 gives 2.
    return qualityProfile ? qualityProfile : qv_DefaultLumpContext().qualityProfile;
}

// ---- Material part ------------------------------------------------------------------------------

std::uint32_t MaterialContext::GetMaterialFlags() const { return materialFlags | qv_DefaultLumpContext().materialFlags; }

MaterialLookup MaterialContext::GetMaterialLookup() const {
    const LumpContext& d = qv_DefaultLumpContext();
    return Combine(materialFlags, d.materialFlags, kMaterialFlag_NoLookup, materialLookup, d.materialLookup);
}

void* MaterialContext::GetMaterialHook() const {
    const LumpContext& d = qv_DefaultLumpContext();
    return Combine(materialFlags, d.materialFlags, kMaterialFlag_NoHook, materialHook, d.materialHook);
}

MaterialSupplier MaterialContext::GetMaterialSupplier() const {
    const LumpContext& d = qv_DefaultLumpContext();
    // Callers must test the returned std::function before calling it, since a disabled or unset
    // slot gives an empty one and calling that throws std::bad_function_call.
    return Combine(materialFlags, d.materialFlags, kMaterialFlag_NoSupplier, materialSupplier, d.materialSupplier);
}

MaterialTestFn MaterialContext::GetMaterialTest() const {
    const LumpContext& d = qv_DefaultLumpContext();
    return Combine(materialFlags, d.materialFlags, kMaterialFlag_NoTest, materialTest, d.materialTest);
}

// ---- Model part ---------------------------------------------------------------------------------

ModelFlags ModelContext::GetModelFlags() const {
    const LumpContext& d = qv_DefaultLumpContext();
    return {modelFlags | d.modelFlags, modelFlagsHigh | d.modelFlagsHigh};
}

// All bits of both masks must be present, but they may come from different contexts: own low
// 0x200000 and default high 0x4 satisfy (0x200000, 0x4). A zero mask places no demand on its word.
bool ModelContext::HasModelFlags(std::uint32_t lowMask, std::uint32_t highMask) const {
    const ModelFlags flags = GetModelFlags();
    return (flags.low & lowMask) == lowMask && (flags.high & highMask) == highMask;
}

ModelNameHookFn ModelContext::GetModelNameHook() const {
    const LumpContext& d = qv_DefaultLumpContext();
    // The disable bits of the model slots are all in the low word, so the high word plays no part
    // here.
    return Combine(modelFlags, d.modelFlags, kModelFlag_NoNameHook, modelNameHook, d.modelNameHook);
}

ModelNotifyFn ModelContext::GetModelNotify() const {
    // No flag is consulted, and the fallback comes from its own getter, not from the default
    // context's modelNotify member.
    return modelNotify ? modelNotify : qv_Content_GetDefaultModelNotify();
}

ModelMaterialFn ModelContext::GetModelMaterialCallback() const {
    const LumpContext& d = qv_DefaultLumpContext();
    return Combine(modelFlags, d.modelFlags, kModelFlag_NoMaterialCallback, modelMaterial, d.modelMaterial);
}

ModelProviderFn ModelContext::GetModelProvider() const {
    const LumpContext& d = qv_DefaultLumpContext();
    return Combine(modelFlags, d.modelFlags, kModelFlag_NoProvider, modelProvider, d.modelProvider);
}

// ---- Lump part ----------------------------------------------------------------------------------

std::uint32_t LumpContext::GetLumpFlags() const { return lumpFlags | qv_DefaultLumpContext().lumpFlags; }

void* LumpContext::GetLumpHook() const {
    const LumpContext& d = qv_DefaultLumpContext();
    return Combine(lumpFlags, d.lumpFlags, kLumpFlag_NoHook, lumpHook, d.lumpHook);
}

LumpPostParseFn LumpContext::GetLumpPostParse() const {
    const LumpContext& d = qv_DefaultLumpContext();
    // The default context supplies only the flags here; the fallback callback comes from a
    // separate getter, which runs even when the slot is disabled or the context has its own
    // callback.
    return Combine(lumpFlags, d.lumpFlags, kLumpFlag_NoPostParse, lumpPostParse, qv_Content_GetDefaultLumpPostParse());
}

void* LumpContext::GetLumpHookB() const {
    const LumpContext& d = qv_DefaultLumpContext();
    return Combine(lumpFlags, d.lumpFlags, kLumpFlag_NoHookB, lumpHookB, d.lumpHookB);
}

void* LumpContext::GetLumpHookC() const {
    const LumpContext& d = qv_DefaultLumpContext();
    return Combine(lumpFlags, d.lumpFlags, kLumpFlag_NoHookC, lumpHookC, d.lumpHookC);
}

}  // namespace QV
