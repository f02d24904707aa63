// qv_ModelDent: denting a model with a collision form, as a panel is dented by a post: every vertex near
// the form is pushed along a direction, most in the middle of the contact and fading to nothing at a
// lateral radius. A dent can be recorded for the action replay ("DENT"), so that replays show the same
// deformation and rewinding undoes it.
//
// The push of a vertex v: c = the form's closest point to v (qv_FormClosest.h), e = direction·(v − c) its
// depth in front of the form's surface (vertices more than the reach a = depth × scale in front, or more
// than backDepth behind, stay; vertices behind count as on the surface), f its lateral distance, the
// fall-off l = (1 − sin((f/radius − 0.5) × 180°)) / 2, and the amount m = (a − e)/scale × l, varied by
// jitter within ±m·min(1, jitter/depth) by a hash of the position's bits (the same position always the
// same way). A recorded dent quantises every amount to whole steps of (jitter + depth)/255.
//
// "DENT" record (variable size, no object pointer): the model's live handle (u32, qv_ModelHandles.h),
// the direction (3 f32), the step (f32), then one u8 amount per vertex of the model in vertex order; its
// size is the vertex count + 23. A record of a model destroyed since, or whose vertex count changed,
// plays as nothing.
//
// Threads: the closest-point context is the calling thread's own; a model is dented by one thread.
#pragma once

#include "engine/maths/vector/qv_MathsTypes.h"

#include <cstdint>

namespace QV {
class Model;
}
struct qvForm;
struct qvShape;
struct qvARSessionType;

struct qvDentDesc {
    const qvForm* form = nullptr;
    const qvV3* direction = nullptr;  // unit: where vertices are pushed
    float depth = 0.0f;
    float scale = 1.0f;
    float radius = 0.0f;              // lateral reach
    float backDepth = 0.0f;           // how far behind the form's surface vertices still move
    std::uint8_t record = 0;          // make a "DENT" record
    float jitter = 0.0f;
    // Results.
    float maxMoved = 0.0f;
    std::int32_t maxIndex = 0;
    std::uint8_t outOfReach = 0;
};

// Dents every vertex of the model's render geometry, or one free point; true when anything moved.
bool qv_Dent_Model(qvDentDesc* desc, QV::Model* model);
bool qv_Dent_Point(qvDentDesc* desc, qvV3* point);
bool qv_Dent_Apply(qvDentDesc* desc, QV::Model* model, qvV3* point);
// Whether the box (the model's bounds) lies wholly beyond the dent's reach (0: depth × scale) or, to the
// side, beyond radius.
bool qv_Dent_IsOutOfReach(const qvDentDesc* desc, const qvBox& box, float reach, float radius);
// Shortens desc->depth to the form's first contact with the shape when moved along the direction by
// scale × depth (0 when they already touch); nothing without a shape. The form's own shape and count
// are left as they were.
void qv_Dent_LimitBySweep(qvDentDesc* desc, const qvShape* shape);
// Installs the record's callbacks on the "DENT" session type (registering it first): the type, or null
// without a recorder.
qvARSessionType* qv_Dent_RegisterRecordType();
// Plays a record with the replay's signed factor (1 forwards, -1 undoing).
void qv_Dent_Play(const void* record, float factor);
int qv_Dent_RecordSize(const void* object, const void* record);
