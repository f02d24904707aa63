// Loading models by name and from file images, the "MODL" chunk of object files, the materials model
// files name, and the services the lump code reaches through its hooks.
#include "engine/graphics/data/qv_ModelFile.h"

#include "engine/graphics/data/debug/qv_MemoryDiagnosticsSources.h"
#include "engine/graphics/data/imgfile/qv_ImgFile.h"
#include "engine/graphics/data/draw/qv_DrawItemGather.h"
#include "engine/graphics/data/light/qv_LightFile.h"
#include "engine/graphics/data/qv_ModelGeometryCopy.h"
#include "engine/graphics/data/qv_ModelRenderBuffers.h"
#include "engine/graphics/data/material/qv_MaterialLoad.h"
#include "engine/graphics/data/loading/qv_PendingWork.h"
#include "engine/graphics/device/qv_GraphicsDeviceState.h"

#include "engine/content/async/qv_AsyncContentLoader.h"
#include "engine/content/async/qv_ContentLoadRequests.h"
#include "engine/content/async/qv_LoadHandler.h"
#include "engine/content/context/qv_ContentContext.h"
#include "engine/content/front/qv_Content.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/lump/qv_SaveType.h"
#include "engine/graphics/data/qv_GraphicsDataState.h"
#include "engine/system/platform/qv_ByteCursor.h"
#include "engine/content/lump/qv_LumpHooks.h"
#include "engine/content/lump/qv_LumpObjectTypes.h"
#include "engine/content/model/qv_Material.h"
#include "engine/content/model/qv_Model.h"
#include "engine/content/model/qv_ModelCameraAligned.h"
#include "engine/content/skin/qv_SkinnedModel.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/graphics/data/loading/qv_ImageRequests.h"
#include "engine/system/diag/qv_Error.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/hash/qv_Hash.h"
#include "engine/system/memory/qv_ScratchBuffer.h"

#include <atomic>
#include <cstring>
#include <new>
#include <sched.h>
#include <string>
#include <strings.h>
#include <vector>

namespace {

std::string FileNameWithoutExtension(const char* path) {
    std::string name = path ? path : "";
    const std::size_t slash = name.find_last_of("\\/:");
    if (slash != std::string::npos) name.erase(0, slash + 1);
    const std::size_t dot = name.find_last_of('.');
    if (dot != std::string::npos) name.erase(dot);
    return name;
}

// The context's find callback: true when it supplied the model.
bool FindThroughContext(const char* path, const QV::ModelContext& context, QV::Model** out) {
    if (context.GetModelFlags().low & kModelLoad_NoFind) return false;
    const QV::ModelNameHookFn find = context.GetModelNameHook();
    return find && find(path, out);
}

// The end of a load: the fallback provider when nothing was loaded, else the loaded callback.
QV::Model* FinishLoad(const char* path, QV::Model* model, const QV::ModelContext& context) {
    if (!model && !(context.GetModelFlags().low & kModelLoad_NoProvider)) {
        if (const QV::ModelProviderFn provider = context.GetModelProvider()) return provider(path);
    }
    if (const QV::ModelNotifyFn notify = context.GetModelNotify()) notify(path, model);
    return model;
}

// The files this thread is reading right now. A load of one of them from inside its own read (a callback
// loading its own model) would wait for itself for ever; it fails instead.
thread_local std::vector<std::string> t_loading;

class LoadingMark {
public:
    explicit LoadingMark(const std::string& path) { t_loading.push_back(path); }
    ~LoadingMark() { t_loading.pop_back(); }
    LoadingMark(const LoadingMark&) = delete;
    LoadingMark& operator=(const LoadingMark&) = delete;
};

bool LoadingOnThisThread(const std::string& path) {
    for (const std::string& loading : t_loading) {
        if (strcasecmp(loading.c_str(), path.c_str()) == 0) return true;
    }
    return false;
}

// Another load of the same file is (or was) under way: waits for it. True when the load is over, with
// *out the shared model (its own copy when the model is never shared; a new reference either way) or
// null when the other load failed. False: this thread reads the file itself.
bool WaitForOtherLoad(QV::ManualLoadHandler<QV::Model>& handler, const std::string& path, const QV::ModelContext& ctx, QV::Model** out) {
    *out = nullptr;
    QV::AsyncStatus status = handler.GetStatus();
    if (status == QV::AsyncStatus_Pending && LoadingOnThisThread(path)) {
        qv_LoadHandle_Finish(handler, nullptr);
        return true;
    }
    while (status == QV::AsyncStatus_Pending) {
        sched_yield();
        status = handler.GetStatus();
    }
    if (status == QV::AsyncStatus_None) return false;
    if (status != QV::AsyncStatus_OK) {
        qv_LoadHandle_Finish(handler, nullptr);
        return true;
    }
    // The content system hands a request that found its model one reference for its caller.
    QV::Model* loaded = handler.GetObject();
    if (loaded && (loaded->modelFlags & QV::kModelFlag_NotShared)) {
        QV::Model* copy = qv_Model_Clone(loaded, &ctx);
        loaded->Release();
        loaded = copy;
    }
    qv_LoadHandle_Finish(handler, loaded);
    *out = loaded;
    return true;
}

// Reads path + ".MDL" whole and hands it to the reader; null when it cannot be opened or read.
QV::Model* ReadModelFile(const std::string& resolved, std::uint32_t hash, const QV::ModelContext& ctx) {
    std::string filePath = resolved;
    if (filePath.size() < 4 || strcasecmp(filePath.c_str() + filePath.size() - 4, ".MDL") != 0) filePath += ".MDL";
    if (filePath.size() > 259) return nullptr;
    qvFileHandle* file = qv_FOpen(filePath.c_str(), "rb");
    if (!file) return nullptr;
    const std::uint64_t size = qv_FSize(file);
    QV::CScratchBuffer image(static_cast<std::size_t>(size));
    QV::Model* model = nullptr;
    if (size && !image.Data()) {
        qv_Error_Set(14);
        qv_FClose(file);
    } else if (size && qv_FRead(file, image.Data(), static_cast<std::size_t>(size), false) == size) {
        qv_FClose(file);
        model = qv_Model_ReadFromMemory(resolved.c_str(), static_cast<const std::uint8_t*>(image.Data()), static_cast<std::size_t>(size), hash,
                                        &ctx);
    } else {
        qv_FClose(file);
    }
    return model;
}

QV::Model* HookLoad(const char* name, const QV::ContentContext* context) {
    const auto* modelContext = dynamic_cast<const QV::ModelContext*>(context);
    if (modelContext) return qv_Model_Load(name, modelContext);
    // A plain content context: its macros serve the load.
    QV::ModelContext fromContent;
    if (context) static_cast<QV::ContentContext&>(fromContent) = *context;
    return qv_Model_Load(name, &fromContent);
}

}  // namespace

