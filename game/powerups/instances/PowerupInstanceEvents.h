// PowerupInstanceEvents: the undo events of powerup instances, and the small helpers the network's
// desynchronisation recovery uses beside them.
//
// Each event is filed in the dynamics history under the current mechanics time, just before the change it
// guards, and captures the values about to change; a rewind applies the events newer than its target,
// newest first, so the instance ends as it was at that time, and stepping forward repeats the changes
// through the ordinary code.
//
//   event                        captures                                   posted by        Apply
//   CRecordPreFireEvent          start, finish, pre-fire times; firing      Fire             restores them
//   CAccumulateEvent             activations, charge, end, real start time  Accumulate       restores them
//   CMomentaryProcessEvent       charge                                     Update (firing   charge back; end 0 when
//                                                                           momentary)       it is positive; firing
//   CStopMomentaryProcessEvent   -                                          StopMomentary    firing = 1
//   CDecreaseActivation          -                                          Fire             activations + 1; end 0
//   CDropPowerupEvent            start, end, activations, charge, finish    Expire, Finish   restores them; active
//
// The effect instances' sustain events, filed by the effects' runs when an effect's sustain begins and
// ends; each names its effect instance as its owner:
//   CSustainEffectEvent       the effect instance                        clears its fired flag
//   CDontSustainEffectEvent   the effect instance                        sets its fired flag
//
// One event guards two changes: the activation an activated_fused instance uses when its firing stops has
// no event of its own; the CDecreaseActivation its Fire filed gives it back.
//
// Every event names its instance as its owner; the instance's destructor takes its events out of the
// history, so an event never outlives what it points at.
//
// Threads: the game-update thread (the history's own lock covers filing and applying).
#pragma once

#include <cstdint>

#include "engine/dynamics/events/qv_TimedEventBuffer.h"
#include "engine/dynamics/history/qv_DynConfigEvent.h"

class CPowerupEffectInstance;
class CPowerupTypeInstance;
class CZorvProperties;
namespace QV {
class NetworkPlayer;
}

// The base of the powerup instance events: the instance, and the filing.
class CPowerupInstanceEvent : public qvIDynConfigEvent {
public:
    explicit CPowerupInstanceEvent(CPowerupTypeInstance* instance) : m_instance(instance) {}
    void Release() override { delete this; }
    const void* GetOwner() const override { return m_instance; }

    // Files the event under the current mechanics time (the history owns it from then on).
    static void Post(CPowerupInstanceEvent* event);

protected:
    CPowerupTypeInstance* m_instance;
};

class CRecordPreFireEvent final : public CPowerupInstanceEvent {
public:
    explicit CRecordPreFireEvent(CPowerupTypeInstance* instance);
    void Apply() override;

private:
    std::int32_t m_startTime;
    std::int32_t m_finishTime;
    std::int32_t m_preFireTime;
    bool m_firing;
};

class CAccumulateEvent final : public CPowerupInstanceEvent {
public:
    explicit CAccumulateEvent(CPowerupTypeInstance* instance);
    void Apply() override;

private:
    std::int32_t m_activations;
    std::int32_t m_charge;
    std::int32_t m_endTime;
    float m_realStartTime;
};

class CMomentaryProcessEvent final : public CPowerupInstanceEvent {
public:
    explicit CMomentaryProcessEvent(CPowerupTypeInstance* instance);
    void Apply() override;

private:
    std::int32_t m_charge;
};

class CStopMomentaryProcessEvent final : public CPowerupInstanceEvent {
public:
    explicit CStopMomentaryProcessEvent(CPowerupTypeInstance* instance) : CPowerupInstanceEvent(instance) {}
    void Apply() override;
};

class CDecreaseActivation final : public CPowerupInstanceEvent {
public:
    explicit CDecreaseActivation(CPowerupTypeInstance* instance) : CPowerupInstanceEvent(instance) {}
    void Apply() override;
};

class CDropPowerupEvent final : public CPowerupInstanceEvent {
public:
    explicit CDropPowerupEvent(CPowerupTypeInstance* instance);
    void Apply() override;

private:
    std::int32_t m_startTime;
    std::int32_t m_endTime;
    std::int32_t m_activations;
    std::int32_t m_charge;
    std::int32_t m_finishTime;
};

class CSustainEffectEvent final : public qvIDynConfigEvent {
public:
    explicit CSustainEffectEvent(CPowerupEffectInstance* instance) : m_instance(instance) {}
    void Apply() override;
    void Release() override { delete this; }
    const void* GetOwner() const override { return m_instance; }

private:
    CPowerupEffectInstance* m_instance;
};

class CDontSustainEffectEvent final : public qvIDynConfigEvent {
public:
    explicit CDontSustainEffectEvent(CPowerupEffectInstance* instance) : m_instance(instance) {}
    void Apply() override;
    void Release() override { delete this; }
    const void* GetOwner() const override { return m_instance; }

private:
    CPowerupEffectInstance* m_instance;
};

// The host event the desynchronisation recovery files, without payload: every player's vehicle awards its
// permanent powerups again.
class CAwardPermanentPowerupsToAllPlayer final : public QV::IDynEventPlayer {
public:
    void PlayEvent(int type, const std::uint8_t* data, int size) override;
};

// A boolean property of a network player's property container: true with the value when it exists and
// holds a number or a boolean, false otherwise.
bool NetPlayer_GetBoolProperty(const QV::NetworkPlayer* networkPlayer, std::uint32_t key, bool* out);
// The same over a bare property container.
bool PropertyContainer_GetBool(const CZorvProperties* container, std::uint32_t key, bool* out);
// Whether the current race is in its state 15 (the network game's wait for a recovery to end).
bool Powerups_IsRaceInState15();
