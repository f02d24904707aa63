// CDynamicsManager: the world-wide dynamics parameters that race scripts may change for a while: the
// gravity, the pinball strength and the joint strength multiplier.
//
// Each change is a CDynamicsParameterConfigEvent owned by the script context that made it (the race's
// current parameter-change recorder), so that the context can withdraw it when it ends, and in a race that
// records configuration events it is filed in the dynamics' undo history, so that a roll-back takes it
// back (or brings a withdrawn one back). The effective value of a parameter is recomputed after every
// change from its base value and its active events, in list order:
//
//   chosen = base; factor = 1
//   set event:   chosen = its value when that lies farther from base than chosen (a tie keeps the earlier)
//   scale event: factor *= its value
//   effective = chosen * factor
//
// The race makes one manager when it is constructed and deletes it with itself; while it lives, GetInstance
// names it. Scripts reach it as the Lua class "CDynamicsManager". Its construction also sets the physics'
// small-object speed limit from the game parameters (PhysicsSmallObjectSpeedLimit, in miles per hour).
//
// While the pinball strength is not 0, the manager's contact handler (the physics' contact-items hook,
// installed for the manager's life) kicks bodies away from fixed surfaces: a body that hits the level or a
// body welded in place, or is hit by a welded body, gets a speed change along the contact normal of
// impulse x strength / mass (at most 100 m/s, and never past the maximum pinball speed) and the "pinball"
// sound. Free accessories, vehicles and pedestrians (twice as hard) are kicked while fewer bodies than the
// active-object limit are awake (a vehicle's main body whatever the count); a car standing on its wheels
// is not kicked off the ground under them, and bodies marked kQvPoolPinballDisabled are never kicked.
//
// Threads: the thread that runs the race's game update (scripts under their state's lock, the history's
// roll-backs); nothing here takes a lock of its own.
#pragma once

struct qvNetMember;

#include <array>
#include <cstdint>

#include "engine/dynamics/events/qv_TimedEventBuffer.h"
#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/dynamics/history/qv_DynConfigEvent.h"
#include "engine/scripting/binding/qv_LuaClass.h"
#include "engine/system/objects/qv_ReferenceCount.h"
#include "game/tuning/IParameterChangeRecorder.h"

class CDynamicsManager;

namespace QV {
class Lump;
}
struct qvContactItem;

// The data of a pinball bounce event (event kind 0): the body's scene node and its world velocity change.
struct PinballVelocityChange {
    QV::Lump* node;
    qvV3 change;
};

// One change of one parameter. The manager's list holds it from creation until it is undone, released
// or the manager resets; each filing in the history holds one more reference.
class CDynamicsParameterConfigEvent final : public qvIDynConfigEvent, public QV::ReferenceCount {
public:
    static constexpr std::int32_t kActive = -1;

    CDynamicsParameterConfigEvent(CDynamicsManager* owner, int parameter, std::int32_t created, float value,
                                  int mode, IParameterChangeRecorder* recorder);
    // Leaves its list.
    ~CDynamicsParameterConfigEvent() override;

    // A roll-back past the event: an active event never happened (it leaves its list); a withdrawn one is
    // active again and its recorder is told again.
    void Apply() override;
    // Drops one reference; the last deletes the event.
    void Release() override { QV::ReferenceCount::Release(); }
    const void* GetOwner() const override;

    CDynamicsManager* GetManager() const { return m_owner; }
    int GetParameter() const { return m_parameter; }
    float GetValue() const { return m_value; }
    int GetMode() const { return m_mode; }
    IParameterChangeRecorder* GetRecorder() const { return m_recorder; }
    std::int32_t GetCreated() const { return m_created; }
    std::int32_t GetWithdrawnAt() const { return m_withdrawnAt; }
    bool IsActive() const { return m_withdrawnAt == kActive; }
    void Withdraw(std::int32_t time) { m_withdrawnAt = time; }

    // The list link: the next event, and the link field that points at this one (null while unlinked).
    CDynamicsParameterConfigEvent* next = nullptr;
    CDynamicsParameterConfigEvent** link = nullptr;

private:
    CDynamicsManager* m_owner;
    int m_parameter;
    std::int32_t m_created;
    std::int32_t m_withdrawnAt = kActive;
    float m_value;
    int m_mode;
    IParameterChangeRecorder* m_recorder;
};

