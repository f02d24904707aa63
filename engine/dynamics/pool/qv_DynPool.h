// qv_DynPool: the dynamics pool. Levels hold thousands of lumps that can come to life (accessories,
// debris, pedestrians' parts) but few move at once: a body pool keeps a fixed set of bodies cloned from one
// template body and lends one to a lump when it is activated, taking it back when the lump is deactivated.
// A lump bound to the pool but without a body is sleeping: it stays in the scene with its last matrix.
//
// Two tables: pool entries (up to 2048, numbered from 1; a lump's 16-bit pool index names its entry, 0
// unbound), each saying how one kind of lump becomes dynamic (template, body pool, world, mass, shape,
// call-backs); and body pools (up to 50, numbered from 1). Growing a pool adds bodies one by one: bodies
// never move in memory, the pool holds pointers.
//
// Pool flags of a lump (lump->poolFlags): kQvPool* below, with kQvLumpFreeJointBroken, kQvLumpOutOfWorld and
// kQvLumpBrokenFree of qv_PhysicsMotion.h.
//
// Threads: the main simulation thread only.
#pragma once

#include <cstdint>

#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/physics/core/qv_BodyStateFlags.h"
#include "engine/system/containers/qv_FlagBits.h"

namespace QV {
class Lump;
struct LumpRay;
}
struct qvShape;
struct qvPhysicsObject;
struct qvPhysicsWorld;
struct qvDynBodyPool;

inline constexpr int kQvPoolEntries = 2048;
inline constexpr int kQvBodyPools = 50;

// Results.
inline constexpr int kQvPoolErrFull = 244;        // every body pool slot is used
inline constexpr int kQvPoolErrMissing = 245;     // no such body pool (0, above 50, or an empty slot)
inline constexpr int kQvPoolErrNoMemory = 101;    // a record could not be had
inline constexpr int kQvPoolNotBound = 0;         // activation: the lump has no entry
inline constexpr int kQvPoolAlreadyLive = 1;      // activation: it has a body or is not in the level
inline constexpr int kQvPoolActivated = 3;
inline constexpr int kQvPoolNoBody = 4;           // activation: no free body
inline constexpr int kQvPoolExcluded = 5;         // activation: the collision groups exclude each other
inline constexpr int kQvPoolNothing = 0;          // deactivation: no body, no index, no flags
inline constexpr int kQvPoolBodyNotPooled = 1;    // deactivation: a body without a pool index
inline constexpr int kQvPoolSleeping = 6;         // deactivation: no body but bound
inline constexpr int kQvPoolReturned = 7;
inline constexpr int kQvPoolFormInUse = 8;        // deactivation: the body's first form is a kind-11 form in use

// Pool flags.
inline constexpr std::uint16_t kQvPoolLive = 0x1;             // holds a body lent by the pool
inline constexpr std::uint16_t kQvPoolJoined = 0x2;           // the body joined its world or parent
inline constexpr std::uint16_t kQvPoolWasEvicted = 0x10;      // the body had been evicted when returned
inline constexpr std::uint16_t kQvPoolKeepContact = 0x20;     // returned with its world-contact byte set
inline constexpr std::uint16_t kQvPoolWithChildren = 0x40;    // activating it activates bound children
inline constexpr std::uint16_t kQvPoolSavedRecord = 0x80;     // a saved body record exists
inline constexpr std::uint16_t kQvPoolStatic = 0x100;         // a static pool object without a body
inline constexpr std::uint16_t kQvPoolJointed = 0x800;        // activated through its parent
inline constexpr std::uint16_t kQvPoolPinballDisabled = 0x2000;  // never kicked by a pinball surface (its owner's mark)
// Entry flag: binding and insertion are recorded for the action replay. The whole entry word reaches the
// bodies it lends, where the same bit is kQvPhysMarkController: a recorded entry's bodies have their
// controller record their attribute changes too.
inline constexpr std::uint32_t kQvPoolEntryRecorded = 0x40000;
static_assert(kQvPoolEntryRecorded == kQvPhysMarkController);
// A new entry's flags: the dynamics flag word its bodies get when they are activated.
inline constexpr std::uint32_t kQvPoolEntryFlags = kQvPhysMovesByVelocity | kQvPhysTurnsByOmega | kQvPhysTorqueFree |
                                                   kQvPhysGameBit200 | kQvPhysGameBit400 | kQvPhysDynamic |
                                                   kQvPhysContactReports | kQvPhysWakeOnForce |
                                                   kQvPhysPlaceBetweenSteps | kQvPhysAlwaysRunPasses;
