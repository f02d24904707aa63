// Skeleton look-up, traversal, bind-pose queries, copying and scaling.
#include "engine/content/model/qv_Skeleton.h"

#include "engine/content/model/qv_BoneMaps.h"
#include "engine/maths/vector/qv_Vector.h"

#include <cctype>
#include <cstring>
#include <string>

namespace {

// Answers questions about a model's bones and copies or scales the data they carry. The
// model-level functions reach the skeleton through the render geometry and check bone indices
// before use, so a missing model, skeleton or bone gives -1, false or null. Name look-up and
// scaling also deal with the source skin, whose bones have the same order as those of a skeleton
// built from it. Traversal uses only the parent, child and sibling links and keeps no state
// between calls.
constexpr std::size_t kWantedNameMax = 255;

// Also rejects the -1 that marks a missing link, so hierarchy links can be passed in unchecked.
bool ValidBone(const QV::ModelSkeleton* skeleton, int bone) {
    return skeleton && bone >= 0 && static_cast<std::size_t>(bone) < skeleton->bones.size();
}

// strnlen stops at the limit, so a fixed-size name array filled to its end without a terminator is
// read no further.
std::string FoldedBoneName(const char* text, std::size_t limit) {
    std::string folded(text, strnlen(text, limit));
    // tolower is undefined for negative values other than EOF, which a signed char above 127 would
    // give.
    for (char& c : folded) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return folded;
}

qvQuat BoneBindRotation(const QV::ModelSkeletonBone& bone) { return {bone.rotation[0], bone.rotation[1], bone.rotation[2], bone.rotation[3]}; }

}  // namespace

// The pointer is borrowed from the geometry and must not be used after the geometry drops or
// replaces its skeleton.
const QV::ModelSkeleton* qv_Model_GetSkeleton(const QV::Model* model) {
    return model && model->geometry ? model->geometry->skeleton.get() : nullptr;
}

void qv_Skeleton_Init(QV::ModelSkeleton* skeleton) {
    if (skeleton) *skeleton = QV::ModelSkeleton{};
}

void qv_Skeleton_Copy(QV::ModelSkeleton* destination, const QV::ModelSkeleton& source) {
    // With the same object on both sides, the resets below would strip the source itself.
    if (!destination || destination == &source) return;
    *destination = source;
    for (QV::ModelSkeletonBone& bone : destination->bones) bone.attachment = kQvBoneNone;
    destination->attachments.reset();
    destination->restPositions.clear();
}

void qv_Skeleton_Scale(QV::ModelSkeleton* skeleton, float s) {
    if (!skeleton) return;
    for (QV::ModelSkeletonBone& bone : skeleton->bones) {
        qv_V3_ScaleTo(&bone.position, bone.position, s);
        qv_V3_ScaleTo(&bone.offset, bone.offset, s);
    }
    for (qvV3& p : skeleton->restPositions) qv_V3_ScaleTo(&p, p, s);
}

// Build takes bind positions and offsets from the source skin's matrices, so scaling both keeps a
// later rebuild at the same size as the present skeleton.
void qv_Model_ScaleSkeleton(QV::Model* model, float s) {
    if (!model) return;
    if (model->geometry) qv_Skeleton_Scale(model->geometry->skeleton.get(), s);
    if (model->appData && model->appData->skin) {
        for (QV::ModelSkinBone& bone : model->appData->skin->bones) {
            // Row 3 is the translation; the three axis rows above it stay as they are.
            for (float& t : bone.matrix.m[3]) t *= s;
        }
    }
}

void qv_Skeleton_CopyBindPose(const QV::ModelSkeleton* skeleton, std::vector<qvBonePose>* out) {
    if (!out) return;
    // Clearing before the skeleton check keeps a reused container from holding another model's
    // bones. Entries follow bone order, so a bone index is valid in the result.
    out->clear();
    if (!skeleton) return;
    for (const QV::ModelSkeletonBone& bone : skeleton->bones) out->push_back({BoneBindRotation(bone), bone.position});
}

void qv_Skeleton_CopyInverseBinds(const QV::ModelSkeleton* skeleton, std::vector<qvM34>* out) {
    if (!out) return;
    out->clear();
    if (!skeleton) return;
    for (const QV::ModelSkeletonBone& bone : skeleton->bones) out->push_back(bone.inverseBind);
}

void qv_Skeleton_CopyBoneOffsets(const QV::ModelSkeleton* skeleton, std::vector<qvV3>* out) {
    if (!out) return;
    out->clear();
    if (!skeleton) return;
    for (const QV::ModelSkeletonBone& bone : skeleton->bones) out->push_back(bone.offset);
}

// Searching "hand" among "L_Hand", "Hand" and "HandTip" gives index 1: all three contain it, and
// "Hand" is the shortest.
int qv_Skeleton_FindBone(const QV::Model* model, const char* name) {
    if (!model || !name || !name[0]) return -1;
    const std::string wanted = FoldedBoneName(name, kWantedNameMax);
    int best = -1;
    std::size_t bestLength = 0;
    const auto consider = [&](int index, const char* boneName) {
        const std::string folded = FoldedBoneName(boneName, kQvBoneNameLength);
        if (folded.find(wanted) == std::string::npos) return;
        // The strict comparison leaves an earlier bone in place when lengths are equal.
        if (best < 0 || folded.size() < bestLength) {
            best = index;
            bestLength = folded.size();
        }
    };
    if (const QV::ModelSkeleton* skeleton = qv_Model_GetSkeleton(model)) {
        for (std::size_t i = 0; i < skeleton->bones.size(); ++i) consider(static_cast<int>(i), skeleton->bones[i].name);
        // A skeleton without a match ends the search with -1; the source skin is consulted only
        // when there is no skeleton.
        return best;
    }
    if (model->appData && model->appData->skin) {
        const std::vector<QV::ModelSkinBone>& bones = model->appData->skin->bones;
        for (std::size_t i = 0; i < bones.size(); ++i) consider(static_cast<int>(i), bones[i].name);
    }
    return best;
}

