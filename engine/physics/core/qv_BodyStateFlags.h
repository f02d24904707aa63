// qv_BodyStateFlags: the bits of a body's flag words: the dynamics flag word `flags`, the two state words
// `stateFlags` and `stateFlags2`, and the at-rest byte.
//
// The step, the collision routines, the solver, the dynamics layer and the game all read and set these
// words; each bit is defined here once. Where one bit serves two uses, both are said at its constant: the
// step and the code that sets it rely on them going together. The state words go by other names where the
// dynamics layer sets them: `stateFlags` is also the collision flag word (the collision parameters set bits
// 0, 1, 2, 7, 14, 15 and 23 of it) and a simple object's option word, `stateFlags2` its second (extended)
// word.
//
// Bits missing from a list have no meaning yet (stateFlags 0x200; most of stateFlags2). Whole-word values
// that several places hand over (activation, pool entries) are built from these bits beside their users,
// each with a static_assert on the value it must keep.
#pragma once

#include "engine/system/containers/qv_FlagBits.h"

#include <cstdint>

// ---- flags (the dynamics flag word) ----------------------------------------------------------------------

// A body that is not dynamic moves by its velocity each step.
inline constexpr std::uint32_t kQvPhysMovesByVelocity = 0x1;
// A body that is not dynamic turns by its angular velocity each step.
inline constexpr std::uint32_t kQvPhysTurnsByOmega = 0x2;
// With kQvPhysTurnsByOmega: the turn keeps the angular momentum (torque-free motion).
inline constexpr std::uint32_t kQvPhysTorqueFree = 0x4;
// No meaning to the physics: the vehicle structure sets it on the body of a part it frees.
inline constexpr std::uint32_t kQvPhysGameBit10 = 0x10;
// No meaning to the physics: the vehicle structure sets it on the body of a part it frees, and clears it
// when the part is brought back to its place.
inline constexpr std::uint32_t kQvPhysGameBit40 = 0x40;
// No meaning to the physics: game code sets it in world and body flag values, and the pool's entry word
// carries it.
inline constexpr std::uint32_t kQvPhysGameBit200 = 0x200;
// No meaning to the physics: game code sets it in world and body flag values, and the pool's entry word
// carries it. The vehicle structure sets it on the body of a part that it frees, that it brings back to its
// place, whose weld fails, or whose collision shape it changes, and reads it as its resting flag: a car
// body carrying it is kept out of shape rebuilds, and the structure's state record carries it.
inline constexpr std::uint32_t kQvPhysGameBit400 = 0x400;
// Dynamic: simulated by the step, kept in the world's active tree.
inline constexpr std::uint32_t kQvPhysDynamic = 0x800;
// The body's contact reports are gathered.
inline constexpr std::uint32_t kQvPhysContactReports = 0x1000;
// Like kQvPhysDynamic for waking: new forces clear `frozen` when either is set. The vehicle structure sets
// it on a part's body whose shape it built.
inline constexpr std::uint32_t kQvPhysWakeOnForce = 0x2000;
// The lump is placed between steps from the step's result.
inline constexpr std::uint32_t kQvPhysPlaceBetweenSteps = 0x4000;
// The body's state is recorded every step (recordedObject): network states and replays.
inline constexpr std::uint32_t kQvPhysRecordState = 0x8000;
// The per-step request and force passes run for the body even without kQvPhysRunsPasses' other bits.
inline constexpr std::uint32_t kQvPhysAlwaysRunPasses = 0x10000;
// The lump's dynamics controller record is marked while the bit is set.
inline constexpr std::uint32_t kQvPhysMarkController = 0x40000;
// No meaning to the physics: game code sets it in the world flag value of detached tyres.
inline constexpr std::uint32_t kQvPhysGameBit80000 = 0x80000;

static_assert(qv_FlagBits_Distinct({kQvPhysMovesByVelocity, kQvPhysTurnsByOmega, kQvPhysTorqueFree, kQvPhysGameBit10,
                                    kQvPhysGameBit40, kQvPhysGameBit200, kQvPhysGameBit400, kQvPhysDynamic,
                                    kQvPhysContactReports, kQvPhysWakeOnForce, kQvPhysPlaceBetweenSteps,
                                    kQvPhysRecordState, kQvPhysAlwaysRunPasses, kQvPhysMarkController,
                                    kQvPhysGameBit80000}),
              "each bit of the dynamics flag word has one constant");

