// Lump keyframe animations: the file reader, the curves and the posing of bound lumps.
#include "engine/content/lump/qv_LumpAnim.h"

#include "engine/content/front/qv_Content.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/maths/vector/qv_Quat.h"
#include "engine/maths/vector/qv_Rotation.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/memory/qv_Memory.h"
#include "engine/system/platform/qv_ByteCursor.h"
#include "engine/system/platform/qv_SystemFrame.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

// Turns a byte image into per-node float curves and writes the values of those curves into the
// local matrices of lumps. Decoding builds an animation; creating an instance looks up the
// animation's names under a root and links the instance's embedded player into the shared player
// list. From then on, setting the player's time calls PosePlayer through the pose pointer, which
// evaluates the tracks node by node. An animation lists its instances and each instance points
// back at it, so instances go before their animation, an order qv_Animation_Release keeps itself.
struct qvLumpAnimKey {
    float time = 0.0f;
    float value = 0.0f;
    std::uint8_t kind = 0;
    float outTime = 0.0f;
    float outValue = 0.0f;
    float inTime = 0.0f;
    float inValue = 0.0f;
};

struct qvLumpAnimTrack {
    std::vector<qvLumpAnimKey> keys;
};

// A node's tracks are released through qv_AnimTrack_Release, whoever drops them (a kind read twice, the
// animation's release).
struct qvLumpAnimTrackRelease {
    void operator()(qvLumpAnimTrack* track) const { qv_AnimTrack_Release(track); }
};
using qvLumpAnimTrackPtr = std::unique_ptr<qvLumpAnimTrack, qvLumpAnimTrackRelease>;

// A track of kind k sits in slot k - 1; a null slot means the node has no track of that kind.
struct qvLumpAnimNode {
    std::array<qvLumpAnimTrackPtr, kQvLumpAnimTrackKinds> tracks;
};

struct qvLumpAnim {
    float length = 0.0f;
    std::vector<qvLumpAnimNode> nodes;
    // Matched to nodes by index. The file counts names separately, so there may be fewer or more
    // names than nodes.
    std::vector<std::string> names;
    std::vector<qvLumpAnimInstance*> instances;
};

struct qvLumpAnimInstance {
    // Embedded, so the player list points into this record: it must not move or be deleted while
    // linked.
    qvLumpAnimationPlayer player;
    qvLumpAnim* animation = nullptr;
    std::vector<QV::Lump*> lumps;  // one per name
};

