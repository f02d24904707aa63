// The lump factories of the lights: they live with the lights they make, above the lump library.
#include "engine/content/lump/qv_Lump.h"
#include "engine/graphics/data/light/qv_Light.h"

namespace QV {
namespace {

constexpr const char* kQvPointLightName = "PointLight";
constexpr float kQvPointLightRange = 100.0f;
constexpr float kQvPointLightInner = 22.5f;
constexpr float kQvPointLightOuter = 45.0f;
constexpr float kQvPointLightShadowNear = 1.0f;
constexpr float kQvPointLightDepthBias = 0.003f;
constexpr float kQvPointLightOrthoSize = 20.0f;

}  // namespace

// Null means the light could not be made, and then no lump exists either. A null matrix leaves the
// lump with the transform it was created with.
Lump* Lump::CreatePointLight(const qvM34* matrix) {
    const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};  // red, green, blue, intensity
    // The zeros and the null stand for no flags, no gobo and a shadow map of width and height 0;
    // the depth bias and orthographic size are passed all the same.
    Light* light = qv_Light_Create(kLightPoint, white, kQvPointLightRange, kQvPointLightInner, kQvPointLightOuter,
                                   kQvPointLightShadowNear, 0, nullptr, 0, 0, kQvPointLightDepthBias,
                                   kQvPointLightOrthoSize, kQvPointLightOrthoSize);
    if (!light) return nullptr;
    Lump* lump = CreateWithObject(kQvPointLightName, light);
    // The reference from qv_Light_Create is dropped only after the lump has been given the light;
    // dropped earlier, it could be the last one and free the light.
    light->Release();
    if (matrix) lump->SetMatrix(*matrix);
    return lump;
}

Lump* Lump::CreateLight(const qvM34* matrix, int kind, const float* colour, float range, float innerAngle,
                        float outerAngle, float shadowNear, std::uint32_t flags, qvImage* gobo, std::int32_t shadowWidth,
                        std::int32_t shadowHeight, float depthBias, float orthoWidth, float orthoHeight) {
    static const char* const kNames[] = {"DirLight", "PointLight", "SpotLight"};
    // This test has to come before kNames[kind], which has just three entries in the order of the
    // kind values, so 1 selects "PointLight".
    if (kind < kLightDirectional || kind > kLightSpot) return nullptr;
    Light* light = qv_Light_Create(kind, colour, range, innerAngle, outerAngle, shadowNear, flags, gobo, shadowWidth,
                                   shadowHeight, depthBias, orthoWidth, orthoHeight);
    if (!light) return nullptr;
    Lump* lump = CreateWithObject(kNames[kind], light);
    light->Release();
    if (matrix) lump->SetMatrix(*matrix);
    return lump;
}

}  // namespace QV
