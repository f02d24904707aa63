// qv_PhysicsText: joints and physics objects read back from the dynamics text form, one value per line
// (the dynamics text writer writes them).
//
// The text is file data: every count and line is bounded, and a reader that meets a missing or malformed
// value returns an error with nothing half-built left behind.
//
// Threads: the text script readers share one line buffer; read on one thread at a time.
#pragma once

struct qvScript;
struct qvPhysicsJoint;
namespace QV {
class Lump;
}

// Result codes of the readers.
inline constexpr int kQvTextNoMemory = 14;
inline constexpr int kQvTextBadFormat = 216;
// The most limit records one joint's text may hold.
inline constexpr int kQvTextMaxLimits = 64;

// A joint ("(no_joint)": none, *out null) from the reader: 0, 14 (out of memory) or 216 (a value is
// missing or malformed; *out is left null).
int qv_Joint_ReadText(qvScript* script, qvPhysicsJoint** out);
// A new lump with a body read from the reader (name, mass, density, centre of mass, inertia, shape,
// joint, stored joint): 0 with *out the lump, or 216 (logged) when the shape or a joint cannot be read,
// with nothing made.
int qv_PhysicsObject_ReadText(qvScript* script, QV::Lump** out);
