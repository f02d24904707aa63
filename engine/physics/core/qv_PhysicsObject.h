// qv_PhysicsObject: the rigid body of one scene lump, the dynamics world, and the vocabulary every
// physics part uses (the ownership and contact bits, the body's controlled attributes; the bits of the
// dynamics flag word, the two state words and the at-rest byte are in qv_BodyStateFlags.h).
//
// A lump points to its body and the body back to the lump. The lump's dynamics controller element is
// attached with the lump's element word as holder (&lump->dynElement); the body fields that matter to
// the replay and the game are controlled attributes of the physics body class, reached from that
// holder through the lump's body pointer. Writes that must be recorded or observed go through the
// controller's setter, not into the field.
//
// Lists a body can be in (unlinking needs no search: `linkToThis` is the link pointing at its lump):
//   world body list   world->bodies, then each body's nextLump (free bodies)
//   jointed children  firstChildLump, then the children's nextLump (they share the parent's world)
//   active tree       bodies with kQvPhysDynamic: roots in world->active (doubly linked), children in their
//                     active parent's activeFirstChild list (activePrev null)
//
// Threads: bodies, worlds and these lists belong to the thread that runs the game update and the fixed
// steps; nothing here is locked.
#pragma once

#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/physics/core/qv_BodyStateFlags.h"
#include "engine/physics/core/qv_NodeList.h"
#include "engine/scripting/state/qv_LuaWrapRecord.h"
#include "engine/system/containers/qv_FlagBits.h"
#include "engine/system/objects/qv_ClassFactory.h"

#include <cstdint>

namespace QV {
class Lump;
}
struct qvShape;
struct qvPhysicsJoint;
struct qvPhysicsWorld;
struct qvPhysicsContact;
struct qvDynCallback;
class qvIDynSimpleObjectDelegate;
class qvIDynBreakableObject;
class qvIDynRecordedObject;
class qvIDynCollisionDelegate;

// Ownership bits: what the body only borrows, and partner bits that move with a joint.
inline constexpr std::uint32_t kQvPhysSharedShape = 0x1;
inline constexpr std::uint32_t kQvPhysBorrowedJoint = 0x2;
inline constexpr std::uint32_t kQvPhysBorrowedStoredJoint = 0x4;
inline constexpr std::uint32_t kQvPhysBorrowedSecondaryJoint = 0x8;
inline constexpr std::uint32_t kQvPhysJointPartner = 0x10;
inline constexpr std::uint32_t kQvPhysStoredJointPartner = 0x20;
inline constexpr std::uint32_t kQvPhysBorrowedCollisionDelegate = 0x800;  // a simple object's
// A pooled body's view of its template's limit lists and weakness records, per joint slot: removing
// them only empties this body's view, never frees them.
inline constexpr std::uint32_t kQvPhysBorrowedJointLimits = 0x40;
inline constexpr std::uint32_t kQvPhysBorrowedStoredJointLimits = 0x80;
inline constexpr std::uint32_t kQvPhysBorrowedSecondaryJointLimits = 0x100;
inline constexpr std::uint32_t kQvPhysBorrowedJointWeakness = 0x200;
inline constexpr std::uint32_t kQvPhysBorrowedStoredJointWeakness = 0x400;
inline constexpr std::uint32_t kQvPhysBorrowedSecondaryJointWeakness = 0x1000;
// A simple object's delegate was created for it (by name, from a description) and dies with it.
inline constexpr std::uint32_t kQvPhysOwnedDelegate = 0x2000;
static_assert(qv_FlagBits_Distinct({kQvPhysSharedShape, kQvPhysBorrowedJoint, kQvPhysBorrowedStoredJoint,
                                    kQvPhysBorrowedSecondaryJoint, kQvPhysJointPartner, kQvPhysStoredJointPartner,
                                    kQvPhysBorrowedCollisionDelegate, kQvPhysBorrowedJointLimits,
                                    kQvPhysBorrowedStoredJointLimits, kQvPhysBorrowedSecondaryJointLimits,
                                    kQvPhysBorrowedJointWeakness, kQvPhysBorrowedStoredJointWeakness,
                                    kQvPhysBorrowedSecondaryJointWeakness, kQvPhysOwnedDelegate}),
              "each ownership bit has one constant");


// ---- Controlled attributes of the physics body class ---------------------------------------------------