namespace {

constexpr int kLumpAnimCubic = 3;
constexpr std::size_t kLumpAnimKeyBytes = 9;       // time, value, interpolation
constexpr std::size_t kLumpAnimTangentBytes = 16;  // out time and value, in time and value

// Where a time falls on a track: the earlier and the later key and the weight between them.
struct LumpAnimSpan {
    std::size_t earlier = 0;
    std::size_t later = 0;
    float weight = 0.0f;
};

// Times at or before the first key, and at or after the last, give one key twice with weight 0, so
// curves hold their end values. Keys sharing a time resolve to the last of them: with times 0, 1,
// 1, 2 and t = 1 the span is keys 2 and 3, weight 0.
LumpAnimSpan FindSpan(const qvLumpAnimTrack& track, float t) {
    const std::vector<qvLumpAnimKey>& keys = track.keys;
    if (keys.empty() || !(t > keys.front().time)) return {};
    if (t >= keys.back().time) return {keys.size() - 1, keys.size() - 1, 0.0f};
    std::size_t i = 1;
    while (i < keys.size() && !(t < keys[i].time)) ++i;
    const float span = keys[i].time - keys[i - 1].time;
    return {i - 1, i, span > 0.0f ? (t - keys[i - 1].time) / span : 0.0f};
}

// Also absorbs division by zero in Evaluate: infinity becomes 100, and so does NaN, because fmin
// returns its other argument.
float Clamp(float v) { return std::fmax(0.01f, std::fmin(100.0f, v)); }

// The earlier key's kind governs the whole segment up to the next key; the later key's kind is not
// consulted.
float Evaluate(const qvLumpAnimTrack& track, float t) {
    if (track.keys.empty()) return 0.0f;
    const LumpAnimSpan s = FindSpan(track, t);
    const qvLumpAnimKey& a = track.keys[s.earlier];
    const qvLumpAnimKey& b = track.keys[s.later];
    const float w = s.weight;
    if (a.kind == 0) return a.value + (b.value - a.value) * w;
    if (a.kind == kLumpAnimCubic && s.earlier != s.later) {
        const float span = b.time - a.time;
        // A tangent one third of the span away gives a factor of 3, the ordinary Bezier weight.
        // Keys at times 0 and 3 with tangent times 1 and 2 give h = g = 3; with values 0, 0, 6, 6
        // the midpoint is 2.25 + 0.75 = 3.
        const float h = Clamp(span / (a.outTime - a.time));
        const float g = Clamp(span / (b.time - b.inTime));
        const float u = 1.0f - w;
        return a.value * u * u * u + h * a.outValue * u * u * w + g * b.inValue * u * w * w + b.value * w * w * w;
    }
    return a.value;
}

bool ReadTrack(QV::ByteCursor& in, qvLumpAnimTrack* track) {
    std::uint16_t count = 0;
    // Nine bytes is the smallest key, so this bounds the resize: 20 bytes left admit at most 2
    // keys. Cubic keys take 16 more, which is why the reads below are still checked one by one.
    if (!in.ReadU16(&count) || count > in.Left() / kLumpAnimKeyBytes) return false;
    track->keys.resize(count);
    for (qvLumpAnimKey& key : track->keys) {
        if (!in.ReadF32(&key.time) || !in.ReadF32(&key.value) || !in.ReadU8(&key.kind)) return false;
        // Keys without stored tangents can still end a cubic segment. Their in-tangent then has no
        // length, Clamp turns the quotient into 100, and the in-value of 0 cancels that term.
        key.inTime = key.time;
        if (key.kind == kLumpAnimCubic && !(in.ReadF32(&key.outTime) && in.ReadF32(&key.outValue) &&
                                            in.ReadF32(&key.inTime) && in.ReadF32(&key.inValue))) {
            return false;
        }
    }
    return true;
}

// Returns null on success, otherwise the reason that qv_LumpAnim_Decode logs.
const char* ReadNode(QV::ByteCursor& in, qvLumpAnimNode* node) {
    for (;;) {
        std::uint16_t kind = 0;
        if (!in.ReadU16(&kind)) return "truncated node";
        if (kind == 0) return nullptr;
        qvLumpAnimTrackPtr track(new qvLumpAnimTrack);
        if (!ReadTrack(in, track.get())) return "a track's keys run past the file";
        // The keys are read before the kind is judged, since only reading them finds where the
        // next track starts. Kind 0 has already returned, so kind - 1 cannot wrap.
        if (kind <= kQvLumpAnimTrackKinds) node->tracks[kind - 1] = std::move(track);
    }
}

const qvLumpAnimTrack* Track(const qvLumpAnimNode& node, int kind) { return node.tracks[static_cast<std::size_t>(kind - 1)].get(); }

qvQuat EulerQuat(float x, float y, float z) {
    qvM34 m;
    qv_M34_SetEuler(&m, x, y, z);
    qvQuat q;
    qv_Quat_FromMatrix(&q, m);
    return q;
}

void PoseNode(const qvLumpAnimNode& node, QV::Lump* lump, float t) {
    float scale[3];
    for (int axis = 0; axis < 3; ++axis) {
        const qvLumpAnimTrack* track = Track(node, 7 + axis);
        scale[axis] = track ? Evaluate(*track, t) : 1.0f;
    }
    // The rotation blends the whole Euler triple of the keys around the time: each angle is taken from
    // its own track's surrounding keys, and the blend follows the Z track's weight.
    float earlier[3] = {0.0f, 0.0f, 0.0f};
    float later[3] = {0.0f, 0.0f, 0.0f};
    float weight = 0.0f;
    for (int axis = 0; axis < 3; ++axis) {
        const qvLumpAnimTrack* track = Track(node, 4 + axis);
        if (!track || track->keys.empty()) continue;
        // Only the key positions matter here: rotation keys' interpolation kinds and tangents are
        // not used, as the blend is done on quaternions.
        const LumpAnimSpan s = FindSpan(*track, t);
        earlier[axis] = track->keys[s.earlier].value;
        later[axis] = track->keys[s.later].value;
        if (axis == 2) weight = s.weight;
    }
    qvQuat blended;
    qv_Quat_Slerp(&blended, EulerQuat(earlier[0], earlier[1], earlier[2]), EulerQuat(later[0], later[1], later[2]),
                  weight, 0);
    qvM34 rotation;
    qv_M34_FromQuat(&rotation, blended, true);
    qvM34& m = lump->localMatrix;
    for (int row = 0; row < 3; ++row) {
        // Scaling whole rows stretches the lump along its own axes, before the rotation takes
        // effect. Row 3 holds the translation and is left out.
        for (int column = 0; column < 3; ++column) m.m[row][column] = rotation.m[row][column] * scale[row];
    }
    // A missing translation track keeps the lump's present coordinate, whereas missing rotation
    // and scale tracks reset to 0 degrees and 1.
    for (int axis = 0; axis < 3; ++axis) {
        if (const qvLumpAnimTrack* track = Track(node, 1 + axis)) m.m[3][axis] = Evaluate(*track, t);
    }
    // The matrix was written in place through a reference, so the lump has to be told that it
    // changed.
    lump->MarkMatrixDirty();
}

void PosePlayer(qvLumpAnimationPlayer* player, float time) {
    auto* instance = static_cast<qvLumpAnimInstance*>(player->animation);
    const qvLumpAnim* animation = instance->animation;
    // With the visited-only flag, at frame 10 a lump last visited in frame 9 or 10 is posed and
    // one last visited in frame 8 is skipped.
    const std::uint32_t frame = qv_System_GetFrameCount();
    const std::size_t count = std::min(instance->lumps.size(), animation->nodes.size());
    for (std::size_t n = 0; n < count; ++n) {
        QV::Lump* lump = instance->lumps[n];
        if (!lump) continue;
        // Visited by this frame's draw walk or the last one's.
        if ((player->flags & kQvLumpAnimPoseVisitedOnly) && lump->visitFrame + 1 < frame) continue;
        PoseNode(animation->nodes[n], lump, time);
    }
}

struct FreeBlock {
    void operator()(void* block) const { qv_Mem_Free(block); }
};

}  // namespace

