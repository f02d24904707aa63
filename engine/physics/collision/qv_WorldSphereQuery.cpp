// The sphere query over the default world's bodies.
#include "engine/physics/collision/qv_WorldSphereQuery.h"

#include "engine/content/lump/qv_Lump.h"
#include "engine/maths/forms/qv_Shape.h"
#include "engine/maths/geometry/qv_Box.h"
#include "engine/physics/core/qv_PhysicsBody.h"
#include "engine/physics/core/qv_PhysicsObject.h"

void qv_World_QuerySphere(const qvV3& centre, float radius, std::vector<QV::Lump*>* out) {
    qvPhysicsWorld* world = qv_Physics_GetDefaultWorld();
    if (!world || !out) return;
    for (QV::Lump* lump = world->bodies; lump;) {
        qvPhysicsObject* body = lump->physicsObject;
        if (!body) break;  // a lump without a body ends the list: it has no link on
        if (body->shape) {
            qvBox box;
            qv_Box_Transform(&box, body->shape->bounds, lump->localMatrix);
            if (qv_Box_SphereTouches(box, centre, radius)) out->push_back(lump);
        }
        lump = body->nextLump;
    }
}
