#include "engine/graphics/effects/qv_VFXUpdateKernels.h"

#include "engine/graphics/effects/qv_VFXBehaviour.h"

namespace {

// Vertex-format bits that pick the group: the lit 32-byte vertices, and the texture-set field whose
// values above 0x800 give the 28-byte vertices with two texture sets.
constexpr std::uint32_t kLitFormatBits = 0x180;
constexpr std::uint32_t kTextureSetField = 0x1800;
constexpr std::uint32_t kOneTextureSet = 0x800;

enum RenderKind : int { kSpark = 1, kUnrotated, kCameraAndDirection, kCamera, kDirection, kFree };

}  // namespace

bool qv_VFX_SelectUpdateKernelByForce(const qvV3& force) {
    return force.x * force.x + force.y * force.y + force.z * force.z == 0.0f;
}

int qv_VFX_SelectUpdateKernel(const QV::VFXBehaviour& behaviour) {
    const bool emitterSpace = (behaviour.flags & QV::kVFXBehaviourUseWorldSpace) == 0;
    const bool noSecondary = (behaviour.flags & QV::kVFXBehaviourHasSecondaryEffect) == 0;
    const bool noDrag = behaviour.dragFactor.IsAlwaysZero();
    const bool noForce = qv_VFX_SelectUpdateKernelByForce(behaviour.forceVector);
    return 1 + 8 * emitterSpace + 4 * noSecondary + 2 * noDrag + noForce;
}

int qv_VFX_SelectRenderKernel(std::uint32_t flags, std::uint32_t vertexFormat) {
    if (flags & QV::kVFXBehaviourLumpModelsReady) return 0;
    int group;
    if (vertexFormat & kLitFormatBits) group = 1;
    else if ((vertexFormat & kTextureSetField) > kOneTextureSet) group = 3;
    else group = 5;
    if (!(flags & QV::kVFXBehaviourUseWorldSpace)) ++group;
    const bool camera = flags & QV::kVFXBehaviourFaceCamera;
    const bool direction = flags & QV::kVFXBehaviourFaceDirection;
    int kind;
    if (flags & QV::kVFXBehaviourSparkify) kind = kSpark;
    else if (!(flags & QV::kVFXBehaviourUseRotation)) kind = kUnrotated;
    else if (camera && direction) kind = kCameraAndDirection;
    else if (camera) kind = kCamera;
    else if (direction) kind = kDirection;
    else kind = kFree;
    return 6 * (group - 1) + kind;
}
