// CPedProps: the props one ped body carries (a bag, a hat, a bike, a wheelchair...): accessory instances
// that the type's variations pick and that hang under the body lump at their bones.
//
// A prop can fall off and become a free dynamic object (when the ped is scared, goes rag-doll or loses the
// limb that holds it), be given back, follow a torn-off limb or the lower half of a cut body, and every drop
// and move is recorded for the action replay. Items are only appended; a dropped prop stays an item (its
// lump under the ped root) until it is given back or the record is cleared.
//
// Replay items name a prop item or a prop lump; both are looked up among the live records when played, so
// an item that outlives its ped plays nothing.
//
// Threads: the game-update thread only (the race update, the dynamics steps and the replay playback).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/system/diag/qv_Assert.h"
#include "game/pedtypes/CLuaPedVariations.h"

class CPedType;
class qvDynAccessoryType;
struct qvARSessionType;
struct qvARBlendContext;

namespace QV {
class Lump;
}

// The prop flags of the variations: kPedPropFallsOff, kPedPropDropWhenScared, kPedPropDropWhenRagdoll.
inline constexpr std::uint32_t kPedPropDropFlags = 0x7u;

class CPedProps : public IPedPropHost {
public:
    struct Item {
        QV::Lump* lump = nullptr;            // owned
        qvDynAccessoryType* type = nullptr;  // shared, kept by the ped manager
        std::uint32_t folderKey = 0;         // name hash of the type's upper-cased file name
        std::uint64_t boneMask = 0;          // the prop's bone and every bone below it
        std::int32_t bone = -1;              // the body form's bone, -1 for none
        std::int32_t position = -1;          // the variations' prop position
        std::uint32_t flags = 0;
        std::string loopingSample;
        std::string soundType;
        CPedProps* props = nullptr;          // the record the item belongs to
        QV::Lump* splitParent = nullptr;     // the lower half the prop moved to when the body was cut
    };

    CPedProps();
    ~CPedProps() override;
    CPedProps(const CPedProps&) = delete;
    CPedProps& operator=(const CPedProps&) = delete;

    // Stores the type and the owner lump, then lets the type's variations pick and attach their props.
    void Init(CPedType* type, QV::Lump* owner, bool networkRace);
    // Appends an item for the lump (taken over) and hangs it as the first child of the owner lump; the
    // body form's bone it goes on, -1 for none.
    std::int32_t AddProp(QV::Lump* lump, qvDynAccessoryType* type, std::int32_t position, std::uint32_t flags,
                         const std::string& loopingSample, const std::string& soundType);

    // The prop leaves the body: kept where it is in the world, given a body from its pool (outside a replay)
    // moving as `from` moves, and hung under the ped root.
    void Drop(Item& item, QV::Lump* from);
    // The prop goes back under `to`, parent-relative again, its body returned to the pool (outside a replay).
    void Undrop(Item& item, QV::Lump* to);
    // The props that fall when the ped is scared (flag 0x2) or goes rag-doll (0x4), each drop recorded.
    void DropWhenScared();
    void DropWhenRagdoll();
    // Every droppable prop (any of the three drop flags) still on the body falls, each drop recorded.
    void DropProps();
    // A limb with the bones of mask came off: its props with flag 0x1 drop; the others move to newLump (when
    // given) at the same place in the world.
    void ChangeLump(std::uint64_t mask, QV::Lump* newLump);
    // The body was cut: the props of the positions that go with the lower half move to newParent.
    void MovePropsOnSplit(QV::Lump* oldParent, QV::Lump* newParent);
    // The props whose bones all lie within the mask come back to the owner lump; dropped ones are undropped.
    void ReattachProps(std::uint32_t maskLow, std::uint32_t maskHigh);
    // The attached props take their bones' matrices of the frame.
    void RestorePropMatrices(const qvM34* boneMatrices, int boneCount);

    bool HasPropFromFolder(std::uint32_t folderKey) const;
    // The first prop of a type whose name holds "wheelchair" no longer has its pool entry.
    bool HasLostWheelchair() const;
    // No prop is a wheelchair, a scooter or a bike.
    bool HasNoRideProp() const;
    // Every prop detached and deleted, the items removed.
    void Clear();

    std::size_t Size() const { return m_items.size(); }
    Item& operator[](std::size_t index) {
        QV_ASSERT(index < m_items.size());
        return *m_items[index];
    }
    const Item& operator[](std::size_t index) const {
        QV_ASSERT(index < m_items.size());
        return *m_items[index];
    }
    QV::Lump* GetOwnerLump() const { return m_owner; }
    // Whether the item's lump hangs directly under the owner lump.
    bool IsAttached(const Item& item) const;

    // The folder key of an accessory type's file name: the name hash of its upper-cased part after the last
    // separator.
    static std::uint32_t FolderKey(const std::string& typeName);

    // The two replay session types, registered again whenever the recorder's types were freed.
    static void RegisterReplaySessionTypes();
    // The registered types (null while the recorder has none of them).
    static qvARSessionType* GetDropSessionType();
    static qvARSessionType* GetSplitSessionType();
    static void RecordDrop(Item& item, QV::Lump* owner);
    static void RecordSplitChange(QV::Lump* prop, QV::Lump* oldParent, QV::Lump* newParent);
    static void AR_DropFunction(qvARSessionType* type, const void* payload, const qvARBlendContext* blend, void* object,
                                float direction);
    static void SplitChangeLump(qvARSessionType* type, const void* payload, const qvARBlendContext* blend, void* object,
                                float direction);

    // ---- IPedPropHost (the variations' picks while Init runs) ----
    IPedRandom& PropRandom() override;
    bool InNetworkRace() const override { return m_networkRace; }
    qvDynAccessoryType* GetPropType(const std::string& name) override;
    std::int32_t AttachProp(QV::Lump* lump, qvDynAccessoryType* type, std::int32_t position, std::uint32_t flags,
                            const std::string& loopingSample, const std::string& soundType) override;

private:
    void DropFlagged(std::uint32_t flag);

    CPedType* m_type = nullptr;
    QV::Lump* m_owner = nullptr;
    bool m_networkRace = false;
    std::vector<std::unique_ptr<Item>> m_items;
};
