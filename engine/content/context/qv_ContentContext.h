// Content contexts: the options of one content request.
//
// A caller builds a context as a local value (usually a QV::LumpContext, which holds the options of every
// kind of content), sets what it needs and passes it to a find or a load. Asynchronous requests keep a
// copy, so the caller's context may die as soon as the call returns.
//
//   ContentContext                 content tree, macro table, batch context, destination, search options
//     RawContext                   raw read flags
//       ImageContext               image flags and hooks
//         MaterialContext (virtual ImageContext)   material flags and callbacks
//           ModelContext                           model flags and hooks
//         LightContext (virtual ImageContext)      one value
//           LumpContext (ModelContext, LightContext)  lump flags and callbacks
//     QueryContext                 a ContentContext that keeps extensions in search results
//     BatchContext                 hands raw requests to a batch (the batch loader)
//
// ImageContext is a virtual base, so a LumpContext holds one ImageContext, one ContentContext and one
// macro table, shared by its model, material and light parts.
//
// Every flag word and callback slot stands in front of the process-wide default context
// (qv_DefaultLumpContext, qv_DefaultContext.h): a flag test uses own flags OR default flags; a callback
// getter answers null when the slot's disable bit is set in the own or the default flags, else the own
// callback, else the default's. The plain members below hold the context's own values; the Get...
// functions give the combined ones.
//
// Ownership: a context owns its callables and its macro table; every other pointer is borrowed and must
// outlive the requests that copy the context. Threads: a context belongs to one thread at a time.
#pragma once

#include "engine/content/context/qv_PathMacroTable.h"

#include <cstdint>
#include <functional>
#include <string>

class qvImage;

namespace QV {

class IContentTree;
class BatchContext;
class Material;
class Model;
class Lump;
class LumpContext;

// Image flag bits read by the content system.
inline constexpr std::uint32_t kImageFlag_Unbuffered = 0x80000000u;
inline constexpr std::uint32_t kImageFlag_NoImageHookC = 0x8000000u;
inline constexpr std::uint32_t kImageFlag_NoImageAfterLoad = 0x4000000u;
inline constexpr std::uint32_t kImageFlag_NoImageLookup = 0x2000000u;
inline constexpr std::uint32_t kImageFlag_RawPath = 0x800000u;
// Material flag bits.
inline constexpr std::uint32_t kMaterialFlag_NoTest = 0x40000000u;
inline constexpr std::uint32_t kMaterialFlag_NoSupplier = 0x20000000u;
inline constexpr std::uint32_t kMaterialFlag_NoHook = 0x10000000u;
inline constexpr std::uint32_t kMaterialFlag_NoLookup = 0x8000000u;
inline constexpr std::uint32_t kMaterialFlag_RawPath = 0x4000000u;
// Model flag bits (low word, then high word).
inline constexpr std::uint32_t kModelFlag_Private = 0x80000000u;
inline constexpr std::uint32_t kModelFlag_NoProvider = 0x40000000u;
inline constexpr std::uint32_t kModelFlag_NoMaterialCallback = 0x20000000u;
inline constexpr std::uint32_t kModelFlag_NoNameHook = 0x10000000u;
inline constexpr std::uint32_t kModelFlag_RawPath = 0x200000u;
inline constexpr std::uint32_t kModelFlagHigh_ReadItself = 0x2u;
inline constexpr std::uint32_t kModelFlagHigh_KeepMdlFolder = 0x4u;
// Lump flag bits.
inline constexpr std::uint32_t kLumpFlag_NoHookC = 0x80000000u;
inline constexpr std::uint32_t kLumpFlag_NoHookB = 0x40000000u;
inline constexpr std::uint32_t kLumpFlag_NoPostParse = 0x20000000u;
inline constexpr std::uint32_t kLumpFlag_NoHook = 0x10000000u;
inline constexpr std::uint32_t kLumpFlag_RawPath = 0x4000000u;

// The current-folder macros.
inline constexpr const char* kMacro_CurrentCntFolder = "[CURRENT_CNT_FOLDER]";
inline constexpr const char* kMacro_CurrentMdlFolder = "[CURRENT_MDL_FOLDER]";
inline constexpr const char* kMacro_CurrentMaterialFolder = "[CURRENT_MATERIAL_FOLDER]";
inline constexpr const char* kMacro_CurrentTextureFolder = "[CURRENT_TEXTURE_FOLDER]";

// Callback shapes.
using ImageLookupFn = bool (*)(char* name, qvImage** out);  // name is in-out (260 characters)
using ImageAfterLoadFn = void (*)(qvImage* image, const char* name);
using ImageHookCFn = qvImage* (*)(const char* name);
using MaterialLookup = std::function<bool(const char* name, Material** out)>;
using MaterialSupplier = std::function<Material*(const char* name)>;
// Offered a base material ("BasedOffOf") that is not an MT2 file: true with the path of a file to read
// in its place, false to go without the base.
using MaterialTestFn = bool (*)(const char* baseName, std::string* path);
using ModelNameHookFn = bool (*)(const char* path, Model** out);
using ModelNotifyFn = void (*)(const char* path, Model* model);
// Told each material a model reader found in its file's material table.
using ModelMaterialFn = void (*)(Material* material);
using ModelProviderFn = Model* (*)(const char* path);
using PerLumpCallback = std::function<void(Lump* lump, const char* fullName, const char* name, LumpContext& context)>;
using LumpPostParseFn = void (*)(Lump* lump, std::uint32_t parsedLength, const void* data);

class ContentContext {
public:
    ContentContext() = default;
    ContentContext(const ContentContext&) = default;
    ContentContext& operator=(const ContentContext&) = default;
    virtual ~ContentContext() = default;

