// qv_PhysicsState: the physics library's process-wide state, in one record.
//
// The module keeps state between calls: the thread it runs on, the default world, the step context, the
// tick's flags and record types, the island solve's pass state, the solver's and the collision routines'
// scratch, the rest and wake bookkeeping. It lives in this one record rather than in file-scope
// variables, so that it has one owner and one way back to its starting values.
//
//   session    what one run of the module builds up: qv_Physics_Init starts it, qv_Physics_Shutdown
//              releases what it holds and puts it back to its starting values (a game restarts races; a
//              test starts every case afresh). qv_Physics_ResetStepContext puts back only the step
//              context, for a caller that drives passes by hand.
//   installed  the hook tables other libraries fill and empty themselves (the dynamics and network
//              services, the error hook, the collision cache hooks, the conveyor call-back, the game's step
//              hooks) and the lists whose entries their makers remove (worlds other than the default one,
//              the stage handler lists): a reset keeps them, whichever order the libraries start in.
//
//   own lives  the parts with a start and an end of their own, which they reset themselves: the pending
//              call-back pools and registry and the request pools (dynamics start-up makes and frees
//              them), the octree's pools, live counts and lock (octrees belong to lumps and outlive a
//              physics session), the static volume manager (level loading builds and clears it), the
//              collision caches' default face page and lock, and the per-tick scratch (each tick begins
//              and ends it).
//
// Threads: the physics thread; `thread` itself is atomic (any thread may ask whether it is the one).
#pragma once

#include "engine/physics/core/qv_DynCallback.h"
#include "engine/physics/collision/qv_CollisionPair.h"
#include "engine/physics/collision/qv_DynFaceCaches.h"
#include "engine/physics/collision/qv_WorldCollide.h"
#include "engine/physics/collision/qv_WorldContacts.h"
#include "engine/physics/core/qv_DynamicsServices.h"
#include "engine/physics/core/qv_PhysError.h"
#include "engine/physics/core/qv_SolverRecordHooks.h"
#include "engine/physics/core/qv_StepRecords.h"
#include "engine/physics/octree/qv_OctreeState.h"
#include "engine/physics/volumes/qv_VolumeState.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

struct qvARSessionType;
struct qvDynStageList;
class qvIConveyorCallBack;

// ---- The session ---------------------------------------------------------------------------------------

// Worlds and the body module.
struct qvPhysicsBodyState {
    qvPhysicsWorld* defaultWorld = nullptr;
    bool boundsSwitch = true;                 // off: activation does not recompute bounds
    qvARSessionType* matrixModeType = nullptr;  // "MAKE_MATRIX_GLOBAL"
    std::uint32_t matrixModeGeneration = 0;     // the replay's generation the type was registered under
    std::atomic<bool> storedJointReported{false};
};

// Boxes, waking and freezing.
struct qvPhysicsRestState {
    float margin = 0.0f;                      // the collision margin: 0 until the first step
    float xLargest = 0.0f, xSmallest = 0.0f;  // the step's X extents
    int wakeNesting = 0;
    qvPhysicsObject* wakeQueue = nullptr;
    bool stepRunning = false;
    bool timerRunning = false;                // the mechanics timer runs its steps
};

// The step: its context, the island pass installed into it, and the candidate walks' index of the active
// list with the list's change count.
struct qvPhysicsStepState {
    qvPhysicsStepContext context = qv_Physics_StartingStepContext();
    qvPhysicsIslandPass islandPass = {};
    qvActiveIndex activeIndex;
    std::uint32_t activeListChanges = 0;  // every change to the active list counts
};

// The mechanics clock: the tick's flags, the draw offset, the game's tick hooks and the record types.
struct qvMechanicsClockState {
    float drawOffset = 0.0f;
    std::int32_t lastSteppedTime = 0;
    std::int32_t networkTime = 0;
    bool inMechanics = false;
    bool inTick = false;
    bool afterWorldStep = false;
    bool boundsStale = false;
    bool rewinding = false;
    bool frameRunning = false;
    bool worldStepping = false;
    int resimMode = 0;
    std::int32_t resimStart = 0;  // the time the latest re-simulation went back to
    float spare = 10000.0f;
    std::uint16_t worldCollisionMask = 0;
    float lightSpeed = 0.0f;
    float lightSpeedSquared = 0.0f;
    float lightMassBound = 0.0f;
    qvPhysicsTickHooks hooks = {};
    qvARSessionType* mechanicsType = nullptr;
    qvARSessionType* frameType = nullptr;
    qvARSessionType* waterTypes[4] = {};
    qvARSessionType* dynObjectType = nullptr;
    qvPhysicsObject* inWater = nullptr;
};

