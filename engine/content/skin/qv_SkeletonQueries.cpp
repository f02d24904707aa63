// Skeleton queries: bone boxes, skinned bounds, bone picking by ray and by face, debug skeleton lumps.
#include "engine/content/skin/qv_SkeletonQueries.h"

#include "engine/content/lump/qv_FormLumps.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Model.h"
#include "engine/content/model/qv_ModelRenderHooks.h"
#include "engine/content/model/qv_Skeleton.h"
#include "engine/content/skin/qv_Pose.h"
#include "engine/content/skin/qv_SkinPalette.h"
#include "engine/content/skin/qv_SkinnedModel.h"
#include "engine/maths/forms/qv_Form.h"
#include "engine/maths/geometry/qv_Ray.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_Quat.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/system/diag/qv_Assert.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <vector>

namespace {

constexpr float kQvThird = 0.33333334f;
// Debug skeleton shapes: capsules and rounded hulls this thick.
constexpr float kQvSkeletonLumpRadius = 0.1f;
// The root sphere a ray must meet before bones are tested, in mesh radii.
constexpr float kQvBoneCastSphereScale = 2.0f;

// The inverted bounds make the first Grow set both corners: growing by (1, 2, 3) gives min and max
// of (1, 2, 3). A caller can recognise an empty result by min being greater than max.
constexpr qvBox kEmptyBox{{FLT_MAX, FLT_MAX, FLT_MAX}, {-FLT_MAX, -FLT_MAX, -FLT_MAX}};

void Grow(qvBox* box, const qvV3& p) {
    box->min = {std::min(box->min.x, p.x), std::min(box->min.y, p.y), std::min(box->min.z, p.z)};
    box->max = {std::max(box->max.x, p.x), std::max(box->max.y, p.y), std::max(box->max.z, p.z)};
}

// The stored rotation keeps its scalar part last, which is why qv_Skeleton_PoseToSkinning inverts
// it by negating the first three numbers.
qvQuat BindRotation(const QV::ModelSkeletonBone& bone) { return {bone.rotation[0], bone.rotation[1], bone.rotation[2], bone.rotation[3]}; }

// The influences of render vertex v: calls visit(bone, weight) for each.
template <class Visit>
void ForEachInfluence(const QV::ModelSkeleton& skeleton, std::size_t v, Visit visit) {
    // A vertex without an entry in both tables simply has no influences, so callers may pass any
    // index.
    if (v >= skeleton.vertexInfluenceCounts.size() || v >= skeleton.vertexFirstInfluence.size()) return;
    const std::size_t first = skeleton.vertexFirstInfluence[v];
    // A negative count must become 0 before the cast, because as an unsigned size it would turn
    // into a huge run.
    const auto count = static_cast<std::size_t>(std::max<std::int16_t>(skeleton.vertexInfluenceCounts[v], 0));
    // The run is also cut at the end of the shorter influence array, so a run that claims too much
    // stops early.
    for (std::size_t k = first; k < first + count && k < skeleton.influenceBones.size() && k < skeleton.influenceWeights.size(); ++k) {
        visit(static_cast<std::size_t>(skeleton.influenceBones[k]), skeleton.influenceWeights[k]);
    }
}

}  // namespace

