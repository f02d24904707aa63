// qv_LuaWideString: UTF-16 text in scripts, the Lua class "widestr".
//
// Localised and user-visible text is UTF-16 in the engine; Lua strings are bytes. Wide text therefore
// travels to scripts as a "widestr" value, whose box (the holder) designates the wide string it stands
// for and owns it unless it only borrows one (a string-table entry). Scripts cut ("sub"), replace
// ("gsub", first occurrence only), upper-case, search ("find", plain text, 0-based), measure ("len", #),
// compare (==, <, <=) and concatenate (..) wide text without converting it; "tostring" narrows it (units
// from 256 up become the byte 0xA4). Positions count UTF-16 code units. Arithmetic, calls, field writes
// and fields that are not method names raise errors naming the operation.
//
// The global "widestr" constructs one from its first argument (a UTF-8 string, another wide string, a
// number as its 32-bit integer, a boolean); without arguments it makes an empty value.
#pragma once

#include <string>

#include "engine/scripting/binding/qv_LuaValueBinding.h"

// The holder behind a "widestr" value.
struct qvLuaWideBox {
    std::u16string* text;   // the string the value stands for (null: empty)
    std::u16string* owned;  // the string the holder owns and frees (null when it borrows)
};

extern const QV::LuaValueType kQvLuaWideStringType;
using qvLuaWideStringBinding = QV::LuaValueBinding<kQvLuaWideStringType>;

// Pushes a value owning a copy of text; nil when it cannot be allocated.
void qv_LuaPushWideString(lua_State* L, const char16_t* text, std::size_t length);
inline void qv_LuaPushWideString(lua_State* L, const std::u16string& text) {
    qv_LuaPushWideString(L, text.data(), text.size());
}
// Pushes a value that borrows text (which must outlive every Lua use of it); nil on allocation failure.
void qv_LuaPushWideBorrowed(lua_State* L, const std::u16string* text);
// The holder of a "widestr" value at index, or null.
qvLuaWideBox* qv_LuaToWideBox(lua_State* L, int index);
// The text of a "widestr" value at index (an empty value gives an empty string), or null.
const std::u16string* qv_LuaToWideString(lua_State* L, int index);
// The text of a value used as text by the wide-string methods: a string (UTF-8 decoded), a "widestr"
// (copied), a number (its 32-bit integer in decimal), a boolean ("true"/"false"). False for anything else.
bool qv_LuaWideArgText(lua_State* L, int index, std::u16string& out);
