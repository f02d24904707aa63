/*
 * Shows and hides a vehicle's lamps by setting flags on their lumps, in a simple form and a full
 * one. The simple form finds flares by name under the rig's body and drives them from gear and
 * pedals. The full form is given its lamps through AddLight, which sorts them into lists by kind;
 * each prerender then sets the normal state and, in pursuit, overwrites part of it with a timed
 * pattern. Both read rig controls looked up in BindControls, so binding has to come before the
 * first prerender.
 */
#include "game/vehicles/attachments/VehicleLights.h"

#include <strings.h>

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Model.h"
#include "engine/graphics/data/light/qv_Light.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/objects/qv_ClassFactory.h"
#include "engine/system/text/qv_StringCase.h"
#include "engine/system/time/qv_Time.h"
#include "game/vehicles/attachments/VehicleWheelsRenderAttachments.h"
#include "game/vehicles/car/VehicleConstants.h"
#include "game/vehicles/structure/model/CVehiclePart.h"
#include "game/vehicles/structure/model/PartTree.h"
#include "game/vehicles/car/IVehicleCar.h"
#include "game/vehicles/car/IVehicleRace.h"
#include "game/vehicles/car/VehicleShared.h"

namespace {

// The lump, then its subtree depth-first (first child, next sibling, climbing back up).
template <class Visit>
void ForEachInTree(QV::Lump* top, Visit visit) {
    // The climb stops at top, so top's own siblings are not visited. The links are read after
    // visit returns, so visit must leave the lump in the tree.
    if (!top) return;
    QV::Lump* lump = top;
    while (lump) {
        visit(lump);
        if (lump->firstChild) {
            lump = lump->firstChild;
            continue;
        }
        while (lump != top && !lump->nextSibling) lump = lump->parent;
        if (lump == top) break;
        lump = lump->nextSibling;
    }
}

QV::Light* LightOf(QV::Lump* lump) { return lump->object ? lump->object->AsLight() : nullptr; }

// Every lump of the lamp's tree that carries a dynamic light switched.
void SwitchLightLumps(QV::Lump* lamp, bool on) {
    ForEachInTree(lamp, [on](QV::Lump* lump) {
        if (LightOf(lump)) VehicleLamp_Switch(lump, on);
    });
}

QV::Lump* RigLump(const qvDynRig* rig) {
    const qvDynSimpleObject* body = rig ? rig->GetBody() : nullptr;
    return body ? body->lump : nullptr;
}

// A rig without the control reads as a released pedal.
float ControlFloat(const qvDynRigControl* control) { return control ? control->GetFloat() : 0.0f; }
// The gear is an integer control (negative: reverse).
bool InReverse(const qvDynRigControl* gear) { return gear && gear->GetInt() < 0; }
bool ControlSet(const qvDynRigControl* control) { return control && control->word != 0; }

void SwitchList(const std::vector<CVehicleLightsCustom::LightEntry>& list, bool on) {
    for (const CVehicleLightsCustom::LightEntry& entry : list) {
        // The broken test overrides the switch: a broken lamp is turned off even when its list is
        // on.
        VehicleLamp_Switch(entry.lamp, on && !CVehicleLightsCustom::IsBroken(entry));
    }
}

}  // namespace

void VehicleLamp_Switch(QV::Lump* lump, bool on) {
    if (!lump) return;
    if (on) {
        // The two flags are kept opposite to each other. VehicleLamp_IsOn wants shown set and
        // hidden clear, so a lump with neither flag counts as off.
        lump->flags = (lump->flags | kVehicleLumpShownFlag) & ~kVehicleLumpHiddenFlag;
    } else {
        lump->flags = (lump->flags & ~kVehicleLumpShownFlag) | kVehicleLumpHiddenFlag;
    }
}

bool VehicleLamp_IsOn(const QV::Lump* lump) {
    return lump && (lump->flags & kVehicleLumpShownFlag) && !(lump->flags & kVehicleLumpHiddenFlag);
}

// ---- The simple form ----------------------------------------------------------------------------------

void VehicleLightsAttachment::BindControls() {
    // Emptied first, so binding again does not list a flare twice.
    m_brakeFlares.clear();
    m_reverseFlares.clear();
    QV::Lump* root = RigLump(rig);
    if (root) {
        // The search covers the subtrees of the body lump's children, not the body lump itself.
        for (QV::Lump* child = root->firstChild; child; child = child->nextSibling) {
            ForEachInTree(child, [this](QV::Lump* lump) {
                const char* name = lump->GetName();
                if (!name) return;
                if (strcasecmp(name, "flare_brake") == 0) m_brakeFlares.push_back(lump);
                if (strcasecmp(name, "flare_reverse") == 0) m_reverseFlares.push_back(lump);
            });
        }
    }
    m_throttle = rig->GetControl("THROTTLE");
    m_brake = rig->GetControl("BRAKE");
    m_gear = rig->GetControl("GEAR");
}

