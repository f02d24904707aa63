// Skinned models: binding to a mesh, the palette rebuild, the lump-object answers and the "SKIN" chunk.
#include "engine/content/skin/qv_SkinnedModel.h"

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_ModelDraw.h"
#include "engine/content/skin/qv_Pose.h"
#include "engine/content/skin/qv_SkinPalette.h"
#include "engine/maths/geometry/qv_Box.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/memory/qv_ScratchBuffer.h"
#include "engine/system/platform/qv_ByteWriter.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

namespace {

// The skinned world box stays this far inside the mesh's bound radius on each axis: posed figures keep
// their limbs well within the sphere of their bind pose.
constexpr float kQvSkinBoxInset = 0.8f;

// With row vectors, row 3 of a 3x4 is its translation and row 2 its third axis; the callers below
// pick bone and light positions and the cone axis that way.
qvV3 Row(const qvM34& m, int r) { return {m.m[r][0], m.m[r][1], m.m[r][2]}; }

// The bone count a mesh gives an instance: the skin record of its source geometry when it has one, else
// its skeleton.
int BoneCountOf(const QV::Model* model) {
    if (!model) return 0;
    // The source geometry decides alone when present: without a skin record the count is 0 even if
    // the render geometry has a skeleton. qv_SkinnedModel_SetMesh relies on this, since a count
    // above 0 together with appData means that appData->skin can be dereferenced.
    if (model->appData) return model->appData->skin ? static_cast<int>(model->appData->skin->bones.size()) : 0;
    if (model->geometry && model->geometry->skeleton) return static_cast<int>(model->geometry->skeleton->bones.size());
    return 0;
}

}  // namespace

