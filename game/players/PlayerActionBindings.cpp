/*
 * Maps keys to actions with a stored pressed flag: Update polls the input for the bound actions,
 * and IsPressed reads what that poll left.
 */
#include "game/players/PlayerActionBindings.h"

#include "engine/input/qv_ControlQueries.h"

// Rebinding also drops the old flag, so the key reads unpressed until the next Update.
void PlayerActionBindings::Bind(int key, int action) { m_bindings[key] = Binding{action, false}; }

void PlayerActionBindings::Update(int slot) {
    for (auto& [key, binding] : m_bindings) binding.pressed = qv_Control_IsActionPressed(binding.action, slot) != 0;
}

bool PlayerActionBindings::IsPressed(int key) const {
    const auto found = m_bindings.find(key);
    return found != m_bindings.end() && found->second.pressed;
}

int PlayerActionBindings::GetAction(int key) const {
    const auto found = m_bindings.find(key);
    return found != m_bindings.end() ? found->second.action : 0;
}