// The bits with which the per-step request and force passes run for a body; a body with none of them takes
// no part in the impact records either.
inline constexpr std::uint32_t kQvPhysRunsPasses =
    kQvPhysMovesByVelocity | kQvPhysTurnsByOmega | kQvPhysTorqueFree | kQvPhysAlwaysRunPasses;
static_assert(kQvPhysRunsPasses == 0x10007);

// ---- stateFlags ------------------------------------------------------------------------------------------

// The collision cache is refreshed for the hierarchy box without motion, and the cache pre-pass marks the
// surfaces below the body's float height.
inline constexpr std::uint32_t kQvStateCacheWithoutMotion = 0x1;
// A jointed child that uses its parent's collision cache instead of its own.
inline constexpr std::uint32_t kQvStateParentCache = 0x2;
// Collisions off: no contacts with the level or other bodies (until the deferred call after the step); the
// pool does not activate a lump against a body that carries it.
inline constexpr std::uint32_t kQvStateNoCollide = 0x4;
// No contacts with its own jointed sub-bodies.
inline constexpr std::uint32_t kQvStateNoSubBodyContacts = 0x8;
// Two sub-bodies of one hierarchy that both carry it are not tested against each other.
inline constexpr std::uint32_t kQvStateNoPairWithLike = 0x10;
// Skipped by the joint limit pass.
inline constexpr std::uint32_t kQvStateSkipLimits = 0x20;
// A body leaving its placement state freezes its whole hierarchy at the end of the step.
inline constexpr std::uint32_t kQvStateFreezeHierarchy = 0x40;
// Held by its collision cache (the cache gathers the level without the body's motion); the dynamics layer
// sets it on a body that ignores the world ("ignore_world"), which the water's immersion update skips.
inline constexpr std::uint32_t kQvStateHeldByCache = 0x80;
// Held for this step: set for a body that its cache sweep blocked, for one pressed into the level by an
// overloaded row, and copied from kQvStateHeldInPlacement in placement state 2; cleared at the step's end.
inline constexpr std::uint32_t kQvStateHeld = 0x100;
// A ghost this step: collisions with other bodies are ignored. The dynamics layer sets it on the pieces of a
// break, on a body that a joint failure takes off its parent after a solve, on a body that keeps an added
// form, and on a body that the pool takes from its lump for another (the lump keeps that as its evicted
// flag when the body goes back); the network state records carry it.
inline constexpr std::uint32_t kQvStateGhost = 0x400;
// A ghost in the next step too (becomes kQvStateGhost at this step's end). The dynamics layer sets it, with
// the world-contact byte, on a body that breaks its world joint and on a pooled body that comes back with
// its world-contact byte kept.
inline constexpr std::uint32_t kQvStateGhostNext = 0x800;
// Placed by its "Local space to parent space transform" (welded into its parent).
inline constexpr std::uint32_t kQvStatePlacedByLocal = 0x1000;
// Has welded children: its island re-expresses the rows of welded bodies.
inline constexpr std::uint32_t kQvStateWeldedChildren = 0x2000;
// Rotation locked (no inverse moments): an infinite moment of inertia ("inf_mi"). A body with both locks is
// fixed in place (kQvStateFixed).
inline constexpr std::uint32_t kQvStateLockRotation = 0x4000;
// Translation locked (no inverse mass): an infinite mass ("inf_mass").
inline constexpr std::uint32_t kQvStateLockTranslation = 0x8000;
// Cleared at preparation.
inline constexpr std::uint32_t kQvStateClearedAtPreparation = 0x10000;
// Marked for re-gathering when its kinematic contact is accepted; and held by its collision cache while in
// a placement state, when the water's immersion update skips it too.
inline constexpr std::uint32_t kQvStateRegatherOnAccept = 0x20000;
// Copied into kQvStateHeld when the body is prepared in placement state 2.
inline constexpr std::uint32_t kQvStateHeldInPlacement = 0x40000;
// Contributes its box to its parent's box of marked children (and is replaced by its children in the
// sub-body walk).
inline constexpr std::uint32_t kQvStateMarkedChild = 0x80000;
// Fragile, not to be pushed: the rows against it are made unpushable.
inline constexpr std::uint32_t kQvStateFragile = 0x100000;
// Gathers no level contacts.
inline constexpr std::uint32_t kQvStateNoLevelContacts = 0x200000;
// Frozen at the end of the step (then cleared); set on a body sent out of the world while the step runs.
inline constexpr std::uint32_t kQvStateFreezeAtEnd = 0x400000;
// Never rests.
inline constexpr std::uint32_t kQvStateNeverRests = 0x800000;
// Rest refused for one step.
inline constexpr std::uint32_t kQvStateRestRefused = 0x1000000;
// Its hierarchy solve runs the load correction.
inline constexpr std::uint32_t kQvStateLoadCorrection = 0x2000000;
// Set when the body is constructed; the step leaves it alone and the dynamics layer's network state reads it.
// A recording's options set or clear it (their owner bit): clear, the body is simulated on another machine,
// and a vehicle neither sends recovery positions nor detects taps for it.
inline constexpr std::uint32_t kQvStateNew = 0x4000000;
// A vehicle body (set by the dynamics layer): a body resting on one body is linked to another only when
// both carry it; and the dynamics media keep no linear air-drag node for it in plain air.
inline constexpr std::uint32_t kQvStateVehicle = 0x8000000;
// Rest detection skips the corner-speed test.
inline constexpr std::uint32_t kQvStateSkipCornerSpeed = 0x10000000;
// Doubles the spin limit; and the contact targets of the body's rows also use the end-pose normal.
inline constexpr std::uint32_t kQvStateDoubleSpinLimit = 0x20000000;
// Moved by the physics, not by the motion its owner gives it (an animated accessory knocked off its
// motion); cleared again once it follows the motion. The pool never takes such a body back as resting.
inline constexpr std::uint32_t kQvStatePhysicsOwned = 0x40000000u;
// Keeps its freeze time when its island freezes; an animated accessory's body carries it while it follows
// its motion, and the pool counts it as resting (never as an awake neighbour) when it takes bodies back.
inline constexpr std::uint32_t kQvStateKeepFreezeTime = 0x80000000u;

