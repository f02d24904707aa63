// CGameParameters: the game-wide tuning values (gravity, collisions, repair, systems damage, costs and
// awards, wheel and tyre damage, health factors and many more), one object for the whole game.
//
// The game set-up creates the object at start-up; it registers under "CGameParameters", gets its
// defaults and then its values from the parameter script "CGameParameters", which sees it as the global
// of that name. The rest of the game reaches it through the class's registry entry (Current()) or, in a
// race, through the pointer the race publishes (GameParameters_Current()), and reads the fields directly.
//
// Positions: CGameParameters.def lists all 518 positions of the class in declaration order; the ones that
// other subsystems declare are reserved there until their owners fill them.
//
// Threads: written while constructed and by scripts under the Lua state's lock, read without locking.
#pragma once

#include <array>
#include <string>

#include "game/tuning/CParameterObject.h"
#include "game/tuning/PropertyContainers.h"

class CGameParameters : public CParameterObject {
public:
    static constexpr const char* kClassName = "CGameParameters";

    CGameParameters();
    static const PropertyClassInfo kClassInfo;

    // The class's current object (the last one constructed, while it lives), or null.
    static CGameParameters* Current();

    using QvGameParamType_FLOAT = float;
    using QvGameParamType_S32 = qvS32;
    using QvGameParamType_U32 = qvU32;
    using QvGameParamType_V2 = qvV2;
    using QvGameParamType_V3 = qvV3;
    using QvGameParamType_COLOUR = qvColour;
    using QvGameParamType_TEXT = std::string;
    using QvGameParamType_WIDE_TEXT = std::u16string;
    using QvGameParamType_KEPT_TEXT = std::string;

#define QV_GAME_PARAMETER(Kind, Name, ...) QvGameParamType_##Kind Name{};
#define QV_GAME_PARAMETER_MAP(Name, Key, Value) QvParamMap_##Key##_##Value Name;
// Several floats start at zero: their clear operation leaves them and no step sets them, so a new object
// reads zeros until its script sets them.
#define QV_GAME_PARAMETER_FLOATS(Name, Count) std::array<float, Count> Name{};
#define QV_GAME_PARAMETER_LIST(Name, Element) QvParamList_##Element Name;
#define QV_GAME_PARAMETER_RESERVED(Name)
#include "game/tuning/CGameParameters.def"
#undef QV_GAME_PARAMETER
#undef QV_GAME_PARAMETER_LIST
#undef QV_GAME_PARAMETER_MAP
#undef QV_GAME_PARAMETER_FLOATS
#undef QV_GAME_PARAMETER_RESERVED

    // The value of a damage token (a negative smash level or weld weakness in the damage data), looked up
    // without inserting: null when the table has no such key.
    const float* FindCrushMaterialToken(float key) const { return FindToken(Damage_CrushMaterialToken, key); }
    const float* FindWeldWeaknessToken(float key) const { return FindToken(Damage_WeldWeaknessToken, key); }

    // The blood colour stored under the exact (case-sensitive) name into out; false, with out untouched,
    // when the table has no such name. Never adds a name (the script's Get_Ped_BloodColour does).
    bool FindBloodColour(const char* name, qvColour& out) const;

    // The bonus's entry in the "PercentageChance" (or "SpecificMultiplier") table into value: false, with
    // value untouched, when the table has no entry of that name. Never adds a name (the script's getters do).
    bool TryGetPercentageChance(const std::u16string& name, float* value) const { return TryGet(Bonus_PercentageChance, name, value); }
    bool TryGetSpecificMultiplier(const std::u16string& name, float* value) const {
        return TryGet(Bonus_SpecificMultiplier, name, value);
    }

    // Code's adder of the mug camera's static thresholds, as the script's "Add_MugcamStaticTreshold".
    void AddMugcamStaticTreshold(float value) { Append(MugcamStaticTreshold, value); }

    // Derived by the change hook: the cosines of the head-on and tail-ram bonus angles (degrees).
    float HeadOnCosAngle{};
    float TailRamCosAngle{};

protected:
    void OnChanged() override;
    void SetDefaults() override;

private:
    template <class Table>
    static bool TryGet(const Table& table, const std::u16string& name, float* value) {
        const auto found = table.find(name);
        if (found == table.end()) return false;
        if (value) *value = found->second;
        return true;
    }
    static const float* FindToken(const QvParamMap_Float_Float& table, float key) {
        const auto found = table.find(key);
        return found == table.end() ? nullptr : &found->second;
    }
};

// The game parameters the game reads: the object the race published for itself while a race runs,
// otherwise the class's current object; null when there is none.
CGameParameters* GameParameters_Current();
// The race's set-up publishes its object (null when the race ends).
void GameParameters_PublishForRace(CGameParameters* parameters);
