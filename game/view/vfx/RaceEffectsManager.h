// The game view's race effects as a race holds them (see game/race/RaceEffects.h): the decal manager and the
// classes of the vehicles' effect modules.
#pragma once

#include <memory>

#include "game/race/RaceEffects.h"
#include "game/view/decals/CDecalManager.h"

class RaceEffectsManager final : public IRaceEffects {
public:
    void LoadLevelResources() override { m_manager.LoadLevelResources(); }
    void SetLump(QV::Lump* root) override { m_manager.SetLump(root); }
    void Update() override { m_manager.Update(); }
    void EndFrame() override { m_manager.StopPoolGrowth(); }
    void Reset() override { m_manager.Reset(); }
    IBloodPoolManager* GetPoolQuery() override { return &m_manager; }
    bool AddLevelDecal(QV::Material* material, const qvV3& position, const qvV3& normal, float size,
                       const qvV2& cell) override {
        return m_manager.AddLevelDecal(material, position, normal, size, cell);
    }
    bool AddOilPool(float size, const qvV3& position, QV::Lump* source, bool followsSource) override {
        return m_manager.CreateOilPool(size, position, source, followsSource) != nullptr;
    }
    IPedBloodManager* GetPedBlood() override { return &m_manager; }
    void RegisterRaceClass(std::string_view name, IVfxAnchorsManagerUserInterface* anchors) override;
    CDecalManager& GetManager() { return m_manager; }

private:
    CDecalManager m_manager;
};

// The maker the application installs with Race_SetEffectsMaker.
std::unique_ptr<IRaceEffects> Effects_MakeRaceManager();
