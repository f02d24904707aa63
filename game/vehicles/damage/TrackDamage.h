// Caterpillar track damage: the sections a track loses. Each damaged section becomes a body of its own, the
// damaged track part, built from copies of the section's link lumps. It is thrown off the vehicle with a
// velocity and spin that depend on where along the vehicle the section sits, or taken out of the world again;
// while loose its links (or, for a single section, one distortion lump) wobble with a speed-dependent
// sinusoid. Throwing and removing make crash sounds and are recorded as "Track_Damage" items for the action
// replay and, as entry kind 9, for the network damage log.
//
// "Track_Damage" item (12 bytes, little-endian; the section is a pointer, so it takes 8):
//   offset 0  8 bytes  the section (null for the track-level items the replay handlers record)
//   offset 8  1 byte   inserted: 1 the section's body went into the world, 0 it came out
//   offset 9  1 byte   at rest: the throw's full argument; at a removal the section's at-rest flag
//   offset 10 2 bytes  padding, never read
//
// Ownership: the track owns its damage set, the set its sections, each section its part lump (with the link
// copies and the body) and a reference to its collision shape.
//
// Threads: throwing and removing take the structure body lock; the wobble runs on the vehicle's update
// thread without it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/maths/vector/qv_MathsTypes.h"

class CCaterpillarTrack;
class CGameParameters;
struct qvShape;
namespace QV {
class Lump;
}

inline constexpr std::uint32_t kTrackDamageItemSize = 12;
// The dynamics state a fully thrown section's body starts from, so that it settles before it rests.
inline constexpr float kTrackDamageRestValue = 10000.0f;
// A thrown section's body slows a little of its own (its linear damping) as it tumbles away.
inline constexpr float kTrackSectionLinearDamping = 0.04f;
// Crash sound category of the tracks, and its throw and remove sub-types.
inline constexpr int kTrackDamageSoundCategory = 21;  // the tracks' crash-sound category
inline constexpr int kTrackSoundClunk = 0;
inline constexpr int kTrackSoundHighSpeedClunk = 1;
inline constexpr int kTrackSoundWhine = 2;  // looping
inline constexpr int kTrackDamageSoundThrow = 3;
inline constexpr int kTrackDamageSoundRemove = 4;

// A section's place on the track: its first link and its throw vectors (velocity and spin at the front and
// at the back of the vehicle).
struct TrackDamageRange {
    std::int32_t firstLink = 0;
    qvV3 va{}, vb{}, wa{}, wb{};
};

struct TrackDamageSet;

struct TrackDamageLinkCopy {
    QV::Lump* lump = nullptr;  // under the part lump (or its distortion lump)
    qvM34 base{};
};

struct TrackDamageSection {
    TrackDamageSection() = default;
    ~TrackDamageSection();
    TrackDamageSection(const TrackDamageSection&) = delete;
    TrackDamageSection& operator=(const TrackDamageSection&) = delete;

    TrackDamageSet* set = nullptr;
    std::int32_t firstLink = 0;
    std::int32_t endLink = 0;  // exclusive
    std::int32_t linkCount = 0;
    QV::Lump* partLump = nullptr;        // owned; null for a section without a part
    QV::Lump* distortionLump = nullptr;  // the part lump's child when distortion is on
    qvShape* shape = nullptr;            // one reference
    std::array<char, 9> substanceName{};
    std::int32_t substance = 0;
    qvV3 va{}, vb{}, wa{}, wb{};
    qvV3 centre{};  // of the link copies, in the track's frame
    float phase = 0.0f;  // degrees
    float referenceSpeed = 0.0f;
    float rate = 0.0f;
    float amplitude = 0.0f;
    float spread = 0.0f;
    std::uint8_t inserted = 0;
    std::uint8_t atRest = 0;
    std::vector<TrackDamageLinkCopy> links;
};

struct TrackDamageSet {
    // Negative: the track chooses its ranges; 1: one default section; more: the track's own ranges.
    std::int32_t sectionCount = -1;
    float friction = 1.0f;  // 0: no substance of its own
    std::array<float, 4> wobble{};  // reference speed, rate, amplitude, random spread
    float massPerLink = 0.0f;       // 0: 2 kg per link
    CCaterpillarTrack* track = nullptr;
    std::vector<std::unique_ptr<TrackDamageSection>> sections;
};

