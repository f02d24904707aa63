/*
 * Binds each pedestrian record class to a Lua state by walking one constant table of names and
 * function pointers. Each pointer is an instance of the Register template, which passes the state
 * on to the class's own CLuaTypeBinding. The walk uses only the pointers; the names are there for
 * callers that read the table through PedTypeClassRows. The table is the only list of the classes
 * here, so a new record class needs its include, a row and a new count in the assertion.
 */
#include "game/pedtypes/PedTypeRegistration.h"

#include <iterator>
#include <mutex>

#include "engine/scripting/state/qv_LuaState.h"
#include "game/pedtypes/CLuaAnimDualFlags.h"
#include "game/pedtypes/CLuaPedAnimations.h"
#include "game/pedtypes/CLuaPedBloodRecords.h"
#include "game/pedtypes/CLuaPedPowerUps.h"
#include "game/pedtypes/CLuaPedBones.h"
#include "game/pedtypes/CLuaPedModeItems.h"
#include "game/pedtypes/CLuaPedModes.h"
#include "game/pedtypes/CLuaPedModeVoiceItem.h"
#include "game/pedtypes/CLuaPedVariations.h"
#include "game/pedtypes/CLuaPedDamageMaterials.h"
#include "game/pedtypes/CLuaPedVector.h"
#include "game/pedtypes/CLuaQVStringArray.h"
#include "game/pedtypes/CLuaSoundName.h"
#include "game/pedtypes/CLuaTypeWeightDef.h"
#include "game/pedtypes/CPedGroup.h"
#include "game/pedtypes/CPedTypeDefinition.h"

namespace {

// Gives every class a plain function of the same signature, so that one table can hold them all
// whatever type each binds.
template <class T>
void Register(lua_State* L) {
    CLuaTypeBinding<T>::Register(L);
}

// Row order is registration order. The name and the template argument of a row are written
// separately and nothing compares them, so change both together. Names with angle brackets are not
// valid Lua identifiers and can't be written bare in a script.
constexpr PedTypeClassRow kPedTypeClassRows[] = {
    {"CLuaAnimDualFlags", &Register<CLuaAnimDualFlags>},
    {"CLuaAnimFlags", &Register<CLuaAnimFlags>},
    {"CLuaCategoryWeight", &Register<CLuaCategoryWeight>},
    {"CLuaTypeWeightDef", &Register<CLuaTypeWeightDef>},
    {"CLuaPedVector<CLuaCategoryWeight>", &Register<CLuaPedVector<CLuaCategoryWeight>>},
    {"CLuaPedVector<CLuaTypeWeightDef>", &Register<CLuaPedVector<CLuaTypeWeightDef>>},
    {"CPedTypeDefinition", &Register<CPedTypeDefinition>},
    {"CPedGroup", &Register<CPedGroup>},
    {"CLuaQVStringArray", &Register<CLuaQVStringArray>},
    {"CLuaSoundName", &Register<CLuaSoundName>},
    {"CLuaPedBones", &Register<CLuaPedBones>},
    {"CLuaPedTypeParameters", &Register<CLuaPedTypeParameters>},
    {"CLuaPedAnimations", &Register<CLuaPedAnimations>},
    {"CLuaPedAnimationArray", &Register<CLuaPedAnimationArray>},
    {"CLuaPedAnimationEntry", &Register<CLuaPedAnimationEntry>},
    {"CLuaPedOnFrame", &Register<CLuaPedOnFrame>},
    {"CLuaPedAnimationBones", &Register<CLuaPedAnimationBones>},
    {"CLuaPedFilter", &Register<CLuaPedFilter>},
    {"CLuaPedVariations", &Register<CLuaPedVariations>},
    {"CLuaPedPartPropArray", &Register<CLuaPedPartPropArray>},
    {"CLuaPedPartProp", &Register<CLuaPedPartProp>},
    {"CLuaPedPart", &Register<CLuaPedPart>},
    {"CLuaPedPartArray", &Register<CLuaPedPartArray>},
    {"CLuaPedPartTextureArray", &Register<CLuaPedPartTextureArray>},
    {"CLuaPedPartTexture", &Register<CLuaPedPartTexture>},
    {"CLuaPedDamageMaterials", &Register<CLuaPedDamageMaterials>},
    {"CLuaPedModeItem", &Register<CLuaPedModeItem>},
    {"CLuaPedModeItems", &Register<CLuaPedModeItems>},
    {"CLuaPedMode", &Register<CLuaPedMode>},
    {"CLuaPedModeMap", &Register<CLuaPedModeMap>},
    {"CLuaPedPeriodic", &Register<CLuaPedPeriodic>},
    {"CLuaPedBloodSpurt", &Register<CLuaPedBloodSpurt>},
    {"CLuaPedBloodSpurtPair", &Register<CLuaPedBloodSpurtPair>},
    {"CLuaBloodLoss", &Register<CLuaBloodLoss>},
    {"CLuaLostLimbs", &Register<CLuaLostLimbs>},
    {"CLuaPedPowerUpList", &Register<CLuaPedPowerUpList>},
    {"CLuaPedPowerUpItem", &Register<CLuaPedPowerUpItem>},
    {"CLuaPedModeVoiceItem", &Register<CLuaPedModeVoiceItem>},
    {"CLuaPedVector<CLuaPedModeVoiceItem>", &Register<CLuaPedVector<CLuaPedModeVoiceItem>>},
    {"CLuaPedModeVoice", &Register<CLuaPedModeVoice>},
    {"CLuaEffectsMap", &Register<CLuaEffectsMap>},
};
// Adding or dropping a row stops the build until the count here is changed too.
static_assert(std::size(kPedTypeClassRows) == 41, "the pedestrian manager registers 41 record classes");

}  // namespace

// The span views static storage, so callers may keep it.
std::span<const PedTypeClassRow> PedTypeClassRows() { return kPedTypeClassRows; }

void RegisterPedTypeClasses(lua_State* L, QV::CLuaLock& lock) {
    for (const PedTypeClassRow& row : kPedTypeClassRows) {
        // The guard lives for one pass of the loop, so the lock is released before the next row
        // takes it. It is taken ahead of the null test, so a row without a function still locks
        // and unlocks once.
        std::lock_guard<QV::CLuaLock> hold(lock);
        if (row.register_class) row.register_class(L);
    }
}
