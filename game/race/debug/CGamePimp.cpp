/*
 * Script-facing commands of the ped tool: each method takes its arguments off the front of the
 * script stack, acts on the navigation map, the ped manager or the manager's tool ped, and returns
 * the number of results it pushed. Because reads consume, arguments must be read in the order the
 * script passes them. Most methods first go through LacksNavigation, which ends the call without a
 * result when there is no navigation data. Type and animation commands share one chain of lookups,
 * from type name to definition, animation list and entry, where a miss at any step gives null. Map
 * display changes are queued on the navigation data rather than made here.
 */
#include "game/race/debug/CGamePimp.h"

#include "engine/content/lump/qv_Lump.h"
#include "engine/navigation/qv_NavDisplay.h"
#include "engine/scripting/stack/qv_IStack.h"
#include "game/ai/navigation/CLevelNavMap.h"
#include "game/pedtypes/PedAnimTypes.h"
#include "game/pedtypes/CPedTypeDefinition.h"
#include "game/peds/ped/CPedDynamicsInstance.h"
#include "game/peds/body/CPedBodyForm.h"
#include "game/peds/ped/CPed.h"
#include "game/peds/ped/CPedBrainRandomWalk.h"
#include "game/peds/ped/CPedManager.h"
#include "game/peds/animation/PedAnimFiles.h"
#include "game/peds/ped/CPedType.h"
#include "game/peds/ped/PedAppData.h"
#include "game/peds/ped/PedTypeCache.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

// The strings are the names scripts call, so renaming one breaks its callers even though the C++
// still builds. The null pair marks the end and has to stay last; new entries go above it.
const QV::LuaClassMethod<CGamePimp> CGamePimp::kLuaMethods[] = {
    {"querySupport", &CGamePimp::querySupport},
    {"setNavmapMode", &CGamePimp::setNavmapMode},
    {"getNavmapMode", &CGamePimp::getNavmapMode},
    {"refreshNavmap", &CGamePimp::refreshNavmap},
    {"SetNavMapWasVisible", &CGamePimp::SetNavMapWasVisible},
    {"SetSpawnWasVisible", &CGamePimp::SetSpawnWasVisible},
    {"setDisplayedJoinType", &CGamePimp::setDisplayedJoinType},
    {"getDisplayedJoinType", &CGamePimp::getDisplayedJoinType},
    {"refreshJoins", &CGamePimp::refreshJoins},
    {"getMaxDistanceFont", &CGamePimp::getMaxDistanceFont},
    {"setMaxDistanceFont", &CGamePimp::setMaxDistanceFont},
    {"getMaxDistanceBehind", &CGamePimp::getMaxDistanceBehind},
    {"setMaxDistanceBehind", &CGamePimp::setMaxDistanceBehind},
    {"getMaxDistanceShapeCheck", &CGamePimp::getMaxDistanceShapeCheck},
    {"setMaxDistanceShapeCheck", &CGamePimp::setMaxDistanceShapeCheck},
    {"PedGetTypes", &CGamePimp::PedGetTypes},
    {"PedCachedType", &CGamePimp::PedCachedType},
    {"PedGetModelPartInfo", &CGamePimp::PedGetModelPartInfo},
    {"PedGetAnimationInfo", &CGamePimp::PedGetAnimationInfo},
    {"PedGetAnimationSpeed", &CGamePimp::PedGetAnimationSpeed},
    {"PedGetOriginalAnimationSpeed", &CGamePimp::PedGetOriginalAnimationSpeed},
    {"PedSetAnimationSpeed", &CGamePimp::PedSetAnimationSpeed},
    {"PedSetAnimationLock", &CGamePimp::PedSetAnimationLock},
    {"PedResetProperty", &CGamePimp::PedResetProperty},
    {"PedSetProperty", &CGamePimp::PedSetProperty},
    {"PedGetProperty", &CGamePimp::PedGetProperty},
    {"PedDetachBone", &CGamePimp::PedDetachBone},
    {"PedDropStuff", &CGamePimp::PedDropStuff},
    {"PedExplode", &CGamePimp::PedExplode},
    {"PedSetMode", &CGamePimp::PedSetMode},
    {"PedRagDoll", &CGamePimp::PedRagDoll},
    {"PedFearless", &CGamePimp::PedFearless},
    {"PedGetParts", &CGamePimp::PedGetParts},
    {"PedGetAnims", &CGamePimp::PedGetAnims},
    {"CreatePed", &CGamePimp::CreatePed},
    {"PedSetGlobalTime", &CGamePimp::PedSetGlobalTime},
    {"PedGetAnimationBlendSpeed", &CGamePimp::PedGetAnimationBlendSpeed},
    {"PedSetAnimationBlendSpeed", &CGamePimp::PedSetAnimationBlendSpeed},
    {"WalkInStraightLine", &CGamePimp::WalkInStraightLine},
    {"PedSetDamage", &CGamePimp::PedSetDamage},
    {"PedSplit", &CGamePimp::PedSplit},
    {nullptr, nullptr},
};

