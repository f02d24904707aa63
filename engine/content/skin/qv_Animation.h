// qvAnimation: one skeletal animation clip, and the clip files ("ANM" under "#DATA").
//
// A clip is a fixed-rate run of frames; each frame holds the position of the skeleton's root bone and one
// model-space rotation per bone track. Tracks are matched to skeleton bones by name through the shared
// bone maps (qv_BoneMaps.h): the clip keeps only the slot of its track-name list, so one clip drives every
// skeleton whose bones carry the same names, in any order. Files are decoded once into flat arrays so
// that sampling a frame is an index (frame x trackCount + track).
//
// File layout (little-endian, packed, nothing after the last section):
//   offset  size                 field
//   0       2                    version (signed); 257 and above carry the flags word
//   2       2                    flags (version >= 257 only; the offsets below then move by 2)
//   2       2                    framesPerSecond
//   4       4                    frameCount
//   8       4                    trackCount
//   12      32 x trackCount      track (bone) names, zero-padded; a 32-character name has no terminator
//   then    per frame            root translation (3 x f32), then trackCount rotations
//   then    12 x trackCount      flag 0x4 only: one offset per track
//   then    12 x frames x tracks flag 0x8 only (0x4 clear): offsets per frame and track, frame-major
// Rotations are stored as x, z, y, w: 4 unsigned bytes with flag 0x1 (b / 127 - 1), 4 unsigned 16-bit
// values with 0x2 (v / 32767 - 1), else 4 f32 taken as stored. Quantised rotations are renormalised.
//
// Threads: a clip is built on the thread that loads it and read-only afterwards, except for the root-motion
// editing operations, which belong to its owner.
#pragma once

#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/maths/vector/qv_Quat.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace QV {
class Lump;
class Model;
}  // namespace QV

// File flags, and the run-time bit of the flags word.
inline constexpr std::uint16_t kQvAnimFlag_ByteRotations = 0x1;
inline constexpr std::uint16_t kQvAnimFlag_ShortRotations = 0x2;
inline constexpr std::uint16_t kQvAnimFlag_TrackOffsets = 0x4;
inline constexpr std::uint16_t kQvAnimFlag_FrameOffsets = 0x8;
inline constexpr std::uint16_t kQvAnimFlag_KeepRotationOnReset = 0x200;  // root-motion reset keeps the lump's rotation
static_assert((kQvAnimFlag_ByteRotations | kQvAnimFlag_ShortRotations | kQvAnimFlag_TrackOffsets | kQvAnimFlag_FrameOffsets |
               kQvAnimFlag_KeepRotationOnReset) == 0x20F,
              "each clip flag has a bit of its own");

// The first version with a flags word, and the version the saver writes.
inline constexpr std::int16_t kQvAnimVersionWithFlags = 257;
// Frames per second of a clip made in code.
inline constexpr std::uint16_t kQvAnimDefaultFramesPerSecond = 25;
// Bytes of one stored track name.
inline constexpr std::size_t kQvAnimTrackNameBytes = 32;

struct qvAnimation {
    std::string name;                        // the path it was loaded from; empty when made in code
    std::uint16_t framesPerSecond = 0;
    std::uint16_t boneMapSlot = 0;           // the interned track-name list; 0 when it could not be interned
    std::uint16_t flags = 0;                 // kQvAnimFlag_*
    std::uint32_t frameCount = 0;            // at least 1 in every clip the engine builds
    std::uint32_t trackCount = 0;
    float duration = 0.0f;                   // (frameCount - 1) / framesPerSecond
    std::vector<qvV3> rootTranslations;      // per frame
    std::vector<qvQuat> rotations;           // frameCount x trackCount, frame-major
    std::vector<qvV3> rootMotionPositions;   // per frame once root motion was extracted; empty otherwise
    std::vector<qvQuat> rootMotionRotations; // likewise
    std::vector<qvV3> trackOffsets;          // per track (0x4) or per frame and track (0x8); empty otherwise
    qvV3 rootVelocity{};                     // the velocity last added to the root motion

    const qvQuat* Frame(std::uint32_t f) const { return rotations.data() + static_cast<std::size_t>(f) * trackCount; }
    qvQuat* Frame(std::uint32_t f) { return rotations.data() + static_cast<std::size_t>(f) * trackCount; }
    // Root motion for every frame (extracted, or filled by its owner).
    bool HasRootMotion() const {
        return frameCount > 0 && rootMotionPositions.size() >= frameCount && rootMotionRotations.size() >= frameCount;
    }
};

// Clears a clip record: empty name, every count, flag and array zero or empty.
qvAnimation* qv_Animation_Construct(qvAnimation* clip);

// Loads a clip by name ("#DATA", extension "ANM"). A name the content system cannot resolve gives null
// silently; a resolved file that cannot be read, or whose contents are malformed, logs "Couldn't load %s"
// with the path and gives null. The caller owns the clip (qv_Animation_Destroy).
qvAnimation* qv_Animation_Load(const char* path);
// Decodes a whole clip file image; null when it is malformed (nothing is read past size).
qvAnimation* qv_Animation_Decode(const std::uint8_t* bytes, std::size_t size);
// Resolves a clip name as qv_Animation_Load does: 1 when found (out receives the path), else 0.
int qv_Animation_FindFile(const char* name, std::string* out);
// A clip of one frame (contents zero) with the given tracks, 25 frames per second, duration 0, slot 0.
qvAnimation* qv_Animation_Create(std::uint32_t trackCount);
// A one-frame clip of the lump's skinned pose, on the skeleton's bone map; null when the lump carries no
// skinned model with a skeleton.
qvAnimation* qv_Animation_CaptureFromLump(QV::Lump* lump);
// Copies the lump's skinned pose into frame 0 in skeleton order (and the lump's local placement into the
// root motion when the clip has it).
void qv_Animation_CopyPoseFromLump(qvAnimation* clip, QV::Lump* lump);
// Writes the clip as a version-257 file with float rotations and no offsets, root motion folded back in.
// 1 when the whole file was written and closed; 0 when it cannot be opened (nothing written) or the write
// or the close failed.
int qv_Animation_Save(const qvAnimation* clip, const char* path);
// The offset the clip stores for the skeleton's root bone; false without clip offsets.
bool qv_Animation_GetRootOffset(const qvAnimation* clip, const QV::Model* model, qvV3* out);
// Frees the clip's arrays (the record stays).
void qv_Animation_FreeData(qvAnimation* clip);
// Frees the arrays and the record.
void qv_Animation_Destroy(qvAnimation* clip);