    // Sets a macro in the context's own table: nothing for a null or empty name; leading "\" and "/" of
    // the value are skipped. False when the table refuses it.
    bool SetMacro(const char* name, const char* value);
    // The value of the named macro of the own table, or null.
    const char* GetMacro(const char* name) const { return macros.Get(name); }
    PathMacroTable& GetMacroTable() { return macros; }
    const PathMacroTable& GetMacroTable() const { return macros; }
    // One debug line "\t%-32.32s\t%s" per macro (the debug print discards it in this build).
    void PrintMacros() const;
    // "[CURRENT_MATERIAL_FOLDER]" / "[CURRENT_TEXTURE_FOLDER]" / "[CURRENT_CNT_FOLDER]" / "[CURRENT_MDL_FOLDER]"
    // set to text without its leading separators.
    void SetCurrentMaterialFolder(const char* text) { SetMacro(kMacro_CurrentMaterialFolder, text); }
    void SetCurrentTextureFolder(const char* text) { SetMacro(kMacro_CurrentTextureFolder, text); }
    // The folder of the scene object file being read, for what it names relative to it (null: empty).
    // A folder longer than a macro value may be (259 characters), or a full table, is refused with a
    // logged error and the macro stays as it was; a path is never cut.
    void SetCurrentCntFolder(const char* text);
    void SetCurrentMdlFolder(const char* text) { SetMacro(kMacro_CurrentMdlFolder, text); }

    void SetContentTree(IContentTree* tree) { contentTree = tree; }
    IContentTree* GetContentTree() const { return contentTree; }
    void SetBatchContext(BatchContext* batch) { batchContext = batch; }
    BatchContext* GetBatchContext() const { return batchContext; }
    void SetDestination(void* buffer, std::uint32_t size) {
        destination = buffer;
        destinationSize = size;
    }
    void* GetDestination() const { return destination; }
    std::uint32_t GetDestinationSize() const { return destinationSize; }
    void SetStripExtension(bool strip) { stripExtension = strip; }
    bool GetStripExtension() const { return stripExtension; }
    // 0 every entry, 1 files not opened yet, 2 files already opened (folders are never filtered).
    void SetQueryKind(int kind) { queryKind = kind; }
    int GetQueryKind() const { return queryKind; }

    IContentTree* contentTree = nullptr;  // borrowed; null searches every tree
    PathMacroTable macros;
    BatchContext* batchContext = nullptr;  // borrowed
    void* destination = nullptr;           // borrowed caller buffer for raw and text reads
    std::uint32_t destinationSize = 0;
    bool stripExtension = true;
    std::int32_t queryKind = 0;
    // The effects' content setting (qv_VFX_SetLoadSetting), which the effects put into every image,
    // material and model request they make; copied with the context, nothing in the content system reads it.
    std::uintptr_t vfxSetting = 0;
};

class RawContext : public ContentContext {
public:
    RawContext() = default;
    std::uint32_t GetRawFlags() const { return rawFlags; }
    void SetRawFlags(std::uint32_t flags) { rawFlags = flags; }
    bool IsUnbuffered() const { return (rawFlags & 1u) != 0; }

    std::uint32_t rawFlags = 0;  // bit 0: unbuffered reads
};

class ImageContext : public RawContext {
public:
    explicit ImageContext(std::uint32_t flags = 0) : imageFlags(flags) {}

