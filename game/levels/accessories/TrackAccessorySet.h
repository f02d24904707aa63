// TrackAccessorySet: the accessory instances of one placed level. It creates one instance per enabled
// placement under the engine's instance root (the pool root, hung under the level lump), tints it, files
// static accessories for distance culling, numbers the pooled lumps for network play, joints instances
// that stand on or hang from one another into one hierarchy, and destroys them all again with itself.
//
// Its caretaker keeps the instances' names; the set registers it as a lump life-cycle listener for its
// whole life.
//
// Placement rules by type name (its prefix is the part before the first "_"): "checkpoint" gets its
// placement's name; "pup" and "group" placements are skipped while the game set-up's power-up mode is 0
// (mines excepted) and made without a name; "COLLECTIBLE" placements keep their names; anything else is
// made through rigid-body animation instance data and joins distance culling unless the level's culling
// exclusions name its type. Placements far below the level (Y < -50000) are logged and still made.
//
// Threads: the race's set-up steps and the game-update thread, one at a time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/maths/vector/qv_MathsTypes.h"
#include "game/levels/data/CAccessoryPlacement.h"
#include "game/levels/accessories/AccessoryCaretaker.h"

namespace QV {
class Lump;
}
class IAccessoryTrack;
class CGameTrackAccessoryType;
class CGameTrackAccessoryTypes;

// The first network object number of a level's pooled accessory lumps.
inline constexpr std::uint32_t kQvAccessoryNetworkNumberBase = 8192;
// A placement below this height is probably out of the level.
inline constexpr float kQvOutOfBoundsY = -50000.0f;
// The half size of the box around a joint point that looks for the accessory it joins.
inline constexpr float kQvJointProbe = 0.1f;

class TrackAccessorySet {
public:
    // Registers the caretaker.
    TrackAccessorySet(QV::Lump* levelLump, CGameTrackAccessoryTypes& types);
    // Unregisters the caretaker, destroys the instances (out of the octree, then deleted), takes the instance
    // root out of the level again and frees the cached lumps.
    ~TrackAccessorySet();
    TrackAccessorySet(const TrackAccessorySet&) = delete;
    TrackAccessorySet& operator=(const TrackAccessorySet&) = delete;

    // The instances of every enabled placement, numbered and jointed.
    void CreatePlacedInstances(const AccessoryPlacementMap& placements, const IAccessoryTrack& track);
    // One placement's instance by the rules above, or null.
    QV::Lump* CreatePlacedInstance(const CAccessoryPlacement& placement, const IAccessoryTrack& track);
    // An instance without the prefix rules (resets and single instances): made at the placement with its
    // Name, stopped for an enabled placement, tinted and registered under the given name.
    QV::Lump* CreateNamedInstance(CGameTrackAccessoryType* type, const CAccessoryPlacement& placement,
                                  const std::string& name);
    QV::Lump* FindByName(const std::string& name) const { return m_caretaker.FindByName(name); }
    const std::string* NameOf(const QV::Lump* lump) const { return m_caretaker.NameOf(lump); }
    AccessoryCaretaker& GetCaretaker() { return m_caretaker; }
    void JointInstances();
    // The instance root, numbering for network play and the jointing, on their own.
    void FinishInstances();
    // Every model lump under the level lump that no enabled placement's type names; true when any.
    bool CollectUnplacedModels(std::vector<QV::Lump*>& out, const AccessoryPlacementMap& placements) const;
    static const CAccessoryPlacement* FindEnabledPlacementByType(const AccessoryPlacementMap& placements,
                                                                const std::string& typeName);
    // Depth first under the level lump, letter case aside.
    QV::Lump* FindLumpByName(const char* name) const;
    // Out of the octree with every descendant, then deleted.
    static void DestroyInstanceLump(QV::Lump* lump);
    static void UnfileFromOctree(QV::Lump* lump);

    QV::Lump* GetInstanceRoot() const { return m_instanceRoot; }
    QV::Lump* GetLevelLump() const { return m_levelLump; }

private:
    void NumberForNetwork();
    // The jointing of one visited lump (see JointInstances); the top-level lump and the pending parent
    // are the walk's.
    void JointLump(QV::Lump* lump, QV::Lump* topLevel, QV::Lump** pendingParent);

    CGameTrackAccessoryTypes& m_types;
    QV::Lump* m_levelLump;
    QV::Lump* m_instanceRoot = nullptr;
    QV::Lump* m_jointSelf = nullptr;
    QV::Lump* m_jointFound = nullptr;
    AccessoryCaretaker m_caretaker;
    // Lumps the set keeps out of the octree for as long as it lives (none so far).
    std::vector<QV::Lump*> m_cached;
};

// Tints every lump of the hierarchy with the 0xAARRGGBB colour (each byte / 255), which sets its tint flag.
void Accessory_Tint(QV::Lump* lump, std::uint32_t argb);
