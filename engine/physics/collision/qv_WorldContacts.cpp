// Contact velocities, the stepping flag and contact rings.
#include "engine/physics/collision/qv_WorldContacts.h"

#include "engine/content/lump/qv_Lump.h"
#include "engine/physics/core/qv_PhysicsState.h"
#include "engine/replay/qv_ARPlayback.h"
#include "engine/maths/forms/qv_Shape.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/collision/qv_DynFaceCaches.h"
#include "engine/physics/collision/qv_FaceTests.h"
#include "engine/physics/collision/qv_PhysicsContact.h"
#include "engine/physics/collision/qv_WorldCollide.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/physics/core/qv_StepRecords.h"

namespace {

// n . (v + w x r), with the body's world velocity taken into its own axes.
float PointNormalSpeed(const qvPhysicsObject* body, const qvV3& normal, const qvV3& arm) {
    const qvM34& m = body->worldMatrix;
    const qvV3& v = body->velocity;
    // The matrix rows are the body's axes in world space, so dotting the velocity with each row
    // applies the inverse rotation without inverting the matrix. Spin, arm and normal are used as
    // they are, since they already are in body axes.
    qvV3 local{v.x * m.m[0][0] + v.y * m.m[0][1] + v.z * m.m[0][2], v.x * m.m[1][0] + v.y * m.m[1][1] + v.z * m.m[1][2],
               v.x * m.m[2][0] + v.y * m.m[2][1] + v.z * m.m[2][2]};
    qv_V3_Add(&local, qv_V3_CrossOf(body->omega, arm));
    return qv_V3_Dot(normal, local);
}

// The given body is cleared whether or not it has a joint; below it, an active child without a
// joint is passed over together with its whole subtree.
void ClearMarks(qvPhysicsObject* body) {
    body->islandNumber = 0;
    for (qvPhysicsObject* child = body->activeFirstChild; child; child = child->activeNext) {
        if (child->joint) ClearMarks(child);
    }
}

}  // namespace

float qv_Contact_NormalVelocity(const qvPhysicsContact& contact) {
    // Positive means approaching: with normal (0, 1, 0), no spin and a velocity of (0, -3, 0) on
    // an unrotated body, the dot product is -3 and the value 3. Without a body B the other side
    // counts as still.
    float value = -PointNormalSpeed(contact.bodyA, contact.normalA, contact.pointA);
    if (contact.bodyB) value += PointNormalSpeed(contact.bodyB, contact.normalB, contact.pointB);
    return value;
}

int qv_Contacts_NormalVelocities(const qvPhysicsContact* contacts, int count) {
    int written = 0;
    const int n = count < kQvNormalVelocitySlots ? count : kQvNormalVelocitySlots;
    for (int i = 0; i < n; ++i) {
        // A skipped contact takes no slot, so table index and contact index can differ: if contact
        // 1 of three carries the flag, contact 2 lands in slot 1. Slots from the returned count on
        // keep their earlier values.
        if (contacts[i].kind & kQvContactFlag_SkipVelocity) continue;
        qv_Physics_State().session.collision.normalVelocities[written++] = qv_Contact_NormalVelocity(contacts[i]);
    }
    return written;
}

const float* qv_Contacts_GetNormalVelocityTable() { return qv_Physics_State().session.collision.normalVelocities; }

bool qv_Body_FormsMeetFace(const qvPhysicsObject* body, const qvFace& face) {
    for (const qvForm* form = body && body->shape ? body->shape->forms : nullptr; form; form = form->next) {
        if (qv_Form_TakesPart(*form) && qv_DynFace_IntersectsForm(face, *form, &body->worldMatrix)) return true;
    }
    return false;
}

void qv_Body_MarkFacesBelow(qvPhysicsObject* body, float level) {
    const auto* cache = body ? static_cast<const qvDynCache*>(body->collisionCache) : nullptr;
    // Faces keep whatever bit an earlier call gave them here; only the zero height tells that the
    // cut is off.
    if (level == 0.0f || !cache || !cache->faces) {
        qv_World_SetHeightCut(0.0f, false);
        return;
    }
    const float below = level - 0.01f;
    // Stays true for an empty face list. With a level of 2.0 the limit is 1.99, so a face with
    // vertices at 1.5, 1.5 and 1.995 counts as not below and turns this false.
    bool all = true;
    for (int i = 0; i < cache->faces->count; ++i) {
        qvFace* face = qv_FaceList_At(cache->faces, i);
        if (face->vertices[0].y < below && face->vertices[1].y < below && face->vertices[2].y < below) {
            face->flags |= kQvFace_BelowCut;
        } else {
            face->flags &= ~kQvFace_BelowCut;
            all = false;
        }
    }
    qv_World_SetHeightCut(level, all);
}

bool qv_World_IsStepping() { return qv_Physics_GetStepContext().running; }

QV::Lump* qv_Body_GetRingNeighbour(QV::Lump* lump) {
    const qvPhysicsObject* body = lump ? lump->physicsObject : nullptr;
    if (!body || !body->islandNext || body->islandNext == body || !body->islandNext->lump) return lump;
    return body->islandNext->lump;
}

void qv_Body_LeaveContactRing(qvPhysicsObject* body) {
    if (!body || qv_AR_IsPlayingBack()) return;
    // Marks are cleared before the re-simulation test, so they go even when the ring is kept.
    ClearMarks(body);
    if (qv_Physics_GetResimulationMode() != 0) return;
    qvPhysicsObject* at = body->islandNext;
    if (!at || at == body) return;
    // The ring is linked one way, so the predecessor is found by walking round. In A, B, C,
    // leaving B starts at C and reaches A, which then links to C, while B links to itself, the
    // form of a ring of one. If the limit or a null link ends the walk first, no link changes.
    for (int links = 0; at && links < kQvContactRingLinks; ++links, at = at->islandNext) {
        if (at->islandNext == body) {
            at->islandNext = body->islandNext;
            body->islandNext = body;
            return;
        }
    }
}
