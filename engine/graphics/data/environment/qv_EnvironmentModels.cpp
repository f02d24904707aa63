// Ground and skybox models, and their lumps.
#include "engine/graphics/data/environment/qv_EnvironmentModels.h"

#include "engine/content/context/qv_ContentContext.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Material.h"
#include "engine/content/model/qv_Model.h"
#include "engine/content/model/qv_ModelFinalise.h"
#include "engine/content/model/qv_ModelPrimitives.h"
#include "engine/content/model/qv_ModelSolids.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/image/qv_ImageFlags.h"
#include "engine/graphics/data/image/qv_ImageFormat.h"
#include "engine/graphics/data/image/qv_ImageOps.h"
#include "engine/graphics/data/loading/qv_ImageByName.h"
#include "engine/graphics/data/material/qv_MaterialDefaults.h"
#include "engine/graphics/device/qv_Effect.h"
#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/graphics/device/qv_RenderDevice.h"
#include "engine/graphics/device/qv_SamplerDesc.h"
#include "engine/graphics/device/qv_ShaderParams.h"
#include "engine/system/diag/qv_Error.h"
#include "engine/system/memory/qv_Memory.h"
#include "platform/d3d11/qvD3D_Device.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

using QV::Material;
using QV::Model;
using QV::ModelAppFace;

