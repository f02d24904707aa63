#include "tools/datagen/qv_SamplePeds.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string_view>
#include <filesystem>

#include "engine/content/context/qv_ContentContext.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_BoneMaps.h"
#include "engine/content/model/qv_Model.h"
#include "engine/content/model/qv_ModelEdit.h"
#include "engine/content/model/qv_ModelFinalise.h"
#include "engine/content/skin/qv_Animation.h"
#include "engine/content/skin/qv_SkinnedModel.h"

namespace {

// One bone of the figure: its name, its parent (-1 for the root), where it sits in the bind pose and the
// half sizes of its box (the box is centred on the bone).
struct FigureBone {
    const char* name;
    int parent;
    qvV3 at;
    qvV3 half;
};

// A standing figure 1.8 high, feet on y = 0, facing +z, its left side at +x.
constexpr std::array<FigureBone, 16> kQvFigureBones{{
    {"Pelvis", -1, {0.0f, 1.0f, 0.0f}, {0.16f, 0.1f, 0.1f}},
    {"Spine1", 0, {0.0f, 1.2f, 0.0f}, {0.17f, 0.1f, 0.1f}},
    {"Spine2", 1, {0.0f, 1.4f, 0.0f}, {0.19f, 0.1f, 0.11f}},
    {"Head", 2, {0.0f, 1.65f, 0.0f}, {0.1f, 0.13f, 0.11f}},
    {"L_Arm", 2, {0.25f, 1.45f, 0.0f}, {0.06f, 0.12f, 0.06f}},
    {"L_Fore", 4, {0.25f, 1.22f, 0.0f}, {0.05f, 0.11f, 0.05f}},
    {"L_Hand", 5, {0.25f, 1.05f, 0.0f}, {0.04f, 0.06f, 0.03f}},
    {"R_Arm", 2, {-0.25f, 1.45f, 0.0f}, {0.06f, 0.12f, 0.06f}},
    {"R_Fore", 7, {-0.25f, 1.22f, 0.0f}, {0.05f, 0.11f, 0.05f}},
    {"R_Hand", 8, {-0.25f, 1.05f, 0.0f}, {0.04f, 0.06f, 0.03f}},
    {"L_Leg", 0, {0.09f, 0.72f, 0.0f}, {0.07f, 0.18f, 0.07f}},
    {"L_Shin", 10, {0.09f, 0.33f, 0.0f}, {0.06f, 0.2f, 0.06f}},
    {"L_Foot", 11, {0.09f, 0.05f, 0.04f}, {0.05f, 0.05f, 0.1f}},
    {"R_Leg", 0, {-0.09f, 0.72f, 0.0f}, {0.07f, 0.18f, 0.07f}},
    {"R_Shin", 13, {-0.09f, 0.33f, 0.0f}, {0.06f, 0.2f, 0.06f}},
    {"R_Foot", 14, {-0.09f, 0.05f, 0.04f}, {0.05f, 0.05f, 0.1f}},
}};

// The eight corners of a box (bit 0: +x, bit 1: +y, bit 2: +z) and its six faces as corner quads, each
// wound to face outwards.
constexpr int kQvBoxQuads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};

