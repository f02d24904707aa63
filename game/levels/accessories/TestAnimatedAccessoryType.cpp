/*
 * Works out a vertical bob from the time alone and adds it to an instance's stored placement, so
 * nothing accumulates from one call to the next. Initialise supplies the height and the owning
 * type that the other methods fall back on.
 */
#include "game/levels/accessories/TestAnimatedAccessoryType.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/content/lump/qv_Lump.h"
#include "engine/maths/forms/qv_Shape.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/system/text/qv_TextKeyValue.h"

namespace {

constexpr float kBobDegreesToRadians = 0.017453292f;
// Half a turn of the sine over the first 9 seconds of the cycle: the rise and the fall.
constexpr float kBobDegreesPerMs = 180.0f / 9000.0f;

}  // namespace

int TestAnimatedAccessoryType::Initialise(qvDynAccessoryType* type, const char* parameters) {
    m_owner = type;
    const std::string text = parameters ? parameters : "";
    if (!qv_Text_GetFloat(text, "height", &m_height)) m_height = 0.0f;
    return 0;
}

void TestAnimatedAccessoryType::OnInstanceCreated(QV::Lump* instance, qvDynAccessoryType* type, void* data) {
    (void)data;
    if (instance) new qvDynAnimatedAccessoryInstance(type ? type : m_owner, instance, &m_motion);  // kept by the lump
}

float TestAnimatedAccessoryType::RaiseAt(std::int32_t timeMs) const {
    // The remainder is taken on integers, so long running times lose no precision as floats. At
    // 4500 ms the angle is 90 degrees and the raise is the full height; at 10500 ms it is 210
    // degrees, the sine is negative and, for a positive height, the maximum gives 0.
    const float degrees = static_cast<float>(timeMs % kQvTestAnimationCycleMs) * kBobDegreesPerMs;
    return std::max(std::sin(degrees * kBobDegreesToRadians) * m_height, 0.0f);
}

bool TestAnimatedAccessoryType::Animate(qvDynAnimatedAccessoryInstance* instance, qvM34* out, std::int32_t timeMs) {
    if (!instance || !out) return false;
    *out = instance->GetPlacement();
    // Row 3 of the matrix is the translation, so only the vertical position changes.
    out->m[3][1] += RaiseAt(timeMs);
    return true;
}

void TestAnimatedAccessoryType::GetBoundsAndMatrix(qvDynAnimatedAccessoryInstance* instance, qvBox* bounds, qvM34* placement) {
    QV::Lump* lump = instance ? instance->GetLump() : nullptr;
    if (placement) {
        if (lump) *placement = lump->localMatrix;
        else qv_M34_SetIdentity(placement);
    }
    if (!bounds) return;
    const QV::Lump* root = m_owner ? m_owner->templateLump : nullptr;
    // The lump's own body comes first; without one, the body of the type's template lump stands
    // in.
    const qvPhysicsObject* body = lump && lump->physicsObject ? lump->physicsObject : root ? root->physicsObject : nullptr;
    *bounds = body && body->shape ? body->shape->bounds : qvBox{};
    // With a height of 0 or more, the raised top covers the highest point of the bob.
    if (body && body->shape) bounds->max.y += m_height;
}