namespace {

constexpr float kByteToUnit = 0.003921569f;  // 1/255
constexpr float kSecondSetScale = 2.3f;
constexpr std::uint8_t kBlendModulate = 2;   // QV_BLEND_MODE_MODULATE
constexpr std::uint32_t kSkyboxCornerColour = 0xFF7F7F7Fu;
constexpr float kSkyboxHalf = 50.0f;
constexpr std::uint32_t kSkyboxTessellation = 4;
constexpr int kSkyboxSides = 6;

// The cube's corners, and its faces wound towards the inside: two per side, side s = faces 2s and 2s + 1.
constexpr float kSkyboxVertices[8][3] = {{-1, 1, -1}, {1, 1, -1}, {1, -1, -1}, {-1, -1, -1},
                                         {-1, 1, 1},  {1, 1, 1},  {1, -1, 1},  {-1, -1, 1}};
constexpr int kSkyboxFaces[12][3] = {{0, 2, 1}, {0, 3, 2}, {5, 7, 4}, {5, 6, 7}, {4, 3, 0}, {4, 7, 3},
                                     {1, 6, 5}, {1, 2, 6}, {0, 5, 4}, {0, 1, 5}, {2, 7, 6}, {2, 3, 7}};
// The six-file skybox names its first two sides the other way round (side 0 is z = 50).
constexpr int kSkyboxFilesFaces[12][3] = {{5, 7, 4}, {5, 6, 7}, {0, 2, 1}, {0, 3, 2}, {4, 3, 0}, {4, 7, 3},
                                          {1, 6, 5}, {1, 2, 6}, {0, 5, 4}, {0, 1, 5}, {2, 7, 6}, {2, 3, 7}};

qvImage* LoadImage(const char* name) {
    if (!name) return nullptr;
    const QV::LumpContext context;
    return qv_Image_Load(name, &context);
}

bool PartHolds(const Model* model, const Material* material) {
    if (!model || !model->geometry) return false;
    for (const QV::ModelPart& part : model->geometry->parts) {
        if (part.material == material) return true;
    }
    return false;
}

// The faces point at their materials without references of their own; once the model is finalised its
// render parts hold them, and the builder lets go of the reference it made them with. Without render
// parts (no renderer to build them) the builder's reference stays, so that the faces never point at a
// freed material.
void HandOverMaterial(const Model* model, Material* material) {
    if (material && PartHolds(model, material)) material->Release();
}

// The model on a new lump of the name (an empty lump without a model).
QV::Lump* ModelLump(const char* lumpName, Model* model) {
    auto* lump = new QV::Lump(lumpName);
    if (model) {
        lump->SetObject(model);
        model->Release();
    }
    return lump;
}

Material* GroundMaterial(const char* textureFile, const char* secondTextureFile) {
    qvImage* image = LoadImage(textureFile);
    Material* material = qv_Material_CreateDefault("GroundMatt", image);
    if (image) qv_Image_Release(image);  // the material holds its own
    material->MarkConstantsChanged();
    material->mDiffuseColour[0] = material->mDiffuseColour[1] = material->mDiffuseColour[2] = 1.0f;
    if (secondTextureFile) {
        material->SetLayerCount(2);
        QV::MaterialLayer& layer = material->GetSecondLayer();
        qvImage* second = LoadImage(secondTextureFile);
        layer.SetImage(second);
        if (second) qv_Image_Release(second);
        layer.code = kBlendModulate;
        layer.option2 = 0;  // texture-coordinate set 0
        material->mFlags &= ~QV::kMaterialFlag_Lit;
        material->mFlags |= kQvGroundSecondLayerFlag;
    }
    return material;
}

// The whole height-map file, by the size the file layer records; false when it cannot be opened, the
// error state then as it was (a ground without its map is no error of the ground's).
bool ReadHeightMap(const char* path, std::vector<std::uint8_t>* bytes) {
    const int last = qv_Error_GetLast();
    const int current = qv_Error_GetCurrent();
    qvFileHandle* file = path ? qv_FOpen(path, "rb") : nullptr;
    if (!file) {
        // A non-zero current code is always the last one as well.
        if (last == 0) qv_Error_Reset();
        else qv_Error_Set(last);
        if (current == 0) qv_Error_Clear();
        return false;
    }
    const std::uint64_t size = qv_FSize(file);
    bytes->assign(static_cast<std::size_t>(size), 0);
    const std::size_t read = size ? qv_FRead(file, bytes->data(), bytes->size(), false) : 0;
    bytes->resize(read);
    qv_FClose(file);
    return true;
}

Material* SkyboxSide(int side) {
    char name[64];
    std::snprintf(name, sizeof name, "skybox%i", side);
    auto* material = new Material(name);
    material->MarkConstantsChanged();
    material->mDiffuseColour[0] = material->mDiffuseColour[1] = material->mDiffuseColour[2] = 1.0f;
    return material;
}

// Corner colours, smoothing group 0 and the inset texture coordinates of face f of a skybox.
void SkyboxFace(ModelAppFace& face, int f, const int corners[3], Material* material) {
    for (int c = 0; c < 3; ++c) face.vertices[c] = corners[c];
    face.material = material;
    face.smoothing = 0;
    const float t = qv_Material_HalfTexel(material);
    const float uv[3][2] = {{1.0f - t, t}, {(f & 1) ? 1.0f - t : t, 1.0f - t}, {t, (f & 1) ? 1.0f - t : t}};
    for (int c = 0; c < 3; ++c) {
        face.uv[c * 4 + 0] = uv[c][0];
        face.uv[c * 4 + 1] = uv[c][1];
        face.colours[c] = kSkyboxCornerColour;
    }
}

Model* BeginSkybox(const char* name) {
    Model* model = qv_Model_BeginBuild(name, 8, 12);
    if (!model) return nullptr;
    for (int v = 0; v < 8; ++v) {
        model->appData->vertices[static_cast<std::size_t>(v)].position = {
            kSkyboxVertices[v][0] * kSkyboxHalf, kSkyboxVertices[v][1] * kSkyboxHalf, kSkyboxVertices[v][2] * kSkyboxHalf};
    }
    return model;
}

// The protocol's finalisation without the colour refresh: the skyboxes keep their own corner colours.
void FinishSkybox(Model* model) {
    const QV::ModelContext fresh;
    qv_Model_Finalise(model, kModelPrimitiveFinalise, &fresh);
}

// A sampler state of the default description, made on the render device while the graphics system is
// in use; null without one.
qvD3D11SamplerState* DefaultSamplerState() {
    QV::Graphics::SamplerDesc desc;
    qv_SamplerDesc_SetDefaults(&desc);
    qvServiceUseGuard<QV::GraphicSystem> use(QV::GraphicSystem::Instance());
    QV::Graphics::RenderDevice* device = use ? use->GetRenderDevice() : nullptr;
    return device ? device->CreateSamplerState(desc) : nullptr;
}

// Side s of the six-file skybox with its image file bound for slot 0 and a default sampler in slot 42.
void BindSkyboxFile(Material* material, const char* files, int side) {
    char name[kQvSkyboxFileNameChars + 1] = {};
    std::memcpy(name, files + kQvSkyboxFileNameChars * side, kQvSkyboxFileNameChars);  // a full name has no end
    qvImage* image = LoadImage(name);
    material->GetLayers()[0].SetImage(image);
    qvD3D11SamplerState* sampler = DefaultSamplerState();
    if (material->SetTextureSlot(QV::Graphics::kQvTexId_DiffuseColour, image) && material->GetEffect())
        material->GetEffect()->SetImage(QV::Graphics::kQvTexId_DiffuseColour, nullptr);
    material->mState &= ~QV::kMaterialState_VirtualUploaded;
    if (material->SetSamplerSlot(QV::Graphics::kQvSamplerId_Diffuse, sampler) && material->GetEffect())
        material->GetEffect()->ClearSampler(QV::Graphics::kQvSamplerId_Diffuse);
    if (sampler) sampler->Release();  // the slot holds its own
    if (image) qv_Image_Release(image);
}

}  // namespace