void qv_ModelFile_SetMaterialLoader(qvModelMaterialLoader loader) {
    qv_GraphicsData_State().materialLoader.store(loader);
}

QV::Material* qv_ModelFile_LoadMaterial(const char* name, const QV::ModelContext* context) {
    if (!name) return nullptr;
    if (context) {
        if (const QV::MaterialLookup lookup = context->GetMaterialLookup()) {
            QV::Material* found = nullptr;
            if (lookup(name, &found) && found) {
                found->AddRef();
                return found;
            }
        }
    }
    const qvModelMaterialLoader loader = qv_GraphicsData_State().materialLoader.load();
    return loader ? loader(name, context) : nullptr;
}

void qv_ContentContext_LogWithMacros(const char* format, const char* name, const char* path, const QV::ModelContext* context) {
    qv_Log(format, name ? name : "", path ? path : "");
    if (!context) return;
    const QV::PathMacroTable& macros = context->GetMacroTable();
    for (std::uint32_t i = 0; i < macros.GetCount(); ++i) {
        qv_Log("\t%-32.32s\t%s", macros.GetEntry(i).name, macros.GetEntry(i).value);
    }
}

QV::Model* qv_Model_LoadFromMemory(const char* path, const std::uint8_t* image, std::size_t size, const QV::ModelContext* context) {
    const QV::ModelContext fallback;
    const QV::ModelContext& ctx = context ? *context : fallback;
    QV::Model* found = nullptr;
    if (FindThroughContext(path, ctx, &found)) return found;
    const std::uint32_t hash = qv_HashNameRotXor(path ? path : "");
    if (!(ctx.GetModelFlags().low & kModelLoad_Unshared)) {
        if (QV::Model* loaded = qv_Model_FindLoadedAndAddRef(FileNameWithoutExtension(path).c_str(), hash)) return loaded;
    }
    QV::Model* model = found ? found : qv_Model_ReadFromMemory(path, image, size, hash, &ctx);
    return FinishLoad(path, model, ctx);
}

QV::Model* qv_Model_Load(const char* name, const QV::ModelContext* context) {
    const QV::ModelContext fallback;
    const QV::ModelContext& ctx = context ? *context : fallback;
    std::string resolved;
    if (!name || !qv_Content_FindModel(name, resolved, &ctx)) {
        qv_ContentContext_LogWithMacros("qv_Model_IO:qv_Model_Load - Model not found: '%s'%s", name ? name : "", "", &ctx);
        return nullptr;
    }
    QV::Model* found = nullptr;
    if (FindThroughContext(resolved.c_str(), ctx, &found)) return found;
    const QV::ModelFlags flags = ctx.GetModelFlags();
    QV::ManualLoadHandler<QV::Model> handler = qv_Model_ManualLoad(resolved.c_str(), (flags.low & kModelLoad_Unshared) != 0);
    if (!(flags.high & kModelLoad_NoWait) && handler.IsValid()) {
        QV::Model* shared = nullptr;
        if (WaitForOtherLoad(handler, resolved, ctx, &shared)) return shared;
    }
    const std::uint32_t hash = qv_HashNameRotXor(resolved.c_str());
    QV::Model* model = nullptr;
    {
        LoadingMark mark(resolved);
        model = ReadModelFile(resolved, hash, ctx);
    }
    qv_LoadHandle_Finish(handler, model);
    return FinishLoad(resolved.c_str(), model, ctx);
}

