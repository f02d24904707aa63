// qv_DynBlocks: the value blocks that the "[DYNAMICS]" sections of accessory descriptions and the dynamics
// record files share, in their text form: the shape block, the form block and the joint block.
//
//   shape   label line (a name, a number, or "(no_shape)"); form count; that many form blocks
//   form    kind name ("AlignedCuboid" ... "RoundedPolyhedron"); the kind's value lines; optionally
//           "form_collision_groups" and a number (the form's 16-bit group bits)
//   joint   "(no_joint)", or any line then the joint record (see qv_PhysicsText.h, whose reader is used)
//
// Forms are pushed at the front of the shape as they are read, so a shape written A, B reads back B, A and
// is written so again. Two kind names are read but never written: "RoundedPolyhedronCrushableCuboid" (a
// "RoundedPolyhedron") and "RoundedAlignedCuboid" (radius, minimum and maximum corner: a rounded box).
// Lines are written with "\r\n" ends; vectors "%f,%f,%f", scalars "%f", counts "%i".
//
// The text is data: counts are checked against what the records can hold (a polyhedral form holds at most
// 32767 points, a wire frame's edge indices must name its points), and a malformed block answers 216 with
// nothing it built left behind. Writers answer the characters written, or -1 when the room runs out
// (nothing is written past the room).
//
// Threads: the loading thread (the script readers share one line buffer).
#pragma once

#include <string>

struct qvScript;
struct qvShape;
struct qvForm;
struct qvPhysicsJoint;

inline constexpr int kQvDynBlockBadFormat = 216;
inline constexpr int kQvDynBlockNoMemory = 14;
// The most forms one shape block may hold (the shape counts its forms in 16 bits).
inline constexpr int kQvDynBlockMaxForms = 65535;

// 0 with *out the form (null for the kinds that make none: "Null", "CrushableCuboid", an unknown name), or
// 216 (*out null) for a missing or malformed value.
int qv_DynIO_ReadForm(qvScript* script, qvForm** out);
int qv_DynIO_WriteForm(const qvForm* form, char* buffer, int room);
// 0 with *out a new shape (count 0, the caller's) or null for "(no_shape)"; 216 for a bad count or a form
// block that gives no form; 14 when the shape cannot be made.
int qv_DynIO_ReadShape(qvScript* script, qvShape** out);
int qv_DynIO_WriteShape(char* buffer, int room, const qvShape* shape);
// The shape's text appended to out (the island dump's shape writer).
void qv_DynIO_AppendShapeText(const qvShape* shape, std::string* out);
// 0 with *out the joint (count 0, the caller's) or null for "(no_joint)"; 14 or 216.
int qv_DynIO_ReadJoint(qvScript* script, qvPhysicsJoint** out);
int qv_DynIO_WriteJoint(char* buffer, int room, const qvPhysicsJoint* joint);