Model* qv_Model_CreateGround(const char* name, const char* heightMapFile, const char* secondTextureFile, const char* textureFile,
                             float size, float heightScale) {
    std::vector<std::uint8_t> heights;
    if (!ReadHeightMap(heightMapFile, &heights)) return nullptr;
    const int n = static_cast<int>(std::sqrt(static_cast<double>(heights.size())));
    // Fewer than 2 x 2 samples make no face (and a spacing of size / 0).
    if (n < 2) {
        qv_Error_Set(QV_ERR_INVALID_PARAMETER);
        return nullptr;
    }
    const float spacing = size / static_cast<float>(n);
    const float half = size * 0.5f;
    Model* model = qv_Model_BeginBuild(name, n * n, (2 * n - 2) * (n - 1));
    if (!model) return nullptr;
    Material* material = GroundMaterial(textureFile, secondTextureFile);
    std::vector<QV::ModelAppVertex>& vertices = model->appData->vertices;
    float z = -half;
    for (int r = 0; r < n; ++r) {
        float x = -half;
        for (int c = 0; c < n; ++c) {
            const std::size_t i = static_cast<std::size_t>(r * n + c);
            vertices[i].position = {x, static_cast<float>(heights[i]) * heightScale * kByteToUnit, z};
            x += spacing;
        }
        z += spacing;
    }
    const float inverse = 1.0f / size;
    std::size_t f = 0;
    for (int r = 0; r + 1 < n; ++r) {
        for (int c = 0; c + 1 < n; ++c) {
            const int l = r * n + c;
            const int quads[2][3] = {{l, l + n + 1, l + 1}, {l, l + n, l + n + 1}};
            for (const auto& corners : quads) {
                ModelAppFace& face = model->appData->faces[f++];
                face.material = material;
                face.smoothing = 1;
                for (int k = 0; k < 3; ++k) {
                    face.vertices[k] = corners[k];
                    const qvV3& p = vertices[static_cast<std::size_t>(corners[k])].position;
                    const float u = (p.x + half) * inverse;
                    const float v = (p.z + half) * inverse;
                    face.uv[k * 4 + 0] = u;
                    face.uv[k * 4 + 1] = v;
                    face.uv[k * 4 + 2] = u * kSecondSetScale;
                    face.uv[k * 4 + 3] = v * kSecondSetScale;
                }
            }
        }
    }
    qv_Model_FinishBuild(model);
    HandOverMaterial(model, material);
    return model;
}