namespace {

// One row of a name-to-code table searched by CodeOf. The codes are handed on unchanged, to
// DetachBone for limbs and to appDataType for looks.
struct NamedCode {
    const char* name;
    int code;
};
// No limb has code 0, which leaves 0 free to mean "no such limb" in LimbCodeOf.
constexpr NamedCode kLimbs[] = {{"L Arm", 4}, {"R Arm", 5}, {"L Leg", 6}, {"R Leg", 7}, {"Head", 8}};
// Here 0 is a real value ("normal"), so DamageLookOf has to use -1 for an unknown name.
constexpr NamedCode kLooks[] = {{"normal", 0}, {"bloody", 1}, {"charred", 2}};

// The four texture positions, then the sixteen prop positions of the variations.
constexpr const char* kPartNames[] = {"Skin",    "Body",      "Hair",         "Face",          "Wig",
                                      "Hat",     "Beard",     "Hips",         "Glasses",       "Ribs",
                                      "Back",    "Boobs",     "left_forearm", "right_forearm", "left_hand",
                                      "right_hand", "zimmer", "wheelchair",   "scooter",       "cycle"};

// Linear search ignoring case; the caller picks a "none" value that no row of its table uses. With
// kLimbs, "r leg" gives 7 and "tail" gives the caller's 0.
int CodeOf(const NamedCode* table, std::size_t count, const char* name, int none) {
    // strcasecmp must not be given a null pointer, so a null name is answered before the loop.
    if (!name) return none;
    for (std::size_t i = 0; i < count; ++i)
        if (strcasecmp(table[i].name, name) == 0) return table[i].code;
    return none;
}

// The first argument as text when it is one; empty otherwise.
std::string TextArgument(IStack& stack) {
    std::string text;
    // Reading a text removes it, which is why successive calls return successive arguments. An
    // argument of another type is left at the front, so the next reader meets it again: for
    // ("walker", true, "run") two calls give "walker" and then an empty text, with true still
    // waiting.
    if (stack.type(1) == LUA_TSTRING) stack.get_textAsString(text);
    return text;
}

// The optional integer argument, -1 when absent (or not a number).
std::int32_t OptionalInteger(IStack& stack) {
    qvS32 value = -1;
    // A number is consumed and anything else stays in place. The -1 default carries meaning for
    // the callers: FindAnimationEntry rejects it as an index, and the display commands pass it on
    // as their default request.
    if (stack.type(1) == LUA_TNUMBER) stack.get_qvS32(value);
    return value;
}

// Takes a boolean off the front. A missing argument or one of another type counts as false, so
// calling a switch command without an argument turns it off or hides the display.
bool BoolArgument(IStack& stack) {
    bool on = false;
    if (stack.type(1) == LUA_TBOOLEAN) stack.get_qvBool(on);
    return on;
}

}  // namespace