std::string PedsDisk(const std::string& root, const std::string& name) {
    std::string path = root + "/" + kQvSamplePedsFolder + "/" + name;
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

// The figure as a source skin (every vertex wholly its bone's), finalised so that it carries its render
// skeleton; no material (the default one draws it).
QV::Model* FigureModel() {
    const int boneCount = static_cast<int>(kQvFigureBones.size());
    const QV::ModelContext context;
    QV::Model* model = qv_Model_Create(boneCount * 8, boneCount * 12, &context, kQvSamplePedFigure, 0);
    if (!model) return nullptr;
    if (!qv_Model_AllocSkinData(model, boneCount)) {
        qv_Model_Release(model);
        return nullptr;
    }
    QV::ModelAppData& app = *model->appData;
    QV::ModelSkinData& skin = *app.skin;
    for (int b = 0; b < boneCount; ++b) {
        const FigureBone& bone = kQvFigureBones[static_cast<std::size_t>(b)];
        QV::ModelSkinBone& skinBone = skin.bones[static_cast<std::size_t>(b)];
        std::snprintf(skinBone.name, sizeof skinBone.name, "%s", bone.name);
        skinBone.parentOffset = static_cast<std::int8_t>(bone.parent);
        skinBone.matrix = {};
        for (int i = 0; i < 3; ++i) skinBone.matrix.m[i][i] = 1.0f;
        skinBone.matrix.m[3][0] = bone.at.x;
        skinBone.matrix.m[3][1] = bone.at.y;
        skinBone.matrix.m[3][2] = bone.at.z;
        const int first = b * 8;
        for (int corner = 0; corner < 8; ++corner) {
            const auto v = static_cast<std::size_t>(first + corner);
            app.vertices[v].position = {bone.at.x + ((corner & 1) ? bone.half.x : -bone.half.x),
                                        bone.at.y + ((corner & 2) ? bone.half.y : -bone.half.y),
                                        bone.at.z + ((corner & 4) ? bone.half.z : -bone.half.z)};
            QV::ModelSkinVertex& weight = skin.vertices[v];
            weight.influenceCount = 1;
            weight.bones[0] = static_cast<std::uint16_t>(b);
            weight.weights[0] = 1.0f;
        }
        for (int quad = 0; quad < 6; ++quad) {
            const int* q = kQvBoxQuads[quad];
            const int faces[2][3] = {{q[0], q[1], q[2]}, {q[0], q[2], q[3]}};
            for (int t = 0; t < 2; ++t) {
                auto& face = app.faces[static_cast<std::size_t>(b * 12 + quad * 2 + t)];
                for (int c = 0; c < 3; ++c) face.vertices[c] = first + faces[t][c];
                face.material = nullptr;
                face.flags = 0x10;
            }
        }
    }
    qv_Model_Finalise(model, kModelFinalise_All, nullptr);
    // A model read from a file is marked skinned by its reader; this one is made here, and its writer keeps
    // the render skeleton only for a model so marked.
    model->modelFlags |= QV::kModelFlag_Skinned;
    return model;
}

// The still stance: one second of the bind pose (every bone unturned, the root at the pelvis). A ped looks
// about it only while its animation plays, so a stance over in a frame would leave a standing ped blind to
// a car coming at it.
bool WriteStance(const std::string& path) {
    const auto tracks = static_cast<std::uint32_t>(kQvFigureBones.size());
    qvAnimation* clip = qv_Animation_Create(tracks);
    if (!clip) return false;
    const std::uint32_t frames = static_cast<std::uint32_t>(clip->framesPerSecond) + 1;
    clip->frameCount = frames;
    clip->duration = static_cast<float>(frames - 1) / static_cast<float>(clip->framesPerSecond);
    clip->rootTranslations.assign(frames, kQvFigureBones[0].at);
    clip->rotations.assign(static_cast<std::size_t>(frames) * tracks, qvQuat{0.0f, 0.0f, 0.0f, 1.0f});
    std::vector<char> names(tracks * kQvAnimTrackNameBytes, 0);
    for (std::uint32_t i = 0; i < tracks; ++i)
        std::snprintf(names.data() + i * kQvAnimTrackNameBytes, kQvAnimTrackNameBytes, "%s", kQvFigureBones[i].name);
    clip->boneMapSlot = static_cast<std::uint16_t>(
        std::max(0, qv_Skeleton_InternBoneMap(names.data(), static_cast<int>(tracks), kQvAnimTrackNameBytes, nullptr)));
    const bool written = qv_Animation_Save(clip, path.c_str()) == 1;
    qv_Animation_Destroy(clip);
    return written;
}

// A looping gait in place: the legs swing about the hips in turn, the shins bend on the back swing, the
// arms swing against the legs and the pelvis bobs twice a cycle. The travel is not in the clip: the type
// gives each gait its speed when it loads it, so one clip serves any pace. The first and last frames are
// the same pose, so the loop does not jump.
struct Gait {
    std::uint32_t frames;  // over one cycle, both ends included
    float legSwing;        // radians each way
    float shinBend;        // radians at the back of the swing
    float armSwing;        // radians each way
    float bob;             // metres
};
constexpr Gait kQvWalkGait{25, 0.45f, 0.6f, 0.35f, 0.03f};
constexpr Gait kQvRunGait{15, 0.8f, 1.2f, 0.7f, 0.06f};

qvQuat AboutX(float radians) { return qvQuat{std::sin(radians * 0.5f), 0.0f, 0.0f, std::cos(radians * 0.5f)}; }

int BoneIndex(const char* name) {
    for (std::size_t i = 0; i < kQvFigureBones.size(); ++i)
        if (std::string_view(kQvFigureBones[i].name) == name) return static_cast<int>(i);
    return -1;
}

bool WriteGait(const std::string& path, const Gait& gait) {
    const auto tracks = static_cast<std::uint32_t>(kQvFigureBones.size());
    qvAnimation* clip = qv_Animation_Create(tracks);
    if (!clip) return false;
    clip->frameCount = gait.frames;
    clip->duration = static_cast<float>(gait.frames - 1) / static_cast<float>(clip->framesPerSecond);
    clip->rootTranslations.assign(gait.frames, kQvFigureBones[0].at);
    clip->rotations.assign(static_cast<std::size_t>(gait.frames) * tracks, qvQuat{0.0f, 0.0f, 0.0f, 1.0f});
    const int leftLeg = BoneIndex("L_Leg"), rightLeg = BoneIndex("R_Leg");
    const int leftShin = BoneIndex("L_Shin"), rightShin = BoneIndex("R_Shin");
    const int leftArm = BoneIndex("L_Arm"), rightArm = BoneIndex("R_Arm");
    constexpr float kTwoPi = 6.28318531f;
    for (std::uint32_t f = 0; f < gait.frames; ++f) {
        const float phase = kTwoPi * static_cast<float>(f) / static_cast<float>(gait.frames - 1);
        const float swing = std::sin(phase);
        qvQuat* pose = clip->Frame(f);
        pose[leftLeg] = AboutX(-gait.legSwing * swing);
        pose[rightLeg] = AboutX(gait.legSwing * swing);
        // A shin bends only while its leg swings back (the knee never bends forwards).
        pose[leftShin] = AboutX(gait.shinBend * std::max(0.0f, swing));
        pose[rightShin] = AboutX(gait.shinBend * std::max(0.0f, -swing));
        pose[leftArm] = AboutX(gait.armSwing * swing);
        pose[rightArm] = AboutX(-gait.armSwing * swing);
        clip->rootTranslations[f].y += gait.bob * std::fabs(std::cos(phase));
    }
    std::vector<char> names(tracks * kQvAnimTrackNameBytes, 0);
    for (std::uint32_t i = 0; i < tracks; ++i)
        std::snprintf(names.data() + i * kQvAnimTrackNameBytes, kQvAnimTrackNameBytes, "%s", kQvFigureBones[i].name);
    clip->boneMapSlot = static_cast<std::uint16_t>(
        std::max(0, qv_Skeleton_InternBoneMap(names.data(), static_cast<int>(tracks), kQvAnimTrackNameBytes, nullptr)));
    const bool written = qv_Animation_Save(clip, path.c_str()) == 1;
    qv_Animation_Destroy(clip);
    return written;
}

}  // namespace

