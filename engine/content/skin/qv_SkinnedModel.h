// QV::SkinnedModel: the per-instance object of a skinned lump (a pedestrian, an animated menu figure).
//
// Many skinned lumps share one mesh (a QV::Model whose render geometry has a skeleton); each carries its
// own skinned model, which holds one reference on the mesh, the instance's bone pose (one model-space
// rotation and position per bone) and its skinning palette. Playback writes the wanted frame and raises
// kQvSkin_PosePending; whoever needs the bones evaluates the pose (qv_Pose.h), which raises
// kQvSkin_PaletteDirty; the frame code then rebuilds the palette with qv_SkinnedModel_UpdatePalette.
//
// Palette layout: paletteCount entries of 48 bytes (three rows of four floats, row j holding column j of
// the bone's skinning rotation and then its j-th translation component), followed by a second half of
// the same size that holds a copy of the first after every rebuild, for the renderer.
//
// QV::SkinnedModelClone draws through another skinned model (sharedModel, one reference).
// QV::SkinnedModelModifier lets instances carry their own bone offsets and inverse bind matrices; it is
// counted from 0 (its creator's implicit hold) and shared by the instances that set it.
//
// Threads: skinFlags changes only through interlocked operations (playback runs on worker jobs); the pose
// is written by the one caller that claimed a pending evaluation; the palette is rebuilt on the thread
// that prepares the frame. Everything else belongs to the thread that owns the lump.
#pragma once

#include "engine/content/model/qv_Model.h"
#include "engine/content/model/qv_Skeleton.h"
#include "engine/content/skin/qv_SkinFlags.h"
#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/maths/vector/qv_Quat.h"
#include "engine/system/objects/qv_ReferenceCount.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

struct qvAnimation;

namespace QV {

class Lump;
class SkinnedModel;

// Bytes of one palette entry (three rows of four floats) and of one bone's share of the palette block
// (the entry and its copy in the second half).
inline constexpr int kSkinPaletteEntryFloats = 12;
inline constexpr int kSkinPaletteBytesPerBone = 96;
// The lumps that may drive bones of one instance.
inline constexpr int kSkinBoneLumpSlots = 8;

// Told before the palette is built from the bone matrices (one 3x4 per bone, pose rotation and position),
// which it may change.
class SkinnedModelPaletteHook {
public:
    virtual ~SkinnedModelPaletteHook() = default;
    virtual void OnBoneMatrices(Lump* lump, qvM34* boneMatrices, int boneCount) = 0;
};

class SkinnedModelModifier : public ReferenceCount {
public:
    // Copies the bone offsets and inverse bind matrices of the mesh's skeleton (empty without one).
    explicit SkinnedModelModifier(const Model* mesh);

    std::vector<qvV3> boneOffsets;
    std::vector<qvM34> inverseBinds;
};

class SkinnedModel : public LumpObject {
public:
    SkinnedModel();
    ~SkinnedModel() override;

    // The "SKIN" chunk: the tag, then the mesh's name as the "MODL" chunk writes it (length 0 unbound).
    void Serialise(Lump* lump, LumpWriter& out) override;
    Model* GetModel() override { return mesh; }
    int CollectDrawItems(Lump* lump, std::uint32_t passMask, Graphics::DrawList* list) override;
    void Draw(Graphics::RenderContext* context, Graphics::DrawItem* item, Graphics::RenderParameters* parameters) override;
    void DrawDepth(Graphics::RenderContext* context, Graphics::DrawItem* item, Graphics::RenderParameters* parameters) override;
    void DrawDebug(Graphics::RenderContext* context, Graphics::DrawItem* item, Graphics::RenderParameters* parameters) override;
    // With a skeleton: the lump-space cube from (0.8 - R) to (R - 0.8) on each axis (R the mesh's bound
    // radius) through the lump's world matrix, since posed bones leave the bind bounds; otherwise the
    // mesh answers.
    void UpdateTransform(std::uint32_t zero, Lump* lump, const float** box) override;
    // A copied lump gets its own instance on the same mesh (bind pose), sharing the modifier; the hook is
    // not copied.
    LumpObject* Instantiate() override;
    // Root-bone sphere (radius: the mesh's bound radius) against the light.
    bool IsLitBy(Lump* lightLump, Lump* lump) override;
    // Root-bone sphere against six planes: 0 outside one, else 2.
    int TestVisibility(const qvPlane* planes, Lump* lump, std::uint32_t spare) override;
    SkinnedModel* AsSkinnedModel() override { return this; }