int CGamePimp::LimbCodeOf(const char* name) { return CodeOf(kLimbs, std::size(kLimbs), name, 0); }
int CGamePimp::DamageLookOf(const char* name) { return CodeOf(kLooks, std::size(kLooks), name, -1); }

// Guard for the start of a method: when it answers true the stack is already empty and the caller
// returns 0 results. It tests only for the navigation data, not for a loaded map, so callers that
// need the map also ask HasLoadedMap.
bool CGamePimp::LacksNavigation(IStack& stack) {
    if (m_navigationData) return false;
    stack.clear();
    return true;
}

bool CGamePimp::HasLoadedMap() const { return m_navigationData && m_navigationData->GetMap(); }

// Resolves a type name through the manager's type cache. Null covers a missing manager, an unknown
// name and a cache entry without a type, so callers need one check only. A non-null result also
// proves that m_manager is set, which PedGetAnimationBlendSpeed relies on.
CPedTypeDefinition* CGamePimp::FindLoadedDefinition(const std::string& typeName) const {
    CPedType* type = nullptr;
    if (!m_manager || !PedTypeCache_Find(m_manager->GetTypeCache(), typeName, type) || !type) return nullptr;
    return type->GetDefinition();
}

CLuaPedAnimationArray* CGamePimp::FindAnimationList(const std::string& typeName, const std::string& animName) const {
    CPedTypeDefinition* definition = FindLoadedDefinition(typeName);
    return definition ? definition->Animations.Find(animName.c_str()) : nullptr;
}

// Gives a pointer into the list's own storage: writing through it changes the type's definition,
// and it must not be kept across a change to the list. With 3 entries, 0 to 2 are valid; 3 and the
// -1 of an absent index give null.
CLuaPedAnimationEntry* CGamePimp::FindAnimationEntry(const std::string& typeName, const std::string& animName,
                                                     std::int32_t index) const {
    // Negative values are refused before the cast to size_t, so the comparison with the size sees
    // only real indices.
    CLuaPedAnimationArray* list = FindAnimationList(typeName, animName);
    if (!list || index < 0 || static_cast<std::size_t>(index) >= list->Entries.size()) return nullptr;
    return &list->Entries[static_cast<std::size_t>(index)];
}

int CGamePimp::querySupport(IStack& stack) {
    stack.push_qvBool(IsSupported());
    return 1;
}

// ---- The navigation map's debug display ----

int CGamePimp::setNavmapMode(IStack& stack) {
    if (LacksNavigation(stack)) return 0;
    const std::int32_t mode = OptionalInteger(stack);
    // Without an argument the mode is -1, which queues exactly the request refreshNavmap makes.
    if (HasLoadedMap()) m_navigationData->QueueRequest(CLevelNavMap::kShowMode, mode);
    stack.clear();
    return 0;
}

int CGamePimp::getNavmapMode(IStack& stack) {
    // The value is read from the display itself, not from what setNavmapMode queued. -1 stands for
    // no loaded map.
    stack.push_qvS32(HasLoadedMap() ? qv_Nav_GetShowMode() : -1);
    return 1;
}

int CGamePimp::refreshNavmap(IStack& stack) {
    (void)stack;
    if (HasLoadedMap()) m_navigationData->QueueRequest(CLevelNavMap::kShowMode, -1);
    return 0;
}

// Bit 0 of the lump's flags means hidden, so the flag is the inverse of the argument. Only that
// bit is touched: flags 5 become 4 when shown, and 4 become 5 when hidden. Without a loaded map or
// a display lump nothing happens.
int CGamePimp::SetNavMapWasVisible(IStack& stack) {
    const bool visible = BoolArgument(stack);
    QV::Lump* display = HasLoadedMap() ? m_navigationData->GetDisplayLump() : nullptr;
    if (!display) return 0;
    if (visible) {
        display->flags &= ~1u;
    } else {
        display->flags |= 1u;
    }
    return 0;
}

