// Level faces made in code for the collision tests: a triangle with its plane, as the level loader would
// have filled it in.
#pragma once

#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/collision/qv_DynFaceCaches.h"

#include <cstdint>

namespace qv_physics_test {

// The face through a, b and c in that order, facing by the right-hand rule ((b - a) x (c - a)), with the
// given flags; every other field zero.
inline qvFace TriangleFace(const qvV3& a, const qvV3& b, const qvV3& c, std::uint32_t flags = 0) {
    qvFace face{};
    face.flags = flags;
    face.vertices[0] = a;
    face.vertices[1] = b;
    face.vertices[2] = c;
    qvV3 e1, e2;
    qv_V3_SubTo(&e1, b, a);
    qv_V3_SubTo(&e2, c, a);
    face.normal = qv_V3_CrossOf(e1, e2);
    face.normal.Normalise();
    face.planeDistance = qv_V3_Dot(face.normal, a);
    return face;
}

}  // namespace qv_physics_test