    // Own flags OR the default's.
    std::uint32_t GetImageFlags() const;
    bool HasImageFlags(std::uint32_t mask) const { return (GetImageFlags() & mask) == mask; }
    std::uint32_t GetImageFlag20() const { return GetImageFlags() & 0x20u; }
    void ClearImageFlags(std::uint32_t mask) { imageFlags &= ~mask; }
    ImageLookupFn GetImageLookup() const;
    ImageAfterLoadFn GetImageAfterLoad() const;
    ImageHookCFn GetImageHookC() const;
    std::int32_t GetImageTag() const { return imageTag; }
    void SetImageLookup(ImageLookupFn fn) { imageLookup = fn; }
    void SetImageHookC(ImageHookCFn fn) { imageHookC = fn; }
    // The own profile when set, else the default's: how many top mip levels a texture upload drops
    // (the video-memory profile).
    std::uint32_t GetQualityProfile() const;

    std::uint32_t imageFlags;
    ImageLookupFn imageLookup = nullptr;
    ImageAfterLoadFn imageAfterLoad = nullptr;
    ImageHookCFn imageHookC = nullptr;
    std::int32_t imageTag = 0;  // low byte stored into every loaded image; no default
    std::uint32_t qualityProfile = 0;  // 0: the default's
};

class MaterialContext : public virtual ImageContext {
public:
    explicit MaterialContext(std::uint32_t flags = 0) : materialFlags(flags) {}

    std::uint32_t GetMaterialFlags() const;
    bool HasMaterialFlags(std::uint32_t mask) const { return (GetMaterialFlags() & mask) == mask; }
    MaterialLookup GetMaterialLookup() const;
    void* GetMaterialHook() const;
    MaterialSupplier GetMaterialSupplier() const;
    MaterialTestFn GetMaterialTest() const;

    std::uint32_t materialFlags;
    MaterialLookup materialLookup;
    void* materialHook = nullptr;
    MaterialSupplier materialSupplier;
    MaterialTestFn materialTest = nullptr;
};

// The combined model flags: low and high words.
struct ModelFlags {
    std::uint32_t low;
    std::uint32_t high;
};

class ModelContext : public MaterialContext {
public:
    explicit ModelContext(std::uint32_t lowFlags = 0, std::uint32_t highFlags = 0)
        : modelFlags(lowFlags), modelFlagsHigh(highFlags) {}

    ModelFlags GetModelFlags() const;
    bool HasModelFlags(std::uint32_t lowMask, std::uint32_t highMask) const;
    ModelNameHookFn GetModelNameHook() const;
    // Never disabled.
    ModelNotifyFn GetModelNotify() const;
    ModelMaterialFn GetModelMaterialCallback() const;
    ModelProviderFn GetModelProvider() const;

    std::uint32_t modelFlags;
    std::uint32_t modelFlagsHigh;
    ModelNameHookFn modelNameHook = nullptr;
    ModelNotifyFn modelNotify = nullptr;
    // The model's after-load slot (disabled by kModelFlag_NoMaterialCallback): the model reader is its only
    // caller, and it calls it once per material that it finds in a model file's material table, so the slot
    // takes the material rather than the finished model.
    ModelMaterialFn modelMaterial = nullptr;
    ModelProviderFn modelProvider = nullptr;
};

class LightContext : public virtual ImageContext {
public:
    LightContext() = default;
    std::uint32_t lightValue = 0;  // copied with the context; nothing in the content system reads it
};

class LumpContext : public ModelContext, public LightContext {
public:
    LumpContext() : ImageContext(0) {}

    std::uint32_t GetLumpFlags() const;
    bool HasLumpFlags(std::uint32_t mask) const { return (GetLumpFlags() & mask) == mask; }
    void* GetLumpHook() const;
    // The context's own callable only: it has no default and is never disabled.
    PerLumpCallback GetPerLumpCallback() const { return perLumpCallback; }
    LumpPostParseFn GetLumpPostParse() const;
    void* GetLumpHookB() const;
    void* GetLumpHookC() const;

    std::uint32_t lumpFlags = 0;
    void* lumpHook = nullptr;
    PerLumpCallback perLumpCallback;
    LumpPostParseFn lumpPostParse = nullptr;
    void* lumpHookB = nullptr;
    void* lumpHookC = nullptr;
};

// The context of content listings: extensions kept in the results; callers set the query kind.
class QueryContext : public ContentContext {
public:
    QueryContext() { stripExtension = false; }
};

}  // namespace QV

// The material manager's model-folder setter: "[CURRENT_MDL_FOLDER]" of the context becomes the folder
// text without its leading "\" and "/".
inline void ContentContext_SetModelFolder(QV::ContentContext& context, const char* folder) {
    context.SetCurrentMdlFolder(folder);
}