// The island solve's pass in progress.
struct qvImpulseLimits {
    float scale = 1.0f;
    bool scaleSet = false;
    qvPhysicsObject* limitingBody = nullptr;
    float limitingScale = 1.0f;
    const float* impulses = nullptr;  // the one-sided rows' impulses while hook entry 0 runs
    // While a pass breaks its limiting body: that body and the other body of its rows (or null).
    qvPhysicsObject* breaking = nullptr;
    qvPhysicsObject* breakPartner = nullptr;
};
// The island the step's pass last solved, its last result and its row count.
struct qvIslandPassState {
    qvPhysicsObject* root = nullptr;
    std::int32_t pass = 0;
    int result = -1;
    int rowCount = 0;
    bool previousInStore = false;  // the last pass's rows were too many for the step's buffer
    int store = 0;                 // the store this pass gathers into (the other holds the last pass's rows)
};
// The grip passes each island number has had in this step.
struct qvGripCount {
    std::int32_t step = -1;
    std::uint32_t island = 0;
    int passes = 0;
};
struct qvIslandSolveState {
    qvImpulseLimits limits;
    qvIslandPassState pass;
    qvGripCount grip;
    std::atomic<bool> openRingReported{false};  // a broken ring is logged once, not on every walk of it
};

// The solver's bookkeeping between passes.
struct qvTargetEscalation {
    const qvPhysicsObject* a = nullptr;
    const qvPhysicsObject* b = nullptr;
    float value = 0.0f;
};
struct qvWeldSaved {
    qvPhysicsContact* rows = nullptr;
    int count = 0;
    bool onTempStack = false;
};
// The contact impulses of the large islands' iterative solves, kept from one step to the next
// (qv_RowIterations): per pair of bodies, each contact's point on the first body, its normal and the impulse
// the step gave it in all.
struct qvWarmContact {
    qvV3 point;
    qvV3 normal;
    float impulse;
};
struct qvWarmKey {
    const qvPhysicsObject* a;
    const qvPhysicsObject* b;
    bool operator==(const qvWarmKey& other) const { return a == other.a && b == other.b; }
};
struct qvWarmKeyHash {
    std::size_t operator()(const qvWarmKey& k) const {
        const auto x = reinterpret_cast<std::uintptr_t>(k.a), y = reinterpret_cast<std::uintptr_t>(k.b);
        return static_cast<std::size_t>(x * 0x9E3779B97F4A7C15ull ^ (y + 0x632BE59BD9B4E019ull + (x << 6) + (x >> 2)));
    }
};
using qvWarmContacts = std::unordered_map<qvWarmKey, std::vector<qvWarmContact>, qvWarmKeyHash>;
// What the solves of the step after a stored time start from, kept per stored time so that a network
// rewind to that time re-runs the next step from the same impulses as it first ran.
inline constexpr int kQvWarmStartKeptTimes = 64;
struct qvWarmStartKept {
    std::int32_t time = 0;
    bool valid = false;
    qvWarmContacts contacts;
};
struct qvWarmStartTable {
    qvWarmContacts last, current;
    qvWarmStartKept kept[kQvWarmStartKeptTimes];
};

struct qvSolverState {
    qvTargetEscalation escalation;
    qvWarmStartTable warmStart;
    qvWeldSaved welds;
    int frictionCount = 0;
    std::int32_t gripSetting = 0;
    bool weakRows = false;
    bool impactsPending = false;
    int reportCount = 0;
    // The tick the bodies' contact lists note contacts in (qv_BodyContactList), advanced after each tick's
    // contact reports; it only grows within a session.
    std::uint32_t contactListTick = 1;
};

// The collision routines' state of the body or pair under test, and their once-only reports.
struct qvCollisionState {
    qvWorldCollisionState world = {};
    float cutHeight = 0.0f;
    bool allBelow = false;
    float normalVelocities[kQvNormalVelocitySlots] = {};
    qvCollisionPair pair = {};
    bool levelSweepProbe = false;
    std::atomic<bool> contactLogged{false};
    std::atomic<std::uint32_t> unsupportedShapeLogged{0};
    std::atomic<std::uint32_t> unsupportedFormLogged{0};
};

