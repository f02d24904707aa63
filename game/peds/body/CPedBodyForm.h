// CPedBodyForm: the shared body of every ped type that names it: one skinned model, the bone masks of the
// five detachable limbs and of the two torso halves, and a table of partial models (the body with limbs
// missing, the limbs alone, the halves), each under the 64-bit mask of the bones it keeps.
//
// Partial models are cut from the full model once, at load time (BuildPartModel, PedPartModelCut.h), their
// wounds capped with the cross-section material, or with the full model's own first material when there is
// none. Premade parts of the body form's parts file take precedence over cutting (TakePremadeParts).
//
// Bone n of the skeleton is bit n of a mask; bones 64 and up belong to no mask.
//
// Loading (the constructor by name): the premade parts from "[#PEDS]\bodyformparts\<name>\parts" (a
// material asked for as "patch" is the cross-section material), then the body from
// "[#PEDS]\bodyforms\<name>\bodyform"; a body whose object is no skinned model is replaced by "d_lead".
// A body form that cannot be loaded is still made, without a model; the ped types using it fail their
// validation. The physics templates come with the body dynamics.
//
// Ownership: the body form owns its body lump and holds one reference on its full model (the body lump's
// skinned mesh) and on every model of the part table; the cross-section material is the ped manager's
// (borrowed, may be null).
//
// Threads: the thread that loads the ped types.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/content/model/qv_Model.h"
#include "engine/physics/step/qv_PhysicsHierarchy.h"

namespace QV {
class LumpContext;
}
struct qvShape;
class qvDynAccessoryType;

class CLuaPedBones;
class CLuaPedTypeParameters;

class CPedBodyForm : public qvIDynWeaknessConstraints {
public:
    static constexpr int kSlotCount = 25;
    static constexpr std::uint8_t kNoBone = 255;
    // The name every cut model is made under before it takes its part name.
    static constexpr const char* kCutModelName = "PED_BODY_PART";
    // The body form used in place of one whose body is no skinned model.
    static constexpr const char* kFallbackBodyForm = "d_lead";
    // The owner kind of a ped's body, written into the group byte of the whole body hierarchy.
    static constexpr std::uint8_t kBodyGroup = 48;
    // The tag bit of a ped's body lump.
    static constexpr std::uint32_t kBodyTagBit = 0x4000000u;
    // Model-load options: premade parts keep their own folder; a body without premade parts is loaded
    // with the option of a model that is its own source.
    static constexpr std::uint32_t kPartsModelOption = 0x4u;
    static constexpr std::uint32_t kBodyWithoutPartsModelOption = 0x400000u;

    // Limb numbers of the other ped code.
    enum Limb { kLeftArm = 0, kRightArm = 1, kLeftLeg = 2, kRightLeg = 3, kHead = 4 };

    // A body form over a loaded skinned model (one reference taken; null: a body form without a model) and
    // its premade parts' hierarchy (owned; may be null). crossSection is the ped manager's material of cut
    // faces (borrowed; null when there is none).
    CPedBodyForm(QV::Model* model, QV::Lump* partsLump, QV::Material* crossSection);
    // Loads the body form named by the parameters' "BodyformName" (see the header comment); never fails.
    // crossSection is borrowed as above.
    CPedBodyForm(const CLuaPedTypeParameters& parameters, QV::Material* crossSection);
    ~CPedBodyForm() override;
    CPedBodyForm(const CPedBodyForm&) = delete;
    CPedBodyForm& operator=(const CPedBodyForm&) = delete;

    QV::Model* GetModel() const { return m_model; }
    QV::Lump* GetBodyLump() const { return m_bodyLump; }
    // Takes a loaded body hierarchy (owned; may be null): identity matrix; one whose object is no skinned
    // model is logged and replaced by the "d_lead" body (loaded with context); then the bounding radius,
    // halfHeight, the body group over the whole hierarchy, the tag bit, the slots' joint weaknesses and
    // SwapMaterial on every batch. False when the body form is left without a model.
    bool TakeBody(QV::Lump* bodyLump, const std::string& path, const CLuaPedTypeParameters& parameters,
                  const QV::LumpContext& context);
    // Half the height of the skinned model's bounding box.
    float GetHalfHeight() const { return m_halfHeight; }
    // The joint weakness of a slot (the head, arm and leg slots from the parameters, 0 for the others).
    float SlotWeakness(int slot) const {
        return slot >= 0 && slot < kSlotCount ? m_slotWeakness[static_cast<std::size_t>(slot)] : 0.0f;
    }
    // The limb template for "Left Leg", "Right Leg", "Left Arm", "Right Arm" or "Head" (case ignored); null
    // for any other name, or while the template is not built.
    QV::Lump* LimbTemplateByName(const char* name) const;
    // For a slice: the top lump's skinned model draws the part model of mask AND topBones, the bottom's
    // that of mask AND bottomBones (a lump without a skinned model, or a mask the table lacks, is left as
    // it is); mask becomes mask AND topBones and bottomMask mask AND bottomBones.
    void SplitModels(QV::Lump* top, QV::Lump* bottom, std::uint64_t& mask, std::uint64_t& bottomMask) const;