std::vector<std::string> qv_Datagen_SamplePedFiles() {
    const std::string peds = kQvSamplePedsFolder;
    const std::string bodyForm = peds + "\\bodyforms\\" + kQvSampleBodyForm;
    return {bodyForm + "\\bodyform.CNT", bodyForm + "\\" + kQvSamplePedFigure + ".MDL",
            peds + "\\animations\\" + kQvSamplePedStance + ".anm", peds + "\\animations\\" + kQvSamplePedWalk + ".anm",
            peds + "\\animations\\" + kQvSamplePedRun + ".anm"};
}

bool qv_Datagen_WriteSamplePeds(const std::string& dataRoot) {
    std::error_code error;
    const std::string bodyFolder = PedsDisk(dataRoot, std::string("bodyforms/") + kQvSampleBodyForm);
    const std::string animationFolder = PedsDisk(dataRoot, "animations");
    std::filesystem::create_directories(bodyFolder, error);
    std::filesystem::create_directories(animationFolder, error);
    QV::Model* figure = FigureModel();
    if (!figure) return false;
    // The body form's root draws the figure; its source faces go with it, for the limbs cut from it.
    QV::Lump root("body");
    auto* skinned = new QV::SkinnedModel();
    qv_SkinnedModel_SetMesh(skinned, figure);
    qv_Model_Release(figure);  // the skinned model holds it
    root.SetObject(skinned);
    skinned->Release();  // the lump holds it
    bool written = root.SaveFile((bodyFolder + "/bodyform").c_str(), 3, 0) == 0;
    written = WriteStance(animationFolder + "/" + kQvSamplePedStance + ".anm") && written;
    written = WriteGait(animationFolder + "/" + kQvSamplePedWalk + ".anm", kQvWalkGait) && written;
    written = WriteGait(animationFolder + "/" + kQvSamplePedRun + ".anm", kQvRunGait) && written;
    return written;
}
