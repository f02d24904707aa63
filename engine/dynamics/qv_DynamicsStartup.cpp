// The dynamics layer's start-up and shut-down. Steps whose service belongs to a part of the layer that is
// not there yet are kept as comments in their place, so that each slots in where it belongs.
#include "engine/dynamics/qv_DynamicsStartup.h"

#include "engine/dynamics/accessories/qv_DynAccessoryType.h"
#include "engine/dynamics/accessories/qv_DynAnimatedAccessory.h"
#include "engine/dynamics/animation/qv_HierarchyAnim.h"
#include "engine/dynamics/breakables/qv_DynBreakable.h"
#include "engine/dynamics/console/qv_ARDiagnosticsPanel.h"
#include "engine/graphics/data/qv_GraphicsFrame.h"
#include "engine/dynamics/console/qv_HandlingConsole.h"
#include "engine/dynamics/console/qv_TyreGraph.h"
#include "engine/dynamics/constraints/qv_DynConstraint.h"
#include "engine/dynamics/descriptions/qv_DynBlocks.h"
#include "engine/dynamics/events/qv_BounceEventPlayer.h"
#include "engine/dynamics/events/qv_DynEvents.h"
#include "engine/dynamics/failures/qv_DynWorldJoints.h"
#include "engine/dynamics/failures/qv_InstanceLibrary.h"
#include "engine/dynamics/failures/qv_JointFailures.h"
#include "engine/dynamics/media/qv_DynMedia.h"
#include "engine/dynamics/media/qv_DynWater.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/lump/qv_LumpHooks.h"
#include "engine/dynamics/netstate/qv_DynNetStates.h"
#include "engine/dynamics/pool/qv_DynPool.h"
#include "engine/dynamics/qv_DynamicsState.h"
#include "engine/dynamics/recordfiles/qv_DynRecordFiles.h"
#include "engine/dynamics/rig/qv_DynRigPasses.h"
#include "engine/dynamics/vehicle/qv_DynVehicle.h"
#include "engine/dynamics/volumes/qv_DynVolumes.h"
#include "engine/dynamics/wheels/qv_DynGraphicalWheels.h"
#include "engine/physics/collision/qv_DynCollisions.h"
#include "engine/physics/collision/qv_WorldContacts.h"
#include "engine/dynamics/wheels/qv_DynSkidNoise.h"
#include "engine/dynamics/wheels/qv_DynWheelsAttachment.h"
#include "engine/dyncontroller/qv_DynController.h"
#include "engine/physics/core/qv_DynCallback.h"
#include "engine/physics/callbacks/qv_DynCallbackRegistry.h"
#include "engine/dynamics/simple/qv_DynSimpleObject.h"
#include "engine/physics/core/qv_DynamicsServices.h"
#include "engine/physics/core/qv_PhysScratch.h"
#include "engine/physics/core/qv_PhysicsBody.h"
#include "engine/physics/core/qv_PhysicsMotion.h"
#include "engine/physics/startup/qv_PhysicsStartup.h"
#include "engine/physics/step/qv_MechanicsClock.h"
#include "engine/physics/substances/qv_Substances.h"
#include "engine/system/objects/qv_CallbackRegistry.h"
#include "engine/system/objects/qv_ClassFactory.h"
#include "engine/system/platform/qv_SystemFrame.h"
#include "engine/replay/qv_ARPlayback.h"

namespace {

// The developer displays join every graphics frame's 2D: the action replay's diagnostics panel (shown by
// the console's "qv_ShowAR") and the tyre graph (once its command made the graph); without them nothing
// is drawn.
void QvDrawReplayPanel(float) {
    qv_AR_DrawDiagnosticsPanel();
    qv_TyreGraph_ScreenDraw();
}
const qvGraphicsFrameParticipant kQvReplayPanelParticipant = {QvDrawReplayPanel, nullptr};

// A dying lump leaves the pool's tables and every soft constraint naming it, so that a later lump at the
// same address never meets its records.
class QvDynamicsLumpListener : public QV::LumpLifeCycleListener {
public:
    void OnLumpCreated(QV::Lump*) override {}
    void OnLumpDestroyed(QV::Lump* lump) override {
        qv_DynPool_ForgetLump(lump);
        qv_DynConstraint_RemoveAllFor(lump);
        qv_Joint_ForgetSlidePlane(lump);
        qv_DynVolume_RemoveFromAllTrees(lump);
        qv_Dynamics_State().media.bodies.erase(lump);
        qv_Water_ForgetLump(lump);
        // The instance the lump keeps goes with it (an instance shared by its type stays).
        if (auto* instance = static_cast<qvIDynInstance*>(lump->dynamicsInstance)) {
            lump->dynamicsInstance = nullptr;
            instance->DeleteSelf();
        }
    }
};
QvDynamicsLumpListener g_qvDynamicsLumpListener;

void QvBindPoolLump(QV::Lump* lump, std::uint16_t entry) { qv_DynPool_BindLump(lump, entry); }

// A collision query touched a pool-bound lump: the pool wakes it (the query then leaves it alone).
bool QvPoolActivate(QV::Lump* lump, qvPhysicsObject* body) {
    return qv_DynPool_WakeFromQuery(lump, body ? body->lump : nullptr);
}

// A body joining its world's active list takes the world's collision defaults for what it leaves unset: so
// a car made after the level loaded gathers the level's faces (the world's default root). A setting the
// body holds already (its description's "inf_mi", "inf_mass" or "ignore_world", a root of its own) stays,
// as an override would: the defaults fill, they do not undo what the body's set-up chose.
void QvApplyWorldParameters(qvPhysicsObject* body) {
    if (!body || !body->lump || !body->world) return;
    for (int n = 0; n < kQvCollisionParameters; ++n) {
        qvCollisionValue own = 0;
        GetCollisionParameter(n, body->lump, &own);
        if (own == 0) qv_Lump_FollowWorldCollisionParameter(body->lump, n);
    }
}

// The dynamics text files name a joint half's failure handler; the physics reads them.
void* QvFindWeaknessClass(const char* name) { return qv_InstanceLibrary_WeaknessOf(name); }

// A body's teardown: its lump leaves every soft constraint and every volume tree.
void QvDropLumpRecords(QV::Lump* lump) {
    qv_DynConstraint_RemoveAllFor(lump);
    qv_DynVolume_RemoveFromAllTrees(lump);
}

}  // namespace

