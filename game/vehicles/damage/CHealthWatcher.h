// Health watchers: how a vehicle hears the health of one of its systems-damage units.
//
// The systems damage tells a unit's watcher the unit's health after every evaluation. CHealthWatcher turns
// that health into a damage amount (1 - health) written to a float the vehicle chose, so the vehicle's
// overall and engine damage values follow the units without polling them.
//
// Threads: told on the game-update thread, by the evaluation.
#pragma once

class qvDynRig;

class IDamageUnitHealthWatcher {
public:
    virtual ~IDamageUnitHealthWatcher() = default;
    // The unit's health after an evaluation: 1 undamaged, 0 destroyed.
    virtual void OnHealthChanged(float health) = 0;
};

class CHealthWatcher : public IDamageUnitHealthWatcher {
public:
    // The target must outlive the watcher (it is a field of the vehicle that owns both).
    CHealthWatcher(qvDynRig* rig, float* target);

    void OnHealthChanged(float health) override;

    qvDynRig* GetRig() const { return m_rig; }

private:
    qvDynRig* m_rig;   // the vehicle's rig, kept for the vehicle's own use
    float* m_target;
};