Model* qv_Model_CreateSkybox(const char* name, qvImage* image) {
    Model* model = BeginSkybox(name);
    if (!model) return nullptr;
    Material* sides[kSkyboxSides] = {};
    for (int f = 0; f < 12; ++f) {
        Material*& material = sides[f / 2];
        if (!(f & 1)) {
            material = SkyboxSide(f / 2);
            if (material->GetLayers().empty()) material->SetLayerCount(1);
            material->GetLayers()[0].SetImage(image);
            material->mFlags |= kQvSkyboxMaterialFlags;
        }
        SkyboxFace(model->appData->faces[static_cast<std::size_t>(f)], f, kSkyboxFaces[f], material);
    }
    FinishSkybox(model);
    for (Material* material : sides) HandOverMaterial(model, material);
    return model;
}

Model* qv_Model_CreateSkyboxFromFiles(const char* name, const char* files, std::vector<Material*>* materials) {
    Model* model = BeginSkybox(name);
    if (!model) return nullptr;
    // The local list holds each material's first reference.
    std::vector<Material*> local;
    Material* material = nullptr;
    for (int f = 0; f < 12; ++f) {
        if (!(f & 1)) {
            material = SkyboxSide(f / 2);
            if (std::find(local.begin(), local.end(), material) == local.end()) local.push_back(material);
            material->SetLayerCount(1);
            if (files) BindSkyboxFile(material, files, f / 2);
            material->mFlags |= kQvSkyboxMaterialFlags;
        }
        SkyboxFace(model->appData->faces[static_cast<std::size_t>(f)], f, kSkyboxFilesFaces[f], material);
    }
    // The result does not decide: a side left whole still shows its image.
    qv_Model_Tessellate(model, kSkyboxTessellation);
    FinishSkybox(model);
    if (materials) {
        for (Material* old : *materials) qv_Material_Release(old);
        materials->clear();
        for (Material* m : local) {
            m->AddRef();
            materials->push_back(m);
        }
    }
    for (Material* m : local) {
        if (materials) m->Release();  // the output list holds it now
        else HandOverMaterial(model, m);
    }
    return model;
}

namespace QV {

Lump* Lump::CreateGround(const char* text, const char* heightMapFile, const char* secondTextureFile, const char* textureFile,
                         float size, float heightScale) {
    return ModelLump(text, qv_Model_CreateGround(text, heightMapFile, secondTextureFile, textureFile, size, heightScale));
}

Lump* Lump::CreateSkybox(const char* text, qvImage* image) { return ModelLump("SB", qv_Model_CreateSkybox(text, image)); }

Lump* Lump::CreateBrokenBox() {
    // The broken box wears a red and blue checkerboard, so that its faults show on screen.
    constexpr int kSide = 256;
    constexpr int kCells = 4;
    qvImage* image = qv_Image_Create(kSide, kSide, QV_IMAGE_565, kQvImageCreate_GpuOnly | kQvImageCreate_KeepUncompressed,
                                     nullptr, nullptr);
    if (image) qv_Image_FillChecker(image, 0xFFFF0000u, 0xFF0000FFu, kCells, kCells);
    Material* material = qv_Material_CreateDefault("BrokenBoxMaterial", image);
    if (image) qv_Image_Release(image);  // the material holds its own
    Lump* lump = ModelLump("BrokenBox", qv_Model_CreateBrokenBox(material));
    lump->SetMaterial(material);
    if (material) material->Release();  // the lump holds its own
    return lump;
}

Lump* Lump::CreateSkyboxFromFiles(const char* text, const char* files, std::vector<Material*>* materials) {
    return ModelLump("SB", qv_Model_CreateSkyboxFromFiles(text, files, materials));
}

}  // namespace QV
