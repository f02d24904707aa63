// Row and body-tree queries.
#include "engine/physics/solver/qv_RowQueries.h"

#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/collision/qv_Contacts.h"
#include "engine/physics/collision/qv_PhysicsContact.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/physics/core/qv_StepRecords.h"
#include "engine/system/diag/qv_Assert.h"

namespace {

// Reads solved rows and the active body tree without changing either. The list scans go from the
// first row on through one accessor, which takes the pointer array when it is set and the inline
// array otherwise, so both forms share the same loops. The qv_Rows_ functions wrap their arguments
// in a temporary list and pass it on.
const qvPhysicsContact* qvQueryRow(const qvContactList& list, int i) {
    return list.rowPtrs ? list.rowPtrs[i] : &list.rows[i];
}

// Goes by the bodyB pointer alone: a row of the one-sided kind still names its second body here,
// although the row system treats it as having one side.
qvPhysicsObject* qvQueryPartnerOf(const qvPhysicsContact& row, const qvPhysicsObject* body) {
    if (row.bodyA == body && row.bodyB) return row.bodyB;
    if (row.bodyB == body) return row.bodyA;
    return nullptr;
}

}  // namespace

qvPhysicsObject* qv_ContactList_Partner(const qvContactList& list, const qvPhysicsObject* body) {
    for (int i = 0; i < list.count; ++i) {
        if (qvPhysicsObject* partner = qvQueryPartnerOf(*qvQueryRow(list, i), body)) return partner;
    }
    return nullptr;
}

QV::Lump* qv_ContactList_PartnerLump(const qvContactList& list, const qvPhysicsObject* body) {
    const qvPhysicsObject* partner = qv_ContactList_Partner(list, body);
    return partner ? partner->lump : nullptr;
}

qvPhysicsObject* qv_Rows_Partner(int count, qvPhysicsContact* const* rows, const qvPhysicsObject* body) {
    const qvContactList list{const_cast<qvPhysicsContact**>(rows), nullptr, count};
    return qv_ContactList_Partner(list, body);
}

qvPhysicsObject* qv_Rows_PartnerOfStepBody(const qvPhysicsContact* rows, int count) {
    const qvContactList list{nullptr, const_cast<qvPhysicsContact*>(rows), count};
    return qv_ContactList_Partner(list, qv_Physics_GetLimitingBody());
}

float qv_ContactList_StrongestFraction(const qvContactList& list, const qvPhysicsObject* body) {
    float strongest = 0.0f;
    float fraction = 0.0f;
    for (int i = 0; i < list.count; ++i) {
        const qvPhysicsContact& row = *qvQueryRow(list, i);
        if ((row.kind & kQvContactAngularBit) || (row.bodyA != body && row.bodyB != body)) continue;
        // Strictly greater, so a tie keeps the earlier row: impulses 2, 5, 5 with fractions 0.1,
        // 0.4, 0.6 give 0.4.
        if (row.impulse > strongest) {
            strongest = row.impulse;
            fraction = row.fraction;
        }
    }
    return fraction;
}

void qv_ContactList_ImpulseSums(const qvContactList& list, const qvPhysicsObject* body, qvV3* total,
                                qvV3* from_bodies) {
    QV_ASSERT_MSG(total && from_bodies, "qv_ContactList_ImpulseSums needs its total and from bodies");
    *total = {0.0f, 0.0f, 0.0f};
    *from_bodies = {0.0f, 0.0f, 0.0f};
    for (int i = 0; i < list.count; ++i) {
        const qvPhysicsContact& row = *qvQueryRow(list, i);
        // normalB is summed as stored, without the minus sign that applying an impulse gives the B
        // side.
        const qvV3* normal = row.bodyA == body ? &row.normalA : (row.bodyB == body ? &row.normalB : nullptr);
        if (!normal) continue;
        qv_V3_AddScaledTo(total, *total, *normal, row.impulse);
        if (row.bodyB) qv_V3_AddScaledTo(from_bodies, *from_bodies, *normal, row.impulse);
    }
}

qvPhysicsObject* qv_Body_NextInTree(qvPhysicsObject* body, const qvPhysicsObject* root) {
    if (!body) return nullptr;
    if (body->activeFirstChild) return body->activeFirstChild;
    // Without a child the walk climbs until a body has a next sibling. The test against root comes
    // before the sibling is read, so root's own siblings stay out of the walk.
    for (qvPhysicsObject* at = body; at && at != root; at = at->activeParent) {
        if (at->activeNext) return at->activeNext;
    }
    return nullptr;
}
