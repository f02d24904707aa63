// The replay records of the low-level animation: its six session types, and their payloads written and
// read field by field (little-endian).
//
//   type                       payload                                             recorded when
//   "PedChangeAnimation"       u16 size, u8 first, u8 spare, i32 old offset, i32   a request starts or the
//                              old accumulator, i32 old stamp, previous and        queue runs empty
//                              current state records
//   "Ped Dead Frame"           u32 bone count n, 3 f32 root, n x 4 f32 rotations   a rag-doll pose is taken
//   "PedSpeedChangeAnimation"  f32 old rate, f32 new rate, i32 old stamp, i32 new  the rate changes
//                              stamp, i32 old accumulator, i32 new accumulator
//   "PedPedNudge"              f32 dx, f32 dz                                      a refused move snaps back
//   "Cyclist"                  6 f32: root x, y, z, heading, lean, time            (the cycling ride)
//   "PedPush"                  3 f32 base position, u32 new pushed mark            the pushed mark changes
//
// A state record (kPedStateRecordBytes), offsets: 0 components (u64), 8 kind, 12 flags, 16 high-level state,
// 20 skin root (3 f32), 32 elapsed, 36 heading, 40 start offset, 44 blend time, 48 start time (i32), 52
// animation (u64), 60 physics-blend heading, 64 previous animation (u64), 72 previous frame (i32), 76 start
// matrix (12 f32), 124 entry matrix, 172 curve start, 184 its tangent, 196 curve end, 208 its tangent.
// The three references are whole 64-bit pointers, so the record is 220 bytes and a "PedChangeAnimation"
// item 456, which its size word says; "PedPush" carries the mark in its payload rather than in the low bit
// of its owner pointer.
//
// The objects of the items are the peds' low-level animations, which live until the peds are removed.
//
// Threads: recorded on the ped's update; registered on the thread that makes the ped manager.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/peds/animation/CLowLevelAnimation.h"

struct qvARSessionType;

inline constexpr std::uint32_t kPedStateRecordBytes = 220;
inline constexpr std::uint32_t kPedChangeAnimationBytes = 16 + 2 * kPedStateRecordBytes;
inline constexpr std::uint32_t kPedSpeedChangeBytes = 24;
inline constexpr std::uint32_t kPedNudgeBytes = 8;
inline constexpr std::uint32_t kPedCyclistBytes = 24;
inline constexpr std::uint32_t kPedPushBytes = 16;

enum PedAnimRecordType {
    kPedRecordChangeAnimation,
    kPedRecordDeadFrame,
    kPedRecordSpeedChange,
    kPedRecordNudge,
    kPedRecordCyclist,
    kPedRecordPush,
    kPedRecordTypeCount,
};

// Registers the six types unless registered under the recorder's current generation (nothing while the
// recorder is not set up).
void PedAnimReplay_Register();
// A registered type, or null.
qvARSessionType* PedAnimReplay_GetType(PedAnimRecordType type);

struct PedChangeAnimationHeader {
    std::uint8_t first = 0;
    std::int32_t oldOffset = 0;
    std::int32_t oldAccumulator = 0;
    std::int32_t oldStamp = 0;
};

void PedAnimReplay_WriteStateRecord(const PedLowLevelStateRecord& record, std::uint8_t* out);
void PedAnimReplay_ReadStateRecord(const std::uint8_t* in, PedLowLevelStateRecord* record);
void PedAnimReplay_WriteChange(const PedChangeAnimationHeader& header, const PedLowLevelStateRecord& previous,
                               const PedLowLevelStateRecord& current, std::uint8_t* out);
// Plays one item for its low-level animation: forwards (direction > 0) or undoing it. "PedChangeAnimation"
// restores the current record (forwards) or the one before it (backwards: for the first record of the
// object's life, the object without a request), "Ped Dead Frame" the pose buffer, "PedSpeedChangeAnimation" the new or the
// old rate, stamp and accumulator, "PedPedNudge" adds or takes back the snap, "PedPush" sets the mark or
// its complement. The session types play through this.
void PedAnimReplay_Apply(PedAnimRecordType type, const void* payload, CLowLevelAnimation* animation, float direction);
// False, nothing read, when the bytes are fewer than the size word or the size word is not the record's.
bool PedAnimReplay_ReadChange(const std::uint8_t* in, std::size_t size, PedChangeAnimationHeader* header,
                              PedLowLevelStateRecord* previous, PedLowLevelStateRecord* current);
