#include "game/levels/accessories/CRotatingAccessory.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/accessories/qv_DynAccessoryBody.h"
#include "engine/maths/forms/qv_Shape.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/core/qv_PhysicsJoint.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/text/qv_TextKeyValue.h"
#include "game/levels/accessories/AccessoryAudio.h"

namespace {

constexpr float kRotatingDegreesToRadians = 0.017453292f;
constexpr float kRotatingOneOver180 = 0.0055555557f;
constexpr float kRotatingMsPerTurn = 360000.0f;
// The angular state of a hinge joint (one free axis, the cross product of the two held ones).
constexpr int kRotatingHingeState = 2;

// The hinge a body turns about: its joint record when the joint's angular state is a hinge.
const qvPhysicsJoint* RotatingHingeOf(const qvPhysicsObject* body) {
    const qvPhysicsJoint* joint = body ? body->joint : nullptr;
    return joint && qv_Joint_AngularState(*joint) == kRotatingHingeState ? joint : nullptr;
}

// The point a jointed body turns about: its joint's anchor on the body (null for a body without a joint).
const qvV3* RotatingPivotOf(const qvPhysicsObject* body) { return body && body->joint ? &body->joint->anchorA : nullptr; }

}  // namespace

// ---- The pieces --------------------------------------------------------------------------------------------------

qvM33 Rotating_AxisRotation(const qvV3& a, float radians) {
    const float c = std::cos(radians);
    const float s = std::sin(radians);
    const float C = 1.0f - c;
    qvM33 r{};
    r.m[0][0] = C * a.x * a.x + c;
    r.m[0][1] = C * a.x * a.y + s * a.z;
    r.m[0][2] = C * a.x * a.z - s * a.y;
    r.m[1][0] = C * a.x * a.y - s * a.z;
    r.m[1][1] = C * a.y * a.y + c;
    r.m[1][2] = C * a.y * a.z + s * a.x;
    r.m[2][0] = C * a.x * a.z + s * a.y;
    r.m[2][1] = C * a.y * a.z - s * a.x;
    r.m[2][2] = C * a.z * a.z + c;
    return r;
}

std::int32_t Rotating_PeriodMs(float degreesPerSecond) {
    // A speed of 0 never turns: no period (the division would be by zero).
    if (degreesPerSecond == 0.0f || !std::isfinite(degreesPerSecond)) return 0;
    const float period = kRotatingMsPerTurn / degreesPerSecond;
    return static_cast<std::int32_t>(period);
}

float Rotating_AngularSpeedValue(float degreesPerMs) {
    const float value = std::fabs(degreesPerMs * 2.0f * 1000.0f * kQvPi * kRotatingOneOver180);
    return std::max(value, kQvRotatingMinAngularSpeed);
}

qvBox Rotating_SweptBounds(const qvBox& box, const qvV3& pivot) {
    const qvV3 low{pivot.x - box.min.x, pivot.y - box.min.y, pivot.z - box.min.z};  // the mirrored minimum
    const qvV3 high{box.max.x - pivot.x, box.max.y - pivot.y, box.max.z - pivot.z};
    const qvV3 e{std::max(low.x, high.x), std::max(low.y, high.y), std::max(low.z, high.z)};
    const float r = qv_V3_Length(e);
    return {{-r, -r, -r}, {r, r, r}};
}

// ---- The type ------------------------------------------------------------------------------------------------------

int CRotatingAccessory::Initialise(qvDynAccessoryType* type, const char* parameters) {
    m_owner = type;
    const std::string text = parameters ? parameters : "";
    float speed = 0.0f;
    if (!qv_Text_GetFloat(text, "speed", &speed)) speed = 0.0f;
    m_degreesPerMs = speed * 0.001f;
    m_periodMs = Rotating_PeriodMs(speed);
    float axis[3] = {0.0f, 1.0f, 0.0f};
    if (qv_Text_GetVector3(text, "axis", axis)) m_axis = {axis[0], axis[1], axis[2]};
    if (qv_V3_LengthSquared(m_axis) == 0.0f) {
        // A zero axis has no direction to turn about (normalising it would divide by zero).
        qv_Log("Accessory %s: RotatingAccessory axis is zero, turning about Y", type ? type->typeName.c_str() : "");
        m_axis = {0.0f, 1.0f, 0.0f};
    }
    if (const qvPhysicsJoint* hinge = RotatingHingeOf(TemplateBody())) {
        const qvV3 free = qv_V3_CrossOf(hinge->angularAxis1, hinge->angularAxis2);
        const float squared = qv_V3_LengthSquared(free);
        if (squared <= kQvRotatingAxisEpsilon) {
            m_axis = {1.0f, 0.0f, 0.0f};
        } else {
            qv_V3_NormaliseTo(&m_axis, free);
        }
    }
    // The animated accessory instance drives the body's motion; every placed copy inherits the flag.
    if (type && type->templateLump) qv_DynBody_SetAnimationDriven(type->templateLump->physicsObject, true);
    return 0;
}

