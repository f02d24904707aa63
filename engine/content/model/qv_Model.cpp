// The model record: creation, the loaded-model registry, names, materials and the "MODL" chunk.
#include "engine/content/model/qv_Model.h"

#include "engine/content/async/qv_AsyncContentLoader.h"

#include "engine/content/context/qv_ContentContext.h"
#include "engine/content/lump/qv_LumpHooks.h"
#include "engine/content/model/qv_Material.h"
#include "engine/content/model/qv_ModelFinalise.h"
#include "engine/system/diag/qv_Error.h"
#include "engine/system/jobs/qv_RWSpinLock.h"
#include "engine/system/memory/qv_Memory.h"
#include "engine/system/platform/qv_ByteWriter.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <strings.h>

namespace qv_model_detail {

qvRWSpinLock& RegistryLock() {
    static qvRWSpinLock lock;
    return lock;
}

std::vector<QV::Model*>& Registry() {
    static std::vector<QV::Model*> models;
    return models;
}

char* CopyText(const char* text) {
    if (!text) return nullptr;
    const std::size_t bytes = std::strlen(text) + 1;
    char* copy = static_cast<char*>(qv_Mem_Alloc(bytes, 0));
    if (copy) std::memcpy(copy, text, bytes);
    return copy;
}

}  // namespace qv_model_detail

namespace QV {

using namespace qv_model_detail;

Model::Model(const char* modelName) : LumpObject(2), name(CopyText(modelName)) {
    static const bool hooksInstalled = (qv_Model_InstallLumpHooks(), true);
    (void)hooksInstalled;
    qvRWSpinLockWriteGuard guard(RegistryLock());
    Registry().push_back(this);
}

Model::~Model() {
    if (octree) {
        if (const auto release = qv_Lump_GetHooks().releaseModelOctree) release(octree);
        octree = nullptr;
    }
    for (Model*& lod : lodModels) {
        if (lod) lod->Release();
        lod = nullptr;
    }
    qv_Model_FreeAppData(this);
    if (geometry) {
        for (ModelPart& part : geometry->parts) {
            if (part.material) part.material->Release();
        }
        delete geometry;
        geometry = nullptr;
    }
    qv_Mem_Free(name);
    qv_Mem_Free(sourcePath);
}

void Model::OnRelease(std::int32_t newCount) {
    if (newCount != 0) return;
    qv_ContentRegister_ForgetObject(kContentType_Model, this);
    qvRWSpinLockWriteGuard guard(RegistryLock());
    auto& models = Registry();
    auto it = std::find(models.begin(), models.end(), this);
    if (it != models.end()) models.erase(it);
}

void Model::Serialise(Lump* /*lump*/, LumpWriter& out) {
    const std::uint32_t length = name ? static_cast<std::uint32_t>(std::strlen(name)) : 0;
    QV::ByteWriter<LumpWriter> writer(out);
    writer.Bytes("MODL", 4);
    writer.U32(length);
    writer.Bytes(name, length);
    static const char kPadding[4] = {};
    writer.Bytes(kPadding, (4 - length % 4) % 4);
}

}  // namespace QV

using QV::Material;
using QV::Model;
using QV::ModelAppData;
using QV::ModelAppFace;
using QV::ModelContext;
using QV::ModelFlags;
using QV::ModelPart;
using QV::ModelAppVertex;
using namespace qv_model_detail;

Model* qv_Model_Create(int vertexCount, int faceCount, const ModelContext* context, const char* name, int flag) {
    Model* model = nullptr;
    try {
        model = new Model(name);
    } catch (const std::bad_alloc&) {
        qv_Error_Set(14);
        return nullptr;
    }
    const ModelContext fallback;
    const ModelFlags flags = (context ? *context : fallback).GetModelFlags();
    if (flags.low & 0x2000000u) model->modelFlags |= QV::kModelFlag_ForceDefaultFormat;
    if (flags.high & 0x1u) model->modelFlags2 |= 0x10;
    if ((vertexCount || faceCount) && !qv_Model_AllocAppData(model, vertexCount, faceCount)) {
        model->Release();
        qv_Error_Set(14);
        return nullptr;
    }
    if (flag & 1) model->modelFlags2 |= 0x08;
    return model;
}

Model* qv_Model_CreateBox(const char* name, const qvBox& box, Material* material, const ModelContext* context) {
    Model* model = qv_Model_Create(8, 12, context, name, 0);
    if (!model) return nullptr;
    ModelAppData& app = *model->appData;
    for (int i = 0; i < 8; ++i) {
        app.vertices[static_cast<std::size_t>(i)].position = {(i & 1) ? box.max.x : box.min.x, (i & 2) ? box.max.y : box.min.y,
                                                              (i & 4) ? box.max.z : box.min.z};
    }
    // Two triangles per side, wound so that their normals point out of the box.
    static const int kFaces[12][3] = {{0, 2, 1}, {1, 2, 3}, {4, 5, 6}, {5, 7, 6}, {0, 1, 4}, {1, 5, 4},
                                      {2, 6, 3}, {3, 6, 7}, {0, 4, 2}, {2, 4, 6}, {1, 3, 5}, {3, 7, 5}};
    for (int f = 0; f < 12; ++f) {
        ModelAppFace& face = app.faces[static_cast<std::size_t>(f)];
        for (int c = 0; c < 3; ++c) {
            face.vertices[c] = kFaces[f][c];
            face.colours[c] = 0xFFFFFFFFu;
        }
        face.material = material;
        face.smoothing = 1u << (f / 2);
    }
    qv_Model_Finalise(model, kModelFinalise_All, context);
    return model;
}

