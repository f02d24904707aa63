// The replay records of a ped body's look: its damage kind raised, its target damage changed, the shown
// damage arriving at either end, and a texture position switched to another entry (the skin's state). The
// items' objects are the bodies' owner records (PedAppData).
//
//   type                        payload (little-endian)                                   recorded when
//   "sDamageAR"                 i32 old kind, i32 new kind                                the kind is raised
//   "sDamageAmountAR"           f32 old target, old previous, new target, new previous    the target changes
//   "sDamageAmInterpolOverAR"   f32 target, previous                                      the shown damage
//                                                                                         arrives
//   "sTextureSwapAR"            i32 position, new index, old index, 0                     a position's entry
//                                                                                         changes
//
// Playing them back: the kind takes the new value forwards (and when no replay plays) and the old one
// backwards; the amount takes the new pair only while a replay runs forwards at a speed above 0, the old
// pair otherwise; an arrival puts its pair back; a texture swap activates the new index forwards and the
// old one backwards (recording nothing). Every pair is clamped: the target to 0..1, the previous
// value to 0..target. An item whose record has gone since is skipped.
//
// Threads: registered where the ped manager is made and set up; recorded and played on the race update.
#pragma once

#include <cstdint>

struct PedAppData;
struct qvARSessionType;

enum PedDamageRecordType {
    kPedRecordDamage,
    kPedRecordDamageAmount,
    kPedRecordDamageInterpolation,
    kPedRecordTextureSwap,
    kPedDamageRecordTypeCount,
};

inline constexpr std::uint32_t kPedDamageBytes = 8;
inline constexpr std::uint32_t kPedDamageAmountBytes = 16;
inline constexpr std::uint32_t kPedDamageInterpolationBytes = 8;
inline constexpr std::uint32_t kPedTextureSwapBytes = 16;

// Registers the four types unless registered under the recorder's current generation (nothing while the
// recorder is not set up).
void PedReplay_RegisterDamageTypes();
// A registered type, or null.
qvARSessionType* PedReplay_GetDamageType(PedDamageRecordType type);

// One item each into the current frame (nothing unless the recorder records).
void PedReplay_RecordDamage(PedAppData* record, std::int32_t oldType, std::int32_t newType);
void PedReplay_RecordDamageAmount(PedAppData* record, float oldTarget, float oldPrevious, float newTarget,
                                  float newPrevious);
void PedReplay_RecordDamageInterpolation(PedAppData* record, float target, float previous);
void PedReplay_RecordTextureSwap(PedAppData* record, std::int32_t position, std::int32_t newIndex,
                                 std::int32_t oldIndex);

// The pair as playback stores it: target in 0..1, previous in 0..target.
void PedReplay_ClampDamagePair(float& target, float& previous);
