// qv_BodyStateFlags: the bits of a body's two state words, stateFlags and stateFlags2, and of its at-rest
// byte.
//
// The step, the collision routines, the solver and the dynamics layer all read and set these words; each
// bit is defined here once. Where one bit serves two uses, both are said at its constant: the step and the
// code that sets it rely on them going together.
//
// Bits missing from a list have no meaning yet (stateFlags 0x200; most of stateFlags2).
#pragma once

#include "engine/system/containers/qv_FlagBits.h"

#include <cstdint>

// ---- stateFlags ------------------------------------------------------------------------------------------

// The collision cache is refreshed for the hierarchy box without motion, and the cache pre-pass marks the
// surfaces below the body's float height.
inline constexpr std::uint32_t kQvStateCacheWithoutMotion = 0x1;
// A jointed child that uses its parent's collision cache instead of its own.
inline constexpr std::uint32_t kQvStateParentCache = 0x2;
// Collisions off: no contacts with the level or other bodies (until the deferred call after the step).
inline constexpr std::uint32_t kQvStateNoCollide = 0x4;
// No contacts with its own jointed sub-bodies.
inline constexpr std::uint32_t kQvStateNoSubBodyContacts = 0x8;
// Two sub-bodies of one hierarchy that both carry it are not tested against each other.
inline constexpr std::uint32_t kQvStateNoPairWithLike = 0x10;
// Skipped by the joint limit pass.
inline constexpr std::uint32_t kQvStateSkipLimits = 0x20;
// A body leaving its placement state freezes its whole hierarchy at the end of the step.
inline constexpr std::uint32_t kQvStateFreezeHierarchy = 0x40;
// Held by its collision cache (the cache gathers the level without the body's motion).
inline constexpr std::uint32_t kQvStateHeldByCache = 0x80;
// Held for this step: set for a body that its cache sweep blocked, for one pressed into the level by an
// overloaded row, and copied from kQvStateHeldInPlacement in placement state 2; cleared at the step's end.
inline constexpr std::uint32_t kQvStateHeld = 0x100;
// A ghost this step: collisions with other bodies are ignored.
inline constexpr std::uint32_t kQvStateGhost = 0x400;
// A ghost in the next step too (becomes kQvStateGhost at this step's end).
inline constexpr std::uint32_t kQvStateGhostNext = 0x800;
// Placed by its "Local space to parent space transform" (welded into its parent).
inline constexpr std::uint32_t kQvStatePlacedByLocal = 0x1000;
// Has welded children: its island re-expresses the rows of welded bodies.
inline constexpr std::uint32_t kQvStateWeldedChildren = 0x2000;
// Rotation locked (no inverse moments).
inline constexpr std::uint32_t kQvStateLockRotation = 0x4000;
// Translation locked (no inverse mass).
inline constexpr std::uint32_t kQvStateLockTranslation = 0x8000;
// Cleared at preparation.
inline constexpr std::uint32_t kQvStateClearedAtPreparation = 0x10000;
// Marked for re-gathering when its kinematic contact is accepted; and held by its collision cache while in
// a placement state.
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
// Frozen at the end of the step (then cleared).
inline constexpr std::uint32_t kQvStateFreezeAtEnd = 0x400000;
// Never rests.
inline constexpr std::uint32_t kQvStateNeverRests = 0x800000;
// Rest refused for one step.
inline constexpr std::uint32_t kQvStateRestRefused = 0x1000000;
// Its hierarchy solve runs the load correction.
inline constexpr std::uint32_t kQvStateLoadCorrection = 0x2000000;
// Set when the body is constructed; the step leaves it alone and the dynamics layer's network state reads it.
inline constexpr std::uint32_t kQvStateNew = 0x4000000;
// A vehicle body (set by the dynamics layer): a body resting on one body is linked to another only when
// both carry it; and the dynamics media keep no linear air-drag node for it in plain air.
inline constexpr std::uint32_t kQvStateVehicle = 0x8000000;
// Rest detection skips the corner-speed test.
inline constexpr std::uint32_t kQvStateSkipCornerSpeed = 0x10000000;
// Doubles the spin limit; and the contact targets of the body's rows also use the end-pose normal.
inline constexpr std::uint32_t kQvStateDoubleSpinLimit = 0x20000000;
// Moved by the physics, not by the motion its owner gives it (an animated accessory knocked off its
// motion); cleared again once it follows the motion.
inline constexpr std::uint32_t kQvStatePhysicsOwned = 0x40000000u;
// Keeps its freeze time when its island freezes; an animated accessory's body carries it while it follows
// its motion.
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

// ---- stateFlags2 -----------------------------------------------------------------------------------------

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
// Waits for the rest count also without a level contact.
inline constexpr std::uint32_t kQvState2RestCountWithoutLevel = 0x800;
// Never rests this step (also set by a conveyor contact; cleared at preparation).
inline constexpr std::uint32_t kQvState2NeverRestsThisStep = 0x2000;
// Set on the step owner when one of its bodies takes an impact record.
inline constexpr std::uint32_t kQvState2Impacted = 0x4000;
// Woken while a step was running.
inline constexpr std::uint32_t kQvState2WokenInStep = 0x1000000;

static_assert(qv_FlagBits_Distinct({kQvState2NotRotating, kQvState2ScaleSpin, kQvState2FreeOfStoredJoint,
                                    kQvState2VertexNeedNotEndInside, kQvState2RestsAtOnce, kQvState2Yields,
                                    kQvState2RestCountWithoutLevel, kQvState2NeverRestsThisStep, kQvState2Impacted,
                                    kQvState2WokenInStep}),
              "each bit of stateFlags2 has one constant");

// ---- atRest ----------------------------------------------------------------------------------------------

// The body rested at the end of its step.
inline constexpr std::uint8_t kQvAtRestBody = 0x1;
// The body and every active child below it rested: the freeze pass freezes only islands whose roots carry it.
inline constexpr std::uint8_t kQvAtRestHierarchy = 0x2;

static_assert(qv_FlagBits_Distinct({kQvAtRestBody, kQvAtRestHierarchy}), "each bit of atRest has one constant");
