// The game view's anchors manager as a race holds it (see game/race/RaceVfxAnchors.h).
#pragma once

#include <memory>
#include <vector>

#include "game/race/RaceVfxAnchors.h"
#include "game/view/vfx/VfxAnchors.h"

class RaceVfxAnchorsManager final : public IRaceVfxAnchors {
public:
    // context: the Lua context the definition files run in (null: the game's).
    explicit RaceVfxAnchorsManager(QV::CLua* context = nullptr) : m_manager(context) {}

    void LoadDefaults() override { m_manager.LoadDefaults(); }
    IVfxAnchorsManagerUserInterface* GetUserInterface() override { return &m_manager; }
    bool FindVehicleAnchorPoints(const char* vehicle, const char* anchor,
                                 std::vector<VehicleVfxAttachPoint>* out) override;
    CVfxAnchorsManager& GetManager() { return m_manager; }

private:
    CVfxAnchorsManager m_manager;
};

// The maker the application installs with Race_SetVfxAnchorsMaker: a manager on the game's Lua context.
std::unique_ptr<IRaceVfxAnchors> VfxAnchors_MakeRaceManager();
