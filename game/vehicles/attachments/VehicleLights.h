// The vehicle's lamps: lumps of its model shown or hidden from the vehicle's controls, by one of two rig
// attachments.
//
// VehicleLightsAttachment is the simple form a rig names in its set-up: it finds the model's "flare_brake"
// and "flare_reverse" lumps and shows them from the brake, throttle and gear controls. It touches only
// the lump's hidden flag.
//
// CVehicleLightsCustom is the full form the vehicle makes on the first light its car structure declares
// (CVehicle::AddCustomLight): typed head, side, tail, brake, reverse, siren and strobe lights; lamps whose
// part broke off stay dark; headlamps' dynamic lights follow "SHADOWS_ENABLED"; the pursuit pattern
// flashes the lights while "LIGHTS_PURSUIT" is set, and drives the police siren.
//
// A lamp is "on" with the lump's shown bit (0x1) set and its hidden bit (0x10000000) clear, "off" the other
// way round.
//
// Threads: the rig's render passes (one rig per job); AddLight on the loading thread before the rig runs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/dynamics/rig/qv_DynRig.h"
#include "game/vehicles/attachments/CAPCSiren.h"

class CVehicle;
class CVehiclePart;

namespace QV {
class Lump;
}

// A hidden broken headlamp also gets this flag.
inline constexpr std::uint32_t kVehicleLampBrokenFlag = 0x20000000u;
// The flags of a lamp's dynamic lights: 0x1 for a headlamp's (the ones "SHADOWS_ENABLED" governs), 0x100
// always.
inline constexpr std::uint32_t kVehicleLampLightHeadlamp = 0x1u;
inline constexpr std::uint32_t kVehicleLampLightFlag = 0x100u;

// Shows (on) or hides the lamp lump by its shown and hidden flags.
void VehicleLamp_Switch(QV::Lump* lump, bool on);
// Whether the lump is shown by those flags.
bool VehicleLamp_IsOn(const QV::Lump* lump);

class VehicleLightsAttachment : public qvDynRigAttachment {
public:
    static constexpr const char* kClassName = "VehicleLightsAttachment";

    // The flares below the rig's lump, and the controls.
    void BindControls() override;
    // Reverse gear shows the reverse flares and lets the throttle light the brake flares; otherwise the
    // brake does.
    void Prerender() override;
    void PrerenderNonPeer() override {}

    const std::vector<QV::Lump*>& GetBrakeFlares() const { return m_brakeFlares; }
    const std::vector<QV::Lump*>& GetReverseFlares() const { return m_reverseFlares; }

private:
    std::vector<QV::Lump*> m_brakeFlares;
    std::vector<QV::Lump*> m_reverseFlares;
    qvDynRigControl* m_throttle = nullptr;
    qvDynRigControl* m_brake = nullptr;
    qvDynRigControl* m_gear = nullptr;
};

class CVehicleLightsCustom : public qvDynRigAttachment {
public:
    struct LightEntry {
        QV::Lump* lamp = nullptr;
        CVehiclePart* part = nullptr;
        int side = 0;
        bool headlamp = false;
    };

    void BindControls() override;
    void Reset() override { m_siren.Reset(); }
    void Prerender() override {}
    // Deactivated (all dark), pursuit (normal switching, then the pattern, the siren chasing) or normal.
    void PrerenderNonPeer() override;

    // One light of the kind (compared upper-cased) on the part's lamp lump; an unknown kind is logged with
    // the vehicle's name and still gets its lights' flags.
    void AddLight(const char* vehicle_name, const char* kind, CVehiclePart* part, QV::Lump* lamp);

    // The pursuit pattern at the time (ms) on the lights alone.
    void ApplyPursuitPattern(std::int32_t t);
    // The normal switching alone.
    void ApplyNormalSwitching();
    // No part, the part or an ancestor detached.
    static bool IsBroken(const LightEntry& entry);
    // The clock of the pursuit pattern: the race's shared network clock in a network game of two or more
    // players, else the game clock.
    static std::int32_t PatternTime();

    const std::vector<LightEntry>& GetHeadLights() const { return m_head; }
    const std::vector<LightEntry>& GetBrakeLights() const { return m_brake; }
    const std::vector<LightEntry>& GetReverseLights() const { return m_reverse; }
    const std::vector<LightEntry>& GetSirenLights() const { return m_sirenLights; }
    const std::vector<LightEntry>& GetStrobe1Lights() const { return m_strobe1; }
    const std::vector<LightEntry>& GetStrobe2Lights() const { return m_strobe2; }
    CAPCSiren& GetSiren() { return m_siren; }

private:
    std::vector<LightEntry> m_head;
    std::vector<LightEntry> m_brake;
    std::vector<LightEntry> m_reverse;
    std::vector<LightEntry> m_sirenLights;
    std::vector<LightEntry> m_strobe1;
    std::vector<LightEntry> m_strobe2;
    qvDynRigControl* m_throttleControl = nullptr;
    qvDynRigControl* m_brakeControl = nullptr;
    qvDynRigControl* m_gearControl = nullptr;
    qvDynRigControl* m_deactivated = nullptr;
    qvDynRigControl* m_pursuit = nullptr;
    qvDynRigControl* m_shadowsEnabled = nullptr;
    CAPCSiren m_siren;
};

// Registers VehicleLightsAttachment under its name (a rig's set-up creates it by name).
void VehicleLights_Register();