static_assert(kQvPoolEntryFlags == 0x17E07);
// Lump flag word: inserted into the level.
inline constexpr std::uint32_t kQvLumpInLevel = 0x1;
// A "POOL_(UN)BIND_OBJECT" item: byte 0 bind, byte 1 the lump was not world-absolute, bytes 4-11 the body,
// bytes 12-19 the other lump (bind only). In memory only, so the pointers keep their full width.
inline constexpr std::uint32_t kQvPoolBindItemBytes = 20;

using qvDynPoolScore = float (*)(QV::Lump* lump, QV::Lump* other);
using qvDynPoolOutOfBodies = void (*)(int body_pool, QV::Lump* lump);
using qvDynPoolActivated = void (*)(QV::Lump* lump, QV::Lump* other);
using qvDynPoolDeactivated = void (*)(QV::Lump* lump);
using qvDynPoolAnchorFrame = const qvM34* (*)(QV::Lump* lump);

struct qvDynPoolEntry {
    QV::Lump* templateLump;
    std::uint32_t options;          // 0x2 inertia given, 0x20 centre of mass given, 0x40 joints, 0x100 limits
    QV::Lump* tree;                 // the tree bound at creation with values
    std::uint32_t filterMask;       // a tree walk binds a lump when the mask is 0 or (word & mask) == value
    std::uint32_t filterValue;
    int bodyPool;                   // 0: none
    qvPhysicsWorld* world;
    std::uint32_t flags;            // the dynamics flag word of activated bodies (and kQvPoolEntryRecorded)
    std::int32_t collisionParameter;
    std::int32_t initialValues[2];
    qvShape* shape;                 // one reference, shared by the entry's bodies
    std::int32_t shapeBuildOptions;
    float mass;
    qvV3 inertia;
    float momentScale;
    std::int32_t substance;
    float density;
    qvV3 centreOfMass;
    std::int32_t boundLumps;
    qvDynPoolScore score;
    qvDynPoolOutOfBodies outOfBodies;
    qvDynPoolActivated activated;
    qvDynPoolDeactivated deactivated;
    qvDynPoolAnchorFrame anchorFrame;
};

// ---- Entries ------------------------------------------------------------------------------------------------

// A new entry for a template lump (its body's physical values copied); 0 when all 2048 are in use.
int qv_DynPool_CreateEntry(QV::Lump* template_lump, int body_pool, std::uint32_t flags);
// A new entry without template whose tree (when given) is bound through the filter: the entry number in
// the low 16 bits (0 when all are in use), the binding's result above.
int qv_DynPool_CreateEntryWithValues(QV::Lump* tree, std::uint32_t mask, std::uint32_t value, int body_pool,
                                     std::int32_t collision_parameter, std::int32_t build_options,
                                     float moment_scale, std::int32_t substance);
// Unbinds the entry's tree and frees the entry. 0.
int qv_DynPool_RemoveEntry(int entry);
qvDynPoolEntry* qv_DynPool_GetEntry(int entry);
std::uint32_t qv_DynPool_GetEntryFlags(int entry);
qvShape* qv_DynPool_GetShape(int entry);
// Binds every lump of the tree that passes the filter (root first, then each child subtree, stopping at
// the first failure). 0.
int qv_DynPool_BindTree(QV::Lump* tree, std::uint32_t mask, std::uint32_t value, int entry, std::uint16_t extra_flags,
                        int body_pool);