namespace QV {

SkinnedModelModifier::SkinnedModelModifier(const Model* source) {
    const ModelSkeleton* skeleton = source && source->geometry ? source->geometry->skeleton.get() : nullptr;
    qv_Skeleton_CopyBoneOffsets(skeleton, &boneOffsets);
    qv_Skeleton_CopyInverseBinds(skeleton, &inverseBinds);
}

// The member initialiser leaves baseTransform all zeros, which would collapse whatever is put
// through it, so it is made an identity here.
SkinnedModel::SkinnedModel() : LumpObject(2) { qv_M34_SetIdentity(&baseTransform); }

SkinnedModel::~SkinnedModel() {
    if (mesh) mesh->Release();
    if (modifier) modifier->Release();
}

const ModelSkeleton* SkinnedModel::Skeleton() const {
    return mesh && mesh->geometry ? mesh->geometry->skeleton.get() : nullptr;
}

void SkinnedModel::Serialise(Lump* /*lump*/, LumpWriter& out) {
    const char* text = mesh ? mesh->name : nullptr;
    const std::uint32_t length = text ? static_cast<std::uint32_t>(std::strlen(text)) : 0;
    ByteWriter<LumpWriter> writer(out);
    writer.Bytes("SKIN", 4);
    writer.U32(length);
    // An unbound instance gets here with a null text and length 0, so the chunk is then just the
    // tag and a zero length.
    writer.Bytes(text, length);
    static const char kPadding[4] = {};
    // The padding brings the name to a multiple of four and is not counted in the length written
    // above: a name of 5 bytes gets 3 zeros, one of 8 gets none because of the outer modulo.
    writer.Bytes(kPadding, (4 - length % 4) % 4);
}

int SkinnedModel::CollectDrawItems(Lump* lump, std::uint32_t passMask, Graphics::DrawList* list) {
    return mesh ? mesh->CollectDrawItems(lump, passMask, list) : 0;
}

void SkinnedModel::Draw(Graphics::RenderContext* context, Graphics::DrawItem* item, Graphics::RenderParameters* parameters) {
    if (mesh) mesh->Draw(context, item, parameters);
}

void SkinnedModel::DrawDepth(Graphics::RenderContext* context, Graphics::DrawItem* item, Graphics::RenderParameters* parameters) {
    if (mesh) mesh->DrawDepth(context, item, parameters);
}

void SkinnedModel::DrawDebug(Graphics::RenderContext* context, Graphics::DrawItem* item, Graphics::RenderParameters* parameters) {
    if (mesh) mesh->DrawDebug(context, item, parameters);
}

void SkinnedModel::UpdateTransform(std::uint32_t zero, Lump* lump, const float** box) {
    if (!mesh) return;
    if (!Skeleton()) {
        mesh->UpdateTransform(zero, lump, box);
        return;
    }
    // The cube is centred on the lump's origin, not on the root bone: a bound radius of 3 gives
    // corners at -2.2 and 2.2 on each axis before the world matrix is applied.
    const float extent = mesh->boundRadius - kQvSkinBoxInset;
    const qvBox local{{-extent, -extent, -extent}, {extent, extent, extent}};
    qvBox world;
    qv_Box_Transform(&world, local, lump->worldMatrix);
    // The box is kept in members because the caller receives a pointer into this instance; the
    // next call overwrites it.
    worldMin = world.min;
    worldMax = world.max;
    static_assert(offsetof(qvBox, max) == sizeof(qvV3), "the box is read as six floats");
    *box = &worldMin.x;
}

LumpObject* SkinnedModel::Instantiate() {
    // SetMesh and SetModifier take the copy's own references. Clip, overlay, bone lumps and
    // rotation offset are not carried over, so the copy starts without playback, at frame -1.
    auto* copy = new SkinnedModel();
    qv_SkinnedModel_SetMesh(copy, mesh);
    qv_SkinnedModel_SetModifier(copy, modifier);
    return copy;
}

qvV3 SkinnedModel::RootBoneCentre(const Lump* lump) const {
    QV_ASSERT_MSG(lump, "RootBoneCentre needs its lump");
    const ModelSkeleton* skeleton = Skeleton();
    // A negative root index turns into a huge unsigned value here, so the range test below also
    // catches it and the lump's translation is used.
    const std::size_t root = skeleton ? static_cast<std::size_t>(skeleton->rootBone) : 0;
    if (!skeleton || root >= pose.size()) return Row(lump->worldMatrix, 3);
    qvV3 centre;
    qv_V3_MulM34To(&centre, pose[root].position, lump->worldMatrix);
    return centre;
}

// Tests a sphere that follows the posed root bone, so a figure moved away from its lump by its
// animation is lit where it stands. How the reach is compared depends on the kind the light lump
// reports; an unknown kind lights nothing.
bool SkinnedModel::IsLitBy(Lump* lightLump, Lump* lump) {
    QV_ASSERT_MSG(lightLump, "IsLitBy needs its light lump");
    if (!mesh) return false;
    ModelLightReach reach;
    const int kind = qv_Lump_GetLightReach(lightLump, &reach);
    const qvV3 c = RootBoneCentre(lump);
    const float r = mesh->boundRadius;
    const qvV3 lightPosition = Row(lightLump->worldMatrix, 3);
    switch (kind) {
        case 0:
            return true;
        case 1: {
            qvV3 d;
            qv_V3_SubTo(&d, lightPosition, c);
            return reach.range * reach.range + r * r >= qv_V3_LengthSquared(d);
        }
        case 2: {
            qvV3 d;
            qv_V3_SubTo(&d, c, lightPosition);
            const float dd = qv_V3_LengthSquared(d);
            if (dd > (reach.range + r) * (reach.range + r)) return false;
            // Also guards the division by coneSine below.
            if (reach.coneSine <= 0.0f) return false;
            const qvV3 axis = Row(lightLump->worldMatrix, 2);
            // The apex moved back along the axis so that the widened cone just holds the sphere.
            qvV3 a = axis;
            // After the addition, a runs from the moved apex to the sphere's centre. With sine
            // 0.6, cosine 0.8 and radius 3 the apex moves back by 5. A centre 4 to the side of the
            // light gives along = 5, and 25 is below 41 x 0.64 = 26.24, so it is unlit; at 3 to
            // the side, 25 exceeds 34 x 0.64 = 21.76 and it passes.
            qv_V3_Scale(&a, r / reach.coneSine);
            qv_V3_AddTo(&a, a, d);
            const float along = qv_V3_Dot(axis, a);
            // Comparing squares saves a root but loses the sign, hence the separate test of along.
            // The axis must have unit length for this to hold.
            if (along <= 0.0f || along * along < qv_V3_LengthSquared(a) * reach.coneCosine * reach.coneCosine) return false;
            // The widened cone also covers space behind the light, where only a sphere that
            // reaches the real apex counts. In the example above, a centre 4.5 straight behind
            // passes the cone test, but 9 is less than 20.25, so it is unlit.
            const float behind = -qv_V3_Dot(axis, d);
            if (behind > 0.0f && behind * behind >= reach.coneSine * reach.coneSine * dd) return r * r >= dd;
            return true;
        }
        default:
            return false;
    }
}

// Without a mesh the answer is 4, distinct from both results of the sphere test.
int SkinnedModel::TestVisibility(const qvPlane* planes, Lump* lump, std::uint32_t /*spare*/) {
    if (!mesh) return 4;
    const qvV3 c = RootBoneCentre(lump);
    const float r = mesh->boundRadius;
    for (int i = 0; i < 6; ++i) {
        // Plane normals point inwards and must be of unit length, as the result is compared with a
        // radius: with radius 2, a centre 1.5 outside a plane stays and one 2.5 outside is
        // rejected. A sphere near a corner may pass all six planes while outside, so 2 does not
        // prove that it is visible.
        if (qv_V3_Dot(planes[i].n, c) - planes[i].d < -r) return 0;
    }
    return 2;
}

SkinnedModelClone::SkinnedModelClone(SkinnedModel* shared) : sharedModel(shared) {
    if (sharedModel) sharedModel->AddRef();
}

SkinnedModelClone::~SkinnedModelClone() {
    if (sharedModel) sharedModel->Release();
}

void SkinnedModelClone::Draw(Graphics::RenderContext* context, Graphics::DrawItem* item, Graphics::RenderParameters* parameters) {
    if (sharedModel) sharedModel->Draw(context, item, parameters);
}

}  // namespace QV

