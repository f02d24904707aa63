// CGameTrack: rebuilding and resetting the level's accessories while a race runs.
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/lump/qv_World.h"
#include "engine/navigation/qv_NavObstacles.h"
#include "engine/physics/core/qv_PhysicsRest.h"
#include "game/core/race/ICurrentRace.h"
#include "game/levels/CGameTrack.h"
#include "game/levels/accessories/CCheckpoint.h"
#include "game/levels/accessories/TrackAccessorySet.h"
#include "game/rules/debris/CDebrisManager.h"

qvNavMap* CGameTrack::NavigationMap() const { return m_navMap ? m_navMap->GetMap() : nullptr; }

template <typename Visit>
void CGameTrack::ForEachInstance(Visit visit) const {
    QV::Lump* root = m_accessorySet ? m_accessorySet->GetInstanceRoot() : nullptr;
    for (QV::Lump* lump = root ? root->firstChild : nullptr; lump; lump = lump->nextSibling) visit(lump);
}

void CGameTrack::ReloadAccessories() {
    // The race's timed litter goes first: pieces of breakables and giblets are filed there with their
    // accessory types as their items, and the types are about to go.
    if (const ICurrentRace* race = ICurrentRace::Get()) {
        if (CDebrisManager* debris = race->GetDebrisManager()) debris->Clear();
    }
    if (m_accessoryReloadListener) m_accessoryReloadListener();
    // The queued obstacle changes name lumps that are about to go.
    qv_Nav_DiscardObstacleQueues();
    ForEachInstance([this](QV::Lump* lump) { qv_Nav_RemoveObstacle(NavigationMap(), lump); });
    // The checkpoints and the starting grid go with the instances they were bound to; the new instances
    // bind theirs again.
    m_checkpoints.clear();
    m_startingGridLump = nullptr;
    m_accessorySet.reset();
    m_accessoryTypes.ReleaseAll();
    for (const auto& [key, placement] : m_placements) {
        if (placement && placement->Enabled) m_accessoryTypes.Load(placement->TypeName, false);
    }
    m_accessorySet = std::make_unique<TrackAccessorySet>(m_levelLump, m_accessoryTypes);
    m_accessorySet->CreatePlacedInstances(m_placements, *this);
    RegisterAccessoryLights();
    SortCheckpoints();
    ForEachInstance([this](QV::Lump* lump) { qv_Nav_AddObstacleNow(NavigationMap(), lump); });
}

void CGameTrack::DestroyNamedInstance(const std::string& name) {
    QV::Lump* instance = m_accessorySet ? m_accessorySet->FindByName(name) : nullptr;
    if (!instance) return;
    qv_Nav_RemoveObstacle(NavigationMap(), instance);
    ForgetInstance(instance);
    TrackAccessorySet::DestroyInstanceLump(instance);
}

QV::Lump* CGameTrack::MakePlacementInstance(const AccessorySetupEntry& entry, bool gridAndFreeze) {
    if (!entry.placement) return nullptr;
    QV::Lump* instance = CreatePlacementInstance(entry.name, entry.placement);
    if (instance && gridAndFreeze) {
        qv_Nav_AddObstacleNow(NavigationMap(), instance);
        qv_Physics_SetFrozen(instance, !entry.placement->Active);
    }
    return instance;
}

void CGameTrack::ResetAccessories(const AccessorySetupEntry& entry, bool allOfType, int selector) {
    if (selector != ILevelSetup::kAccessoryList && selector != ILevelSetup::kPowerupList) return;
    if (!entry.placement) return;
    if (!allOfType) {
        DestroyNamedInstance(entry.name);
        if (m_accessoryTypes.Find(entry.placement->TypeName)) MakePlacementInstance(entry, true);
        return;
    }
    std::vector<AccessorySetupEntry>* list = m_levelSetup ? m_levelSetup->GetSetupList(selector) : nullptr;
    if (!list) return;
    const std::string typeName = entry.placement->TypeName;
    std::vector<AccessorySetupEntry> sameType;
    for (const AccessorySetupEntry& each : *list) {
        if (!each.placement || each.placement->TypeName != typeName) continue;
        DestroyNamedInstance(each.name);
        sameType.push_back(each);
    }
    if (!m_accessoryTypes.Load(typeName, true)) return;
    for (const AccessorySetupEntry& each : sameType) MakePlacementInstance(each, true);
}

QV::Lump* CGameTrack::CreatePlacementInstance(const std::string& name, const std::shared_ptr<CAccessoryPlacement>& placement) {
    if (!placement) return nullptr;
    m_placements[name] = placement;
    CGameTrackAccessoryType* type = m_accessoryTypes.Find(placement->TypeName);
    if (!type || !m_accessorySet) return nullptr;
    return m_accessorySet->CreateNamedInstance(type, *placement, name);
}

QV::Lump* CGameTrack::RecreatePlacement(const AccessorySetupEntry& entry) { return MakePlacementInstance(entry, true); }

QV::Lump* CGameTrack::RecreateScriptPlacement(const AccessorySetupEntry& entry) { return MakePlacementInstance(entry, false); }

QV::Lump* CGameTrack::CreateInstanceByName(const std::string& name, const std::shared_ptr<CAccessoryPlacement>& placement,
                                           int selector) {
    if (selector != ILevelSetup::kAccessoryList && selector != ILevelSetup::kPowerupList) return nullptr;
    const AccessorySetupEntry entry{placement, name};
    if (std::vector<AccessorySetupEntry>* list = m_levelSetup ? m_levelSetup->GetSetupList(selector) : nullptr) {
        list->push_back(entry);
    }
    return MakePlacementInstance(entry, selector == ILevelSetup::kAccessoryList);
}

CGameTrackAccessoryType* CGameTrack::IsTypeLoaded(CAccessoryPlacement& placement) {
    CGameTrackAccessoryType* type = m_accessoryTypes.Load(placement.TypeName, false);
    if (type) placement.Enabled = true;
    return type;
}

void CGameTrack::DestroyInstance(const AccessorySetupEntry& entry) { DestroyNamedInstance(entry.name); }

void CGameTrack::RegisterAccessoryLights() {
    // The placed instances hang under the level, which the default world draws; their lights only light it
    // once they are on its light list (the world keeps each lump once, so placing again adds nothing, and a
    // light leaves every list when its lump goes).
    QV::Lump* root = m_accessorySet ? m_accessorySet->GetInstanceRoot() : nullptr;
    if (!root) return;
    if (QV::World* world = qv_World_GetDefault()) world->AddLightsInHierarchy(root);
}