bool qv_Model_Resave(const char* name) {
    const QV::ModelContext unshared(kModelLoad_Unshared);
    QV::Model* model = qv_Model_Load(name, &unshared);
    if (!model) return false;
    const int result = qv_Model_Save(model, name, true, true);
    model->Release();
    return result == 0;
}

QV::LumpObject* qv_Model_ReadChunk(QV::ByteCursor& cursor, const char* folder, QV::Lump* lump, std::uint16_t fileVersion,
                                   const QV::LumpContext& context) {
    std::string name;
    if (fileVersion >= 0x0400) {
        std::uint32_t length = 0;
        if (!cursor.ReadU32(&length) || length >= 255 || length > cursor.Left()) return nullptr;
        name.assign(reinterpret_cast<const char*>(cursor.Here()), length);
        if (!cursor.Skip(length) || !cursor.Skip(-length & 3u)) return nullptr;
    } else {
        if (cursor.Left() < 32) return nullptr;
        const char* text = reinterpret_cast<const char*>(cursor.Here());
        name.assign(text, strnlen(text, 32));
        cursor.Skip(32);
    }
    std::string joined = folder ? folder : "";
    if (joined.size() > 255) joined.resize(255);
    joined += name;
    QV::Model* model = nullptr;
    if (const QV::PerLumpCallback& callback = context.perLumpCallback) {
        QV::LumpContext copy = context;
        callback(lump, joined.c_str(), name.c_str(), copy);
        model = qv_Model_Load(name.c_str(), &copy);
    } else {
        model = qv_Model_Load(name.c_str(), &context);
    }
    if (!model) qv_Log("object file: model \"%s\" could not be loaded", name.c_str());
    return model;
}

QV::LumpObject* qv_SkinnedModel_ReadChunk(QV::ByteCursor& cursor, const char* folder, QV::Lump* lump, std::uint16_t fileVersion,
                                          const QV::LumpContext& context) {
    QV::LumpObject* object = qv_Model_ReadChunk(cursor, folder, lump, fileVersion, context);
    if (!object) return nullptr;
    QV::Model* model = object->AsModel();
    QV::SkinnedModel* skinned = nullptr;
    try {
        if (model) skinned = new QV::SkinnedModel();
    } catch (const std::bad_alloc&) {
        skinned = nullptr;
    }
    if (skinned) qv_SkinnedModel_SetMesh(skinned, model);
    // The instance holds its own reference on the mesh; the reader's goes either way.
    object->Release();
    return skinned;
}

void qv_GraphicsData_Startup() {
    // The end-of-frame service's memory diagnostics list the loaded images and models.
    qv_MemoryDiagnostics_InstallSources();
    qvLumpHooks& hooks = qv_Lump_GetHooks();
    hooks.modelLoad = HookLoad;
    hooks.modelSave = qv_Model_Save;
    qv_LumpObject_RegisterReader(qv_SaveType("MODL"), qv_Model_ReadChunk);
    qv_LumpObject_RegisterReader(qv_SaveType("SKIN"), qv_SkinnedModel_ReadChunk);
    qv_LumpObject_RegisterReader(qv_SaveType("ALN1"), qv_ModelCameraAligned_ReadChunk);
    // Old object files name skinned figures by record type only.
    hooks.attachSkinnedModel = QV::Lump::MakeSkinned;
    // The content I/O threads build models from the bytes they read.
    QV::AsyncContentLoader::SetModelBuilder(qv_Model_LoadFromMemory);
    QV::AsyncContentLoader::SetImageBuilder(qv_Image_BuildFromRequest);
    // And materials: model files name them, and the model reader loads them through the materials; the
    // content system requests them too.
    qv_ModelFile_SetMaterialLoader([](const char* name, const QV::ModelContext* context) {
        return qv_Material_Load(name, nullptr, 0, context);
    });
    qv_Material_InstallLoaders();
    // Duplicating a model without source geometry copies its render geometry.
    qv_ModelGeometry_InstallCopier();
    // Models build, fill and rebuild their GPU vertex and index buffers through the render hooks, and
    // committed mesh edits rebuild them too.
    qv_ModelRenderBuffers_Install();
    // Lights: the object-file chunks, the old files' light records, and the saver's ".light" files.
    qv_Light_InstallHooks();
    // The saver's images of the hierarchy's materials.
    hooks.imageSave = qv_Img_SaveForObjectFile;
    // Models queue their draw items into the passes' gather records, by bucket.
    qv_DrawItemGather_InstallHooks();
    // The deferred graphics work runs after each present of the main display.
    qv_GraphicsDevice_State().postponedWork.store(qv_Graphics_ProcessPendingWork, std::memory_order_release);
}