    // ---- Part models ----
    // Once per body form (later calls do nothing), after the slots and limbs are set: the premade parts,
    // then "Top" and "Bottom", the full model under allBones, each limb alone ("+LEFT_ARM" ... "+RIGHT_LEG"),
    // and for each of the 31 combinations of missing limbs not yet in the table the body without them and
    // its top and bottom halves (named "-LEFT_ARM -HEAD " style); then the full model's source geometry is
    // released, so no part can be cut afterwards.
    void BuildPartModels();
    // Once per body form, however many ped types share it: the part models, then the skeleton bone of each
    // slot from 1 to 24 by its name (kNoBone for an empty name, a bone the skeleton lacks, or an index a
    // byte cannot hold, which is reported).
    void BuildBodyParts();
    bool ArePartsBuilt() const { return m_partsBuilt; }
    // The skeleton bone of a slot, kNoBone for none.
    std::uint8_t SlotBone(int slot) const {
        return slot >= 0 && slot < kSlotCount ? m_slotBones[static_cast<std::size_t>(slot)] : kNoBone;
    }
    // The table's model for the mask when it has one; otherwise a model cut from the full model (entered
    // under the mask with one reference held by the table, named `name`). Null when the full model's
    // source geometry is gone or no triangle survives (nothing is entered then).
    QV::Model* BuildPartModel(std::uint64_t mask, const char* name);
    // The table's model under exactly that mask, or null; nothing is built.
    QV::Model* FindPartModel(std::uint64_t mask) const;
    const std::map<std::uint64_t, QV::Model*>& GetPartModels() const { return m_partModels; }
    // Every direct child of partsLump whose object has a model goes into the table under its lump name read
    // as a hexadecimal 64-bit number (one reference added); a name that is not wholly such a number is
    // skipped with a logged line. partsLump is deleted (may be null).
    void TakePremadeParts(QV::Lump* partsLump);
    // The bone of the vertex's influence with the greatest weight (the first wins ties); -1 for a vertex
    // without influences or without source geometry.
    int DominantBone(int vertex) const;
    // The material of cap faces for model: the cross-section material, else the model's first material;
    // one reference added; null when neither exists.
    QV::Material* CapMaterial(const QV::Model* model) const;

    // ---- Bone mapping ----
    // Fills the slots' bone names from a ped type's bone lists and the five limb masks from them (the
    // subtrees of the bones of slots 4, 5, 8, 6 and 7, or 2 and 3 for the legs with makeNoLegs), checking
    // the lists in order: too few torso, head, arm, leg or pelvis bones is reported ("Not Enough bones in
    // Torso" ...) and fails, a missing hand (or, with needFingers, finger) is only reported; the mapping
    // goes on after a failure. Reports go through PedType_Report. False when any check failed.
    bool MapBones(bool needFingers, const CLuaPedBones& bones, bool makeNoLegs);

    // ---- Masks ----
    // The bone and every bone below it; 0 for a negative bone or a body form without a model.
    std::uint64_t SubtreeMask(int bone) const;
    // SubtreeMask of the bone found by name (case ignored, the shortest name containing it wins).
    std::uint64_t MaskOfBoneNamed(const char* name) const;
    // The first slot from 1 to 24 whose bone name equals boneName without regard to case; -1 when none.
    int FindSlot(const char* boneName) const;
    // A limb's mask; any other number gives the left arm's.
    std::uint64_t LimbMask(int limb) const;
    // Sets the limb masks and the bone names of the slots, then derives allBones, coreBones, topBones
    // (the subtree of slot 10's bone) and bottomBones.
    void SetSlotsAndLimbs(const std::array<std::string, kSlotCount>& slotNames, const std::array<std::uint64_t, 5>& limbMasks);
    std::uint64_t AllBones() const { return m_allBones; }
    std::uint64_t CoreBones() const { return m_coreBones; }
    std::uint64_t TopBones() const { return m_topBones; }
    std::uint64_t BottomBones() const { return m_bottomBones; }
    const std::array<std::string, kSlotCount>& GetSlotNames() const { return m_slotNames; }
    // Empties a slot's bone name (a bone the model lacks).
    void ClearSlotName(int slot) {
        if (slot >= 0 && slot < kSlotCount) m_slotNames[static_cast<std::size_t>(slot)].clear();
    }
    // The torso bones' offsets to the centres of their regions (with the reference frame).
    const std::array<qvV3, 3>& GetFrameOffsets() const { return m_frameOffsets; }

