/*
 * Plays a police vehicle's chase sounds with a small state machine. Attach picks the sound set
 * from the rig's name; Update then works out whether the vehicle is wasted and passes that with
 * the chase flag to Step, which changes state at most once per call. Until a kind is known, Update
 * does nothing.
 */
#include "game/vehicles/attachments/CAPCSiren.h"

#include <strings.h>

#include "engine/dynamics/rig/qv_DynRig.h"
#include "engine/replay/qv_ARPlayback.h"
#include "game/vehicles/car/DamageGates.h"
#include "game/vehicles/car/IVehicleCar.h"
#include "game/vehicles/car/VehicleFlags.h"

namespace {

// Rows are the kinds returned by KindFromRigName and columns the uses passed to Play, so either
// order must change together with its numbers.
constexpr const char* kSirenSounds[3][4] = {
    {"PoliceSmall_Chase", "PoliceSmall_Siren", "PoliceSmall_SirenOff", "PoliceSmall_ChaseOff"},
    {"PoliceAPC_Chase", "PoliceAPC_Siren", "PoliceAPC_SirenOff", "PoliceAPC_ChaseOff"},
    {"PoliceHeavyAPC_Chase", "PoliceHeavyAPC_Siren", "PoliceHeavyAPC_SirenOff", "PoliceHeavyAPC_ChaseOff"},
};

}  // namespace

CAPCSiren::CAPCSiren() : m_emitter(VehicleSound_MakeEmitter(kEmitterName)) {}

// Compares whole names without regard to case: "squad_car" gives 0, while null or an unlisted name
// gives -1.
int CAPCSiren::KindFromRigName(const char* name) {
    if (!name) return -1;
    if (strcasecmp(name, "APC") == 0) return 1;
    if (strcasecmp(name, "ENFORCER") == 0 || strcasecmp(name, "SUPER_ENFORCER") == 0) return 2;
    if (strcasecmp(name, "SQUAD_CAR") == 0) return 0;
    return -1;
}

const char* CAPCSiren::SoundName(int kind, int use) {
    if (kind < 0 || kind > 2 || use < 0 || use > 3) return nullptr;
    return kSirenSounds[kind][use];
}

void CAPCSiren::Attach(QV::Lump* lump, CVehicle* vehicle) {
    if (m_emitter) m_emitter->AttachTo(lump);
    if (!vehicle) return;
    m_vehicle = vehicle;
    // An unlisted rig leaves the previous kind in place.
    const int kind = KindFromRigName(Vehicle_Car(vehicle)->GetRig().GetName().c_str());
    if (kind >= 0) m_kind = kind;
}

void CAPCSiren::Update(bool chase) {
    // The state stands still during resimulation and playback, so repeated steps cannot advance it
    // or restart a sound.
    if (Damage_IsResimulating() || qv_AR_IsPlayingBack() || m_kind < 0) return;
    const IVehicleCar* car = Vehicle_Car(m_vehicle);
    // A damage level of exactly 1 counts as wasted; a missing car or an immortal one does not.
    const bool wasted = car && car->GetSystemsDamageLevel() >= 1.0f && (car->GetFlags() & kVehicleFlag_Immortal) == 0;
    Step(chase, wasted);
}

void CAPCSiren::Stop() {
    if (m_emitter) m_emitter->StopAll();
}

void CAPCSiren::Play(int use) {
    const char* name = SoundName(m_kind, use);
    if (m_emitter && name) m_emitter->Play(name);
}

void CAPCSiren::Step(bool chase, bool wasted) {
    switch (m_state) {
        case State::Idle:
            if (!chase) return;
            Stop();
            // A vehicle already wasted when the chase begins goes to Dead without a sound.
            if (wasted) {
                m_state = State::Dead;
            } else {
                Play(kUse_Chase);
                m_state = State::Chasing;
            }
            return;
        case State::Chasing:
        case State::Sirening:
            // Tested before the end of the chase, so when both happen in one step the shutdown
            // wins over SirenOff.
            if (wasted) {
                Stop();
                m_state = State::Shutdown;
            } else if (!chase) {
                Stop();
                Play(kUse_SirenOff);
                m_state = State::Idle;
            } else if (m_state == State::Chasing && (!m_emitter || m_emitter->AreChannelsIdle())) {
                // The sting has played out: the loop takes over.
                Stop();
                // Reached from Chasing only, so the siren is started once; without an emitter the
                // sting counts as finished.
                Play(kUse_Siren);
                m_state = State::Sirening;
            }
            return;
        // Runs one step after the wreck, whatever the flags now say, and plays ChaseOff once.
        case State::Shutdown:
            Stop();
            Play(kUse_ChaseOff);
            m_state = State::Dead;
            return;
        case State::Dead:
            // Once the vehicle is no longer wasted it returns to Idle; a chase still running
            // starts again with the sting on the next step.
            if (!wasted) m_state = State::Idle;
            return;
    }
}