struct qvPhysicsSession {
    std::atomic<std::thread::id> thread{};  // the game-update thread that started the module
    qvPhysicsBodyState body;
    qvPhysicsRestState rest;
    qvPhysicsStepState step;
    qvMechanicsClockState clock;
    qvIslandSolveState islandSolve;
    qvSolverState solver;
    qvCollisionState collision;
};

// ---- What others install -------------------------------------------------------------------------------

struct qvPhysicsInstalled {
    qvDynamicsServices services = {};
    qvPhysicsNetworkServices network = {};
    qvPhysicsErrorHook errorHook = nullptr;
    qvCollisionCacheHooks cacheHooks = {};
    qvIConveyorCallBack* conveyor = nullptr;
    qvSolverRecordHooks solverRecords;           // filled as the record is made, never emptied
    qvPhysicsStepHooks stepHooks = {};           // copied into each step's context
    qvPhysicsJoinHook joinDuringStep = nullptr;  // the step's preparation of a body joining while it runs
    qvPhysicsWorld* worlds = nullptr;            // every world, newest first
    qvDynStageList* stageLists[kQvDynStageHandlerLists] = {};
};

// ---- Parts with lives of their own ----------------------------------------------------------------------

// The pending call-back pools (qv_DynCallback_CreatePools / DestroyPools) and the registry's lists,
// classes and bindings (qv_DynCallbackRegistry_Create / Destroy).
inline constexpr int kQvDynKnownLists = 64;
struct qvCallbackState {
    int recordPool = 0;
    int nodePool = 0;
    int bindingNodePool = 0;
    qvDynPendingList* knownLists[kQvDynKnownLists] = {};  // every list with records, for the pools' tear-down
    qvDynPendingList* lists[kQvDynLists] = {};
    qvDynCallbackClass* stageClasses[kQvDynStageSlots] = {};
    qvDynCallbackClass* valueClasses[kQvDynValueClasses] = {};
    qvDynCallbackBinding* bindings[2][kQvDynBindingClasses] = {};
    qvDynCallbackClass* ownerClasses[kQvDynOwnerClasses] = {};
    qvDynCallbackClass* timeGateClass = nullptr;
    int requestPool = 0;
    bool registryExists = false;
};

// The motion request and applied force pools (qv_Physics_InitRequestPools / ShutdownRequestPools).
struct qvRequestPoolState {
    int requestPool = 0;
    int forcePool = 0;
};

// The collision caches' default rolling face page and the engine-wide cache lock (one gather at a time).
struct qvFaceCacheState {
    qvFaceList* defaultPage = nullptr;
    std::mutex lock;
};

// The tick's scratch: the three step buffers and the chunk list (qv_PhysScratch_Begin / End).
struct qvScratchState {
    std::uint8_t* bufferA = nullptr;
    std::uint8_t* bufferB = nullptr;
    std::uint8_t* bufferC = nullptr;
    std::uint8_t* base = nullptr;
    std::uint8_t* current = nullptr;
    std::uint8_t* end = nullptr;
    std::size_t firstChunkSize = 0;
    std::vector<void*> chunks;
    // The heap pools' own blocks (qv_PhysMemory_CreateHeapPools): the row array, the two work areas and the
    // base chunk; null while the pools come from the tick's buffer or do not exist.
    void* heapRows = nullptr;
    void* heapWorkB = nullptr;
    void* heapWorkC = nullptr;
    void* heapBase = nullptr;
    // The size-class free lists of per-row blocks (class n: n 32-bit words), each threaded through the
    // first pointer-sized word of its blocks. Emptied whenever chunks go or pools are set up.
    void* freeLists[64] = {};
};

struct qvPhysicsOwnLives {
    qvCallbackState callbacks;
    qvRequestPoolState requests;
    qvOctreeState octree;
    qvVolumeState volumes;
    qvFaceCacheState faceCaches;
    qvScratchState scratch;
};

struct qvPhysicsState {
    qvPhysicsSession session;
    qvPhysicsInstalled installed;
    qvPhysicsOwnLives own;
};

// The record, made on first use (engine/physics/startup/qv_PhysicsRecord.cpp, which fills the slots the
// record must never be without as it makes it).
qvPhysicsState& qv_Physics_State();
// The session back to its starting values (qv_Physics_Shutdown, once it has released what it holds).
void qv_Physics_ResetSession();
