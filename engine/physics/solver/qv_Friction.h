// qv_Friction: friction of contacts, applied after the island solve.
//
// The island solve finds impulses along the contact normals only. Applying them copies every linear
// contact row (with its normal impulse in the fraction word) into the step's friction list (its first 300
// rows in the step's buffer, any more in a block that grows: no contact loses its friction); once per step the friction pass gives each listed contact the friction impulse its substances
// allow: static friction for a body that was at rest at the start of the step and for a point that it can
// stop, dynamic otherwise, and only dynamic friction between two bodies. A body whose level contact the
// friction could not stop is marked sliding for the step (its rest waits until it stops). A level surface can also kick a body (its bumpiness) and
// move under it (a conveyor face, whose speed the game's conveyor call-back supplies).
//
// Threads: the physics thread (the list and the call-back are process-wide).
#pragma once

#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/physics/core/qv_BodyStateFlags.h"

#include <cstdint>

struct qvPhysicsObject;
struct qvPhysicsContact;
struct qvForm;
namespace QV {
class Lump;
}

// Friction rows held in the step buffer; a step with more keeps the rest in the overflow block.
inline constexpr int kQvFrictionRows = 300;
// worldItemWord bit of a level contact on a conveyor face.
inline constexpr std::uint32_t kQvFaceConveyor = 0x8000;

// The level face handed to a conveyor call-back: the level lump it belongs to, its triangle in that
// lump's model, and its corners in world axes.
struct qvConveyorFace {
    QV::Lump* owner;
    std::int32_t triangle;
    qvV3 corners[3];
};

// The game's conveyor faces: fills velocity (zeroed before the call) with the surface's velocity in world
// axes.
class qvIConveyorCallBack {
public:
    virtual ~qvIConveyorCallBack() = default;
    virtual void GetSurfaceVelocity(const qvConveyorFace* face, qvV3* velocity) = 0;
};

// The substance of the level face a level contact met (the face's own, kept in the contact: friction,
// grip and bounce all take the level side of a pair from here).
std::int32_t qv_Contact_LevelSubstance(const qvPhysicsContact& row);
// Whether the level face a level contact met moves as a conveyor.
bool qv_Contact_OnConveyor(const qvPhysicsContact& row);

// Applies the solved magnitudes of consecutive rows; a zero magnitude or a dropped row marks the row
// dropped. Linear rows other than limit depth rows join the friction list.
int qv_PhysForce_ApplyContactImpulses(qvPhysicsContact* rows, const float* magnitudes, int count);
// Friction on every listed row in order, then the list is emptied; returns the number of rows.
int qv_PhysForce_FrictionPass();
void qv_PhysForce_ApplyFriction(qvPhysicsContact* row);
void qv_PhysForce_PairFriction(qvPhysicsContact* row);
// Scales omega so that |omega| dt is 0.785 when it exceeds 1.57.
void qv_PhysForce_ClampSpin(qvPhysicsObject* body);
void qv_PhysForce_SetConveyorCallBack(qvIConveyorCallBack* callback);
qvIConveyorCallBack* qv_PhysForce_GetConveyorCallBack();
// The substance of a contact side: the form's when it names one, else the body's.
int qv_PhysForce_ContactSubstance(const qvPhysicsObject* body, const qvForm* form);

// The friction list (tests and diagnostics).
int qv_PhysForce_FrictionCount();
// Row i of the list, i below the count.
const qvPhysicsContact& qv_PhysForce_FrictionRow(int i);
void qv_PhysForce_ClearFriction();

// The number of grip passes an island may run (0: none, and friction's spin-stop rule may apply).
std::int32_t& qv_Physics_GripSetting();
