// The undo events of a checkpoint, filed in the dynamics history by its setters in a networked race: a
// rewind past the change applies the event, which puts the value the checkpoint had before it back (the
// display state through Checkpoint_SetDisplayState, so its lumps follow; the enabled flag through
// Checkpoint_SetEnabled). Neither files another event, as no event is filed while the history rewinds.
//
// Each event names its checkpoint as its owner; a checkpoint that goes takes its events out of the history
// first, so an event never reaches a deleted checkpoint.
//
// Threads: the game-update thread.
#pragma once

#include <cstdint>

#include "engine/dynamics/history/qv_DynConfigEvent.h"

class CCheckpoint;

class CCheckPointNetEvent : public qvIDynConfigEvent {
public:
    CCheckPointNetEvent(CCheckpoint* checkpoint, std::int32_t previousState)
        : m_checkpoint(checkpoint), m_value(previousState) {}
    void Apply() override;
    void Release() override { delete this; }
    const void* GetOwner() const override { return m_checkpoint; }

private:
    CCheckpoint* m_checkpoint;
    std::int32_t m_value;
};

class CCheckPointEnableEvents : public qvIDynConfigEvent {
public:
    CCheckPointEnableEvents(CCheckpoint* checkpoint, bool previousEnabled)
        : m_checkpoint(checkpoint), m_value(previousEnabled ? 1 : 0) {}
    void Apply() override;
    void Release() override { delete this; }
    const void* GetOwner() const override { return m_checkpoint; }

private:
    CCheckpoint* m_checkpoint;
    std::int32_t m_value;
};