void qv_Skeleton_GetBonesBox(qvBox* out, const QV::Model* model, int count, const int* bones, float threshold) {
    QV_ASSERT_MSG(out, "qv_Skeleton_GetBonesBox needs its box");
    *out = kEmptyBox;
    const QV::ModelSkeleton* skeleton = qv_Model_GetSkeleton(model);
    if (!skeleton) return;
    const std::size_t boneCount = skeleton->bones.size();
    if (threshold > 0.0f) {
        // Marking the listed bones once makes the test per influence a plain lookup instead of a
        // search through the list. A bone listed twice is marked twice with no further effect.
        bool marked[kQvBonesBoxMaxBone] = {};
        for (int k = 0; k < count; ++k) {
            const int bone = bones[k];
            // The marking table holds 60 bones; others cannot be marked.
            if (bone < 0 || bone >= kQvBonesBoxMaxBone || static_cast<std::size_t>(bone) >= boneCount) continue;
            marked[bone] = true;
            Grow(out, skeleton->bones[static_cast<std::size_t>(bone)].position);
        }
        const std::vector<qvV3>& positions = model->geometry->positions;
        for (std::size_t v = 0; v < positions.size(); ++v) {
            bool moved = false;
            // Each influence is compared with the threshold by itself and weights are not added
            // up: a vertex held at 0.3 by each of two marked bones does not count at a threshold
            // of 0.5.
            ForEachInfluence(*skeleton, v, [&](std::size_t bone, float weight) {
                if (bone < static_cast<std::size_t>(kQvBonesBoxMaxBone) && marked[bone] && weight >= threshold) moved = true;
            });
            if (moved) Grow(out, positions[v]);
        }
        // A mesh marked for rebuild (its vertices changed) gets its render buffers now; the mark stays
        // when the rebuild fails. The rebuild touches only the geometry's GPU side, which the model
        // reaches through its geometry pointer, so the model itself stays as the caller passed it.
        QV::ModelGeometry* geometry = model->geometry;
        if (geometry->flags & QV::kModelGeometry_Busy) {
            const qvModelRenderHooks& hooks = qv_Model_GetRenderHooks();
            if (!hooks.createRenderBuffers || hooks.createRenderBuffers(const_cast<QV::Model*>(model)) == 0)
                geometry->flags &= ~QV::kModelGeometry_Busy;
        }
        return;
    }
    // This branch reads no vertices and uses no marking table, so bones from index 60 upwards do
    // count here. Only indices outside the skeleton are skipped.
    for (int k = 0; k < count; ++k) {
        if (bones[k] < 0 || static_cast<std::size_t>(bones[k]) >= boneCount) continue;
        const QV::ModelSkeletonBone& bone = skeleton->bones[static_cast<std::size_t>(bones[k])];
        qvM33 r;
        qv_M33_FromQuat(&r, BindRotation(bone));
        const float lo[3] = {bone.boxMin.x, bone.boxMin.y, bone.boxMin.z};
        const float hi[3] = {bone.boxMax.x, bone.boxMax.y, bone.boxMax.z};
        // Both corners start at the bone's position, so the sums below add only the turned extents
        // and the translation is already in.
        float placedMin[3] = {bone.position.x, bone.position.y, bone.position.z};
        float placedMax[3] = {bone.position.x, bone.position.y, bone.position.z};
        for (int j = 0; j < 3; ++j) {
            for (int i = 0; i < 3; ++i) {
                // Turning a box by its eight corners is avoided: for each output axis, every
                // matrix term takes whichever end of the input range gives the smaller or larger
                // product. With a term of -1 and a range of -1 to 3 the products are 1 and -3, so
                // the minimum gains -3 and the maximum gains 1. The result is the tight
                // axis-aligned box around the turned one.
                const float a = r.m[i][j] * lo[i];
                const float b = r.m[i][j] * hi[i];
                placedMin[j] += std::min(a, b);
                placedMax[j] += std::max(a, b);
            }
        }
        Grow(out, {placedMin[0], placedMin[1], placedMin[2]});
        Grow(out, {placedMax[0], placedMax[1], placedMax[2]});
    }
}

// Skins the whole mesh one vertex at a time through qv_Skeleton_SkinVertex, which works from the
// pose and not from the palette, so the palette need not be up to date. The cost grows with the
// vertex count on each call, as nothing is cached.
void QV::Lump::GetSkinnedBounds(Lump* lump, qvBox* out, const Model* model) {
    QV_ASSERT_MSG(out, "GetSkinnedBounds needs its box");
    *out = kEmptyBox;
    if (!model || !model->geometry) return;
    for (std::size_t v = 0; v < model->geometry->positions.size(); ++v) {
        qvV3 p;
        qv_Skeleton_SkinVertex(lump, model, static_cast<int>(v), &p);
        Grow(out, p);
    }
}

