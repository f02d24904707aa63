// The freeze policy of a pedestrian: in a single-player race a ped far from every vehicle and from the ped
// manager's focus point stops thinking and animating until its freeze runs out, it is hit, or the focus
// point comes near. A network race's peds never freeze (every machine must step them alike).
//
// Threads: the thread that steps the peds.
#pragma once

class CPed;

class CPedFreeze {
public:
    // Peds nearer than this (160 units) to a vehicle or to the focus point stay awake; compared squared.
    static constexpr float kAwakeDistanceSquared = 25600.0f;
    // The squared distance to the focus point when there is none.
    static constexpr float kNoFocusDistanceSquared = 1000000.0f;

    explicit CPedFreeze(CPed* ped) : m_ped(ped) {}
    virtual ~CPedFreeze() = default;
    CPedFreeze(const CPedFreeze&) = delete;
    CPedFreeze& operator=(const CPedFreeze&) = delete;

    virtual bool TryFreeze() = 0;
    virtual void Update() = 0;
    virtual void Unfreeze() = 0;
    virtual void WakeIfNear() = 0;

    bool IsFrozen() const { return m_endTime != -1.0f; }
    // Game seconds at which the freeze ends; -1 when not frozen.
    float GetEndTime() const { return m_endTime; }

protected:
    CPed* m_ped;
    float m_endTime = -1.0f;
};

class CPedFreezeDisabled : public CPedFreeze {
public:
    using CPedFreeze::CPedFreeze;
    bool TryFreeze() override { return false; }
    void Update() override {}
    void Unfreeze() override {}
    void WakeIfNear() override {}
};

class CPedFreezeSinglePlayer : public CPedFreeze {
public:
    using CPedFreeze::CPedFreeze;
    bool TryFreeze() override;
    void Update() override;
    void Unfreeze() override { m_endTime = -1.0f; }
    void WakeIfNear() override;

private:
    float FocusDistanceSquared() const;
};
