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
#include "engine/system/containers/qv_FlagBits.h"

namespace QV {
class Lump;
}
struct qvShape;
struct qvPhysicsObject;
struct qvPhysicsWorld;

inline constexpr int kQvPoolEntries = 2048;
inline constexpr int kQvBodyPools = 50;

// Results.
inline constexpr int kQvPoolErrFull = 244;        // every body pool slot is used
inline constexpr int kQvPoolErrMissing = 245;     // no such body pool (0, above 50, or an empty slot)
inline constexpr int kQvPoolNotBound = 0;         // activation: the lump has no entry
inline constexpr int kQvPoolAlreadyLive = 1;      // activation: it has a body or is not in the level
inline constexpr int kQvPoolActivated = 3;
inline constexpr int kQvPoolNoBody = 4;           // activation: no free body
inline constexpr int kQvPoolExcluded = 5;         // activation: the collision groups exclude each other
inline constexpr int kQvPoolNothing = 0;          // deactivation: no body, no index, no flags
inline constexpr int kQvPoolBodyNotPooled = 1;    // deactivation: a body without a pool index
inline constexpr int kQvPoolSleeping = 6;         // deactivation: no body but bound
inline constexpr int kQvPoolReturned = 7;

// Pool flags.
inline constexpr std::uint16_t kQvPoolLive = 0x1;             // holds a body lent by the pool
inline constexpr std::uint16_t kQvPoolJoined = 0x2;           // the body joined its world or parent
inline constexpr std::uint16_t kQvPoolWasEvicted = 0x10;      // the body had been evicted when returned
inline constexpr std::uint16_t kQvPoolKeepContact = 0x20;     // returned with its world-contact byte set
inline constexpr std::uint16_t kQvPoolWithChildren = 0x40;    // activating it activates bound children
inline constexpr std::uint16_t kQvPoolSavedRecord = 0x80;     // a saved body record exists
inline constexpr std::uint16_t kQvPoolStatic = 0x100;         // a static pool object without a body
inline constexpr std::uint16_t kQvPoolJointed = 0x800;        // activated through its parent
// Entry flag: binding and insertion are recorded for the action replay.
inline constexpr std::uint32_t kQvPoolEntryRecorded = 0x40000;
// Lump flag word: inserted into the level.
inline constexpr std::uint32_t kQvLumpInLevel = 0x1;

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

// ---- Lending ------------------------------------------------------------------------------------------------

// Lends the lump (or, for a jointed child, its topmost bound ancestor) a body: kQvPool* results.
int qv_DynPool_Activate(QV::Lump* lump, QV::Lump* other);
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

// A dying lump leaves its entry's counts, and its saved record goes with it.
void qv_DynPool_ForgetLump(QV::Lump* lump);
// The pool's process-wide tables back to empty (the layer's shut-down). Bodies still lent are returned.
void qv_DynPool_Shutdown();