class CDynamicsManager : public QV::CLuaClass<CDynamicsManager>,
                         public IParameterChangeOwner,
                         public QV::IDynEventPlayer {
public:
    static constexpr const char* kLuaClassName = "CDynamicsManager";
    static constexpr bool kLuaConstructible = false;
    static const QV::LuaClassMethod<CDynamicsManager> kLuaMethods[];

    enum Parameter : int {
        kGravity = 0,
        kPinballStrength = 1,
        kJointStrengthMultiplier = 2,
        kParameterCount = 3,
    };

    // Takes the base values from the game parameters and sets the dynamics' gravity from them.
    CDynamicsManager();
    // Empties the lists (taking the events out of the history first).
    ~CDynamicsManager() override;
    CDynamicsManager(const CDynamicsManager&) = delete;
    CDynamicsManager& operator=(const CDynamicsManager&) = delete;

    // The manager while one lives, else null.
    static CDynamicsManager* GetInstance();

    // ---- Lua methods: each reads one number and returns nothing ----
    int ScaleGravity(IStack& stack);
    int SetPinballStrength(IStack& stack);
    int SetJointStrengthMultiplier(IStack& stack);

    // A set (mode 1) of the parameter by the current recorder: replaces that recorder's earlier set; a
    // value equal to the base value only withdraws it.
    void SetParameter(int parameter, float value);
    // A scale (mode 2) of the parameter by the current recorder, replacing its earlier scale.
    void ScaleParameter(int parameter, float factor);
    // Withdraws the first active event of the parameter with the mode and the recorder; false when there
    // is none (nothing changes then).
    bool EndChange(int parameter, int mode, IParameterChangeRecorder* recorder) override;
    // Deletes every event and restores the gravity, the pinball strength and the joint strength
    // multiplier; the base values stay. Run at every start and restart of the race.
    void Reset();

    // Event kind 0, a pinball bounce (PinballVelocityChange): adds the change to the world velocity of the
    // node's body unless it is frozen, then caps the speed at the maximum pinball speed. Other kinds and
    // malformed data are ignored.
    static constexpr int kPinballVelocityEvent = 0;
    void PlayEvent(int type, const std::uint8_t* data, int size) override;
    // The maximum pinball speed in metres per second (the game parameter is in miles per hour).
    float GetMaxPinballSpeed() const { return m_maxPinballSpeed; }
    std::int32_t GetPinballActiveObjectLimit() const { return m_activeObjectLimit; }

    // The physics' contact-items hook while a manager lives: each item of the tick, to the live manager.
    static void OnContactItems(int count, void* items);
    // The session's fix-up handler: the damage of the object the host just sent a member a fix of.
    static void OnFixupRequest(QV::Lump* lump, qvNetMember* member, std::uint32_t number);

    float GetBaseValue(int parameter) const { return m_base[static_cast<std::size_t>(parameter)]; }
    float GetEffectiveValue(int parameter) const { return m_effective[static_cast<std::size_t>(parameter)]; }
    float GetPinballStrength() const { return GetEffectiveValue(kPinballStrength); }
    // The events of the parameter in list order, active or withdrawn.
    const CDynamicsParameterConfigEvent* GetFirstEvent(int parameter) const {
        return m_lists[static_cast<std::size_t>(parameter)].first;
    }

    // For the events: recompute a parameter after its list changed, and take an event out of its list.
    void Recompute(int parameter);
    static void Unlink(CDynamicsParameterConfigEvent* event);

private:
    struct EventList {
        CDynamicsParameterConfigEvent* first = nullptr;
        CDynamicsParameterConfigEvent** lastLink = nullptr;  // the link field of the last event (or &first)
    };

    void Change(int parameter, int mode, float value);
    void Append(int parameter, CDynamicsParameterConfigEvent* event);
    void DeleteEvents();
    void ApplyGravity(float value);
    int ReadAndChange(IStack& stack, int parameter, int mode);
    void HandleContact(const qvContactItem& item);
    // The speed change of a kick along the normal (in the body's axes) for an impulse at a strength.
    void Bounce(QV::Lump* lump, const qvV3& normal, float impulse, float strength);

    std::array<EventList, kParameterCount> m_lists;
    std::array<float, kParameterCount> m_base{};
    std::array<float, kParameterCount> m_effective{};
    float m_maxPinballSpeed = 0.0f;
    float m_maxPinballSpeedSquared = 0.0f;
    std::int32_t m_activeObjectLimit = 0;
    // The contact-items hook the manager replaced, put back when it goes.
    void (*m_previousContactItems)(int count, void* items) = nullptr;
};