void qv_SkinnedModel_SetMesh(QV::SkinnedModel* instance, QV::Model* model) {
    QV_ASSERT_MSG(instance, "qv_SkinnedModel_SetMesh needs its instance");
    const int boneCount = BoneCountOf(model);
    // The new reference is taken before the old mesh is released at the end, so binding the same
    // mesh again can't drop its last reference.
    if (model) model->AddRef();
    if (boneCount != instance->paletteCount) {
        instance->palette.reset();
        if (boneCount > 0) {
            // Two halves of 12 floats per bone, zeroed by the trailing parentheses: 30 bones take
            // 720 floats.
            instance->palette.reset(new float[static_cast<std::size_t>(boneCount) * 2 * QV::kSkinPaletteEntryFloats]());
        }
        instance->paletteCount = boneCount;
    }
    if (boneCount > 0) {
        if (model->appData) {
            const std::vector<QV::ModelSkinBone>& bones = model->appData->skin->bones;
            instance->pose.resize(bones.size());
            for (std::size_t i = 0; i < bones.size(); ++i) {
                qv_Quat_FromMatrix(&instance->pose[i].rotation, bones[i].matrix);
                instance->pose[i].position = Row(bones[i].matrix, 3);
            }
        } else {
            qv_Skeleton_CopyBindPose(model->geometry->skeleton.get(), &instance->pose);
        }
        // An atomic OR, because playback on worker jobs may change other bits of the same word at
        // the same time.
        instance->skinFlags.fetch_or(kQvSkin_PosePending | kQvSkin_PaletteDirty);
    }
    instance->frame = -1;
    if (instance->mesh) instance->mesh->Release();
    instance->mesh = model;
}