const qvPhysicsObject* CRotatingAccessory::TemplateBody() const {
    const QV::Lump* root = m_owner ? m_owner->templateLump : nullptr;
    return root ? root->physicsObject : nullptr;
}

void CRotatingAccessory::OnInstanceCreated(QV::Lump* instance, qvDynAccessoryType* type, void* data) {
    (void)data;
    if (!instance) return;
    auto* animated = new qvDynAnimatedAccessoryInstance(type ? type : m_owner, instance, &m_motion);  // kept by the lump
    animated->SetMaximumAngularSpeed(Rotating_AngularSpeedValue(m_degreesPerMs));
    if (AccessoryAudioSettings* audio = GetAudioSettings(); audio && AccessoryAudio_GetEntryCount() < kQvAccessoryAudioMaxEntries)
        AccessoryAudio_AddEntry(audio, instance);
}

float CRotatingAccessory::AngleAt(std::int32_t timeMs) const {
    if (m_degreesPerMs == 0.0f) return 0.0f;
    // A period below one millisecond is 0: the angle is then taken without wrapping.
    const std::int32_t wrapped = m_periodMs != 0 ? timeMs % m_periodMs : timeMs;
    return static_cast<float>(wrapped) * m_degreesPerMs;
}

bool CRotatingAccessory::Animate(qvDynAnimatedAccessoryInstance* instance, qvM34* out, std::int32_t timeMs) {
    if (!instance || !out) return false;
    qvV3 axis = m_axis;
    qv_V3_NormaliseTo(&axis, m_axis);
    const qvM33 turn = Rotating_AxisRotation(axis, AngleAt(timeMs) * kRotatingDegreesToRadians);
    const qvM34& placed = instance->GetPlacement();
    qvM33 base{};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) base.m[r][c] = placed.m[r][c];
    qvM33 rotation{};
    qv_M33_Mul(&rotation, turn, base);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) out->m[r][c] = rotation.m[r][c];
    for (int c = 0; c < 3; ++c) out->m[3][c] = placed.m[3][c];
    if (const qvV3* pivot = RotatingPivotOf(TemplateBody())) {
        // The joint's point stays where it was placed while the body turns about it.
        const qvV3& p = *pivot;
        qvV3 placedPoint;
        qv_V3_MulM34To(&placedPoint, p, placed);
        qvV3 turned;
        qv_V3_MulM34RotationTo(&turned, p, *out);
        out->m[3][0] = placedPoint.x - turned.x;
        out->m[3][1] = placedPoint.y - turned.y;
        out->m[3][2] = placedPoint.z - turned.z;
    }
    return true;
}

void CRotatingAccessory::GetBoundsAndMatrix(qvDynAnimatedAccessoryInstance* instance, qvBox* bounds, qvM34* placement) {
    QV::Lump* lump = instance ? instance->GetLump() : nullptr;
    if (placement) {
        if (lump) *placement = lump->localMatrix;
        else qv_M34_SetIdentity(placement);
    }
    if (!bounds) return;
    const qvPhysicsObject* body = lump && lump->physicsObject ? lump->physicsObject : TemplateBody();
    if (!body || !body->shape) {
        *bounds = qvBox{};
        return;
    }
    const qvV3* pivot = RotatingPivotOf(body);
    *bounds = Rotating_SweptBounds(body->shape->bounds, pivot ? *pivot : qvV3{0.0f, 0.0f, 0.0f});
}
