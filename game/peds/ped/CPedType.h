// CPedType: a ped type definition made usable: bound to the shared body form its "BodyformName" names
// (checked against the definition's bone lists), its categories hashed, its breakable torso prepared.
// The ped manager's type cache builds one by name the first time it is asked for (PedTypeCache.h).
//
// The first type constructed in the process also makes the dynamics pool of ped pieces and, while action
// replay is set up, registers the ped code's replay session types (each once).
//
// Ownership: the type owns its breakable torso and gives its body form back to the manager's cache when
// it dies; the definition is the cache's (borrowed).
//
// Threads: the thread that loads the ped types and spawns the peds.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/system/objects/qv_ReferenceCount.h"
#include "game/peds/ped/PedAppData.h"
#include "game/pedtypes/IPedTypeContext.h"

class CPed;
class CLowLevelAnimation;
class CPedBodyForm;
class CPedDynamicsInstance;
class CPedManager;
class IPedCounter;
class IPedDynamicsPed;
class IPedVehicleFinder;
struct PedDistances;
struct qvNavMap;
class CPedTypeDefinition;
class qvDynBreakableReplace;
struct qvARSessionType;
struct qvARBlendContext;

namespace QV {
class Lump;
}

namespace CPedSync {
class ReattachLimb;
}

class CPedType : public QV::ReferenceCount, public IPedTypeContext {
public:
    // The text the breakable torso reads; the values are the definition's "BreakableTorso_" parameters.
    static constexpr const char* kBreakableTorsoFormat =
        "<breakable_torso>\nbreak_impulse %.2f\nexplode_force %.2f\nrandom_rotation %.2f %.2f\nreplace %s\n";
    // The replacement pieces of a broken torso: the owner kind of ped debris, and their rest threshold.
    static constexpr std::uint8_t kDebrisGroup = 51;
    static constexpr float kDebrisRestThreshold = 0.08f;
    // The replacement is moved into the body's reference frame when the frame's origin sits below this.
    static constexpr float kReferenceFrameLowY = 0.7f;
    // The session types of the ped code (item bytes as recorded on this platform): the limbs', chase,
    // impaling, slicing and effect types, then the body dynamics' rag-doll, lump placement and stray limb.
    static constexpr int kSessionTypeCount = 9;
    static constexpr int kSessionDetachLimb = 0;
    static constexpr int kSessionReattachLimb = 1;
    static constexpr int kSessionChase = 2;
    static constexpr int kSessionImpale = 3;
    static constexpr int kSessionSlice = 4;
    static constexpr int kSessionRagDoll = 6;
    static constexpr int kSessionLumpPosition = 7;
    static constexpr int kSessionStrayChild = 8;

    explicit CPedType(CPedManager& manager);
    ~CPedType() override;

    // Keeps the definition, runs its audio modules, takes the five base copies, upper-cases the name, gets
    // the body form from the manager's cache, hashes the categories and writes the breakable torso's text.
    // False when the body form has no model (the type is then not usable).
    bool SetDefinition(CPedTypeDefinition& definition);
    // The checks, each only after the previous one passed: a body form with a model and valid parameters;
    // the bone mapping; the body parts (once per body form); the breakable torso made from its text. True
    // when all passed.
    bool Validate();
    // The ped tool's further arguments, (position, entry) pairs after the type's name, select the
    // variations the type's next peds wear (every earlier selection cleared first).
    void ApplyVariationChoices(const std::vector<std::string>& args);
    // One of the variations' "SkinTypes", drawn evenly (no draw for a single name); null when there are none.
    const char* DrawSkinType();
    // The new ped's looks from the variations: a texture per position and the skin's three states, state 0
    // shown.
    void SetupPed(CPed& ped, const char* skinType);

    const std::string& GetName() const { return m_name; }
    CPedTypeDefinition* GetDefinition() const { return m_definition; }
    CPedBodyForm* GetBodyForm() const { return m_bodyForm; }
    qvDynBreakableReplace* GetBreakableTorso() const { return m_breakableTorso; }
    // The text the breakable torso is made from; empty once it is made, and for a type without one.
    const std::string& GetBreakableTorsoText() const { return m_breakableTorsoText; }
    // The wide-name hashes of the upper-cased category names.
    const std::set<std::uint32_t>& GetCategories() const { return m_categories; }