enum qvPhysicsAttribute : int {
    kQvAttrWorldMatrix = 0,       // "Global dynamics matrix"
    kQvAttrVelocity = 1,          // "Global velocity"
    kQvAttrOmega = 2,             // "Local omega"
    kQvAttrMass = 3,              // "Mass"
    kQvAttrCentreOfMass = 4,      // "Centre of mass"
    kQvAttrInertia = 5,           // "Moments of inertia"
    kQvAttrDensity = 6,           // "Density"
    kQvAttrShape = 7,             // "Collision shape"
    kQvAttrSubstance = 8,         // "substance"
    kQvAttrFrameStartVelocity = 9,  // "Velocity at start of frame"
    kQvAttrLocalToParent = 10,    // "Local space to parent space transform"
    kQvPhysicsAttributes = 11,
};
// The bits of the first three attributes (placement, velocity, angular velocity).
inline constexpr std::uint32_t kQvPhysKinematicChanges = 7;
// The attribute bit sequence: attribute n's bit.
constexpr std::uint32_t qv_Physics_AttributeBit(int n) { return 1u << n; }

// ---- Body data -----------------------------------------------------------------------------------------

using qvPhysicsPostAdvanceCallBack = int (*)(struct qvPhysicsObject* body);
using qvPhysicsOverloadCallBack = int (*)(QV::Lump* lump, float load_a, float load_b);
// A friction impulse of the body's contact: its lump, the other body's lump (null against the level), the
// level face record (null between bodies), the impulse, the sliding speed, the normal impulse, the
// friction direction in the body's axes and the two contact points (each in its body's axes).
using qvPhysicsContactCallBack = void (*)(QV::Lump* lump, QV::Lump* other, void* face, float impulse, float speed,
                                          float normal_impulse, const qvV3* direction, const qvV3* point,
                                          const qvV3* other_point);
using qvPhysicsExtraContactsCallBack = int (*)(QV::Lump* lump, void* next_row);

// The bodies a body touched in its latest step (qv_BodyContactList: kept only on bodies that ask for it).
inline constexpr int kQvBodyContactListSize = 10;
struct qvBodyContact {
    struct qvPhysicsObject* body;  // the other body
    qvV3 point;                    // the touching point on the keeping body, in its frame about its origin
};
struct qvBodyContactList {
    std::uint8_t kept;             // the body keeps the list (the contact-list flag)
    std::uint8_t count;
    std::uint32_t tick;            // the contact tick the entries were noted in
    qvBodyContact entries[kQvBodyContactListSize];
};