int CGamePimp::SetSpawnWasVisible(IStack& stack) {
    const bool visible = BoolArgument(stack);
    // The spawn display: the markers' lump the spawn areas are shown under (none before they were shown).
    QV::Lump* display = m_manager ? m_manager->GetSpawnSpecs().GetDebugLump() : nullptr;
    if (!display) return 0;
    if (visible) {
        display->flags &= ~1u;
    } else {
        display->flags |= 1u;
    }
    return 0;
}

int CGamePimp::setDisplayedJoinType(IStack& stack) {
    if (LacksNavigation(stack)) return 0;
    const std::int32_t type = OptionalInteger(stack);
    // Goes through the same queue as the show mode; the request kind tells the two apart. A
    // missing type queues -1, just as refreshJoins does.
    if (HasLoadedMap()) m_navigationData->QueueRequest(CLevelNavMap::kJoinType, type);
    return 0;
}

int CGamePimp::getDisplayedJoinType(IStack& stack) {
    stack.push_qvS32(HasLoadedMap() ? qv_Nav_GetJoinType() : -1);
    return 1;
}

int CGamePimp::refreshJoins(IStack& stack) {
    (void)stack;
    if (HasLoadedMap()) m_navigationData->QueueRequest(CLevelNavMap::kJoinType, -1);
    return 0;
}

// ---- The manager's distance limits ----

int CGamePimp::GetDistance(IStack& stack, float (CPedManager::*get)() const) {
    if (!m_navigationData || !m_manager) {
        stack.push_qvS32(-1);
    } else {
        stack.push_qvScalar((m_manager->*get)());
    }
    return 1;
}

// Shared body of the distance setters. A missing or non-numeric argument leaves distance at -1,
// which is still passed on and relies on the manager ignoring negatives.
int CGamePimp::SetDistance(IStack& stack, void (CPedManager::*set)(float)) {
    if (LacksNavigation(stack)) return 0;
    float distance = -1.0f;
    if (stack.type(1) == LUA_TNUMBER) stack.get_qvScalar(distance);
    // The manager ignores a negative distance and recomputes what follows from the limits.
    if (m_manager) (m_manager->*set)(distance);
    return 0;
}

int CGamePimp::getMaxDistanceFont(IStack& stack) { return GetDistance(stack, &CPedManager::GetMaxDistanceFont); }
int CGamePimp::setMaxDistanceFont(IStack& stack) { return SetDistance(stack, &CPedManager::SetMaxDistanceFont); }
int CGamePimp::getMaxDistanceBehind(IStack& stack) { return GetDistance(stack, &CPedManager::GetMaxDistanceBehind); }
int CGamePimp::setMaxDistanceBehind(IStack& stack) { return SetDistance(stack, &CPedManager::SetMaxDistanceBehind); }
int CGamePimp::getMaxDistanceShapeCheck(IStack& stack) {
    return GetDistance(stack, &CPedManager::GetMaxDistanceShapeCheck);
}
int CGamePimp::setMaxDistanceShapeCheck(IStack& stack) {
    return SetDistance(stack, &CPedManager::SetMaxDistanceShapeCheck);
}

// ---- Types ----

int CGamePimp::PedGetTypes(IStack& stack) {
    if (LacksNavigation(stack)) return 0;
    std::vector<std::string> names;
    if (m_manager) {
        // The names come from the types and not from the cache keys, and cache slots without a
        // type are skipped.
        for (const auto& [key, type] : m_manager->GetTypeCache().types)
            if (type) names.push_back(type->GetName());
    }
    // Sorting makes the answer independent of the order in which the cache is walked. Types "b"
    // and "a" give "a,b"; with no types the result is one empty text, not a missing result.
    std::sort(names.begin(), names.end());
    std::string joined;
    for (const std::string& name : names) {
        if (!joined.empty()) joined += ',';
        joined += name;
    }
    stack.push_qvString(joined);
    return 1;
}

