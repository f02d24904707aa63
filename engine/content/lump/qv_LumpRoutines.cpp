// Lump path follower, forward probe and half-turn matrix.
#include "engine/content/lump/qv_LumpRoutines.h"

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_ModelMesh.h"
#include "engine/maths/lump/qv_LumpObject.h"
#include "engine/maths/vector/qv_Orientation.h"
#include "engine/maths/curves/qv_Spline.h"

#include <cmath>

namespace QV {

// Moves the distance first, then places the lump from it, so a dt of 0 still rewrites the matrix.
// Without a lump or either spline nothing changes, the distance included.
void LumpPathFollower::Update(float dt) {
    if (!lump || !position || !target) return;
    distance += speed * dt;
    const float length = position->total_length;
    // The negated comparison also sends a NaN length here, which a plain test for zero or less
    // would let through.
    if (!(length > 0.0f)) {
        distance = 0.0f;  // a spline without length has nowhere to go (and subtracting 0 would never end)
    } else if (distance > length) {
        // The remainder, as repeated subtraction would leave it, without a loop as long as the distance.
        distance = position->closed ? length : distance - std::ceil(distance / length - 1.0f) * length;
        // Rounding in the division can leave a little more than one length, which this takes off.
        // With length 10, distance 25 wraps to 5, while 20 becomes 10 and not 0, so an exact
        // multiple rests at the end.
        if (distance > length) distance -= length;
    }
    // The parameter is measured on the position spline alone and reused for the target, so the
    // look-at point keeps step by parameter, not by its own distance.
    const float u = qv_Spline_ParamAtDistance(position, distance, 0.01f);
    qvV3 from, to;
    qv_Spline_PositionAt(&from, position, u);
    qv_Spline_PositionAt(&to, target, u);
    qvM34 matrix;
    qv_M33_FromDirUp(&matrix, qvV3{to.x - from.x, to.y - from.y, to.z - from.z}, qvV3{0.0f, 1.0f, 0.0f});
    matrix.m[3][0] = from.x;
    matrix.m[3][1] = from.y;
    matrix.m[3][2] = from.z;
    lump->MarkMatrixDirty();
    lump->localMatrix = matrix;
}

}  // namespace QV

QV::LumpPathFollower* qv_LumpPathFollower_Create(QV::Lump* lump, const QV::Spline* position, const QV::Spline* target,
                                                 float speed) {
    auto* follower = new QV::LumpPathFollower();
    follower->lump = lump;
    follower->position = position;
    follower->target = target;
    follower->speed = speed;
    return follower;
}

bool qv_Lump_ProbeForward(QV::Lump* root, const QV::Lump* source, qvV3* point, qvV3* normal, QV::Material** material) {
    if (material) *material = nullptr;
    if (!root || !source) return false;
    // The local matrix is used as it stands, so the placement of the source's parents does not
    // enter the ray.
    const qvM34& m = source->localMatrix;
    QV::LumpRay ray{{m.m[3][0], m.m[3][1], m.m[3][2]}, {m.m[2][0], m.m[2][1], m.m[2][2]}, 1};
    QV::Lump* hit = nullptr;
    int face = -1;
    qvV3 at{};
    if (!QV::Lump::RayIntersect(root, ray, nullptr, nullptr, &hit, &face, &at, nullptr, nullptr)) return false;
    if (point) *point = at;
    const QV::Model* model = hit && hit->object ? hit->object->GetModel() : nullptr;
    if (normal) {
        *normal = {0.0f, 1.0f, 0.0f};
        // The face stays at -1 unless the intersection names one, and a negative face must not
        // reach the model lookups.
        if (model && face >= 0) {
            qvPlane plane;
            qv_Model_GetFacePlane(model, face, &plane, hit);
            *normal = plane.n;
        }
    }
    if (material && model && face >= 0) *material = qv_Model_GetFaceMaterial(model, face);
    return true;
}

void qv_Lump_SetHalfTurnMatrix(const qvV3& position, QV::Lump* target, const QV::Lump* source) {
    if (!target || !source) return;
    // Works on a copy, so source and target may be the same lump.
    qvM34 m = source->localMatrix;
    // Negating two rows keeps the handedness, where negating one would mirror the lump. A Z row of
    // (0, 0, 1) becomes (0, 0, -1) and the Y row stays.
    for (int row : {0, 2})
        for (float& value : m.m[row]) value = -value;
    m.m[3][0] = position.x;
    m.m[3][1] = position.y;
    m.m[3][2] = position.z;
    target->MarkMatrixDirty();
    target->localMatrix = m;
}
