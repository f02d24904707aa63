// Fuzzes the animation clip decoder with arbitrary bytes. A clip that decodes must hold arrays of the
// sizes its header promised, and must sample into a small skeleton (through the remapped bone map) for
// every frame it has.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/content/model/qv_Model.h"
#include "engine/content/model/qv_Skeleton.h"
#include "engine/content/skin/qv_Animation.h"
#include "engine/content/skin/qv_Pose.h"
#include "fuzz/qv_FuzzSupport.h"

namespace {

// A clip file image: the header, the track names, frames of float rotations, optional offsets.
std::string QvFuzzClipSeed(std::uint16_t version, std::uint16_t flags, std::uint32_t frames, const std::vector<const char*>& tracks) {
    std::string out;
    qv_fuzz::PutU16(out, version);
    // Version 256 has no flags word, so a seed of that version has to pass flags 0: the layout
    // below follows the argument even when the word is not written.
    if (version >= 257) qv_fuzz::PutU16(out, flags);
    qv_fuzz::PutU16(out, 25);
    qv_fuzz::PutU32(out, frames);
    qv_fuzz::PutU32(out, static_cast<std::uint32_t>(tracks.size()));
    for (const char* name : tracks) {
        // Each name fills a fixed 32-byte field padded with zeros, so a track name must be no
        // longer than that or the copy runs past the string.
        std::string padded(32, '\0');
        std::memcpy(padded.data(), name, std::strlen(name));
        out += padded;
    }
    // Bit 0x1 wins over 0x2 when both are set; with neither, a rotation is four whole floats.
    const std::size_t rotationBytes = (flags & 0x1) ? 4 : (flags & 0x2) ? 8 : 16;
    for (std::uint32_t f = 0; f < frames; ++f) {
        out.append(12, '\0');
        for (std::size_t k = 0; k < tracks.size(); ++k) {
            // As little-endian floats these bytes are huge but still finite, with the last one
            // negative.
            std::string rotation(rotationBytes, static_cast<char>(0x7F));
            rotation.back() = static_cast<char>(0xFE);
            out += rotation;
        }
    }
    // Offsets are 12 bytes each: two tracks under 0x4 add 24 bytes whatever the frame count, and
    // one track over two frames under 0x8 also adds 24.
    const std::size_t offsets = (flags & 0x4) ? tracks.size() : (flags & 0x8) ? tracks.size() * frames : 0;
    out.append(offsets * 12, '\0');
    return out;
}

std::vector<std::string> QvFuzzClipSeeds() {
    // Together the seeds cover the three rotation sizes and both offset forms; the third names its
    // tracks in the reverse of the skeleton's order, so the bone map is not the identity.
    return {QvFuzzClipSeed(256, 0, 3, {"Root", "Spine"}), QvFuzzClipSeed(257, 0x1, 4, {"Root", "Spine", "Head"}),
            QvFuzzClipSeed(257, 0x2 | 0x4, 2, {"Spine", "Root"}), QvFuzzClipSeed(257, 0x8, 2, {"Head"})};
}

// A three-bone chain to sample into.
QV::Model* QvFuzzClipMesh() {
    // Built on the first call and shared by every later input, so sampling must leave it
    // unchanged.
    static QV::Model* mesh = [] {
        QV::Model* model = qv_Model_Create(0, 0, nullptr, "fuzz figure", 0);
        auto skeleton = std::make_unique<QV::ModelSkeleton>();
        const char* names[3] = {"Root", "Spine", "Head"};
        skeleton->bones.resize(3);
        for (int i = 0; i < 3; ++i) {
            QV::ModelSkeletonBone& bone = skeleton->bones[static_cast<std::size_t>(i)];
            bone = QV::ModelSkeletonBone{};
            std::memcpy(bone.name, names[i], std::strlen(names[i]));
            // The root gets parent -1, and the first children come out as 1, 2 and -1.
            bone.parent = static_cast<std::int8_t>(i - 1);
            bone.firstChild = static_cast<std::int8_t>(i < 2 ? i + 1 : -1);
            bone.nextSibling = -1;
            bone.rotation[3] = 1.0f;
            bone.offset = {0, 1, 0};
        }
        qv_Skeleton_InternBones(skeleton.get());
        qv_Model_NewGeometry(model)->skeleton = std::move(skeleton);
        return model;
    }();
    return mesh;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qv_fuzz::WriteSeedsIfAsked(QvFuzzClipSeeds());
    qv_fuzz::SilenceLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> copy(data, data + size);  // exact bounds for ASan
    std::unique_ptr<qvAnimation, void (*)(qvAnimation*)> clip(qv_Animation_Decode(copy.data(), copy.size()), qv_Animation_Destroy);
    if (!clip) return 0;
    if (clip->frameCount == 0 || clip->framesPerSecond == 0) qv_fuzz::Fail("a clip without frames or rate decoded");
    // The cast widens the product to size_t, so large header counts cannot wrap in 32 bits and
    // match a short array.
    if (clip->rootTranslations.size() != clip->frameCount ||
        clip->rotations.size() != static_cast<std::size_t>(clip->frameCount) * clip->trackCount) {
        qv_fuzz::Fail("the arrays do not match the header's counts");
    }
    // One pose per bone of the mesh above; the two sizes must change together.
    qvBonePose pose[3] = {};
    // The cap keeps a clip with a huge frame count from stalling the run.
    const std::uint32_t frames = clip->frameCount < 64 ? clip->frameCount : 64;
    for (std::uint32_t f = 0; f < frames; ++f) {
        qv_Animation_SampleFrame(clip.get(), nullptr, QvFuzzClipMesh(), static_cast<int>(f), pose);
        // On a clip's last frame the half-way blend has no next frame to read, which tests the
        // sampler's end handling.
        qv_Animation_SampleLerp(clip.get(), nullptr, QvFuzzClipMesh(), static_cast<int>(f), 0.5f, pose);
    }
    return 0;
}
