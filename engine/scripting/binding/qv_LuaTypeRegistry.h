// The Lua type registry: value types that a particular script state must know (the visual-effects state)
// enter themselves here during static initialisation, and that state's start-up registers every entry,
// in the order they were entered, while it holds the state's lock.
#pragma once

#include <cstddef>

#include "engine/scripting/state/qv_LuaState.h"

namespace QV {

class ILuaTypeEntry {
public:
    virtual ~ILuaTypeEntry() = default;
    // Registers the type with the provider's state.
    virtual void Register(ILuaStateProvider& host) = 0;
};

// The entry of a type whose static LuaRegister(lua_State*) registers it as a Lua class.
template <class T>
class LuaTypeEntry : public ILuaTypeEntry {
public:
    void Register(ILuaStateProvider& host) override {
        CStack stack(host);
        T::LuaRegister(stack.getState());
    }
};

}  // namespace QV

// Appends an entry (owned by the registry from then on; null is ignored).
void qv_RegisterLuaTypeEntry(QV::ILuaTypeEntry* entry);
std::size_t qv_LuaTypeEntryCount();
QV::ILuaTypeEntry* qv_LuaTypeEntryAt(std::size_t index);
// Registers every entry with the host, in registration order.
void qv_LuaRegisterTypeEntries(QV::ILuaStateProvider& host);
// Makes sure the process-wide entry list exists (it is made empty on first use and never shrinks).
void qv_Script_CreateLuaTypeEntryList();
// Registers every entry with the context, in registration order (each entry takes the context's lock).
void qv_Script_RunBindingHooks(QV::ILuaStateProvider& context);
// The same on the shared script state of the active data, inside one use of that service; nothing when
// there is no such service or state yet.
void qv_Script_RunBindingHooksOnActiveData();
