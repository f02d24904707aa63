// CVehicle's TRIAD levels: armour, power and offence upgrades, each a set of multipliers that the TRIAD
// manager gives for a level, made on behalf of the kind's recorder so that they combine with every other
// change of a parameter and end without touching the other kinds'.
#include <algorithm>
#include <map>

#include "engine/scripting/data/qv_DataObject.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Log.h"
#include "game/core/IGameApplication.h"
#include "game/core/settings/GameSetupData.h"
#include "game/core/settings/ProfileSettings.h"
#include "game/profile/CCarRecord.h"
#include "game/vehicles/handling/IVehicleTriadManager.h"
#include "game/vehicles/vehicle/object/CVehicle.h"
#include "game/vehicles/car/IVehicleOwner.h"
#include "game/vehicles/car/IVehicleRace.h"
#include "game/vehicles/car/VehicleShared.h"

void CVehicle::ApplyTriadLevelSet(int kind, int level, IVehicleTriadManager* manager, IParameterChangeRecorder* recorder,
                                  bool end, std::map<int, float>* out) {
    QV_ASSERT_MSG(out, "ApplyTriadLevelSet needs its float>");
    out->clear();
    if (!manager || !manager->BuildMultiplierSet(m_name, kind, level, out)) return;
    ApplyMultiplierSet(*out, recorder, end);
}

void CVehicle::ApplyTriadLevel(int kind, int delta, bool report) {
    if (kind < 0 || kind >= kVehicleTriadKinds) {
        qv_Log("Vehicle %s: TRIAD kind %d is not 0, 1 or 2; the level is left as it is", m_name.c_str(), kind);
        return;
    }
    IVehicleTriadManager* manager = Vehicles_GetTriadManager();
    if (!manager) return;
    const int old_level = m_triadLevels[kind];
    const int new_level = std::clamp(old_level + delta, 0, std::max(manager->GetMaxLevel(), 0));
    // A level already at its end does not move, and nothing is put in force again.
    if (delta != 0 && new_level == old_level) return;
    m_triadLevels[kind] = new_level;
    IParameterChangeRecorder* recorder = manager->GetRecorder(kind);
    IVehicleRace* race = Vehicles_GetRace();
    if (race) race->PushParameterChangeRecorder(recorder);
    // Delta 0 has no old level to end: the current level's multipliers replace the recorder's own.
    std::map<int, float> old_set;
    if (delta != 0) ApplyTriadLevelSet(kind, old_level, manager, recorder, true, &old_set);
    // Stepping down to level 0 leaves no multipliers of the kind.
    std::map<int, float> new_set;
    if (!(delta != 0 && new_level == 0)) ApplyTriadLevelSet(kind, new_level, manager, recorder, false, &new_set);
    std::map<int, float> values = new_set.empty() ? old_set : new_set;
    ReadPropertyValues(&values);
    if (race) race->PopParameterChangeRecorder();
    if (report) manager->Report(values, m_triadLevels);
}

namespace {

// The balancing entry of a networked race's levels.
constexpr const char* kQvNetworkTriadEntry = "MP_TRIAD";
// The level a car record (or the networked race's entry) holds under the key; without the key, 1.
constexpr int kQvCarRecordDefaultLevel = 1;
int CarRecordLevel(const QV::CDataObject& record, const char* key) {
    const QV::CDataObject* node = record.FindPath(key);
    return node ? node->GetInt() : kQvCarRecordDefaultLevel;
}

}  // namespace

void CVehicle::ReadTriadLevelsFromProfile() {
    IGameApplication* application = IGameApplication::GetInstance();
    LocalProfileTrees profile;
    if (!m_owner || !application || !application->GetLocalProfile(m_owner->GetLocalIndex(), &profile) || !profile.slot) {
        return;
    }
    // The car's record in the current save slot; a car the profile has no record of keeps its levels.
    const QV::CDataObject* record = PlayerProfile_FindCarRecord(*profile.slot, m_name);
    if (!record) return;
    m_triadLevels[kVehicleTriad_Armour] = CarRecordLevel(*record, "equipped_armour");
    m_triadLevels[kVehicleTriad_Power] = CarRecordLevel(*record, "equipped_power");
    m_triadLevels[kVehicleTriad_Offence] = CarRecordLevel(*record, "equipped_offensive");
}

void CVehicle::SetUpTriadLevels() {
    if (!m_owner) return;
    // The set-up's mode is where its menus return: a LAN or online session gives no vehicle levels.
    IGameApplication* application = IGameApplication::GetInstance();
    const GameSetupData* setup = application ? application->GetGameSetup() : nullptr;
    const std::int32_t mode = setup ? setup->raceOptions.menuReturn : kQvMenuReturnCareer;
    if (mode == kQvMenuReturnLan || mode == kQvMenuReturnOnline) return;
    const int kind = m_owner->GetPlayerKind();
    if (kind == kVehiclePlayer_Computer || kind == kVehiclePlayer_Police) {
        if (setup) {
            const int armour = std::max(setup->maxAiTriad[kVehicleTriad_Armour], setup->maxAiTriad[kVehicleTriad_Offence]);
            m_triadLevels[kVehicleTriad_Armour] = armour;
            m_triadLevels[kVehicleTriad_Offence] = armour;
            m_triadLevels[kVehicleTriad_Power] = setup->maxAiTriad[kVehicleTriad_Power];
        }
    }
    else {
        const IVehicleRace* race = Vehicles_GetRace();
        if (race && race->IsNetworked()) {
            // Every player of a networked race races at the levels the balancing gives them all; a level
            // the entry does not name (or a race without the entry) is 1.
            QV::CDataObject levels;
            race->GetBalancingEntry(kQvNetworkTriadEntry, &levels);
            m_triadLevels[kVehicleTriad_Armour] = CarRecordLevel(levels, "armour");
            m_triadLevels[kVehicleTriad_Power] = CarRecordLevel(levels, "power");
            m_triadLevels[kVehicleTriad_Offence] = CarRecordLevel(levels, "offence");
        } else {
            ReadTriadLevelsFromProfile();
        }
    }
    for (int triad = kVehicleTriad_Armour; triad < kVehicleTriadKinds; ++triad) ApplyTriadLevel(triad, 0, false);
}
