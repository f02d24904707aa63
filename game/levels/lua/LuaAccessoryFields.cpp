/*
 * Maps field names to members of the placement record in both directions and carries changes to
 * the running track. A write has two separate steps: LuaAccessory_ApplyField parses the script's
 * value into the record, then LuaAccessory_ApplyToLive works from the record, not from the value,
 * to alter the instance found by the handle's name. The small readers check a value's form and
 * leave their target as it was when they refuse it. The text writers use the same field names but
 * take the transform from the live instance when there is one.
 */
#include "game/levels/lua/LuaAccessoryFields.h"

#include <strings.h>

#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <vector>

#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/pool/qv_DynPool.h"
#include "engine/physics/core/qv_PhysicsRest.h"
#include "game/levels/accessories/IAccessoryTrack.h"
#include "game/levels/accessories/TrackAccessorySet.h"

#include <lua.hpp>

namespace {

constexpr std::uint32_t kQvOpaque = 0xFF000000u;

// A boolean as set-up tables write it.
bool ReadFlag(lua_State* L, int index, bool* out) {
    switch (lua_type(L, index)) {
        case LUA_TBOOLEAN: *out = lua_toboolean(L, index) != 0; return true;
        case LUA_TNUMBER: *out = lua_tonumber(L, index) != 0.0; return true;
        case LUA_TSTRING: {
            const char* text = lua_tostring(L, index);
            char* end = nullptr;
            const double number = std::strtod(text, &end);
            // The whole text must parse for it to count as a number: "0.0" gives false and "2"
            // gives true, while "0abc" stops early, goes to the word comparison and gives true.
            if (end != text && *end == '\0') {
                *out = number != 0.0;
            } else {
                *out = strcasecmp(text, "false") != 0;
            }
            return true;
        }
        default: return false;
    }
}

// A number that the record's float fields can hold: finite and within the float range (a placement's data
// comes from a level's script, and a value past it is of the wrong form as a text is).
bool ReadNumber(lua_State* L, int index, double* out) {
    // lua_isnumber also accepts text that converts, so "12.5" passes as 12.5.
    if (!lua_isnumber(L, index)) return false;
    const double number = lua_tonumber(L, index);
    // The range is tested while the value is still a double, because converting one past the float
    // range is undefined.
    if (!std::isfinite(number) || std::fabs(number) > std::numeric_limits<float>::max()) return false;
    *out = number;
    return true;
}

// A race number as scripts count it (from 1): a whole 32-bit count once truncated, so that the record's
// number (one less) is one too.
bool ReadRaceNumber(lua_State* L, int index, std::int32_t* out) {
    double number = 0.0;
    if (!ReadNumber(L, index, &number)) return false;
    const double whole = std::trunc(number);
    // The lowest 32-bit value is refused as well, since the caller stores one less: -2147483647
    // becomes -2147483648 and just fits, but -2147483648 would overflow. A fraction is cut off, so
    // 2.9 counts as race 2 and is stored as 1.
    if (whole <= static_cast<double>(std::numeric_limits<std::int32_t>::min()) ||
        whole > static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        return false;
    *out = static_cast<std::int32_t>(whole);
    return true;
}

// {r, g, b}: exactly three entries, each an unsigned byte.
void ReadColour(lua_State* L, int index, std::uint32_t* colour) {
    if (!lua_istable(L, index) || lua_objlen(L, index) != 3) return;
    std::uint32_t rgb = 0;
    for (int i = 1; i <= 3; ++i) {
        lua_rawgeti(L, index, i);
        // Only the low eight bits are kept, so 256 becomes 0 and -1 becomes 255; an entry that is
        // not a number reads as 0.
        const auto byte = static_cast<std::uint32_t>(static_cast<std::uint8_t>(lua_tointeger(L, -1)));
        lua_pop(L, 1);
        // The first entry ends up highest: {255, 128, 0} builds 0xFF8000, and the opaque alpha
        // then makes it 0xFFFF8000.
        rgb = (rgb << 8) | byte;
    }
    *colour = kQvOpaque + rgb;
}

// Four rows of three numbers; anything else changes nothing.
void ReadTransform(lua_State* L, int index, qvM34* transform) {
    if (!lua_istable(L, index) || lua_objlen(L, index) != 4) return;
    // The rows are gathered in a local matrix, so a refusal at the last row leaves the record's
    // transform whole.
    qvM34 read{};
    for (int row = 0; row < 4; ++row) {
        lua_rawgeti(L, index, row + 1);
        const bool ok = lua_istable(L, -1) && lua_objlen(L, -1) == 3;
        bool finite = ok;
        // The loop is skipped when the row is not a table of three, because lua_rawgeti may only
        // be used on a table.
        for (int col = 0; ok && col < 3; ++col) {
            lua_rawgeti(L, -1, col + 1);
            // A value that is not a finite number in the float range would put the accessory nowhere.
            double number = 0.0;
            if (ReadNumber(L, -1, &number)) {
                read.m[row][col] = static_cast<float>(number);
            } else if (lua_isnumber(L, -1)) {
                finite = false;
            }
            lua_pop(L, 1);
        }
        // The row is popped before the test, so the stack is level on the early return too.
        lua_pop(L, 1);
        if (!ok || !finite) return;
    }
    *transform = read;
}

bool Is(const char* key, const char* name) { return strcasecmp(key, name) == 0; }

QV::Lump* LiveAccessory(const std::string& key) {
    const IAccessoryTrack* track = IAccessoryTrack::GetCurrent();
    // No current track, an empty key and a track without a set all end in null, which callers take
    // to mean that there is no live accessory.
    const TrackAccessorySet* set = track && !key.empty() ? track->GetAccessorySet() : nullptr;
    return set ? set->FindByName(key) : nullptr;
}

void Append(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Append(std::string& out, const char* format, ...) {
    char line[512];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    // vsnprintf returns the length the full text needs, which can exceed the buffer. A result of
    // 600 therefore appends the 511 characters that were written, and a negative result appends
    // nothing.
    if (n > 0) out.append(line, static_cast<std::size_t>(n) < sizeof line ? static_cast<std::size_t>(n) : sizeof line - 1);
}

}  // namespace

// The result tells whether the key names a field, not whether the value was accepted: a table
// given for "layer" changes nothing and still returns true.
bool LuaAccessory_ApplyField(lua_State* L, const char* key, int value, CAccessoryPlacement& record) {
    double number = 0.0;
    if (Is(key, "type") || Is(key, "name") || Is(key, "layer")) {
        // A number passes this test too, and lua_tostring then turns it into text in its own stack
        // slot. That slot holds the value and not the key, so a lua_next walk in the caller is not
        // disturbed.
        if (!lua_isstring(L, value)) return true;
        std::string& field = Is(key, "type") ? record.TypeName : Is(key, "name") ? record.Name : record.Layer;
        field = lua_tostring(L, value);
    } else if (Is(key, "race_index")) {
        std::int32_t race = 0;
        if (ReadRaceNumber(L, value, &race)) record.RaceIndex = race - 1;
    } else if (Is(key, "animation_speed")) {
        if (ReadNumber(L, value, &number)) record.AnimationSpeed = static_cast<float>(number);
    } else if (Is(key, "animation_offset")) {
        if (ReadNumber(L, value, &number)) record.AnimationPhase = static_cast<float>(number);
    } else if (Is(key, "is_physiced")) {
        ReadFlag(L, value, &record.Active);
    } else if (Is(key, "deployed")) {
        ReadFlag(L, value, &record.Deployed);
    } else if (Is(key, "colour")) {
        ReadColour(L, value, &record.Colour);
    } else if (Is(key, "transform")) {
        ReadTransform(L, value, &record.Placement);
    } else {
        return false;
    }
    return true;
}

void LuaAccessory_ReadFields(lua_State* L, int index, CAccessoryPlacement& record) {
    // A negative index counts from the top and would shift with each push below, so it is made
    // absolute first: with five values on the stack, -1 becomes 5.
    index = index < 0 ? lua_gettop(L) + index + 1 : index;
    lua_pushnil(L);
    while (lua_next(L, index) != 0) {
        // The key's type is tested before lua_tostring sees it, because converting a number key in
        // place would confuse the next lua_next.
        if (lua_type(L, -2) != LUA_TSTRING) {
            lua_pop(L, 2);
            break;
        }
        LuaAccessory_ApplyField(L, lua_tostring(L, -2), lua_gettop(L), record);
        lua_pop(L, 1);
    }
}

// Each branch leaves exactly one value on the stack, which the handle's "__index" relies on when
// it moves the top value into the result slot.
void LuaAccessory_PushField(lua_State* L, const char* key, CAccessoryPlacement& record) {
    if (Is(key, "type")) {
        lua_pushstring(L, record.TypeName.c_str());
    } else if (Is(key, "name")) {
        lua_pushstring(L, record.Name.c_str());
    } else if (Is(key, "layer")) {
        lua_pushstring(L, record.Layer.c_str());
    } else if (Is(key, "race_index")) {
        // Undoes the shift made on writing: a stored 0 reads back as race 1.
        lua_pushinteger(L, record.RaceIndex + 1);
    } else if (Is(key, "animation_speed")) {
        lua_pushnumber(L, record.AnimationSpeed);
    } else if (Is(key, "animation_offset")) {
        lua_pushnumber(L, record.AnimationPhase);
    } else if (Is(key, "is_physiced")) {
        lua_pushboolean(L, record.Active);
    } else if (Is(key, "deployed")) {
        lua_pushboolean(L, record.Deployed);
    } else if (Is(key, "colour")) {
        // Scripts can only pass the packed word on or compare it.
        lua_pushlightuserdata(L, &record.Colour);
    } else if (Is(key, "transform")) {
        // Four rows of three numbers, the form a write takes.
        lua_createtable(L, 4, 0);
        for (int row = 0; row < 4; ++row) {
            lua_createtable(L, 3, 0);
            for (int col = 0; col < 3; ++col) {
                lua_pushnumber(L, record.Placement.m[row][col]);
                // lua_rawseti pops the number it stores, so the row table is back on top for the
                // next column.
                lua_rawseti(L, -2, col + 1);
            }
            lua_rawseti(L, -2, row + 1);
        }
    } else {
        lua_pushnil(L);
    }
}

void LuaAccessory_ApplyToLive(const CLuaAccessory& item, const char* key) {
    CAccessoryPlacement* record = item.placement.get();
    QV::Lump* live = record ? LiveAccessory(item.name) : nullptr;
    // A handle without a placement also stops here, so record is not null below.
    if (!live) return;
    if (Is(key, "colour")) {
        const std::uint32_t c = record->Colour;
        // Each byte is scaled to the range 0 to 1: 0xFFFF8000 gives red 1, green about 0.502, blue
        // 0 and alpha 1.
        const qvColour tint{static_cast<float>((c >> 16) & 0xFF) / 255.0f, static_cast<float>((c >> 8) & 0xFF) / 255.0f,
                            static_cast<float>(c & 0xFF) / 255.0f, static_cast<float>(c >> 24) / 255.0f};
        // The renderer draws every lump in its own colour, so the colour is all a tint needs.
        QV::Lump::SetColourRecursive(live, tint);
    } else if (Is(key, "transform")) {
        // The instance is made again at the new placement, frozen unless the record simulates physics.
        IAccessoryTrack* track = IAccessoryTrack::GetCurrent();
        // The old instance is replaced by this call, so live must not be used after it.
        if (track) track->ResetAccessories(AccessorySetupEntry{item.placement, item.name}, false, 0);
    } else if (Is(key, "is_physiced")) {
        // Freezing needs a dynamics record, so one is requested when the accessory has none. The
        // second test covers an activation that yields none. The frozen state is the opposite of
        // Active.
        if (!live->dynamicsRecord) qv_DynPool_Activate(live, nullptr);
        if (live->dynamicsRecord) qv_Physics_SetFrozen(live, !record->Active);
    }
}

void LuaAccessory_WriteLua(std::string& out, const CLuaAccessory& item, int indent) {
    // Stands in for a handle without a placement, so that its text still has every line, filled
    // with the defaults.
    static const CAccessoryPlacement kEmpty;
    const CAccessoryPlacement& record = item.placement ? *item.placement : kEmpty;
    const std::string tabs(static_cast<std::size_t>(indent > 0 ? indent : 0), '\t');
    qvM34 m = record.Placement;
    // The live matrix overrides the record's, so an accessory that has moved since it was placed
    // is written where it now stands.
    if (const QV::Lump* live = LiveAccessory(item.name)) live->GetWorldMatrix(&m);
    out += "\n" + tabs + "{\n";
    out += tabs;
    Append(out, "\ttype = '%s',\n", record.TypeName.c_str());
    out += tabs;
    Append(out, "\tname = '%s',\n", record.Name.c_str());
    out += tabs;
    Append(out, "\tlayer = '%s',\n", record.Layer.c_str());
    out += tabs;
    // The flags are written as quoted text, which ReadFlag understands: 'false' reads back as
    // false although Lua itself treats any string as true.
    Append(out, "\tis_physiced = '%s',\n", record.Active ? "true" : "false");
    out += tabs;
    Append(out, "\tdeployed = '%s',\n", record.Deployed ? "true" : "false");
    out += tabs;
    Append(out,
           "\ttransform = { { %.4f, %.4f, %.4f }, { %.4f, %.4f, %.4f }, { %.4f, %.4f, %.4f }, { %.4f, %.4f, %.4f } },\n",
           m.m[0][0], m.m[0][1], m.m[0][2], m.m[1][0], m.m[1][1], m.m[1][2], m.m[2][0], m.m[2][1], m.m[2][2], m.m[3][0],
           m.m[3][1], m.m[3][2]);
    out += tabs;
    // Alpha is left out because ReadColour takes exactly three entries and adds the full alpha
    // itself.
    Append(out, "\tcolour = { %d, %d, %d },\n", static_cast<int>((record.Colour >> 16) & 0xFF),
           static_cast<int>((record.Colour >> 8) & 0xFF), static_cast<int>(record.Colour & 0xFF));
    out += tabs + "}";
}

void LuaAccessory_WriteKeyedLua(std::string& out, const LuaAccessoryCollection& collection) {
    // The key of each position, from the collection's names (the key list, in element order).
    std::vector<std::string> keys(collection.count());
    // Presence is tracked apart from the text, so an element whose key is empty still counts as
    // keyed.
    std::vector<bool> keyed(collection.count(), false);
    for (const auto& [name, position] : collection.nameIndex) {
        // A position past the count would index outside both vectors, so such a name is passed
        // over.
        if (position >= collection.count()) continue;
        keys[position].assign(name.data(), name.size());
        keyed[position] = true;
    }
    // One element without a key turns the keys off for the whole list: of three elements with two
    // named, all three are written bare. An empty collection starts as false and so adds no text
    // at all.
    bool allKeyed = collection.count() > 0;
    for (bool k : keyed) allKeyed = allKeyed && k;
    for (std::uint32_t i = 0; i < collection.count(); ++i) {
        if (allKeyed) out += "\n" + keys[i] + " = ";
        LuaAccessory_WriteLua(out, collection[i], 1);
        out += ",";
    }
    if (allKeyed) out += "\n";
}
