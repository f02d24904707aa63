// CCheckpoint: a checkpoint of the level, a vertical gate (CCheckpointPlane) or cylinder
// (CCheckpointCylinder) that the race asks whether a vehicle or a moving point crossed it, and whose look
// it switches. The checkpoint accessory (CCheckpointAccessory) makes one per placed instance and registers
// it in the track's checkpoint list (CGameTrack::AddCheckpoint), which owns it and numbers it from its base
// lump's name when it sorts the list.
//
// A checkpoint shows one of three lumps: its own (the base lump), a "next" variant and a "deactivated"
// variant (either may be missing). The display state says which:
//   0  the deactivated lump (when there is one); the base and next lumps hidden
//   1  the base lump; the next and deactivated lumps hidden (the state at binding)
//   2  the next lump, the base and deactivated lumps hidden; without a next lump as 0
// Any other value changes no lump. Every change of the display state is recorded for the action replay
// ("CheckpointChanged", CheckpointReplay.h), and, in a networked race that keeps the dynamics history, it
// and every change of the enabled flag are filed as undo events (CheckpointEvents.h), so a rewind puts
// them back. A checkpoint takes its undo events out of the history when it goes.
//
// A lump is shown by clearing the two hide bits of its root and setting the enabled bit on every lump of
// its subtree, except that, while the race hides beams, lumps whose name holds "beam" stay disabled; it is
// hidden by setting both hide bits on its root and clearing the enabled bit on its subtree.
//
// Threads: the game-update thread; replay records and undo events are made there too.
#pragma once

#include <cstdint>

#include "engine/maths/vector/qv_MathsTypes.h"

namespace QV {
class Lump;
}

// The display states.
inline constexpr std::int32_t kCheckpointDeactivated = 0;
inline constexpr std::int32_t kCheckpointShown = 1;
inline constexpr std::int32_t kCheckpointNext = 2;

class CCheckpoint {
public:
    // The kinds GetKind answers.
    enum ShapeKind : int { kShapeBase = 0, kShapePlane = 1, kShapeCylinder = 2 };

    // A checkpoint over its base lump, placed by the base lump's world matrix: display state 1, enabled
    // and shown.
    CCheckpoint(QV::Lump* base, const qvM34& world);
    // Takes the undo events that would restore this checkpoint out of the dynamics history.
    virtual ~CCheckpoint();
    CCheckpoint(const CCheckpoint&) = delete;
    CCheckpoint& operator=(const CCheckpoint&) = delete;

    // Whether the move from -> to crosses the checkpoint, with the margin radius. A gate writes the
    // fraction of the move at the crossing and the side it came from (either may be null).
    virtual bool CrossesSegment(const qvV3& from, const qvV3& to, float radius, float* fraction, bool* side) const = 0;
    // Whether the point is within the bounding radius plus radius of the checkpoint's position.
    virtual bool IsNear(const qvV3& point, float radius) const;
    // Whether a box moved from the previous to the new placement passed into the checkpoint: ORs into hit
    // whether it overlaps the checkpoint at the new placement; wasInside says it overlapped before.
    virtual bool CrossesBody(const qvM34& previous, const qvM34& now, const qvBox& box, bool* hit,
                             bool wasInside) const = 0;
    // kShapeBase for the base class, kShapePlane for a gate, kShapeCylinder for a cylinder.
    virtual int GetKind() const { return kShapeBase; }

    // The base lump's world matrix when the checkpoint was bound.
    const qvM34& GetWorld() const { return World; }

    std::int32_t Number = 0;  // set by the track's sorting
    QV::Lump* BaseLump = nullptr;
    QV::Lump* NextLump = nullptr;
    QV::Lump* DeactivatedLump = nullptr;
    std::int32_t DisplayState = kCheckpointShown;
    std::int32_t SavedDisplayState = 0;
    bool Enabled = true;  // the checkpoint raises race events
    bool Shown = true;    // cleared by Checkpoint_SetHidden; a hidden gate is never crossed
    float BoundingRadius = 0.0f;

protected:
    qvM34 World{};
};

// ---- Display ----
// Nothing when the state is the current one. Otherwise records (old, new) for the replay, files the undo
// event when the race keeps the history, stores the state and shows the lumps it names.
void Checkpoint_SetDisplayState(CCheckpoint& checkpoint, std::int32_t state);
// Display state 1 for true, 0 for false.
void Checkpoint_SetShown(CCheckpoint& checkpoint, bool shown);
// Saves the display state, then state 0.
void Checkpoint_SaveAndDeactivate(CCheckpoint& checkpoint);
// Back to the saved display state.
void Checkpoint_RestoreDisplayState(CCheckpoint& checkpoint);
// True clears the enabled bit of the base, next and deactivated lumps and the shown byte; false sets them.
void Checkpoint_SetHidden(CCheckpoint& checkpoint, bool hidden);
// Nothing when unchanged; otherwise files the undo event when the race keeps the history, then stores it.
void Checkpoint_SetEnabled(CCheckpoint& checkpoint, bool enabled);

// ---- Queries ----
// The base lump's name (the text the track reads the number from); empty text without a name. Without a
// base lump it logs "WARNING: Trying to get name of non-existent checkpoint." and answers empty text.
const char* Checkpoint_GetName(const CCheckpoint& checkpoint);
// The base lump's own Z axis and its world translation (the origin without a base lump).
qvV3 Checkpoint_GetForwardAxis(const CCheckpoint& checkpoint);
qvV3 Checkpoint_GetPosition(const CCheckpoint& checkpoint);

// ---- Lumps ----
// Shows a lump: its root's two hide bits cleared, the enabled bit set on its subtree (beams kept disabled
// while the race hides them). Hides one: both hide bits set on its root, the enabled bit cleared on its
// subtree. Nothing for null.
void Checkpoint_ShowLump(QV::Lump* root);
void Checkpoint_HideLump(QV::Lump* root);

// ---- The race's option ----
// While on, lumps whose name holds "beam" stay disabled when a checkpoint shows them. Off at start.
void Checkpoints_SetHideBeams(bool on);
bool Checkpoints_GetHideBeams();

// Whether a change of a checkpoint is filed in the dynamics history now: the race keeps the history and
// runs in a network session, and no rewind of the history is in progress.
bool Checkpoints_FileUndoEvents();

// The decimal value of a checkpoint's name: leading white space skipped, an optional sign, then digits up
// to the first other character; 0 when there are none. Values beyond 32 bits saturate.
std::int32_t Checkpoint_NumberFromName(const char* name);
