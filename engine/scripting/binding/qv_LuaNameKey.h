// qv_Lua_GetIdOrNameCrc: reads a script argument that names a definition either by its key or by its
// name: a number is the key itself, a text is keyed by its CRC-32 (0 for the empty text). The effects'
// bindings use it wherever a script may pass an id or a name.
#pragma once

#include <cstdint>

namespace QV {
class CLuaStack;
}

// Takes the first argument (a number, or anything the stack's text read accepts, which raises the
// parameter-mismatch error otherwise) and returns its key.
std::uint32_t qv_Lua_GetIdOrNameCrc(QV::CLuaStack& stack);
