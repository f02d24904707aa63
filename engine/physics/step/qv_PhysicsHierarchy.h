// qv_PhysicsHierarchy: the projection of a jointed hierarchy's velocities onto its joints, and its
// advance, as the step runs them for each root (at preparation and after every change of velocities).
//
// A root whose hierarchy has no joint rows needs no projection: a root with jointed children is advanced
// (its children placed on their joints), a root alone drifts by its velocity and turns by its spin.
//
// Threads: the fixed tick's.
#pragma once

#include "engine/physics/core/qv_InstanceLibraryBase.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/physics/core/qv_StepRecords.h"

#include <cstdint>

struct qvPhysicsContact;

// What a weakness call-back is told of the contact rows that follow the joint rows.
struct qvHierarchyRowDescription {
    qvPhysicsContact* const* rows;
    std::uint32_t zero;
    std::int32_t count;
};

// A weak joint half's decision when its accumulated impulse passes the limit: 9 keep, 11 break (any
// other answer is a fatal error). The dynamics layer's weakness classes implement it. `limit` is the
// square root of the failing half's threshold; rows lets a handler find the body that loaded A.
class qvIDynWeaknessConstraints : public qvIInstanceLibraryBase {
public:
    virtual int OnLimit(qvPhysicsObject* body, qvPhysicsObject* other, bool angular, float limit,
                        const qvHierarchyRowDescription* rows) = 0;
};
inline constexpr int kQvConstraintKeep = 9;
inline constexpr int kQvConstraintBreak = 11;

// dt > 0: project, check weak joints, apply, advance by dt. dt = 0: build the record only. dt < 0: project
// and apply without a weakness check and without advancing. A hierarchy of more than 255 joint rows is
// refused (physics error 5) and gets none.
void qv_Physics_SolveHierarchy(qvPhysicsObject* root, float dt);
qvHierarchyRecord* qv_Physics_AllocHierarchyRecord(int n);
// The weakness check over the joint rows (record after record) and the contact rows that follow them;
// true when a call-back was asked and did not keep the impulses (then every impulse was scaled).
bool qv_Physics_CheckConstraintWeakness(float* impulses, qvPhysicsContact* const* rows, int contact_count, int joint_count,
                                        qvHierarchyRecord* const* records, int record_count, qvPhysicsObject* first);
// The fraction of an impulse that brings an accumulated impulse to the limit (dimension 1 to 3).
float qv_Physics_ImpulseFraction(const qvV3& accumulated, const qvV3& impulse, float limit_squared, int dimension);
void qv_Physics_LoadCorrection(qvPhysicsObject* root, qvPhysicsContact* const* rows, const float* impulses, int n);
// Velocity projection of a root's hierarchy for game code (a body with an active parent is ignored).
void qv_PhysForce_SolveConstraints(qvPhysicsObject* root);

// The joint rows of the island's hierarchies, ring order, at most 256: pointers appended to rows, records
// to records (each record's first row set); returns the number of row pointers.
int qv_PhysForce_CollectHierarchyRows(qvPhysicsContact** rows, qvPhysicsObject* first, qvHierarchyRecord** records,
                                      int* record_count);
// The load pass over n solved joint rows; returns the rows placed behind them (0 when none was made).
int qv_PhysForce_AddLoadSpinRows(qvPhysicsObject* island, qvPhysicsContact** rows, int n, float* magnitudes,
                                 float* targets, int extra_count, qvPhysicsContact* new_rows,
                                 qvPhysicsContact* extra_rows, qvV3* accumulated);
// Marks a body and its ancestors for gathering their contacts again in the next pass.
void qv_Physics_MarkForRegather(qvPhysicsObject* body);
// Velocity in body axes, inverse moments and inverse mass again, velocityChange cleared, for the body
// and its active subtree.
void qv_Physics_RefreshDerived(qvPhysicsObject* body);
// Lump matrix from the start pose, then the hierarchy solved with the step length.
void qv_Physics_SyncAndSolve(qvPhysicsObject* body);
