// ProfileHosts: how the profile library and the cameras, which sit below the application, reach what the
// application owns: the progression host (the game set-up, the input table, the car lot and the
// collectibles) and the cameras' view of the profile manager (the local profile's name and its
// listeners).
//
// The application makes both with the profile manager, installs them (the host in the profile library's
// slot, the bridge in the camera services) and takes them out before the manager goes.
//
// Threads: the main thread.
#pragma once

#include <map>
#include <memory>

#include "game/cameras/ICameraServices.h"
#include "game/profile/IProgressionHost.h"

class CRustpail;
namespace PlayerProfile {
class CManager;
class CProfileListeners;
}  // namespace PlayerProfile

class AppProgressionHost : public IProgressionHost {
public:
    explicit AppProgressionHost(CRustpail& application) : m_application(application) {}
    void ReloadSettingsFromProfile() override;
    void ReinitialiseInput() override;
    std::int32_t CountSlotCars(int slot) override;
    std::int32_t CountCars() override;
    std::int32_t CountCollectibles() override;
    std::int32_t CountFilteredCars(std::uint32_t flags, std::int32_t minState) override;
    void UnlockSkin(const std::string& vehicle, const std::string& paint, bool silent) override;
    void UnlockRim(const std::string& vehicle, const std::string& rims, bool silent) override;
    void QueueTickerMessage(std::int32_t kind, std::int32_t id, const std::u16string& text) override;
    bool IsRaceCurrent() override;
    void AnnounceOnFirstPlayer(const std::u16string& text, std::int32_t kind) override;
    bool GetRaceDisplayText(const std::string& environment, const std::string& level, const std::string& race,
                            std::u16string* out) override;

private:
    CRustpail& m_application;
};

// The cameras' ICameraProfile over the profile manager: each camera listener joins the manager through a
// profile listener of its own, which hands it the saving notice and, for a load, the changed notice.
class CameraProfileBridge : public ICameraProfile {
public:
    explicit CameraProfileBridge(PlayerProfile::CManager& manager);
    ~CameraProfileBridge() override;
    CameraProfileBridge(const CameraProfileBridge&) = delete;
    CameraProfileBridge& operator=(const CameraProfileBridge&) = delete;

    // Local player 0's profile key.
    const char* GetCurrentName() override;
    void AddListener(ICameraProfileListener* listener) override;
    void RemoveListener(ICameraProfileListener* listener) override;

private:
    PlayerProfile::CManager& m_manager;
    std::map<ICameraProfileListener*, std::unique_ptr<PlayerProfile::CProfileListeners>> m_listeners;
};