// The first failure sets why and the later stages are skipped, so there is one exit that logs, and
// the unique_ptr frees whatever was built by then.
qvLumpAnim* qv_LumpAnim_Decode(const std::uint8_t* bytes, std::size_t size, const char* source) {
    QV::ByteCursor in(bytes, size);
    const char* why = nullptr;
    std::uint16_t version = 0;
    float length = 0.0f;
    std::uint32_t node_count = 0;
    if (!in.ReadU16(&version) || !in.ReadF32(&length) || !in.ReadU32(&node_count)) {
        why = "truncated header";
    } else if (version != kQvLumpAnimVersion) {
        why = "not version 0x0100";
    } else if (node_count > in.Left() / 2) {
        why = "node count runs past the file";  // every node takes at least its end word
    }
    auto animation = std::make_unique<qvLumpAnim>();
    if (!why) {
        animation->length = length;
        animation->nodes.resize(node_count);
        for (qvLumpAnimNode& node : animation->nodes) {
            if ((why = ReadNode(in, &node)) != nullptr) break;
        }
    }
    if (!why) {
        // The size check multiplies in 64 bits: 0x08000000 names of 32 bytes would wrap to 0 in 32
        // bits and pass.
        std::uint32_t name_count = 0;
        if (!in.ReadU32(&name_count)) {
            why = "truncated name count";
        } else if (static_cast<std::uint64_t>(name_count) * kQvLumpAnimNameBytes > in.Left()) {
            why = "name count runs past the file";
        } else {
            animation->names.resize(name_count);
            for (std::string& name : animation->names) {
                char raw[kQvLumpAnimNameBytes];
                // The result needs no test because the check above already proved that all the
                // names fit in the bytes left.
                in.ReadBytes(raw, sizeof raw);
                // A name that fills all 32 bytes has no terminating zero, hence the bounded
                // length.
                name.assign(raw, strnlen(raw, sizeof raw));
            }
        }
    }
    if (why) {
        qv_Log("LumpAnim: \"%s\" refused (%s)\n", source ? source : "", why);
        return nullptr;
    }
    return animation.release();
}

