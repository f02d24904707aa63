// qv_DynWorldJoints: three ways to hold a body to the world whose failures are handled by the joint
// failure handlers (looked up by name in the instance library):
//   no-twist  held in place and orientation; overloaded, it bends about everything but the child's Y axis,
//             and a tilt beyond the largest angle breaks it;
//   sliding   driven along a line at a speed until the lump reaches a stop plane, then held there;
//   spinning  held in place and driven about an axis at a number of revolutions per second.
// The stop plane (unit normal, distance) stays with the lump after the slide stops.
//
// Threads: the thread that runs the physics step (game code between steps).
#pragma once

#include "engine/maths/vector/qv_MathsTypes.h"

namespace QV {
class Lump;
}
struct qvDynPendingList;

void qv_Physics_SetNoTwistWorldJoint(QV::Lump* lump, const qvV3& anchor, float force_threshold, float torque_threshold,
                                     float largest_tilt_degrees);
void qv_Physics_SetSlidingWorldJoint(QV::Lump* lump, const qvV3& direction, float speed, const qvV4& stop_plane,
                                     float torque_threshold, float force_threshold);
void qv_Physics_SetSpinningWorldJoint(QV::Lump* lump, const qvV3& axis, float revolutions_per_second,
                                      float force_threshold, float torque_threshold);

// The lump's position is on the plane's positive side (or on it).
bool qv_Joint_IsPastPlane(const QV::Lump* lump, const qvV4& plane);
// The sliding joint's post-solve call-back: false while the lump has not reached its plane; then halts
// the body, holds the joint and answers true.
bool qv_Joint_SlideStop(void* target, qvDynPendingList* list);
// The stop plane kept with the lump (false when it has none).
bool qv_Joint_GetSlidePlane(const QV::Lump* lump, qvV4* plane);
// Forgets the lump's plane (the lump dies).
void qv_Joint_ForgetSlidePlane(const QV::Lump* lump);