int qv_Skeleton_FindBoneEither(const QV::Model* model, const char* first, const char* second) {
    const int bone = qv_Skeleton_FindBone(model, first);
    // Bone 0 is a valid hit, hence the comparison with zero and not a truth test.
    return bone >= 0 ? bone : qv_Skeleton_FindBone(model, second);
}

// Start with bone equal to root, which is not itself returned, and pass each result back in. With
// 1 and 2 under 0, 3 under 1, and 2 linked before 1, the walk gives 2, 1, 3, -1. The bone must lie
// in the subtree of root, otherwise the climb can continue into siblings outside it.
int qv_Skeleton_NextInSubtree(const QV::Model* model, int bone, int root) {
    const QV::ModelSkeleton* skeleton = qv_Model_GetSkeleton(model);
    if (!ValidBone(skeleton, bone) || !ValidBone(skeleton, root)) return -1;
    const auto& bones = skeleton->bones;
    const int child = bones[static_cast<std::size_t>(bone)].firstChild;
    if (ValidBone(skeleton, child)) return child;
    // Climb towards the subtree root looking for a next sibling; the bound ends a malformed loop.
    int current = bone;
    for (std::size_t step = 0; step <= bones.size(); ++step) {
        // Tested before the sibling link, so the walk cannot pass on to the root's own siblings.
        if (current == root) return -1;
        const int sibling = bones[static_cast<std::size_t>(current)].nextSibling;
        if (ValidBone(skeleton, sibling)) return sibling;
        current = bones[static_cast<std::size_t>(current)].parent;
        if (!ValidBone(skeleton, current)) return -1;
    }
    return -1;
}

int qv_Skeleton_GetFirstChild(const QV::Model* model, int bone) {
    const QV::ModelSkeleton* skeleton = qv_Model_GetSkeleton(model);
    // -1 means either that the bone is invalid or that it has no child.
    return ValidBone(skeleton, bone) ? skeleton->bones[static_cast<std::size_t>(bone)].firstChild : -1;
}

int qv_Skeleton_GetParent(const QV::Model* model, int bone) {
    const QV::ModelSkeleton* skeleton = qv_Model_GetSkeleton(model);
    return ValidBone(skeleton, bone) ? skeleton->bones[static_cast<std::size_t>(bone)].parent : -1;
}

bool qv_Skeleton_GetBindMatrix(const QV::Model* model, int bone, qvM34* out) {
    const QV::ModelSkeleton* skeleton = qv_Model_GetSkeleton(model);
    if (!out || !ValidBone(skeleton, bone)) return false;
    const QV::ModelSkeletonBone& b = skeleton->bones[static_cast<std::size_t>(bone)];
    qv_M34_FromQuat(out, BoneBindRotation(b), false);
    // The translation is written after the conversion, so whatever that leaves in row 3 is
    // replaced.
    out->m[3][0] = b.position.x;
    out->m[3][1] = b.position.y;
    out->m[3][2] = b.position.z;
    return true;
}

bool qv_Skeleton_GetBindPosition(qvV3* out, int bone, const QV::Model* model) {
    const QV::ModelSkeleton* skeleton = qv_Model_GetSkeleton(model);
    if (!out || !ValidBone(skeleton, bone)) return false;
    *out = skeleton->bones[static_cast<std::size_t>(bone)].position;
    return true;
}

// A bone at (1,0,0) with no rotation takes the point (0,2,0) to (1,2,0). The position is written
// to out before point is read, so the two must be different objects. The pose array carries no
// length here: the caller must keep bone below its count.
void qv_BonePose_TransformPoint(qvV3* out, const qvBonePose* pose, bool use, const qvV3* point, int bone) {
    if (!out) return;
    if (!use || !pose || bone < 0) {
        *out = {0.0f, 0.0f, 0.0f};
        return;
    }
    const qvBonePose& p = pose[bone];
    *out = p.position;
    if (point) {
        qvV3 rotated;
        qv_Quat_Rotate(&rotated, *point, p.rotation);
        qv_V3_AddTo(out, *out, rotated);
    }
}

int qv_Skeleton_InternBones(QV::ModelSkeleton* skeleton) {
    // An empty skeleton has no first bone to point at, and its recorded slot is left as it was.
    if (!skeleton || skeleton->bones.empty()) return -1;
    const QV::ModelSkeletonBone& first = skeleton->bones.front();
    // The parent link is a signed byte whose -1 reads as the byte 255, the registry's root mark.
    skeleton->boneMapSlot = qv_Skeleton_InternBoneMap(first.name, static_cast<int>(skeleton->bones.size()), sizeof(QV::ModelSkeletonBone),
                                                      reinterpret_cast<const std::uint8_t*>(&first.parent));
    return skeleton->boneMapSlot;
}