    // Set by the first ped created from the type; the cache's purge deletes the types never used.
    bool IsInUse() const { return m_inUse; }
    void MarkInUse() { m_inUse = true; }

    // ---- IPedTypeContext (the animation records' view of the type) ----
    const CPedTypeDefaultParameters& GetDefaults() const override;
    qvAnimation* FindOrLoadAnimation(const char* path, float speed, std::uint32_t flags) override;
    void ReleaseAnimation(qvAnimation* animation) override;
    void GetLimbMasks(std::uint64_t (&masks)[kPedLimbCount]) const override;
    const char* GetSlotBoneName(int slot) const override;
    bool ModelHasBone(const char* name) const override;
    void ClearSlotBone(int slot) override;
    const char* GetBodyFormName() const override;
    std::int32_t FindBodyBone(const char* name) const override;
    const void* FindEffect(const char* name) const override;

    // ---- Pedestrians ----
    // The surface flag of panic ground: no ped of a type without "IgnorePanicGround" is made on it.
    static constexpr std::uint32_t kPanicGroundFlag = 0x4u;
    // A new pedestrian at placement, its body the first child of parentLump, on the navigation map (its
    // cursor, which leaves the ped dormant when the point is off the map), appended to pedList (which owns
    // it) and counted by counter. Null, making nothing, on panic ground (surfaceFlags bit 4) unless the
    // type has "IgnorePanicGround". initialMode (may be null) names the brain's first mode.
    CPed* CreatePed(const qvM34& placement, QV::Lump* parentLump, std::vector<std::unique_ptr<CPed>>& pedList,
                    qvNavMap* navigationMap, IPedVehicleFinder* vehicleFinder, IPedCounter* counter,
                    const PedDistances& limits, std::uint32_t surfaceFlags, const std::string* initialMode,
                    bool networkRace);
    // The body dynamics of a vehicle's graphical driver in a seat: an instance of the body type (placed where
    // the template is) whose figure is driver, its collision id word (-seat - 1025) x 1024. Null without the
    // body type (no dynamics pool, or a type without a model). The caller owns both: it deletes the instance
    // (which gives the body's pieces back) before the body lump.
    CPedDynamicsInstance* CreateDriverDynamics(void* owner, IPedDynamicsPed* driver, int seat);
    // The owner records of the bodies of the peds made from the type (records outlive their peds until
    // no lump points at them).
    PedAppDataList& GetBodies() { return m_bodies; }
    CPedManager& GetManager() const { return m_manager; }

    // Whether the "Attribute" list holds "GIRL", "ANIMAL" or "OAP" (case ignored).
    bool IsGirl() const;
    bool IsAnimal() const;
    bool IsOAP() const;
    // One hierarchy of the "Immolate" list, picked with the manager's generator and loaded (the caller
    // owns it); null for an empty list or a failed load.
    QV::Lump* LoadImmolateLump();
    // Requires the "AudioFile" and then the "LoopingFile" module, each when named, as optional modules.
    void RunAudioModules();

    // The dynamics pool of ped pieces, -1 when it could not be made (no limb templates or rag-doll pieces).
    static int GetPedPiecesPool();
    // A rag-doll needs this many free bodies in the ped pieces' pool (the body's seven pieces at most).
    static constexpr int kRagDollFreeEntries = 7;
    // The pieces' pool has at least that many free bodies (false without the pool).
    static bool PiecesPoolHasRoom();