void qv_SkinnedModel_UpdatePalette(QV::SkinnedModel* instance, QV::Lump* lump) {
    QV_ASSERT_MSG(instance && lump, "qv_SkinnedModel_UpdatePalette needs its instance and lump");
    // The renderer treats a re-skinned lump like a moved one.
    lump->flags |= QV::Lump::MATRIX_CHANGED;
    // The early returns from here on leave the bit raised, so a later call tries the rebuild
    // again.
    if (!(instance->skinFlags.load() & kQvSkin_PaletteDirty)) return;
    const QV::ModelSkeleton* skeleton = instance->Skeleton();
    if (!skeleton || !instance->palette) return;
    // The three sizes can differ, because the palette and pose may come from the source geometry's
    // skin record while the bones here are the render skeleton's. The smallest keeps every index
    // below in range.
    const std::size_t count = std::min({skeleton->bones.size(), instance->pose.size(), static_cast<std::size_t>(instance->paletteCount)});
    // The bone matrices live in the thread's scratch block: no heap work per rebuild.
    QV::CScratchBuffer scratch(count * sizeof(qvM34));
    auto* matrices = static_cast<qvM34*>(scratch.Data());
    if (!matrices) return;
    for (std::size_t i = 0; i < count; ++i) {
        qv_M34_FromQuat(&matrices[i], instance->pose[i].rotation, false);
        matrices[i].m[3][0] = instance->pose[i].position.x;
        matrices[i].m[3][1] = instance->pose[i].position.y;
        matrices[i].m[3][2] = instance->pose[i].position.z;
    }
    // The hook must run before the build, while the matrices are still plain posed bones without
    // the inverse binds.
    if (instance->paletteHook) instance->paletteHook->OnBoneMatrices(lump, matrices, static_cast<int>(count));
    qv_Skeleton_BuildPalette(instance, instance->mesh, matrices, static_cast<int>(count));
    // Counted in floats: for 30 bones the copy starts at float 360. The whole half is copied,
    // including entries beyond count.
    const std::size_t half = static_cast<std::size_t>(instance->paletteCount) * QV::kSkinPaletteEntryFloats;
    std::memcpy(instance->palette.get() + half, instance->palette.get(), half * sizeof(float));
    instance->skinFlags.fetch_and(~kQvSkin_PaletteDirty);
}

void qv_SkinnedModel_RefreshTree(QV::Lump* top) {
    if (!top) return;
    // A lump's world matrix is computed from its parent's cached one, so the ancestors come first.
    std::vector<QV::Lump*> chain;
    for (QV::Lump* at = top->parent; at; at = at->parent) chain.push_back(at);
    // The chain was gathered from the parent upwards, so it is walked backwards to start at the
    // root. The top itself is left to the loop below.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) (*it)->UpdateWorldMatrix();
    QV::Lump* at = top;
    while (at) {
        at->UpdateWorldMatrix();
        if (QV::SkinnedModel* skin = qv_Lump_GetSkinnedModel(at); skin && skin->mesh) {
            // The order matters: evaluating the pose raises kQvSkin_PaletteDirty, which the next
            // call consumes. Swapped, the palette would be built from the previous pose.
            qv_Animation_ApplyPendingPose(at, skin->mesh);
            qv_SkinnedModel_UpdatePalette(skin, at);
        }
        // Depth first without recursion: children come before siblings, so a parent's matrix is
        // ready when its child needs it.
        if (at->firstChild) {
            at = at->firstChild;
            continue;
        }
        while (at && at != top && !at->nextSibling) at = at->parent;
        // The climb stops at the top, so the top's own siblings are never visited and a top
        // without children ends the walk at once.
        at = (!at || at == top) ? nullptr : at->nextSibling;
    }
}

QV::SkinnedModelModifier* qv_SkinnedModel_GetModifier(const QV::SkinnedModel* instance) { return instance->modifier; }

void qv_SkinnedModel_SetModifier(QV::SkinnedModel* instance, QV::SkinnedModelModifier* modifier) {
    QV_ASSERT_MSG(instance, "qv_SkinnedModel_SetModifier needs its instance");
    // Adding first keeps the modifier alive when the same one is set again.
    if (modifier) modifier->AddRef();
    if (instance->modifier) instance->modifier->Release();
    instance->modifier = modifier;
}

bool qv_SkinnedModel_GetBoneBox(const QV::SkinnedModel* instance, int bone, qvBox* out) {
    QV_ASSERT_MSG(instance, "qv_SkinnedModel_GetBoneBox needs its instance");
    const QV::ModelSkeleton* skeleton = instance->Skeleton();
    if (!skeleton || bone < 0 || static_cast<std::size_t>(bone) >= skeleton->bones.size()) return false;
    const QV::ModelSkeletonBone& record = skeleton->bones[static_cast<std::size_t>(bone)];
    *out = {record.boxMin, record.boxMax};
    return true;
}


QV::SkinnedModel* qv_Lump_GetSkinnedModel(QV::Lump* lump) {
    return lump && lump->object ? lump->object->AsSkinnedModel() : nullptr;
}