    // ---- Physics templates ----
    // The body slots the upright body is built from.
    static constexpr int kPelvisSlot = 14;
    static constexpr int kTorsoSlots[3] = {9, 10, 11};
    static constexpr int kHeadSlot = 8;
    // Once per body form: the reference frame (from the torso slots' bones and the forward axis (0, 0, 1)),
    // the ped mass ("PedMass"), the body shapes and the body box, and the accessory types of the body and the
    // lower half; the limbs' templates on piecesPool (the ped pieces' dynamics pool, negative for none: no
    // limb templates). Every later call does nothing.
    void BuildPhysics(const CLuaPedTypeParameters& parameters, int piecesPool);
    bool IsPhysicsBuilt() const { return m_physicsBuilt; }
    // The body shape (over pelvis, the torso bones and the head; the third torso bone only when it exists),
    // the lower-half shape (pelvis and first torso bone) and the torso axis (unit, pelvis to second torso).
    void BuildBodyShapes();
    // A rounded form of four points in the reference frame over the vertex bounds of the bones (any weight),
    // clipped to the model's bounds, spread along Z for a narrow, deep set and along X for a wide one. The
    // caller owns the shape; null without a model or with no vertex of the bones.
    qvShape* BuildRoundedShape(const int* bones, int count) const;
    // The upright box of the whole body hierarchy as a rounded form of four points (deep bodies take their
    // depth from the body shape).
    void BuildBodyBox();
    // The body box with an upright plate of radius 0.1 across its lower part (a rider's), made on first use.
    qvShape* PlateShape();
    // The plate shape as the shape of a live body (reference-counted); nothing without a dynamics body.
    void ApplyPlateShape(QV::Lump* body);
    // Gives a live body the body physics: the body shape, the centre of mass at the middle of its height,
    // half the ped mass and the body's moments of inertia; the body may turn from then on. Nothing without a
    // dynamics body.
    void ApplyBodyPhysics(QV::Lump* body) const;
    // ---- Limb templates ----
    // The limb pieces' group (the owner kind of their hierarchy) and their tags (the byte above the group):
    // thigh 6 + side, shin 2 + side, arm 4 + side, head 8 (side 0 left, 1 right).
    static constexpr std::uint8_t kLimbGroup = 49;
    static constexpr std::uint8_t kThighTag = 6;
    static constexpr std::uint8_t kShinTag = 2;
    static constexpr std::uint8_t kArmTag = 4;
    static constexpr std::uint8_t kHeadTag = 8;
    // The name of a thigh's lower piece.
    static constexpr const char* kShinName = "shin";
    // The lump flag of a template a limb type keeps.
    static constexpr std::uint32_t kLimbTemplateLumpFlag = 0x20;
    // A two-piece leg (thigh and shin) from the bone of slot 6 or 7; its weakness is the slot's, given to the
    // hip joint, or to the knee with noLegs. The template type (owned) on the ped pieces' pool, or null when
    // the bones do not make a leg or no pool entry is free.
    qvDynAccessoryType* BuildLeg(int pool, int slot, int side, bool noLegs);
    // An arm from the bone of slot 4 or 5 to its grandchild (the hand); also sets the arm angle.
    qvDynAccessoryType* BuildArm(int pool, int slot, int side);
    qvDynAccessoryType* BuildHead(int pool);
    // One capsule from the slot's bone to the child slot's (not part of the physics build).
    qvDynAccessoryType* BuildSegment(int pool, int slot, int childSlot, int side);
    // The slot's bone and its subtree (depth first) into bones, and the bounds (model space) of the vertices
    // weighted at least 0.5 by one of them; an empty box when there are none.
    void BoneChainBounds(int slot, qvBox& bounds, std::vector<int>& bones) const;
    // The template type of a limb (Limb numbering); null while it is not built.
    qvDynAccessoryType* GetLimbType(int limb) const {
        return limb >= 0 && limb < 5 ? m_limbTypes[static_cast<std::size_t>(kLimbTemplateOrder[limb])] : nullptr;
    }
    // The hand's elevation seen from the arm bone plus 70 degrees (the last arm built).
    float GetArmAngle() const { return m_armAngle; }
    // The engine's weakness query for a template joint: always the default outcome (a live ped's dynamics
    // answer it for their own pieces).
    int OnLimit(qvPhysicsObject* body, qvPhysicsObject* other, bool angular, float limit,
                const qvHierarchyRowDescription* rows) override;

