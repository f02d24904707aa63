// Clip files: finding, decoding (bounded: the counts of the header are checked against the image before
// anything is allocated) and saving.
#include "engine/content/skin/qv_Animation.h"

#include "engine/content/front/qv_Content.h"
#include "engine/content/model/qv_BoneMaps.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/memory/qv_Memory.h"
#include "engine/system/platform/qv_ByteCursor.h"
#include "engine/system/platform/qv_ByteWriter.h"

#include <cmath>
#include <cstring>
#include <memory>

namespace {

constexpr const char* kClipExtensions[] = {"ANM", ""};
constexpr const char* kClipFolder = "#DATA";
// The quantised encodings map their range onto -1 .. 1 (bytes by 2/254, shorts by 2/65534).
constexpr float kByteScale = 2.0f * (1.0f / 254.0f);
constexpr float kShortScale = 1.5259254723787308e-05f;  // 1/65534, doubled at the use

// Lets a unique_ptr hold a loaded file image and hand it back through qv_Mem_Free on every way out
// of the loader.
struct FreeFileImage {
    void operator()(void* block) const { qv_Mem_Free(block); }
};

// Bytes of one stored rotation. The flags are tested in the same order as in ReadRotation, bytes
// before shorts, so that the size checked in advance equals the size read even when both bits are
// set.
std::size_t RotationBytes(std::uint16_t flags) {
    if (flags & kQvAnimFlag_ByteRotations) return 4;
    if (flags & kQvAnimFlag_ShortRotations) return 8;
    return 16;
}

// Stored components are x, z, y, w; quantised ones are renormalised. A quantised rotation of no length
// (every component at its midpoint) has no direction to keep: it becomes the identity.
qvQuat ReadRotation(QV::ByteCursor& in, std::uint16_t flags) {
    float v[4]{};  // a cursor past the end writes nothing: a truncated clip reads zeros, not stack bytes
    if (flags & kQvAnimFlag_ByteRotations) {
        // Byte 0 gives -1, 127 about 0 and 254 about 1. Byte 255 lands slightly above 1, which the
        // renormalising below absorbs.
        for (float& c : v) c = static_cast<float>(in.U8()) * kByteScale - 1.0f;
    } else if (flags & kQvAnimFlag_ShortRotations) {
        for (float& c : v) c = static_cast<float>(in.U16()) * 2.0f * kShortScale - 1.0f;
    } else {
        for (float& c : v) in.ReadF32(&c);
        // The stored order is x, z, y, w, so the second and third values change places. Float
        // rotations leave here as stored, without renormalising.
        return {v[0], v[2], v[1], v[3]};
    }
    qvQuat q{v[0], v[2], v[1], v[3]};
    const float length = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    if (!(length > 0.0f)) return {0.0f, 0.0f, 0.0f, 1.0f};
    const float inverse = 1.0f / length;
    return {q.x * inverse, q.y * inverse, q.z * inverse, q.w * inverse};
}

qvV3 ReadV3(QV::ByteCursor& in) {
    qvV3 v{};
    in.ReadF32(&v.x);
    in.ReadF32(&v.y);
    in.ReadF32(&v.z);
    return v;
}

// Whether count records of the size fit in what is left (no product can overflow).
bool Fits(std::uint64_t count, std::uint64_t recordBytes, std::uint64_t left) {
    // Dividing keeps the test exact without forming the product: with 100 bytes left and 12-byte
    // records, 100 / 12 is 8, so 8 records fit and 9 do not. The zero test comes first because it
    // guards the division.
    return recordBytes == 0 || count <= left / recordBytes;
}

}  // namespace

