// engine/scripting: the engine's Lua layer. The state and its lock, the typed argument stack through
// which every binding exchanges values with Lua, table handles, the boxed engine values, wide strings,
// the class-binding core and the script contexts built on them.
//
// qv_LuaTypes: what every file of the layer shares: the Lua 5.1 headers, the engine's scalar type names
// that appear in binding signatures and messages, and the integer keys of the Lua registry under which
// the binding layer keeps its data.
//
// The Lua library is Debian's C++ build of Lua 5.1: its C API keeps C linkage (hence lua.hpp), while a
// raised Lua error travels as a C++ exception, so objects between the raise and the protected call are
// destroyed normally. No exception of ours may travel through a Lua frame: every function that Lua
// calls goes through qv_LuaGuard.h, which turns engine and standard exceptions into Lua errors.
#pragma once

#include <cstdint>

#include <lua.hpp>

// Scalar names of the binding signatures; the messages name the expected type by them ("[expected qvU32]").
using qvBool = bool;
using qvU8 = std::uint8_t;
using qvS8 = std::int8_t;
using qvU16 = std::uint16_t;
using qvS16 = std::int16_t;
using qvU32 = std::uint32_t;
using qvS32 = std::int32_t;
using qvU64 = std::uint64_t;
using qvS64 = std::int64_t;
using qvScalar = float;
using qvDouble = double;
using qvText = const char*;

namespace QV {

// Integer keys of the Lua registry used by the binding layer (raw integer gets only). Every slot up to
// the last exists from the moment an owning state is made: 1 to 7 as tables, the others as false until
// their first use, and none is ever set to nil. Lua's own references in the registry (luaL_ref, which
// takes the registry's length plus one) so always come after them, instead of taking a slot whose owner
// would later read the referenced value as its own.
enum LuaRegistrySlot : int {
    kLuaRegObjectCache = 1,        // native object address (light userdata) -> its one Lua wrapper
    kLuaRegThreadAnchors = 2,      // CLuaState address -> its working thread, so the thread stays alive
    kLuaRegClassMetatables = 3,    // class name -> class metatable
    kLuaRegObjectCells = 4,        // native object address -> the cell of its Lua values (weak values)
    kLuaRegReferences = 5,         // engine reference number -> referenced function; key 0: free list
    kLuaRegReferenceCounts = 6,    // engine reference number -> its count
    kLuaRegTables = 7,             // CLuaTable address (light userdata) -> the table it holds
    kLuaRegThunktorMetatable = 8,  // metatable of thunktor userdata
    kLuaRegPendingStatement = 9,   // the console's unfinished statement text
    kLuaRegPackageRequire = 10,    // the package library's own require
    kLuaRegCustomIndexKey = 11,    // the string "__0", so that the index functions need not make it per call
    kLuaRegMainThread = 12,        // the state's main thread, as CLuaStack::getMainState finds it
    kLuaRegLastSlot = kLuaRegMainThread,
    kLuaRegFirstLazySlot = kLuaRegThunktorMetatable,  // slots from here on hold false until first use
};

// Tells the overloads of one operation apart where the interface needs several forms of it.
template <class T>
struct LuaForm {};

}  // namespace QV

// Pushes the registry table kept under slot (nil when the slot is empty).
inline void qv_LuaPushRegistrySlot(lua_State* L, int slot) { lua_rawgeti(L, LUA_REGISTRYINDEX, slot); }