// All body state, zero at construction but for the fields the constructor sets. An in-memory record.
struct qvPhysicsData {
    QV::Lump* lump;
    float mass;
    float density;
    qvShape* shape;
    qvV3 velocity;
    qvV3 omega;
    qvV3 omegaBefore;
    qvV3 centreOfMass;
    qvV3 inertia;
    float submerged;
    std::uint32_t waterData;
    std::uint8_t inWater;
    qvV4 waterPlane;
    struct qvPhysicsObject* waterNext;
    struct qvPhysicsObject** waterLink;
    void* waterRecords;
    qvM34 worldMatrix;
    qvM34* targetMatrix;
    QV::Lump* matrixLump;
    QV::Lump* nextLump;
    QV::Lump* firstChildLump;
    QV::Lump* parentLump;
    QV::Lump** linkToThis;
    qvPhysicsWorld* world;
    std::uint32_t flags;          // the dynamics flag word (kQvPhys*)
    std::uint32_t changedMask;
    std::int32_t substance;
    void* requests;
    void* forces;
    qvDynCallback* pendingCallbacks;
    std::uint32_t inheritedValue;
    qvV3 velocityChange;
    qvV3 omegaChange;
    void* keptForces[3];
    std::uint32_t overriddenParameters;
    qvIDynRecordedObject* recordedObject;
    std::uint8_t frozen;
    std::int32_t placementState;
    void* collisionCache;
    float stepCountdown;
    qvV3 worldAnchor;
    std::uint32_t jointFlags;     // kQvBodyJoint* below
    qvPhysicsJoint* joint;
    qvPhysicsJoint* storedJoint;
    std::uint8_t siblingOrder;
    struct qvPhysicsObject* secondaryPartner;
    qvPhysicsJoint* secondaryJoint;
    struct qvPhysicsObject* support;
    qvPhysicsPostAdvanceCallBack postAdvanceCallBack;
    qvPhysicsOverloadCallBack overloadCallBack;
    qvPhysicsContactCallBack contactCallBack;
    qvPhysicsExtraContactsCallBack extraContactsCallBack;
    std::uint32_t stateFlags;     // kQvState*
    std::uint32_t stateFlags2;    // kQvState2*
    std::uint32_t ownership;
    std::uint32_t groupMasks[2];
    // The velocity the body began its last step with (set at preparation): the velocity less this is what
    // that step's contacts, joints and friction did to it (the game's change since the step before).
    qvV3 frameStartVelocity;
    qvV3 drawVelocity;
    qvM34 localToParent;
    float inverseMass;
    struct qvPhysicsObject* islandNext;
    std::uint32_t islandNumber;   // 0: not yet in an island this step (32 bits: no wrap within a step)
    void* hierarchyRecord;
    struct qvPhysicsObject* activeNext;
    struct qvPhysicsObject* activeFirstChild;
    struct qvPhysicsObject* activeParent;
    struct qvPhysicsObject* activePrev;
    std::int32_t activeIndex;     // the body's place in the step's index of the active list (qv_IslandGather)
    // The body's place among the bodies of the iterative solve in progress (qv_RowIterations), valid while
    // solveStamp holds that solve's stamp.
    std::int32_t solveIndex;
    std::uint32_t solveStamp;
    std::int32_t impactCount;
    void* impacts;
    void* breakTrackers;
    void* breakTrackersTail;
    qvIDynBreakableObject* breakable;
    float waterDrag;
    // The share of its velocity a free body loses per second of simulation (0: none), taken off at each
    // step's start: loose debris slows in the air and on the ground without a drag force of its own.
    float linearDamping;
    qvV3 uprightAxis;
    float rollingResistance;
    std::int32_t massTime;
    // ---- the step's per-body state ----
    std::uint8_t atRest;          // cleared when the body joins the active tree
    float impulseScale;           // h: the angular momentum the integrator carries is I w h
    qvV3 inverseInertia;          // 1 / inertia, set at preparation
    // The velocity before integration, renewed by every advance of the step (the last one after the step's
    // contact impulses): by the step's end it holds nothing of what the contacts did.
    qvV3 velocityBefore;
    qvV3 omegaAtPreparation;
    struct qvPhysicsObject* jointedParent;  // the body a stored-joint chain hangs from
    std::uint32_t stepStamp;      // cleared when a root leaves the active tree
    qvBox worldBounds;            // start and end pose, grown by the collision margin
    qvBox hierarchyBounds;        // with the active children's
    qvBox markedBounds;           // on a root: its bodies with kQvStateMarkedChild
    std::uint8_t busy;            // guards a body being woken
    std::int32_t freezeTime;
    struct qvPhysicsObject* wakeNext;  // the wake queue
    std::uint8_t wakeQueued;
    qvNodeList perStepNodes;      // carried from one step to the next
    struct qvPhysicsObject* stepOwner;       // the body that prepared this one
    struct qvPhysicsObject* candidateNext;   // chain of collision candidates
    struct qvPhysicsObject* resolveNext;     // the re-solve queue
    std::uint8_t resolveQueued;
    std::int16_t passStamp;       // pass at which the body last changed
    std::int16_t contactStamp;    // pass at which it was last marked for re-gathering
    qvV3 bodyVelocity;            // velocity along the rows of the start pose
    std::uint8_t frozenAtPreparation;
    std::uint8_t contactBits;     // kQvContact* of this step
    std::uint8_t restReference;   // contact bits when the rest count started
    std::uint8_t restCount;       // 0, 4 or 5
    float restAngularThreshold;   // squared angular speed below which the body may rest
    float lastSpeedSquared;
    float lastAngularSpeedSquared;
    std::uint8_t touched;         // a level contact was left unresolved at an island's pass limit
    std::uint8_t slides;          // friction could not hold its last level contact this step (it slides)
    struct qvPhysicsContact* jointRows;  // on a hierarchy root, this step
    std::uint8_t jointRowCount;
    std::uint8_t needsProjection;
    float proximityRadius;        // rows that keep bodies apart within this distance (0: none)
    float boundRadius;            // the farthest corner of the shape's box from the origin (qv_PhysObject_SetBoxRadius)
    float boundRadiusSquared;
    // ---- collision settings (the collision parameters: stateFlags is the collision flag word, groupMasks
    // the group and ignore words, overriddenParameters the override mask, collisionCache the cache) ----
    std::uint8_t worldContact;     // set by the world-face contact pass
    qvBox collisionBox;            // collision bounds in the body's frame
    // ---- the simple dynamic object's extras ----
    qvV3 savedVelocity;           // the saved motion (SaveMotion), cleared by qv_Physics_StopMotion
    qvV3 savedOmega;
    qvV3 savedCentreOfMass;
    float tuningValue;            // handed to the delegate's OnImpact
    std::int32_t contactMode;     // 2: the delegate's OnContactMode decides about contacts (low two bits
                                  // carried by the network state records)
    // ---- carried by the network state records (the dynamics layer's) ----
    std::uint8_t formCheck;       // names the body's form: a record made for another form is refused
    std::uint8_t stateMarker;     // a marker the owner sets; only "not 0" is carried
    float stateValue;             // 0..1, carried in 1/254 steps
    std::int32_t activationStamp; // the mechanics time the body was brought to life at; 0: none
    // ---- read by the game's wheel effects ----
    float wheelEffectsSuspend;    // 0 in normal driving; non-zero: skid sounds fade and tyre particles stop
    // ---- set and read by the game's pedestrians ----
    std::uint8_t motionMode;      // kQvMotion*: whether the physics or the owner's animation moves the body
    // ---- what the body touched (qv_BodyContactList) ----
    qvBodyContactList contactList;
};