    // ---- Rag-doll pieces ----
    // The body lump's flag: its limbs hang from it as jointed pieces.
    static constexpr std::uint32_t kLumpHasPiecesFlag = 0x8000u;
    // A piece's collision id word: bit 8 marks a piece; the body's id bits are kept.
    static constexpr std::uint32_t kPieceIdBit = 0x100u;
    // Turns the body into a rag-doll: copies of the limb templates of the limbs whose bones are in limbs are
    // taken from the shared lump pool and jointed to the body (legs whole when bit 4, resp. 8, of which is
    // set). A body that has its pieces only takes the body physics again; without 7 free pieces' bodies
    // (unless a replay plays backwards) nothing happens. owner is the pieces' user data (the instance).
    void AttachLimbPieces(QV::Lump* body, std::uint64_t limbs, void* owner, bool resetPose, unsigned which);
    // Gives the body's pieces back (right arm, left arm, head, right leg, left leg) and clears its flag: the
    // OR of the removed pieces' tag bits.
    unsigned RemoveLimbPieces(QV::Lump* body);
    // The bone mask of a piece tag (2 left shin, 3 right shin, 4 left arm, 5 right arm, 6 left leg, 7 right
    // leg, 8 head): the subtree of the tag's slot bone; 0 for a tag without a bone. With mapShins the shins
    // stand for their whole legs unless the type has "MakeNoLegs".
    std::uint64_t LimbMaskOfTag(int tag, bool mapShins) const;
    // The limb of the tag (as given) hidden in the body's model: when its bones are in the mask and the part
    // table has a model for the mask without them, the body shows that model and the mask loses them;
    // otherwise nothing changes.
    void HideLimb(QV::Lump* body, int tag, std::uint64_t& mask) const;
    // The limb shown again (shins mapped): unless its bones are in the mask already, the mask takes them at
    // once, and the body shows the part model of the new mask when the table has one.
    void ShowLimb(QV::Lump* body, int tag, std::uint64_t& mask) const;

    // ---- Limbs torn off and given back ----
    // The second flag word of a piece torn off its body; the hidden bit goes with it when it comes back.
    static constexpr std::uint16_t kLumpDetachedFlag = 0x400;
    // A torn-off piece's collision id word keeps the body's id bits but these (the tag byte and the two
    // bits above the piece bit).
    static constexpr std::uint32_t kDetachedIdKeepMask = ~0x6FFu;
    // The "Detach limb" and "Reattach limb" items: the limb mask, the body's owner record (checked for life
    // when played), the type, and which mask holder (0 the body's).
    static constexpr std::uint32_t kLimbItemBytes = 32;
    // A weld of the limb broke: the limb leaves the body (body, or its parent when body is not a ped body,
    // loses the limb's bits in mask and shows the part model of what is left). Null, changing nothing, when
    // the limb has no joint, its tag has no bone, the mask lacks it or no part model shows what is left
    // (the mask then stays reduced), or when the limb itself has no part model (the mask and the body's
    // model are put back). Without a mask holder only the limb is torn off. hit may be null.
    QV::Lump* DetachLimb(QV::Lump* limb, QV::Lump* body, std::uint64_t* mask, const void* hit);
    // A loose copy of the limb of a piece tag (2 to 8; null otherwise): the right leg's template for 3 and
    // 7, the left leg's for 2 and 6, the left arm's for 4, the right arm's for 5, the head's for 8, taken
    // from the shared lump pool (the whole template hierarchy withChildren, else its top lump), showing
    // the part model of the tag's bones (the tag as given) in a skin of its own, re-rooted at the tag's
    // bone and marked torn off. Null without a template, a pool or a part model.
    QV::Lump* CreateLimbPiece(int tag, bool withChildren);
    // The limb template a loose piece of the tag is copied from (null for none).
    const QV::Lump* LimbTemplateOfTag(int tag) const;
    // The piece's skin posed so that its skeleton starts at the bone (-1: at the model's origin) in the
    // body form's reference frame: every bone of the bind pose moved by the inverse of the bone's bind
    // placement and then by the reference frame. Starting from the bind pose, posing again gives the same
    // pose. A piece carrying pieces of its own (flag 0x8000) also takes its root matrix from its first
    // descendant with a bone tag and finds its bone lumps again. False without a skinned model.
    bool RerootPose(QV::Lump* piece, int bone) const;
    // The skeleton bone of a piece tag as given (the bone-tag table of the full model); -1 for none.
    int BoneOfTag(int tag) const;
    // A rollback undoing a limb's return tears it off again: the body (mask holder may be null) loses the
    // limb's bits and shows what is left (nothing happens when the mask lacks the limb, nor past a missing
    // model of the rest); the limb takes a skin of its own part model, re-rooted, leaves the body for the
    // body's parent with a torn-off piece's id and counts among the body's lost limbs. Null when the limb
    // has no part model (the mask and the body's model are put back).
    QV::Lump* DetachLimbAgain(QV::Lump* limb, QV::Lump* body, std::uint64_t* mask, const CPedSync::ReattachLimb* event);
    // Every jointed piece of the body torn off into out (with "MakeNoLegs" a leg's lower piece first).
    void DetachAllLimbs(QV::Lump* body, std::vector<QV::Lump*>& out);
    // The pieces come back to the body as its first children: their bodies back to their pool, their own
    // skins released, the "Reattach limb" item recorded; the list is emptied. mask (may be null) is only
    // named in the items: the caller gives the mask its bits.
    void ReattachLimbs(QV::Lump* body, std::vector<QV::Lump*>& pieces, std::uint64_t* mask);
    // The weld weakness of the piece's template joint (0 for a piece without one): a ped's pieces take it
    // with their own instance as the handler, since a pooled copy's joint does not carry it.
    float TemplateWeldWeakness(const QV::Lump* piece) const;
    // The replay of the two limb items: "Detach limb" tears the limb off again playing forwards and gives
    // it back playing backwards; "Reattach limb" the other way round. An item whose body record has gone,
    // or whose limb is not where the item expects it, is skipped.
    static void PlayDetachLimb(qvARSessionType* type, const void* payload, const qvARBlendContext* blend, void* object,
                               float direction);
    static void PlayReattachLimb(qvARSessionType* type, const void* payload, const qvARBlendContext* blend, void* object,
                                 float direction);

