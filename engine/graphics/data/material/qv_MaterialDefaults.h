// The two process-wide default materials ("Default" and "InvalidUV"), simple stand-alone materials (a
// name and one texture on the old-material effect), and small helpers around materials: layer transforms,
// the second layer, name matching.
//
// The defaults are one record: made when the renderer starts (after the effect scripts ran) and released
// at engine shut-down, both on the main thread.
#pragma once

#include <cstddef>

class qvImage;

namespace QV {
class Material;
class MaterialContext;
struct MaterialLayer;
}  // namespace QV

inline constexpr unsigned kQvDefaultMaterialColour = 0xFF4D4D4Du;
inline constexpr const char* kQvOldMaterialEffect = "MTL_emulation";

void qv_Material_CreateDefaults();
// Releases both defaults once (a second call does nothing).
void qv_Material_ReleaseDefaults();
QV::Material* qv_Material_GetDefault();
QV::Material* qv_Material_GetInvalidUV();

// A new material of the name on the old-material effect: the image (or the renderer's default texture)
// at texture id 0, cached sampler state 0 at sampler id 42.
QV::Material* qv_Material_CreateDefault(const char* name, qvImage* image);
// The same on another effect and cached sampler state (0..15). The material holds its own reference on
// the image.
QV::Material* qv_Material_CreateStandalone(const char* name, qvImage* image, const char* effect, int sampler);
// A material of the name on a new 64 x 64 image of the same name holding a checkerboard of the
// 0xAARRGGBB colours a and b in 4 x 4 pixel squares (b in the top-left square); the material holds the
// image. Null when the image cannot be made (no graphics device).
QV::Material* qv_Material_CreateChecker(const char* name, unsigned a, unsigned b);
// "PedsDamageCrossSection" with the image of that name (the default texture when it does not load).
QV::Material* qv_Material_CreatePedCrossSection(const char* imageName);
QV::Material* qv_Material_New(const char* name);
// A material named after the path, filled from the bytes; null (the material gone) when they do not read.
QV::Material* qv_Material_CreateFromMemory(const char* path, const void* data, std::size_t size, bool isMT2,
                                           const QV::MaterialContext* context);
// Copies six floats into the layer's transform, adding layers up to the index: 0.
int qv_SetMaterialTransformPtr(QV::Material* material, int layer, const float transform[6]);
// Drops the layer's transform (nothing for a layer outside the list): 0.
int qv_Material_FreeLayerTransform(QV::Material* material, int layer);
QV::MaterialLayer* qv_Material_GetSecondLayer(QV::Material* material);
// The material when name equals its name or short name ignoring case, else null.
QV::Material* qv_Material_MatchName(QV::Material* material, const char* name);