// motionMode: a pedestrian's body is moved by the physics (a rag-doll, a pushed ped) or by its animation.
inline constexpr std::uint8_t kQvMotionDynamic = 0;
inline constexpr std::uint8_t kQvMotionAnimated = 2;

// jointFlags: anchor changes never move the body (it keeps its position; set by re-anchoring).
inline constexpr std::uint32_t kQvBodyJointKeepPosition = 0x10;

// contactBits.
inline constexpr std::uint8_t kQvContactLevel = 0x01;
inline constexpr std::uint8_t kQvContactBody = 0x02;
inline constexpr std::uint8_t kQvContactProximity = 0x04;
inline constexpr std::uint8_t kQvContactSpinLimit = 0x08;
inline constexpr std::uint8_t kQvContactJoint = 0x20;
inline constexpr std::uint8_t kQvContactAngularJoint = 0x40;
inline constexpr std::uint8_t kQvContactLimit = 0x80;
static_assert(qv_FlagBits_Distinct({kQvContactLevel, kQvContactBody, kQvContactProximity, kQvContactSpinLimit,
                                    kQvContactJoint, kQvContactAngularJoint, kQvContactLimit}),
              "each contact bit has one constant");

// Every new body's data: zeros, then kQvStateNew, water drag 1, the upright axis (0,1,0),
// the look-ahead factor 3 and an empty per-step node list.
void qv_PhysicsData_Init(qvPhysicsData* data);

struct qvPhysicsObjectChildrenList {};

// The body. Dispose takes the body out of its world and off its lump and deletes it; the simple
// dynamic object classes below override it.
struct qvPhysicsObject : public qvPhysicsData, private qvPhysicsObjectChildrenList {
    qvPhysicsObject();
    virtual ~qvPhysicsObject();
    virtual void Dispose();
    qvPhysicsObject(const qvPhysicsObject&) = delete;
    // Copies the body data and the delegate, nothing else.
    qvPhysicsObject& operator=(const qvPhysicsObject& other);

    qvIDynSimpleObjectDelegate* delegate;
};

// The game-side delegate of a body. A new body points at one shared delegate that does nothing.
class qvIDynSimpleObjectDelegate {
public:
    virtual ~qvIDynSimpleObjectDelegate() = default;
    virtual void OnActivated(qvPhysicsObject* body) { (void)body; }
    virtual void OnDeactivated(qvPhysicsObject* body) { (void)body; }
    virtual void OnWoken(qvPhysicsObject* body) { (void)body; }
    virtual void OnFrozen(qvPhysicsObject* body) { (void)body; }
    virtual void OnSentOutOfWorld(qvPhysicsObject* body) { (void)body; }
    virtual void OnChildrenSettled(qvPhysicsObject* body) { (void)body; }
    virtual bool OnStepFailed(qvPhysicsObject* body) { (void)body; return false; }
    virtual void OnImpact(qvPhysicsObject* body, float value, int flag) { (void)body, (void)value, (void)flag; }
    virtual void OnTeleported(qvPhysicsObject* body) { (void)body; }
    // 10 lets the step go on, 11 ignores the pair, 12 looks again.
    virtual int OnContactMode(qvPhysicsObject* body, qvPhysicsObject* other) { (void)body, (void)other; return 10; }
    virtual void OnReserved() {}
};
qvIDynSimpleObjectDelegate* qv_Physics_DefaultDelegate();
// Whether two bodies may collide: no group of one is in the other's excluded groups, and neither has its
// collisions off.
bool qv_Physics_CanCollide(const qvPhysicsObject* a, const qvPhysicsObject* b);

