// game/powerups/instances: held powerups. A CPowerupTypeInstance is one held powerup type, with its timers,
// activations, charge, flags and effect instances; the holders (CCurrentPowerupInstances) keep them, and
// every change an instance makes inside the mechanics step is preceded by an undo event
// (PowerupInstanceEvents.h) that a rewind applies.
//
// CPowerupTypeInstance. Times are mechanics times in whole milliseconds ("now" the current step's time;
// the step 40 ms by default); every sum and conversion saturates (PowerupTime.h).
//
//   kind            start                                 per step while running       ends when
//   timed           end = now + duration                   continuous + periodic        end time passed
//   activated       activations = ActivationCount          (while an effect is fired)   no activations left
//   momentary       charge = duration in ms                drains one step while firing charge below 0
//   activated_fused charge and activations                 as momentary                 no activations left
//   instant         started and finished at once by its holder, never listed
//
// Life: created -> started (active) -> finished (the update reported false; inactive, the holder notes the
// finish time) -> removed 3000 ms later -> deleted by the holder. Accumulating or restarting brings a
// finished instance back; an update in a step at or before the start time (a rewind) removes it at once.
//
// While an instance is started, restarted, accumulated, updated, fired, expired or made to begin momentary
// firing it is the race's current parameter-change recorder (PowerupRecorderScope): the vehicles record
// the values its effects change against it, and Finish restores them in record order.
//
// Ownership: the holder owns its instances; an instance owns its effect instances. The undo events name
// the instance, and its destructor takes them out of the history (qv_DynHistory_RemoveEventsOf) so that
// no rewind reaches a deleted instance.
//
// Threads: the game-update thread, inside the mechanics step.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/scripting/binding/qv_LuaClass.h"
#include "engine/scripting/data/qv_DataObject.h"
#include "game/tuning/IParameterChangeRecorder.h"

class CPowerupAudio;
class CPowerupEffectInstance;
class CPowerupType;
class CVehicle;

// Puts a recorder on top of the race's stack of parameter-change recorders for its scope (nothing without
// a race or a recorder).
class PowerupRecorderScope {
public:
    explicit PowerupRecorderScope(IParameterChangeRecorder* recorder);
    ~PowerupRecorderScope();
    PowerupRecorderScope(const PowerupRecorderScope&) = delete;
    PowerupRecorderScope& operator=(const PowerupRecorderScope&) = delete;

private:
    bool m_pushed = false;
};

// Scripts see an instance as "__LUA_PowerupTypeInstance_interface" with the method "FireActivated" (one
// activation, as Fire).
class CPowerupTypeInstance : public QV::CLuaClass<CPowerupTypeInstance>, public IParameterChangeRecorder {
public:
    static constexpr const char* kLuaClassName = "__LUA_PowerupTypeInstance_interface";
    static constexpr bool kLuaConstructible = false;
    static const QV::LuaClassMethod<CPowerupTypeInstance> kLuaMethods[];
    int FireActivated(IStack& stack);

    // One parameter change made while the instance was the current recorder.
    struct RecordedChange {
        IParameterChangeOwner* owner;
        int keyA;
        int keyB;
        float value;
    };
    // The bytes WriteChecksum adds at most: the id and one 32-bit value.
    static constexpr std::size_t kChecksumBytes = 6;

    // `sequence` orders instances of equal start times (the holder's insertion count).
    CPowerupTypeInstance(CPowerupType* type, CVehicle* vehicle, const QV::CDataObject& data, std::uint64_t sequence = 0);
    CPowerupTypeInstance(const CPowerupTypeInstance&) = delete;
    CPowerupTypeInstance& operator=(const CPowerupTypeInstance&) = delete;
    ~CPowerupTypeInstance() override;

    // ---- Life ----
    void Start();
    void Restart(bool accumulating);
    void Accumulate();
    // One mechanics step: true while the instance runs, false when it is finished.
    virtual bool Update();
    // One activation (activated, momentary, activated_fused); true when it fired.
    bool Fire();
    // Fires and starts firing a momentary or activated_fused instance (nothing while it fires).
    void BeginMomentary();
    void EndFiring();
    // The next update finishes an active instance.
    void Expire();
    void Finish();
    // A powerup that is used up as it is collected: every effect runs its pick-up actions on the owner, its
    // start and end actions on the targets it gathers then, and its drop actions on the owner, once.
    void RunOneShot();

    // ---- Queries ----
    // The activations left for activated and activated_fused; otherwise the seconds left: from the charge
    // when it is not 0, else from the end time when one is set, else 0 with activations left and -1 without.
    float GetAmount() const;
    // Whether the amount reaches the type's Cap (false without a cap).
    bool HasEnough() const;
    bool HasFiredEffect() const;
    // The instance's record of the powerup checksum, appended to out, little-endian: the network id (16
    // bits), then the end time for timed, the activations for activated, the seconds left as a float for
    // momentary (32 bits). Inactive instances, and instant and activated_fused ones, add nothing.
    void WriteChecksum(std::vector<std::uint8_t>* out) const;

    // ---- IParameterChangeRecorder ----
    void RecordChange(int keyA, int keyB, float value, IParameterChangeOwner* owner) override;
    void ForgetChange(int keyA, int keyB, IParameterChangeOwner* owner) override;
    const std::vector<RecordedChange>& GetRecordedChanges() const { return m_changes; }

    CPowerupType* GetType() const { return m_type; }
    CVehicle* GetVehicle() const { return m_vehicle; }
    const std::vector<std::unique_ptr<CPowerupEffectInstance>>& GetEffects() const { return m_effects; }
    const QV::CDataObject& GetAwardData() const { return m_awardData; }
    // The additional parameters the action scripts receive (accessory runs write "is_solid" into them).
    QV::CDataObject& GetAwardData() { return m_awardData; }
    void SetAwardData(const QV::CDataObject& data) { m_awardData.Assign(data); }
    std::uint64_t GetSequence() const { return m_sequence; }
    CPowerupAudio& GetAudio() { return *m_audio; }

    // The instance's state, as the holder, the events and the HUD read and set it.
    std::int32_t startTime = 0;
    std::int32_t endTime = 0;       // 0: none
    std::int32_t preFireTime = 0;   // the step of the last activation; 0: cleared
    std::int32_t charge = 0;        // ms of charge left; -1 after expiry
    std::int32_t finishTime = 0;    // 0: not finished
    float realStartTime = 0.0f;     // mechanics seconds of the (re)start (orders the selection)
    float fireGameTime = 0.0f;          // mechanics seconds
    float deactivationGameTime = 0.0f;  // mechanics seconds
    std::int32_t activations = 0;
    bool active = false;
    bool removed = false;
    bool selected = false;
    bool firing = false;
    bool hasRun = false;
    bool selectNextRequest = false;
    float remainingAtStart = 0.0f;  // seconds, for displays

private:
    bool IsMomentaryKind() const;
    // Whether the instance goes on running (the update's step 4).
    bool IsStillRunning() const;
    void RestoreChanges();

    CPowerupType* m_type;
    CVehicle* m_vehicle;
    std::vector<std::unique_ptr<CPowerupEffectInstance>> m_effects;
    QV::CDataObject m_awardData;
    std::vector<RecordedChange> m_changes;
    std::uint64_t m_sequence;
    std::unique_ptr<CPowerupAudio> m_audio;
};