// What one bind is given: the filter (a non-zero mask passes only lumps whose query mask, masked, equals
// the value), the body pool, the entry and the pool flags a lump of an entry without a template takes.
struct qvDynPoolBindContext {
    std::uint32_t mask = 0;
    std::uint32_t value = 0;
    int bodyPool = 0;  // kept for the callers; the entry names the body pool its binds count against
    int entry = 0;
    std::uint16_t extraFlags = 0;
};
// Binds one lump to the context's entry: the step every tree bind and qv_DynPool_BindLump share. A lump the
// filter leaves out is no failure (true); false only for an entry number that names no entry.
bool qv_DynPool_BindOne(QV::Lump* lump, const qvDynPoolBindContext& context);
// Binds one lump to entry n (0 unbinds it).
void qv_DynPool_BindLump(QV::Lump* lump, int entry);
// Unbinds the lump when it is bound to entry n, returning its body first.
void qv_DynPool_UnbindFromEntry(QV::Lump* lump, int entry);

// ---- Body pools ---------------------------------------------------------------------------------------------

// A pool of count bodies cloned from the template lump's body (clone options: bit 0 share the shape, bit 1
// share the joints): 1-50, 244 when all slots are used, 231 when the template has no body (nothing made).
int qv_DynPool_CreateBodyPool(QV::Lump* template_lump, std::uint32_t count, std::uint32_t clone_options,
                              std::int16_t value);
// Returns every body and deletes those neither in a world nor attached; frees the record. 0, or 245.
int qv_DynPool_ReleaseBodyPool(int body_pool);
int qv_DynPool_GetCapacity(int body_pool);
int qv_DynPool_GetInUse(int body_pool);
int qv_DynPool_GetBoundLumps(int body_pool);
int qv_DynPool_EntryFreeCount(int entry);
void qv_DynPool_SetGrowOnDemand(bool on);
// The body an eviction must not take, nor any body whose collision group word is its (non-zero) one; null
// for none. An activation protects the other lump's body while it runs: evicting the body that touched the
// lump would hand that very body, still in its caller's hands, to the lump.
void qv_DynPool_SetProtectedBody(const qvPhysicsObject* body);
const qvPhysicsObject* qv_DynPool_ProtectedBody();

// ---- Lending ------------------------------------------------------------------------------------------------

// Lends the lump (or, for a jointed child, its topmost bound ancestor) a body: kQvPool* results.
int qv_DynPool_Activate(QV::Lump* lump, QV::Lump* other);
// A collision query of the other lump's body touched the lump: wakes it, and true when the pool takes it
// (the query then leaves it alone). Asked from a rig's part of the dynamics pass, which runs beside the
// other rigs' on the workers, the wake waits for the pass's end and runs there in the rigs' chain order,
// so that the woken bodies join the world (and take the pool's bodies) in one order whatever order the
// jobs ran in.
bool qv_DynPool_WakeFromQuery(QV::Lump* lump, QV::Lump* other);
// Takes the lump's body (and its jointed children's) back: kQvPool* results.
int qv_DynPool_Deactivate(QV::Lump* lump);
// Stores a saved body record (value 1) that the lump's next activation restores.
void qv_DynPool_SetSavedState(QV::Lump* lump, const std::uint8_t state[16]);
// Pool flag 0x400 (resp. 0x8) set once, telling the body's collision delegate that it broke free; false
// when it was set already or the lump is not bound.
bool qv_DynPool_MarkBrokenFree(QV::Lump* lump, QV::Lump* other);
bool qv_DynPool_MarkFreeJointBroken(QV::Lump* lump, QV::Lump* other);
// Network object numbers a | k x step (k = 1, 2, ...) for the pool-bound lumps of the subtree, depth first.
// The step is 0x10000, or above a = 65536 the first 0x10000 x 64^j not below a. Nothing for a = 0, and
// nothing (logged) when no such step fits in 32 bits.
void qv_DynPool_AssignNetworkNumbers(std::uint32_t a, QV::Lump* root);

