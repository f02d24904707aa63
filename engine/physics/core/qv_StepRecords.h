// qv_StepRecords: the records of the step and the tick that the physics record holds: the step's context
// and hooks, the island pass installed into it, the index of the active list, the tick's hooks, the
// collision caches' hooks and the number of the tick's handler lists; and the few of their flags and
// counts that the bodies themselves read and change as they join, leave and rest. They sit beside the
// record, so that the record and the bodies include nothing of the step and the clock that fill and walk
// them (engine/physics/step).
//
// Threads: the physics thread.
#pragma once

#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/physics/core/qv_PhysicsObject.h"

#include <cstdint>
#include <utility>
#include <vector>

struct qvPhysicsContact;

// ---- The step ------------------------------------------------------------------------------------------

// The game's hooks of the step (copied in and out whole through the mechanics clock).
using qvPhysicsImpulseHook = int (*)(qvPhysicsContact** rows, int count);
using qvPhysicsMergeHook = void (*)(qvPhysicsObject* a, qvPhysicsObject* b);
using qvPhysicsStepDoneHook = void (*)();
using qvPhysicsBodyStepHook = void (*)(qvPhysicsObject* body);
struct qvPhysicsStepHooks {
    qvPhysicsImpulseHook impulse;          // the island solve's solved one-sided rows
    void* unused;
    qvPhysicsMergeHook islandsMerged;
    qvPhysicsStepDoneHook afterIslands;
    qvPhysicsBodyStepHook afterBodyStep;
};

// One pass of the island solver over the island whose root is current: its contacts and rows into
// impulses, and the island advanced again. Non-zero when the island changed and must be solved again.
// rows and previous are two buffers of kQvPhysContactRows rows (this pass's and the last pass's).
using qvPhysicsIslandSolve = int (*)(qvPhysicsObject* root, qvPhysicsContact* rows, qvPhysicsContact* previous);
// Gathers the island's rows once more (for the stuck-pair marking); returns how many were written.
using qvPhysicsIslandGather = int (*)(qvPhysicsObject* root, qvPhysicsContact* rows, int capacity);
// What the spin-limit pre-pass does to one body before the islands.
using qvPhysicsSpinPrePass = void (*)(qvPhysicsObject* body);
// The pair test of the single-body step: whether the body meets a candidate in the step.
using qvPhysicsPairMeets = bool (*)(qvPhysicsObject* body, qvPhysicsObject* candidate);
struct qvPhysicsIslandPass {
    qvPhysicsIslandSolve solve;
    qvPhysicsIslandGather gather;
    qvPhysicsSpinPrePass spinPrePass;
    qvPhysicsPairMeets pairMeets;
};
void qv_Physics_SetIslandPass(const qvPhysicsIslandPass& pass);
const qvPhysicsIslandPass& qv_Physics_GetIslandPass();

// The state the routines of the step share.
struct qvPhysicsStepContext {
    std::int32_t stepCounter;
    std::int32_t passCounter;
    std::int32_t passMark;
    std::uint32_t islandCounter;
    bool networkGame;
    void* collisionCaches;           // the current world's collision cache list
    // The island being solved.
    qvPhysicsObject* islandRoot;
    bool welded;
    bool hasOverloadCallBack;
    bool hasBreakable;
    bool fragile;
    std::int32_t failedSolves;
    float energy;
    bool energyCheck;
    // Awake counts of this step and the pool-bound limit.
    std::int32_t awake;
    std::int32_t awakePoolBound;
    std::int32_t poolBoundLimit;
    float maxSpeedSquared;
    qvPhysicsStepHooks hooks;
    qvPhysicsObject* resolveQueue;
    QV::Lump* detachQueue;
    float killHeight;
    bool running;
};
qvPhysicsStepContext& qv_Physics_GetStepContext();
// The context before the first step: step and island counters at 1, the pool-bound limit at 100000, no
// kill floor, everything else zero.
qvPhysicsStepContext qv_Physics_StartingStepContext();
// Puts the context back to those values (shut-down does, with the rest of the module's state; a caller
// that drives island passes by hand starts from them).
void qv_Physics_ResetStepContext();

// What the step does with a body that joins a world while the step runs: prepares it (its root) for the
// step at once and sorts it into the active list. The physics start-up installs the step's own
// (qv_Physics_PrepareAddedBody) and a shut-down keeps it; while the slot is empty a body joining during a
// step is not prepared for that step.
using qvPhysicsJoinHook = void (*)(qvPhysicsObject* body, qvPhysicsObject** list);
void qv_Physics_SetJoinDuringStep(qvPhysicsJoinHook hook);

// ---- The island solve ------------------------------------------------------------------------------------

// The impulse limits of the pass in progress, which the contact reports lower and raise: the scale of its
// impulses (set only when lower than the one set; true when it was), another solve of the island asked for
// without lowering the scale (the pass counts as changed), and the body whose breakable limited the pass,
// or null.
bool qv_Physics_SetImpulseScale(float scale);
void qv_Physics_RequestAnotherSolve();
qvPhysicsObject* qv_Physics_GetLimitingBody();

// The per-step record of a hierarchy's joint rows, in the tick's scratch: the packed matrix (its Cholesky
// factor once built) follows the record.
struct qvHierarchyRecord {
    std::int32_t count;
    float* matrix;
    std::int32_t state;      // 0 built, 1 built with a weak joint, negative: broken, rebuild before use
    std::int32_t firstRow;   // among the joint rows of the island being solved
    float* bias;             // null, or the constraint velocities held (velocity-bias mode)
};

// Marks the root's hierarchy record broken: its rows are built again from the joints before they are
// used next.
void qv_Physics_MarkHierarchyBroken(qvPhysicsObject* root);

