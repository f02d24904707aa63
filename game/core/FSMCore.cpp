/*
 * Looks up the next state in an ordered map by a combined state and event key, and moves the
 * machine only when the lookup names a different state.
 */
#include "game/core/FSMCore.h"

#include "engine/system/diag/qv_Debug.h"

FSMCore::FSMCore() { qv_DebugPrintf("FSM CORE CTOR"); }

void FSMCore::AddTransition(std::uint16_t state, std::uint16_t event, std::uint16_t next) {
    m_transitions[FSMKey(state, event)] = next;
}

std::uint16_t FSMCore::GetTransition(std::uint16_t state, std::uint16_t event) const {
    const auto row = m_transitions.find(FSMKey(state, event));
    return row == m_transitions.end() ? kQvFSMNoState : row->second;
}

bool FSMCore::HandleEvent(std::uint16_t event) {
    // A state's own row that leads nowhere does not hide the any-state row.
    const std::uint16_t current = GetState();
    std::uint16_t next = GetTransition(current, event);
    if (next == kQvFSMNoState) next = GetTransition(kQvFSMAnyState, event);
    if (next == kQvFSMNoState || next == current) return false;
    // Stored before the listener runs, so a GetState call inside OnStateChanged already answers
    // the new state.
    SetState(next);
    if (m_listener) m_listener->OnStateChanged(next);
    return true;
}