// The activation core for a lump already chosen: the given free body (null: any, evicting or growing),
// then the call-backs, the children and the flags. kQvPool* results.
int qv_DynPool_ActivateWith(QV::Lump* lump, QV::Lump* other, qvPhysicsObject* body);
// Lends the lump a body with these pool flags added first (0x400: on its own, as a free body).
int qv_DynPool_ActivateWithFlags(QV::Lump* lump, std::uint16_t pool_flags);
// When pool flag 0x40 is set, activates the lump's bound children as activation does; while the physics
// step runs, a simulated body (dynamics flag 0x800) is then queued for re-solving and pre-stepped once
// with the mechanics step, so that its new children join this step.
void qv_DynPool_ActivateChildren(QV::Lump* lump);

// ---- Pools the engine makes --------------------------------------------------------------------------------

// A new template lump with a body holding a world joint of type 3, and a standard pool of 200 of its
// clones (clone option 1, value 1): the pool number, or an error (244).
int qv_DynPool_CreateStandardPool();
// The same with 100 bodies whose template holds the joint in its parent-joint slot (pedestrians).
int qv_DynPool_CreatePedestrianPool();
// A standard pool of count clones (clone options 3) of a new template lump whose body has collision
// parameters 1 and 2 set to the group and mask values (when either is not 0).
int qv_DynPool_CreatePoolWithCollision(std::uint32_t group, std::uint32_t mask, std::uint32_t count, std::int16_t value);
// The used pool numbers in order: the first, and the one after n; 0 at the end.
int qv_DynPool_FirstPool();
int qv_DynPool_NextPool(int n);
qvDynBodyPool* qv_DynPool_GetBodyPool(int n);
std::int16_t qv_DynPool_GetValue(int body_pool);
// With no body in use and at least one left: the last count bodies (not in a world, not attached) are
// deleted and the free list runs through the rest in order. The new capacity, else the unchanged one.
int qv_DynPool_ShrinkPool(int body_pool, int count);
// Every pooled body stopped and frozen and every lent one returned; the remembered local matrices and
// anchors forgotten.
void qv_DynPool_ResetAll();
// Deletes the recorded dynamic object of every pooled body.
void qv_DynPool_DeleteRecorders();

// ---- Queries --------------------------------------------------------------------------------------------------

