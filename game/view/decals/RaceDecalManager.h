// The game view's decal manager as a race holds it (see game/race/RaceDecals.h).
#pragma once

#include <memory>

#include "game/race/RaceDecals.h"
#include "game/view/decals/CDecalManager.h"

class RaceDecalManager final : public IRaceDecals {
public:
    void LoadLevelResources() override { m_manager.LoadLevelResources(); }
    void SetLump(QV::Lump* root) override { m_manager.SetLump(root); }
    void Update() override {
        m_manager.StopPoolGrowth();
        m_manager.Update();
    }
    void Reset() override { m_manager.Reset(); }
    IBloodPoolManager* GetPoolQuery() override { return &m_manager; }
    void RegisterRaceClass(std::string_view name) override;
    CDecalManager& GetManager() { return m_manager; }

private:
    CDecalManager m_manager;
};

// The maker the application installs with Race_SetDecalsMaker.
std::unique_ptr<IRaceDecals> Decals_MakeRaceManager();
