// Keys of script arguments that name a definition.
#include "engine/scripting/binding/qv_LuaNameKey.h"

#include <string>

#include "engine/scripting/stack/qv_LuaStack.h"
#include "engine/system/hash/qv_CrcKey.h"

std::uint32_t qv_Lua_GetIdOrNameCrc(QV::CLuaStack& stack) {
    // The test is on the Lua type, not on convertibility, so the string "42" is hashed as a name
    // while the number 42 is the key.
    if (lua_type(stack.getState(), 1) == LUA_TNUMBER) {
        std::uint32_t key = 0;
        stack.get_qvU32(key);
        return key;
    }
    std::string text;
    stack.get_textAsString(text);
    return qv_String_Crc32OrZero(text.c_str());
}
