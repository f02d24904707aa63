// CPedTypeDefinition: what one ped type file says, as the type cache keeps it until a runtime type is
// built from it: the parameters first, then the bone lists, the driver names, the type's name (its
// module's name after the last ".") and the report text collected while the type is read and built.
//
// CPedTypeDefaultParameters: the ped manager's defaults record, from which every new definition copies its
// parameters, with the defaults' own keys (the walk and ambient animations, the blend time, the texture of
// cut faces and the spawn height range).
//
// Both are plain values: a copy copies every field.
//
// From Lua, a definition's "Parameters" is the definition seen as its parameter record, and "Bones",
// "Animations", "Driver", "Modes", "Powerups" and "Variations" are its records (writing hands the value to the record's reader); the defaults
// record reads and writes its own keys, "Parameters" and "Bones" the same way. Other keys read as nil and are dropped when
// written.
//
// Threads: the thread that loads the ped types.
#pragma once

#include <string>

#include "game/pedtypes/CLuaPedPowerUps.h"
#include "game/pedtypes/CLuaPedAnimations.h"
#include "game/pedtypes/CLuaPedBones.h"
#include "game/pedtypes/CLuaPedModes.h"
#include "game/pedtypes/CLuaPedTypeParameters.h"
#include "game/pedtypes/CLuaPedVariations.h"
#include "game/pedtypes/CLuaQVStringArray.h"

class CPedTypeDefinition : public CLuaPedTypeParameters {
public:
    static constexpr const char* LuaClassName = "CPedTypeDefinition";
    static const LuaMethodEntry<CPedTypeDefinition> LuaMethods[];

    CPedTypeDefinition() = default;
    // A definition whose parameters are a copy of defaults; every other field starts empty.
    explicit CPedTypeDefinition(const CLuaPedTypeParameters& defaults) : CLuaPedTypeParameters(defaults) {}

    // Stores the part of a module name after its last "." (all of it without one).
    void SetNameFromModule(const std::string& moduleName);
    // A definition whose "Driver" list is not empty describes a driver type.
    bool IsDriverType() const { return !Driver.Empty(); }

    // A table applied pair by pair (text keys), or an object of the class copied whole.
    void Read(IStack& stack);
    // The parameters, powerups, bones, animations, variations and modes as text (the driver list is not
    // shown).
    std::string Dump() const;

    int Index(IStack& stack);
    int NewIndex(IStack& stack);
    int Gc(IStack& stack);
    int ToString(IStack& stack);

    CLuaPedBones Bones;
    CLuaPedAnimations Animations;
    CLuaQVStringArray Driver;
    std::string Report;
    std::string Name;
    CLuaPedModeMap Modes;
    CLuaPedPowerUpList Powerups;
    CLuaPedVariations Variations;
};

class CPedTypeDefaultParameters : public CLuaPedTypeParameters {
public:
    static constexpr const char* LuaClassName = "CPedTypeDefaultParameters";
    static const LuaMethodEntry<CPedTypeDefaultParameters> LuaMethods[];

    std::string Dump() const;

    int Index(IStack& stack);
    int NewIndex(IStack& stack);
    int Gc(IStack& stack);
    int ToString(IStack& stack);

    CLuaPedBones Bones;
    std::string AnimWalk;
    std::string AnimAmbient;
    float DefaultBlendTime = 0.0f;
    // The texture of cut faces, under "Data_core\content\".
    std::string DamageCrossSection;
    // The largest vertical distance over which a spawn point is moved onto the ground; no value is given
    // before the defaults file sets one, and none is zero.
    float SpawnYRange = 0.0f;
};