static_assert(qv_FlagBits_Distinct({kQvStateCacheWithoutMotion, kQvStateParentCache, kQvStateNoCollide,
                                    kQvStateNoSubBodyContacts, kQvStateNoPairWithLike, kQvStateSkipLimits,
                                    kQvStateFreezeHierarchy, kQvStateHeldByCache, kQvStateHeld, kQvStateGhost,
                                    kQvStateGhostNext, kQvStatePlacedByLocal, kQvStateWeldedChildren,
                                    kQvStateLockRotation, kQvStateLockTranslation, kQvStateClearedAtPreparation,
                                    kQvStateRegatherOnAccept, kQvStateHeldInPlacement, kQvStateMarkedChild,
                                    kQvStateFragile, kQvStateNoLevelContacts, kQvStateFreezeAtEnd,
                                    kQvStateNeverRests, kQvStateRestRefused, kQvStateLoadCorrection, kQvStateNew,
                                    kQvStateVehicle, kQvStateSkipCornerSpeed, kQvStateDoubleSpinLimit,
                                    kQvStatePhysicsOwned, kQvStateKeepFreezeTime}),
              "each bit of stateFlags has one constant");

// Both locks: the body is fixed in place (an infinite mass and moment of inertia).
inline constexpr std::uint32_t kQvStateFixed = kQvStateLockRotation | kQvStateLockTranslation;

// ---- stateFlags2 -----------------------------------------------------------------------------------------

// No meaning to the physics: the vehicle structure sets it on a car's body at set-up, with
// kQvState2VertexNeedNotEndInside.
inline constexpr std::uint32_t kQvState2GameBit4 = 0x4;

