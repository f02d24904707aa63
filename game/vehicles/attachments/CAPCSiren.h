// CAPCSiren: the police vehicle's siren, an audio emitter carried by the vehicle's custom lights. It plays
// a chase sting when the chase starts, then the looping siren while the chase lasts, a switch-off sound
// when the chase ends and a last sound when the police vehicle is wasted; a wasted siren stays silent
// until the vehicle is repaired.
//
// The sounds depend on the police kind, which the rig's name gives (small police car, APC, heavy APC);
// any other vehicle has no kind and its siren never sounds.
//
// Threads: the game-update thread (the lights' update).
#pragma once

#include <memory>

#include "game/vehicles/car/IVehicleSoundEmitter.h"

class CVehicle;

namespace QV {
class Lump;
}

class CAPCSiren {
public:
    static constexpr const char* kEmitterName = "CAPCSiren";

    enum class State { Idle, Chasing, Sirening, Shutdown, Dead };
    enum Use { kUse_Chase = 0, kUse_Siren = 1, kUse_SirenOff = 2, kUse_ChaseOff = 3 };

    // Kind -1, state Idle, the emitter made through the audio's maker (absent while the audio installs none).
    CAPCSiren();

    // Attaches the emitter to the lump; the kind follows from the vehicle's rig name, compared ignoring case
    // ("SQUAD_CAR" 0, "APC" 1, "ENFORCER" and "SUPER_ENFORCER" 2); any other name keeps the kind.
    void Attach(QV::Lump* lump, CVehicle* vehicle);
    void Reset() { m_state = State::Idle; }
    // One step of the state table with the chase flag (the lights run the pursuit pattern) and the
    // vehicle's wasted state. Nothing while the mechanics re-run steps, while a replay plays back, or
    // without a kind.
    void Update(bool chase);
    // The table's step alone, with wasted given: what Update runs once its guards pass.
    void Step(bool chase, bool wasted);

    int GetKind() const { return m_kind; }
    State GetState() const { return m_state; }
    IVehicleSoundEmitter* GetEmitter() const { return m_emitter.get(); }

    // The kind from a rig name, or -1.
    static int KindFromRigName(const char* name);
    // The sound of the use for the kind ("PoliceSmall_Chase" ... "PoliceHeavyAPC_ChaseOff"); null outside
    // the table.
    static const char* SoundName(int kind, int use);

private:
    void Stop();
    void Play(int use);

    int m_kind = -1;
    State m_state = State::Idle;
    CVehicle* m_vehicle = nullptr;
    std::unique_ptr<IVehicleSoundEmitter> m_emitter;
};
