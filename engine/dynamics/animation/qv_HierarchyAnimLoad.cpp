// Hierarchy animation files: finding and reading them. The file is outside input: every count is checked
// against what is left of the image before anything is made, and a file that does not hold together gives
// null with one log line and nothing kept.
#include "engine/dynamics/animation/qv_HierarchyAnim.h"

#include <cmath>
#include <cstring>
#include <string>

#include "engine/content/front/qv_Content.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/memory/qv_Memory.h"
#include "engine/system/platform/qv_ByteCursor.h"

namespace {

constexpr std::uint16_t kQvEntryCount = 7;
// Key bytes of the type-table entries 1..7 (index 0 unused).
constexpr std::uint32_t kQvEntryKeyBytes[kQvEntryCount + 1] = {0, 12, 36, 60, 52, 4, 4, 4};
// The type-table entry of each track type 1..6 (index 0 unused).
constexpr std::uint16_t kQvTypeEntry[7] = {0, 2, 3, 4, 1, 5, 7};
constexpr std::uint16_t kQvTrackTypes = 6;
// A parent-switch key: the parent index is its first word.
constexpr std::uint32_t kQvParentIndexWord = 0;

struct QvFreeImage {
    void operator()(void* block) const { qv_Mem_Free(block); }
};

// Hands a track of another type to the callback (which owns it from then on), or deletes it.
void QvHandOver(std::unique_ptr<qvHierarchyAnimTrack> track, qvHierarchyAnimTrackCallback callback, void* user) {
    if (callback) callback(track.release(), user);
}

// One track after its type word; null when it does not fit the file or its table entry does not match.
std::unique_ptr<qvHierarchyAnimTrack> QvReadTrack(QV::ByteCursor& in, std::uint16_t type, const char** why) {
    const std::uint16_t entry = in.U16();
    const std::uint16_t count = in.U16();
    if (!in.Ok()) return *why = "truncated track header", nullptr;
    if (type < 1 || type > kQvTrackTypes) return *why = "track type outside 1..6", nullptr;
    if (entry < 1 || entry > kQvEntryCount) return *why = "type-table entry outside the 7 entries", nullptr;
    const std::uint32_t key_bytes = kQvEntryKeyBytes[entry];
    if (key_bytes != kQvEntryKeyBytes[kQvTypeEntry[type]]) return *why = "key size differs from the track type's", nullptr;
    if (static_cast<std::uint64_t>(count) * (4u + key_bytes) > in.Left()) return *why = "key count runs past the file", nullptr;
    auto track = std::make_unique<qvHierarchyAnimTrack>();
    track->type = type;
    track->entry = entry;
    track->keyWords = key_bytes / 4;
    track->times.resize(count);
    track->words.resize(static_cast<std::size_t>(count) * track->keyWords);
    for (std::uint16_t k = 0; k < count; ++k) {
        in.ReadF32(&track->times[k]);
        for (std::uint32_t w = 0; w < track->keyWords; ++w) track->words[k * track->keyWords + w] = in.U32();
    }
    if (!in.Ok()) return *why = "truncated keys", nullptr;
    return track;
}

// The tracks of one group, up to its 16-bit 0.
bool QvReadGroup(QV::ByteCursor& in, qvHierarchyAnimGroup* group,
                 std::vector<std::unique_ptr<qvHierarchyAnimTrack>>* others, const char** why) {
    for (;;) {
        std::uint16_t type = 0;
        if (!in.ReadU16(&type)) return *why = "truncated group", false;
        if (type == 0) return true;
        std::unique_ptr<qvHierarchyAnimTrack> track = QvReadTrack(in, type, why);
        if (!track) return false;
        if (type <= kQvTrackParentSwitch) {
            group->slots[type - 1] = std::move(track);  // a later track of the type replaces the earlier one
        } else {
            others->push_back(std::move(track));
        }
    }
}

// Every parent-switch key names one of the L lumps.
bool QvParentsInRange(const qvHierarchyAnim& animation) {
    const std::size_t lumps = animation.names.size();
    for (const qvHierarchyAnimGroup& group : animation.groups) {
        const qvHierarchyAnimTrack* track = group.slots[kQvTrackParentSwitch - 1].get();
        if (!track) continue;
        for (std::size_t k = 0; k < track->KeyCount(); ++k) {
            const std::int32_t parent = track->Int(k, kQvParentIndexWord);
            if (parent < 0 || static_cast<std::size_t>(parent) >= lumps) return false;
        }
    }
    return true;
}

}  // namespace

qvHierarchyAnim* qv_HierarchyAnim_Decode(const std::uint8_t* bytes, std::size_t size,
                                         qvHierarchyAnimTrackCallback callback, void* user) {
    QV::ByteCursor in(bytes, size);
    const std::uint16_t version = in.U16();
    in.Skip(2);
    float length = 0.0f;
    in.ReadF32(&length);
    const std::uint32_t group_count = in.U32();
    const char* why = nullptr;
    if (!in.Ok()) {
        why = "truncated header";
    } else if (version != kQvHierarchyAnimVersion) {
        why = "not version 768";
    } else if (!(length > 0.0f) || !std::isfinite(length)) {
        why = "length not above 0";
    } else if (group_count > in.Left() / 2) {
        why = "group count runs past the file";  // every group takes at least its end word
    }
    if (why) {
        qv_Log("HierarchyAnim: file refused (%s)\n", why);
        return nullptr;
    }

    auto animation = std::make_unique<qvHierarchyAnim>();
    animation->length = length;
    animation->groups.resize(group_count);
    std::vector<std::unique_ptr<qvHierarchyAnimTrack>> others;
    for (qvHierarchyAnimGroup& group : animation->groups) {
        if (!QvReadGroup(in, &group, &others, &why)) break;
    }
    if (!why) {
        const std::uint32_t name_count = in.U32();
        if (!in.Ok()) {
            why = "truncated name count";
        } else if (static_cast<std::uint64_t>(name_count) * kQvHierarchyAnimNameBytes > in.Left()) {
            why = "name count runs past the file";
        } else {
            animation->names.resize(name_count);
            for (auto& name : animation->names) {
                name.fill('\0');
                in.ReadBytes(name.data(), kQvHierarchyAnimNameChars);
                in.Skip(kQvHierarchyAnimNameBytes - kQvHierarchyAnimNameChars);
            }
            if (!QvParentsInRange(*animation)) why = "parent-switch index of L or more";
        }
    }
    if (why) {
        qv_Log("HierarchyAnim: file refused (%s)\n", why);
        return nullptr;
    }
    // Only a whole animation hands its other tracks over.
    for (auto& track : others) QvHandOver(std::move(track), callback, user);
    return animation.release();
}

qvHierarchyAnim* qv_HierarchyAnim_Load(const char* path, qvHierarchyAnimTrackCallback callback, void* user) {
    std::string resolved;
    if (!path || !qv_Content_FindDataFile(path, resolved, nullptr)) {
        qv_Log("HierarchyAnim: \"%s\" not found\n", path ? path : "");
        return nullptr;
    }
    std::size_t size = 0;
    std::unique_ptr<void, QvFreeImage> image(qv_LoadFile(resolved.c_str(), &size, false));
    if (!image) {
        qv_Log("HierarchyAnim: \"%s\" could not be read\n", resolved.c_str());
        return nullptr;
    }
    return qv_HierarchyAnim_Decode(static_cast<const std::uint8_t*>(image.get()), size, callback, user);
}