// Capacity minus bodies in use of the engine's default pool; 0 when there is none.
int qv_DynPool_FreeCount();
// The body pool number of the lump's entry (0 for none).
int qv_DynPool_BodyPoolOf(const QV::Lump* lump);
// ORs bits into entry n's flags; sets its shape (one reference taken) or its anchor-frame call-back.
void qv_DynPool_AddEntryFlags(int entry, std::uint32_t flags);
void qv_DynPool_SetEntryShape(int entry, qvShape* shape);
void qv_DynPool_SetEntryAnchorFrame(int entry, qvDynPoolAnchorFrame anchor_frame);
// Stores the centre of mass in the entry and in its template body.
void qv_DynPool_SetEntryCentreOfMass(int entry, float x, float y, float z);
// The lump's body, else (inserted into the level and bound) its entry's template body; null otherwise.
qvPhysicsObject* qv_DynPool_TemplateBodyOf(const QV::Lump* lump);
// The centre of the lump's collision shape's box (its body's shape, else its entry's); 0,0,0 without one.
qvV3 qv_DynPool_ShapeCentre(const QV::Lump* lump);
// The collision shape of the lump's entry (null when the lump is not bound or its entry has none), and a
// ray (in the lump's space) against it: false when there is none or the ray misses below *t; on a hit *t
// and *normal are set.
const qvShape* qv_DynPool_EntryShape(const QV::Lump* lump);
bool qv_DynPool_EntryShapeRayIntersect(const QV::Lump* lump, const QV::LumpRay& ray, float* t, qvV3* normal);
// The box of the lump's entry's template shape; null when the lump is not bound.
const qvBox* qv_DynPool_TemplateShapeBox(const QV::Lump* lump);
// Whether the other lump's body hits the lump hard: its speed squared times its mass over the lump's
// entry mass (or its template body's) above 0.1.
bool qv_DynPool_IsHitHard(const QV::Lump* lump, const QV::Lump* other);
// Whether the lump is held in place (no body to move, both body flags 0x4000 and 0x8000, or a fixed free
// joint), and whether it may move (with its centre of mass given back when asked).
bool qv_DynPool_IsFixed(const QV::Lump* lump);
bool qv_DynPool_CanMove(const QV::Lump* lump, qvV3* centre_of_mass);
bool qv_DynPool_HasExtraObject(const QV::Lump* lump);
// Pool flag 0x100, and the static collision mask in the lump's collision word.
void qv_DynPool_MarkStatic(QV::Lump* lump);
void qv_DynPool_SetStaticCollisionMask(std::uint32_t mask);
// The lump of that name (any case) under the "Pool Objects" root; null without the root.
QV::Lump* qv_DynPool_FindLump(const char* name);
// The height below which bodies count as fallen out of the world (-3.4028235e38 until set).
float qv_DynPool_WorldFloor();
void qv_DynPool_SetWorldFloor(float height);

// ---- Leaving the world, and the action replay ------------------------------------------------------------------

// Parks the lump's body out of the world: 100000 down, frozen and still, pool flag 0x200 (recorded, and
// the body's delegate told once), stamped with the mechanics time.
void qv_Physics_SendOutOfWorld(QV::Lump* lump);
// A lump of a subtree sent out of the world (qv_Lump_SendSubtreeOutOfWorld) leaves the pool: its body goes
// back to its pool. True for a static pool object without a body but with an object, whose leaving may
// let resting bodies fall.
bool qv_DynPool_LeaveWorld(QV::Lump* lump);
// Sets or clears pool flag 0x200 only, recording the change.
void qv_DynPool_SetOutOfWorld(QV::Lump* lump, bool out);
// Records the lump's present out-of-world state under "POOL_(UN)out of world" (a departure, or with bit 0
// of the object set, a return).
void qv_DynPool_RecordOutOfWorld(QV::Lump* lump);
// Records the lump's insertion into the level when its entry asks for it.
void qv_DynPool_RecordInsertIntoLevel(QV::Lump* lump);
// Records a "DynParentChange" of the lump.
void qv_DynPool_RecordParentChange(QV::Lump* lump, QV::Lump* new_parent, QV::Lump* old_parent);
// The four session types ("POOL_(UN)BIND_OBJECT", "POOL_(UN)Insert into level", "POOL_(UN)out of world",
// "DynParentChange"); nothing while the recorder is off. Unregistered by the pool's shut-down.
void qv_DynPool_RegisterSessionTypes();
void qv_DynPool_UnregisterSessionTypes();

// ---- Resting bodies ---------------------------------------------------------------------------------------------

// The per-step check: a pooled body at rest that touches nothing goes back to its pool; one touched by an
// awake body has its stamp pushed 60 steps ahead. Registered with the step by qv_DynPool_StartReclaim.
void qv_DynPool_ReclaimResting();
int qv_DynPool_StartReclaim();
void qv_DynPool_StopReclaim();

// A dying lump leaves its entry's counts, and its saved record goes with it.
void qv_DynPool_ForgetLump(QV::Lump* lump);
// The pool's process-wide tables back to empty (the layer's shut-down). Bodies still lent are returned.
void qv_DynPool_Shutdown();
