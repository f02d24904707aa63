// CCheckpoint: a checkpoint of the level, a gate or cylinder that the race asks whether a vehicle crossed,
// registered in the track's checkpoint list (CGameTrack::Checkpoints) by the checkpoint accessory's
// instances. The track owns the objects and numbers them from their lumps' names when it sorts the list.
//
// So far the record holds what the track reads: the number, the three lumps it may show and its display
// and enabled state. The shapes (plane and cylinder) and their crossing tests come with the checkpoint
// accessory.
//
// Threads: the game-update thread.
#pragma once

#include <cstdint>

namespace QV {
class Lump;
}

class CCheckpoint {
public:
    explicit CCheckpoint(QV::Lump* base) : BaseLump(base) {}
    virtual ~CCheckpoint() = default;
    CCheckpoint(const CCheckpoint&) = delete;
    CCheckpoint& operator=(const CCheckpoint&) = delete;

    // 0 for the base class (a plane gives 1, a cylinder 2).
    virtual int GetShapeKind() const { return 0; }
    // The base lump's name (the text the track reads the number from); empty without a lump or name.
    const char* GetName() const;

    std::int32_t Number = 0;     // set by the track's sorting
    QV::Lump* BaseLump = nullptr;
    QV::Lump* NextLump = nullptr;
    QV::Lump* DeactivatedLump = nullptr;
    std::int32_t DisplayState = 1;
    std::int32_t SavedDisplayState = 0;
    bool Enabled = true;
    bool Shown = true;
    float BoundingRadius = 0.0f;
};

// The decimal value of a checkpoint's name: leading white space skipped, an optional sign, then digits up
// to the first other character; 0 when there are none. Values beyond 32 bits saturate.
std::int32_t Checkpoint_NumberFromName(const char* name);
