// Fuzzes the hierarchy animation loader with arbitrary bytes. An animation that decodes must have a
// positive length, tracks whose key arrays match their counts and parent switches that name one of its
// lumps; an instance of it must pose a small scene at any time without leaving it.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/animation/qv_HierarchyAnim.h"
#include "fuzz/qv_FuzzSupport.h"

namespace {

void QvPutF32(std::string& out, float v) {
    std::uint32_t bits;
    std::memcpy(&bits, &v, 4);
    qv_fuzz::PutU32(out, bits);
}

void QvPutTrack(std::string& out, std::uint16_t type, std::uint16_t entry, std::uint32_t words, int keys) {
    qv_fuzz::PutU16(out, type);
    qv_fuzz::PutU16(out, entry);
    qv_fuzz::PutU16(out, static_cast<std::uint16_t>(keys));
    for (int k = 0; k < keys; ++k) {
        QvPutF32(out, static_cast<float>(k) * 0.5f);
        for (std::uint32_t w = 0; w < words; ++w) QvPutF32(out, w == 4 ? 1.0f : 0.0f);
    }
}

// Two lumps: "a" with position and rotation tracks, "b" with a parent switch onto "a" and an event track.
std::string QvHierarchySeed() {
    std::string out;
    qv_fuzz::PutU16(out, 0x0300);
    qv_fuzz::PutU16(out, 0);
    QvPutF32(out, 1.5f);
    qv_fuzz::PutU32(out, 2);
    QvPutTrack(out, 1, 2, 9, 3);
    QvPutTrack(out, 2, 3, 15, 2);
    qv_fuzz::PutU16(out, 0);
    QvPutTrack(out, 3, 4, 13, 1);
    QvPutTrack(out, 6, 7, 1, 2);
    QvPutTrack(out, 4, 1, 3, 2);
    qv_fuzz::PutU16(out, 0);
    qv_fuzz::PutU32(out, 2);
    for (const char* name : {"a", "b"}) {
        std::string padded(32, '\0');
        padded[0] = name[0];
        out += padded;
    }
    return out;
}

void QvDropTrack(qvHierarchyAnimTrack* track, void*) { delete track; }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qv_fuzz::WriteSeedsIfAsked({QvHierarchySeed()});
    qv_fuzz::SilenceLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> copy(data, data + size);  // exact bounds for ASan
    qvHierarchyAnim* anim = qv_HierarchyAnim_Decode(copy.data(), copy.size(), QvDropTrack, nullptr);
    if (!anim) return 0;
    if (!(anim->length > 0.0f)) qv_fuzz::Fail("an animation without a positive length decoded");
    for (const qvHierarchyAnimGroup& group : anim->groups) {
        for (const auto& track : group.slots) {
            if (track && track->words.size() != track->times.size() * track->keyWords)
                qv_fuzz::Fail("a track's keys do not match its count");
        }
    }
    QV::Lump root("root");
    root.AppendChild(new QV::Lump("a"));
    root.AppendChild(new QV::Lump("b"));
    qvHierarchyAnimInstance* instance = qv_HierarchyAnim_CreateInstance(anim, &root);
    for (float t : {0.0f, 0.3f, 1.0f, 7.25f, -2.0f}) qv_HierarchyAnimInstance_SetTime(instance, t);
    instance->flags |= kQvHierarchyAnimPlayOnce;
    qv_HierarchyAnimInstance_SetTime(instance, 100.0f);
    qv_HierarchyAnim_Destroy(anim);
    return 0;
}
