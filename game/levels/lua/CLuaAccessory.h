// CLuaAccessory: a script's handle on an accessory placement of the level, and the two script-visible
// collections of handles (QV::CLuaCollection<CLuaAccessory> by value, QV::CLuaCollection<CLuaAccessory *>
// by pointer) that the level set-up hands its scripts.
//
// Ownership: a handle shares its placement (the track's placements hold the same record once it is
// entered there), so a placement a handle made when it was read from a table lives as long as a handle or
// the track still names it; a handle made by a script dies with its Lua value, never its placement.
//
// The handle's fields ("name", "type", "layer", "transform", ...) and its text are those of
// LuaAccessoryFields.h; a write also moves the live accessory of the handle's name (the "AccessoryManager"
// class is in CAccessoryPicker.h). A pointer collection takes only handles of the "CLuaAccessory" class:
// any other object or address raises "Invalid object reference passed to C++".
//
// Threads: under the Lua state's lock (the level set-up's scripts).
#pragma once

#include <memory>
#include <string>

#include "engine/scripting/binding/qv_LuaCollection.h"
#include "game/levels/data/CAccessoryPlacement.h"

struct lua_State;

// The Lua class name; its address is the class's tag, so every push and check names it through this.
inline constexpr char kQvLuaClassAccessory[] = "CLuaAccessory";
// The colour a reused placement starts from when a table is read into its handle.
inline constexpr std::uint32_t kQvLuaAccessoryResetColour = 0xFF000000u;

struct CLuaAccessory {
    std::shared_ptr<CAccessoryPlacement> placement;  // none in a new handle
    std::string name;                                // the placement's key in the level's placements
};

// Registers the "CLuaAccessory" class (its constructor makes an empty handle that Lua owns).
void LuaAccessory_Register(lua_State* L);
// Pushes a new handle that Lua owns, sharing the placement of the one given.
void LuaAccessory_PushHandle(lua_State* L, const CLuaAccessory& handle);
// Reads the table at position 1 into the handle: a placement it has is reset (name, type and layer empty,
// colour 0xFF000000, the identity placement; the race index, animation values and flags stay), else a new
// one is made; then the table's text-keyed entries go to the handle's properties, and the live accessory of
// the handle's name follows what they wrote (once every entry is read). A value that is not a table changes
// nothing. Position 1 is taken in every case.
void LuaAccessory_Read(QV::CLuaStack& stack, CLuaAccessory& handle);

namespace QV {

template <>
struct LuaCollectionItem<CLuaAccessory> {
    // The item as a "CLuaAccessory" value that follows the item (a reference into the collection).
    static void Push(CLuaStack& stack, CLuaCollection<CLuaAccessory>& c, std::uint32_t at);
    static void Read(CLuaStack& stack, CLuaAccessory& item) { LuaAccessory_Read(stack, item); }
    static void AppendText(std::string& out, const CLuaAccessory& item);
    // The collection's whole text (its "__tostring"): the keyed list of records.
    static void WriteCollectionText(std::string& out, const CLuaCollection<CLuaAccessory>& c);
};

template <>
struct LuaCollectionItem<CLuaAccessory*> {
    // The stored pointer as a light userdata (nil for none).
    static void Push(CLuaStack& stack, CLuaCollection<CLuaAccessory*>& c, std::uint32_t at);
    // nil stores none; a "CLuaAccessory" value stores its handle; any other userdata raises; anything else
    // prints the traceback and stores nothing.
    static void Read(CLuaStack& stack, CLuaAccessory*& item);
    static void AppendText(std::string& out, CLuaAccessory* item);
};

}  // namespace QV

using LuaAccessoryCollection = QV::CLuaCollection<CLuaAccessory>;
using LuaAccessoryPointerCollection = QV::CLuaCollection<CLuaAccessory*>;
