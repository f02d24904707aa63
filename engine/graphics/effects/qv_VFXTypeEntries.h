// The effects' value types in the Lua type registry (qv_LuaTypeRegistry.h).
//
// At program start the effects enter one type entry per script-visible value type, in this order: the
// unsigned pair, the colour, the colour pair, the lump record, the named vector, the int, colour and float
// keyframes, the lump list, then the conversion table, the modifier channel and the subscriptions. The
// script start-up of the effects (qv_VFX_Reload) asks every entry of the registry, in order, to register
// its class on the shared script state.
#pragma once

#include <cstddef>

inline constexpr std::size_t kQvVFXTypeEntryCount = 12;

// Makes sure the effects' entries are in the registry (they are entered at program start; this is what
// ties them to the effects' start-up).
void qv_VFX_EnsureTypeEntries();
