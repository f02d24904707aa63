// Where a car's paint shows in a picture of the race: the sample car's red, the body lump under a car's
// root, and a point of the body's paint facing the eye, for the race tests that look for the player's car
// in a drawn frame or a screenshot.
#pragma once

#include <cstdint>
#include <string>

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Model.h"
#include "engine/maths/vector/qv_Vector.h"

namespace qv_app_test {

// The sample's paint: red well above green and blue. The road, the grass, the sky and the tyres are not.
inline bool IsPaint(const std::uint8_t* c) { return c[0] > c[1] + 40 && c[0] > c[2] + 40; }

// The lump's child of that name (the car's body hangs right under its root; a driver figure's body,
// named alike, lower down in the seat).
inline QV::Lump* ChildNamed(QV::Lump* lump, const char* name) {
    for (QV::Lump* child = lump->firstChild; child; child = child->nextSibling)
        if (child->GetName() && std::string(child->GetName()) == name) return child;
    return nullptr;
}

// A point of the body's paint facing the eye, in the world: of four points on the sides of its bounds (the
// cabin included) half way up them, above the wheel arches and below the cabin (over the rear wheel on the
// left and the right, the middle of the back and of the front), the nearest. Each lies on the body alone,
// clear of the doors, the bumper and the bonnet, so that without the body the frame shows the road, the
// sky or a tyre there.
inline qvV3 NearestPaintPoint(QV::Lump* body, const qvV3& eye) {
    qvM34 world{};
    body->GetWorldMatrix(&world);
    const auto* model = dynamic_cast<const QV::Model*>(body->GetObject());
    const qvV3 lo = model ? model->boundMin : qvV3{}, hi = model ? model->boundMax : qvV3{};
    const float x = 0.5f * (lo.x + hi.x), y = 0.5f * (lo.y + hi.y);
    const float overRearWheel = lo.z + 0.18f * (hi.z - lo.z);
    const qvV3 sides[4] = {{lo.x, y, overRearWheel}, {hi.x, y, overRearWheel}, {x, y, lo.z}, {x, y, hi.z}};
    qvV3 best{};
    float nearest = -1.0f;
    for (const qvV3& side : sides) {
        qvV3 at{};
        qv_V3_MulM34To(&at, side, world);
        const qvV3 away{at.x - eye.x, at.y - eye.y, at.z - eye.z};
        const float distance = qv_V3_Length(away);
        if (nearest < 0.0f || distance < nearest) nearest = distance, best = at;
    }
    return best;
}

}  // namespace qv_app_test
