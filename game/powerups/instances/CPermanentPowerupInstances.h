// CPermanentPowerupInstances and CPermanentPowerupInstance: the powerups a vehicle holds for the whole race
// because its tuning names them (the vehicle's set of held powerup names, awarded at set-up, on reset and on
// a desynchronisation's recovery). They are ordinary powerup types run by the ordinary instance machinery,
// in a second holder of the vehicle whose instances never run out:
//
//   kind                               each step while held
//   timed, momentary, activated_fused  the effects' continuous step, then their periodic actions
//   instant, activated                 the continuous step only while an effect is fired; periodic actions
//
// An instance ends only through RemoveAll or a rewind to (or before) its start; expiring it changes its end
// time, activations and charge but not its running. Adding works as the ordinary holder's AddPowerup (an
// award repeated without a removal stacks onto the held instance by the type's Accumulate and Cap).
//
// The manager updates the holder once per mechanics step, after the ordinary holder, while the vehicle is
// not wrecked. While it holds a type of an exclusivity group, the vehicle is full for every ordinary type of
// that group (CPowerupType::TryCollect).
//
// Ownership and threads: as the ordinary holder (CCurrentPowerupInstances.h).
#pragma once

#include "game/powerups/instances/CCurrentPowerupInstances.h"
#include "game/powerups/instances/CPowerupTypeInstance.h"

class CPermanentPowerupInstance : public CPowerupTypeInstance {
public:
    using CPowerupTypeInstance::CPowerupTypeInstance;
    // True while held: no time-out (see the header comment); false after a rewind before the start.
    bool Update() override;
};

class CPermanentPowerupInstances : public CCurrentPowerupInstances {
public:
    explicit CPermanentPowerupInstances(CVehicle* vehicle) : CCurrentPowerupInstances(vehicle) {}
    ~CPermanentPowerupInstances() override;

    // Without the delete flag the removed instances are kept aside for the span of the undo history, so a
    // rewind across the removal (their drop events applied) lists them again; with it they go at once.
    void RemoveAll(bool deleteInstances) override;
    // Lists again the removed instances a rewind revived, lets go of those the history no longer reaches,
    // then updates as the ordinary holder.
    void Update() override;
    // The removed instances kept aside.
    std::size_t CountRemovedKept() const { return m_removed.size(); }

private:
    std::vector<std::unique_ptr<CPowerupTypeInstance>> m_removed;
    std::int32_t removedAt = 0;

protected:
    std::unique_ptr<CPowerupTypeInstance> MakeInstance(CPowerupType* type, const QV::CDataObject& data,
                                                       std::uint64_t sequence) const override;
};