// Walks the layout twice. The first pass only does arithmetic on the header counts, taking each
// section's size off what is left. The second allocates and reads the sections in file order.
// Bytes beyond the last section are ignored.
qvAnimation* qv_Animation_Decode(const std::uint8_t* bytes, std::size_t size) {
    QV::ByteCursor in(bytes, size);
    const auto version = static_cast<std::int16_t>(in.U16());
    // The version is compared as signed, so a stored 0xFFFF is -1 and has no flags word. The next
    // two bytes are then already the frame rate.
    const std::uint16_t flags = version >= kQvAnimVersionWithFlags ? in.U16() : 0;
    const std::uint16_t framesPerSecond = in.U16();
    const std::uint32_t frameCount = in.U32();
    const std::uint32_t trackCount = in.U32();
    // Both counts are needed below: the rate divides the duration, and a frame count of 0 would
    // wrap when 1 is taken from it.
    if (!in.Ok() || framesPerSecond == 0 || frameCount == 0) return nullptr;

    // Every section is checked against the image before a single array is made.
    const std::uint64_t nameBytes = static_cast<std::uint64_t>(trackCount) * kQvAnimTrackNameBytes;
    if (nameBytes > in.Left()) return nullptr;
    std::uint64_t left = in.Left() - nameBytes;
    // One frame is a 12-byte root translation plus its rotations. With 40 tracks of byte rotations
    // that is 12 + 160 = 172 bytes, so 100 frames need 17200.
    const std::uint64_t frameBytes = 12 + static_cast<std::uint64_t>(trackCount) * RotationBytes(flags);
    if (!Fits(frameCount, frameBytes, left)) return nullptr;
    left -= frameCount * frameBytes;
    std::uint64_t offsetCount = 0;
    // Per-track offsets win when both offset bits are set, and the per-frame section is then not
    // looked for.
    if (flags & kQvAnimFlag_TrackOffsets) {
        offsetCount = trackCount;
    } else if (flags & kQvAnimFlag_FrameOffsets) {
        // Bounds frameCount x trackCount by the bytes left before the product is formed. With no
        // tracks the record size is 0, the test passes and the offset count becomes 0.
        if (!Fits(frameCount, static_cast<std::uint64_t>(trackCount) * 12, left)) return nullptr;
        offsetCount = static_cast<std::uint64_t>(frameCount) * trackCount;
    }
    if (!Fits(offsetCount, 12, left)) return nullptr;

    auto clip = std::make_unique<qvAnimation>();
    clip->framesPerSecond = framesPerSecond;
    clip->flags = flags;
    clip->frameCount = frameCount;
    clip->trackCount = trackCount;
    clip->duration = static_cast<float>(frameCount - 1u) / static_cast<float>(framesPerSecond);
    // The names are read straight from the image at the cursor, which is why the cursor is moved
    // past them only afterwards. The earlier size check guarantees that all of them lie inside the
    // image. The cap keeps the conversion to int in range.
    const int slot = trackCount > 0 ? qv_Skeleton_InternBoneMap(reinterpret_cast<const char*>(in.Here()), static_cast<int>(std::min<std::uint32_t>(trackCount, 0x7FFFFFFF)),
                                                                kQvAnimTrackNameBytes, nullptr)
                                    : -1;
    // A clip without tracks and a failed interning both end up with slot 0, so neither makes the
    // decode fail.
    clip->boneMapSlot = static_cast<std::uint16_t>(slot < 0 ? 0 : slot);
    in.Skip(static_cast<std::size_t>(nameBytes));

    clip->rootTranslations.resize(frameCount);
    clip->rotations.resize(static_cast<std::size_t>(frameCount) * trackCount);
    for (std::uint32_t f = 0; f < frameCount; ++f) {
        clip->rootTranslations[f] = ReadV3(in);
        qvQuat* frame = clip->Frame(f);
        for (std::uint32_t k = 0; k < trackCount; ++k) frame[k] = ReadRotation(in, flags);
    }
    clip->trackOffsets.resize(static_cast<std::size_t>(offsetCount));
    for (qvV3& offset : clip->trackOffsets) offset = ReadV3(in);
    // A last check on the cursor after all reads; on failure the unique_ptr frees the half-built
    // clip.
    if (!in.Ok()) return nullptr;
    return clip.release();
}

// A null name counts as not found, but out must point to a string because it is dereferenced
// without a test.
int qv_Animation_FindFile(const char* name, std::string* out) {
    if (!name) return 0;
    return qv_Content_FindFile(kClipFolder, kClipExtensions, name, *out, false, nullptr) ? 1 : 0;
}