// ---- The index of the active list ------------------------------------------------------------------------

// What a walk reads of each body it passes, side by side in list order: the X of its start pose (where
// the walk stops) and its hierarchy box. A walk through a pile passes hundreds of bodies for the few it
// keeps, and reading these from the bodies themselves cost a cache miss or more for each.
struct qvActiveEntry {
    float x;
    qvBox box;
};

// The step's index of the active list: its bodies in list order with their entries, and the list's change
// count when it was made (the index holds while that count stands). An entry follows its body's box
// through qv_Physics_IndexBoundsChanged; the start poses do not move until the bodies' steps end, when
// the index is dropped.
//
// An island is gathered again in every pass, and again whenever a body outside it joins it, so one body's
// walk runs hundreds of times a step in a large pile. The index therefore also keeps, per body, the bodies
// whose boxes widened by kQvIndexSlack meet its own (in list order): while every box stays inside its
// widened box, a walk reads only those, which are all that it could keep. A box that leaves its widened
// box (or a list out of X order) sends the walks back to the entries for the rest of the step.
//
// It lives in the physics state record (the step's part of the session), so that a physics shut-down
// releases its storage and a new session starts without one.
struct qvActiveIndex {
    std::vector<qvPhysicsObject*> order;
    std::vector<qvActiveEntry> entries;
    std::vector<qvBox> widened;
    std::vector<int> nearStart;                  // body i's near bodies: near[nearStart[i] .. nearStart[i + 1])
    std::vector<int> near;
    std::vector<std::pair<int, int>> pairs;      // scratch of the build
    std::vector<float> sweep;                    // scratch of the build: start X and box sides, by coordinate
    std::vector<std::int32_t> sweepMeets;
    std::vector<int> islandParent;               // scratch of qv_Physics_FormIslands
    std::vector<qvPhysicsObject*> islandLast;
    std::vector<std::uint32_t> islandNumber;
    std::uint32_t madeAt = 0;
    bool made = false;
    bool nearHolds = false;
};
// Any change to the active list (a body joining, leaving or moving in it) counts, and makes the index stale.
void qv_Physics_ActiveListChanged();
// A root's hierarchy box changed: its index entry follows (nothing when the body is not indexed).
void qv_Physics_IndexBoundsChanged(const qvPhysicsObject* body);
// The body's place in the index, or -1 when the index does not hold (stale, or the body is not in it).
int qv_Physics_ActiveIndexOf(const qvPhysicsObject* body);

// ---- The collision caches ------------------------------------------------------------------------------

// The answer of a cache sweep that the level blocks.
inline constexpr int kQvCacheBlocked = 211;

// What the step asks of the bodies' collision caches.
struct qvCollisionCacheHooks {
    // The pre-pass before a body's level contacts: true with the height above which its jointed
    // children need none.
    bool (*prePass)(qvPhysicsObject* body, float* child_height);
    // Whether the body's cache holds faces to collide with.
    bool (*hasFaces)(const qvPhysicsObject* body);
    // Sweeps the cache for the step along vector (held: the cache keeps no faces; still: refreshed for the
    // hierarchy box without motion). kQvCacheBlocked when the level blocks the sweep.
    int (*sweep)(qvPhysicsObject* body, const qvV3& vector, bool held, bool still);
    // Writes the body's level contact rows from rows[count] on; returns the new count. Null: the body's
    // world pass (qv_Body_WorldContactPass).
    int (*levelRows)(qvPhysicsObject* body, qvPhysicsContact* rows, int count);
    // The water surface the last sweep reported nearest to the shape box centre; false when none.
    bool (*surface)(qvPhysicsObject* body, qvV4* plane, std::uint32_t* data);
    // Keeps the world's list of cache records sorted after a sweep.
    void (*sortEntry)(qvPhysicsObject* body);
    // Forgets what the cache found (a stopped body).
    void (*reset)(qvPhysicsObject* body);
};

// ---- The tick --------------------------------------------------------------------------------------------

// The game's hooks of the tick (copied in and out whole).
struct qvPhysicsTickHooks {
    int (*rowsSolved)(qvPhysicsContact** rows, int count);                                // 0
    void (*contactItems)(int count, void* items);                                          // 1
    void (*afterHandlers)();                                                               // 2
    void (*beforeWorldSteps)();                                                            // 3
    void* unused;                                                                          // 4
    void (*afterContacts)();                                                               // 5
    void (*afterRewind)(std::int32_t rewound_ms, std::int32_t time_ms, std::int32_t minus_one);  // 6
    void (*rewoundStep)(std::int32_t time_ms, std::int32_t count, std::int32_t index);           // 7
};

// The tick's flags the bodies read: after-world-step (the step is complete) and world-stepping (set around
// each world step).
bool qv_Physics_IsAfterWorldStep();
bool qv_Physics_IsWorldStepping();
// A copy of the tick's hooks (nothing for null).
void qv_Physics_GetTickHooks(qvPhysicsTickHooks* out);
// 0 normal, 1 re-running rewound ticks, 2 during the network re-synchronisation call.
int qv_Physics_GetResimulationMode();
// The 16-bit world collision mask: faces sharing a bit with it are skipped by the world collision.
std::uint16_t qv_Physics_GetWorldCollisionMask();
// The global in-water list of bodies (waterNext / waterLink), which a body joins when its collision cache
// reports a water surface.
void qv_Water_LinkBody(qvPhysicsObject* body);
void qv_Water_UnlinkBody(qvPhysicsObject* body);

// The tick's handler lists (stages 0 to 3, qv_StageHandlers).
inline constexpr int kQvDynStageHandlerLists = 4;
