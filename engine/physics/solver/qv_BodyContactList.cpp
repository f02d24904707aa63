/*
 * Keeps, on the bodies that ask for it, a short list of the bodies they touched, stamped with a
 * shared tick counter. Each noted contact is offered to both bodies' lists, and reads answer only
 * while a list's tick is the current or previous one. Lists are therefore emptied lazily, by the
 * first note of a later tick, and advancing the counter is all it takes to age them.
 */
#include "engine/physics/solver/qv_BodyContactList.h"

#include "engine/physics/core/qv_PhysicsState.h"

namespace {

std::uint32_t CurrentTick() { return qv_Physics_State().session.solver.contactListTick; }

// The list's entries still answer: noted this tick or the one before.
bool IsFresh(const qvBodyContactList& list) { return CurrentTick() - list.tick <= 1u; }

void Note(qvPhysicsObject* body, const qvV3& point, qvPhysicsObject* other) {
    qvBodyContactList& list = body->contactList;
    if (!list.kept || other == body) return;
    const std::uint32_t tick = CurrentTick();
    // The first contact of a new tick starts the list afresh: what it touched before is over.
    if (list.tick != tick) {
        list.tick = tick;
        list.count = 0;
    }
    for (int i = 0; i < list.count; ++i) {
        if (list.entries[i].body == other) {
            list.entries[i].point = point;
            return;
        }
    }
    // Tested after the search, so a full list still updates the points of bodies it already holds.
    if (list.count >= kQvBodyContactListSize) return;
    list.entries[list.count++] = {other, point};
}

}  // namespace

void qv_Physics_KeepContactList(qvPhysicsObject* body, bool keep) {
    if (!body) return;
    body->contactList.kept = keep ? 1 : 0;
    body->contactList.count = 0;
}

bool qv_Physics_KeepsContactList(const qvPhysicsObject* body) { return body && body->contactList.kept; }

int qv_Physics_GetContactList(const qvPhysicsObject* body, const qvBodyContact** entries) {
    if (entries) *entries = nullptr;
    if (!body || !body->contactList.kept || !IsFresh(body->contactList)) return 0;
    if (entries) *entries = body->contactList.entries;
    return body->contactList.count;
}

bool qv_Physics_IsInContactList(const qvPhysicsObject* body, const qvPhysicsObject* other) {
    const qvBodyContact* entries = nullptr;
    const int count = qv_Physics_GetContactList(body, &entries);
    for (int i = 0; i < count; ++i)
        if (entries[i].body == other) return true;
    return false;
}

void qv_Physics_NoteBodyContact(qvPhysicsObject* a, const qvV3& point_a, qvPhysicsObject* b, const qvV3& point_b) {
    if (!a || !b) return;
    Note(a, point_a, b);
    Note(b, point_b, a);
}

void qv_Physics_AdvanceContactListTick() { ++qv_Physics_State().session.solver.contactListTick; }
