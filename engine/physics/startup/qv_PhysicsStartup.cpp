// The module's start-up and shut-down: each folder's part is started in the order the module has always
// started them, so that a hook one part installs is there before the next reads it.
#include "engine/physics/startup/qv_PhysicsStartup.h"

#include "engine/dyncontroller/qv_DynController.h"
#include "engine/physics/callbacks/qv_DynCallbackRegistry.h"
#include "engine/physics/collision/qv_CollisionQuery.h"
#include "engine/physics/collision/qv_DynCollisions.h"
#include "engine/physics/core/qv_PhysError.h"
#include "engine/physics/core/qv_PhysicsBody.h"
#include "engine/physics/core/qv_PhysicsState.h"
#include "engine/physics/core/qv_PhysicsThread.h"
#include "engine/physics/octree/qv_Octree.h"
#include "engine/physics/solver/qv_ContactReports.h"
#include "engine/physics/solver/qv_RowTargets.h"
#include "engine/physics/step/qv_IslandGather.h"
#include "engine/physics/step/qv_IslandSolve.h"
#include "engine/physics/step/qv_MechanicsClock.h"
#include "engine/physics/step/qv_PhysicsStep.h"
#include "engine/physics/step/qv_StageHandlers.h"
#include "engine/physics/substances/qv_Substances.h"
#include "engine/system/diag/qv_Debug.h"

void* qv_Physics_Init() {
    qvPhysicsBodyState& bodiesState = qv_Physics_State().session.body;
    qv_Physics_RecordThread();
    qv_SetDebugLumpDescriber(&qv_Physics_DescribeDebugLump);
    const qvPhysicsTickHooks no_hooks = {};
    qv_Physics_SetTickHooks(&no_hooks);
    if (!bodiesState.defaultWorld) bodiesState.defaultWorld = qv_PhysicsWorld_Create();
    qv_Physics_MakeDefaultWorldLive();
    qv_Physics_CreateClock();
    qv_Physics_InstallIslandGathering();
    qv_Physics_InstallIslandSolve();
    // Kept after shut-down, as the step's own passes are: a body may join a world whenever a step runs.
    qv_Physics_SetJoinDuringStep(qv_Physics_PrepareAddedBody);
    // Bodies with a collision cache gather the level's faces around their motion each step.
    if (!qv_Physics_GetCacheHooks().sweep) qv_Physics_GetCacheHooks().sweep = qv_Physics_SweepCollisionCache;
    // And report the water surface they meet (a special face: the body is in the water).
    if (!qv_Physics_GetCacheHooks().surface) qv_Physics_GetCacheHooks().surface = qv_Physics_NearestSurface;
    {
        // Hook entry 0 of the step gathers the contact reports unless the game has put its own there.
        qvPhysicsStepHooks step_hooks{};
        qv_Physics_GetStepHooks(&step_hooks);
        if (!step_hooks.impulse) step_hooks.impulse = qv_Physics_GatherContactReports;
        qv_Physics_SetStepHooks(&step_hooks);
    }
    qv_Substance_Init();
    qv_Physics_InstallBodyHooks();
    // The octree slots stay filled after shut-down: octrees and items outlive the physics module.
    qv_Octree_InstallLumpHooks();
    qv_CollisionQuery_InstallLumpHooks();
    qv_DynController_GetHooks().registerBodyAttributes = qv_Physics_RegisterAttributes;
    return nullptr;
}

int qv_Physics_Shutdown() {
    qv_Physics_ShutdownWorld();
    qv_Physics_DestroyClock();
    qv_Substance_Shutdown();
    qv_PhysForce_ResetEscalation();
    qv_DynCallbackList_FreeAll();
    qv_Physics_RemoveBodyHooks();
    // The hook this module put into the controller goes with it.
    qv_DynController_GetHooks().registerBodyAttributes = nullptr;
    qv_Physics_ResetSession();
    return 0;
}
