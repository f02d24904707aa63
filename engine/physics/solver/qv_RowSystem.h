// qv_RowSystem: rows into the symmetric system J M^-1 J^T the solvers factorise, the filters that decide
// which rows of a pass enter it, rows made one-sided against bodies that must not be pushed, and solved
// magnitudes applied to the bodies.
//
// The system is packed by rows, lower triangle: entry (i, j), j <= i, at i(i + 1)/2 + j. Rows are handed
// over as arrays of row pointers. A linear row between a body with the yield bit (stateFlags2 0x80) and
// one without treats the one without as immovable; kind 12 rows leave their bodyB out altogether.
//
// Threads: the physics thread; all storage is the caller's.
#pragma once

#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/physics/core/qv_BodyStateFlags.h"

struct qvPhysicsObject;
struct qvPhysicsContact;

int qv_PhysForce_MergeRows(qvPhysicsContact* dst, int used, const qvPhysicsContact* src, int n);
// The same while fewer than limit rows are used (the island solve's store, beyond the dense rows).
int qv_PhysForce_MergeRowsUpTo(qvPhysicsContact* dst, int used, const qvPhysicsContact* src, int n, int limit);
int qv_PhysForce_MergeWorldSpinRows(qvPhysicsContact* dst, int used, const qvPhysicsContact* src, int n);
void qv_PhysForce_MakeFragileRows(qvPhysicsContact* rows, int n);

void qv_PhysForce_AssembleSystem(float* matrix, qvPhysicsContact* const* rows, int count, int first);
void qv_PhysForce_AssembleAll(float* matrix, qvPhysicsContact* const* rows, int count);
// The coupling matrix of a set of rows: pointers[i] = &rows[i], the packed lower triangle (count (count +
// 1) / 2 floats) assembled over them and factorised in place.
void qv_Contacts_BuildCouplingMatrix(qvPhysicsContact* rows, int count, qvPhysicsContact** pointers, float* packed);
void qv_PhysForce_LinearTerms(qvV3* linear, qvV3* scaled_arm, const qvV3& point, const qvV3& normal,
                              const qvPhysicsObject* body);
void qv_PhysForce_AngularTerms(qvV3* linear, qvV3* scaled_arm, const qvV3& axis, const qvPhysicsObject* body);

int qv_PhysForce_ApplyGroups(qvPhysicsContact* const* rows, const float* magnitudes, int count);
int qv_PhysForce_ApplyGroup(qvPhysicsContact* row, const float* magnitudes);
void qv_PhysForce_ApplyRow(qvPhysicsContact* row, float magnitude);
void qv_PhysForce_StampChanged(qvPhysicsObject* body);