    // The root bone's posed position through the lump's world matrix (the lump's translation without a
    // skeleton).
    qvV3 RootBoneCentre(const Lump* lump) const;
    // The mesh's skeleton, or null.
    const ModelSkeleton* Skeleton() const;

    Model* mesh = nullptr;                 // one reference; null until bound
    std::vector<qvBonePose> pose;          // one per bone
    std::atomic<std::uint32_t> skinFlags{0};  // kQvSkin_*
    std::int16_t frame = 0;                // current clip frame; -1 after binding a mesh
    std::int16_t overlayFrame = 0;
    std::uint32_t modifiedBoneMask = 0;    // bit (bone mod 32): rotation pre-multiplied by boneRotationOffset
    qvQuat boneRotationOffset{0.0f, 0.0f, 0.0f, 1.0f};
    const qvAnimation* animation = nullptr;         // current clip (not owned)
    const qvAnimation* overlayAnimation = nullptr;
    float frameFraction = 0.0f;            // 0 to below 1, between frame and frame + 1
    float overlayWeight = 0.0f;
    qvM34 baseTransform{};                 // where root motion starts from
    Lump* boneLumps[kSkinBoneLumpSlots] = {};
    SkinnedModelPaletteHook* paletteHook = nullptr;  // not owned
    SkinnedModelModifier* modifier = nullptr;        // one reference
    qvV3 worldMin{};
    qvV3 worldMax{};
    std::int32_t paletteCount = 0;         // bones the palette was sized for
    std::unique_ptr<float[]> palette;      // paletteCount x 2 entries
    bool evaluationRefused = false;        // a skeleton too large to evaluate was reported
};

class SkinnedModelClone : public SkinnedModel {
public:
    // Draws through shared (one reference taken).
    explicit SkinnedModelClone(SkinnedModel* shared);
    ~SkinnedModelClone() override;

    void Draw(Graphics::RenderContext* context, Graphics::DrawItem* item, Graphics::RenderParameters* parameters) override;

    SkinnedModel* sharedModel;
};

}  // namespace QV

// Binds the instance to a mesh (null unbinds): sizes the palette (kept when the bone count is the same),
// takes the pose from the skin bone records of the source geometry, else the skeleton's bind pose, marks
// it pending and dirty, sets frame -1 and releases the previous mesh.
void qv_SkinnedModel_SetMesh(QV::SkinnedModel* instance, QV::Model* model);
// Marks the lump re-skinned and, when the pose changed, rebuilds the palette: bone matrices from the pose,
// the hook, qv_Skeleton_BuildPalette, then the copy into the second half.
void qv_SkinnedModel_UpdatePalette(QV::SkinnedModel* instance, QV::Lump* lump);
// Brings a figure's lump tree up to date for the frame, top down: every world matrix (from the top's
// ancestors down), and at each skinned lump its pending pose evaluated and its palette rebuilt. What
// poses a figure calls it once per frame on the thread that prepares the frame; nothing without a top.
void qv_SkinnedModel_RefreshTree(QV::Lump* top);
QV::SkinnedModelModifier* qv_SkinnedModel_GetModifier(const QV::SkinnedModel* instance);
// Releases the old modifier and holds one reference on the new one (null allowed).
void qv_SkinnedModel_SetModifier(QV::SkinnedModel* instance, QV::SkinnedModelModifier* modifier);
// The bone's box in bone space from the mesh's skeleton; false (out untouched) for a bone it lacks.
bool qv_SkinnedModel_GetBoneBox(const QV::SkinnedModel* instance, int bone, qvBox* out);
// The skinned model the lump carries, or null.
QV::SkinnedModel* qv_Lump_GetSkinnedModel(QV::Lump* lump);
