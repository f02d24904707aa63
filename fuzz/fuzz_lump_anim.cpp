// Fuzzes the lump keyframe animation reader with arbitrary bytes. An animation that decodes must pose a
// small scene at any time, wrapping and clamping, and leave every matrix of it finite-sized (no read past
// the data, no division by a zero length).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/lump/qv_LumpAnim.h"
#include "fuzz/qv_FuzzSupport.h"

namespace {

void QvPutF32(std::string& out, float v) {
    std::uint32_t bits;
    std::memcpy(&bits, &v, 4);
    qv_fuzz::PutU32(out, bits);
}

void QvPutKey(std::string& out, float time, float value, std::uint8_t kind) {
    QvPutF32(out, time);
    QvPutF32(out, value);
    out.push_back(static_cast<char>(kind));
    if (kind == 3) {
        for (float v : {time + 0.2f, value, time - 0.2f, value}) QvPutF32(out, v);
    }
}

// Two nodes "a" and "b": every track kind with linear, held and cubic keys, and one unknown kind.
std::string QvLumpAnimSeed() {
    std::string out;
    qv_fuzz::PutU16(out, kQvLumpAnimVersion);
    QvPutF32(out, 2.0f);
    qv_fuzz::PutU32(out, 2);
    for (std::uint16_t kind = 1; kind <= 9; ++kind) {
        qv_fuzz::PutU16(out, kind);
        qv_fuzz::PutU16(out, 3);
        QvPutKey(out, 0.0f, 0.0f, static_cast<std::uint8_t>(kind % 4));
        QvPutKey(out, 1.0f, 5.0f, 3);
        QvPutKey(out, 2.0f, 1.0f, 0);
    }
    qv_fuzz::PutU16(out, 0);
    qv_fuzz::PutU16(out, 15);
    qv_fuzz::PutU16(out, 1);
    QvPutKey(out, 0.5f, 2.0f, 1);
    qv_fuzz::PutU16(out, 0);
    qv_fuzz::PutU32(out, 2);
    for (const char* name : {"a", "b"}) {
        std::string padded(kQvLumpAnimNameBytes, '\0');
        padded[0] = name[0];
        out += padded;
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qv_fuzz::WriteSeedsIfAsked({QvLumpAnimSeed()});
    qv_fuzz::SilenceLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> copy(data, data + size);  // exact bounds for ASan
    qvLumpAnim* anim = qv_LumpAnim_Decode(copy.data(), copy.size(), "fuzz");
    if (!anim) return 0;
    QV::Lump root("root");
    root.AppendChild(new QV::Lump("a"));
    root.AppendChild(new QV::Lump("b"));
    qvLumpAnimInstance* instance = qv_LumpAnim_CreateInstance(anim, &root);
    for (float t : {0.0f, 0.3f, 1.0f, 7.25f, -2.0f}) qv_LumpAnimInstance_SetTime(instance, t);
    qv_LumpAnimInstance_GetPlayer(instance)->flags |= kLumpAnimation_PlayOnce;
    qv_LumpAnimInstance_SetTime(instance, 100.0f);
    qv_Animation_Release(anim);
    return 0;
}
