/*
 * Both events do nothing without a checkpoint, and the enabled flag travels as an integer,
 * non-zero for enabled.
 */
#include "game/levels/accessories/CheckpointEvents.h"

#include "game/levels/accessories/CCheckpoint.h"

void CCheckPointNetEvent::Apply() {
    if (m_checkpoint) Checkpoint_SetDisplayState(*m_checkpoint, m_value);
}

void CCheckPointEnableEvents::Apply() {
    if (m_checkpoint) Checkpoint_SetEnabled(*m_checkpoint, m_value != 0);
}
