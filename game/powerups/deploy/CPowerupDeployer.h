// CPowerupDeployer: the power-up deploy tool of a local human's vehicle. Instead of using a power-up, the
// player drops its accessory ("pup_" + the power-up's name) into the level at a marker: the mode cycles
// off, marker at the player's view (or just above the car), marker on the ground below it; while the mode
// is on, the power-up the player picks is placed at the marker as a level accessory with a unique name.
//
// The marker is the "pup_deploy" model under the lump "pup_deploy_position" in the game scene (hidden
// while the mode is off; no marker when the model does not load: modes still cycle and deploying uses the
// last marker position). Each player's mode is mirrored in the menu property
// "power_up_deploy_mode[<player index>]".
//
// Ownership: the vehicle holds its deployer for its life (CVehicle::SetDeployMarker); the deployer owns
// its marker lump, unless the game scene it hangs in went first (at shut-down) and took the marker along.
//
// Threads: the game-update thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/maths/vector/qv_MathsTypes.h"
#include "game/vehicles/vehicle/shared/IVehicleDeployMarker.h"

namespace QV {
class Lump;
}  // namespace QV
struct CAccessoryPlacement;
class CGameTrack;
class CVehicle;

class CPowerupDeployer final : public IVehicleDeployMarker {
public:
    enum Mode : int { kOff = 0, kAtView = 1, kOnGround = 2 };

    // Loads the marker model and hangs its lump, hidden, under the scene root (none: the marker is kept
    // without a parent).
    explicit CPowerupDeployer(QV::Lump* sceneRoot);
    ~CPowerupDeployer() override;
    CPowerupDeployer(const CPowerupDeployer&) = delete;
    CPowerupDeployer& operator=(const CPowerupDeployer&) = delete;

    // Off -> at the view -> on the ground -> off; the marker shown in both on modes; the player's menu
    // property takes the new mode. Returns it.
    int CycleMode(int playerIndex);
    int GetMode() const { return m_mode; }
    bool IsActive() const { return m_mode == kAtView || m_mode == kOnGround; }

    // The frame's marker: from the view position when there is one, else 0.5 above the vehicle; on the
    // ground mode a ray straight down against the world (no hit: the marker stays where it was).
    void UpdateMarker(const qvV3* viewPosition, const qvV3& vehiclePosition, QV::Lump* world);
    void PlaceAtTarget(VehicleRaceTarget* target, const qvV3& vehiclePosition) override;
    const qvV3& GetMarkerPosition() const { return m_position; }
    QV::Lump* GetMarkerLump() const { return m_marker; }

    // Places "pup_<name>" at the marker in the track, named "<user>_<time>_<counter>" (the time and the
    // counter in lower-case hexadecimal), turned onto the ground below the marker facing the vehicle's way;
    // the placement is dropped when the track cannot load the type. The instance lump, or null.
    QV::Lump* Deploy(CGameTrack* track, CVehicle* vehicle, const std::string& powerupName, QV::Lump* world);

    // The placement Deploy would make, without entering it (the orientation from the ground normal and the
    // vehicle's forward axis: X = N x F, Y = N, Z = X x N, not normalised).
    std::shared_ptr<CAccessoryPlacement> MakePlacement(const std::string& powerupName, const qvV3* groundNormal,
                                                       const qvV3& forward) const;
    // "<user>_<time>_<counter>" with the process-wide deploy counter moved on first.
    static std::string MakeInstanceName(const std::string& user, std::int64_t seconds);

private:
    // Hangs the marker under the scene's root, once.
    void AttachMarker();
    QV::Lump* m_marker = nullptr;     // owned while the scene it hangs in lives
    QV::Lump* m_sceneRoot = nullptr;  // the game scene's root it hangs under, or null
    bool m_attached = false;          // hung under m_sceneRoot (on the race's frame, not at construction)
    int m_mode = kOff;
    qvV3 m_position{0.0f, 0.0f, 0.0f};
};

// The shortcut purchase's hand-over while the vehicle is in deploy mode: deploys the named power-up at the
// vehicle's marker in the current track. False when the vehicle has no active deployer or nothing could
// be placed.
bool PowerupDeploy_Place(CVehicle* vehicle, const char* powerupName);