int CGamePimp::PedCachedType(IStack& stack) {
    if (LacksNavigation(stack)) return 0;
    const std::string name = TextArgument(stack);
    // An empty name, which is also what a non-text argument turns into, answers 0 without asking
    // the cache. Unlike FindLoadedDefinition, this goes through PedTypeCache_Get and not
    // PedTypeCache_Find.
    const bool cached = m_manager && !name.empty() && PedTypeCache_Get(m_manager->GetTypeCache(), name);
    stack.push_qvU32(cached ? 1u : 0u);
    return 1;
}

int CGamePimp::PedGetModelPartInfo(IStack& stack) {
    if (LacksNavigation(stack)) return 0;
    const std::string typeName = TextArgument(stack);
    const std::string position = TextArgument(stack);
    // Both arguments are copied out before the stack is emptied, so nothing left over from the
    // call sits among the results.
    stack.clear();
    const CPedTypeDefinition* definition = FindLoadedDefinition(typeName);
    if (!definition) return 0;
    std::vector<std::string> names;
    definition->Variations.GetVariationNames(names, position);
    for (const std::string& name : names) stack.push_qvString(name);
    // One result per variation name, so the count varies. An unknown type and a position without
    // names both give the script nothing.
    return static_cast<int>(names.size());
}

// Lists the animations of one type and animation name, one result per entry in list order. The
// first result therefore belongs to index 0, the index the speed, lock and blend commands expect.
int CGamePimp::PedGetAnimationInfo(IStack& stack) {
    if (LacksNavigation(stack)) return 0;
    const std::string typeName = TextArgument(stack);
    const std::string animName = TextArgument(stack);
    stack.clear();
    const CLuaPedAnimationArray* list = FindAnimationList(typeName, animName);
    if (!list) return 0;
    int pushed = 0;
    for (const CLuaPedAnimationEntry& entry : list->Entries) {
        std::string name = entry.anim;
        // Keeps what follows the last backslash, so "peds\walk" is shown as "walk"; a name without
        // a backslash stays whole.
        if (const std::size_t slash = name.rfind('\\'); slash != std::string::npos) name.erase(0, slash + 1);
        // An entry without a name still pushes a result, since skipping it would shift the
        // positions of all later entries. Each entry pushes once, so pushed equals the entry's
        // index here: the third entry unnamed gives "002 NOT NAMED", quotes included.
        if (entry.anim.empty()) {
            char unnamed[32];
            std::snprintf(unnamed, sizeof unnamed, "\"%03d NOT NAMED\"", pushed);
            name = unnamed;
        }
        stack.push_qvString(name);
        ++pushed;
    }
    return pushed;
}

// Consumes the three leading arguments, so a caller can read a fourth right afterwards, as
// PedSetAnimationSpeed does. The lookup goes by the entry's animation, so entries sharing one
// animation lead to the same file entry.
const PedAnimFileEntry* CGamePimp::FindLoadedAnimation(IStack& stack) const {
    const std::string typeName = TextArgument(stack);
    const std::string animName = TextArgument(stack);
    const std::int32_t index = OptionalInteger(stack);
    const CLuaPedAnimationEntry* entry = FindAnimationEntry(typeName, animName, index);
    return entry && entry->Animation && m_manager ? m_manager->GetAnimationFiles().Find(entry->Animation) : nullptr;
}

int CGamePimp::PedGetAnimationSpeed(IStack& stack) {
    if (LacksNavigation(stack)) return 0;
    const PedAnimFileEntry* loaded = FindLoadedAnimation(stack);
    stack.clear();
    // -1 tells the script that the type, the entry or its loaded file was not found.
    stack.push_qvScalar(loaded ? loaded->speed : -1.0f);
    return 1;
}