// The default range: first link 0, va = (Tx, Tx/2, 0), vb = (Ty, Ty/2, 0), wa = (0, 0, Sx), wb = (0, 0, Sy)
// from the game's throw-out (T) and tilt-out (S) vectors.
TrackDamageRange TrackDamage_DefaultRange(const CGameParameters* game);
// Builds the set's sections from the track's links and ranges.
void TrackDamage_Setup(TrackDamageSet* set, CCaterpillarTrack* track);
void TrackDamageSection_Build(TrackDamageSection* section, TrackDamageSet* set, std::int32_t first, std::int32_t end,
                              float friction, float mass_per_link, bool distortion, const TrackDamageRange& range);
// Puts the part into the world at the vehicle body's placement; false when it could not go in.
bool TrackDamageSection_Insert(TrackDamageSection* section, const qvV3* velocity, const qvV3* spin);
void TrackDamageSection_Throw(TrackDamageSection* section, bool full);
void TrackDamageSection_Remove(TrackDamageSection* section);
void TrackDamageSection_Destroy(TrackDamageSection* section);
// The throw's velocity and spin for the vehicle body's velocity p at the section's centre: blended from the
// front vectors to the back ones by e = p.z / Tz (0 when Tz is 0).
void TrackDamageSection_ThrowVelocities(const TrackDamageSection& section, const qvV3& p, float tz, qvV3* velocity,
                                        qvV3* spin);
void TrackDamage_ThrowAll(TrackDamageSet* set);
void TrackDamage_RemoveAll(TrackDamageSet* set);

// ---- Wobble ----
// One step of a section's phase: the speed s capped at the reference speed, the frame time dt and the random
// factor r; the wobble angle b (degrees). 0 for a section without amplitude or reference speed.
float TrackDamageSection_WobbleStep(TrackDamageSection* section, float speed, float dt, float r);
// The random factor: 1 without spread, else a draw between 1 - spread and 1 + spread from the global
// generator.
float TrackDamage_WobbleFactor(float spread);
// The distortion lump's matrix for the wobble angle b over the section's shape bounds: the scale
// (1, 1 + (max y - min y) b / (max x - min x), 1 - b).
qvM34 TrackDamage_DistortionMatrix(const qvBox& bounds, float b);
void TrackDamage_Wobble(TrackDamageSet* set);

// ---- Records ----
void TrackDamage_CreateReplayType();
void TrackDamage_ReleaseReplayType();
// The 12-byte item and its reading back.
void TrackDamage_WriteItem(std::uint8_t* out, TrackDamageSection* section, bool inserted, bool at_rest);
void TrackDamage_ReadItem(const std::uint8_t* in, TrackDamageSection** section, bool* inserted, bool* at_rest);
void TrackDamage_RecordInserted(CCaterpillarTrack* track, TrackDamageSection* section, bool at_rest);
void TrackDamage_RecordRemoved(CCaterpillarTrack* track, TrackDamageSection* section, bool at_rest);
// The replay's handlers: forward redoes an item, backward undoes it; each keeps the track's damaged byte.
void TrackDamage_ReplayForward(const std::uint8_t* item, CCaterpillarTrack* track);
void TrackDamage_ReplayBackward(const std::uint8_t* item, CCaterpillarTrack* track);
// The network damage log's undo of a kind-9 entry: a thrown section is taken out, a removed one thrown again.
void TrackDamage_UndoLogEntry(const std::uint8_t* item);

// ---- Damaged link copies ----
// A hidden copy of a link lump under the parent (owner kind 32, sub-kind 35); the value goes to the holder.
QV::Lump* TrackLinkDamage_Create(float* holder, QV::Lump* parent, QV::Lump* source, float value);
void TrackLinkDamage_Show(QV::Lump* copy, const qvM34& matrix);
void TrackLinkDamage_Hide(QV::Lump* copy);