int qv_Skeleton_RayCastBones(QV::Lump* lump, const QV::Model* model, const qvRay& ray, float* distance) {
    QV::SkinnedModel* skinned = qv_Lump_GetSkinnedModel(lump);
    const QV::ModelSkeleton* skeleton = qv_Model_GetSkeleton(model);
    // The loop below indexes the pose by bone number, so a pose shorter than the skeleton is
    // refused here.
    if (!skinned || !skeleton || skinned->pose.size() < skeleton->bones.size()) return -1;
    // A negative root index would become a very large number in this cast and be refused by the
    // next check.
    const std::size_t root = static_cast<std::size_t>(skeleton->rootBone);
    if (root >= skinned->pose.size()) return -1;
    // Cheap refusal first: the whole figure lies within twice its radius of the root bone.
    float sphereT = 0.0f;
    if (!qv_Ray_HitsSphere(skinned->pose[root].position, kQvBoneCastSphereScale * model->boundRadius, ray, &sphereT)) return -1;
    // The bone loop reads skinned->pose directly, so a pending frame has to be evaluated before it
    // starts.
    qv_Animation_ApplyPendingPose(lump, model);
    int best = -1;
    float bestT = FLT_MAX;
    for (std::size_t b = 0; b < skeleton->bones.size(); ++b) {
        const qvBonePose& pose = skinned->pose[b];
        // Instead of turning each box, the bone's pose is undone on the ray, which lets the box
        // stay axis-aligned. Start and delta get the same rotation and nothing is scaled, so a
        // given t names the same point on the ray for each bone and the values can be compared
        // directly.
        qvV3 start, delta;
        qv_Quat_InvRotate(&start, {ray.start.x - pose.position.x, ray.start.y - pose.position.y, ray.start.z - pose.position.z}, pose.rotation);
        qv_Quat_InvRotate(&delta, ray.delta, pose.rotation);
        const qvBox box{skeleton->bones[b].boxMin, skeleton->bones[b].boxMax};
        float t = 0.0f;
        // The strict comparison lets the lower bone index win when two boxes are met at the same
        // t.
        if (qv_Ray_IntersectBox(box, {start, delta, ray.unbounded}, &t, nullptr, nullptr) != 0 && t < bestT) {
            bestT = t;
            best = static_cast<int>(b);
        }
    }
    // On a miss the caller's distance is left as it was, so it may be read only when the result is
    // not -1.
    if (best >= 0 && distance) *distance = bestT;
    return best;
}

// The bones array needs room for kQvFaceBonesMax entries, and only as many as the returned count
// are written. The two modes order their results differently: with a point they follow the
// influence table, without one they run from heaviest to lightest.
int qv_Skeleton_GetFaceBones(QV::Lump* lump, const QV::Model* model, int face, const qvV3* point, int* bones) {
    const QV::ModelSkeleton* skeleton = qv_Model_GetSkeleton(model);
    if (!skeleton || face < 0 || static_cast<std::size_t>(face) >= model->geometry->faces.size()) return 0;
    const std::uint32_t* corners = model->geometry->faces[static_cast<std::size_t>(face)].vertices;
    const std::vector<qvV3>& positions = model->geometry->positions;
    // All three corners are checked before either mode uses them as indices into the positions.
    for (int c = 0; c < 3; ++c) {
        if (corners[c] >= positions.size()) return 0;
    }
    if (point) {
        int nearest = 0;
        float nearestDistance = FLT_MAX;
        for (int c = 0; c < 3; ++c) {
            qvV3 p;
            qv_Skeleton_SkinVertex(lump, model, static_cast<int>(corners[c]), &p);
            // Squared distances order the corners just as true distances would, so no square root
            // is needed. On a tie the earlier corner is kept.
            const float d = qv_V3_LengthSquared({p.x - point->x, p.y - point->y, p.z - point->z});
            if (d < nearestDistance) {
                nearestDistance = d;
                nearest = c;
            }
        }
        int found = 0;
        // The weights are ignored here, so the first bone returned is the first one stored for the
        // corner and not necessarily its strongest.
        ForEachInfluence(*skeleton, corners[nearest], [&](std::size_t bone, float) {
            if (found < kQvFaceBonesMax) bones[found++] = static_cast<int>(bone);
        });
        return found;
    }
    // Weights are summed over the corners, so a bone holding them at 0.5, 0.25 and 0 scores 0.75
    // and beats one that holds a single corner at 0.6.
    std::vector<float> weights(skeleton->bones.size(), 0.0f);
    for (int c = 0; c < 3; ++c) {
        ForEachInfluence(*skeleton, corners[c], [&](std::size_t bone, float weight) {
            if (bone < weights.size()) weights[bone] += weight;
        });
    }
    const qvV3& a = positions[corners[0]];
    const qvV3& b = positions[corners[1]];
    const qvV3& c = positions[corners[2]];
    qvV3 normal = qv_V3_CrossOf({b.x - a.x, b.y - a.y, b.z - a.z}, {c.x - a.x, c.y - a.y, c.z - a.z});
    const float lengthSquared = qv_V3_LengthSquared(normal);
    // A face with almost no area has no usable normal. The fixed x axis takes its place and avoids
    // a division by zero.
    normal = lengthSquared <= kQvSkinDirectionMinLengthSquared ? qvV3{1.0f, 0.0f, 0.0f} : qvV3{normal.x / std::sqrt(lengthSquared), normal.y / std::sqrt(lengthSquared), normal.z / std::sqrt(lengthSquared)};
    const qvV3 centre{(a.x + b.x + c.x) * kQvThird, (a.y + b.y + c.y) * kQvThird, (a.z + b.z + c.z) * kQvThird};
    for (std::size_t bone = 0; bone < weights.size(); ++bone) {
        if (weights[bone] <= 0.0f) continue;
        const QV::ModelSkeletonBone& record = skeleton->bones[bone];
        // The box is stored in the bone's own space, so its middle is turned and moved by the bind
        // transform before it is compared with the face, whose positions are bind positions.
        const qvV3 mid{(record.boxMin.x + record.boxMax.x) * 0.5f, (record.boxMin.y + record.boxMax.y) * 0.5f, (record.boxMin.z + record.boxMax.z) * 0.5f};
        qvV3 turned;
        qv_Quat_Rotate(&turned, mid, BindRotation(record));
        // For a face at z = 1 with its normal along +z, a box centred at z = 0 gives a dot product
        // of 1 and keeps its weight, while one centred at z = 2 gives -1 and is halved.
        const qvV3 boxCentre{record.position.x + turned.x, record.position.y + turned.y, record.position.z + turned.z};
        // A bone on the far side of the face is less likely the one it belongs to.
        if (qv_V3_Dot({centre.x - boxCentre.x, centre.y - boxCentre.y, centre.z - boxCentre.z}, normal) < 0.0f) weights[bone] *= 0.5f;
    }
    int found = 0;
    while (found < kQvFaceBonesMax) {
        // Picks the largest remaining weight and then zeroes it so that it cannot be picked again.
        // Weights of 0.2, 0.9, 0 and 0.9 give bones 1, 3, 0 and a count of 3, since equal weights
        // go to the lower index first.
        const auto heaviest = std::max_element(weights.begin(), weights.end());
        if (heaviest == weights.end() || *heaviest <= 0.0f) break;
        bones[found++] = static_cast<int>(heaviest - weights.begin());
        *heaviest = 0.0f;
    }
    return found;
}