// Has no navigation check, so unlike PedGetAnimationSpeed it answers without a map.
int CGamePimp::PedGetOriginalAnimationSpeed(IStack& stack) {
    const PedAnimFileEntry* loaded = FindLoadedAnimation(stack);
    stack.clear();
    stack.push_qvScalar(loaded ? loaded->originalSpeed : -1.0f);
    return 1;
}

int CGamePimp::PedSetAnimationSpeed(IStack& stack) {
    if (LacksNavigation(stack)) return 0;
    const PedAnimFileEntry* loaded = FindLoadedAnimation(stack);
    double speed = 0.0;
    // The speed is the fourth argument and can be read only after FindLoadedAnimation has taken
    // the first three. Remembering whether it was given keeps a missing speed from being applied
    // as 0.
    const bool given = stack.type(1) == LUA_TNUMBER;
    if (given) stack.get_qvDouble(speed);
    stack.clear();
    // The found entry is read-only here, so the change goes through PedAnimFiles_SetSpeed. A
    // non-null loaded implies a manager, which makes the dereference valid.
    if (loaded && given) PedAnimFiles_SetSpeed(*m_manager, loaded->animation, static_cast<float>(speed));
    return 0;
}

int CGamePimp::PedSetAnimationLock(IStack& stack) {
    if (LacksNavigation(stack)) return 0;
    const std::string typeName = TextArgument(stack);
    const std::string animName = TextArgument(stack);
    const std::int32_t index = OptionalInteger(stack);
    const bool on = BoolArgument(stack);
    stack.clear();
    // -1 means no lock. ("walker", "run", 2, true) stores 2; the same call with false, or without
    // the flag, stores -1.
    if (CLuaPedAnimationArray* list = FindAnimationList(typeName, animName)) list->LockIndex = on ? index : -1;
    return 0;
}

// Copies a property's base value over its current one and answers the current value afterwards.
// With current 3 and base 2 the result is 2; if only the base is missing, the current value is
// kept and returned. An unknown type or property gives -1.
int CGamePimp::PedResetProperty(IStack& stack) {
    const std::string typeName = TextArgument(stack);
    const std::string name = TextArgument(stack);
    stack.clear();
    CPedTypeDefinition* definition = FindLoadedDefinition(typeName);
    // The second argument of FindTunable selects the set: false for the current value, true for
    // the base value.
    float* current = definition ? definition->FindTunable(name.c_str(), false) : nullptr;
    const float* base = definition ? definition->FindTunable(name.c_str(), true) : nullptr;
    if (current && base) *current = *base;
    stack.push_qvScalar(current ? *current : -1.0f);
    return 1;
}

int CGamePimp::PedSetProperty(IStack& stack) {
    const std::string typeName = TextArgument(stack);
    const std::string name = TextArgument(stack);
    float value = 0.0f;
    const bool given = stack.type(1) == LUA_TNUMBER;
    if (given) stack.get_qvScalar(value);
    stack.clear();
    // Without a numeric value the definition is not even looked up, so the 0 that value starts
    // with is never written. The write goes to the current set only, which leaves the base value
    // there for PedResetProperty.
    CPedTypeDefinition* definition = given ? FindLoadedDefinition(typeName) : nullptr;
    if (float* current = definition ? definition->FindTunable(name.c_str(), false) : nullptr) *current = value;
    return 0;
}

int CGamePimp::PedGetProperty(IStack& stack) {
    const std::string typeName = TextArgument(stack);
    const std::string name = TextArgument(stack);
    stack.clear();
    CPedTypeDefinition* definition = FindLoadedDefinition(typeName);
    const float* current = definition ? definition->FindTunable(name.c_str(), false) : nullptr;
    // An unknown property gives no result at all, unlike the -1 of PedResetProperty, so a property
    // that really holds -1 can be told apart.
    if (!current) return 0;
    stack.push_qvScalar(*current);
    return 1;
}

// ---- The tool ped ----