qvAnimation* qv_Animation_Load(const char* path) {
    std::string resolved;
    if (qv_Animation_FindFile(path, &resolved) != 1) return nullptr;
    std::size_t size = 0;
    std::unique_ptr<void, FreeFileImage> image(qv_LoadFile(resolved.c_str(), &size, false));
    // A file that could not be read and one that could not be decoded both leave clip null and
    // share the log line below.
    qvAnimation* clip = image ? qv_Animation_Decode(static_cast<const std::uint8_t*>(image.get()), size) : nullptr;
    if (!clip) {
        qv_Log("Couldn't load %s", resolved.c_str());
        return nullptr;
    }
    clip->name = resolved;
    return clip;
}

// Builds the complete image in memory before opening the file, so the disk sees one write.
// Reloading the result gives a clip whose root-motion arrays are empty, since the motion has
// become part of the root translations and rotations.
int qv_Animation_Save(const qvAnimation* clip, const char* path) {
    QV_ASSERT_MSG(clip, "qv_Animation_Save needs its clip");
    std::vector<std::uint8_t> bytes;
    QV::ByteWriter<std::vector<std::uint8_t>> out(bytes);
    out.U16(static_cast<std::uint16_t>(kQvAnimVersionWithFlags));
    // A flags word of 0 announces float rotations and no offset section, matching what is written
    // below. The clip's own flags, including kQvAnimFlag_KeepRotationOnReset, are not stored.
    out.U16(0);
    out.U16(clip->framesPerSecond);
    out.U32(clip->frameCount);
    out.U32(clip->trackCount);
    for (std::uint32_t k = 0; k < clip->trackCount; ++k) {
        // A track the bone map cannot name is written as an empty name.
        char name[kQvAnimTrackNameBytes] = {};
        if (const char* text = qv_Skeleton_GetBoneSetName(clip->boneMapSlot, static_cast<int>(k))) {
            // At most 32 characters are copied. Shorter names keep the zero padding of the array,
            // and a name of exactly 32 has no terminator.
            std::memcpy(name, text, strnlen(text, sizeof name));
        }
        out.Bytes(name, sizeof name);
    }
    // Folding needs both motion arrays to cover every frame, because the loop indexes the two by
    // frame.
    const bool folded = clip->rootMotionRotations.size() >= clip->frameCount && clip->rootMotionPositions.size() >= clip->frameCount;
    for (std::uint32_t f = 0; f < clip->frameCount; ++f) {
        qvV3 root = clip->rootTranslations[f];
        qvQuat motion{0.0f, 0.0f, 0.0f, 1.0f};
        if (folded) {
            motion = clip->rootMotionRotations[f];
            qvV3 turned;
            // The root is turned by the frame's motion first and then moved by its position. With
            // an identity motion, root (0, 1, 0) and position (0, 0, 2) give (0, 1, 2).
            qv_Quat_Rotate(&turned, root, motion);
            const qvV3& at = clip->rootMotionPositions[f];
            root = {at.x + turned.x, at.y + turned.y, at.z + turned.z};
        }
        out.F32(root.x);
        out.F32(root.y);
        out.F32(root.z);
        const qvQuat* frame = clip->Frame(f);
        for (std::uint32_t k = 0; k < clip->trackCount; ++k) {
            qvQuat q = frame[k];
            // Rotations are in model space, so every track takes the motion directly, not just the
            // root.
            if (folded) qv_Quat_Mul(&q, motion, frame[k]);
            // The same x, z, y, w order that ReadRotation expects; the two have to change
            // together.
            out.F32(q.x);
            out.F32(q.z);
            out.F32(q.y);
            out.F32(q.w);
        }
    }
    qvFileHandle* file = qv_FOpen(path, "wb");
    if (!file) return 0;
    const bool written = qv_FWrite(file, bytes.data(), bytes.size()) == bytes.size();
    // The file is closed even after a short write, and the close result counts because buffered
    // data may fail only at that point.
    const bool closed = qv_FClose(file) == 0;
    return written && closed ? 1 : 0;
}