int qv_Skeleton_GetFaceBone(QV::Lump* lump, const QV::Model* model, int face, const qvV3* point) {
    int bones[kQvFaceBonesMax];
    return qv_Skeleton_GetFaceBones(lump, model, face, point, bones) > 0 ? bones[0] : -1;
}

QV::Lump* QV::Lump::CreateSkeletonLumps(const Model* model) {
    const ModelSkeleton* skeleton = qv_Model_GetSkeleton(model);
    // The caller gets a root lump even without a skeleton; it then has no children.
    Lump* root = new Lump("Skeleton");
    if (!skeleton) return root;
    const int count = static_cast<int>(skeleton->bones.size());
    for (int b = 0; b < count; ++b) {
        const ModelSkeletonBone& bone = skeleton->bones[static_cast<std::size_t>(b)];
        std::vector<qvV3> points;
        // The step limit ends the walk after as many steps as there are bones, so sibling links
        // that form a loop cannot keep it running.
        for (int child = bone.firstChild, steps = 0; child >= 0 && child < count && steps < count; ++steps) {
            points.push_back(skeleton->bones[static_cast<std::size_t>(child)].offset);
            child = skeleton->bones[static_cast<std::size_t>(child)].nextSibling;
        }
        // The bone's own origin joins the shape only when it has a parent. A leaf therefore has
        // one point and is skipped, and so is a root with a single child, while a root with two
        // children becomes a capsule between them.
        if (bone.parent >= 0) points.push_back({0.0f, 0.0f, 0.0f});
        if (points.size() < 2) continue;
        qvForm* form = nullptr;
        if (points.size() == 2) {
            form = qv_Form_New(QV_FORM_TICTAC);
            if (!form) continue;
            form->tictac.end0 = points[0];
            form->tictac.end1 = points[1];
            form->tictac.radius = kQvSkeletonLumpRadius;
        } else {
            form = qv_Form_New(QV_FORM_ROUNDED_POLYHEDRON, static_cast<int>(points.size()), 0, 0);
            if (!form) continue;
            for (std::size_t i = 0; i < points.size(); ++i) form->poly.points[i] = points[i];
            form->poly.rounding = kQvSkeletonLumpRadius;
        }
        // This comes after the points and radius are filled in and before the lump is made from
        // the form.
        qv_Form_UpdateDerived(form);
        Lump* shown = qv_Lump_CreateFromForm(form);
        // Releasing before the null check gives up this function's reference on the failure path
        // too.
        form->Release();
        if (!shown) continue;
        qvM34 placement;
        qv_M34_FromQuat(&placement, BindRotation(bone), false);
        // Translation sits in the fourth row, the same layout that qv_SkinPalette_WriteEntry
        // reads.
        placement.m[3][0] = bone.position.x;
        placement.m[3][1] = bone.position.y;
        placement.m[3][2] = bone.position.z;
        shown->SetMatrix(placement);
        root->AppendChild(shown);
    }
    return root;
}