    // ---- The cut at the waist ----
    // The "Ped Slice" item: the lower half and the type (its object is the body's owner record).
    static constexpr std::uint32_t kSliceItemBytes = 24;
    // The body of the instance cut in two: a new lower half (lower null) or the recorded one (a replay
    // repeating the cut) takes the body's owner record, place and motion and the leg pieces; the two
    // halves show the part models of the top and bottom bones (mask and bottomMask narrowed to them).
    // Null, making nothing, when the body has no pose, the form no lower-half type or the pool no body.
    QV::Lump* SliceBody(CPedDynamicsInstance& instance, std::uint64_t& mask, std::uint64_t& bottomMask, QV::Lump* lower);
    // The "Split" spurts: the torso side at the cut on the lower half, the limb side turned the other way
    // on the top (never while a replay plays back).
    void PlaySliceEffects(CPedDynamicsInstance& instance, QV::Lump* top, QV::Lump* lower);
    void RecordSlice(CPedDynamicsInstance& instance, QV::Lump* lower);
    // Playing forwards cuts the body again with the recorded lower half; backwards the body is whole again
    // and the legs come back to it. Skipped once the body's record has gone or the lower half is not the
    // ped's own.
    static void PlaySlice(qvARSessionType* type, const void* payload, const qvARBlendContext* blend, void* object,
                          float direction);

    // The registered session type of the ped code by its number in the order "Detach limb", "Reattach
    // limb", "Ped Chase", "Ped Impale", "Ped Slice", "DetachAttachChildVFX", "RagDoll", "LumpPosition",
    // "StrayChild"; null when not registered. They are registered together, under one lock, by the first
    // type made while the action replay is set up (and again for a new recorder).
    static qvARSessionType* GetSessionType(int index);

private:
    static void RegisterProcessWide();
    bool MakeBreakableTorso();

    CPedManager& m_manager;
    CPedBodyForm* m_bodyForm = nullptr;       // the manager's cache's; given back at destruction
    std::string m_name;
    qvDynBreakableReplace* m_breakableTorso = nullptr;  // owned
    std::set<std::uint32_t> m_categories;
    std::string m_breakableTorsoText;
    CPedTypeDefinition* m_definition = nullptr;  // borrowed
    bool m_inUse = false;
    bool m_animationsLoaded = false;  // the definition's animations hold files of the manager's list
    PedAppDataList m_bodies;
    // Made from the first ped's body: its pose buffer is shared by every ped's copy.
    std::unique_ptr<CLowLevelAnimation> m_lowLevelPrototype;
};
