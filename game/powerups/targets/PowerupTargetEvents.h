// The undo events of powerup targets, filed in the dynamics history at the time of the change they
// follow; a rewind past that time applies them:
//
//   event                     holds                                  Apply
//   CTargetListEvent          a copy of the seven lists, the lists   the copy back into the live lists
//
// (The effect instance's sustain events are the instances', instances/PowerupInstanceEvents.h.)
//
// The event names what it writes to as its owner; the live lists' keeper takes its events out of the
// history when it goes, so an event never reaches freed memory.
//
// Threads: the game update.
#pragma once

#include "engine/dynamics/history/qv_DynConfigEvent.h"
#include "game/powerups/targets/PowerupTargetRecords.h"

class CTargetListEvent final : public qvIDynConfigEvent {
public:
    CTargetListEvent(const PowerupTargetLists& saved, PowerupTargetLists* live) : m_saved(saved), m_live(live) {}
    void Apply() override { *m_live = m_saved; }
    void Release() override { delete this; }
    const void* GetOwner() const override { return m_live; }
    const PowerupTargetLists& GetSaved() const { return m_saved; }

private:
    PowerupTargetLists m_saved;
    PowerupTargetLists* m_live;
};