int CGamePimp::PedDetachBone(IStack& stack) {
    if (LacksNavigation(stack)) return 0;
    const std::string limb = TextArgument(stack);
    const int code = LimbCodeOf(limb.c_str());
    CPed* ped = m_manager ? m_manager->GetToolPed() : nullptr;
    // Both conditions are checked before the ped is touched, so a misspelt limb does not send it
    // into rag-doll.
    if (code == 0 || !ped) {
        stack.push_qvBool(false);
        return 1;
    }
    ped->GoRagdoll();
    ped->DetachBone(code);
    stack.push_qvBool(true);
    return 1;
}

int CGamePimp::PedDropStuff(IStack& stack) {
    if (LacksNavigation(stack)) return 0;
    if (CPed* ped = m_manager ? m_manager->GetToolPed() : nullptr) ped->RequestPropDrop();
    return 0;
}

int CGamePimp::PedExplode(IStack& stack) {
    if (LacksNavigation(stack)) return 0;
    if (CPed* ped = m_manager ? m_manager->GetToolPed() : nullptr) ped->BlowApart(false);
    return 0;
}

int CGamePimp::PedSetMode(IStack& stack) {
    if (LacksNavigation(stack)) return 0;
    const std::string name = TextArgument(stack);
    CPed* ped = m_manager ? m_manager->GetToolPed() : nullptr;
    CPedBrainRandomWalk* brain = ped ? ped->GetBrain() : nullptr;
    // An empty name skips the lookup and falls through to the "no mode" request below.
    const PedAnimType* mode = name.empty() ? nullptr : PedAnimType_Find(name.c_str());
    // A known mode the ped's own set has, or none at all.
    const bool found = brain && mode && brain->RequestStateIfDefined(static_cast<int>(mode->number), false);
    // A refused name does not leave the old mode running: the brain is sent to -1. Without a tool
    // ped or a brain, false is the only effect.
    if (brain && !found) brain->RequestState(-1, false);
    stack.push_qvBool(found);
    return 1;
}

int CGamePimp::PedRagDoll(IStack& stack) {
    if (LacksNavigation(stack)) return 0;
    if (CPed* ped = m_manager ? m_manager->GetToolPed() : nullptr) ped->GoRagdoll();
    return 0;
}

int CGamePimp::PedFearless(IStack& stack) {
    if (LacksNavigation(stack)) return 0;
    const bool on = BoolArgument(stack);
    if (!m_manager) return 0;
    // The manager's flag is set even when there is no tool ped; the ped is given the same value
    // when there is one.
    m_manager->SetFearless(on);
    if (CPed* ped = m_manager->GetToolPed()) ped->SetFearless(on);
    return 0;
}

int CGamePimp::PedGetParts(IStack& stack) {
    if (LacksNavigation(stack)) return 0;
    for (const char* name : kPartNames) stack.push_qvText(name);
    // The count is taken from the array, so adding a name needs no change here; at present it is
    // 20.
    return static_cast<int>(std::size(kPartNames));
}

int CGamePimp::PedGetAnims(IStack& stack) {
    if (LacksNavigation(stack)) return 0;
    int pushed = 0;
    for (std::uint32_t number = 0; number < PedAnimType_Count(); ++number) {
        // Numbers without a type are skipped and not counted. If number 1 had no type, number 2
        // would be the second result, so a result's position is not a reliable mode number.
        if (const PedAnimType* type = PedAnimType_FindByNumber(number)) {
            stack.push_qvString(type->name);
            ++pushed;
        }
    }
    return pushed;
}