    // The accessory types whose instances are the peds' bodies and the lower halves left after a slice
    // (null until the physics templates are built, or when the dynamics pool had no entry for them).
    qvDynAccessoryType* GetBodyType() const { return m_bodyType; }
    qvDynAccessoryType* GetLowerHalfType() const { return m_lowerHalfType; }
    // The body shape's moments of inertia for 0.6 x the ped mass.
    const qvV3& GetBodyInertia() const { return m_bodyInertia; }
    const qvM34& GetReferenceFrame() const { return m_referenceFrame; }
    const qvV3& GetTorsoAxis() const { return m_torsoAxis; }
    float GetPedMass() const { return m_pedMass; }
    qvShape* GetBodyShape() const { return m_bodyShape; }
    qvShape* GetLowerHalfShape() const { return m_lowerHalfShape; }
    qvShape* GetBodyBox() const { return m_bodyBox; }
    // The physics templates are built in the body frame: turned upright about the torso as the reference
    // frame is, with model space's heights kept. The body lump stands at the model's origin (the feet) when
    // walking, as a rag-doll and when taken from the pool, so shapes built here stand where the body is
    // drawn, from its feet to its head. A point of model space in that frame: R (p - T) + T; a box as the
    // bounds of its moved corners.
    qvV3 ToBodyFrame(const qvV3& p) const;
    qvBox BoxInBodyFrame(const qvBox& box) const;

    // The per-batch draw callback of the body form's models; always draws.
    static bool SwapMaterial(QV::Lump* drawn, QV::Material** material, const qvM34* world, QV::ModelPart* part, int index);

private:
    static std::array<std::uint8_t, kSlotCount> MakeNoBones() {
        std::array<std::uint8_t, kSlotCount> bones;
        bones.fill(kNoBone);
        return bones;
    }
    int BoneCount() const;
    int ParentOf(int bone) const;
    void Enter(std::uint64_t mask, QV::Model* model);

    QV::Model* m_model = nullptr;            // one reference
    QV::Lump* m_bodyLump = nullptr;          // owned
    float m_halfHeight = 0.0f;
    std::array<float, kSlotCount> m_slotWeakness{};
    // The template slot of each Limb number: the slots are in the order of the template names (left leg,
    // right leg, left arm, right arm, head).
    static constexpr int kLimbTemplateOrder[5] = {2, 3, 0, 1, 4};
    // Left leg, right leg, left arm, right arm, head; built with the physics templates (one reference each).
    std::array<qvDynAccessoryType*, 5> m_limbTypes{};
    float m_armAngle = 0.0f;
    QV::Material* m_crossSection = nullptr;  // borrowed
    QV::Lump* m_partsLump = nullptr;         // owned until BuildPartModels takes its models
    bool m_partsBuilt = false;       // BuildBodyParts ran
    bool m_partModelsBuilt = false;  // BuildPartModels ran
    std::array<std::uint64_t, 5> m_limbMasks{};  // indexed by Limb
    std::uint64_t m_allBones = 0;
    std::uint64_t m_coreBones = 0;
    std::uint64_t m_topBones = 0;
    std::uint64_t m_bottomBones = 0;
    std::array<std::string, kSlotCount> m_slotNames;
    std::array<std::uint8_t, kSlotCount> m_slotBones = MakeNoBones();
    std::map<std::uint64_t, QV::Model*> m_partModels;  // one reference each
    // The physics templates (the shapes are owned: one reference each).
    bool m_physicsBuilt = false;
    qvM34 m_referenceFrame{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}}};
    std::array<qvV3, 3> m_frameOffsets{};  // the torso bones' offsets to the centres of their regions
    float m_pedMass = 0.0f;
    qvV3 m_torsoAxis{0.0f, 1.0f, 0.0f};
    qvShape* m_bodyShape = nullptr;
    qvShape* m_lowerHalfShape = nullptr;
    qvShape* m_bodyBox = nullptr;
    qvShape* m_plateShape = nullptr;
    qvV3 m_bodyInertia{};
    qvDynAccessoryType* m_bodyType = nullptr;       // one reference; owns its template and pool entry
    qvDynAccessoryType* m_lowerHalfType = nullptr;  // as the body type
};
