/*
 * Keeps the process-wide list of animation types and looks entries up by name or number. Built-ins
 * must be registered first, because an entry's number is its position and theirs are fixed.
 * Lookups return pointers into the list, which stay valid until it is cleared.
 */
#include "game/pedtypes/PedAnimTypes.h"

#include <strings.h>

#include <deque>

namespace {

struct BuiltIn {
    const char* name;
    std::uint32_t flags;
};

// Order sets the numbers: "get_up" becomes 0 and "cycle_stand" 13. Its flags of 15 set all four
// named bits (1 + 2 + 4 + 8).
constexpr BuiltIn kBuiltIns[] = {
    {"get_up", 15},     {"cannot_get_up", 8}, {"walk", 2},     {"run", 2},           {"terror_run", 0},
    {"panic", 2},       {"idle", 2},          {"turn_left", 26}, {"turn_right", 26}, {"trip_ragdoll", 8},
    {"trip_recover", 0}, {"cower", 0},        {"cycling", 2048}, {"cycle_stand", 0},
};

constexpr const char* kNoState = "NO HIGH LEVEL STATE SPECIFIED";

// A deque: entries handed out stay where they are when more are registered.
std::deque<PedAnimType>& Types() {
    static std::deque<PedAnimType> types;
    return types;
}

}  // namespace

const PedAnimType* PedAnimType_Find(const char* name) {
    if (!name) return nullptr;
    for (const PedAnimType& type : Types()) {
        if (strcasecmp(type.name.c_str(), name) == 0) return &type;
    }
    return nullptr;
}

const PedAnimType* PedAnimType_FindByNumber(std::uint32_t number) {
    for (const PedAnimType& type : Types()) {
        if (type.number == number) return &type;
    }
    return nullptr;
}

// The size is read before the entry is added, so the first gets 0. A duplicate name is appended
// too, but name lookup keeps finding the earlier one.
const PedAnimType* PedAnimType_Register(const char* name, std::uint32_t flags) {
    std::deque<PedAnimType>& types = Types();
    types.push_back({name ? name : "", flags, static_cast<std::uint32_t>(types.size())});
    return &types.back();
}

const PedAnimType* PedAnimType_FindOrRegister(const char* name) {
    if (const PedAnimType* found = PedAnimType_Find(name)) return found;
    return PedAnimType_Register(name, 0);
}

void PedAnimType_RegisterBuiltIns() {
    // One name stands for the whole set, making repeated calls harmless.
    if (PedAnimType_Find("get_up")) return;
    for (const BuiltIn& type : kBuiltIns) PedAnimType_Register(type.name, type.flags);
}

std::uint32_t PedAnimType_Count() { return static_cast<std::uint32_t>(Types().size()); }

const char* PedAnimType_StateName(std::int32_t number) {
    // Tested before the cast, which would turn -1 into 4294967295.
    if (number < 0) return kNoState;
    const PedAnimType* type = PedAnimType_FindByNumber(static_cast<std::uint32_t>(number));
    return type ? type->name.c_str() : kNoState;
}

// Leaves earlier entry pointers dangling and restarts numbering at 0.
void PedAnimType_Clear() { Types().clear(); }