void VehicleLightsAttachment::Prerender() {
    const bool reverse = InReverse(m_gear);
    // In reverse the throttle takes the brake's place: with gear -1, throttle 0.4 and brake 0 the
    // brake flares show. There is no dead zone; any value but 0 lights them.
    const float pedal = reverse ? ControlFloat(m_throttle) : ControlFloat(m_brake);
    // Only the hidden flag is touched: the flares keep whatever else their lumps say.
    for (QV::Lump* lump : m_reverseFlares) {
        lump->flags = reverse ? (lump->flags & ~kVehicleLumpHiddenFlag) : (lump->flags | kVehicleLumpHiddenFlag);
    }
    for (QV::Lump* lump : m_brakeFlares) {
        lump->flags = pedal != 0.0f ? (lump->flags & ~kVehicleLumpHiddenFlag) : (lump->flags | kVehicleLumpHiddenFlag);
    }
}

// ---- The full form ------------------------------------------------------------------------------------

void CVehicleLightsCustom::BindControls() {
    m_throttleControl = rig->GetControl("THROTTLE");
    m_brakeControl = rig->GetControl("BRAKE");
    m_gearControl = rig->GetControl("GEAR");
    m_deactivated = rig->GetControl("LIGHTS_DEACTIVATED");
    m_pursuit = rig->GetControl("LIGHTS_PURSUIT");
    m_shadowsEnabled = rig->GetControl("SHADOWS_ENABLED");
}

// Sorts one lamp into its list by kind, ignoring case. An unknown or null kind is logged and joins
// no list, so no later switching reaches it, but the lights in its tree still get their flags
// below.
void CVehicleLightsCustom::AddLight(const char* vehicle_name, const char* kind, CVehiclePart* part, QV::Lump* lamp) {
    std::string upper;
    qv_String_CopyToUpper(upper, kind ? kind : "");
    // left out(game/vehicles): a part without structural units of its own lends its parent's; the structure
    // says nothing of units a part owns (only their largest failure level is named), so the lamp's part is
    // kept.
    QV::Lump* vehicle_lump = RigLump(rig);
    // The lamp's x as seen from the body lump, which tells the side it is on. Without a lamp or a
    // body it is 0, and both side tests below then give side 0.
    auto relative_x = [&]() {
        if (!lamp || !vehicle_lump) return 0.0f;
        qvM34 relative{};
        QV::Lump::GetRelativeMatrix(&relative, lamp, vehicle_lump);
        return relative.m[3][0];
    };
    auto mark_lamp = [lamp]() {
        QV::Model* model = lamp && lamp->object ? lamp->object->AsModel() : nullptr;
        if (model) model->lampMarker = 1;
    };
    LightEntry entry{lamp, part, 0, false};
    if (upper == "HEADLAMP" || upper == "HEAD_LIGHT" || upper == "SIDE_LIGHT" || upper == "TAIL_LIGHT") {
        // Side and tail lights share this list with the headlamps; entry.headlamp tells them apart
        // later. Side 1 is negative x here but positive x for siren lights, so the pursuit
        // pattern's two halves are mirrored between the lists.
        entry.side = relative_x() < 0.0f ? 1 : 0;
        entry.headlamp = upper == "HEADLAMP" || upper == "HEAD_LIGHT";
        m_head.push_back(entry);
        if (entry.headlamp) mark_lamp();
    } else if (upper == "BRAKE_LIGHT" || upper == "REVERSE_LIGHT") {
        (upper == "BRAKE_LIGHT" ? m_brake : m_reverse).push_back(entry);
        mark_lamp();
    } else if (upper == "STROBE1_LIGHT" || upper == "STROBE2_LIGHT") {
        (upper == "STROBE1_LIGHT" ? m_strobe1 : m_strobe2).push_back(entry);
    } else if (upper == "SIREN_LIGHT") {
        entry.side = relative_x() > 0.0f ? 1 : 0;
        m_sirenLights.push_back(entry);
        m_siren.Attach(vehicle_lump, Rig_GetVehicle(rig));
    } else {
        qv_Log("Vehicle %s has unknown light type %s", vehicle_name ? vehicle_name : "", kind ? kind : "");
    }
    ForEachInTree(lamp, [&entry](QV::Lump* lump) {
        if (QV::Light* light = LightOf(lump)) {
            // The headlamp flag is cleared and set again from the kind, while the light's other
            // flags are kept.
            std::uint32_t flags = light->GetFlags() & ~kVehicleLampLightHeadlamp;
            if (entry.headlamp) flags |= kVehicleLampLightHeadlamp;
            light->SetFlags(flags | kVehicleLampLightFlag);
        }
    });
}

bool CVehicleLightsCustom::IsBroken(const LightEntry& entry) {
    // A lamp with no part counts as broken, so the lists keep it dark.
    if (!entry.part) return true;
    CVehiclePart* detached = nullptr;
    if (entry.part->detached || VehiclePart_FindDetachedAncestor(entry.part, &detached)) return true;
    // left out(game/vehicles): a failed structural unit of the part or of its linked parts; the structure
    // says nothing of units a part owns, nor of a part's linked-parts list.
    return false;
}