// No meaning to the physics: an animated accessory marks the bodies its animation moves before a step;
// its behaviour clears the mark on a body it has to wake, and the bodies still marked after the step are
// frozen again.
inline constexpr std::uint32_t kQvState2GameMovedByAnimation = 0x1;
// Not rotating this step (cleared at preparation).
inline constexpr std::uint32_t kQvState2NotRotating = 0x2;
// The spin limit scales the body's spin instead of adding rows.
inline constexpr std::uint32_t kQvState2ScaleSpin = 0x8;
// Rotation free of its stored joint: the hierarchy solve holds its constraint velocities (velocity-bias
// mode) and a rigid stored joint does not hold the body still.
inline constexpr std::uint32_t kQvState2FreeOfStoredJoint = 0x10;
// The world sweep does not require a vertex's end point to lie inside the form.
inline constexpr std::uint32_t kQvState2VertexNeedNotEndInside = 0x20;
// Rests without waiting for the rest count.
inline constexpr std::uint32_t kQvState2RestsAtOnce = 0x40;
// Yields in an overloaded pair: the other body is treated as immovable by the pair's rows.
inline constexpr std::uint32_t kQvState2Yields = 0x80;
// Part of the level ("part_of_world"): an accessory type's template body that carries it gets no pool entry.
inline constexpr std::uint32_t kQvState2PartOfWorld = 0x200;
// Vehicles drive on it ("drivable_on"): a car's wheels look for ground on its jointed children that carry it.
inline constexpr std::uint32_t kQvState2Drivable = 0x400;
// Waits for the rest count also without a level contact; a level accessory's template bodies carry it.
inline constexpr std::uint32_t kQvState2RestCountWithoutLevel = 0x800;
// Never rests this step (also set by a conveyor contact; cleared at preparation).
inline constexpr std::uint32_t kQvState2NeverRestsThisStep = 0x2000;
// Set on the step owner when one of its bodies takes an impact record. It is the first of the four
// collision-note bits (kQvState2CollisionNotes), which a vehicle reads as a collision of its body and clears.
inline constexpr std::uint32_t kQvState2Impacted = 0x4000;
// The other three collision-note bits: no setter gives them a meaning of their own yet.
inline constexpr std::uint32_t kQvState2CollisionNote1 = 0x8000;
inline constexpr std::uint32_t kQvState2CollisionNote2 = 0x10000;
inline constexpr std::uint32_t kQvState2CollisionNote3 = 0x20000;
// Woken while a step was running.
inline constexpr std::uint32_t kQvState2WokenInStep = 0x1000000;

static_assert(qv_FlagBits_Distinct({kQvState2GameMovedByAnimation, kQvState2NotRotating, kQvState2GameBit4, kQvState2ScaleSpin, kQvState2FreeOfStoredJoint,
                                    kQvState2VertexNeedNotEndInside, kQvState2RestsAtOnce, kQvState2Yields,
                                    kQvState2PartOfWorld, kQvState2Drivable, kQvState2RestCountWithoutLevel,
                                    kQvState2NeverRestsThisStep, kQvState2Impacted, kQvState2CollisionNote1,
                                    kQvState2CollisionNote2, kQvState2CollisionNote3, kQvState2WokenInStep}),
              "each bit of stateFlags2 has one constant");

// The collision-note group, tested (any bit) and cleared as one.
inline constexpr std::uint32_t kQvState2CollisionNotes =
    kQvState2Impacted | kQvState2CollisionNote1 | kQvState2CollisionNote2 | kQvState2CollisionNote3;
static_assert(kQvState2CollisionNotes == 0x3C000);

// ---- atRest ----------------------------------------------------------------------------------------------

// The body rested at the end of its step.
inline constexpr std::uint8_t kQvAtRestBody = 0x1;
// The body and every active child below it rested: the freeze pass freezes only islands whose roots carry it.
inline constexpr std::uint8_t kQvAtRestHierarchy = 0x2;

static_assert(qv_FlagBits_Distinct({kQvAtRestBody, kQvAtRestHierarchy}), "each bit of atRest has one constant");
