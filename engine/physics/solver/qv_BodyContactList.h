// qv_BodyContactList: the bodies a body touched in its latest step, for game code that asks what rests
// against a body (a pedestrian's body marks the cars touching it with blood when it tears; a script asks
// whether two pedestrians touch).
//
// Only bodies that ask keep a list (qv_Physics_KeepContactList). The island solve notes every
// body-to-body contact row that pushed (a positive impulse) on the lists of both its bodies: a list holds
// each other body once, with its latest touching point, up to kQvBodyContactListSize bodies (more are not
// noted). The entries carry the contact tick they were noted in; the tick advances once per tick, after
// the contact reports. A read answers the entries of the current or the previous tick, so a read between
// ticks, or during a tick before the body's island is solved, sees the step before; older entries read as
// none, so nothing has to walk the bodies to clear them.
//
// The other bodies are not owned: an entry is good for the tick it answers for (as the contact reports'
// lumps are), not to be kept.
//
// Threads: the physics thread writes; reads come from the physics call-backs or between steps.
#pragma once

#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/physics/core/qv_PhysicsObject.h"

// Switches the body's list on or off; switching it either way empties it.
void qv_Physics_KeepContactList(qvPhysicsObject* body, bool keep);
bool qv_Physics_KeepsContactList(const qvPhysicsObject* body);
// The body's entries of its latest step: their count (0 for a body without a list or one that touched
// nothing lately), the first in *entries.
int qv_Physics_GetContactList(const qvPhysicsObject* body, const qvBodyContact** entries);
// Whether other is among the body's entries.
bool qv_Physics_IsInContactList(const qvPhysicsObject* body, const qvPhysicsObject* other);
// Notes that a and b touched this tick at the given points (each in its own body's frame about its
// origin) on whichever of them keeps a list. The island solve calls it; b is never null.
void qv_Physics_NoteBodyContact(qvPhysicsObject* a, const qvV3& point_a, qvPhysicsObject* b, const qvV3& point_b);
// Advances the contact tick (after each tick's contact reports).
void qv_Physics_AdvanceContactListTick();
