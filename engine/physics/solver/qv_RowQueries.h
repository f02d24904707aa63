// qv_RowQueries: queries over a contact list (the record handed to collision call-backs) and over body
// trees.
//
// Rows carry their solved impulse in their depth word (`impulse`) once the island is solved.
// Threads: the physics thread (and call-backs it runs).
#pragma once

#include "engine/maths/vector/qv_MathsTypes.h"

struct qvPhysicsObject;
struct qvPhysicsContact;
namespace QV {
class Lump;
}

// A list of rows: through an array of row pointers, or (when that is null) an array of rows.
struct qvContactList {
    qvPhysicsContact** rowPtrs;
    qvPhysicsContact* rows;
    int count;
};

// The partner of the body in the first row that involves it with a second body; null when none.
qvPhysicsObject* qv_ContactList_Partner(const qvContactList& list, const qvPhysicsObject* body);
QV::Lump* qv_ContactList_PartnerLump(const qvContactList& list, const qvPhysicsObject* body);
qvPhysicsObject* qv_Rows_Partner(int count, qvPhysicsContact* const* rows, const qvPhysicsObject* body);
// The same for the body the island solve is reporting on (the pass's limiting body) over an inline row
// array.
qvPhysicsObject* qv_Rows_PartnerOfStepBody(const qvPhysicsContact* rows, int count);
// The fraction of the linear row involving the body with the largest impulse above 0; 0 when none.
float qv_ContactList_StrongestFraction(const qvContactList& list, const qvPhysicsObject* body);
// Sums of the body's row normals times their impulses, in the body's axes: over every row involving the
// body, and over those with a second body.
void qv_ContactList_ImpulseSums(const qvContactList& list, const qvPhysicsObject* body, qvV3* total,
                                qvV3* from_bodies);
// The body after `body` in a depth-first walk of root's tree (through the active tree); null at the end.
qvPhysicsObject* qv_Body_NextInTree(qvPhysicsObject* body, const qvPhysicsObject* root);