bool qv_Model_AllocAppData(Model* model, int vertexCount, int faceCount) {
    if (!model || vertexCount < 0 || faceCount < 0) return false;
    qv_Model_FreeAppData(model);
    auto* app = new (std::nothrow) ModelAppData();
    if (!app) return false;
    try {
        app->vertices.assign(static_cast<std::size_t>(vertexCount), ModelAppVertex{});
        app->faces.assign(static_cast<std::size_t>(faceCount), ModelAppFace{});
    } catch (const std::bad_alloc&) {
        delete app;
        return false;
    }
    app->model = model;
    model->appData = app;
    return true;
}

void qv_Model_FreeAppData(Model* model) {
    if (!model || !model->appData) return;
    delete model->appData->skin;
    delete model->appData;
    model->appData = nullptr;
}

void qv_Model_SetName(Model* model, const char* text) {
    if (!model) return;
    char* copy = CopyText(text);
    qv_Mem_Free(model->name);
    model->name = copy;
}

void qv_Model_SetSourcePath(Model* model, const char* text) {
    if (!model) return;
    char* copy = CopyText(text);
    qv_Mem_Free(model->sourcePath);
    model->sourcePath = copy;
}

Model* qv_Model_Release(Model* model) {
    if (!model) return nullptr;
    return model->Release() ? nullptr : model;
}

Model* qv_Model_TryAddRef(Model* model) {
    if (!model) return nullptr;
    // The registry holds models until their last release; one still listed has a count of at least 1.
    qvRWSpinLockReadGuard guard(RegistryLock());
    const auto& models = Registry();
    if (std::find(models.begin(), models.end(), model) == models.end()) return nullptr;
    model->AddRef();
    return model;
}

void* qv_Model_ForEachLoaded(void* (*fn)(Model* model, void* user), void* user) {
    if (!fn) return nullptr;
    qvRWSpinLockReadGuard guard(RegistryLock());
    for (Model* model : Registry()) {
        if (void* result = fn(model, user)) return result;
    }
    return nullptr;
}

Model* qv_Model_FindLoaded(const char* wanted, std::uint32_t hash) {
    if (!wanted) return nullptr;
    qvRWSpinLockReadGuard guard(RegistryLock());
    for (Model* model : Registry()) {
        if (model->name && strcasecmp(model->name, wanted) == 0 && (hash == 0 || model->nameHash == hash)) return model;
    }
    return nullptr;
}

std::size_t qv_Model_GetLoadedCount() {
    qvRWSpinLockReadGuard guard(RegistryLock());
    return Registry().size();
}

bool qv_Model_ReplaceMaterial(Model* model, Material* newMaterial, Material* oldMaterial) {
    if (!model) return false;
    bool replaced = false;
    if (model->geometry) {
        for (ModelPart& part : model->geometry->parts) {
            if (part.material != oldMaterial) continue;
            if (newMaterial) newMaterial->AddRef();
            if (part.material) part.material->Release();
            part.material = newMaterial;
            replaced = true;
        }
    }
    if (model->appData) {
        for (ModelAppFace& face : model->appData->faces) {
            if (face.material != oldMaterial) continue;
            face.material = newMaterial;
            replaced = true;
        }
    }
    return replaced;
}

void qv_Model_ReleaseMaterials(Model* model) {
    if (!model) return;
    if (model->geometry) {
        for (auto part = model->geometry->parts.rbegin(); part != model->geometry->parts.rend(); ++part) {
            if (part->material) part->material->Release();
            part->material = nullptr;
        }
    }
    if (model->appData) {
        for (ModelAppFace& face : model->appData->faces) face.material = nullptr;
    }
}

void qv_Model_SetFaceColoursFromMaterials(Model* model) {
    if (!model || !model->appData) return;
    auto& faces = model->appData->faces;
    for (auto face = faces.rbegin(); face != faces.rend(); ++face) {
        if (!face->material) continue;
        const float* diffuse = face->material->mDiffuseColour;
        const std::uint32_t colour = qvColour{diffuse[0], diffuse[1], diffuse[2], 1.0f}.ToARGB();
        for (std::uint32_t& corner : face->colours) corner = colour;
    }
}

bool qv_Model_UsesMaterial(const Model* model, const Material* material) {
    if (!model) return false;
    if (model->geometry) {
        for (const ModelPart& part : model->geometry->parts) {
            if (part.material == material) return true;
        }
    }
    if (model->appData) {
        for (const ModelAppFace& face : model->appData->faces) {
            if (face.material == material) return true;
        }
    }
    return false;
}

void qv_Model_InstallLumpHooks() {
    qv_Lump_GetHooks().modelReplaceMaterial = [](Model* model, Material* newMaterial, Material* oldMaterial) {
        return qv_Model_ReplaceMaterial(model, newMaterial, oldMaterial);
    };
}