// A body's breakable behaviour: whether an impulse breaks the body and what breaking does. Created by class
// name from data (Initialise takes the creation parameters) and counted: the body holds one reference and
// releases it when it dies. The dynamics layer implements the behaviours.
class qvIDynBreakableObject : public qvIClassFactoryBase {
public:
    ~qvIDynBreakableObject() override = default;
    // Whether the summed impulse of the rows (row_count contact rows, each naming the bodies it holds apart;
    // a row without a second body is the world) breaks the body; on a break *scale is the share of the
    // impulse the body takes before it goes.
    virtual bool ShouldBreak(QV::Lump* lump, float impulse, void* rows, int row_count, float* scale) = 0;
    // The solve scaled the island's impulses by this share (the body was hit and goes at this point).
    virtual void SetImpulseScale(float scale) = 0;
    virtual void Break(QV::Lump* lump, void* rows) = 0;
    // One more reference; the object.
    virtual qvIDynBreakableObject* AddRef() = 0;
    // Lets go of one reference.
    virtual void Release() = 0;
    // Back to the state it was loaded in (a race restarts).
    virtual void Reset() = 0;
    // Whether a held pool body that carries it may move.
    virtual bool CanMove() { return true; }
    // The description text it keeps for writing back, or null.
    virtual const char* GetDescription() = 0;
    // Writes its entry of a dynamics description into buffer (room characters): the characters written.
    virtual int WriteDescription(char* buffer, int room) = 0;
};

// A body's recorded-state object for the action replay and network states (the dynamics layer's).
class qvIDynRecordedObject {
public:
    virtual ~qvIDynRecordedObject() = default;
    // Stores the body's state for a mechanics time; puts it back (false when it cannot).
    virtual void Store(std::int32_t time_ms) = 0;
    virtual bool Restore(std::int32_t time_ms) = 0;
    virtual void Attach(struct qvPhysicsObject* body) = 0;
    virtual void Forward(std::int32_t value) = 0;
    // Lets go of the body.
    virtual void Release() = 0;
};

// A simple dynamic object: a body with a collision delegate (the collision report target), owned by its
// creator. Dispose tells the delegate when active and lets go of the lump without deleting. Destruction
// deletes the collision delegate unless ownership bit kQvPhysBorrowedCollisionDelegate is set, and stops
// the script values of the object ("qvDynObject" handles and the references made through them).
struct qvDynSimpleObject : public qvPhysicsObject {
    ~qvDynSimpleObject() override;
    void Dispose() override;
    qvIDynCollisionDelegate* extra = nullptr;
    QV::LuaWrapRecord luaWraps;      // the Lua states holding values of this object (a copy starts empty)
    std::uint32_t scriptAccess = 0;  // what scripts read or wrote (kQvDynScript*, the dynamics' Lua methods)
    std::uint32_t optionWord = 0;    // the dynamics layer's options (kQvDynOption*)
    std::uint8_t recordingClass = 0; // the recording options' class byte plus 1; 0 without options
};

// The body a lump owns when it is given one without a simple object of its own.
struct qvDynSimpleObjectBackwardsCompatible : public qvDynSimpleObject {
    void Dispose() override;
};

// ---- Worlds --------------------------------------------------------------------------------------------

inline constexpr int kQvWorldParameters = 18;

struct qvPhysicsWorld {
    QV::Lump* bodies;
    qvPhysicsObject* active;
    std::uint32_t flags;
    std::uint8_t live;
    void* parameters[kQvWorldParameters];
    qvBox box13;
    qvBox box14;
    qvPhysicsWorld* nextWorld;
    qvPhysicsWorld** worldLink;
    void* collisionCaches;
    std::uint32_t stepNumber;
    float stepSeconds;
    qvV3 gravity;
};
