// qv_DynamicsServices: what the physics layer asks of the dynamics and network layers above it. The dynamics start-up
// fills the slots; a slot left empty means the dynamics service is not running, and the physics does
// what it does when there is no such record (no world parameters to apply, no water state to clear,
// no lump pairs to drop, ...). Physics never includes a header of the dynamics library.
//
// Threads: filled at start-up on the main thread; called on the physics thread.
#pragma once

#include <cstdint>
#include <string>

namespace QV {
class Lump;
}
struct qvPhysicsObject;
struct qvShape;

struct qvDynamicsServices {
    // Applies the body's world collision parameters it does not override (qv_Lump_ApplyWorldCollisionDefaults
    // of the body's lump); left empty until the dynamics start-up asks for it.
    void (*applyWorldParameters)(qvPhysicsObject* body);
    // A root leaves the active tree: impact count, per-body clean-up, island ring (not while replaying).
    void (*leaveHook)(qvPhysicsObject* body);
    // Clears the body's (and its jointed children's) water state, recorded for the replay.
    void (*clearFrameState)(qvPhysicsObject* body);
    // Drops the dynamics layer's lump-pair records that name the lump.
    void (*dropLumpPairs)(QV::Lump* lump);
    // Empties the ring of pending body messages.
    void (*clearBodyMessages)();
    // Records the lump's dynamic state at the current mechanics time.
    void (*recordDynamicState)(QV::Lump* lump);
    // The lump's body woke: the controller re-evaluates watched attributes.
    void (*controllerWoke)(QV::Lump* lump);
    // Wakes a pool-bound lump that a collision query touched, for the body (null: none); true when the
    // pool handled the lump (the query then does not walk it).
    bool (*poolActivate)(QV::Lump* lump, qvPhysicsObject* body);

    // Moves a body and its jointed hierarchy to a world matrix (a joint's anchors made to meet).
    void (*placeHierarchy)(QV::Lump* lump, const struct qvM34& matrix);

    // ---- The step ----
    // Closes the body's per-step contact record at the end of a step.
    void (*closeStepRecord)(qvPhysicsObject* body);
    // A lump's out-of-world pool flag changed (parked by the step, or back in the world with a new mass):
    // the change is recorded for the replay.
    void (*recordOutOfWorld)(QV::Lump* lump);
    // Whether one of the body's holding forces is active (a held body does not come to rest).
    bool (*holdingForceActive)(QV::Lump* lump);
    // The single-body step passed a candidate that has a recorded object: its recorded state for the
    // time becomes current.
    void (*recordedCandidate)(qvPhysicsObject* candidate, std::int32_t time_ms);

    // Completes a level face record of a conveyor contact from the face caches (its corners in world axes,
    // from the level lump and triangle it names).
    void (*completeConveyorFace)(struct qvConveyorFace* face);
    // Posts an impact of a body whose state is recorded every step as a bounce event (the event queue's
    // player hands it back through qv_PhysForce_PlayBounceEvent).
    void (*postBounceEvent)(const struct qvBounceEvent* event);
    // The break handler (a qvIBreakHandler) of the owner of a level item, or null when it is not breakable.
    void* (*breakHandlerOf)(void* world_item);
    // ---- The mechanics tick ----
    void (*framePrologue)();
    void (*frameEpilogue)();
    // Every rig hears that a frame begins.
    void (*rigsBeginFrame)();
    // The rigs' per-tick work and the animated accessories' dynamics work, each as job-system tasks the
    // caller waits for.
    void (*rigsTick)();
    void (*accessoriesTick)();
    // The rigs' passes after the world steps and at the end of the tick.
    void (*rigsAfterStep)();
    void (*rigsFinalPass)();
    // Every rig takes a replayed mechanics step (the "Dynamics Frame" record played forwards), at the
    // recorded mechanics time in milliseconds.
    void (*rigsReplayStep)(std::int32_t mechanics_ms);
    void (*updateVolumes)();
    void (*jointPass)();
    // The per-frame update of a body's water records.
    void (*updateWaterRecords)(qvPhysicsObject* body);
    // Plays the timed events stamped with a mechanics time (the step plays the previous step's time
    // before the bodies move, local events first, then host events).
    void (*playTimedEvents)(std::int32_t time_ms);
    // The per-frame configuration-event pass, and its undo back to a time (rewinds).
    void (*configEventsPass)();
    void (*undoConfigEvents)(std::int32_t time_ms);
    // The dynamics layer's default record for world collision parameter 15.
    void* (*defaultParameter15)();
    // Stored dynamics states, for network re-simulation: store for a time, re-apply (false when none
    // are stored for it), the time of the last store (false when none), and the dynamics layer's own
    // rewind request in steps.
    void (*storeStates)(std::int32_t time_ms);
    bool (*restoreStates)(std::int32_t time_ms);
    // Whether restoreStates would put the world back to the time (it changes nothing).
    bool (*canRestoreStates)(std::int32_t time_ms);
    bool (*lastStoredStateTime)(std::int32_t* time_ms);
    std::int32_t (*storedRewindRequest)();
    // Around the frame's rewind: values the re-run steps would overwrite are kept before it and put back after.
    void (*saveRewindValues)();
    void (*restoreRewindValues)();

    // ---- The dynamics text form ----
    // Reads a collision shape from the text reader into *out (null for none); 0, or an error code when
    // the shape lines cannot be read.
    int (*readShape)(struct qvScript* script, struct qvShape** out);
    // The weakness object of a class name; null when no class has it.
    void* (*findWeaknessClass)(const char* name);
    // ---- Diagnostics ----
    // Appends the shape's dynamics text form (every line ending in "\r\n") to out.
    void (*writeShapeText)(const qvShape* shape, std::string* out);
};

qvDynamicsServices& qv_Physics_GetDynamicsServices();

// What the physics asks of the network layer. Empty slots: no network session (state 0).
struct qvPhysicsNetworkServices {
    // The session state; 3 and above: a network game runs.
    int (*sessionState)();
    // Whether a host migration is under way.
    bool (*migrating)();
    // Whether the mechanics are held this frame.
    bool (*inputsHeld)(std::int32_t mechanics_ms, bool migrating);
    // The registered human inputs: brought up to a time, told a time, their times from a time dropped.
    void (*bringInputsUpTo)(std::int32_t time_ms);
    void (*tellInputs)(std::int32_t time_ms);
    void (*dropInputTimesFrom)(std::int32_t time_ms);
    // The data distribution, when it has work.
    void (*runDataDistribution)();
    // How many steps back the oldest changed step lies (0: none).
    std::int32_t (*oldestChangedStep)();
    // The time to re-synchronise to after a rewind (it may move the rewound time).
    std::int32_t (*resynchronise)(std::int32_t rewound_ms);
    // The network controls lag, in steps.
    std::int32_t (*controlsLag)();
    // The re-simulation has to start no later than a time.
    void (*lowerResimTime)(std::int32_t time_ms);
    // The inputs' partial rewind, once per network frame; it runs the world's rewind
    // (qv_Physics_RunPendingRewind) itself. Empty: the world's rewind runs alone.
    void (*partialRewind)(std::int32_t step_ms, std::int32_t time_ms);
    // How far the session's clock runs ahead of this machine's game clock: the mechanics step on the
    // session's clock, so that every machine simulates a time when the session's clock reaches it.
    std::int32_t (*clockOffset)();
};

qvPhysicsNetworkServices& qv_Physics_GetNetworkServices();
int qv_Physics_NetworkSessionState();