std::int32_t CVehicleLightsCustom::PatternTime() {
    const IVehicleRace* race = Vehicles_GetRace();
    std::int32_t shared = 0;
    // The race's shared clock is preferred; game time serves when there is no race or it has no
    // such clock to give.
    if (race && race->GetSharedClockMs(&shared)) return shared;
    return qv_Time_GetGameTimeMs();
}

void CVehicleLightsCustom::ApplyNormalSwitching() {
    const bool shadows = ControlSet(m_shadowsEnabled);
    // No control is asked here: unless the lights are deactivated, unbroken lamps of this list are
    // on. Side and tail lights keep their dynamic lights whatever the shadows control says.
    for (const LightEntry& entry : m_head) {
        if (!entry.lamp) continue;
        if (IsBroken(entry)) {
            VehicleLamp_Switch(entry.lamp, false);
            entry.lamp->flags |= kVehicleLampBrokenFlag;
        } else if (shadows || !entry.headlamp) {
            SwitchLightLumps(entry.lamp, true);
            VehicleLamp_Switch(entry.lamp, true);
            entry.lamp->flags &= ~kVehicleLampBrokenFlag;
        } else {
            // Without shadows a headlamp glows but casts no dynamic light.
            VehicleLamp_Switch(entry.lamp, true);
            // Must follow the switch above: if the lamp lump carries a light itself, it has to end
            // up off.
            SwitchLightLumps(entry.lamp, false);
        }
    }
    // A trailer's lamps follow the pedals and gear of the vehicle towing it.
    const qvDynRigControl* gear = m_gearControl;
    const qvDynRigControl* throttle = m_throttleControl;
    const qvDynRigControl* brake = m_brakeControl;
    if (CVehicle* vehicle = Rig_GetVehicle(rig)) {
        CVehicle* tower = Vehicle_Car(vehicle)->TowingVehicle();
        // When the towing vehicle is the vehicle itself, the controls bound from its own rig stay
        // in use.
        if (tower != vehicle) {
            gear = Vehicle_Car(tower)->GetRig().FindControl("GEAR");
            throttle = Vehicle_Car(tower)->GetControlSlot(kVehicleControl_Throttle);
            brake = Vehicle_Car(tower)->GetControlSlot(kVehicleControl_Brake);
        }
    }
    const bool reverse = InReverse(gear);
    const float pedal = reverse ? ControlFloat(throttle) : ControlFloat(brake);
    SwitchList(m_reverse, reverse);
    SwitchList(m_brake, pedal != 0.0f);
    // Siren and strobe lamps rest dark; the pursuit pattern lights them again afterwards in the
    // same frame.
    SwitchList(m_sirenLights, false);
    SwitchList(m_strobe1, false);
    SwitchList(m_strobe2, false);
}

void CVehicleLightsCustom::ApplyPursuitPattern(std::int32_t t) {
    // Non-negative remainders, so a clock before its start still gives the pattern.
    auto mod = [t](std::int32_t period) { return ((t % period) + period) % period; };
    // On for 84 to 165 of each 166 ms. Both strobe lists get this same value for both sides, so
    // they flash together.
    const bool strobe = mod(166) > 83;
    auto light = [](const std::vector<LightEntry>& list, bool first, bool second) {
        for (const LightEntry& entry : list) {
            VehicleLamp_Switch(entry.lamp, (entry.side == 1 ? first : second) && !IsBroken(entry));
        }
    };
    light(m_strobe1, strobe, strobe);
    light(m_strobe2, strobe, strobe);
    // 996 ms is six strobe periods: side 0 flashes three times in the first half, side 1 three
    // times in the second. At t = 100 side 0 is lit, at t = 600 side 1.
    light(m_sirenLights, strobe && mod(996) > 498, mod(166) >= 84 && mod(996) <= 497);
    // The whole head list, tail and side lights included, swaps sides about every 650 ms; at
    // exactly 650 both sides are dark.
    light(m_head, mod(1300) > 650, mod(1300) < 650);
}

void CVehicleLightsCustom::PrerenderNonPeer() {
    // Deactivation outranks pursuit: every list goes dark and the siren is updated as off,
    // whatever the pursuit control says.
    if (ControlSet(m_deactivated)) {
        for (const std::vector<LightEntry>* list :
             {&m_head, &m_brake, &m_reverse, &m_sirenLights, &m_strobe1, &m_strobe2}) {
            for (const LightEntry& entry : *list) VehicleLamp_Switch(entry.lamp, false);
        }
        m_siren.Update(false);
        return;
    }
    // Normal switching has to come first, since it turns sirens and strobes off and head lamps on;
    // run after the pattern it would wipe it out. It also returns the lamps to normal in the first
    // frame after a pursuit.
    ApplyNormalSwitching();
    const bool pursuit = ControlSet(m_pursuit);
    if (pursuit) ApplyPursuitPattern(PatternTime());
    m_siren.Update(pursuit);
}

void VehicleLights_Register() {
    QV::ClassFactory::Register<VehicleLightsAttachment>(VehicleLightsAttachment::kClassName);
}
