// The undo events of powerup targets, filed in the dynamics history at the time of the change they
// follow; a rewind past that time applies them:
//
//   event                     holds                                  Apply
//   CTargetListEvent          a copy of the seven lists, the lists   the copy back into the live lists
//   CSustainEffectEvent       the effect instance                    clears its fired flag
//   CDontSustainEffectEvent   the effect instance                    sets its fired flag
//
// The events name what they write to as their owner; the live lists' keeper and the effect instance take
// their events out of the history when they go, so an event never reaches freed memory.
//
// Threads: the game update.
#pragma once

#include "engine/dynamics/history/qv_DynConfigEvent.h"
#include "game/powerups/targets/PowerupTargetRecords.h"

class CPowerupEffectInstance;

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