void qv_Physics_LeaveHook(qvPhysicsObject* body) {
    // While an action replay plays, the recording already holds what leaving did.
    if (!body || qv_AR_IsPlayingBack()) return;
    body->impactCount = 0;
    // Its clean-up is leaving its contact ring with its contact marks, unless a world step runs (the step
    // walks the rings, and its next preparation restarts the ring of every body it prepares) or a rewind
    // re-runs steps. Anywhere else in a tick it leaves the ring too: a body that a tick's callbacks remove
    // and delete would otherwise stay linked in the ring of a body the next step does not prepare (a frozen
    // one), whose own removal then walked into the freed body.
    if (qv_Physics_IsInWorldStep() || qv_Physics_IsRewinding()) return;
    qv_Body_LeaveContactRing(body);
}

namespace {

// The initialisers, in order; the first non-zero code ends start-up.
int QvDynamicsInitialise() {
    // left out(dynamics): the dynamics random generator's seed holder and the global pointer vector; nothing
    // draws from a generator of the dynamics' own or keeps anything in that vector, so neither is made.
    // The controller gives the bodies' class its controlled attributes through the physics' hook.
    qv_DynController_GetHooks().registerBodyAttributes = qv_Physics_RegisterAttributes;
    if (const int code = qv_DynController_Setup()) return code;
    qv_Physics_Init();  // the default world with "MAKE_MATRIX_GLOBAL", the clock and its records
    qv_PhysScratch_CreateChunkList();  // the heap chunks a tick's scratch region takes
    if (const int code = qv_Physics_InitRequestPools()) return code;
    if (const int code = qv_DynVolume_Init()) return code;
    if (const int code = qv_DynMedium_Init()) return code;  // the media and the default medium volume tree
    if (const int code = qv_DynCallback_CreatePools()) return code;
    if (const int code = qv_DynCallbackRegistry_Create()) return code;
    if (const int code = qv_Substance_Init()) return code;
    if (const int code = qv_DynIO_CreateRecordPool()) return code;  // the record files' list items
    // The "water" type on the substance "WATER", and the immersion update after every step.
    if (const int code = qv_Water_Startup()) return code;
    // The pool's replay records, and its reclaim of resting bodies after every step.
    qv_DynPool_RegisterSessionTypes();
    if (const int code = qv_DynPool_StartReclaim()) return code;
    return 0;
}

}  // namespace