int CGamePimp::CreatePed(IStack& stack) {
    if (LacksNavigation(stack)) return 0;
    // Every argument as text: the type's name, then what the type is to apply.
    std::vector<std::string> arguments;
    // Runs until the stack is empty, so each pass has to remove exactly one argument.
    while (stack.size() > 0) {
        std::string text;
        if (stack.type(1) == LUA_TSTRING) {
            stack.get_textAsString(text);
        } else {
            // Anything but a text, numbers included, is dropped but still adds an empty string,
            // which keeps later arguments in position: ("walker", 5, "hat") becomes "walker", "",
            // "hat".
            stack.popFront(1);
        }
        arguments.push_back(text);
    }
    // The map is passed as null when none is loaded, and the vehicle finder may be null too.
    if (m_manager) m_manager->ToolCreatePed(arguments, HasLoadedMap() ? m_navigationData->GetMap() : nullptr, m_vehicleFinder);
    return 0;
}

int CGamePimp::PedSetGlobalTime(IStack& stack) {
    float time = 0.0f;
    // Without a number the manager's time is left alone rather than set to 0.
    if (stack.type(1) != LUA_TNUMBER) return 0;
    stack.get_qvScalar(time);
    if (m_manager) m_manager->SetGlobalTime(time);
    return 0;
}

int CGamePimp::PedGetAnimationBlendSpeed(IStack& stack) {
    if (LacksNavigation(stack)) return 0;
    const std::string typeName = TextArgument(stack);
    const std::string animName = TextArgument(stack);
    const std::int32_t index = OptionalInteger(stack);
    stack.clear();
    float blend = -1.0f;
    if (const CLuaPedAnimationEntry* entry = FindAnimationEntry(typeName, animName, index)) {
        // A negative BlendTime means that the entry has none of its own, and the manager's default
        // is reported instead. With a default of 0.25, an entry at -1 answers 0.25 and one at 0
        // answers 0. The script sees -1 when the entry is missing.
        blend = entry->BlendTime < 0.0f ? m_manager->GetDefaults().DefaultBlendTime : entry->BlendTime;
    }
    stack.push_qvScalar(blend);
    return 1;
}

int CGamePimp::PedSetAnimationBlendSpeed(IStack& stack) {
    if (LacksNavigation(stack)) return 0;
    const std::string typeName = TextArgument(stack);
    const std::string animName = TextArgument(stack);
    const std::int32_t index = OptionalInteger(stack);
    float blend = 0.0f;
    const bool given = stack.type(1) == LUA_TNUMBER;
    if (given) stack.get_qvScalar(blend);
    stack.clear();
    // The value is stored as given, so writing a negative one puts the entry back on the manager's
    // default.
    if (CLuaPedAnimationEntry* entry = given ? FindAnimationEntry(typeName, animName, index) : nullptr)
        entry->BlendTime = blend;
    return 0;
}

int CGamePimp::WalkInStraightLine(IStack& stack) {
    if (LacksNavigation(stack)) return 0;
    const bool on = BoolArgument(stack);
    if (m_manager) m_manager->SetWalkingStraight(on);
    return 0;
}

int CGamePimp::PedSetDamage(IStack& stack) {
    const std::string name = TextArgument(stack);
    // An empty or unknown name gives -1, which the check below turns into no change.
    const int look = DamageLookOf(name.c_str());
    CPed* ped = m_manager ? m_manager->GetToolPed() : nullptr;
    // Set directly: the look is a tool's, not something a replay records.
    if (look >= 0 && ped && ped->GetAppData()) ped->GetAppData()->appDataType = look;
    return 0;
}

int CGamePimp::PedSplit(IStack& stack) {
    if (LacksNavigation(stack)) return 0;
    CPed* ped = m_manager ? m_manager->GetToolPed() : nullptr;
    if (!ped) return 0;
    // As in PedDetachBone, the rag-doll comes first. The dynamics are fetched only after it, so
    // the split works on the instance the ped holds at that point.
    ped->GoRagdoll();
    const CPedBodyForm* form = ped->GetType().GetBodyForm();
    // The split runs along the torso axis of the type's body form. If the form or the dynamics are
    // missing, the ped is left in rag-doll and not split.
    if (CPedDynamicsInstance* dynamics = ped->GetDynamics(); dynamics && form) dynamics->Split(form->GetTorsoAxis());
    return 0;
}