qvLumpAnim* qv_LumpAnim_Load(const char* path) {
    std::string resolved;
    if (!path || !qv_Content_FindDataFile(path, resolved, nullptr)) {
        qv_Log("LumpAnim: \"%s\" not found\n", path ? path : "");
        return nullptr;
    }
    std::size_t size = 0;
    std::unique_ptr<void, FreeBlock> image(qv_LoadFile(resolved.c_str(), &size, false));
    if (!image) {
        qv_Log("LumpAnim: \"%s\" could not be read\n", resolved.c_str());
        return nullptr;
    }
    // Decoding copies keys and names out of the image, so the block can be freed on return.
    return qv_LumpAnim_Decode(static_cast<const std::uint8_t*>(image.get()), size, resolved.c_str());
}

void qv_AnimTrack_Release(qvLumpAnimTrack* track) { delete track; }

// Each instance release erases itself from the list, which ends the loop. It reaches that list
// through the animation, so the animation is deleted last.
void qv_Animation_Release(qvLumpAnim* animation) {
    if (!animation) return;
    while (!animation->instances.empty()) qv_AnimInstance_Release(animation->instances.back());
    delete animation;
}

float qv_LumpAnim_GetLength(const qvLumpAnim* animation) { return animation ? animation->length : 0.0f; }

int qv_LumpAnim_GetNodeCount(const qvLumpAnim* animation) {
    return animation ? static_cast<int>(animation->nodes.size()) : 0;
}

// The time is used as given, neither wrapped nor clamped to the length. On false, value is left
// unwritten.
bool qv_LumpAnim_EvaluateTrack(const qvLumpAnim* animation, int node, int kind, float time, float* value) {
    if (!animation || node < 0 || static_cast<std::size_t>(node) >= animation->nodes.size() || kind < 1 ||
        kind > kQvLumpAnimTrackKinds) {
        return false;
    }
    const qvLumpAnimTrack* track = Track(animation->nodes[static_cast<std::size_t>(node)], kind);
    if (!track) return false;
    *value = Evaluate(*track, time);
    return true;
}

qvLumpAnimInstance* qv_LumpAnim_CreateInstance(qvLumpAnim* animation, QV::Lump* root) {
    if (!animation) return nullptr;
    auto* instance = new qvLumpAnimInstance();
    instance->animation = animation;
    instance->lumps.reserve(animation->names.size());
    for (const std::string& name : animation->names) {
        // Unfound names are stored as null to keep lump and node indices aligned; PosePlayer skips
        // them. The lookup happens only here, so the bound lumps have to outlive any further
        // posing.
        instance->lumps.push_back(root ? QV::Lump::FindByName(root, name.c_str()) : nullptr);
    }
    instance->player.target = root;
    // The per-frame advance passes over players of speed 0, so nothing is posed until the caller
    // sets a speed or a time.
    instance->player.speed = 0.0f;
    instance->player.length = animation->length;
    instance->player.pose = PosePlayer;
    // PosePlayer casts this pointer back to the instance, so it must hold nothing else.
    instance->player.animation = instance;
    animation->instances.push_back(instance);
    qv_LumpAnimation_AddFirst(&instance->player);
    return instance;
}

void qv_AnimInstance_Release(qvLumpAnimInstance* instance) {
    if (!instance) return;
    // Unlinked before the delete, or the next walk of the player list would read freed memory.
    qv_LumpAnimation_Remove(&instance->player);
    std::vector<qvLumpAnimInstance*>& list = instance->animation->instances;
    list.erase(std::remove(list.begin(), list.end(), instance), list.end());
    delete instance;
}

qvLumpAnimationPlayer* qv_LumpAnimInstance_GetPlayer(qvLumpAnimInstance* instance) {
    return instance ? &instance->player : nullptr;
}

bool qv_LumpAnimInstance_SetTime(qvLumpAnimInstance* instance, float time) {
    return instance && qv_LumpAnimation_SetTime(&instance->player, time);
}

// Steps this one instance directly, so neither the stopped flag nor the list's pause holds it
// back, and reaching the end does not set the stopped flag.
bool qv_LumpAnimInstance_Advance(qvLumpAnimInstance* instance, float dt) {
    return instance && qv_LumpAnimInstance_SetTime(instance, instance->player.time + instance->player.speed * dt);
}