int qv_Dynamics_Startup() {
    qvDynamicsState& m = qv_Dynamics_State();
    if (m.started) return 0;
    if (const int code = QvDynamicsInitialise()) return code;
    // The dynamics vehicle list lives in the state record and starts empty.
    if (const int code = qv_DynConstraint_CreatePool()) return code;
    // Data names limit call-backs and failure handlers: both are registered before anything is read.
    if (const int code = qv_JointFailures_RegisterCallBacks()) return code;
    qv_JointFailures_RegisterHandlers();
    qvDynamicsServices& services = qv_Physics_GetDynamicsServices();
    // The soft constraints are the joint pass of every tick, and a dying body's lump leaves every one (and
    // every volume tree); the volumes are updated every tick.
    services.jointPass = qv_DynConstraints_Step;
    services.dropLumpPairs = QvDropLumpRecords;
    services.updateVolumes = qv_DynVolume_UpdateAll;
    // A ball joint's anchors are made to meet by moving the child's hierarchy.
    services.placeHierarchy = qv_Physics_PlaceHierarchy;
    services.findWeaknessClass = QvFindWeaknessClass;
    // The physics' text readers and the island dump read and write shapes in the descriptions' block form.
    services.readShape = qv_DynIO_ReadShape;
    // Bounces of recorded bodies travel as timed events, so re-simulations play them again.
    services.postBounceEvent = qv_DynEvents_PostBounce;
    qv_DynEvents_SetBouncePlayer(&qvBounceEventPlayer::Instance());
    services.writeShapeText = qv_DynIO_AppendShapeText;
    // A lump parked out of the world by the step (or back in it) is recorded for the replay.
    services.recordOutOfWorld = qv_DynPool_RecordOutOfWorld;
    services.poolActivate = QvPoolActivate;
    services.applyWorldParameters = QvApplyWorldParameters;
    services.leaveHook = qv_Physics_LeaveHook;
    // Pool lumps: clones bind to their template's entry, released ones unbind.
    qv_Lump_GetHooks().dynPoolBindLump = QvBindPoolLump;
    // Collision bounds and shape ray casts of pool-bound lumps read their entries' shapes.
    qv_Lump_GetHooks().poolShape = qv_DynPool_EntryShape;
    qv_Lump_GetHooks().poolShapeRayIntersect = qv_DynPool_EntryShapeRayIntersect;
    QV::Lump::AddLifeCycleListener(&g_qvDynamicsLumpListener);
    // The physics reaches the rigs and the animated accessories above it through its hooks.
    qv_DynRigs_Startup();
    qv_AnimatedAccessories_Startup();
    // The system's clocks step advances the hierarchy animations every frame and flushes the pending
    // dynamics call-backs; its frame tick and real-clock update run their call-back lists.
    qv_System_GetFrameHooks().hierarchyAnimsUpdate = qv_HierarchyAnims_FrameHook;
    qv_Physics_InstallFrameHooks();
    // Network play stores and restores the world through the physics' network step.
    qv_DynNetStates_Startup();
    qv_Graphics_AddFrameParticipant(&kQvReplayPanelParticipant);
    m.started = true;
    // Data names the wheels attachment, the graphical wheels, the skid noise and the two breakables by
    // class.
    QV::ClassFactory::Register<qvDynWheelsAttachment>("DynamicsWheels");
    qv_DynGraphicalWheels_Register();
    qv_DynSkidNoise_Register();
    qv_DynBreakables_Register();
    return 0;
}

int qv_Dynamics_Shutdown() {
    qvDynamicsState& m = qv_Dynamics_State();
    if (!m.started) return 0;
    qv_Graphics_RemoveFrameParticipant(&kQvReplayPanelParticipant);
    qv_DynNetStates_Shutdown();
    qv_DynRigs_Shutdown();
    qv_AnimatedAccessories_Shutdown();
    qv_System_GetFrameHooks().hierarchyAnimsUpdate = nullptr;
    qv_Physics_RemoveFrameHooks();
    qvDynamicsServices& services = qv_Physics_GetDynamicsServices();
    services.jointPass = nullptr;
    services.dropLumpPairs = nullptr;
    services.updateVolumes = nullptr;
    services.placeHierarchy = nullptr;
    services.findWeaknessClass = nullptr;
    services.readShape = nullptr;
    services.postBounceEvent = nullptr;
    qv_DynEvents_SetBouncePlayer(nullptr);
    services.writeShapeText = nullptr;
    services.recordOutOfWorld = nullptr;
    services.poolActivate = nullptr;
    services.applyWorldParameters = nullptr;
    services.leaveHook = nullptr;
    QV::Lump::RemoveLifeCycleListener(&g_qvDynamicsLumpListener);
    qv_Lump_GetHooks().dynPoolBindLump = nullptr;
    qv_Lump_GetHooks().poolShape = nullptr;
    qv_Lump_GetHooks().poolShapeRayIntersect = nullptr;
    // The pool root and its instances, when the game left them, go before the pool.
    qv_DynPool_DestroyRoot();
    qv_DynPool_Shutdown();
    qv_DynConstraint_DestroyPool();
    // Vehicles their owners did not destroy go with their records, not with the process.
    qv_DynVehicle_DestroyAll();
    qv_DynVehicle_SetGravity(0.0f);  // a later start-up begins with the world's gravity again
    qv_TyreGraph_Shutdown();
    qv_AR_ClearDiagnosticsPanel();
    qv_Handling_Shutdown();
    // The water's per-step record leaves its list before the lists go.
    qv_Water_Shutdown();
    if (qv_DynCallbackRegistry_Exists()) qv_DynCallbackRegistry_Destroy();
    qv_DynCallback_DestroyPools();
    if (const int code = qv_Physics_Shutdown()) return code;  // the default world and the clock
    qv_PhysScratch_DestroyChunkList();
    qv_Physics_ShutdownRequestPools();
    qv_DynMedium_Shutdown();
    qv_DynVolume_Shutdown();
    if (const int code = qv_Substance_Shutdown()) return code;
    if (const int code = qv_DynController_Shutdown()) return code;
    qv_DynIO_DestroyRecordPool();
    qv_CallbackRegistry_Clear();
    // The failure handlers and the user labels go with the state record.
    qv_Dynamics_ResetState();
    return 0;
}

bool qv_Dynamics_IsStarted() { return qv_Dynamics_State().started; }
