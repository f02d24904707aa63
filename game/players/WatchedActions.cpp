/*
 * Keeps a record per assigned slot; the answers come from the state stored by the last Poll, not
 * from the device itself.
 */
#include "game/players/WatchedActions.h"

#include "engine/input/qv_ControlQueries.h"

int WatchedActions::Assign(int slot, int action) {
    // Creates the record on first use. On a reassignment State keeps the old action's result until
    // the next Poll.
    WatchedAction& entry = m_entries[slot];
    entry.Action = action;
    entry.Set = true;
    return action;
}

const WatchedAction* WatchedActions::Find(int slot) const {
    const auto found = m_entries.find(slot);
    return found != m_entries.end() ? &found->second : nullptr;
}

void WatchedActions::Poll() {
    for (auto& [slot, entry] : m_entries) entry.State = qv_Control_IsActionPressed(entry.Action, m_device);
}

bool WatchedActions::IsPressed(int slot) const {
    const WatchedAction* entry = Find(slot);
    return entry && entry->State != 0;
}

int WatchedActions::GetAction(int slot) const {
    const WatchedAction* entry = Find(slot);
    return entry ? entry->Action : 0;
}
